// End-to-end: packing with the built tessarc in temporary trees, checked
// through the exact output, the exit code and what the archive holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "archive/archive_format.h"
#include "archive/file_list.h"
#include "codec/code_context.h"
#include "file/memory_file.h"
#include "file/raw_file.h"
#include "flow_test_util.h"
#include "tests/codec/sample_data.h"
#include "tests/support/test_data.h"

namespace {

// The line that says a pack replaced an archive of entries entries.
std::string Replaced(const std::string& archive, unsigned entries) {
  return archive + " にあった " + std::to_string(entries) +
         " 個のエントリは、新しいアーカイブに置き換えました（/u で更新できます）。\n";
}

// ---- a golden archive of a fixed tree ----

// 2001-09-09 01:46:40 UTC, a Sunday.
constexpr int64_t kFixedTime = 1000000000;
const std::vector<uint8_t> kFixedFileTime = {40, 46, 1, 0, 9, 9, 0xD1, 0x07};

void MakeFixedTree(const std::string& dir) {
  WriteFile(dir + "/a.txt", Compressible(2000));
  WriteFile(dir + "/b.bin", Incompressible(100));
  WriteFile(dir + "/empty", "");
  WriteFile(dir + "/sub/c.txt", Compressible(300));
  WriteFile(dir + "/sub/テスト.txt", "テスト\n");
  for (const char* f : {"a.txt", "b.bin", "empty", "sub/c.txt", "sub/テスト.txt"}) {
    SetFileTime(dir + "/" + f, kFixedTime);
  }
}

std::string Golden() { return TestDataPath("app/golden-tree.arc"); }

// The checksum worked out from its definition: byte k goes into lane k mod 4.
std::string Checksum(const std::string& data) {
  std::string sum(4, '\0');
  for (size_t k = 0; k < data.size(); ++k) sum[k % 4] = static_cast<char>(sum[k % 4] ^ data[k]);
  return sum;
}

// The golden file was written once by the program (TESSARC_WRITE_GOLDEN=1)
// and read through by hand; the checks before the comparison tie it to the
// format, so that it cannot pass on a layout that changed in both. "/plain"
// writes it byte for byte as before the extension block.
TEST(PackTest, FixedTreeGivesTheGoldenArchive) {
  TempDir dir;
  MakeFixedTree(dir / "tree");
  const ProgramResult r = RunTessarc(dir / "tree", {"/plain", "/d", "*", "../out.arc"});
  EXPECT_EQ(PackLines("a.txt", 2000) + PackLines("b.bin", 100) + PackLines("empty", 0) +
                PackLines("sub/c.txt", 300) + PackLines("sub/テスト.txt", 10),
            Body(r));
  EXPECT_EQ(0, r.exitCode);

  // Names in code page 932 order, with the files' times; the coder kept
  // only what it made smaller.
  const auto stored = ReadArchive(dir / "out.arc");
  const std::vector<std::pair<std::string, uint32_t>> kExpected = {
      {"a.txt", encodeZelkaCode}, {"b.bin", encodeRaw},           {"empty", encodeRaw},
      {"sub", encodeRaw},         {"sub/c.txt", encodeZelkaCode}, {"sub/テスト.txt", encodeRaw}};
  ASSERT_EQ(kExpected.size(), stored.size());
  for (const auto& [path, type] : kExpected) {
    SCOPED_TRACE(path);
    ASSERT_EQ(1u, stored.count(path));
    const StoredEntry& e = stored.at(path);
    EXPECT_EQ(type, e.encodeType);
    EXPECT_EQ(path == "sub" ? std::vector<uint8_t>(8, 0) : kFixedFileTime, e.fileTime);
  }
  const std::string bytes = ReadFile(dir / "out.arc");
  EXPECT_EQ(0u, bytes.find(std::string("Morvi\x1A\0\0", 8)));
  // A raw record holds the bytes as they are; a coded one the coder's
  // output and the checksum.
  EXPECT_NE(std::string::npos,
            bytes.find("filedata" + std::string("\x64\0\0\0\0\0\0\0", 8) + Incompressible(100)));
  const std::string a = Compressible(2000);
  EXPECT_NE(std::string::npos, bytes.find(ZelkaCoded(a) + Checksum(a)));

  if (std::getenv("TESSARC_WRITE_GOLDEN") != nullptr) {
    std::ofstream(Golden(), std::ios::binary) << bytes;
  }
  const std::string golden = ReadFile(Golden());
  ASSERT_FALSE(golden.empty()) << Golden() << " is missing";
  EXPECT_TRUE(golden == bytes) << "the archive differs from " << Golden();
}

// ---- round trips ----

// A tree with the sizes where the 16 KiB chunks turn over, nested levels,
// and names that are easy to get wrong: double-byte characters whose
// trail byte is 0x5C (ソ, 表), a leading dot, spaces.
void MakeMixedTree(const std::string& dir) {
  WriteFile(dir + "/text.txt", Compressible(200000));
  WriteFile(dir + "/noise.bin", Incompressible(100000));
  WriteFile(dir + "/empty", "");
  WriteFile(dir + "/one", "1");
  for (size_t size : {16383, 16384, 16385, 65537}) {
    WriteFile(dir + "/sizes/n" + std::to_string(size),
              Compressible(size / 2) + Incompressible(size - size / 2, size));
  }
  WriteFile(dir + "/ソース/表.txt", "表ソ\\\n");
  WriteFile(dir + "/ソース/深い/さらに深い/.hidden", Compressible(5000));
  WriteFile(dir + "/with space/a b.txt", "spaces");
  ASSERT_EQ(0, mkdir((dir + "/empty dir").c_str(), 0755));
}

TEST(PackTest, EveryEncodeTypeRoundTripsARealTree) {
  TempDir dir;
  MakeMixedTree(dir / "tree");
  const auto original = ReadTree(dir / "tree");
  const struct {
    std::vector<std::string> options;
    uint32_t textType, noiseType;  // what the archive keeps for the two big files
  } kTypes[] = {
      {{"/raw"}, encodeRaw, encodeRaw},
      {{"/zelka"}, encodeZelkaCode, encodeRaw},
      {{"/bshf", "/pass", "s3cret \\pass"}, encodeBshfCrypt, encodeBshfCrypt},
      {{"/zelka_bshf", "/pass", "s3cret \\pass"}, encodeZelkaCrypt, encodeBshfCrypt},
  };
  int run = 0;
  for (const auto& t : kTypes) {
    SCOPED_TRACE(t.options[0]);
    const std::string archive = dir / ("out" + std::to_string(run) + ".arc");
    const std::string target = dir / ("x" + std::to_string(run++));
    std::vector<std::string> pack = t.options;
    pack.insert(pack.end(), {"/d", "*", archive});
    ProgramResult r = RunTessarc(dir / "tree", pack);
    ASSERT_EQ(0, r.exitCode) << r.output;
    const auto stored = ReadArchive(archive);
    EXPECT_EQ(t.textType, stored.at("text.txt").encodeType);
    EXPECT_EQ(t.noiseType, stored.at("noise.bin").encodeType);
    EXPECT_EQ(100000u, stored.at("noise.bin").fileSize);

    ASSERT_EQ(0, mkdir(target.c_str(), 0755));
    std::vector<std::string> extract = {"/x"};
    if (t.options.size() > 1) extract.insert(extract.end(), {"/pass", t.options[2]});
    extract.insert(extract.end(), {archive, target});
    r = RunTessarc(dir.path(), extract);
    EXPECT_EQ(0, r.exitCode) << r.output;
    EXPECT_TRUE(original == ReadTree(target));
  }
}

// ---- the choices the flow makes per file ----

TEST(PackTest, FallbackToStoringUncompressed) {
  const struct {
    std::vector<std::string> options;
    std::string content;
    uint32_t stored;
  } kCases[] = {
      {{}, Incompressible(5000), encodeRaw},
      {{}, "", encodeRaw},  // the coder's output is never smaller than nothing
      {{}, Compressible(5000), encodeZelkaCode},
      {{"/r"}, Incompressible(5000), encodeZelkaCode},
      {{"/r"}, "", encodeZelkaCode},
      {{"/zelka_bshf", "/pass", "pw"}, Incompressible(5000), encodeBshfCrypt},
      {{"/zelka_bshf", "/pass", "pw", "/r"}, Incompressible(5000), encodeZelkaCrypt},
      {{"/bshf", "/pass", "pw"}, Incompressible(5000), encodeBshfCrypt},
      {{"/raw"}, Compressible(5000), encodeRaw},
  };
  for (const auto& c : kCases) {
    std::string line;
    for (const auto& o : c.options) line += o + " ";
    SCOPED_TRACE(line + std::to_string(c.content.size()) + " bytes");
    TempDir dir;
    WriteFile(dir / "f", c.content);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"f", "out.arc"});
    const ProgramResult r = RunTessarc(dir.path(), args);
    EXPECT_EQ(PackLines("f", c.content.size()), Body(r));
    EXPECT_EQ(0, r.exitCode);
    const auto stored = ReadArchive(dir / "out.arc");
    EXPECT_EQ(c.stored, stored.at("f").encodeType);
    EXPECT_EQ(c.content.size(), stored.at("f").fileSize);
  }
}

