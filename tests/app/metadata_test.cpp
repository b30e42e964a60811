// End-to-end: what goes in comes back out. Trees with modes, times to the
// nanosecond, links of every kind and names the archive cannot hold are
// packed and extracted, and compared with the original entry by entry
// (path, content, mode, time, link target), not by content alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "archive/archive_format.h"
#include "archive/entry_extra.h"
#include "flow_test_util.h"
#include "tests/archive/archive_test_util.h"
#include "tests/support/test_data.h"

namespace fs = std::filesystem;

namespace {

// What a comparison looks at of one entry.
struct Seen {
  char type = '?';    // 'f' file, 'd' directory, 'l' link
  unsigned mode = 0;  // permission bits (not for a link, whose own are fixed)
  int64_t seconds = 0;
  long nanoseconds = 0;
  std::string content;  // a file's bytes or a link's target
};

std::map<std::string, Seen> Snapshot(const std::string& dir) {
  std::map<std::string, Seen> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string path = e.path().string();
    struct stat st;
    EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
    Seen& s = out[fs::relative(e.path(), dir).string()];
    s.seconds = st.st_mtim.tv_sec;
    s.nanoseconds = st.st_mtim.tv_nsec;
    if (S_ISLNK(st.st_mode)) {
      s.type = 'l';
      char target[4096];
      const ssize_t n = readlink(path.c_str(), target, sizeof(target));
      s.content.assign(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else {
      s.type = S_ISDIR(st.st_mode) ? 'd' : 'f';
      s.mode = st.st_mode & 07777;
      if (s.type == 'f') s.content = ReadFile(path);
    }
  }
  return out;
}

void ExpectSameTree(const std::map<std::string, Seen>& want,
                    const std::map<std::string, Seen>& got) {
  std::set<std::string> paths;
  for (const auto& [path, seen] : want) paths.insert(path);
  for (const auto& [path, seen] : got) paths.insert(path);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ASSERT_EQ(1u, want.count(path)) << "extracted but not packed";
    ASSERT_EQ(1u, got.count(path)) << "packed but not extracted";
    const Seen& w = want.at(path);
    const Seen& g = got.at(path);
    EXPECT_EQ(w.type, g.type);
    EXPECT_EQ(w.mode, g.mode) << std::oct << w.mode << " " << g.mode;
    EXPECT_EQ(w.seconds, g.seconds);
    EXPECT_EQ(w.nanoseconds, g.nanoseconds);
    EXPECT_EQ(w.content, g.content);
  }
}

void SetTime(const std::string& path, int64_t seconds, long nanoseconds) {
  const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                             {static_cast<time_t>(seconds), nanoseconds}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

// Names the archive cannot hold as they are, and what they are stored as.
const std::map<std::string, std::string> kStandIns = {
    {"caf\xC3\xA9.txt", "caf_.txt"},                   // no Shift_JIS form
    {"\xE3\x80\x9Cwave.txt", "\xEF\xBD\x9Ewave.txt"},  // 〜 shown as its look-alike ～
    {"emoji\xF0\x9F\x98\x80.txt", "emoji_.txt"},
    {"lat\xE9.txt", "lat_.txt"},     // a Latin-1 byte, no UTF-8 at all
    {"a\\b.txt", "a_b.txt"},         // a separator to extraction
    {"index.html", "index~1.html"},  // after Index.html
    {"sub", "sub~1"},                // after Sub
};

// A tree with modes, past times with nanoseconds, links of every kind and
// names the archive cannot hold as they are. dir/outside is left out of it.
void MakeTree(const std::string& dir) {
  const std::string t = dir + "/tree/";
  WriteFile(t + "script.sh", "#!/bin/sh\necho hi\n");
  WriteFile(t + "private.txt", "secret");
  WriteFile(t + "ro.txt", "read only");
  for (const auto& [name, standIn] : kStandIns) {
    if (name != "sub") WriteFile(t + name, "named " + name);
  }
  WriteFile(t + "Index.html", "upper");
  WriteFile(t + "Sub/x", "in Sub");
  WriteFile(t + "sub/y", "in sub");
  WriteFile(t + "d\xC3\xA9j\xC3\xA0/inner.txt", "below a name Shift_JIS cannot hold");
  WriteFile(t + "closed/z", Compressible(50000));
  WriteFile(dir + "/outside/victim", "untouched");
  ASSERT_EQ(0, symlink("script.sh", (t + "to-file").c_str()));
  ASSERT_EQ(0, symlink("Sub", (t + "to-dir").c_str()));
  ASSERT_EQ(0, symlink("missing", (t + "dangling").c_str()));
  ASSERT_EQ(0, symlink((dir + "/outside/victim").c_str(), (t + "absolute").c_str()));
  ASSERT_EQ(0, symlink("../outside", (t + "up").c_str()));
  ASSERT_EQ(0, chmod((t + "script.sh").c_str(), 0755));
  ASSERT_EQ(0, chmod((t + "private.txt").c_str(), 0600));
  ASSERT_EQ(0, chmod((t + "ro.txt").c_str(), 0444));
  ASSERT_EQ(0, chmod((t + "closed").c_str(), 0750));
  // Files and links first, directories after their content.
  int64_t when = 946684800;  // 2000-01-01
  long nanoseconds = 123456789;
  std::vector<std::string> directories;
  for (const auto& e : fs::recursive_directory_iterator(t)) {
    if (e.is_directory() && !e.is_symlink()) {
      directories.push_back(e.path().string());
    } else {
      SetTime(e.path().string(), when += 86400, nanoseconds += 1000);
    }
  }
  for (auto it = directories.rbegin(); it != directories.rend(); ++it) {
    SetTime(*it, when += 86400, nanoseconds += 7);
  }
}

TEST(MetadataRoundTripTest, NamesModesTimesAndLinksComeBackForAnyThreadCount) {
  TempDir dir;
  MakeTree(dir.path());
  const auto original = Snapshot(dir / "tree");
  std::string archives[2];
  int k = 0;
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(threads);
    const std::string name = std::string("out") + threads;
    ProgramResult r = RunTessarc(dir / "tree", {"/j", threads, "/d", "*", "../" + name + ".arc"});
    EXPECT_EQ(0, r.exitCode) << r.output;
    // Stand-ins are silent when the block keeps the real name.
    EXPECT_EQ(std::string::npos, r.output.find(" \xE3\x81\xAF\xE3\x80\x81"))
        << r.output;  // " は、"
    archives[k++] = ReadFile(dir / (name + ".arc"));
    WriteFile(dir / (name + "/.keep"), "");
    r = RunTessarc(dir.path(), {"/j", threads, "/x", name + ".arc", name});
    EXPECT_EQ(0, r.exitCode) << r.output;
    ASSERT_EQ(0, unlink((dir / (name + "/.keep")).c_str()));
    ExpectSameTree(original, Snapshot(dir / name));
  }
  EXPECT_TRUE(archives[0] == archives[1]) << "the block differs between thread counts";
  EXPECT_EQ("untouched", ReadFile(dir / "outside/victim"));
}

TEST(MetadataRoundTripTest, ReaderThatIgnoresTheBlockSeesStandInsAndTheFilesBytes) {
  TempDir dir;
  MakeTree(dir.path());
  ASSERT_EQ(0, RunTessarc(dir / "tree", {"/d", "/raw", "*", "../out.arc"}).exitCode);
  const auto stored = ReadArchive(dir / "out.arc");
  for (const auto& [real, standIn] : kStandIns) {
    SCOPED_TRACE(standIn);
    ASSERT_EQ(1u, stored.count(standIn));
    EntryExtra extra;
    const StoredEntry& e = stored.at(standIn);
    ASSERT_TRUE(DecodeEntryExtra(e.extra.data(), static_cast<uint32_t>(e.extra.size()), &extra));
    EXPECT_EQ(real, extra.realName);
    if (!e.isDirectory) {
      EXPECT_EQ("named " + real, e.data);
    }
  }
  EXPECT_EQ(1u, stored.count("Index.html"));
  EXPECT_EQ(1u, stored.count("d_j_/inner.txt"));  // each character the code page lacks is one '_'
  // A link is a small file naming its target.
  for (const auto& [link, target] : std::map<std::string, std::string>{{"to-file", "script.sh"},
                                                                       {"to-dir", "Sub"},
                                                                       {"dangling", "missing"},
                                                                       {"up", "../outside"}}) {
    SCOPED_TRACE(link);
    ASSERT_EQ(1u, stored.count(link));
    EXPECT_FALSE(stored.at(link).isDirectory);
    EXPECT_EQ(target, stored.at(link).data);
    EntryExtra extra;
    ASSERT_TRUE(DecodeEntryExtra(stored.at(link).extra.data(),
                                 static_cast<uint32_t>(stored.at(link).extra.size()), &extra));
    EXPECT_EQ(target, extra.linkTarget);
    EXPECT_EQ(kModeLink, extra.mode & kModeTypeMask);
  }
  EXPECT_EQ(0u, stored.count("to-dir/x"));  // never followed
}

TEST(MetadataRoundTripTest, PlainArchivesHaveNoBlockAndNameEachStandIn) {
  TempDir dir;
  MakeTree(dir.path());
  const ProgramResult r = RunTessarc(dir / "tree", {"/plain", "/d", "/raw", "*", "../out.arc"});
  EXPECT_EQ(1, r.exitCode);
  const std::string tree = dir.path() + "/tree/";
  for (const auto& [real, standIn] : kStandIns) {
    SCOPED_TRACE(standIn);
    EXPECT_NE(std::string::npos, r.output.find(" \xE3\x81\xAF\xE3\x80\x81" /* " は、" */))
        << r.output;
    EXPECT_NE(std::string::npos,
              r.output.find("\xE3\x80\x81" + standIn + " という名前で格納しました"))
        << r.output;
  }
  EXPECT_NE(std::string::npos, r.output.find("8 個のファイルを元とは異なる名前で格納しました。\n"))
      << r.output;
  const auto stored = ReadArchive(dir / "out.arc");
  for (const auto& [path, e] : stored) EXPECT_TRUE(e.extra.empty()) << path;
  // Links as readers before the block saw them: a link to a file is a copy
  // of it, other links are left out.
  ASSERT_EQ(1u, stored.count("to-file"));
  EXPECT_EQ("#!/bin/sh\necho hi\n", stored.at("to-file").data);
  ASSERT_EQ(1u, stored.count("absolute"));
  EXPECT_EQ("untouched", stored.at("absolute").data);
  for (const char* left : {"to-dir", "dangling", "up"}) EXPECT_EQ(0u, stored.count(left)) << left;
}

TEST(MetadataRoundTripTest, FollowStoresWhatLinksPointToAndNamesDanglingOnes) {
  TempDir dir;
  WriteFile(dir / "tree/file", "data");
  WriteFile(dir / "tree/dir/inner", "inside");
  ASSERT_EQ(0, symlink("file", (dir / "tree/to-file").c_str()));
  ASSERT_EQ(0, symlink("dir", (dir / "tree/to-dir").c_str()));
  ASSERT_EQ(0, symlink("missing", (dir / "tree/dangling").c_str()));
  ASSERT_EQ(
      0, symlink("..", (dir / "tree/dir/up").c_str()));  // back into the tree: not followed round
  const ProgramResult r = RunTessarc(dir / "tree", {"/follow", "/d", "*", "../out.arc"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_NE(std::string::npos,
            r.output.find(dir.path() +
                          "/tree/dangling は、リンク先が存在しないため、格納しませんでした。\n"))
      << r.output;
  EXPECT_NE(std::string::npos,
            r.output.find(
                dir.path() +
                "/tree/dir/up は、上位のディレクトリを指すリンクのため、たどりませんでした。\n"))
      << r.output;
  WriteFile(dir / "x/.keep", "");
  ASSERT_EQ(0, RunTessarc(dir.path(), {"/x", "out.arc", "x"}).exitCode);
  EXPECT_EQ((std::map<std::string, std::string>{{".keep", ""},
                                                {"dir", "<dir>"},
                                                {"dir/inner", "inside"},
                                                {"file", "data"},
                                                {"to-dir", "<dir>"},
                                                {"to-dir/inner", "inside"},
                                                {"to-file", "data"}}),
            ReadTree(dir / "x"));
  struct stat st;
  ASSERT_EQ(0, lstat((dir / "x/to-file").c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// The user sees and selects real names: lines name the file on disk (with
// '?' for what Shift_JIS lacks), and a selector matches an entry by its real
// name as well as by its stand-in.
TEST(MetadataRoundTripTest, LinesAndSelectorsUseTheRealNames) {
  TempDir dir;
  WriteFile(dir / "tree/Index.html", "upper");
  WriteFile(dir / "tree/index.html", "lower");
  WriteFile(dir / "tree/caf\xC3\xA9.txt", "accent");
  WriteFile(dir / "tree/Sub/x", "in Sub");
  WriteFile(dir / "tree/sub/y", "in sub");
  ProgramResult r = RunTessarc(dir / "tree", {"/j", "1", "/d", "*", "../out.arc"});
  ASSERT_EQ(0, r.exitCode) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\nindex.html : ")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\ncaf\xC3\xA9.txt : ")) << r.output;
  for (const char* standIn : {"index~1.html", "caf_.txt"}) {
    EXPECT_EQ(std::string::npos, r.output.find(standIn)) << r.output;
  }

  WriteFile(dir / "x/.keep", "");
  r = RunTessarc(dir.path(), {"/j", "2", "/x", "out.arc", "x", "index.html", "sub/*", "caf*"});
  ASSERT_EQ(0, r.exitCode) << r.output;
  EXPECT_EQ((std::map<std::string, std::string>{{".keep", ""},
                                                {"caf\xC3\xA9.txt", "accent"},
                                                {"index.html", "lower"},
                                                {"sub", "<dir>"},
                                                {"sub/y", "in sub"}}),
            ReadTree(dir / "x"));
  EXPECT_NE(std::string::npos, r.output.find("\nx/index.html : ")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\nx/sub/y : ")) << r.output;

  // What /keep leaves alone is named as it is on disk.
  r = RunTessarc(dir.path(), {"/keep", "/x", "out.arc", "x", "index.html"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("x/index.html ")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("index~1")) << r.output;
}

// An archive without the block (the golden one) gives each file the time
// its fileTime records, read as local time (the tests run with TZ=UTC).
TEST(MetadataRoundTripTest, ArchiveWithoutTheBlockGivesFilesTheirRecordedTime) {
  TempDir dir;
  WriteFile(dir / "x/.keep", "");
  const ProgramResult r = RunTessarc(dir.path(), {"/x", TestDataPath("app/golden-tree.arc"), "x"});
  ASSERT_EQ(0, r.exitCode) << r.output;
  for (const char* f : {"a.txt", "b.bin", "empty", "sub/c.txt"}) {
    struct stat st;
    ASSERT_EQ(0, stat((dir / (std::string("x/") + f)).c_str(), &st)) << f;
    EXPECT_EQ(1000000000, st.st_mtim.tv_sec) << f;
  }
}

// ---- hostile blocks ----

using archive_test::Block;
using archive_test::Bytes;
using archive_test::Link;
using archive_test::Node;
using archive_test::RealName;
using archive_test::WithExtra;

Node Text(const std::string& name, const std::string& text) {
  return archive_test::File(name, encodeRaw, Bytes(text.begin(), text.end()));
}

void SaveArchive(const std::string& path, const std::vector<Node>& tree) {
  const Bytes bytes = archive_test::ArchiveBytes(tree);
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

TEST(HostileBlockTest, DamagedBlocksAndUnsafeRealNamesFallBackToTheStoredName) {
  TempDir dir;
  EntryExtra setuid;
  setuid.hasMode = true;
  setuid.mode = 0106755;
  Bytes unknownThenName = {0x40, 0x00, 0x02, 0x00, 9, 9};
  const Bytes real = RealName("real.txt");
  unknownThenName.insert(unknownThenName.end(), real.begin(), real.end());
  const std::vector<Node> tree = {
      WithExtra(Text("past-end", "1"), {0x04, 0x00, 0x40, 0x00, 'x'}),
      WithExtra(Text("named", "2"), unknownThenName),
      WithExtra(Text("dotdot", "3"), RealName("..")),
      WithExtra(Text("slash", "4"), RealName("../escaped")),
      WithExtra(Text("nul", "5"), RealName(std::string("a\0b", 3))),
      WithExtra(Text("setuid", "6"), Block(setuid)),
      WithExtra(Text("twice", "7"), RealName("real.txt")),  // would replace "named"
      WithExtra(Text("x~1", "8"), RealName("setuid")),      // would replace "setuid"
  };
  SaveArchive(dir / "a.arc", tree);
  WriteFile(dir / "x/.keep", "");
  const ProgramResult r = RunTessarc(dir.path(), {"/x", "a.arc", "x"});
  EXPECT_EQ(1, r.exitCode) << r.output;
  EXPECT_NE(std::string::npos,
            r.output.find("past-end の付加情報は正常ではないため、使いませんでした。\n"))
      << r.output;
  for (const char* name : {"twice", "x~1"}) {
    EXPECT_NE(std::string::npos,
              r.output.find(std::string(name) +
                            " は、同じ階層の別の項目と元の名前が同じため、展開しませんでした。\n"))
        << r.output;
  }
  for (const char* name : {"dotdot", "slash", "nul"}) {
    EXPECT_NE(std::string::npos,
              r.output.find(std::string(name) +
                            " の元の名前は安全に使えないため、格納されている名前で展開します。\n"))
        << r.output;
  }
  EXPECT_EQ((std::map<std::string, std::string>{{".keep", ""},
                                                {"dotdot", "3"},
                                                {"nul", "5"},
                                                {"past-end", "1"},
                                                {"real.txt", "2"},
                                                {"setuid", "6"},
                                                {"slash", "4"}}),
            ReadTree(dir / "x"));
  EXPECT_FALSE(Exists(dir / "escaped"));
  struct stat st;
  ASSERT_EQ(0, stat((dir / "x/setuid").c_str(), &st));
  EXPECT_EQ(0755u, st.st_mode & 07777);  // never set-user-ID, set-group-ID or sticky
}

// Links are made as stored, whatever they point at, but extraction never
// writes through one, not even through links an archive made before and
// another (or a later part of the same tree) names as a directory or file.
TEST(HostileBlockTest, LinksOutOfTheTargetAreMadeButNeverWrittenThrough) {
  TempDir dir;
  WriteFile(dir / "outside/victim", "untouched");
  const std::string outside = dir.path() + "/outside";
  SaveArchive(dir / "links.arc",
              {WithExtra(Text("abs", outside), Link(outside)),
               WithExtra(Text("up", "../outside/victim"), Link("../outside/victim"))});
  SaveArchive(dir / "through.arc",
              {archive_test::Directory("abs", {Text("planted", "must not reach outside")}),
               Text("up", "replaces the link")});
  WriteFile(dir / "x/.keep", "");
  ProgramResult r = RunTessarc(dir.path(), {"/x", "links.arc", "x"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  char target[256];
  const ssize_t n = readlink((dir / "x/abs").c_str(), target, sizeof(target));
  EXPECT_EQ(outside, std::string(target, n > 0 ? static_cast<size_t>(n) : 0));

  r = RunTessarc(dir.path(), {"/x", "through.arc", "x"});
  EXPECT_EQ(2, r.exitCode) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("abs サブディレクトリを開けませんでした。\n"))
      << r.output;
  EXPECT_FALSE(Exists(dir / "outside/planted"));
  EXPECT_EQ("untouched", ReadFile(dir / "outside/victim"));

  // Within one archive a real name cannot name the link again: refused.
  SaveArchive(dir / "same.arc",
              {WithExtra(Text("up", "../outside/victim"), Link("../outside/victim")),
               WithExtra(Text("up~1", "would replace it"), RealName("up"))});
  ASSERT_EQ(0, mkdir((dir / "y").c_str(), 0755));
  r = RunTessarc(dir.path(), {"/x", "same.arc", "y"});
  EXPECT_EQ(1, r.exitCode) << r.output;
  struct stat st;
  ASSERT_EQ(0, lstat((dir / "y/up").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ("untouched", ReadFile(dir / "outside/victim"));
}

}  // namespace
