// End-to-end: changing an archive without rebuilding it ("/u", "/sync",
// "/delete"). What they write equals a fresh pack of the same content in
// the same order, byte for byte; what they refuse leaves the archive as it
// was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "flow_test_util.h"

namespace {

constexpr int64_t kTime = 1000000000;

// A tree of every kind of entry: files that compress and files that do not,
// an empty one, a subdirectory two deep, a link, and two names that differ
// only in case (the second is stored under a stand-in).
void MakeTree(const std::string& tree) {
  WriteFile(tree + "/a.txt", Compressible(5000));
  WriteFile(tree + "/b.bin", Incompressible(3000));
  WriteFile(tree + "/empty", "");
  WriteFile(tree + "/Case.txt", "upper");
  WriteFile(tree + "/case.txt", "lower");
  WriteFile(tree + "/sub/c.txt", Compressible(20000));
  WriteFile(tree + "/sub/deep/d.txt", Compressible(700));
  WriteFile(tree + "/gone.txt", "to be removed");
  WriteFile(tree + "/sub/gone-too.txt", "also removed");
  ASSERT_EQ(0, symlink("a.txt", (tree + "/link").c_str()));
  for (const char* f : {"a.txt", "b.bin", "empty", "Case.txt", "case.txt", "sub/c.txt",
                        "sub/deep/d.txt", "gone.txt", "sub/gone-too.txt"}) {
    SetFileTime(tree + "/" + f, kTime);
  }
  SetFileTime(tree + "/sub", kTime);
}

// Changes the tree: one file new in each level, one changed in size, one
// changed only in its time, two removed.
void ChangeTree(const std::string& tree) {
  WriteFile(tree + "/new.txt", Compressible(900));
  WriteFile(tree + "/sub/deep/new.bin", Incompressible(400));
  WriteFile(tree + "/a.txt", Compressible(5001));
  SetFileTime(tree + "/a.txt", kTime);
  SetFileTime(tree + "/sub/deep/d.txt", kTime + 60);
  std::remove((tree + "/gone.txt").c_str());
  std::remove((tree + "/sub/gone-too.txt").c_str());
}

std::vector<std::string> TypeOptions(const std::string& type) {
  if (type == "/bshf" || type == "/zelka_bshf") return {type, "/pass", "pw"};
  return {type};
}

std::vector<std::string> Args(std::vector<std::string> first, const std::vector<std::string>& type,
                              std::vector<std::string> last) {
  first.insert(first.end(), type.begin(), type.end());
  first.insert(first.end(), last.begin(), last.end());
  return first;
}

// The counts line of a change.
std::string Summary(unsigned copied, unsigned stored, unsigned removed) {
  return std::to_string(copied) + " 個のエントリをそのまま写し、" + std::to_string(stored) +
         " 個のファイルを格納し、" + std::to_string(removed) + " 個のエントリを削除しました。\n";
}

TEST(UpdateTest, UpdatedArchiveEqualsAFreshPackForEveryEncodeType) {
  for (const char* type : {"/zelka", "/raw", "/bshf", "/zelka_bshf"}) {
    for (const char* threads : {"1", "3"}) {
      SCOPED_TRACE(std::string(type) + " /j " + threads);
      TempDir dir;
      const std::string tree = dir / "tree";
      MakeTree(tree);
      const std::vector<std::string> t = TypeOptions(type);
      ASSERT_EQ(0, RunTessarc(tree, Args({"/d", "/j", threads}, t, {"*", "../u.arc"})).exitCode);
      ChangeTree(tree);
      // Without /sync the entries of removed files stay.
      ProgramResult r = RunTessarc(tree, Args({"/u", "/d", "/j", threads}, t, {"*", "../u.arc"}));
      EXPECT_EQ(0, r.exitCode) << r.output;
      EXPECT_NE(std::string::npos, r.output.find(Summary(7, 4, 0))) << r.output;
      auto stored = ReadArchive(dir / "u.arc");
      EXPECT_EQ(1u, stored.count("gone.txt"));
      EXPECT_EQ(1u, stored.count("sub/gone-too.txt"));
      // With it they go, and what is left is what packing the tree anew writes.
      r = RunTessarc(tree, Args({"/u", "/sync", "/d", "/j", threads}, t, {"*", "../u.arc"}));
      EXPECT_EQ(0, r.exitCode) << r.output;
      EXPECT_NE(std::string::npos, r.output.find("gone.txt : 削除しました\n")) << r.output;
      EXPECT_NE(std::string::npos, r.output.find("sub/gone-too.txt : 削除しました\n"));
      EXPECT_NE(std::string::npos, r.output.find(Summary(9, 0, 2))) << r.output;
      ASSERT_EQ(0,
                RunTessarc(tree, Args({"/d", "/j", threads}, t, {"*", "../fresh.arc"})).exitCode);
      EXPECT_EQ("", ArchiveDifference(dir / "fresh.arc", dir / "u.arc"));
      ASSERT_EQ(0, mkdir((dir / "x").c_str(), 0755));
      const bool enciphered = std::string(type).find("bshf") != std::string::npos;
      r = RunTessarc(dir.path(), Args({"/x"},
                                      enciphered ? std::vector<std::string>{"/pass", "pw"}
                                                 : std::vector<std::string>{},
                                      {"u.arc", "x"}));
      EXPECT_EQ(0, r.exitCode) << r.output;
      EXPECT_EQ(ReadTree(tree), ReadTree(dir / "x"));
    }
  }
}

// Unchanged files are never decoded, so a damaged record is found by its
// shape: one whose length no longer fits its entry is named and its file
// coded anew; with no file to code, the archive is left as it was.
TEST(UpdateTest, DamagedRecordIsNeverCopied) {
  TempDir dir;
  const std::string tree = dir / "tree";
  WriteFile(tree + "/keep.txt", Compressible(3000));
  WriteFile(tree + "/other.txt", Compressible(2000));
  for (const char* f : {"keep.txt", "other.txt"}) SetFileTime(tree + "/" + f, kTime);
  ASSERT_EQ(0, RunTessarc(tree, {"/bshf", "/pass", "pw", "*", "../u.arc"}).exitCode);
  const std::string good = ReadFile(dir / "u.arc");
  // The entry of keep.txt (the first) says raw: its record, cipher blocks
  // and checksum, is no raw file of its size. Its size and time still
  // match the file.
  std::string damaged = good;
  const size_t type = 64 + 16 + 4 + 8 + 4;  // headers, count, fileSize, attributes
  damaged[type + 3] = 0;                    // 0x40000000 becomes raw
  WriteFile(dir / "u.arc", damaged);
  ProgramResult r = RunTessarc(tree, {"/u", "/bshf", "/pass", "pw", "*", "../u.arc"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("アーカイブ内のレコードが壊れているため、" + tree +
                                             "/keep.txt を格納し直します。\n"))
      << r.output;
  EXPECT_EQ(good, ReadFile(dir / "u.arc"));

  // An archive cut short inside the last record (other.txt's).
  WriteFile(dir / "u.arc", good.substr(0, good.size() - 10));
  r = RunTessarc(tree, {"/u", "/bshf", "/pass", "pw", "*", "../u.arc"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_NE(std::string::npos, r.output.find(tree + "/other.txt を格納し直します。\n")) << r.output;
  EXPECT_EQ(good, ReadFile(dir / "u.arc"));

  WriteFile(dir / "u.arc", damaged);
  std::remove((tree + "/keep.txt").c_str());
  r = RunTessarc(tree, {"/u", "/bshf", "/pass", "pw", "*", "../u.arc"});
  EXPECT_EQ(1, r.exitCode);
  EXPECT_NE(std::string::npos, r.output.find("アーカイブ内の keep.txt のレコードは壊れていて"))
      << r.output;
  EXPECT_NE(std::string::npos, r.output.find("../u.arc は元のまま残しました。\n")) << r.output;
  EXPECT_EQ(damaged, ReadFile(dir / "u.arc"));
}

// An update that cannot write its archive in full (the disk is full) puts
// nothing in place.
TEST(UpdateTest, FailingUpdateLeavesTheArchiveAsItWas) {
  TempDir dir;
  WriteFile(dir / "tree/a.bin", Incompressible(30000));
  ASSERT_EQ(0, RunTessarc(dir / "tree", {"*", "../u.arc"}).exitCode);
  const std::string before = ReadFile(dir / "u.arc");
  WriteFile(dir / "tree/b.bin", Incompressible(30000, 2));
  const ProgramResult r = RunTessarc(dir / "tree", {"/u", "*", "../u.arc"}, 45000);
  EXPECT_EQ(2, r.exitCode) << r.output;
  EXPECT_EQ(before, ReadFile(dir / "u.arc"));
  EXPECT_EQ(1u, ReadTree(dir.path()).count("u.arc"));
  EXPECT_EQ(4u, ReadTree(dir.path()).size());  // tree, its two files and u.arc: no temporary
}

// /sync removes only what the pattern could have found, and nothing when
// the walk could not read everything.
TEST(UpdateTest, SyncRemovesOnlyWhatThePatternCouldFind) {
  TempDir dir;
  const std::string tree = dir / "tree";
  WriteFile(tree + "/a.txt", "a");
  WriteFile(tree + "/b.log", "b");
  WriteFile(tree + "/sub/c.txt", "c");
  ASSERT_EQ(0, RunTessarc(tree, {"/d", "*", "../u.arc"}).exitCode);
  std::remove((tree + "/a.txt").c_str());
  std::remove((tree + "/b.log").c_str());
  // '*.txt' without /d: b.log and sub lie outside it and stay.
  WriteFile(tree + "/n.txt", "n");
  ProgramResult r = RunTessarc(tree, {"/u", "/sync", "*.txt", "../u.arc"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  auto stored = ReadArchive(dir / "u.arc");
  EXPECT_EQ(0u, stored.count("a.txt"));
  EXPECT_EQ(1u, stored.count("b.log"));
  EXPECT_EQ(1u, stored.count("sub/c.txt"));
  EXPECT_EQ(1u, stored.count("n.txt"));
  // An excluded name is left alone too.
  r = RunTessarc(tree, {"/u", "/sync", "/ex", "*.log", "/d", "*", "../u.arc"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_EQ(1u, ReadArchive(dir / "u.arc").count("b.log"));
  r = RunTessarc(tree, {"/u", "/sync", "/d", "*", "../u.arc"});
  EXPECT_EQ(0u, ReadArchive(dir / "u.arc").count("b.log"));
}

// /sync's pattern takes a character outside Shift_JIS as one for '?': the
// entry été.txt, gone from the tree, is in "?té.txt"'s scope and removed.
TEST(UpdateTest, SyncPatternMatchesNamesOutsideShiftJis) {
  TempDir dir;
  const std::string tree = dir / "tree";
  const std::string gone = "\xC3\xA9t\xC3\xA9.txt", kept = "\xC3\xA0t\xC3\xA9.txt";  // été, àté
  WriteFile(tree + "/" + gone, "gone");
  WriteFile(tree + "/" + kept, "kept");
  WriteFile(tree + "/xte.txt", "outside the pattern");
  ASSERT_EQ(0, RunTessarc(tree, {"*", "../u.arc"}).exitCode);
  std::remove((tree + "/" + gone).c_str());
  std::remove((tree + "/xte.txt").c_str());
  ProgramResult r = RunTessarc(tree, {"/u", "/sync", "?t\xC3\xA9.txt", "../u.arc"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  r = RunTessarc(dir.path(), {"/x", "u.arc", "out"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_EQ(
      (std::map<std::string, std::string>{{kept, "kept"}, {"xte.txt", "outside the pattern"}}),
      ReadTree(dir / "out"));
}

// From a list file, the list names the archive's whole content: /sync
// removes what it no longer names.
TEST(UpdateTest, ListFileUpdateSyncsToTheList) {
  TempDir dir;
  WriteFile(dir / "a.txt", "a");
  WriteFile(dir / "b.txt", "b");
  WriteFile(dir / "list.xml", "<file name=\"a.txt\"/><file name=\"b.txt\"/>");
  ASSERT_EQ(0, RunTessarc(dir.path(), {"/l", "list.xml", "u.arc"}).exitCode);
  WriteFile(dir / "list.xml", "<file name=\"b.txt\"/><file name=\"c.txt\"/>");
  WriteFile(dir / "c.txt", "c");
  ProgramResult r = RunTessarc(dir.path(), {"/u", "/l", "list.xml", "u.arc"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_EQ(3u, ReadArchive(dir / "u.arc").size());
  r = RunTessarc(dir.path(), {"/u", "/sync", "/l", "list.xml", "u.arc"});
  EXPECT_EQ("a.txt : 削除しました\n" + Summary(2, 0, 1), Body(r));
  EXPECT_EQ(0, r.exitCode);
  const auto stored = ReadArchive(dir / "u.arc");
  EXPECT_EQ(2u, stored.size());
  EXPECT_EQ(0u, stored.count("a.txt"));
}

TEST(UpdateTest, UpdateRefusesWhatWouldLoseOrLie) {
  TempDir dir;
  WriteFile(dir / "a.txt", "a");
  WriteFile(dir / "text", "not an archive");
  const struct {
    std::vector<std::string> args;
    std::string body;
  } kCases[] = {
      {{"/u", "a.txt", "text"}, "text は tessarc のアーカイブではないため、上書きしません。\n"},
      {{"/u", "/gp", "/l", "l.xml", "/bshf", "a.txt", "u.arc"},
       "/u は写すエントリのパスワードを知らないため、/gp "
       "やリストファイルの書き出しとは併用できません。\n"},
      {{"/sync", "a.txt", "u.arc"}, "書式が不正です。/? で書式を確認してください。\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[1]);
    const ProgramResult r = RunTessarc(dir.path(), c.args);
    EXPECT_EQ(c.body, Body(r));
    EXPECT_EQ(2, r.exitCode);
  }
  EXPECT_EQ("not an archive", ReadFile(dir / "text"));
  // An archive not there yet is packed anew.
  const ProgramResult r = RunTessarc(dir.path(), {"/u", "a.txt", "u.arc"});
  EXPECT_EQ(PackLines("a.txt", 1), Body(r));
  EXPECT_EQ(0, r.exitCode);
}

TEST(DeleteTest, DeletedArchiveEqualsAFreshPackOfWhatIsLeft) {
  TempDir dir;
  const std::string tree = dir / "tree";
  MakeTree(tree);
  ASSERT_EQ(0, RunTessarc(tree, {"/d", "*", "../d.arc"}).exitCode);
  // A file by its path, a folder with its subtree, a wildcard.
  ProgramResult r = RunTessarc(dir.path(), {"/delete", "d.arc", "sub/deep", "gone.txt", "*.bin"});
  EXPECT_EQ(
      "b.bin : 削除しました\ngone.txt : 削除しました\nsub/deep : 削除しました\n" + Summary(7, 0, 3),
      Body(r));
  EXPECT_EQ(0, r.exitCode);
  for (const char* f : {"sub/deep/d.txt", "gone.txt", "b.bin"})
    std::remove((tree + "/" + f).c_str());
  ASSERT_EQ(0, rmdir((tree + "/sub/deep").c_str()));
  SetFileTime(tree + "/sub", kTime);  // as it was when packed
  ASSERT_EQ(0, RunTessarc(tree, {"/d", "*", "../fresh.arc"}).exitCode);
  EXPECT_EQ("", ArchiveDifference(dir / "fresh.arc", dir / "d.arc"));
}

// An entry stored under a stand-in is selected by its real name too, as
// extraction selects it.
TEST(DeleteTest, StandInIsDeletedByItsRealName) {
  TempDir dir;
  const std::string tree = dir / "tree";
  MakeTree(tree);
  ASSERT_EQ(0, RunTessarc(tree, {"/d", "*", "../d.arc"}).exitCode);
  const auto before = ReadArchive(dir / "d.arc");
  const ProgramResult r = RunTessarc(dir.path(), {"/delete", "d.arc", "case.txt"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  const auto after = ReadArchive(dir / "d.arc");
  EXPECT_EQ(before.size() - 1, after.size());
  EXPECT_EQ(1u, after.count("Case.txt"));
  EXPECT_EQ(0u, after.count("case.txt"));
}

TEST(DeleteTest, SelectorThatMatchesNothingLeavesTheArchiveUntouched) {
  TempDir dir;
  WriteFile(dir / "tree/a.txt", "a");
  WriteFile(dir / "tree/sub/b.txt", "b");
  ASSERT_EQ(0, RunTessarc(dir / "tree", {"/d", "*", "../d.arc"}).exitCode);
  const std::string before = ReadFile(dir / "d.arc");
  const struct {
    std::vector<std::string> args;
    std::string body;
  } kCases[] = {
      {{"/delete", "d.arc", "a.txt", "sub/missing"},
       "sub/missing に一致するエントリはアーカイブにありません。\nd.arc は元のまま残しました。\n"},
      {{"/delete", "d.arc"}, "書式が不正です。/? で書式を確認してください。\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.size());
    const ProgramResult r = RunTessarc(dir.path(), c.args);
    EXPECT_EQ(c.body, Body(r));
    EXPECT_EQ(2, r.exitCode);
    EXPECT_EQ(before, ReadFile(dir / "d.arc"));
  }
}

}  // namespace