// Many files of a few hundred bytes, in batches across the workers: the
// same archive and lines for any thread count.
TEST(PackTest, ManyTinyFilesPackAlikeForAnyThreadCount) {
  TempDir dir;
  for (int i = 0; i < 400; ++i) {
    const std::string sub = i % 4 == 0 ? "/d" + std::to_string(i % 3) : "";
    WriteFile(dir / ("tree" + sub + "/f" + std::to_string(i)),
              Compressible(100 + static_cast<size_t>(i * 37 % 500)));
  }
  std::string first, firstOutput;
  for (const char* threads : {"1", "2", "5"}) {
    SCOPED_TRACE(std::string("/j ") + threads);
    const ProgramResult r = RunTessarc(dir / "tree", {"/d", "/j", threads, "*", dir / "out.arc"});
    ASSERT_EQ(0, r.exitCode) << r.output;
    if (firstOutput.empty()) {
      std::rename((dir / "out.arc").c_str(), (dir / "first.arc").c_str());
      firstOutput = r.output;
      continue;
    }
    EXPECT_EQ("", ArchiveDifference(dir / "first.arc", dir / "out.arc"));
    EXPECT_EQ(firstOutput, r.output);
    std::remove((dir / "out.arc").c_str());
  }
  EXPECT_EQ(403u, ReadArchive(dir / "first.arc").size());
}

// Files are coded on several threads at once and stored in list order: the
// archive and the output are those of one thread, for any count, with every
// kind of file (many small ones, large ones the flow codes itself, files
// that fall back to storing them as they are, empty files, subdirectories)
// and every encode type.
TEST(PackTest, ArchivesAreTheSameForAnyThreadCount) {
  TempDir dir;
  const std::string tree = dir / "tree";
  for (int i = 0; i < 120; ++i) {
    const std::string sub = i % 3 == 0 ? "" : "/d" + std::to_string(i % 5) + (i % 2 ? "/e" : "");
    const std::string name = tree + sub + "/f" + std::to_string(i);
    switch (i % 4) {
      case 0:
        WriteFile(name, Compressible(100 + 997 * static_cast<size_t>(i)));
        break;
      case 1:
        WriteFile(name, Incompressible(50 + 313 * static_cast<size_t>(i), i));
        break;
      case 2:
        WriteFile(name, i % 8 == 2 ? "" : Compressible(40000 + static_cast<size_t>(i)));
        break;
      default:
        WriteFile(name, Compressible(20) + Incompressible(3000, i));
        break;
    }
  }
  // Files beyond a worker's share (the large-file size is set small), one
  // of which falls back; with one encode type only, to keep the test quick.
  WriteFile(tree + "/large.txt", Compressible(300000));
  WriteFile(tree + "/d1/large.bin", Incompressible(70005));
  const struct {
    const char* type;
    bool best;
  } kModes[] = {{"/zelka", false},      {"/zelka", true}, {"/zelka2", false},
                {"/zelka_bshf", false}, {"/bshf", false}, {"/raw", false}};
  for (const auto& mode : kModes) {
    const char* type = mode.type;
    if (std::string(type) != "/zelka") {
      std::remove((tree + "/large.txt").c_str());
      std::remove((tree + "/d1/large.bin").c_str());
    }
    std::string firstOutput;
    // /j 1 with every file streamed first: the streamed and the coded in
    // memory give the same bytes.
    for (const char* run : {"1 streamed", "1", "2", "3", "8"}) {
      const std::string threads = std::string(run).substr(0, 1);
      SCOPED_TRACE(std::string(type) + (mode.best ? " /best" : "") + " /j " + run);
      std::vector<std::string> args = {"/d", type, "/j", threads, "*", dir / "out.arc"};
      if (mode.best) args.insert(args.begin(), "/best");
      if (std::string(type).find("bshf") != std::string::npos)
        args.insert(args.begin(), {"/pass", "pw"});
      RunOptions options;
      options.environment = {std::string("TESSARC_LARGE_FILE=") +
                             (firstOutput.empty() ? "1" : "65536")};
      const ProgramResult r = RunTessarcWith(tree, args, options);
      ASSERT_EQ(0, r.exitCode) << r.output;
      if (firstOutput.empty()) {
        std::rename((dir / "out.arc").c_str(), (dir / "first.arc").c_str());
        firstOutput = r.output;
        continue;
      }
      EXPECT_EQ("", ArchiveDifference(dir / "first.arc", dir / "out.arc"));
      EXPECT_EQ(firstOutput, r.output);
      std::remove((dir / "out.arc").c_str());  // each run makes a new archive
    }
  }
}

