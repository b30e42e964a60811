// Runs crash_demo in a child process, so that real faults reach the crash
// filter through the system, and checks its verdicts, messages and log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text.h"

namespace {

// Exit statuses as the shell reports them: 128 + signal for a process the
// signal's default action ended.
constexpr int kKilledBySigill = 128 + 4;
constexpr int kKilledBySigtrap = 128 + 5;
constexpr int kKilledBySigsegv = 128 + 11;
constexpr int kFilterExit = 255;  // exit code -1 as a process status

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string CodePage(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(platform::SystemToCodePage(utf8.data(), utf8.size(), &out)) << utf8;
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class CrashDemoTest : public ::testing::Test {
 protected:
  struct Result {
    int status = -1;
    std::string out, err;
  };

  void SetUp() override {
    // One folder per test: ctest runs the tests side by side.
    dir_ = ::testing::TempDir() + "crash_demo_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the demo with standard input from nowhere, or with input typed on
  // a pseudo-terminal (output and errors then both arrive in out). Every
  // run is bounded in time.
  Result Run(const std::string& args, const std::string* typed = nullptr) {
    const std::string demo = Quote(TESSARC_CRASH_DEMO) + " " + args;
    const std::string out = dir_ + "out", err = dir_ + "err", status = dir_ + "status";
    std::string command = "ulimit -c 0; ";
    if (typed == nullptr) {
      command += "timeout 30 " + demo + " </dev/null >" + Quote(out) + " 2>" + Quote(err);
    } else {
      command += "printf '%s' " + Quote(*typed) + " | timeout 30 script -qec " + Quote(demo) +
                 " /dev/null >" + Quote(out) + " 2>&1";
    }
    command += "; echo $? >" + Quote(status);
    EXPECT_EQ(0, std::system(command.c_str())) << command;
    Result r;
    r.status = std::atoi(ReadFile(status).c_str());
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
  }

  std::string dir_;
};

TEST_F(CrashDemoTest, ScriptedAnswersDecideWhatBecomesOfTheFault) {
  const struct {
    const char* args;
    int status;
    const char* shown;  // a line of the message shown, or ""
    size_t dialogs;     // questions asked
    bool continued;
  } kCases[] = {
      {"divide-by-zero --answers=cancel", kFilterExit, "    ゼロ除算例外\n", 1, false},
      {"breakpoint --answers=yes", 0, "ブレークポイント例外が ", 1, true},
      {"breakpoint --answers=no", kKilledBySigtrap, "ブレークポイント例外が ", 1, false},
      // Going on runs the faulting instruction again: a second question,
      // which nobody answers.
      {"illegal-instruction --answers=no", kKilledBySigill, "    無効命令例外\n", 2, false},
      {"stack-overflow --answers=", kKilledBySigsegv, "    スタックオーバーフロー例外\n", 1, false},
      // The system's dialogs with no terminal: nobody answers, no question.
      {"null-write", kKilledBySigsegv, "", 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args);
    Result r = Run(c.args);
    EXPECT_EQ(c.status, r.status) << r.err;
    if (c.shown[0] != 0) {
      EXPECT_NE(std::string::npos, r.err.find(c.shown)) << r.err;
    }
    EXPECT_EQ(c.dialogs, Count(r.err, "[ask] ◆　例外エラー情報　◆\n"));
    EXPECT_EQ(c.continued, r.out.find("continued after") != std::string::npos);
    if (c.dialogs == 0) {
      EXPECT_EQ(std::string::npos, r.err.find("例外")) << r.err;
    }
  }
}

TEST_F(CrashDemoTest, NullWriteLogIsWrittenForTheOwnerOnly) {
  const std::string log = dir_ + "null.log";
  Result r = Run("null-write --answers=yes,no --log=" + Quote(log));
  EXPECT_EQ(kKilledBySigsegv, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("ログファイルを保存しました。\n処理を続行しますか？"));

  // The message's CS:EIP is the log's.
  size_t at = r.err.find("    CS:EIP = ");
  ASSERT_NE(std::string::npos, at) << r.err;
  std::string csEip = r.err.substr(at + 13, r.err.find('\n', at) - at - 13);

  std::vector<std::string> lines = Lines(ReadFile(log));
  ASSERT_GT(lines.size(), 13u + 32u + 3u + 32u + 3u);
  EXPECT_EQ(CodePage("例外エラーコード：C0000005H"), lines[2]);
  EXPECT_EQ(CodePage("例外エラーの種類：ページアクセス例外"), lines[3]);
  EXPECT_EQ("CS:EIP  = " + csEip, lines[7]);
  EXPECT_EQ(CodePage("コードダンプ；"), lines[13]);
  EXPECT_NE(std::string::npos, lines[14 + 16].find("EIP+0000H : "));
  EXPECT_EQ("", lines[14 + 32]);
  EXPECT_EQ(CodePage("スタックダンプ；"), lines[14 + 34]);
  EXPECT_NE(std::string::npos, lines[14 + 35].find("ESP+0000H : "));
  EXPECT_EQ(CodePage("データダンプ；"), lines[14 + 35 + 34]);

  namespace fs = std::filesystem;
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
            fs::status(log).permissions() & fs::perms::all);
}

TEST_F(CrashDemoTest, TerminalDialogsAskAgainAddTheExtensionAndConfirmOverwriting) {
  const std::string log = dir_ + "typed.log";
  std::ofstream(log) << "old";
  // An unknown answer, yes, a folder that does not exist, a name without
  // extension that then exists, yes to overwrite it, no to going on.
  const std::string typed = "maybe\ny\n" + dir_ + "missing/x\n" + dir_ + "typed\ny\nn\n";
  Result r = Run("null-write", &typed);
  EXPECT_EQ(kKilledBySigsegv, r.status) << r.out;
  EXPECT_EQ(2u, Count(r.out, "[はい(Y) / いいえ(N) / キャンセル(C)] > ")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("ログファイル保存 - error log file (*.log)"));
  EXPECT_NE(std::string::npos, r.out.find("フォルダが見つかりません。"));
  EXPECT_NE(std::string::npos, r.out.find(log + " は既に存在します。上書きしますか？"));
  EXPECT_NE(std::string::npos, r.out.find("ログファイルを保存しました。"));
  std::string written = ReadFile(log);
  EXPECT_EQ(0u, written.find(CodePage("モジュール：")));
  EXPECT_NE(std::string::npos, written.find(CodePage("ページアクセス例外")));
}

}  // namespace
