// The platform services of the flows: the wildcard rules, the directory
// search and absolute paths.
#include "platform/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "flow_test_util.h"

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
  EXPECT_EQ((std::vector<std::string>{".hidden", "B.txt", "a.dat", "b.txt", "sub/", "\x83\x5C.txt"}),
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
  // Named for the user, with '?' for what code page 932 lacks.
  EXPECT_EQ((std::vector<std::string>{"?.txt", "????.dat", "????.txt"}), unrepresentable);
  ASSERT_TRUE(platform::FindMatches((dir.path() + "/*.txt").c_str(), &matches, &unrepresentable));
  EXPECT_EQ((std::vector<std::string>{"?.txt", "????.txt"}), unrepresentable);
}

TEST(FindMatchesTest, MissingDirectoryHasNoMatches) {
  TempDir dir;
  std::vector<platform::DirectoryMatch> matches(1);
  matches[0].name = "stale";
  std::vector<std::string> unrepresentable;
  EXPECT_FALSE(platform::FindMatches((dir.path() + "/none/*.*").c_str(), &matches, &unrepresentable));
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