// By default the fallback is predicted from the first 16 KiB: a file that
// begins as compressed data does, of any size, or one whose start does not
// shrink, is stored without the coder, even where the rest would shrink;
// "/plain" and "/r" keep the rule of coding the whole file first.
// In memory and streamed alike, on any thread count.
TEST(PackTest, FallbackIsPredictedFromTheFilesStart) {
  const std::string incompressibleStart = Incompressible(20000) + Compressible(200000);
  const std::string compressibleStart = Compressible(20000) + Incompressible(30000);
  const std::string gzipStart = std::string("\x1f\x8b\x08", 3) + Compressible(10000);
  const std::string largeGzipStart = std::string("\x1f\x8b\x08", 3) + Compressible(60000);
  const struct {
    std::vector<std::string> options;
    const std::string& content;
    uint32_t stored;
  } kCases[] = {
      {{}, incompressibleStart, encodeRaw},
      {{"/plain"}, incompressibleStart, encodeZelkaCode},
      {{"/r"}, incompressibleStart, encodeZelkaCode},
      {{"/zelka_bshf", "/pass", "pw"}, incompressibleStart, encodeBshfCrypt},
      {{}, compressibleStart, encodeZelkaCode},
      {{"/plain"}, compressibleStart, encodeZelkaCode},
      {{}, gzipStart, encodeRaw},
      {{"/plain"}, gzipStart, encodeZelkaCode},
      {{}, gzipStart.substr(3), encodeZelkaCode},
      {{}, largeGzipStart, encodeRaw},
      {{"/plain"}, largeGzipStart, encodeZelkaCode},
  };
  for (const auto& c : kCases) {
    for (const char* largeFile : {"8388608", "1000"}) {
      for (const char* threads : {"1", "3"}) {
        std::string line;
        for (const auto& o : c.options) line += o + " ";
        SCOPED_TRACE(line + std::to_string(c.content.size()) + " bytes, large file " + largeFile +
                     ", /j " + threads);
        TempDir dir;
        WriteFile(dir / "f", c.content);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"/j", threads, "f", "out.arc"});
        RunOptions options;
        options.environment = {std::string("TESSARC_LARGE_FILE=") + largeFile};
        const ProgramResult r = RunTessarcWith(dir.path(), args, options);
        EXPECT_EQ(0, r.exitCode) << r.output;
        const auto stored = ReadArchive(dir / "out.arc");
        EXPECT_EQ(c.stored, stored.at("f").encodeType);
        const ProgramResult t = RunTessarc(dir.path(), {"/test", "/pass", "pw", "out.arc"});
        EXPECT_EQ(0, t.exitCode) << t.output;
      }
    }
  }
}

// "/best" searches harder: smaller archives that the same decoder reads;
// "/plain" codes as the original writer did, "/best" or not.
TEST(PackTest, BestCodesSmallerFilesThatReadBackAlike) {
  TempDir dir;
  const std::string tree = dir / "tree";
  const std::vector<uint8_t> text = sample::EnglishLikeText(100000, 7);
  WriteFile(tree + "/text", std::string(text.begin(), text.end()));
  WriteFile(tree + "/d/mixed", Compressible(30000) + Incompressible(5000) + Compressible(30000));
  const std::map<std::string, std::string> original = ReadTree(tree);
  for (const char* plain : {"", "/plain"}) {
    SCOPED_TRACE(plain);
    std::string archives[2];
    for (int best = 0; best < 2; ++best) {
      std::vector<std::string> args = {"/d", "/j", "1", "*", dir / "out.arc"};
      if (best) args.insert(args.begin(), "/best");
      if (*plain) args.insert(args.begin(), plain);
      ASSERT_EQ(0, RunTessarc(tree, args).exitCode);
      archives[best] = ReadFile(dir / "out.arc");
      ASSERT_EQ(0, RunTessarc(dir.path(), {"/test", "out.arc"}).exitCode);
      const std::string x = dir / (std::string("x") + (best ? "best" : "default") + plain);
      mkdir(x.c_str(), 0755);
      ASSERT_EQ(0, RunTessarc(dir.path(), {"/x", "out.arc", x}).exitCode);
      EXPECT_EQ(original, ReadTree(x));
    }
    if (*plain) {
      EXPECT_EQ(archives[0], archives[1]);
    } else {
      EXPECT_LT(archives[1].size(), archives[0].size());
    }
  }
}

TEST(PackTest, TimeOptionPrintsMillisecondsInsteadOfProgress) {
  TempDir dir;
  WriteFile(dir / "a.txt", Compressible(40000));
  WriteFile(dir / "b.bin", Incompressible(40000));
  const ProgramResult r = RunTessarc(dir.path(), {"/time", "*.*", "out.arc"});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_TRUE(std::regex_match(
      Body(r), std::regex("a\\.txt : 書き出し完了しました : [0-9]+\\.[0-9]{2} \\[msec\\]\n"
                          "b\\.bin : 書き出し完了しました : [0-9]+\\.[0-9]{2} \\[msec\\]\n")))
      << r.output;
}

// ---- what a pattern takes ----

