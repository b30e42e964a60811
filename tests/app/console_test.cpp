#include "app/console.h"

#include <gtest/gtest.h>

#include <string>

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
  EXPECT_EQ("テスト.txt : 書き出し完了しました : 2.50 [msec]\n"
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

}  // namespace
