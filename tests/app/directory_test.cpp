// The platform services of the flows: the wildcard rules, the directory
// search and absolute paths.
#include "platform/directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "flow_test_util.h"
#include "platform/file.h"
#include "platform/text.h"

namespace {

TEST(MatchesWildcardTest, TableOfPatternsAndNames) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } kCases[] = {
      // "*.*" and "*" match everything: no dot, a leading dot, several dots.
      {"*.*", "readme", true},
      {"*.*", "a.txt", true},
      {"*.*", ".hidden", true},
      {"*.*", "a.b.c", true},
      {"*", "readme", true},
      {"*", ".hidden", true},
      // '*' runs over dots and may be empty.
      {"*.txt", "a.txt", true},
      {"*.txt", ".txt", true},
      {"*.txt", "a.b.txt", true},
      {"*.txt", "a.txt.bak", false},
      {"*.txt", "atxt", false},
      {"a*b", "ab", true},
      {"a*b", "axxb", true},
      {"a*b", "axxbc", false},
      {"*a*a*a*", "banana", true},
      {"*a*a*a*a*", "banana", false},
      // '?' is one character, or none at the end or before a dot.
      {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},
      {"file?.txt", "file1.txt", true},
      {"file?.txt", "file.txt", true},
      {"a??", "a", true},
      {"a??", "abc", true},
      {"a??", "abcd", false},
      // A dot before '*' or '?' also matches the end of a name.
      {"readme.*", "readme", true},
      {"readme.*", "readme.md", true},
      {"readme.*", "readmex", false},
      {"a.?", "a", true},
      {"a.?", "a.c", true},
      // Other dots are literal.
      {"a.b", "a.b", true},
      {"a.b", "ab", false},
      {"a.", "a", false},
      // Case matters on this system.
      {"*.TXT", "a.txt", false},
      {"README", "readme", false},
      {"ReadMe", "ReadMe", true},
      // A double-byte character is one character for '?'; its trail byte
      // (0x5C in ソ) is no separator and no pattern character.
      {"?.txt", "\x83\x5C.txt", true},
      {"\x83\x5C*", "\x83\x5C\x83\x58.txt", true},
      {"??.txt", "\x83\x5C.txt", true},  // the second '?' matches nothing before the dot
      {"\x83\x5C", "\x83\x5D", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
    EXPECT_EQ(c.matches, platform::MatchesWildcard(c.pattern, c.name));
  }
}