TEST(PackTest, PatternSelectsFilesAndSubdirectoriesByName) {
  TempDir dir;
  WriteFile(dir / "a.txt", "a");
  WriteFile(dir / "b.dat", "b");
  WriteFile(dir / "sub/x.txt", "x");
  WriteFile(dir / "d.txt/y.bin", "y");
  WriteFile(dir / "d.txt/deeper/z.dat", "z");
  const struct {
    std::vector<std::string> args;
    std::set<std::string> stored;
  } kCases[] = {
      {{"*.txt", "out.arc"}, {"a.txt"}},
      // With "/d" a subdirectory counts only if its name matches; inside it
      // everything does.
      {{"/d", "*.txt", "out.arc"},
       {"a.txt", "d.txt", "d.txt/deeper", "d.txt/deeper/z.dat", "d.txt/y.bin"}},
      {{"/d", "d.txt/*.bin", "out.arc"}, {"y.bin"}},
      {{"/d", "d.txt\\*", "out.arc"}, {"deeper", "deeper/z.dat", "y.bin"}},
      {{"/d", (dir / "s*"), "out.arc"}, {"sub", "sub/x.txt"}},
      // A trailing separator names the directory itself.
      {{"/d", "sub/", "out.arc"}, {"sub", "sub/x.txt"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args[c.args.size() - 2]);
    const ProgramResult r = RunTessarc(dir.path(), c.args);
    EXPECT_EQ(0, r.exitCode) << r.output;
    std::set<std::string> names;
    for (const auto& e : ReadArchive(dir / "out.arc")) names.insert(e.first);
    EXPECT_EQ(c.stored, names);
  }
}

// "/ex" leaves out every file and directory of a matching name at any
// depth, and never reads an excluded directory: a name inside it that a
// "/plain" archive could not store does not fail the pack.
TEST(PackTest, ExcludedNamesAreLeftOutAtEveryDepth) {
  TempDir dir;
  for (const char* f :
       {"a.c", "a.o", ".git/HEAD", "sub/b.c", "sub/b.o", "sub/.git", "sub/deep/.git/config",
        "sub/deep/c.o", "sub/deep/keep.o.txt", "build/x.c"}) {
    WriteFile(dir / "tree/" + f, f);
  }
  WriteFile(dir / "tree/sub/deep/.git/\xF0\x9F\x98\x80", "no code page 932 name");  // an emoji
  WriteFile(dir / "list.xml",
            "<file name=\"tree/a.c\"/><file name=\"tree/a.o\"/>"
            "<directory name=\"build\"><file name=\"tree/build/x.c\"/></directory>");
  const struct {
    std::vector<std::string> args;
    std::set<std::string> stored;
  } kCases[] = {
      {{"/plain", "/d", "/ex", ".git", "/ex", "*.o", "tree/*", "out.arc"},
       {"a.c", "build", "build/x.c", "sub", "sub/b.c", "sub/deep", "sub/deep/keep.o.txt"}},
      {{"/plain", "/d", "/ex", ".git", "/ex", "sub", "tree/*", "out.arc"},
       {"a.c", "a.o", "build", "build/x.c"}},
      {{"/d", "/ex", "*", "tree", "out.arc"}, {}},
      // A list file's items are left out the same way.
      {{"/ex", "*.o", "/ex", "build", "/l", "list.xml", "out.arc"}, {"a.c"}},
  };
  for (const auto& c : kCases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const ProgramResult r = RunTessarc(dir.path(), c.args);
    if (c.stored.empty()) {
      EXPECT_EQ("tree に一致するファイルがありません。\n", Body(r));
      EXPECT_EQ(2, r.exitCode);
      continue;
    }
    EXPECT_EQ(0, r.exitCode) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find(".git")) << r.output;
    std::set<std::string> names;
    for (const auto& e : ReadArchive(dir / "out.arc")) names.insert(e.first);
    EXPECT_EQ(c.stored, names);
  }
  // Without "/ex" the name that cannot be stored fails the pack.
  EXPECT_EQ(1, RunTessarc(dir.path(), {"/plain", "/d", "tree/*", "out.arc"}).exitCode);
}

// "/ex" matches names outside Shift_JIS as the user typed them: é, an emoji
// and a byte that is no UTF-8, literally, by '?' as one character, and by
// '*'; a folder of such a name is left out at any depth.
TEST(PackTest, ExcludedNamesOutsideShiftJis) {
  TempDir dir;
  const std::string e = "\xC3\xA9", eGrave = "\xC3\xA8";
  const std::string grin = "\xF0\x9F\x98\x80", beam = "\xF0\x9F\x98\x81";
  const std::set<std::string> files = {"ete.txt",
                                       e + "t" + e + ".txt",
                                       e + "t" + eGrave + ".txt",
                                       e + "t" + e + "/in.txt",
                                       "sub/deep/" + e + "t" + e + "/in.txt",
                                       "sub/emoji-" + grin + ".txt",
                                       "emoji-" + beam + ".txt",
                                       "sub/" + grin + "/in.txt",
                                       "bad\xFF.txt",
                                       "bad\xFE.txt"};
  for (const std::string& f : files) WriteFile(dir / "tree/" + f, f);
  const struct {
    std::string exclude;
    std::set<std::string> left;  // the files left out
  } kCases[] = {
      {e + "t" + e + "*",
       {e + "t" + e + ".txt", e + "t" + e + "/in.txt", "sub/deep/" + e + "t" + e + "/in.txt"}},
      {"?t?.txt", {"ete.txt", e + "t" + e + ".txt", e + "t" + eGrave + ".txt"}},
      {"emoji-" + grin + ".txt", {"sub/emoji-" + grin + ".txt"}},
      {"emoji-?.txt", {"sub/emoji-" + grin + ".txt", "emoji-" + beam + ".txt"}},
      {"*" + grin + "*", {"sub/emoji-" + grin + ".txt", "sub/" + grin + "/in.txt"}},
      {"bad\xFF.txt", {"bad\xFF.txt"}},
      {"bad?.txt", {"bad\xFF.txt", "bad\xFE.txt"}},
  };
  int run = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.exclude);
    const std::string archive = "out" + std::to_string(++run) + ".arc";
    ProgramResult r = RunTessarc(dir / "tree", {"/d", "/ex", c.exclude, "*", "../" + archive});
    ASSERT_EQ(0, r.exitCode) << r.output;
    const std::string out = "out" + std::to_string(run);
    r = RunTessarc(dir.path(), {"/x", archive, out});
    ASSERT_EQ(0, r.exitCode) << r.output;
    std::set<std::string> extracted, expected;
    for (const auto& [path, data] : ReadTree(dir / out)) {
      if (data != "<dir>") extracted.insert(path);
    }
    std::set_difference(files.begin(), files.end(), c.left.begin(), c.left.end(),
                        std::inserter(expected, expected.end()));
    EXPECT_EQ(expected, extracted);
  }
}

// Links are stored as links, never followed (so a link back up the tree is
// no cycle), and a FIFO as a FIFO, never opened; "/plain" stores a link to
// a file as that file, as readers before the block expect, and leaves the
// others and the FIFO out, each named.
const char kPlainLeftOut[] =
    " は /plain では格納できないシンボリックリンク（ディレクトリへのリンクまたはリンク切れ）のため、"
    "格納しませんでした。\n";

