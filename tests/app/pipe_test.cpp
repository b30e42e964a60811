// End-to-end: archives through pipes. "-" is standard output when packing
// and standard input when reading; "-" as extraction's target is standard
// output for the files' bytes; a terminal never carries an archive, and
// nothing but data goes to standard output when it carries data.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "flow_test_util.h"

namespace {

// Runs args with standard error apart; standard input from inputPath
// (empty: none), standard output to outputPath (empty: captured).
ProgramResult RunPiped(const std::string& directory, const std::vector<std::string>& args,
                       const std::string& inputPath = std::string(),
                       const std::string& outputPath = std::string()) {
  RunOptions options;
  options.separateErrors = true;
  options.inputPath = inputPath;
  options.outputPath = outputPath;
  return RunTessarcWith(directory, args, options);
}

void MakeTree(const std::string& tree) {
  WriteFile(tree + "/a.txt", Compressible(40000));
  WriteFile(tree + "/b.bin", Incompressible(20000));
  WriteFile(tree + "/sub/c.txt", "third\n");
}

TEST(PipeTest, PackedToStandardOutputIsTheArchiveAndNothingElse) {
  TempDir dir;
  MakeTree(dir / "tree");
  ASSERT_EQ(0, RunTessarc(dir / "tree", {"/d", "*", "../file.arc"}).exitCode);
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(threads);
    const ProgramResult r = RunPiped(dir / "tree", {"/j", threads, "/d", "*", "-"});
    EXPECT_EQ(0, r.exitCode) << r.errors;
    EXPECT_EQ(ReadFile(dir / "file.arc"), r.output);  // the banner and lines are elsewhere
    EXPECT_EQ(0u, r.errors.find(kBanner)) << r.errors;
    EXPECT_NE(std::string::npos, r.errors.find("アーカイブは ")) << r.errors;
    EXPECT_NE(std::string::npos, r.errors.find("c.txt : 書き出し完了しました 6/6 [bytes]\n"));
  }
}

// A real pipe between two runs, and a listing and a test read from one.
TEST(PipeTest, PackPipedIntoExtractionRestoresTheTree) {
  TempDir dir;
  MakeTree(dir / "tree");
  ASSERT_EQ(0, mkdir((dir / "out").c_str(), 0755));
  ASSERT_EQ(0, mkdir((dir / "tmp").c_str(), 0755));
  RunOptions options;
  options.environment = {"TMPDIR=" + (dir / "tmp")};
  options.launcher = {"/bin/sh", "-c", "cd tree && \"$0\" /d '*' - | \"$0\" /x - ../out"};
  const ProgramResult r = RunTessarcWith(dir.path(), {}, options);
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("アーカイブは " + (dir / "tmp") + " で作ってから"))
      << r.output;
  EXPECT_EQ(ReadTree(dir / "tree"), ReadTree(dir / "out"));
  options.launcher = {"/bin/sh", "-c", "cd tree && \"$0\" /d '*' - | \"$0\" /list -"};
  const ProgramResult listed = RunTessarcWith(dir.path(), {}, options);
  EXPECT_EQ(0, listed.exitCode) << listed.output;
  EXPECT_NE(std::string::npos, listed.output.find("sub/c.txt")) << listed.output;
  options.launcher = {"/bin/sh", "-c", "\"$0\" /test - < tree.arc"};
  ASSERT_EQ(0, RunTessarc(dir / "tree", {"/d", "*", "../tree.arc"}).exitCode);
  const ProgramResult tested = RunTessarcWith(dir.path(), {}, options);
  EXPECT_EQ(0, tested.exitCode) << tested.output;
  // Nothing of the built archive or the spooled input is left behind.
  EXPECT_TRUE(ReadTree(dir / "tmp").empty());
}

TEST(PipeTest, OneMemberGoesToStandardOutput) {
  TempDir dir;
  MakeTree(dir / "tree");
  ASSERT_EQ(0, RunTessarc(dir / "tree", {"/d", "*", "../t.arc"}).exitCode);
  ProgramResult r = RunPiped(dir.path(), {"/x", "t.arc", "-", "a.txt"});
  EXPECT_EQ(0, r.exitCode) << r.errors;
  EXPECT_EQ(ReadFile(dir / "tree/a.txt"), r.output);
  // From standard input too, and a folder gives the bytes of its files.
  r = RunPiped(dir.path(), {"/x", "-", "-", "sub"}, dir / "t.arc");
  EXPECT_EQ(0, r.exitCode) << r.errors;
  EXPECT_EQ("third\n", r.output);
  r = RunPiped(dir.path(), {"/x", "t.arc", "-", "missing"});
  EXPECT_EQ(1, r.exitCode);
  EXPECT_EQ("", r.output);
  EXPECT_NE(std::string::npos,
            r.errors.find("missing に一致するエントリはアーカイブにありません。"));
}

// Messages name a piped archive "-", not the file it was spooled to.
TEST(PipeTest, PipedArchiveIsNamedAsTheStream) {
  TempDir dir;
  MakeTree(dir / "tree");
  ASSERT_EQ(0, RunTessarc(dir / "tree", {"/d", "*", "../t.arc"}).exitCode);
  std::string unclosed = ReadFile(dir / "t.arc");
  for (size_t i = 56; i < 64; ++i) unclosed[i] = 0;  // the root length a closed writer stores
  WriteFile(dir / "unclosed.arc", unclosed);
  const ProgramResult r = RunPiped(dir.path(), {"/test", "-"}, dir / "unclosed.arc");
  EXPECT_EQ(2, r.exitCode);
  EXPECT_EQ("- は書き出しが途中で終わったアーカイブのため、展開できません。\n", r.errors);
}

// A terminal where an archive would go is refused, and nothing is read or
// written.
TEST(PipeTest, TerminalIsRefused) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(0, grantpt(master));
  ASSERT_EQ(0, unlockpt(master));
  const std::string terminal = ptsname(master);
  TempDir dir;
  MakeTree(dir / "tree");
  ASSERT_EQ(0, RunTessarc(dir / "tree", {"/d", "*", "../t.arc"}).exitCode);
  const struct {
    std::vector<std::string> args;
    bool input;
    const char* message;
  } kCases[] = {
      {{"/list", "-"}, true, "標準入力が端末です。アーカイブをパイプで渡してください。\n"},
      {{"/x", "-", "."}, true, "標準入力が端末です。アーカイブをパイプで渡してください。\n"},
      {{"/d", "tree", "-"},
       false,
       "標準出力が端末です。ファイルかパイプにリダイレクトしてください。\n"},
      {{"/x", "t.arc", "-"},
       false,
       "標準出力が端末です。ファイルかパイプにリダイレクトしてください。\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const ProgramResult r =
        RunPiped(dir.path(), c.args, c.input ? terminal : "", c.input ? "" : terminal);
    EXPECT_EQ(2, r.exitCode);
    // The banner goes to standard output unless that carries data.
    EXPECT_EQ(std::string(c.input ? "" : kBanner) + c.message, r.errors);
  }
  close(master);
}

}  // namespace