// A character that code page 932 lacks, marked as an argument marks it (é,
// an emoji, a byte that is no UTF-8), is one character for '?', and in a
// pattern matches only itself.
// The patterns of every name match as the rules match their equivalents
// that no shortcut knows.
TEST(MatchesWildcardTest, EveryNamePatternsAreTheRulesOnes) {
  for (const char* name : {"a", "a.b", ".hidden", "trailing.", "a.b.c", "\x83\x5C.txt", "..x"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(platform::MatchesWildcard("**", name));
    EXPECT_EQ(platform::MatchesWildcard("**", name), platform::MatchesWildcard("*", name));
    EXPECT_EQ(platform::MatchesWildcard("*.**", name), platform::MatchesWildcard("*.*", name));
    EXPECT_TRUE(platform::MatchesWildcard("*.*", name));
  }
}

TEST(MatchesWildcardTest, MarkedCharacterIsOneCharacter) {
  const auto marked = [](const char* hex) { return "\xFF" + std::string(hex) + "\xFF"; };
  const std::string e = marked("C3A9"), eGrave = marked("C3A8");
  const std::string emoji = marked("F09F9880");  // U+1F600
  const std::string byte = marked("FF");         // no UTF-8
  const struct {
    std::string pattern;
    std::string name;
    bool matches;
  } kCases[] = {
      {"x?y", "x" + e + "y", true},
      {"x?y", "x" + emoji + "y", true},
      {"x?y", "x" + byte + "y", true},
      {"x??????y", "x" + e + "y", false},  // not one '?' per byte of its mark
      {"?t?.txt", e + "t" + e + ".txt", true},
      {"emoji-?", "emoji-" + emoji, true},
      {"bad?.txt", "bad" + byte + ".txt", true},
      {"*" + e, "caf" + e, true},
      {"*" + emoji + "*", "a" + emoji + "b", true},
      {e + "t" + e + "*", e + "t" + e + ".txt", true},
      {e + "t" + e + "*", e + "t" + eGrave + ".txt", false},
      {e + "t" + e + "*", "?t?.txt", false},
      {emoji, e, false},
      {"bad" + byte + ".txt", "bad" + byte + ".txt", true},
      {"bad" + byte + ".txt", "bad" + marked("FE") + ".txt", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern + " vs " + c.name);
    EXPECT_EQ(c.matches, platform::MatchesWildcard(c.pattern.c_str(), c.name.c_str()));
  }
}

std::vector<std::string> Names(const std::vector<platform::DirectoryMatch>& matches) {
  std::vector<std::string> names;
  for (const auto& m : matches) names.push_back(m.name + (m.isDirectory ? "/" : ""));
  return names;
}

TEST(FindMatchesTest, ReportsFilesAndDirectoriesInCodePageOrder) {
  TempDir dir;
  WriteFile(dir / "b.txt", "b");
  WriteFile(dir / "B.txt", "B");
  WriteFile(dir / "a.dat", "a");
  WriteFile(dir / "ソ.txt", "so");  // 0x83 0x5C: after every ASCII name
  WriteFile(dir / "sub/inner.txt", "inner");
  WriteFile(dir / ".hidden", "h");
  std::vector<platform::DirectoryMatch> matches;
  std::vector<std::string> unrepresentable{"stale"};
  ASSERT_TRUE(platform::FindMatches((dir.path() + "/*.*").c_str(), &matches, &unrepresentable));
  EXPECT_EQ(
      (std::vector<std::string>{".hidden", "B.txt", "a.dat", "b.txt", "sub/", "\x83\x5C.txt"}),
      Names(matches));
  EXPECT_TRUE(unrepresentable.empty());

  ASSERT_TRUE(platform::FindMatches((dir.path() + "\\*.txt").c_str(), &matches, &unrepresentable));
  EXPECT_EQ((std::vector<std::string>{"B.txt", "b.txt", "\x83\x5C.txt"}), Names(matches));
}

TEST(FindMatchesTest, LeavesOutWhatCannotBePackedWithoutOpeningIt) {
  TempDir dir;
  WriteFile(dir / "file", "data");
  ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0600));
  ASSERT_EQ(0, symlink("file", (dir / "link-to-file").c_str()));
  ASSERT_EQ(0, symlink(".", (dir / "loop").c_str()));  // a directory link into itself
  ASSERT_EQ(0, symlink("missing", (dir / "dangling").c_str()));
  WriteFile(dir / "\xF0\x9F\x98\x80.txt", "emoji");  // no code page 932 form
  WriteFile(dir / "\xFF.txt", "not UTF-8");
  WriteFile(dir / "\xF0\x9F\x98\x80.dat", "not matched, not counted");
  std::vector<platform::DirectoryMatch> matches;
  std::vector<std::string> unrepresentable;
  ASSERT_TRUE(platform::FindMatches((dir.path() + "/*").c_str(), &matches, &unrepresentable));
  EXPECT_EQ((std::vector<std::string>{"file", "link-to-file"}), Names(matches));
  // Named for the user, with one '?' for each character code page 932
  // lacks (or byte that is no UTF-8).
  EXPECT_EQ((std::vector<std::string>{"?.dat", "?.txt", "?.txt"}), unrepresentable);
  ASSERT_TRUE(platform::FindMatches((dir.path() + "/*.txt").c_str(), &matches, &unrepresentable));
  EXPECT_EQ((std::vector<std::string>{"?.txt", "?.txt"}), unrepresentable);
}