TEST(PackTest, WalkStoresFifosAndNeverFollowsDirectoryLinks) {
  TempDir dir;
  WriteFile(dir / "tree/file", "data");
  ASSERT_EQ(0, mkfifo((dir / "tree/fifo").c_str(), 0600));
  ASSERT_EQ(0, symlink("file", (dir / "tree/link").c_str()));
  ASSERT_EQ(0, symlink("..", (dir / "tree/up").c_str()));  // a cycle for a walk that follows it
  ProgramResult r = RunTessarc(dir / "tree", {"/d", "*", "../out.arc"});
  EXPECT_EQ("fifo : 書き出し完了しました 0/0 [bytes]\n" + PackLines("file", 4) +
                PackLines("link", 4) + PackLines("up", 2),
            Body(r));
  EXPECT_EQ(0, r.exitCode);
  auto stored = ReadArchive(dir / "out.arc");
  EXPECT_EQ(4u, stored.size());
  EXPECT_EQ("", stored["fifo"].data);
  EXPECT_EQ("file", stored["link"].data);
  EXPECT_EQ("..", stored["up"].data);

  // Without the block no link is kept: each one is named, one to a file
  // stored as that file, the others left out, and the pack fails.
  ASSERT_EQ(0, symlink("missing", (dir / "tree/zz-dangling").c_str()));
  r = RunTessarc(dir / "tree", {"/plain", "/d", "*", "../plain.arc"});
  EXPECT_EQ(dir / "tree/fifo" +
                " は /plain では格納できない FIFO またはデバイスのため、格納しませんでした。\n" +
                dir / "tree/link" +
                " はシンボリックリンクのため、リンク先のファイルとして格納しました"
                "（/plain ではリンクを格納できません）。\n" +
                dir / "tree/up" + kPlainLeftOut + dir / "tree/zz-dangling" + kPlainLeftOut +
                PackLines("file", 4) + PackLines("link", 4) +
                "3 個のファイルを格納できませんでした。\n"
                "1 個のシンボリックリンクをリンク先のファイルとして格納しました。\n",
            Body(r));
  EXPECT_EQ(1, r.exitCode);
  stored = ReadArchive(dir / "plain.arc");
  EXPECT_EQ(2u, stored.size());
  EXPECT_EQ("data", stored["link"].data);
  EXPECT_EQ(std::vector<uint8_t>(), stored["link"].extra);
}

// ---- list files ----

// The passwords of a list file, through the list-file reader.
std::vector<std::string> ListPasswords(const std::string& path) {
  ERawFile file;
  EXPECT_EQ(resultSuccess, file.Open(path.c_str(), fileRead));
  EFileList list;
  EXPECT_EQ(resultSuccess, list.LoadListFile(file));
  std::vector<std::string> passwords;
  for (unsigned i = 0; i < list.GetRoot().GetItemCount(); ++i) {
    passwords.push_back(list.GetRoot().GetItemAt(i)->password.GetText());
  }
  return passwords;
}

