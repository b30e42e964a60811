// End-to-end: what the console shows, on a terminal and redirected, how much
// "/q" and "/v" say, and the exit codes a script sees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "flow_test_util.h"

namespace {

// What a terminal shows of the bytes written to it: '\r' goes back to the
// start of the line, '\n' to a new one; each character (a UTF-8 sequence,
// two columns for the Japanese ones) overwrites what stood there. Lines
// are returned without their trailing spaces.
std::vector<std::string> Screen(const std::string& bytes) {
  std::vector<std::vector<std::string>> lines(1);
  size_t column = 0;
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      column = 0;
      ++i;
      continue;
    }
    if (c == '\n') {
      lines.emplace_back();
      column = 0;
      ++i;
      continue;
    }
    const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    std::vector<std::string>& line = lines.back();
    if (line.size() <= column) line.resize(column + 1, " ");
    line[column++] = bytes.substr(i, n);
    i += n;
  }
  std::vector<std::string> out;
  for (const auto& cells : lines) {
    std::string text;
    for (const std::string& cell : cells) text += cell;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out.push_back(text);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The progress lines written: the texts after a '\r' up to the next line
// end that are packing progress.
std::vector<std::string> ProgressWrites(const std::string& bytes) {
  std::vector<std::string> out;
  size_t at = 0;
  while ((at = bytes.find('\r', at)) != std::string::npos) {
    const size_t end = bytes.find_first_of("\r\n", at + 1);
    const std::string text = bytes.substr(at + 1, end - at - 1);
    if (text.find("書き出し中です…") != std::string::npos) out.push_back(text);
    at = end == std::string::npos ? bytes.size() : end;
  }
  return out;
}

double Seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

const std::regex kPackProgress(
    "big\\.txt : 書き出し中です… +[0-9]+% [0-9.]+ (B|KiB|MiB) / [0-9.]+ MiB  [0-9.]+ (B|KiB|MiB)/s  "
    "残り ([0-9]+:[0-9]{2}|-:--) *");

// On a terminal a large file's line is rewritten in place with its
// percentage, rate and time left, at most ten times a second, and the
// completion line leaves nothing of it; a summary ends the run.
TEST(ConsoleFlowTest, TerminalProgressIsRewrittenInPlace) {
  TempDir dir;
  WriteFile(dir / "big.txt", Compressible(8 << 20));
  RunOptions terminal;
  terminal.terminalOutput = true;
  terminal.terminalColumns = 100;
  terminal.environment = {"TESSARC_LARGE_FILE=1"};  // streamed, as a large file is
  const double start = Seconds();
  const ProgramResult r = RunTessarcWith(dir.path(), {"/j", "1", "big.txt", "out.arc"}, terminal);
  const double seconds = Seconds() - start;
  EXPECT_EQ(0, r.exitCode) << r.output;
  const std::vector<std::string> writes = ProgressWrites(r.output);
  ASSERT_FALSE(writes.empty()) << r.output;
  EXPECT_LE(writes.size(), 2 + static_cast<size_t>(seconds * 10)) << r.output;
  for (const std::string& w : writes) EXPECT_TRUE(std::regex_match(w, kPackProgress)) << w;
  EXPECT_EQ(0u, writes[0].find("big.txt : 書き出し中です…   0% 0 B / 8.0 MiB")) << writes[0];

  const std::vector<std::string> screen = Screen(r.output);
  ASSERT_EQ(5u, screen.size()) << r.output;
  EXPECT_EQ("big.txt : 書き出し完了しました 8388608/8388608 [bytes]", screen[3]);
  EXPECT_TRUE(std::regex_match(
      screen[4],
      std::regex(
          "1 個のファイル、8388608 バイトを [0-9]+ バイトに格納しました（[0-9.]+%）、[0-9.]+ 秒")))
      << screen[4];
}

// A line never grows past the terminal's width (the name loses its start),
// so that it stays one line that '\r' can rewrite.
TEST(ConsoleFlowTest, TerminalProgressFitsTheWidth) {
  TempDir dir;
  const std::string name = std::string(120, 'n') + ".txt";
  WriteFile(dir / name, Compressible(4 << 20));
  RunOptions terminal;
  terminal.terminalOutput = true;
  terminal.terminalColumns = 100;
  terminal.environment = {"TESSARC_LARGE_FILE=1"};
  const ProgramResult r = RunTessarcWith(dir.path(), {"/j", "1", name, "out.arc"}, terminal);
  EXPECT_EQ(0, r.exitCode) << r.output;
  const std::vector<std::string> writes = ProgressWrites(r.output);
  ASSERT_FALSE(writes.empty()) << r.output;
  for (const std::string& w : writes) {
    // Two columns for each Japanese character (three bytes of UTF-8).
    size_t columns = 0;
    for (size_t i = 0; i < w.size(); i += static_cast<unsigned char>(w[i]) >= 0xE0 ? 3 : 1) {
      columns += static_cast<unsigned char>(w[i]) >= 0xE0 ? 2 : 1;
    }
    EXPECT_LE(columns, 99u) << w;
    EXPECT_EQ(0u, w.find("..n")) << w;
  }
}

// Redirected, each file has its one completion line and no progress
// records: the output does not grow with the size of the file.
TEST(ConsoleFlowTest, RedirectedOutputIsOneLinePerFile) {
  TempDir dir;
  WriteFile(dir / "big.txt", Compressible(8 << 20));
  WriteFile(dir / "small.txt", "small");
  const ProgramResult r = RunTessarc(dir.path(), {"/j", "1", "*.txt", "out.arc"});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ(PackLines("big.txt", 8 << 20) + PackLines("small.txt", 5), Body(r));
  EXPECT_EQ(std::string::npos, r.output.find('\r'));
}

// Standard output that is no terminal holds its lines, but an error message
// comes exactly where it came in the run: on one pipe for both streams the
// text is the standard output alone with the errors inserted after the same
// lines, and what is said after them (a summary) still comes at the end.
TEST(ConsoleFlowTest, ErrorsKeepTheirPlaceAmongHeldLines) {
  TempDir dir;
  const std::string damaged = "b " + Compressible(6000);
  WriteFile(dir / "a.txt", "a " + Compressible(5000));
  WriteFile(dir / "b.txt", damaged);
  WriteFile(dir / "c.txt", "c " + Compressible(7000));
  ASSERT_EQ(0, RunTessarc(dir.path(), {"/j", "1", "*.txt", "out.arc"}).exitCode);
  std::string archive = ReadFile(dir / "out.arc");
  DamageCodedFile(archive, damaged);
  WriteFile(dir / "out.arc", archive);
  struct Case {
    std::vector<std::string> args;
    size_t linesAfterErrors;  // of standard output
  };
  const Case cases[] = {
      {{"/x", "/j", "1", "out.arc", "x/"}, 0},  // a's and b's lines, then b's error: the run stops
      {{"/test", "/j", "1", "out.arc"}, 1},     // the banner, b's error, the summary
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunOptions apart;
    apart.separateErrors = true;
    const ProgramResult separate = RunTessarcWith(dir.path(), c.args, apart);
    std::filesystem::remove_all(dir / "x");
    const ProgramResult shared = RunTessarc(dir.path(), c.args);
    std::filesystem::remove_all(dir / "x");
    EXPECT_NE(0, shared.exitCode);
    ASSERT_NE(std::string::npos, separate.errors.find("b.txt"));
    size_t at = separate.output.size();
    for (size_t n = 0; n < c.linesAfterErrors; ++n) {
      ASSERT_GT(at, 0u);
      at = separate.output.rfind('\n', at - 2) + 1;
    }
    EXPECT_EQ(separate.output.substr(0, at) + separate.errors + separate.output.substr(at),
              shared.output);
    if (c.args[0] == "/x") {
      EXPECT_NE(std::string::npos, separate.output.find("a.txt"));
    }
  }
}

// "/q" prints errors only, without the banner; "/v" adds each file's bytes
// and milliseconds and a summary, also redirected.
TEST(ConsoleFlowTest, QuietAndVerbose) {
  TempDir dir;
  WriteFile(dir / "a.txt", "aaaa");
  ProgramResult r = RunTessarc(dir.path(), {"/q", "a.txt", "out.arc"});
  EXPECT_EQ("", r.output);
  EXPECT_EQ(0, r.exitCode);
  r = RunTessarc(dir.path(), {"/x", "out.arc", "x", "/q"});
  EXPECT_EQ("", r.output);
  EXPECT_EQ("aaaa", ReadFile(dir / "x/a.txt"));
  r = RunTessarc(dir.path(), {"/q", "none.txt", "out.arc"});
  EXPECT_EQ("none.txt に一致するファイルがありません。\n", r.output);
  EXPECT_EQ(2, r.exitCode);
  // A listing is what was asked for: "/q" keeps it.
  r = RunTessarc(dir.path(), {"/q", "/list", "out.arc"});
  EXPECT_NE(std::string::npos, r.output.find(" a.txt\n")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("tessarc")) << r.output;

  r = RunTessarc(dir.path(), {"/v", "a.txt", "v.arc"});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_TRUE(std::regex_match(
      Body(r),
      std::regex(
          "a\\.txt : 書き出し完了しました 4/4 \\[bytes\\] : [0-9]+\\.[0-9]{2} \\[msec\\]\n"
          "1 個のファイル、4 バイトを [0-9]+ バイトに格納しました（[0-9.]+%）、[0-9.]+ 秒\n")))
      << r.output;
  r = RunTessarc(dir.path(), {"/v", "/x", "v.arc", "y"});
  EXPECT_TRUE(std::regex_match(
      Body(r),
      std::regex(
          "y/a\\.txt : 書き出し完了しました 4/4 \\[bytes\\] : [0-9]+\\.[0-9]{2} \\[msec\\]\n"
          "1 個のファイル、[0-9]+ バイトから 4 バイトを展開しました（[0-9.]+%）、[0-9.]+ 秒\n")))
      << r.output;
}

// What cannot be read as an archive says what it is, and the run is fatal.
TEST(ConsoleFlowTest, WhatIsNoArchiveIsToldApart) {
  TempDir dir;
  WriteFile(dir / "text.txt", "no archive at all");
  WriteFile(dir / "short", "x");
  WriteFile(dir / "folder/a", "a");
  ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0600));
  WriteFile(dir / "a.txt", "aaaa");
  ASSERT_EQ(0, RunTessarc(dir.path(), {"a.txt", "good.arc"}).exitCode);
  // The root directory's record cut off after the header: damaged.
  const std::string good = ReadFile(dir / "good.arc");
  WriteFile(dir / "cut.arc", good.substr(0, 64) + std::string(8, '\xFF'));
  const struct {
    const char* archive;
    std::string message;
  } kCases[] = {
      {"text.txt", "text.txt は tessarc のアーカイブではありません。\n"},
      {"short", "short は tessarc のアーカイブではありません。\n"},
      {"folder", "folder はディレクトリのため、アーカイブではありません。\n"},
      {"fifo",
       "fifo はパイプまたはデバイスのため、アーカイブとして読み込めません（アーカイブはファイルに保存してください）。\n"},
      {"/dev/null",
       "/dev/null はパイプまたはデバイスのため、アーカイブとして読み込めません（アーカイブはファイルに保存してください）。\n"},
      {"cut.arc",
       "cut.arc は tessarc のアーカイブですが、ディレクトリが壊れているため読み込めません。\n"},
  };
  for (const auto& c : kCases) {
    for (const char* mode : {"/x", "/list", "/test"}) {
      SCOPED_TRACE(std::string(mode) + " " + c.archive);
      std::vector<std::string> args = {mode, c.archive};
      if (std::string(mode) == "/x") args.push_back("out");
      const ProgramResult r = RunTessarc(dir.path(), args);
      EXPECT_EQ(c.message, Body(r));
      EXPECT_EQ(2, r.exitCode);
      EXPECT_FALSE(Exists(dir / "out"));
    }
  }
}