// The walk's other modes: links as themselves, or followed with dangling
// ones marked; names without a code page form as matches with their own
// bytes.
TEST(FindMatchesTest, LinkModesAndUnrepresentableNames) {
  TempDir dir;
  WriteFile(dir / "file", "data");
  ASSERT_EQ(0, mkdir((dir / "sub").c_str(), 0755));
  ASSERT_EQ(0, symlink("file", (dir / "to-file").c_str()));
  ASSERT_EQ(0, symlink("sub", (dir / "to-dir").c_str()));
  ASSERT_EQ(0, symlink("missing", (dir / "dangling").c_str()));
  WriteFile(dir / "caf\xC3\xA9", "no code page form");
  std::vector<platform::DirectoryMatch> matches;
  std::vector<std::string> unrepresentable;
  const auto describe = [&] {
    std::vector<std::string> out;
    for (const auto& m : matches) {
      out.push_back(m.name + (m.isDirectory ? "/" : "") + (m.isLink ? "@" : "") +
                    (m.isDangling ? "!" : "") + (m.representable ? "" : " as " + m.systemName));
    }
    return out;
  };
  ASSERT_TRUE(platform::FindMatches((dir.path() + "/*").c_str(), &matches, &unrepresentable,
                                    platform::linksAsLinks, true));
  EXPECT_TRUE(unrepresentable.empty());
  EXPECT_EQ((std::vector<std::string>{"caf? as caf\xC3\xA9", "dangling@", "file", "sub/", "to-dir@",
                                      "to-file@"}),
            describe());
  ASSERT_TRUE(platform::FindMatches((dir.path() + "/*").c_str(), &matches, &unrepresentable,
                                    platform::linksFollowed, false));
  EXPECT_EQ((std::vector<std::string>{"dangling@!", "file", "sub/", "to-dir/@", "to-file@"}),
            describe());
  EXPECT_EQ((std::vector<std::string>{"caf?"}), unrepresentable);
  // A directory given in the system's text, which the code page cannot name.
  WriteFile(dir / "d\xC3\xA9j\xC3\xA0/inner", "x");
  ASSERT_TRUE(platform::FindMatches("*.*", &matches, &unrepresentable, platform::linksAsLinks, true,
                                    (dir.path() + "/d\xC3\xA9j\xC3\xA0/").c_str()));
  EXPECT_EQ((std::vector<std::string>{"inner"}), describe());
}

TEST(GetEntryStatusTest, TellsModeTimeAndTargetWithOrWithoutFollowing) {
  TempDir dir;
  WriteFile(dir / "file", "data");
  ASSERT_EQ(0, chmod((dir / "file").c_str(), 0640));
  const timespec times[2] = {{1234567890, 987654321}, {1234567890, 987654321}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, (dir / "file").c_str(), times, 0));
  ASSERT_EQ(0, symlink("file", (dir / "link").c_str()));
  platform::EntryStatus status;
  ASSERT_TRUE(
      platform::GetEntryStatus((dir / "link").c_str(), platform::nameCodePage, true, &status));
  EXPECT_EQ(0100640u, status.mode);
  EXPECT_EQ(1234567890, status.modifiedSeconds);
  EXPECT_EQ(987654321u, status.modifiedNanoseconds);
  EXPECT_EQ("", status.linkTarget);
  ASSERT_TRUE(
      platform::GetEntryStatus((dir / "link").c_str(), platform::nameSystem, false, &status));
  EXPECT_EQ(0120000u, status.mode & 0170000);
  EXPECT_EQ("file", status.linkTarget);
  EXPECT_FALSE(
      platform::GetEntryStatus((dir / "missing").c_str(), platform::nameCodePage, false, &status));
}

// The status the search reads of each entry is what GetEntryStatus tells
// of it, for every kind it reports; a link's is left to be asked for.
TEST(FindMatchesTest, StatusOfEachEntryIsGetEntryStatus) {
  TempDir dir;
  WriteFile(dir / "file", "data");
  ASSERT_EQ(0, link((dir / "file").c_str(), (dir / "second-name").c_str()));
  ASSERT_EQ(0, mkdir((dir / "sub").c_str(), 0700));
  ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0600));
  ASSERT_EQ(0, symlink("file", (dir / "link").c_str()));
  for (const platform::LinkMode links : {platform::linksAsLinks, platform::linksFollowed}) {
    std::vector<platform::DirectoryMatch> matches;
    std::vector<std::string> unrepresentable;
    ASSERT_TRUE(platform::FindMatches((dir.path() + "/*").c_str(), &matches, &unrepresentable,
                                      links, false, nullptr, true));
    ASSERT_EQ(5u, matches.size());
    for (const platform::DirectoryMatch& match : matches) {
      SCOPED_TRACE(match.name);
      EXPECT_EQ(!match.isLink, match.statusKnown);
      if (!match.statusKnown) continue;
      platform::EntryStatus status;
      ASSERT_TRUE(platform::GetEntryStatus((dir / match.name).c_str(), platform::nameCodePage,
                                           false, &status));
      const platform::EntryStatus& found = match.status;
      EXPECT_EQ(status.mode, found.mode);
      EXPECT_EQ(status.size, found.size);
      EXPECT_EQ(status.modifiedSeconds, found.modifiedSeconds);
      EXPECT_EQ(status.modifiedNanoseconds, found.modifiedNanoseconds);
      EXPECT_TRUE(status.identity == found.identity);
      EXPECT_EQ(status.linkCount, found.linkCount);
      EXPECT_EQ(status.userId, found.userId);
      EXPECT_EQ(status.allocated, found.allocated);
    }
  }
}

