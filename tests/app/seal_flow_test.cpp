// Sealed files end to end: round trips with every source of a password at
// one and three threads, the same archive for any thread count, records
// moved within an archive or brought from another refused by name, and
// what a reader without sealing makes of such an archive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/extract_flow.h"
#include "app/options.h"
#include "app/pack_flow.h"
#include "archive/entry_extra.h"
#include "codec/seal_stream.h"
#include "flow_test_util.h"

namespace {

// A tree with every kind of entry: text that compresses, bytes that do
// not, an empty file, a subdirectory and a link.
void WriteTree(const std::string& tree) {
  WriteFile(tree + "/text.txt", Compressible(150000));
  WriteFile(tree + "/noise.bin", Incompressible(70000));
  WriteFile(tree + "/empty", "");
  WriteFile(tree + "/sub/inner.txt", Compressible(3000) + "inner");
  ASSERT_EQ(0, symlink("text.txt", (tree + "/link").c_str()));
}

// Where each sealed record begins in archive bytes, in file order.
std::vector<size_t> SealHeaders(const std::string& archive) {
  std::vector<size_t> at;
  const std::string magic(reinterpret_cast<const char*>(kSealMagic), sizeof kSealMagic);
  for (size_t p = archive.find(magic); p != std::string::npos; p = archive.find(magic, p + 1)) {
    at.push_back(p);
  }
  return at;
}

class SealFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SealAvailable()) GTEST_SKIP() << "this build cannot seal";
    WriteTree(dir_ / "tree");
  }
  TempDir dir_;
};

TEST_F(SealFlowTest, RoundTripsWithEveryPasswordSourceAndThreadCount) {
  WriteFile(dir_ / "passfile", "from a file\nsecond line ignored\n");
  const std::map<std::string, std::string> tree = ReadTree(dir_ / "tree");
  const struct {
    const char* what;
    std::vector<std::string> pack;
    std::vector<std::string> read;
  } kSources[] = {
      {"/pass", {"/pass", "s3cret"}, {"/pass", "s3cret"}},
      {"/passfile", {"/passfile", "../passfile"}, {"/passfile", "passfile"}},
      {"/gp and a list file", {"/gp", "/l", "../list@.xml"}, {"/l", "list@.xml"}},
  };
  int run = 0;
  for (const char* type : {"/seal", "/zelka_seal", "/zelka2_seal"}) {
    for (const auto& source : kSources) {
      for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(std::string(type) + " " + source.what + " /j " + threads);
        const std::string archive = "a" + std::to_string(++run) + ".arc";
        // Each run its own list file.
        const auto numbered = [run](std::vector<std::string> args) {
          for (std::string& a : args) {
            if (a.find('@') != std::string::npos) a.replace(a.find('@'), 1, std::to_string(run));
          }
          return args;
        };
        std::vector<std::string> pack = {type, "/d", "/j", threads};
        const std::vector<std::string> packSource = numbered(source.pack);
        const std::vector<std::string> readSource = numbered(source.read);
        pack.insert(pack.end(), packSource.begin(), packSource.end());
        pack.insert(pack.end(), {"*", "../" + archive});
        const ProgramResult packed = RunTessarc(dir_ / "tree", pack);
        ASSERT_EQ(0, packed.exitCode) << packed.output;
        std::vector<std::string> test = {"/test", "/j", threads};
        test.insert(test.end(), readSource.begin(), readSource.end());
        test.push_back(archive);
        const ProgramResult tested = RunTessarc(dir_.path(), test);
        EXPECT_EQ(0, tested.exitCode) << tested.output;
        const std::string out = "out" + std::to_string(run);
        ASSERT_EQ(0, mkdir((dir_ / out).c_str(), 0755));
        std::vector<std::string> extract = {"/x", "/j", threads};
        extract.insert(extract.end(), readSource.begin(), readSource.end());
        extract.insert(extract.end(), {archive, out});
        const ProgramResult extracted = RunTessarc(dir_.path(), extract);
        EXPECT_EQ(0, extracted.exitCode) << extracted.output;
        EXPECT_EQ(tree, ReadTree(dir_ / out));
      }
    }
  }
}