TEST(PackTest, GeneratedPasswordsReachOnlyTheOwnersListFile) {
  TempDir dir;
  WriteFile(dir / "tree/a.txt", Compressible(3000));
  WriteFile(dir / "tree/b.txt", Compressible(3000));
  WriteFile(dir / "list.xml", "<file name=\"old list, readable by all\"/>\n");
  ASSERT_EQ(0, chmod((dir / "list.xml").c_str(), 0644));
  ProgramResult r =
      RunTessarc(dir / "tree", {"/gp", "/zelka_bshf", "/l", "../list.xml", "*.txt", "../out.arc"});
  ASSERT_EQ(0, r.exitCode) << r.output;

  struct stat st;
  ASSERT_EQ(0, stat((dir / "list.xml").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  const std::vector<std::string> passwords = ListPasswords(dir / "list.xml");
  ASSERT_EQ(2u, passwords.size());
  for (const std::string& p : passwords) {
    EXPECT_GE(p.size(), 8u);
    EXPECT_LE(p.size(), 23u);
    for (char c : p) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << p;
  }
  EXPECT_NE(passwords[0], passwords[1]);
  // The list holds the full paths of the files, and serves to extract.
  EXPECT_NE(std::string::npos, ReadFile(dir / "list.xml").find(dir / "tree/a.txt"));
  ASSERT_EQ(0, mkdir((dir / "x").c_str(), 0755));
  r = RunTessarc(dir.path(), {"/x", "/l", "list.xml", "out.arc", "x"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_TRUE(ReadTree(dir / "tree") == ReadTree(dir / "x"));
}

TEST(PackTest, ListFileGivesEachFileItsOwnEncodingAndPassword) {
  TempDir dir;
  WriteFile(dir / "data/a.txt", Compressible(3000));
  WriteFile(dir / "data/b.txt", Compressible(3000));
  WriteFile(dir / "data/c.txt", Compressible(3000));
  WriteFile(dir / "list.xml",
            "<file name=\"data/a.txt\" encoding=\"zelka_code\"/>\n"
            "<file name=\"data\\\\b.txt\" encoding=\"BSHF_CRYPT\" password=\"pw1\"/>\n"
            "<directory name=\"sub\">\n"
            "  <file name=\"data/c.txt\" encoding=\"zelka_crypt\" password=\"pw2\"/>\n"
            "</directory>\n");
  // The command line's encoding and password play no part.
  ProgramResult r = RunTessarc(dir.path(), {"/raw", "/pass", "other", "/l", "list.xml", "out.arc"});
  EXPECT_EQ(PackLines("a.txt", 3000) + PackLines("b.txt", 3000) + PackLines("sub/c.txt", 3000),
            Body(r));
  ASSERT_EQ(0, r.exitCode);
  const auto stored = ReadArchive(dir / "out.arc");
  EXPECT_EQ(encodeZelkaCode, stored.at("a.txt").encodeType);
  EXPECT_EQ(encodeBshfCrypt, stored.at("b.txt").encodeType);
  EXPECT_EQ(encodeZelkaCrypt, stored.at("sub/c.txt").encodeType);

  ASSERT_EQ(0, mkdir((dir / "x").c_str(), 0755));
  r = RunTessarc(dir.path(), {"/x", "/l", "list.xml", "out.arc", "x"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_EQ(ReadFile(dir / "data/c.txt"), ReadFile(dir / "x/sub/c.txt"));
}

// A file that cannot be opened is named with the system's reason and left
// out; every other file is stored, and the pack fails with the count.
TEST(PackTest, ListItemWhoseFileIsMissingIsLeftOutAndTheRestStored) {
  TempDir dir;
  WriteFile(dir / "b.txt", "second");
  WriteFile(dir / "c.txt", "third");
  WriteFile(dir / "list.xml",
            "<file name=\"missing.txt\"/><file name=\"b.txt\"/><file name=\"c.txt\"/>");
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string("/j ") + threads);
    const ProgramResult r = RunTessarc(dir.path(), {"/j", threads, "/l", "list.xml", "out.arc"});
    EXPECT_EQ("missing.txt を開けませんでした（" + SystemReason(ENOENT) + "）。\n" +
                  PackLines("b.txt", 6) + PackLines("c.txt", 5) +
                  "1 個のファイルを格納できませんでした。\n",
              Body(r));
    EXPECT_EQ(1, r.exitCode);
    const auto stored = ReadArchive(dir / "out.arc");
    EXPECT_EQ(2u, stored.size());
    EXPECT_EQ(0u, stored.count("missing.txt"));
    ASSERT_EQ(0, mkdir((dir / ("x" + std::string(threads))).c_str(), 0755));
    const ProgramResult x = RunTessarc(dir.path(), {"/x", "out.arc", "x" + std::string(threads)});
    EXPECT_EQ(0, x.exitCode) << x.output;
    EXPECT_EQ("third", ReadFile(dir / ("x" + std::string(threads) + "/c.txt")));
    std::remove((dir / "out.arc").c_str());
  }
}

// A file its user may not read is named and left out; the files after it,
// in its level and in later ones, are all stored. As root, the program runs
// as nobody.
TEST(PackTest, UnreadableFileIsLeftOutAndEveryOtherFileStored) {
  TempDir dir;
  WriteFile(dir / "tree/a.txt", "first");
  WriteFile(dir / "tree/b.txt", "locked");
  WriteFile(dir / "tree/c.txt", "third");
  WriteFile(dir / "tree/sub/d.txt", "fourth");
  ASSERT_EQ(0, chmod((dir / "tree/b.txt").c_str(), 0));
  RunOptions options;
  if (geteuid() == 0) {
    for (const std::string& d : {std::string(), std::string("/tree"), std::string("/tree/sub")}) {
      ASSERT_EQ(0, chmod((dir.path() + d).c_str(), 0777));
    }
    options.launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string("/j ") + threads);
    const ProgramResult r =
        RunTessarcWith(dir / "tree", {"/j", threads, "/d", "*", "../out.arc"}, options);
    EXPECT_NE(std::string::npos,
              r.output.find("b.txt を開けませんでした（" + SystemReason(EACCES) + "）。\n"))
        << r.output;
    EXPECT_NE(std::string::npos, r.output.find("1 個のファイルを格納できませんでした。\n"))
        << r.output;
    EXPECT_EQ(1, r.exitCode);
    const auto stored = ReadArchive(dir / "out.arc");
    EXPECT_EQ(0u, stored.count("b.txt"));
    EXPECT_EQ(5u, stored.at("c.txt").fileSize);
    EXPECT_EQ(6u, stored.at("sub/d.txt").fileSize);
    const ProgramResult t = RunTessarc(dir.path(), {"/test", "out.arc"});
    EXPECT_EQ(0, t.exitCode) << t.output;
  }
}

// A file that delivers fewer bytes than its size said (the system's
// status files report a page) is named and left out, found by the walk or
// named by a list file, at any thread count; the files around it are
// stored.
TEST(PackTest, FileShorterThanItsSizeIsLeftOut) {
  const std::string kShort = "/sys/devices/system/cpu/online";
  struct stat st;
  if (stat(kShort.c_str(), &st) != 0 || st.st_size <= 64) GTEST_SKIP() << "no status file";
  TempDir dir;
  WriteFile(dir / "a.txt", "first");
  WriteFile(dir / "list.xml", "<file name=\"a.txt\"/><file name=\"" + kShort + "\"/>");
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string("/j ") + threads);
    ProgramResult r =
        RunTessarc("/sys/devices/system/cpu", {"/j", threads, "online", dir / "w.arc"});
    EXPECT_NE(std::string::npos, r.output.find("online は読み込み中に短くなったため")) << r.output;
    EXPECT_EQ(1, r.exitCode);
    r = RunTessarc(dir.path(), {"/j", threads, "/l", "list.xml", "l.arc"});
    EXPECT_NE(std::string::npos, r.output.find(kShort + " は読み込み中に短くなったため"))
        << r.output;
    EXPECT_EQ(1, r.exitCode);
    const auto stored = ReadArchive(dir / "l.arc");
    EXPECT_EQ(5u, stored.at("a.txt").fileSize);
    EXPECT_EQ(0u, stored.at("online").fileSize);  // no data: never looks complete
  }
}

// Refusing an item must not disturb the items after it: a list whose
// first file is excluded, and one whose first file cannot be opened, pack
// their directories as they are, at any thread count.
TEST(PackTest, RefusedItemsLeaveTheLaterDirectoriesWhole) {
  TempDir dir;
  WriteFile(dir / "a.txt", "excluded");
  WriteFile(dir / "d1/x.txt", "in d1");
  WriteFile(dir / "d2/y.txt", "in d2");
  WriteFile(dir / "list.xml",
            "<file name=\"a.txt\"/><directory name=\"d1\"><file name=\"d1/x.txt\"/></directory>"
            "<directory name=\"d2\"><file name=\"d2/y.txt\"/></directory>");
  // A file the plan cannot open is refused before the directories after it.
  WriteFile(dir / "missing.xml",
            "<file name=\"0-missing.bin\"/><directory name=\"d1\"><file name=\"d1/x.txt\"/>"
            "</directory><directory name=\"d2\"><file name=\"d2/y.txt\"/></directory>");
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string("/j ") + threads);
    ProgramResult r =
        RunTessarc(dir.path(), {"/j", threads, "/l", "list.xml", "/ex", "a.txt", "out.arc"});
    EXPECT_EQ(0, r.exitCode) << r.output;
    auto stored = ReadArchive(dir / "out.arc");
    EXPECT_EQ(4u, stored.size());
    EXPECT_EQ(5u, stored.at("d2/y.txt").fileSize);
    r = RunTessarc(dir.path(), {"/j", threads, "/l", "missing.xml", "tree.arc"});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_NE(std::string::npos, r.output.find("0-missing.bin を開けませんでした")) << r.output;
    stored = ReadArchive(dir / "tree.arc");
    EXPECT_EQ(4u, stored.size());
    EXPECT_EQ(5u, stored.at("d2/y.txt").fileSize);
    EXPECT_EQ(0, RunTessarc(dir.path(), {"/test", "tree.arc"}).exitCode);
  }
}

TEST(PackTest, MissingListFileIsReported) {
  TempDir dir;
  const ProgramResult r = RunTessarc(dir.path(), {"/l", "none.xml", "out.arc"});
  EXPECT_EQ("none.xml を開けませんでした（" + SystemReason(ENOENT) + "）。\n", Body(r));
  EXPECT_EQ(2, r.exitCode);
  EXPECT_FALSE(Exists(dir / "out.arc"));
}

// ---- refusals, limits and failed writes ----