// A file the walk has seen is checked for the plan without being opened:
// its size and time are those an open reports, and one gone meanwhile
// fails with the system's reason either way.
TEST(FileCheckReadableTest, WhatTheWalkSawIsWhatAnOpenTells) {
  TempDir dir;
  WriteFile(dir / "file", std::string(300, 'x'));
  const timespec times[2] = {{1234567890, 987654321}, {1234567890, 987654321}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, (dir / "file").c_str(), times, 0));
  platform::EntryStatus status;
  ASSERT_TRUE(
      platform::GetEntryStatus((dir / "file").c_str(), platform::nameCodePage, true, &status));
  platform::FileFacts seen;  // as the walk hands it on
  seen.known = true;
  seen.size = status.size;
  seen.modifiedSeconds = status.modifiedSeconds;
  seen.modifiedNanoseconds = status.modifiedNanoseconds;
  const platform::FileFacts unseen;
  uint64_t sizes[2] = {};
  platform::CalendarTime written[2];
  ASSERT_TRUE(platform::FileCheckReadable((dir / "file").c_str(), platform::nameCodePage, seen,
                                          &sizes[0], &written[0]));
  ASSERT_TRUE(platform::FileCheckReadable((dir / "file").c_str(), platform::nameSystem, unseen,
                                          &sizes[1], &written[1]));
  EXPECT_EQ(300u, sizes[0]);
  EXPECT_EQ(sizes[1], sizes[0]);
  EXPECT_EQ(0, std::memcmp(&written[0], &written[1], sizeof(written[0])));
  EXPECT_EQ(987u, written[0].millisecond);
  ASSERT_EQ(0, unlink((dir / "file").c_str()));
  for (const platform::FileFacts* facts : std::vector<const platform::FileFacts*>{&seen, &unseen}) {
    errno = 0;
    EXPECT_FALSE(platform::FileCheckReadable((dir / "file").c_str(), platform::nameCodePage, *facts,
                                             &sizes[0], &written[0]));
    EXPECT_EQ(ENOENT, errno);
  }
}

// Text of the first 128 bytes alone converts, both ways, as it does next
// to a character that only the full conversion handles.
TEST(SystemTextTest, AsciiConvertsAsTheFullConversionDoes) {
  const std::string kana = "\x83\x41", kanaUtf8 = "\xE3\x82\xA2";  // ア
  for (int c = 0; c < 0x80; ++c) {
    SCOPED_TRACE(c);
    const std::string alone(1, static_cast<char>(c));
    std::string fast, full;
    ASSERT_TRUE(platform::CodePageToSystem(alone.data(), 1, &fast));
    ASSERT_TRUE(platform::CodePageToSystem((alone + kana).data(), 3, &full));
    EXPECT_EQ(full, fast + kanaUtf8);
    ASSERT_TRUE(platform::SystemToCodePage(alone.data(), 1, &fast));
    ASSERT_TRUE(platform::SystemToCodePage((alone + kanaUtf8).data(), 4, &full));
    EXPECT_EQ(full, fast + kana);
  }
}

TEST(FindMatchesTest, MissingDirectoryHasNoMatches) {
  TempDir dir;
  std::vector<platform::DirectoryMatch> matches(1);
  matches[0].name = "stale";
  std::vector<std::string> unrepresentable;
  EXPECT_FALSE(
      platform::FindMatches((dir.path() + "/none/*.*").c_str(), &matches, &unrepresentable));
  EXPECT_TRUE(matches.empty());
}

TEST(MakeAbsolutePathTest, RelativePathsGoBehindTheCurrentDirectory) {
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  std::string out;
  ASSERT_TRUE(platform::MakeAbsolutePath("*.txt", &out));
  EXPECT_EQ(std::string(cwd) + (std::string(cwd) == "/" ? "" : "/") + "*.txt", out);
  ASSERT_TRUE(platform::MakeAbsolutePath("/srv/*.txt", &out));
  EXPECT_EQ("/srv/*.txt", out);
  ASSERT_TRUE(platform::MakeAbsolutePath("\\srv\\*.txt", &out));
  EXPECT_EQ("\\srv\\*.txt", out);
}

}  // namespace