TEST_F(SealFlowTest, FilesAboveTheLargeFileSizeStreamSealed) {
  // Streamed through the archive as they are read, on both sides.
  RunOptions options;
  options.environment = {"TESSARC_LARGE_FILE=10000", "TZ=UTC", "LC_ALL=ja_JP.UTF-8"};
  for (const char* type : {"/seal", "/zelka_seal", "/zelka2_seal"}) {
    SCOPED_TRACE(type);
    const std::string archive = std::string(type + 1) + ".arc";
    const ProgramResult packed = RunTessarcWith(
        dir_ / "tree", {type, "/d", "/j", "3", "/pass", "pw", "*", "../" + archive}, options);
    ASSERT_EQ(0, packed.exitCode) << packed.output;
    // A digest of the plain data in the clear would confirm a guess of it.
    for (const auto& stored : ReadArchive(dir_ / archive)) {
      if (!IsSealed(stored.second.encodeType)) continue;
      EntryExtra extra;
      ASSERT_TRUE(DecodeEntryExtra(stored.second.extra.data(),
                                   static_cast<uint32_t>(stored.second.extra.size()), &extra))
          << stored.first;
      EXPECT_FALSE(extra.hasDigest) << stored.first;
      EXPECT_TRUE(extra.hasMode) << stored.first;
    }
    // The listing names the type without a password: the text compresses.
    const ProgramResult listed = RunTessarcWith(dir_.path(), {"/json", archive}, options);
    EXPECT_NE(std::string::npos,
              listed.output.find(std::string("\"path\":\"text.txt\",\"directory\":false,") +
                                 "\"size\":150000"))
        << listed.output;
    EXPECT_NE(std::string::npos,
              listed.output.find(std::string("\"type\":\"") +
                                 (type == std::string("/seal") ? "seal_crypt" : type + 1) + "\""))
        << listed.output;
    const std::string out = std::string(type + 1);
    ASSERT_EQ(0, mkdir((dir_ / out).c_str(), 0755));
    for (const char* threads : {"1", "3"}) {
      EXPECT_EQ(
          0, RunTessarcWith(dir_.path(), {"/test", "/j", threads, "/pass", "pw", archive}, options)
                 .exitCode);
    }
    EXPECT_EQ(0,
              RunTessarcWith(dir_.path(), {"/x", "/pass", "pw", archive, out}, options).exitCode);
    EXPECT_EQ(ReadTree(dir_ / "tree"), ReadTree(dir_ / out));
    const ProgramResult wrong =
        RunTessarcWith(dir_.path(), {"/test", "/pass", "other", archive}, options);
    EXPECT_EQ(1, wrong.exitCode);
    EXPECT_NE(std::string::npos, wrong.output.find("パスワードが違います")) << wrong.output;
  }
}

// Packs the tree in this process with the tests' seed (salt and nonces
// derived, not drawn) into archive.
int PackSeeded(const std::string& tree, const std::string& archive, const char* type,
               const char* threads) {
  uint8_t seed[32] = {7};
  InjectSealSeedForTesting(seed);
  const std::string pattern = tree + "/*";
  const char* argv[] = {"tessarc",       type,           "/d", "/j", threads, "/pass", "pw",
                        pattern.c_str(), archive.c_str()};
  ArchiverOptions options;
  EXPECT_EQ(kNoMessage, ParseCommandLine(9, argv, &options));
  const int code = PackFlow(options).Run();
  InjectSealSeedForTesting(nullptr);
  return code;
}

