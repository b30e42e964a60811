/*
 * Feeds hand-made exception records to ECrashFilter and checks what it answers, what it asks and
 * what it writes. Handle loads a script of answers into ScriptedDialogs and passes the fixture's
 * record to the filter; the dialogs record what they were shown and supply the log path. Dialog
 * and log text is in the system code page, so Utf8 and CodePage convert it for the comparisons.
 * The tests then look at the verdict, the registers left in the record and the log file, which the
 * fixture removes before and after each test.
 */
#include "base/crash_filter.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/text.h"

namespace {

using platform::CrashAnswer;
using platform::crashAnswerCancel;
using platform::crashAnswerNo;
using platform::crashAnswerNone;
using platform::crashAnswerYes;
using platform::CrashButtons;
using platform::crashContinueExecution;
using platform::crashContinueSearch;
using platform::CrashException;

// Two hex digits per byte of an address: 8 on a 32-bit build, 16 on a 64-bit one. The expected
// texts derive their widths from this, so the same tests hold on both.
constexpr int kHexDigits = static_cast<int>(2 * sizeof(uintptr_t));

// Turns an expected UTF-8 text into the form the log is written in. A failed conversion fails the
// test but does not stop it, and whatever is in out is still returned.
std::string CodePage(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(platform::SystemToCodePage(utf8.data(), utf8.size(), &out)) << utf8;
  return out;
}

std::string Utf8(const char* codePage) {
  std::string out;
  EXPECT_TRUE(platform::CodePageToSystem(codePage, std::strlen(codePage), &out));
  return out;
}

// A register or address as the log and the messages show it.
std::string Hex(uintptr_t value) {
  // 32 characters leave room for 16 digits and the terminator. The width comes from kHexDigits, so
  // 0x1234 gives 00001234 on a 32-bit build.
  char text[32];
  std::snprintf(text, sizeof(text), "%0*" PRIXPTR, kHexDigits, value);
  return text;
}

// Answers from a script and records what the filter showed (as UTF-8).
class ScriptedDialogs : public ECrashDialogs {
 public:
  // Once the script has run out, the answer is crashAnswerNone, so an empty script stands for
  // nobody being there to answer.
  CrashAnswer Ask(const char* title, const char* text, CrashButtons buttons) override {
    titles.push_back(Utf8(title));
    texts.push_back(Utf8(text));
    buttonSets.push_back(buttons);
    return next < answers.size() ? answers[next++] : crashAnswerNone;
  }
  bool ChooseLogFile(const platform::CrashSaveRequest& request, char* path,
                     unsigned capacity) override {
    // Counted before the cancel check, so a cancelled save dialog counts as shown too.
    ++saveDialogs;
    saveTitle = Utf8(request.title);
    // The three filter fields are joined with bars so that a single comparison covers them.
    saveFilter =
        std::string(request.filterName) + "|" + request.pattern + "|" + request.defaultExtension;
    if (logPath.empty()) return false;
    std::snprintf(path, capacity, "%s", logPath.c_str());
    return true;
  }

  std::vector<CrashAnswer> answers;
  // Index of the next unused answer. Handle replaces the answers but does not reset this, so once
  // one answer is consumed, a later script in the same test is read from its second entry.
  size_t next = 0;
  std::string logPath;  // empty: the save dialog is cancelled
  std::vector<std::string> titles, texts;
  std::vector<CrashButtons> buttonSets;
  int saveDialogs = 0;
  std::string saveTitle, saveFilter;
};

// Binary mode keeps each "\r\n" as it is on disk, which Lines relies on. A file that cannot be
// opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

class CrashFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One file per test: ctest runs the tests side by side.
    logPath_ = ::testing::TempDir() + "crash_filter_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    // A log left by an earlier run would make FileExists report a file this test never wrote.
    std::remove(logPath_.c_str());
    std::memset(&exception_, 0, sizeof(exception_));
    exception_.code = platform::exceptionAccessViolation;
    exception_.context.cs = 0x001B;
    exception_.context.eip = static_cast<uintptr_t>(0x12345678);
    // The exception address and EIP agree by default. Tests that move one of them set the other as
    // they need it.
    exception_.address = exception_.context.eip;
  }
  void TearDown() override { std::remove(logPath_.c_str()); }

  // Runs the fixture's own record through the fixture's own filter, so register changes, recorded
  // texts and the filter's retry count carry over from one call to the next within a test.
  int Handle(std::vector<CrashAnswer> answers) {
    dialogs_.answers = std::move(answers);
    return filter_.HandleException(&exception_);
  }

  // Declared before filter_, which gets its address, so the dialogs are constructed first and
  // destroyed last.
  ScriptedDialogs dialogs_;
  ECrashFilter filter_{&dialogs_};
  CrashException exception_;
  std::string logPath_;
};