// A shell expands "tessarc *.txt out.arc" to every match: the second one
// became the archive and was destroyed.
TEST(PackTest, NeverReplacesAFileThatIsNotAnArchive) {
  TempDir dir;
  WriteFile(dir / "a.txt", "first");
  WriteFile(dir / "b.txt", "precious");
  WriteFile(dir / "blank", "");
  ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0600));
  for (const char* target : {"b.txt", "blank", "fifo"}) {
    SCOPED_TRACE(target);
    const ProgramResult r = RunTessarc(dir.path(), {"a.txt", target});
    EXPECT_EQ(std::string(target) + " は tessarc のアーカイブではないため、上書きしません。\n",
              Body(r));
    EXPECT_EQ(2, r.exitCode);
  }
  EXPECT_EQ("precious", ReadFile(dir / "b.txt"));
  EXPECT_EQ("", ReadFile(dir / "blank"));

  // An archive is replaced as before.
  ASSERT_EQ(0, RunTessarc(dir.path(), {"a.txt", "out.arc"}).exitCode);
  const ProgramResult r = RunTessarc(dir.path(), {"b.txt", "out.arc"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_EQ(1u, ReadArchive(dir / "out.arc").count("b.txt"));
  EXPECT_EQ(0u, ReadArchive(dir / "out.arc").count("a.txt"));
}

// Without a list file, passwords made by "/gp" would be known to nobody.
TEST(PackTest, GeneratedPasswordsWithoutListFileAreRefusedBeforeWriting) {
  TempDir dir;
  WriteFile(dir / "a.txt", "secret");
  for (const char* type : {"/bshf", "/zelka_bshf"}) {
    const ProgramResult r = RunTessarc(dir.path(), {"/gp", type, "*.txt", "out.arc"});
    EXPECT_EQ(
        "/gp で生成したパスワードはリストファイルにしか残らないため、暗号化するときは /l でリストファイルを指定してください。\n",
        Body(r));
    EXPECT_EQ(2, r.exitCode);
    EXPECT_FALSE(Exists(dir / "out.arc"));
  }
  // Without a cipher the passwords are never used.
  EXPECT_EQ(0, RunTessarc(dir.path(), {"/gp", "*.txt", "out.arc"}).exitCode);
}

// No file other than the program's own list file is replaced by one, and a
// pack that fails never truncates one: it is written under a temporary name
// first.
TEST(PackTest, ListFileReplacesOnlyAnEarlierListFile) {
  TempDir dir;
  WriteFile(dir / "t/a.txt", "a");
  WriteFile(dir / "precious.txt", "the user's notes\n");
  ProgramResult r = RunTessarc(dir / "t", {"/l", "../precious.txt", "*", "../nodir/out.arc"});
  EXPECT_EQ("../precious.txt は tessarc のリストファイルではないため、上書きしません。\n", Body(r));
  EXPECT_EQ(2, r.exitCode);
  EXPECT_EQ("the user's notes\n", ReadFile(dir / "precious.txt"));

  ASSERT_EQ(0, RunTessarc(dir / "t", {"/l", "../list.xml", "*", "../out.arc"}).exitCode);
  const std::string list = ReadFile(dir / "list.xml");
  const std::string archive = ReadFile(dir / "out.arc");
  EXPECT_NE(std::string::npos, list.find("a.txt"));
  // A failed pack leaves the earlier list as it was; "/l" naming the
  // archive is refused before anything is written.
  r = RunTessarc(dir / "t", {"/l", "../list.xml", "*", "../nodir/out.arc"});
  EXPECT_EQ("../nodir/out.arc を開けませんでした（" + SystemReason(ENOENT) + "）。\n", Body(r));
  EXPECT_EQ(2, r.exitCode);
  for (const char* name : {"../out.arc", "../new.arc"}) {
    r = RunTessarc(dir / "t", {"/l", name, "*", name});
    EXPECT_EQ(std::string(name) + " を開けませんでした。\n", Body(r));
    EXPECT_EQ(2, r.exitCode);
  }
  EXPECT_EQ(list, ReadFile(dir / "list.xml"));
  EXPECT_EQ(archive, ReadFile(dir / "out.arc"));
  EXPECT_FALSE(Exists(dir / "new.arc"));

  // An earlier list file is replaced.
  WriteFile(dir / "t/b.txt", "b");
  ASSERT_EQ(0, RunTessarc(dir / "t", {"/l", "../list.xml", "*", "../out.arc"}).exitCode);
  EXPECT_NE(std::string::npos, ReadFile(dir / "list.xml").find("b.txt"));
  EXPECT_EQ((std::map<std::string, std::string>{{"a.txt", "a"}, {"b.txt", "b"}}),
            ReadTree(dir / "t"));
}

// An archive written into the tree it packs: the earlier archive of that
// name (and the temporary file the new one is written to) stay out of it.
TEST(PackTest, ArchiveInsideThePackedTreeIsNotPackedIntoItself) {
  TempDir dir;
  WriteFile(dir / "t/a.txt", "a");
  ProgramResult r = RunTessarc(dir / "t", {"/d", "*", "out.arc"});
  EXPECT_EQ(PackLines("a.txt", 1), Body(r));
  EXPECT_EQ(0, r.exitCode);
  r = RunTessarc(dir / "t", {"/d", "*", "out.arc"});
  EXPECT_EQ("out.arc は作成中のアーカイブ自身のため、アーカイブ化しません。\n" +
                PackLines("a.txt", 1) + Replaced("out.arc", 1),
            Body(r));
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ(1u, ReadArchive(dir / "t/out.arc").size());
  // The same file named by a list file.
  WriteFile(dir / "list.xml", "<file name=\"t/out.arc\"/><file name=\"t/a.txt\"/>");
  r = RunTessarc(dir.path(), {"/l", "list.xml", "t/out.arc"});
  EXPECT_EQ("t/out.arc は作成中のアーカイブ自身のため、アーカイブ化しません。\n" +
                PackLines("a.txt", 1) + Replaced("t/out.arc", 1),
            Body(r));
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ(1u, ReadArchive(dir / "t/out.arc").size());
  EXPECT_EQ(2u, ReadTree(dir / "t").size());  // no temporary file stayed
}

// The limit on file size stands in for a full disk.
TEST(PackTest, ListFileThatCannotBeWrittenFailsThePack) {
  TempDir dir;
  const std::string deep = "directory-with-a-long-name-" + std::string(150, 'd');
  for (int i = 0; i < 20; ++i) WriteFile(dir / (deep + "/f" + std::to_string(i)), "");
  const ProgramResult r = RunTessarc(dir / deep, {"/l", "../list.xml", "*", "../out.arc"}, 3000);
  EXPECT_EQ(2, r.exitCode);
  EXPECT_NE(
      std::string::npos,
      r.output.find(
          "f9 : 書き出し完了しました 0/0 [bytes]\nファイルリストの書き出しに失敗しました。\n"))
      << r.output;
  EXPECT_EQ(20u, ReadArchive(dir / "out.arc").size());
}

TEST(PackTest, ArchiveThatCannotBeWrittenFailsThePack) {
  TempDir dir;
  WriteFile(dir / "big.bin", Incompressible(100000));
  WriteFile(dir / "small.txt", Compressible(3000));
  const char kFailed[] = "out.arc の書き出しに失敗しました。アーカイブは正常ではありません。\n";
  // Data written straight through comes back short; the archive is closed
  // regularly with what reached it.
  ProgramResult r = RunTessarc(dir.path(), {"/raw", "big.bin", "out.arc"}, 20000);
  EXPECT_EQ("ファイル操作が中断されました。\n", Body(r));
  EXPECT_EQ(2, r.exitCode);
  // The archive is put in place, without a temporary file beside it; the
  // file cut short is never written as far as the directory tells, so an
  // extraction reports it instead of passing a truncated file.
  EXPECT_EQ(3u, ReadTree(dir.path()).size());
  EXPECT_EQ(0u, ReadArchive(dir / "out.arc").at("big.bin").fileSize);
  ASSERT_EQ(0, mkdir((dir / "x").c_str(), 0755));
  r = RunTessarc(dir.path(), {"/x", "out.arc", "x"});
  EXPECT_EQ("x/big.bin ファイルのデータはアーカイブにありません。\n", Body(r));
  EXPECT_EQ(2, r.exitCode);
  EXPECT_FALSE(Exists(dir / "x/big.bin"));
  ASSERT_EQ(0, rmdir((dir / "x").c_str()));
  // The coder's output is buffered and fails only when the file is closed.
  // The earlier archive of that name stays as it was, and the new one goes.
  const std::string earlier = ReadFile(dir / "out.arc");
  r = RunTessarc(dir.path(), {"small.txt", "out.arc"}, 300);
  EXPECT_EQ(
      std::string(kFailed) + "out.arc は元のまま残し、書き出せなかったアーカイブは削除しました。\n",
      Body(r));
  EXPECT_EQ(2, r.exitCode);
  EXPECT_EQ(earlier, ReadFile(dir / "out.arc"));
  EXPECT_EQ(3u, ReadTree(dir.path()).size());
}

// The archive finds names ignoring the case of a to z: of two names that
// differ only there, the second is stored under a stand-in (the lines name
// the file by its own name), and extraction gives it its real name back.
TEST(PackTest, NamesDifferingOnlyInCaseAreNotMixedUp) {
  TempDir dir;
  WriteFile(dir / "tree/A.txt", "upper");
  WriteFile(dir / "tree/a.txt", "lower");
  WriteFile(dir / "tree/Sub/x", "in Sub");
  WriteFile(dir / "tree/sub/y", "in sub");
  ProgramResult r = RunTessarc(dir / "tree", {"/d", "*", "../out.arc"});
  // A file's line shows its path inside the archive by the real names
  // (without the block, below, by the stand-ins).
  EXPECT_EQ(
      PackLines("A.txt", 5) + PackLines("Sub/x", 6) + PackLines("a.txt", 5) + PackLines("sub/y", 6),
      Body(r));
  EXPECT_EQ(0, r.exitCode);
  ASSERT_EQ(0, mkdir((dir / "x").c_str(), 0755));
  r = RunTessarc(dir.path(), {"/x", "out.arc", "x"});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ((std::map<std::string, std::string>{{"A.txt", "upper"},
                                                {"a.txt", "lower"},
                                                {"Sub", "<dir>"},
                                                {"Sub/x", "in Sub"},
                                                {"sub", "<dir>"},
                                                {"sub/y", "in sub"}}),
            ReadTree(dir / "x"));

  // The same from a list file, where even equal names can meet in a level.
  WriteFile(dir / "list.xml", "<file name=\"tree/A.txt\"/><file name=\"tree/Sub/../a.txt\"/>");
  r = RunTessarc(dir.path(), {"/l", "list.xml", "out.arc"});
  EXPECT_EQ(PackLines("A.txt", 5) + PackLines("a.txt", 5) + Replaced("out.arc", 6), Body(r));
  EXPECT_EQ(0, r.exitCode);
  ASSERT_EQ(0, mkdir((dir / "y").c_str(), 0755));
  r = RunTessarc(dir.path(), {"/x", "out.arc", "y"});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ((std::map<std::string, std::string>{{"A.txt", "upper"}, {"a.txt", "lower"}}),
            ReadTree(dir / "y"));

  // Without the block the real name is lost: each stand-in is named, and the
  // pack fails.
  r = RunTessarc(dir / "tree", {"/plain", "/d", "*", "../plain.arc"});
  const std::string lost = " という名前で格納しました（/plain では元の名前は失われます）。\n";
  EXPECT_EQ(dir.path() + "/tree/a.txt は、名前をそのまま格納できないため、a~1.txt" + lost +
                dir.path() + "/tree/sub は、名前をそのまま格納できないため、sub~1" + lost +
                PackLines("A.txt", 5) + PackLines("Sub/x", 6) + PackLines("a.txt", 5) +
                PackLines("sub~1/y", 6) + "2 個のファイルを元とは異なる名前で格納しました。\n",
            Body(r));
  EXPECT_EQ(1, r.exitCode);
}

}  // namespace