// The commands of a new user, side by side with other archivers, and what
// each does now.
TEST(ConsoleFlowTest, CommandsAsTheShellExpects) {
  TempDir dir;
  WriteFile(dir / "small/src/f1.c", "one");
  WriteFile(dir / "small/src/f2.c", "two");
  WriteFile(dir / "small/doc/r.txt", "readme");
  WriteFile(dir / "e/a.txt", "a");
  WriteFile(dir / "e/b.txt", "b");
  const struct {
    std::string cwd;  // below dir
    std::vector<std::string> args;
    std::string body;
    int exitCode;
    std::string archive;              // below dir; checked when not empty
    std::vector<std::string> stored;  // its entries' paths
  } kCases[] = {
      // Options after the names.
      {"e",
       {"*.txt", "../e.arc", "/raw"},
       PackLines("a.txt", 1) + PackLines("b.txt", 1),
       0,
       "e.arc",
       {"a.txt", "b.txt"}},
      // A folder named packs its tree; "." packs what it holds.
      {"",
       {"small", "s.arc"},
       PackLines("small/doc/r.txt", 6) + PackLines("small/src/f1.c", 3) +
           PackLines("small/src/f2.c", 3),
       0,
       "s.arc",
       {"small", "small/doc", "small/doc/r.txt", "small/src", "small/src/f1.c", "small/src/f2.c"}},
      {"small",
       {".", "../dot.arc"},
       PackLines("doc/r.txt", 6) + PackLines("src/f1.c", 3) + PackLines("src/f2.c", 3),
       0,
       "dot.arc",
       {"doc", "doc/r.txt", "src", "src/f1.c", "src/f2.c"}},
      // A pattern's folders: dropped by default, kept with "/paths".
      {"",
       {"small/src/*.c", "flat.arc"},
       PackLines("f1.c", 3) + PackLines("f2.c", 3),
       0,
       "flat.arc",
       {"f1.c", "f2.c"}},
      {"",
       {"/paths", "small/src/*.c", "kept.arc"},
       PackLines("small/src/f1.c", 3) + PackLines("small/src/f2.c", 3),
       0,
       "kept.arc",
       {"small", "small/src", "small/src/f1.c", "small/src/f2.c"}},
      {"",
       {"/paths", "small/src/*.h", "none.arc"},
       "small/src/*.h に一致するファイルがありません。\n",
       2,
       "",
       {}},
      // A missing destination is named as such.
      {"",
       {"small/src/f1.c"},
       "small/src/f1.c の後に出力先（アーカイブファイル名、又は展開先ディレクトリ）が指定されていません。\n",
       2,
       "",
       {}},
      // An unknown option is named.
      {"",
       {"/bogus", "small", "b.arc"},
       "/bogus は不明なオプションです。/? で書式を確認してください。\n",
       2,
       "",
       {}},
      // An absolute path that exists is never an option.
      {"", {"/list", "/tmp"}, "/tmp はディレクトリのため、アーカイブではありません。\n", 2, "", {}},
      // The target of "/x" is made.
      {"",
       {"/x", "s.arc", "new"},
       ExtractLines("new/small/doc/r.txt", 6) + ExtractLines("new/small/src/f1.c", 3) +
           ExtractLines("new/small/src/f2.c", 3),
       0,
       "",
       {}},
  };
  for (const auto& c : kCases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const ProgramResult r = RunTessarc(c.cwd.empty() ? dir.path() : dir / c.cwd, c.args);
    EXPECT_EQ(c.body, Body(r));
    EXPECT_EQ(c.exitCode, r.exitCode);
    if (c.archive.empty()) continue;
    std::vector<std::string> stored;
    for (const auto& [path, entry] : ReadArchive(dir / c.archive)) stored.push_back(path);
    EXPECT_EQ(c.stored, stored);
  }
  EXPECT_FALSE(Exists(dir / "none.arc"));
  EXPECT_FALSE(Exists(dir / "b.arc"));
  EXPECT_EQ("one", ReadFile(dir / "new/small/src/f1.c"));
}