TEST_F(SealFlowTest, GivenSeedTheArchiveIsTheSameForAnyThreadCount) {
  for (const char* type : {"/seal", "/zelka_seal"}) {
    SCOPED_TRACE(type);
    const std::string one = dir_ / (std::string(type + 1) + "1.arc");
    const std::string three = dir_ / (std::string(type + 1) + "3.arc");
    ASSERT_EQ(0, PackSeeded(dir_ / "tree", one, type, "1"));
    ASSERT_EQ(0, PackSeeded(dir_ / "tree", three, type, "3"));
    EXPECT_EQ("", ArchiveDifference(one, three));
    EXPECT_EQ(ReadFile(one), ReadFile(three));
  }
}

TEST_F(SealFlowTest, RecordsMovedOrBroughtInAreRefusedByName) {
  // Two files of one size, so that one's record fits the other's place.
  WriteFile(dir_ / "two/a.txt", Incompressible(5000, 1));
  WriteFile(dir_ / "two/b.txt", Incompressible(5000, 2));
  ASSERT_EQ(0, RunTessarc(dir_ / "two", {"/seal", "/pass", "pw", "*", "../x.arc"}).exitCode);
  ASSERT_EQ(0, RunTessarc(dir_ / "two", {"/seal", "/pass", "pw", "*", "../y.arc"}).exitCode);
  const std::string x = ReadFile(dir_ / "x.arc");
  const std::string y = ReadFile(dir_ / "y.arc");
  const std::vector<size_t> inX = SealHeaders(x);
  const std::vector<size_t> inY = SealHeaders(y);
  ASSERT_EQ(2u, inX.size());
  ASSERT_EQ(2u, inY.size());
  const size_t record = inX[1] - inX[0] - 16;  // a record's content: the next header is 16 before
  std::string copied = x;                      // a.txt's record over b.txt's
  copied.replace(inX[1], record, x, inX[0], record);
  std::string brought = x;  // b.txt's record of the other archive, same password
  brought.replace(inX[1], record, y, inY[1], record);
  std::string flipped = x;
  flipped[inX[1] + kSealHeaderSize + 100] ^= 0x10;
  std::string cut = x;  // b.txt's last chunk and checksum cut off the file
  cut.resize(inX[1] + kSealHeaderSize + 200);
  const struct {
    const char* what;
    const std::string& bytes;
    bool aSound;
    const char* message;  // what b.txt gets
  } kCases[] = {
      {"a record copied from another file", copied, true, "認証に失敗しました"},
      {"a record from another archive", brought, false, "別のアーカイブのもの"},
      {"a flipped bit", flipped, true, "認証に失敗しました"},
      {"a truncated record", cut, true, ""},
  };
  int run = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string name = "t" + std::to_string(++run);
    WriteFile(dir_ / (name + ".arc"), c.bytes);
    for (const char* threads : {"1", "3"}) {
      const ProgramResult tested =
          RunTessarc(dir_.path(), {"/test", "/j", threads, "/pass", "pw", name + ".arc"});
      EXPECT_EQ(1, tested.exitCode);
      EXPECT_NE(std::string::npos, tested.output.find("b.txt")) << tested.output;
      EXPECT_NE(std::string::npos, tested.output.find(c.message)) << tested.output;
    }
    const ProgramResult tested = RunTessarc(dir_.path(), {"/test", "/pass", "pw", name + ".arc"});
    EXPECT_EQ(1, tested.exitCode);
    EXPECT_NE(std::string::npos, tested.output.find("b.txt")) << tested.output;
    EXPECT_NE(std::string::npos, tested.output.find(c.message)) << tested.output;
    ASSERT_EQ(0, mkdir((dir_ / name).c_str(), 0755));
    const ProgramResult extracted =
        RunTessarc(dir_.path(), {"/x", "/salvage", "/pass", "pw", name + ".arc", name});
    EXPECT_EQ(1, extracted.exitCode);
    // Nothing under the final name, and no temporary file left behind.
    std::map<std::string, std::string> expected;
    if (c.aSound) expected["a.txt"] = ReadFile(dir_ / "two/a.txt");
    EXPECT_EQ(expected, ReadTree(dir_ / name)) << extracted.output;
  }
}