namespace {

// Creates count nested directories named name below dir, one step at a time
// from a descriptor, so that paths longer than the system allows can be made.
void MakeNested(const std::string& dir, const std::string& name, unsigned count) {
  ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (unsigned i = 0; i < count; ++i) {
    ASSERT_EQ(0, mkdirat(fd, name.c_str(), 0755));
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  close(fd);
}

TEST(PackTest, TreesTooDeepOrWithPathsTooLongAreReportedByName) {
  {
    TempDir dir;
    MakeNested(dir / "tree", "d", kMaxLevelDepth + 1);
    const ProgramResult r = RunTessarc(dir / "tree", {"/d", "*", "../out.arc"});
    std::string path = dir / "tree";
    for (unsigned i = 0; i <= kMaxLevelDepth; ++i) path += "/d";
    const std::string expected =
        path + " はディレクトリの階層が 1024 を超えるため、アーカイブ化できません。\n";
    EXPECT_TRUE(expected == Body(r)) << Body(r).substr(0, 300);
    EXPECT_EQ(2, r.exitCode);
  }
  {
    // 30 levels of 200-character names pass the system's 4096-byte limit.
    TempDir dir;
    const std::string name(200, 'n');
    MakeNested(dir / "tree", name, 30);
    const ProgramResult r = RunTessarc(dir / "tree", {"/d", "*", "../out.arc"});
    EXPECT_NE(std::string::npos, Body(r).find(" ディレクトリを読み込めませんでした（" +
                                              SystemReason(ENAMETOOLONG) + "）。\n"))
        << Body(r);
    EXPECT_EQ(1, r.exitCode);
  }
}

}  // namespace