TEST_F(CrashFilterTest, ExceptionMessageNamesTheKindAndCsEip) {
  EXPECT_EQ(crashContinueExecution, Handle({crashAnswerNo}));
  ASSERT_EQ(1u, dialogs_.texts.size());
  EXPECT_EQ("◆　例外エラー情報　◆", dialogs_.titles[0]);
  EXPECT_EQ(platform::crashButtonsYesNoCancel, dialogs_.buttonSets[0]);
  // CS is shown with four digits and EIP with the full address width, so the expected text is
  // built with Hex and not written out.
  std::string expected =
      "▼ プログラム実行中に以下の例外エラーが発生しました。\n"
      "    ページアクセス例外\n"
      "    CS:EIP = 001B:" +
      Hex(0x12345678) +
      "\n"
      "\n"
      "詳細をログファイルに保存しますか？\n"
      "\n"
      "※このログファイルをプログラム開発者に送ると何らかの修正情報が得られるかもしれません。\n"
      "\n"
      "≫ログを保存して実行を継続する場合には「はい」を、\n"
      "≫ログを保存せずに実行を継続する場合には「いいえ」を、\n"
      "≫ログを保存せずに終了する場合には「キャンセル」を選択してください。";
  EXPECT_EQ(expected, dialogs_.texts[0]);
  EXPECT_EQ(0, dialogs_.saveDialogs);
}

