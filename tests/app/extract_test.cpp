// End-to-end: extraction with the built tessarc, checked through the exact
// output, the exit code and the files it leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <regex>

#include "archive/archive_format.h"
#include "archive/entry.h"
#include "archive/zelka_archive.h"
#include "file/raw_file.h"
#include "flow_test_util.h"
#include "platform/path.h"

namespace {

void MakeDirectory(const std::string& path) { ASSERT_EQ(0, mkdir(path.c_str(), 0755)) << path; }

// Packs the tree at dir/tree into dir/out.arc with options.
void Pack(const TempDir& dir, std::vector<std::string> options) {
  options.insert(options.end(), {"/d", "*", "../out.arc"});
  const ProgramResult r = RunTessarc(dir / "tree", options);
  ASSERT_EQ(0, r.exitCode) << r.output;
}

// A missing target is made, its parent never: a typo makes no tree. What
// is not a directory is refused by name. Nothing is made for an archive
// that cannot be read.
TEST(ExtractTest, MissingTargetDirectoryIsMadeButNotItsParents) {
  TempDir dir;
  WriteFile(dir / "tree/a.txt", "a");
  Pack(dir, {});
  WriteFile(dir / "file", "not a directory");
  const struct {
    std::vector<std::string> args;
    std::string body;
    int exitCode;
  } kCases[] = {
      {{"/x", "out.arc", "none"}, ExtractLines("none/a.txt", 1), 0},
      {{"/x", "out.arc", "no/such"},
       "no/such ディレクトリを作成できませんでした（" + SystemReason(ENOENT) + "）。\n",
       2},
      {{"/x", "out.arc", "file"}, "file はディレクトリではないため、展開先にできません。\n", 2},
      {{"/x", "file", "made"}, "file は tessarc のアーカイブではありません。\n", 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[2]);
    const ProgramResult r = RunTessarc(dir.path(), c.args);
    EXPECT_EQ(c.body, Body(r));
    EXPECT_EQ(c.exitCode, r.exitCode);
  }
  EXPECT_EQ("a", ReadFile(dir / "none/a.txt"));
  EXPECT_FALSE(Exists(dir / "no"));
  EXPECT_FALSE(Exists(dir / "made"));

  // Only what writes something makes it: an archive without entries, or a
  // selector that matches nothing, needs none.
  WriteFile(dir / "empty.xml", "");
  ASSERT_EQ(0, RunTessarc(dir.path(), {"/l", "empty.xml", "empty.arc"}).exitCode);
  ProgramResult r = RunTessarc(dir.path(), {"/x", "empty.arc", "other"});
  EXPECT_EQ("", Body(r));
  EXPECT_EQ(0, r.exitCode);
  r = RunTessarc(dir.path(), {"/x", "out.arc", "other", "b.txt"});
  EXPECT_EQ("b.txt に一致するエントリはアーカイブにありません。\n", Body(r));
  EXPECT_EQ(1, r.exitCode);
  EXPECT_FALSE(Exists(dir / "other"));
}

TEST(ExtractTest, ArchiveThatCannotBeOpenedIsReported) {
  TempDir dir;
  WriteFile(dir / "text.txt", "no archive at all");
  MakeDirectory(dir / "x");
  ProgramResult r = RunTessarc(dir.path(), {"/x", "missing.arc", "x"});
  EXPECT_EQ("missing.arc ファイルを開けませんでした（" + SystemReason(ENOENT) + "）。\n", Body(r));
  EXPECT_EQ(2, r.exitCode);
  r = RunTessarc(dir.path(), {"/x", "text.txt", "x"});
  EXPECT_EQ("text.txt は tessarc のアーカイブではありません。\n", Body(r));
  EXPECT_EQ(2, r.exitCode);
  r = RunTessarc(dir.path(), {"/x", "/l", "missing.xml", "text.txt", "x"});
  EXPECT_EQ("missing.xml ファイルを開けませんでした（" + SystemReason(ENOENT) + "）。\n", Body(r));
  EXPECT_EQ(2, r.exitCode);
}

TEST(ExtractTest, WrongPasswordDeletesTheFileAndGivesTheHint) {
  TempDir dir;
  WriteFile(dir / "tree/a.txt", "enciphered content");
  WriteFile(dir / "tree/b.txt", "never reached");
  Pack(dir, {"/bshf", "/pass", "right"});
  MakeDirectory(dir / "x");
  const ProgramResult r = RunTessarc(dir.path(), {"/x", "/pass", "wrong", "out.arc", "x"});
  EXPECT_EQ(2, r.exitCode);
  // The checksum is verified after the copy: the completion line comes
  // first. The extraction stops there.
  EXPECT_EQ(
      ExtractLines("x/a.txt", 18) +
          "x/a.txt ファイルは正常ではありません。\nパスワードが間違えている可能性があります。\n",
      Body(r));
  EXPECT_FALSE(Exists(dir / "x/a.txt"));
  EXPECT_FALSE(Exists(dir / "x/b.txt"));
}

TEST(ExtractTest, DamagedCompressedFileIsDeletedWithoutPasswordHint) {
  TempDir dir;
  WriteFile(dir / "tree/a.txt", Compressible(3000));
  WriteFile(dir / "tree/b.txt", Compressible(3000));
  Pack(dir, {});
  // The last bytes of the archive are b.txt's checksum.
  std::string bytes = ReadFile(dir / "out.arc");
  bytes.back() = static_cast<char>(bytes.back() ^ 1);
  WriteFile(dir / "out.arc", bytes);
  MakeDirectory(dir / "x");
  const ProgramResult r = RunTessarc(dir.path(), {"/x", "out.arc", "x"});
  EXPECT_EQ(ExtractLines("x/a.txt", 3000) + ExtractLines("x/b.txt", 3000) +
                "x/b.txt ファイルは正常ではありません。\n",
            Body(r));
  EXPECT_EQ(2, r.exitCode);
  EXPECT_EQ(Compressible(3000), ReadFile(dir / "x/a.txt"));  // extracted before the failure
  EXPECT_FALSE(Exists(dir / "x/b.txt"));
}

// Files are decoded on several threads at once and written in archive
// order: the output, the exit code and what is on disk, after a success or
// after a damaged file stopped the extraction part-way, are those of one
// thread, for any count.
TEST(ExtractTest, SameFilesAndLinesForAnyThreadCount) {
  TempDir dir;
  for (int i = 0; i < 60; ++i) {
    const std::string sub = i % 3 == 0 ? "" : "/d" + std::to_string(i % 4);
    const std::string name = dir / "tree" + sub + "/f" + std::to_string(i);
    WriteFile(name, i % 5 == 4 ? Incompressible(700 + 37 * static_cast<size_t>(i), i)
                               : Compressible(500 + 1711 * static_cast<size_t>(i)));
  }
  Pack(dir, {"/zelka_bshf", "/pass", "pw"});
  const std::string archive = ReadFile(dir / "out.arc");
  int failures = 0;
  // Intact, then one byte flipped at a third, a half and two thirds of the
  // archive: in some file's coded data, which stops the extraction there.
  for (size_t at : {size_t{0}, archive.size() / 3, archive.size() / 2, archive.size() * 2 / 3}) {
    std::string damaged = archive;
    if (at != 0) damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    WriteFile(dir / "damaged.arc", damaged);
    ProgramResult first;
    std::map<std::string, std::string> firstTree;
    for (const char* threads : {"1", "2", "3", "8"}) {
      SCOPED_TRACE(std::to_string(at) + " /j " + threads);
      // The same target path for each count, so that the lines agree.
      const std::string run = dir / (std::string("j") + threads);
      const std::string x = "x" + std::to_string(at);
      std::filesystem::create_directories(run + "/" + x);
      // Files above 40,000 bytes are left to the flow, the others go to the
      // workers.
      RunOptions options;
      options.environment = {"TESSARC_LARGE_FILE=40000"};
      const ProgramResult r =
          RunTessarcWith(run, {"/x", "/pass", "pw", "/j", threads, "../damaged.arc", x}, options);
      const auto tree = ReadTree(run + "/" + x);
      if (std::string(threads) == "1") {
        first = r;
        firstTree = tree;
        failures += r.exitCode != 0;
        continue;
      }
      EXPECT_EQ(first.output, r.output);
      EXPECT_EQ(first.exitCode, r.exitCode);
      EXPECT_TRUE(firstTree == tree);
    }
  }
  EXPECT_GT(failures, 0);  // the damage did stop an extraction
}

TEST(ExtractTest, OverwritesFilesAndReusesDirectoriesWithOrWithoutTrailingSeparator) {
  TempDir dir;
  WriteFile(dir / "tree/a.txt", "new a");
  WriteFile(dir / "tree/sub/b.txt", "new b");
  Pack(dir, {});
  for (const std::string target : {"x", "x/", "x\\"}) {
    SCOPED_TRACE(target);
    WriteFile(dir / "x/a.txt", "old content, longer than the new");
    WriteFile(dir / "x/sub/other", "stays");
    const ProgramResult r = RunTessarc(dir.path(), {"/x", "out.arc", target});
    // The lines show the target as given.
    const std::string shown = target == "x" ? "x/" : target;
    EXPECT_EQ(ExtractLines(shown + "a.txt", 5) + ExtractLines(shown + "sub/b.txt", 5), Body(r));
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ(
        (std::map<std::string, std::string>{
            {"a.txt", "new a"}, {"sub", "<dir>"}, {"sub/b.txt", "new b"}, {"sub/other", "stays"}}),
        ReadTree(dir / "x"));
  }
}

// With a list file, a level that the list names takes passwords from the
// list only (none for a file it does not name); a level it does not name
// takes the "/pass" password.
TEST(ExtractTest, ListFileSuppliesPasswordsLevelByLevel) {
  TempDir dir;
  WriteFile(dir / "tree/other/c.txt", "in other");
  WriteFile(dir / "tree/sub/b.txt", "in sub");
  Pack(dir, {"/bshf", "/pass", "pw"});
  WriteFile(dir / "list.xml", "<directory name=\"SUB\"></directory>");
  MakeDirectory(dir / "x");
  const ProgramResult r =
      RunTessarc(dir.path(), {"/x", "/l", "list.xml", "/pass", "pw", "out.arc", "x"});
  EXPECT_EQ(
      ExtractLines("x/other/c.txt", 8) + ExtractLines("x/sub/b.txt", 6) +
          "x/sub/b.txt ファイルは正常ではありません。\nパスワードが間違えている可能性があります。\n",
      Body(r));
  EXPECT_EQ(2, r.exitCode);
  EXPECT_EQ("in other", ReadFile(dir / "x/other/c.txt"));
}

TEST(ExtractTest, TimeOptionPrintsMillisecondsInsteadOfProgress) {
  TempDir dir;
  WriteFile(dir / "tree/a.txt", Compressible(40000));
  Pack(dir, {});
  MakeDirectory(dir / "x");
  const ProgramResult r = RunTessarc(dir.path(), {"/x", "/time", "out.arc", "x"});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_TRUE(std::regex_match(
      Body(r), std::regex("x/a\\.txt : 書き出し完了しました : [0-9]+\\.[0-9]{2} \\[msec\\]\n")))
      << r.output;
}

// A crafted archive whose root holds one entry named name (a directory when
// asked), with a file inside a directory.
void WriteCraftedArchive(const std::string& path, const std::string& name, bool directory) {
  ERawFile file;
  ASSERT_EQ(resultSuccess, file.Open(path.c_str(), fileCreate | fileWrite));
  EEntryList root;
  ASSERT_NE(nullptr,
            root.Add(name.c_str(), directory ? kAttributeDirectory : 0, encodeRaw, nullptr));
  ZELKAArchive archive;
  ASSERT_EQ(resultSuccess, archive.Open(&file, &root));
  if (directory) {
    EEntryList inner;
    ASSERT_NE(nullptr, inner.Add("evil", 0, encodeRaw, nullptr));
    ASSERT_EQ(resultSuccess, archive.DescendFile(name.c_str(), &inner));
    ASSERT_EQ(resultSuccess, archive.OpenFileData("evil", nullptr));
  } else {
    ASSERT_EQ(resultSuccess, archive.OpenFileData(name.c_str(), nullptr));
  }
  ASSERT_EQ(5u, archive.Write("evil\n", 5));
  ASSERT_EQ(resultSuccess, archive.Close());
}

TEST(ExtractTest, EntryNamesThatWouldLeaveTheTargetAreRefused) {
  const auto kBadName = [](const std::string& name) {
    return "x/" + name + " は、ファイル名として使えない名前のため、展開しませんでした。\n";
  };
  const struct {
    std::string name;  // code page 932
    bool directory;
    std::string message;    // empty: extracted
    std::string extracted;  // where, below the target, when extracted
  } kCases[] = {
      {"..", false, kBadName(".."), ""},
      {"../evil", false, kBadName("../evil"), ""},
      {"..\\evil", false, kBadName("..\\evil"), ""},
      {"/tmp/evil", false, kBadName("/tmp/evil"), ""},
      // A colon names a drive or a stream only where the system says so.
      {"c:evil", false, platform::kNamesMayHoldColon ? "" : kBadName("c:evil"), "c:evil"},
      {"..", true, kBadName(".."), ""},
      {"a\\..\\..", true, kBadName("a\\..\\.."), ""},
      // ソ ends with the byte of a backslash, and is an ordinary name.
      {"\x83\x5C", false, "", "ソ"},
      {"\x83\x5C", true, "", "ソ/evil"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name + (c.directory ? " (directory)" : ""));
    TempDir dir;
    WriteCraftedArchive(dir / "crafted.arc", c.name, c.directory);
    MakeDirectory(dir / "deep");
    MakeDirectory(dir / "deep/x");
    const ProgramResult r = RunTessarc(dir / "deep", {"/x", "../crafted.arc", "x"});
    const auto outside = ReadTree(dir.path());
    if (c.message.empty()) {
      EXPECT_EQ(0, r.exitCode) << r.output;
      EXPECT_EQ("evil\n", ReadFile(dir / ("deep/x/" + c.extracted)));
    } else {
      EXPECT_EQ(c.message, Body(r));
      EXPECT_EQ(1, r.exitCode);
      // Nothing but the archive and the two directories.
      EXPECT_EQ(3u, outside.size());
    }
  }
}

// What a failed run must leave: every existing file exactly as it was and
// no temporary file anywhere below dir.
void ExpectNoTemporaryFiles(const std::string& dir) {
  for (const auto& [path, content] : ReadTree(dir)) {
    EXPECT_EQ(std::string::npos, path.find(".tessarc-")) << path;
  }
}

TEST(ExtractTest, FailedFilesLeaveExistingFilesUntouched) {
  TempDir dir;
  WriteFile(dir / "tree/a.txt", "new a");
  WriteFile(dir / "tree/sub/b.txt", Compressible(3000));
  Pack(dir, {"/zelka_bshf", "/pass", "right"});
  const std::string damaged = [&] {
    std::string bytes = ReadFile(dir / "out.arc");
    bytes.back() = static_cast<char>(bytes.back() ^ 1);  // b.txt's checksum
    return bytes;
  }();
  WriteFile(dir / "damaged.arc", damaged);
  const struct {
    const char* label;
    std::vector<std::string> args;
    std::string body;
    std::map<std::string, std::string> after;
  } kCases[] = {
      {"wrong password",
       {"/x", "/pass", "wrong", "out.arc", "x"},
       ExtractLines("x/a.txt", 5) +
           "x/a.txt ファイルは正常ではありません。\nパスワードが間違えている可能性があります。\n",
       {{"a.txt", "user's a"}, {"sub", "<dir>"}, {"sub/b.txt", "user's b"}}},
      {"damaged",
       {"/x", "/pass", "right", "damaged.arc", "x"},
       ExtractLines("x/a.txt", 5) + ExtractLines("x/sub/b.txt", 3000) +
           "x/sub/b.txt ファイルは正常ではありません。\nパスワードが間違えている可能性があります。\n",
       {{"a.txt", "new a"}, {"sub", "<dir>"}, {"sub/b.txt", "user's b"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    WriteFile(dir / "x/a.txt", "user's a");
    WriteFile(dir / "x/sub/b.txt", "user's b");
    const ProgramResult r = RunTessarc(dir.path(), c.args);
    EXPECT_EQ(c.body, Body(r));
    EXPECT_EQ(2, r.exitCode);
    EXPECT_EQ(c.after, ReadTree(dir / "x"));
  }
}

// The limit on file size stands in for a full disk.
TEST(ExtractTest, FullDiskLeavesTheExistingFileUntouched) {
  TempDir dir;
  WriteFile(dir / "tree/big.bin", Incompressible(100000));
  Pack(dir, {"/raw"});
  WriteFile(dir / "x/big.bin", "user's big");
  const ProgramResult r = RunTessarc(dir.path(), {"/x", "out.arc", "x"}, 20000);
  EXPECT_EQ("x/big.bin ファイルの書き出しに失敗しました（" + SystemReason(EFBIG) + "）。\n",
            Body(r));
  EXPECT_EQ(2, r.exitCode);
  EXPECT_EQ((std::map<std::string, std::string>{{"big.bin", "user's big"}}), ReadTree(dir / "x"));
}

// A snapshot of the directory outside the target must not change, whatever
// links the target holds.
TEST(ExtractTest, NothingIsWrittenThroughLinksInTheTarget) {
  TempDir dir;
  WriteFile(dir / "tree/a.txt", "new a");
  WriteFile(dir / "tree/sub/b.txt", "new b");
  WriteFile(dir / "tree/d1/d2/d3/c.txt", "new c");
  Pack(dir, {});
  const std::string body = ExtractLines("x/a.txt", 5) + ExtractLines("x/d1/d2/d3/c.txt", 5) +
                           ExtractLines("x/sub/b.txt", 5);
  WriteFile(dir / "outside/a.txt", "outside a");
  WriteFile(dir / "outside/b.txt", "outside b");
  const std::string outside = dir / "outside";
  const struct {
    const char* label;
    const char* link;    // under x
    std::string target;  // what it points to
    std::string body;
    int exitCode;
  } kCases[] = {
      {"file link to a file outside", "a.txt", outside + "/a.txt", body, 0},
      {"file link to a directory", "a.txt", outside, body, 0},
      {"dangling file link", "a.txt", outside + "/missing", body, 0},
      {"subdirectory link", "sub", outside,
       ExtractLines("x/a.txt", 5) + ExtractLines("x/d1/d2/d3/c.txt", 5) +
           "x/sub サブディレクトリを開けませんでした。\n",
       2},
      {"link three levels down", "d1/d2/d3", outside,
       ExtractLines("x/a.txt", 5) + "x/d1/d2/d3 サブディレクトリを開けませんでした。\n", 2},
      {"file link three levels down", "d1/d2/d3/c.txt", outside + "/a.txt", body, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(dir / "x");
    const std::string link = dir / ("x/" + std::string(c.link));
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    ASSERT_EQ(0, symlink(c.target.c_str(), link.c_str()));
    const auto before = ReadTree(outside);
    const ProgramResult r = RunTessarc(dir.path(), {"/x", "out.arc", "x"});
    EXPECT_EQ(c.body, Body(r));
    EXPECT_EQ(c.exitCode, r.exitCode);
    EXPECT_EQ(before, ReadTree(outside));
    ExpectNoTemporaryFiles(dir / "x");
    struct stat st;
    ASSERT_EQ(0, lstat(link.c_str(), &st));
    // A link at a file's name is replaced by the file; one at a
    // subdirectory's name stays.
    EXPECT_EQ(c.exitCode == 0, S_ISREG(st.st_mode));
    if (c.exitCode == 0) {
      EXPECT_EQ(c.link[0] == 'a' ? "new a" : "new c", ReadFile(link));
    }
  }

  // The target directory itself may be a link.
  std::filesystem::remove_all(dir / "x");
  MakeDirectory(dir / "real");
  ASSERT_EQ(0, symlink("real", (dir / "x").c_str()));
  const ProgramResult r = RunTessarc(dir.path(), {"/x", "out.arc", "x"});
  EXPECT_EQ(body, Body(r));
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ("new c", ReadFile(dir / "real/d1/d2/d3/c.txt"));
}

// An archive that holds an entry of its own name, extracted into its own
// folder, truncated and deleted itself.
TEST(ExtractTest, NeverReplacesTheArchiveBeingRead) {
  TempDir dir;
  WriteFile(dir / "tree/self.arc", "entry");
  Pack(dir, {});
  std::filesystem::rename(dir / "out.arc", dir / "self.arc");
  const std::string before = ReadFile(dir / "self.arc");
  const ProgramResult r = RunTessarc(dir.path(), {"/x", "self.arc", "."});
  EXPECT_EQ("./self.arc ファイルを開けませんでした。\n", Body(r));
  EXPECT_EQ(2, r.exitCode);
  EXPECT_EQ(before, ReadFile(dir / "self.arc"));
  ExpectNoTemporaryFiles(dir.path());
}

// Selectors pick entries by their path inside the archive, with the
// wildcard rules of packing on each component; a directory brings its whole
// subtree, and only the directories on the way to a selected entry are made.
TEST(ExtractTest, SelectorsPickEntriesByPath) {
  TempDir dir;
  WriteFile(dir / "tree/a.txt", "a");
  WriteFile(dir / "tree/b.bin", "b");
  WriteFile(dir / "tree/sub/c.txt", "c");
  WriteFile(dir / "tree/sub/deep/d.txt", "d");
  WriteFile(dir / "tree/sub/deep/e.o", "e");
  WriteFile(dir / "tree/other/f.txt", "f");
  Pack(dir, {});
  const std::string kNoMatch = " に一致するエントリはアーカイブにありません。\n";
  const struct {
    std::vector<std::string> selectors;
    std::map<std::string, std::string> tree;
    std::string output;
    int exitCode;
  } kCases[] = {
      // "@" stands for the target in the lines.
      {{"sub/c.txt"}, {{"sub", "<dir>"}, {"sub/c.txt", "c"}}, ExtractLines("@/sub/c.txt", 1), 0},
      // A wildcard matches within its own component only.
      {{"*.txt"}, {{"a.txt", "a"}}, ExtractLines("@/a.txt", 1), 0},
      {{"*/c.txt"}, {{"sub", "<dir>"}, {"sub/c.txt", "c"}}, ExtractLines("@/sub/c.txt", 1), 0},
      {{"sub/deep"},
       {{"sub", "<dir>"}, {"sub/deep", "<dir>"}, {"sub/deep/d.txt", "d"}, {"sub/deep/e.o", "e"}},
       ExtractLines("@/sub/deep/d.txt", 1) + ExtractLines("@/sub/deep/e.o", 1),
       0},
      {{"sub\\deep\\*.o", "b.bin"},
       {{"b.bin", "b"}, {"sub", "<dir>"}, {"sub/deep", "<dir>"}, {"sub/deep/e.o", "e"}},
       ExtractLines("@/b.bin", 1) + ExtractLines("@/sub/deep/e.o", 1),
       0},
      // Each selector that matches nothing is named; the others are
      // extracted.
      {{"nothing"}, {}, "nothing" + kNoMatch, 1},
      {{"a.txt", "sub/none/*", "c.txt"},
       {{"a.txt", "a"}},
       ExtractLines("@/a.txt", 1) + "sub/none/*" + kNoMatch + "c.txt" + kNoMatch,
       1},
  };
  int run = 0;
  for (const auto& c : kCases) {
    for (const char* threads : {"1", "3"}) {
      SCOPED_TRACE(c.selectors[0] + " /j " + threads);
      const std::string x = "x" + std::to_string(run++);
      MakeDirectory(dir / x);
      std::vector<std::string> args = {"/x", "/j", threads, "out.arc", x};
      args.insert(args.end(), c.selectors.begin(), c.selectors.end());
      const ProgramResult r = RunTessarc(dir.path(), args);
      // The lines show the path below the target.
      std::string output = c.output;
      for (size_t at = 0; (at = output.find("@/", at)) != std::string::npos;) {
        output.replace(at, 1, x);
      }
      EXPECT_EQ(output, Body(r));
      EXPECT_EQ(c.exitCode, r.exitCode);
      EXPECT_EQ(c.tree, ReadTree(dir / x));
    }
  }
}

// "/keep" names every file that is there already and leaves it as it is,
// links included; the others are extracted, and the run succeeds.
TEST(ExtractTest, KeepNeverReplacesAnExistingFile) {
  TempDir dir;
  WriteFile(dir / "tree/a.txt", "new a");
  WriteFile(dir / "tree/b.txt", "new b");
  WriteFile(dir / "tree/sub/c.txt", "new c");
  WriteFile(dir / "tree/sub/d.txt", "new d");
  Pack(dir, {});
  WriteFile(dir / "x/a.txt", "old a");
  WriteFile(dir / "x/sub/d.txt", "old d");
  ASSERT_EQ(0, symlink("missing", (dir / "x/b.txt").c_str()));
  const ProgramResult r = RunTessarc(dir.path(), {"/x", "/keep", "out.arc", "x"});
  EXPECT_EQ(
      "x/a.txt は既にあるため、そのままにしました。\n"
      "x/b.txt は既にあるため、そのままにしました。\n" +
          ExtractLines("x/sub/c.txt", 5) + "x/sub/d.txt は既にあるため、そのままにしました。\n",
      Body(r));
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ((std::map<std::string, std::string>{{"a.txt", "old a"},
                                                {"b.txt", ""},
                                                {"sub", "<dir>"},
                                                {"sub/c.txt", "new c"},
                                                {"sub/d.txt", "old d"}}),
            ReadTree(dir / "x"));
  char target[16] = {};
  EXPECT_EQ(7, readlink((dir / "x/b.txt").c_str(), target, sizeof(target) - 1));
}

// Many tiny files, which the workers write themselves where they can, come
// out alike for any thread count: the same lines, exit code, files, modes
// and times, into an empty target or over what is there (replaced, or kept
// under "/keep"), and with a damaged record among them, which is reported
// and leaves nothing of itself, the run stopping there or, under
// "/salvage", going on with the others.
TEST(ExtractTest, TinyFilesComeOutAlikeOnAnyThreadCount) {
  TempDir dir;
  const std::string victim = "victim\n" + Compressible(400);
  for (int i = 0; i < 400; ++i) {
    const std::string name =
        (i % 5 == 0 ? "d" + std::to_string(i % 3) + "/" : "") + "t" + std::to_string(i);
    const std::string path = dir / "tree/" + name;
    WriteFile(path, i == 250 ? victim
                             : "file " + std::to_string(i) + "\n" +
                                   Compressible(100 + static_cast<size_t>(i * 37 % 500)));
    ASSERT_EQ(0, chmod(path.c_str(), i % 2 != 0 ? 0640 : 0604));
    SetFileTime(path, 1000000000 + i);
  }
  Pack(dir, {});
  std::string damaged = ReadFile(dir / "out.arc");
  DamageCodedFile(damaged, victim);
  WriteFile(dir / "damaged.arc", damaged);
  // The mode and modification time of everything below a directory.
  const auto stats = [](const std::string& top) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(top)) {
      struct stat st;
      EXPECT_EQ(0, lstat(e.path().c_str(), &st));
      out[e.path().string().substr(top.size())] =
          std::to_string(st.st_mode) + " " + std::to_string(st.st_mtime);
    }
    return out;
  };
  const struct {
    const char* what;
    const char* archive;
    std::vector<std::string> options;
    bool filled;  // the target holds files, one of them in the way
    int exitCode;
  } kCases[] = {
      {"into an empty target", "out.arc", {}, false, 0},
      {"over what is there", "out.arc", {}, true, 0},
      {"kept under /keep", "out.arc", {"/keep"}, true, 0},
      {"a damaged record", "damaged.arc", {}, false, 2},
      {"a damaged record, /salvage", "damaged.arc", {"/salvage"}, false, 1},
  };
  for (const auto& c : kCases) {
    ProgramResult first;
    std::map<std::string, std::string> firstTree, firstStats;
    for (const char* threads : {"1", "2", "4"}) {
      SCOPED_TRACE(std::string(c.what) + ", /j " + threads);
      const std::string run = dir / ("run" + std::to_string(&c - kCases) + "-" + threads);
      const std::string x = run + "/x";
      std::filesystem::create_directories(x + "/d0");
      if (c.filled) {
        for (const char* name : {"/t3", "/d0/t15", "/d0/other"}) {
          WriteFile(x + name, "old");
          SetFileTime(x + name, 1000000000);
        }
      }
      std::vector<std::string> args = {"/x", "/j", threads};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), {"../" + std::string(c.archive), "x"});
      const ProgramResult r = RunTessarc(run, args);
      EXPECT_EQ(c.exitCode, r.exitCode) << Body(r);
      const auto tree = ReadTree(x);  // no temporary file either
      EXPECT_EQ(0u, tree.count("t250"));
      if (c.exitCode == 1) {
        EXPECT_EQ(399u + 3u, tree.size());  // every file but the damaged one, and d0 to d2
      }
      if (std::string(threads) == "1") {
        first = r;
        firstTree = tree;
        firstStats = stats(x);
        continue;
      }
      EXPECT_EQ(first.output, r.output);
      EXPECT_EQ(first.exitCode, r.exitCode);
      EXPECT_TRUE(firstTree == tree);
      EXPECT_TRUE(firstStats == stats(x));
    }
    if (c.exitCode == 0) {
      EXPECT_EQ(std::string(c.options.empty() ? "file 3\n" : "old"),
                firstTree["t3"].substr(0, c.options.empty() ? 7 : 3))
          << c.what;
    }
  }
}

// "/salvage" goes on after a damaged file: the file is reported and not
// kept, every other file is extracted byte for byte, and the run fails with
// the count. The same for any thread count.
TEST(ExtractTest, SalvageExtractsEverythingButTheDamagedFile) {
  TempDir dir;
  std::map<std::string, std::string> files = WriteTwentyFourFiles(dir / "tree");
  Pack(dir, {});
  std::string bytes = ReadFile(dir / "out.arc");
  // One file that the workers decode, one that the flow reads itself.
  DamageCodedFile(bytes, files["sub/f117"]);
  DamageCodedFile(bytes, files["f108"]);
  WriteFile(dir / "out.arc", bytes);
  std::map<std::string, std::string> expected = {{"sub", "<dir>"}};
  for (const auto& [name, data] : files) {
    if (name != "sub/f117" && name != "f108") expected[name] = data;
  }
  std::string first;
  for (const char* threads : {"1", "2", "4"}) {
    SCOPED_TRACE(threads);
    const std::string x = dir / (std::string("x") + threads);
    MakeDirectory(x);
    const ProgramResult r = RunTessarc(dir.path(), {"/x", "/salvage", "/j", threads, "out.arc", x});
    const std::string body = Body(r);
    EXPECT_NE(std::string::npos,
              body.find("\n" + x + "/f108 ファイルは正常ではありません。\n" + x + "/f110 : "))
        << body;
    EXPECT_NE(std::string::npos, body.find("\n" + x + "/sub/f117 ファイルは正常ではありません。\n" +
                                           x + "/sub/f119 : "))
        << body;
    const std::string count = "\n2 個のファイルを展開できませんでした。\n";
    EXPECT_EQ(count, body.substr(body.size() - std::min(body.size(), count.size())));
    EXPECT_EQ(1, r.exitCode);
    EXPECT_TRUE(expected == ReadTree(x));  // no temporary file left either
    // The same lines but for the target's name.
    std::string output = r.output;
    for (size_t at = 0; (at = output.find(x, at)) != std::string::npos;)
      output.replace(at, x.size(), "@");
    if (first.empty()) first = output;
    EXPECT_EQ(first, output);
  }
}

// Entries a failed pack never wrote have no record: "/salvage" and "/test"
// name them, a file and a directory alike, and go on with the rest.
TEST(ExtractTest, SalvageAndTestGoPastEntriesWithoutARecord) {
  TempDir dir;
  {
    ERawFile file;
    ASSERT_EQ(resultSuccess, file.Open((dir / "holes.arc").c_str(), fileCreate | fileWrite));
    EEntryList root;
    for (const char* name : {"a", "b", "c"})
      ASSERT_NE(nullptr, root.Add(name, 0, encodeRaw, nullptr));
    ASSERT_NE(nullptr, root.Add("d", kAttributeDirectory, encodeRaw, nullptr));
    ASSERT_NE(nullptr, root.Add("e", 0, encodeZelkaCode, nullptr));
    ZELKAArchive archive;
    ASSERT_EQ(resultSuccess, archive.Open(&file, &root));
    for (const char* name : {"a", "c", "e"}) {
      ASSERT_EQ(resultSuccess, archive.OpenFileData(name, nullptr));
      ASSERT_EQ(2u, archive.Write(name, 2));  // with its terminator
    }
    ASSERT_EQ(resultSuccess, archive.Close());  // "b" and "d" never written
  }
  MakeDirectory(dir / "x");
  ProgramResult r = RunTessarc(dir.path(), {"/x", "/salvage", "holes.arc", "x"});
  EXPECT_EQ(ExtractLines("x/a", 2) + "x/b ファイルのデータはアーカイブにありません。\n" +
                ExtractLines("x/c", 2) + "x/d サブディレクトリを開けませんでした。\n" +
                ExtractLines("x/e", 2) + "2 個のファイルを展開できませんでした。\n",
            Body(r));
  EXPECT_EQ(1, r.exitCode);
  EXPECT_EQ((std::map<std::string, std::string>{{"a", std::string("a\0", 2)},
                                                {"c", std::string("c\0", 2)},
                                                {"e", std::string("e\0", 2)}}),
            ReadTree(dir / "x"));

  r = RunTessarc(dir.path(), {"/test", "holes.arc"});
  EXPECT_EQ(
      "b : データがアーカイブにありません。\n"
      "d/ ディレクトリを読み込めませんでした。その中身はここまでです。\n"
      "検査の結果 : 正常 1 個、チェックサムなし 3 個（ダイジェストのない生データとディレクトリは検査できません）、異常 2 個\n",
      Body(r));
  EXPECT_EQ(1, r.exitCode);
}

}  // namespace