// Each exit code, by what happened.
TEST(ConsoleFlowTest, ExitCodes) {
  TempDir dir;
  WriteFile(dir / "tree/a.txt", Compressible(3000));
  WriteFile(dir / "tree/b.txt", "other " + Compressible(4000));
  ASSERT_EQ(0, RunTessarc(dir / "tree", {"*", "../good.arc"}).exitCode);
  std::string bytes = ReadFile(dir / "good.arc");
  DamageCodedFile(bytes, Compressible(3000));
  WriteFile(dir / "bad.arc", bytes);
  const struct {
    std::vector<std::string> args;
    int exitCode;
  } kCases[] = {
      {{"/x", "good.arc", "x1"}, 0},
      {{"/test", "good.arc"}, 0},
      {{"/x", "/salvage", "bad.arc", "x2"}, 1},  // went on past the damaged file
      {{"/test", "bad.arc"}, 1},
      {{"/x", "good.arc", "x3", "nothing"}, 1},  // a selector that matched nothing
      {{"/x", "bad.arc", "x4"}, 2},              // damage that stopped the run
      {{"/x", "/bogus", "good.arc", "x5"}, 2},   // usage
      {{"/list", "tree/a.txt"}, 2},              // not an archive
      {{"tree/none", "n.arc"}, 2},               // nothing to pack
  };
  for (const auto& c : kCases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    EXPECT_EQ(c.exitCode, RunTessarc(dir.path(), c.args).exitCode);
  }
}