TEST_F(CrashFilterTest, KindTextsFollowTheTable) {
  const struct {
    uint32_t code;
    const char* kind;
  } kCases[] = {
      {0xC0000005, "ページアクセス例外"},
      {0x80000002, "アライメント例外"},
      {0xC000008C, "配列境界例外"},
      {0xC000008D, "FPU デノーマルオペランド例外"},
      {0xC000008E, "FPU ゼロ除算例外"},
      {0xC000008F, "FPU 精度例外"},
      {0xC0000090, "FPU 不正オペランド例外"},
      {0xC0000091, "FPU オーバーフロー例外"},
      {0xC0000092, "FPU スタックチェック例外"},
      {0xC0000093, "FPU アンダーフロー例外"},
      {0xC0000094, "ゼロ除算例外"},
      {0xC0000095, "オーバーフロー例外"},
      {0xC0000096, "特権命令例外"},
      {0xC0000006, "ページ例外"},
      {0xC000001D, "無効命令例外"},
      {0xC00000FD, "スタックオーバーフロー例外"},
      {0xC0000026, "不正ディスポジション例外"},
      {0x80000001, "保護ページ例外"},
      {0x12345678, "無効例外"},
      {0x00000000, "無効例外"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    // Codes without an entry of their own, 0 among them, must give the text for an invalid
    // exception.
    EXPECT_EQ(c.kind, Utf8(filter_.GetKindText(c.code)));
  }
  // The same fallback is now checked through the whole message: a code absent from the table must
  // still raise the question, with the fallback text on its own indented line.
  exception_.code = 0xE06D7363;
  Handle({crashAnswerNo});
  ASSERT_EQ(1u, dialogs_.texts.size());
  EXPECT_NE(std::string::npos, dialogs_.texts[0].find("\n    無効例外\n"));
}

TEST_F(CrashFilterTest, AnswersDecideTheVerdictAndTheLog) {
  // The folder is expected not to exist, so creating a log there fails although the save dialog
  // supplied a path.
  const std::string missingFolder = ::testing::TempDir() + "no-such-folder/x.log";
  const struct {
    const char* name;
    std::vector<CrashAnswer> answers;
    bool choosePath;
    const std::string* path;
    int verdict;
    int saveDialogs;
    bool logWritten;
  } kCases[] = {
      {"cancel ends the process", {crashAnswerCancel}, true, &logPath_, crashEndProcess, 0, false},
      {"no continues without a log",
       {crashAnswerNo},
       true,
       &logPath_,
       crashContinueExecution,
       0,
       false},
      {"nobody to answer hands on", {}, true, &logPath_, crashContinueSearch, 0, false},
      {"save dialog cancelled", {crashAnswerYes}, false, &logPath_, crashContinueSearch, 1, false},
      {"log cannot be created",
       {crashAnswerYes},
       true,
       &missingFolder,
       crashContinueSearch,
       1,
       false},
      {"saved, then continue",
       {crashAnswerYes, crashAnswerYes},
       true,
       &logPath_,
       crashContinueExecution,
       1,
       true},
      {"saved, then hand on",
       {crashAnswerYes, crashAnswerNo},
       true,
       &logPath_,
       crashContinueSearch,
       1,
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Without this, the log from a row that saves would still be there for the next row, whose
    // logWritten may be false.
    std::remove(logPath_.c_str());
    ScriptedDialogs dialogs;
    dialogs.answers = c.answers;
    // An empty path makes ChooseLogFile return false, which plays the cancelled save dialog.
    dialogs.logPath = c.choosePath ? *c.path : "";
    ECrashFilter filter(&dialogs);
    // Each row gets its own record, dialogs and filter, so no register change, answer index or
    // retry count leaks into the next row.
    CrashException exception = exception_;
    EXPECT_EQ(c.verdict, filter.HandleException(&exception));
    EXPECT_EQ(c.saveDialogs, dialogs.saveDialogs);
    EXPECT_EQ(c.logWritten, FileExists(logPath_));
    // A written log means two questions: the crash message first, then whether to go on. The
    // second answer alone decides between continuing and handing the exception on.
    if (c.logWritten) {
      ASSERT_EQ(2u, dialogs.texts.size());
      EXPECT_EQ("ログファイルを保存しました。\n処理を続行しますか？", dialogs.texts[1]);
      EXPECT_EQ("◆　例外エラー情報　◆", dialogs.titles[1]);
      EXPECT_EQ(platform::crashButtonsYesNo, dialogs.buttonSets[1]);
    }
    if (c.saveDialogs > 0) {
      EXPECT_EQ("ログファイル保存", dialogs.saveTitle);
      EXPECT_EQ("error log file (*.log)|*.log|log", dialogs.saveFilter);
    }
  }
}

TEST_F(CrashFilterTest, SingleStepClearsOnlyTheTrapFlagWithoutAsking) {
  exception_.code = platform::exceptionSingleStep;
  // The trap flag is bit 8, 0x100: 0x346 without it is 0x246. The other flag bits and EIP must
  // come back as they were.
  exception_.context.flags = 0x346;
  EXPECT_EQ(crashContinueExecution, Handle({}));
  EXPECT_EQ(0x246u, exception_.context.flags);
  EXPECT_EQ(static_cast<uintptr_t>(0x12345678), exception_.context.eip);
  EXPECT_TRUE(dialogs_.texts.empty());
}

TEST_F(CrashFilterTest, BreakpointSkipsOnlyABreakpointInstruction) {
  // Real bytes are needed because the outcome depends on the instruction found at the address:
  // 0xCC is the one-byte breakpoint, 0x90 is not.
  static unsigned char code[2] = {0xCC, 0x90};
  const struct {
    const char* name;
    unsigned char* at;
    CrashAnswer answer;
    int verdict;
    uintptr_t advance;
  } kCases[] = {
      {"yes steps over 0xCC", &code[0], crashAnswerYes, crashContinueExecution, 1},
      {"yes leaves another instruction", &code[1], crashAnswerYes, crashContinueExecution, 0},
      {"no hands on", &code[0], crashAnswerNo, crashContinueSearch, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedDialogs dialogs;
    dialogs.answers = {c.answer};
    ECrashFilter filter(&dialogs);
    CrashException exception = exception_;
    exception.code = platform::exceptionBreakpoint;
    exception.address = exception.context.eip = reinterpret_cast<uintptr_t>(c.at);
    EXPECT_EQ(c.verdict, filter.HandleException(&exception));
    // Continuing at a 0xCC would raise the same breakpoint again, so EIP must move on by one byte.
    // At another instruction, or when the answer is no, it must stay.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.at) + c.advance, exception.context.eip);
    ASSERT_EQ(1u, dialogs.texts.size());
    EXPECT_EQ("ブレークポイント例外が " + Hex(reinterpret_cast<uintptr_t>(c.at)) +
                  "H で発生しました。\n処理を続行しますか？",
              dialogs.texts[0]);
    EXPECT_EQ(platform::crashButtonsYesNo, dialogs.buttonSets[0]);
  }
}

TEST_F(CrashFilterTest, InPageErrorIsRetriedSilentlyThenReported) {
  exception_.code = platform::exceptionInPageError;
  // The script is empty, so a question here would get no answer and lead to crashContinueSearch.
  // The verdict thus also shows that nothing was asked.
  for (unsigned i = 0; i < ECrashFilter::kInPageRetries; ++i) {
    EXPECT_EQ(crashContinueExecution, Handle({}));
  }
  EXPECT_TRUE(dialogs_.texts.empty());
  EXPECT_EQ(crashContinueExecution, Handle({crashAnswerNo}));
  ASSERT_EQ(1u, dialogs_.texts.size());
  EXPECT_NE(std::string::npos, dialogs_.texts[0].find("\n    ページ例外\n"));
  // Another address starts a new count.
  exception_.address += 4;
  // The count belongs to an address: with the limit used up at the old one, the new address is
  // again retried without a question, and the number of texts stays at 1.
  EXPECT_EQ(crashContinueExecution, Handle({}));
  EXPECT_EQ(1u, dialogs_.texts.size());
}

// Splits at "\r\n"; a line without one at the end is returned as well.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The search resumes two characters after each match, so "a\r\n\r\nb" gives "a", an empty line
  // and "b". Text that ends in "\r\n" adds no empty line at the end.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

TEST_F(CrashFilterTest, LogHasHeaderRegistersAndDumpsInTheirLayout) {
  alignas(16) static unsigned char memory[1024];
  for (unsigned i = 0; i < sizeof(memory); ++i) memory[i] = static_cast<unsigned char>(i);
  // Copies exactly 16 bytes, one dump row, without the terminator. The newline must show as a dot
  // in the text column, while 0x83 must pass through unchanged.
  std::memcpy(memory + 256, "AB DEFGHIJ\nKLMN\x83", 16);
  uintptr_t base = reinterpret_cast<uintptr_t>(memory);
  platform::CrashContext& c = exception_.context;
  // The code dump covers 256 bytes on both sides of EIP, memory[0] to memory[511], and the stack
  // dump the 512 bytes from ESP up, memory[512] to memory[1023]. Together they just fit the
  // buffer, so each of these rows has known contents.
  c.eip = base + 256;
  c.esp = base + 512;
  c.eax = 0x0000FFFF;  // too small to be an address: no dump
  // The top 64 KiB of the address space: the system's, on every system.
  c.ebx = UINTPTR_MAX & ~uintptr_t{0xFFFF};
  c.ecx = base;
  c.edx = 0x1234;
  c.esi = 0x11;
  c.edi = 0x22;
  c.ebp = 0x33;
  c.flags = 0x246;
  c.ds = 0x23;
  c.es = 0x2B;
  c.fs = 0x3B;
  c.gs = 0x0F;
  c.ss = 0x53;
  exception_.address = c.eip;
  dialogs_.logPath = logPath_;
  ASSERT_EQ(crashContinueExecution, Handle({crashAnswerYes, crashAnswerYes}));

  std::vector<std::string> lines = Lines(ReadFile(logPath_));
  // The module line and the twelve header lines are indexed below without further checks, so they
  // must be there.
  ASSERT_GE(lines.size(), 13u);
  char thread[16];
  std::snprintf(thread, sizeof(thread), "%08X", platform::GetCurrentThreadId());
  const std::string header[] = {
      "例外エラーがスレッド " + std::string(thread) + "H で発生しました。",
      "例外エラーコード：C0000005H",
      "例外エラーの種類：ページアクセス例外",
      "",
      "",
      "レジスタダンプ；",
      "CS:EIP  = 001B:" + Hex(c.eip),
      "EAX = " + Hex(0xFFFF) + ", EBX = " + Hex(c.ebx) + ", ECX = " + Hex(base) +
          ", EDX = " + Hex(0x1234),
      "ESI = " + Hex(0x11) + ", EDI = " + Hex(0x22) + ", EBP = " + Hex(0x33) +
          ", ESP = " + Hex(c.esp),
      "DS = 0023, ES = 002B, FS = 003B, GS = 000F, SS = 0053",
      "",
      "",
  };
  // The module's path depends on where the tests were built, so just the label and the program's
  // name are checked.
  EXPECT_EQ(0u, lines[0].find(CodePage("モジュール：")));
  EXPECT_NE(std::string::npos, lines[0].find("base_tests"));
  for (size_t i = 0; i < sizeof(header) / sizeof(header[0]); ++i) {
    EXPECT_EQ(CodePage(header[i]), lines[1 + i]) << "header line " << i + 1;
  }

  // Header, then each section's title, its rows and two empty lines; the
  // data section holds EBX's dump and ECX's, 8 rows each.
  ASSERT_EQ(13u + (1 + 32 + 2) + (1 + 32 + 2) + 1 + (8 + 2) + (8 + 2), lines.size());
  // Index of the next unread line, shared by rows and section. They advance it, so they must be
  // called in the order of the log. The total is 13 + 35 + 35 + 1 + 10 + 10 = 104 lines.
  size_t at = 13;
  auto rows = [&](size_t count) {
    std::vector<std::string> dump(lines.begin() + at, lines.begin() + at + count);
    EXPECT_EQ("", lines[at + count]);
    EXPECT_EQ("", lines[at + count + 1]);
    at += count + 2;
    return dump;
  };
  auto section = [&](const char* title, size_t count) {
    EXPECT_EQ(CodePage(title), lines[at++]) << title;
    return rows(count);
  };
  const std::string label = [] {
    char l[32];
    // Right-aligned to the width of an address and its H: 9 characters on a 32-bit build, where
    // nothing is padded, and 17 on a 64-bit one.
    std::snprintf(l, sizeof(l), "%*s", kHexDigits + 1, "EIP+0000H");
    return std::string(l);
  }();

  // Rows hold 16 bytes and start at EIP - 256, so row 16 begins at EIP and carries the register
  // label instead of an address. Row 15 starts at memory[240], hence F0 to FF.
  std::vector<std::string> code = section("コードダンプ；", 32);
  EXPECT_EQ(label + " : 41 42 20 44 45 46 47 48 49 4A 0A 4B 4C 4D 4E 83     AB DEFGHIJ.KLMN\x83 ",
            code[16]);
  EXPECT_EQ(Hex(c.eip - 16) +
                "H : F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF     "
                "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF ",
            code[15]);
  EXPECT_EQ(Hex(c.eip - 256) +
                "H : 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F     "
                "................ ",
            code[0]);
  EXPECT_EQ(0u, code[31].find(Hex(c.eip + 240) + "H : "));

  std::vector<std::string> stack = section("スタックダンプ；", 32);
  EXPECT_EQ(0u, stack[0].find(std::string(kHexDigits - 8, ' ') + "ESP+0000H : 00 01 02 "));
  EXPECT_EQ(0u, stack[31].find(Hex(c.esp + 496) + "H : F0 F1 "));

  // One title covers both data dumps, so it is consumed here and rows is called once per register;
  // section would expect a title before the second dump.
  EXPECT_EQ(CodePage("データダンプ；"), lines[at++]);
  std::vector<std::string> ebx = rows(8);
  EXPECT_EQ(std::string(kHexDigits - 8, ' ') + "EBX+0000H : " +
                "?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ??     ???????????????? ",
            ebx[0]);
  EXPECT_EQ(Hex(c.ebx + 112) + "H : ?? ", ebx[7].substr(0, kHexDigits + 7));
  std::vector<std::string> ecx = rows(8);
  EXPECT_EQ(0u, ecx[0].find(std::string(kHexDigits - 8, ' ') + "ECX+0000H : 00 01 02 "));
}

}  // namespace