// An update keeps the sealed records it does not change and seals new
// files with the archive's own salt; a deletion keeps the others as they
// were: every sealed file still reads.
TEST_F(SealFlowTest, UpdatesAndDeletionsKeepOneSaltPerArchive) {
  ASSERT_EQ(
      0, RunTessarc(dir_ / "tree", {"/zelka_seal", "/d", "/pass", "pw", "*", "../u.arc"}).exitCode);
  WriteFile(dir_ / "tree/sub/new.txt", Compressible(5000) + "new");
  const ProgramResult updated = RunTessarc(
      dir_ / "tree", {"/u", "/zelka_seal", "/d", "/j", "3", "/pass", "pw", "*", "../u.arc"});
  ASSERT_EQ(0, updated.exitCode) << updated.output;
  const std::vector<size_t> headers = SealHeaders(ReadFile(dir_ / "u.arc"));
  const std::string bytes = ReadFile(dir_ / "u.arc");
  ASSERT_GE(headers.size(), 2u);
  for (size_t at : headers) {
    EXPECT_EQ(bytes.substr(headers[0] + kSealArchiveParametersOffset, kSealArchiveParametersSize),
              bytes.substr(at + kSealArchiveParametersOffset, kSealArchiveParametersSize));
  }
  const ProgramResult tested = RunTessarc(dir_.path(), {"/test", "/pass", "pw", "u.arc"});
  EXPECT_EQ(0, tested.exitCode) << tested.output;
  ASSERT_EQ(0, RunTessarc(dir_.path(), {"/delete", "u.arc", "text.txt"}).exitCode);
  EXPECT_EQ(0, RunTessarc(dir_.path(), {"/test", "/pass", "pw", "u.arc"}).exitCode);
}

// Bound to its whole path: a record copied over a file of the same name,
// type and size in another directory is refused too.
TEST_F(SealFlowTest, ARecordCopiedAcrossDirectoriesIsRefused) {
  WriteFile(dir_ / "dirs/d1/same.txt", Incompressible(3000, 1));
  WriteFile(dir_ / "dirs/d2/same.txt", Incompressible(3000, 2));
  ASSERT_EQ(0, RunTessarc(dir_ / "dirs", {"/seal", "/d", "/pass", "pw", "*", "../d.arc"}).exitCode);
  std::string bytes = ReadFile(dir_ / "d.arc");
  const std::vector<size_t> at = SealHeaders(bytes);
  ASSERT_EQ(2u, at.size());
  const size_t record = kSealHeaderSize + 3000 + 2 * kSealChunkOverhead + 8;
  bytes.replace(at[1], record, bytes, at[0], record);
  WriteFile(dir_ / "spliced.arc", bytes);
  for (const char* threads : {"1", "3"}) {
    const ProgramResult tested =
        RunTessarc(dir_.path(), {"/test", "/j", threads, "/pass", "pw", "spliced.arc"});
    EXPECT_EQ(1, tested.exitCode);
    EXPECT_NE(std::string::npos, tested.output.find("d2/same.txt : 封印されたデータの認証に失敗"))
        << tested.output;
    EXPECT_EQ(std::string::npos, tested.output.find("d1/same.txt :")) << tested.output;
  }
}