// Names outside Shift_JIS in the current folder and in the tree: packed
// from a folder named é, extracted byte for byte, selected, and in "/json"
// an invalid UTF-8 name keeps its exact bytes in "pathBytes".
TEST(ConsoleFlowTest, NamesOutsideShiftJisInTheCurrentFolder) {
  TempDir dir;
  const std::string folder = dir / "caf\xC3\xA9";
  const std::vector<std::string> names = {"a.txt", "\xC3\xA9t\xC3\xA9.txt",
                                          "emoji-\xF0\x9F\x98\x80.txt", "bad\xFF.txt",
                                          "nl\nname.txt"};
  for (const std::string& name : names) WriteFile(folder + "/" + name, "data of " + name);
  ProgramResult r = RunTessarc(folder, {"*", "../n.arc"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  // The lines show each name as the system has it; a byte that is no
  // UTF-8, and a control character, escaped.
  for (const char* line : {"\xC3\xA9t\xC3\xA9.txt : ", "emoji-\xF0\x9F\x98\x80.txt : ",
                           "bad\\xFF.txt : ", "nl\\x0Aname.txt : "}) {
    EXPECT_NE(std::string::npos, r.output.find(std::string("\n") + line)) << line;
  }
  r = RunTessarc(folder, {"/x", "../n.arc", "out"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  std::map<std::string, std::string> expected;
  for (const std::string& name : names) expected[name] = "data of " + name;
  EXPECT_EQ(expected, ReadTree(folder + "/out"));
  // The control character of a name is shown escaped, never written.
  EXPECT_NE(std::string::npos, r.output.find("out/nl\\x0Aname.txt : ")) << r.output;

  // Selected by the real name, and by a wildcard.
  r = RunTessarc(dir.path(), {"/x", "n.arc", "sel", "emoji-\xF0\x9F\x98\x80.txt", "bad*"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_EQ(2u, ReadTree(dir / "sel").size());
  // '?' takes a character outside Shift_JIS as one ("?té.txt" by the real
  // name, which its stand-in "_t_.txt" does not match).
  r = RunTessarc(dir.path(), {"/x", "n.arc", "one", "?t\xC3\xA9.txt"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_EQ((std::map<std::string, std::string>{
                {"\xC3\xA9t\xC3\xA9.txt", "data of \xC3\xA9t\xC3\xA9.txt"}}),
            ReadTree(dir / "one"));

  RunOptions terminal;
  terminal.terminalOutput = true;
  r = RunTessarcWith(dir.path(), {"/list", "n.arc"}, terminal);
  EXPECT_NE(std::string::npos, r.output.find(" emoji-\xF0\x9F\x98\x80.txt\n")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find(" bad\\xFF.txt\n")) << r.output;

  r = RunTessarc(dir.path(), {"/json", "n.arc"});
  EXPECT_NE(std::string::npos,
            r.output.find("{\"path\":\"bad\\ufffd.txt\",\"pathBytes\":\"YmFk/y50eHQ=\","))
      << r.output;
  EXPECT_NE(std::string::npos,
            r.output.find("{\"path\":\"emoji-\\ud83d\\ude00.txt\",\"directory\""))
      << r.output;
  EXPECT_NE(std::string::npos, r.output.find("{\"path\":\"nl\\u000aname.txt\",\"directory\""))
      << r.output;
}

// Arguments with names outside Shift_JIS: a folder to pack, an archive, a
// target, a selector, each exactly as given; the lines show them so.
TEST(ConsoleFlowTest, NamesOutsideShiftJisAsArguments) {
  TempDir dir;
  const std::string photos = "Photos \xC3\xA9t\xC3\xA9";
  const std::string accent = "\xC3\xA9.txt";
  WriteFile(dir / (photos + "/pic.jpg"), "picture");
  WriteFile(dir / (photos + "/sub/" + accent), "accent");
  WriteFile(dir / "caf\xC3\xA9.txt", "coffee");
  ProgramResult r = RunTessarc(dir.path(), {"/raw", "/d", photos, "pe.arc"});
  EXPECT_EQ(PackLines(photos + "/pic.jpg", 7) + PackLines(photos + "/sub/" + accent, 6), Body(r));
  EXPECT_EQ(0, r.exitCode);
  // "/paths" keeps such a folder too, by its real name.
  r = RunTessarc(dir.path(), {"/raw", "/paths", photos + "/sub/*", "kept.arc"});
  EXPECT_EQ(PackLines(photos + "/sub/" + accent, 6), Body(r));
  r = RunTessarc(dir.path(), {"/x", "kept.arc", "kept"});
  EXPECT_EQ("accent", ReadFile(dir / ("kept/" + photos + "/sub/" + accent)));
  r = RunTessarc(dir.path(), {"caf\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.arc"});
  EXPECT_EQ(PackLines("caf\xC3\xA9.txt", 6), Body(r));
  EXPECT_EQ(0, r.exitCode);

  r = RunTessarc(dir.path(), {"/x", "pe.arc", "out", photos + "/sub/" + accent});
  EXPECT_EQ(ExtractLines("out/" + photos + "/sub/" + accent, 6), Body(r));
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ(
      (std::map<std::string, std::string>{
          {photos, "<dir>"}, {photos + "/sub", "<dir>"}, {photos + "/sub/" + accent, "accent"}}),
      ReadTree(dir / "out"));
  // A byte that is no UTF-8 and a line feed, packed and selected by name.
  WriteFile(dir / "odd/bad\xFF.txt", "bad");
  WriteFile(dir / "odd/nl\nname.txt", "line");
  for (const char* name : {"bad\xFF.txt", "nl\nname.txt"}) {
    r = RunTessarc(dir / "odd", {name, "../odd.arc"});
    EXPECT_EQ(0, r.exitCode) << r.output;
    r = RunTessarc(dir.path(), {"/x", "odd.arc", "odd-out", name});
    EXPECT_EQ(0, r.exitCode) << r.output;
    EXPECT_EQ(ReadFile(dir / "odd/" + name), ReadFile(dir / "odd-out/" + name));
  }
  EXPECT_NE(std::string::npos, r.output.find("odd-out/nl\\x0Aname.txt : ")) << r.output;
  const std::string target = "d\xC3\xA9";
  r = RunTessarc(dir.path(), {"/x", "\xC3\xA9t\xC3\xA9.arc", target, "caf\xC3\xA9.txt"});
  EXPECT_EQ(ExtractLines(target + "/caf\xC3\xA9.txt", 6), Body(r));
  EXPECT_EQ("coffee", ReadFile(dir / (target + "/caf\xC3\xA9.txt")));
}

}  // namespace
