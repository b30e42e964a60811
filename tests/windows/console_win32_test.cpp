// The console rule of the Windows build when standard output is redirected:
// the code page 932 bytes themselves, lines ending in CR LF as in any text
// file of the system. (On a console the text goes out through WriteConsoleW;
// cross_platform_test.sh runs the program on one.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/console.h"

namespace {

// Runs print with standard output sent to a file, opened in text mode as the
// C library opens a redirected standard output, and returns its bytes. The
// file is named after the running test: the tests run in parallel processes.
template <typename Print>
std::string Redirected(Print print) {
  const std::string path = ::testing::TempDir() +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".out";
  std::fflush(stdout);
  const int saved = _dup(1);
  const int file = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, 0600);
  EXPECT_GE(file, 0);
  _dup2(file, 1);
  _close(file);
  print();
  std::fflush(stdout);
  _dup2(saved, 1);
  _close(saved);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  in.close();
  std::remove(path.c_str());
  return bytes.str();
}

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

TEST(ConsoleRedirectedTest, CodePageBytesWithCrLfLineEnds) {
  const std::string name = "\x83\x65\x83\x58\x83\x67.txt";  // テスト.txt
  std::string out = Redirected([&] {
    EXPECT_TRUE(ConsolePrint(u"%s : 書き出し完了しました : %.2f [msec]\n", name.c_str(), 2.5));
    EXPECT_TRUE(ConsolePrint(u"%s : 書き出しています… %d/%d [bytes]\r", "a", 16384, 20000));
  });
  EXPECT_EQ(name +
                " : \x8F\x91\x82\xAB\x8Fo\x82\xB5\x8A\xAE\x97\xB9\x82\xB5\x82\xDC\x82\xB5\x82\xBD"
                " : 2.50 [msec]\r\n"
                "a : \x8F\x91\x82\xAB\x8Fo\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x63"
                " 16384/20000 [bytes]\r",
            out);
}

TEST(ConsoleRedirectedTest, LongTextIsWrittenWhole) {
  const std::string name = Repeat("\x83\x65", 3000);  // テ, 3000 times
  std::string out = Redirected(
      [&] { EXPECT_TRUE(ConsolePrint(u"%s ファイルを開けませんでした。\n", name.c_str())); });
  EXPECT_EQ(name +
                " \x83t\x83@\x83"
                "C\x83\x8B\x82\xF0\x8AJ\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
                "\x82\xB5\x82\xBD\x81\x42\r\n",
            out);
}

}  // namespace
