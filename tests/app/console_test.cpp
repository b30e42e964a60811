#include "app/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/shown_text.h"

namespace {

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

TEST(ConsolePrintTest, FormatsCodePageArgumentsIntoConsoleText) {
  const std::string name = "\x83\x65\x83\x58\x83\x67.txt";  // テスト.txt in code page 932
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ConsolePrint(u"%s : 書き出し完了しました : %.2f [msec]\n", name.c_str(), 2.5));
  EXPECT_TRUE(ConsolePrint(u"%s : 書き出しています… %d/%d [bytes]\r", "a", 16384, 20000));
  EXPECT_EQ(
      "テスト.txt : 書き出し完了しました : 2.50 [msec]\n"
      "a : 書き出しています… 16384/20000 [bytes]\r",
      testing::internal::GetCapturedStdout());
}

TEST(ConsolePrintTest, LongTextIsWrittenWhole) {
  // Longer than any fixed buffer a formatter might start with.
  const std::string name = Repeat("\x83\x65", 3000);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ConsolePrint(u"%s ファイルを開けませんでした。\n", name.c_str()));
  EXPECT_EQ(Repeat("テ", 3000) + " ファイルを開けませんでした。\n",
            testing::internal::GetCapturedStdout());
}

TEST(ConsolePrintTest, ControlCharactersInArgumentsAreShownEscaped) {
  const struct {
    const char* name;
    const char* shown;
  } kCases[] = {
      {"\x1B]0;title\x07x", "\\x1B]0;title\\x07x"},    // sets a terminal's title
      {"\x1B[2J\x1B[31mred", "\\x1B[2J\\x1B[31mred"},  // clears, recolours
      {"evil\rgood", "evil\\x0Dgood"},                 // hides text
      {"a\nb\tc\x7F", "a\\x0Ab\\x09c\\x7F"},
      {"\x80x", "\\x80x"},  // a C1 control on some systems
      {"\x9B"
       "1m",
       "\\x9B1m"},                   // no character: a lone lead byte
      {"\x83\x5C\x83\x65", "ソテ"},  // whole characters stay
      {"end\x83", "end\\x83"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.shown);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ConsolePrint(u"%s ファイルを開けませんでした。\n", c.name));
    EXPECT_EQ(std::string(c.shown) + " ファイルを開けませんでした。\n",
              testing::internal::GetCapturedStdout());
  }
  // Numbers and the message's own line ends are untouched.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ConsolePrint(u"%s : %u/%u %d%% %.2f\r", "a\x1B", 4294967294u, 7u, -3, 1.5));
  EXPECT_EQ("a\\x1B : 4294967294/7 -3% 1.50\r", testing::internal::GetCapturedStdout());
}

// System names reach the terminal as the system has them, also where code
// page 932 lacks a character; what would steer the terminal or turn the
// text's direction is escaped, and so is a byte that is no UTF-8.
TEST(ConsolePrintTest, SystemNamesAreShownExactly) {
  const struct {
    const char* name;  // UTF-8, as a system or a real name holds it
    const char* shown;
  } kCases[] = {
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
      {"emoji-\xF0\x9F\x98\x80", "emoji-\xF0\x9F\x98\x80"},
      {"\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88",
       "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"},  // in the code page
      {"bad\xFF", "bad\\xFF"},
      {"nl\nx", "nl\\x0Ax"},
      {"rlo\xE2\x80\xAEtxt.exe", "rlo\\u202Etxt.exe"},
      {"nel\xC2\x85", "nel\\u0085"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.shown);
    const std::string text = platform::SystemToShownText(c.name, std::strlen(c.name));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ConsolePrint(u"%s : done\n", text.c_str()));
    EXPECT_EQ(std::string(c.shown) + " : done\n", testing::internal::GetCapturedStdout());
  }
  // A mark that brackets no character is shown as the byte it is.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ConsolePrint(u"%s\n", "a\xFFZZ\xFF"));
  EXPECT_EQ("a\\xFFZZ\\xFF\n", testing::internal::GetCapturedStdout());
}

}  // namespace