TEST_F(SealFlowTest, AReaderWithoutSealingRefusesTheEntryAndExtractsTheRest) {
  WriteFile(dir_ / "mixed/plain.txt", "plain text\n");
  WriteFile(dir_ / "mixed/secret.txt", "secret text\n");
  // A list file gives each file its own type.
  WriteFile(dir_ / "mixed.xml", "<file name=\"" + dir_ / "mixed/plain.txt" +
                                    "\" encoding=\"zelka_code\"/>\n" + "<file name=\"" +
                                    dir_ / "mixed/secret.txt" +
                                    "\" encoding=\"zelka_seal\" password=\"pw\"/>\n");
  ASSERT_EQ(0, RunTessarc(dir_.path(), {"/l", "mixed.xml", "mixed.arc"}).exitCode);
  // Too small to shrink: sealed without the coder.
  EXPECT_TRUE(IsSealed(ReadArchive(dir_ / "mixed.arc")["secret.txt"].encodeType));
  ASSERT_EQ(0, mkdir((dir_ / "out").c_str(), 0755));
  const std::string archive = dir_ / "mixed.arc";
  const std::string out = dir_ / "out";
  const char* argv[] = {"tessarc", "/x", "/j", "1", "/pass", "pw", archive.c_str(), out.c_str()};
  ArchiverOptions options;
  ASSERT_EQ(kNoMessage, ParseCommandLine(8, argv, &options));
  SetSealAvailableForTesting(false);
  const int code = ExtractFlow(options).Run();
  SetSealAvailableForTesting(true);
  EXPECT_EQ(1, code);
  const std::map<std::string, std::string> expected = {{"plain.txt", "plain text\n"}};
  EXPECT_EQ(expected, ReadTree(out));
}

// Runs tessarc on a new pseudo-terminal, answering each password prompt
// with the next of answers; returns its exit code and what it showed.
int RunOnTerminal(const std::string& directory, const std::vector<std::string>& args,
                  const std::vector<std::string>& answers, std::string* shown) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const std::string slave = ptsname(master);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int fd = open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
    if (fd < 0 || dup2(fd, 0) < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(127);
    if (chdir(directory.c_str()) != 0) _exit(127);
    setenv("LC_ALL", "C", 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TESSARC_PROGRAM));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TESSARC_PROGRAM, argv.data());
    _exit(127);
  }
  size_t answered = 0;
  size_t searched = 0;
  for (;;) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    shown->append(buffer, static_cast<size_t>(n));
    // Each prompt ends with ": "; its answer is typed once it shows.
    const size_t prompt = shown->find("Password", searched);
    if (prompt != std::string::npos && shown->find(": ", prompt) != std::string::npos &&
        answered < answers.size()) {
      const std::string line = answers[answered++] + "\n";
      if (write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
      searched = shown->find(": ", prompt) + 2;
    }
  }
  // A program still waiting (for an answer never sent) fails the test.
  int status = 0;
  for (int tries = 0; waitpid(pid, &status, WNOHANG) == 0; ++tries) {
    if (tries == 100) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(50000);
  }
  close(master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SealFlowTest, ThePromptAsksWithoutEchoTwiceWhenPacking) {
  std::string shown;
  ASSERT_EQ(0, RunOnTerminal(dir_ / "tree", {"/zelka_seal", "/d", "/j", "3", "*", "../p.arc"},
                             {"typed pw", "typed pw"}, &shown))
      << shown;
  EXPECT_NE(std::string::npos, shown.find("Password again")) << shown;
  EXPECT_EQ(std::string::npos, shown.find("typed pw")) << shown;  // never echoed
  shown.clear();
  EXPECT_EQ(0, RunOnTerminal(dir_.path(), {"/test", "p.arc"}, {"typed pw"}, &shown)) << shown;
  shown.clear();
  EXPECT_EQ(1, RunOnTerminal(dir_.path(), {"/test", "p.arc"}, {"other"}, &shown)) << shown;
  EXPECT_NE(std::string::npos, shown.find("wrong password")) << shown;
  shown.clear();
  // Refused before anything is written, as a command line that cannot run.
  EXPECT_EQ(2,
            RunOnTerminal(dir_ / "tree", {"/seal", "/d", "*", "../q.arc"}, {"one", "two"}, &shown));
  EXPECT_NE(std::string::npos, shown.find("differ")) << shown;
  EXPECT_FALSE(Exists(dir_ / "q.arc"));
}

}  // namespace
