// End-to-end: crafted archives extracted into an empty directory. Each gives
// its message and exit code and writes nothing but what it may.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>

#include "archive/archive_format.h"
#include "flow_test_util.h"
#include "tests/archive/archive_test_util.h"
#include "tests/support/sanitizer.h"

namespace {

using archive_test::Bytes;
using archive_test::Directory;
using archive_test::File;
using archive_test::Node;
using archive_test::WithExtra;

void Save(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Files of the same size and encode type, named as given.
std::vector<Node> Files(const std::vector<std::string>& names, uint32_t encodeType, size_t size) {
  std::vector<Node> nodes;
  for (size_t i = 0; i < names.size(); ++i) {
    // The fill byte follows the index, 'a' for the first file and 'b' for the second, so files
    // with clashing names still differ in content.
    nodes.push_back(File(names[i], encodeType, Bytes(size, static_cast<uint8_t>('a' + i))));
  }
  return nodes;
}

// Every entry points at the first one's record: 40 files of 1 MiB of zeros
// each, from an archive of a few kilobytes.
Bytes OverlappingArchive() {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("z" + std::to_string(100 + i));
  std::vector<Node> tree;
  for (const std::string& name : names)
    tree.push_back(File(name, encodeZelkaCode, Bytes(1 << 20, 0)));
  Bytes bytes = archive_test::ArchiveBytes(tree);
  const auto entries = archive_test::ParseDirEntry(bytes, archive_test::RecordAt(bytes, 64));
  for (const auto& e : entries)
    archive_test::PutLE64(&bytes, e.offset + 16, entries[0].recordPosition);
  return bytes;
}

// Every entry of OverlappingArchive refused by name, the run going on.
std::string AllOverlapping() {
  std::string lines;
  for (int i = 0; i < 40; ++i) {
    lines +=
        "x/z" + std::to_string(100 + i) +
        " は、アーカイブ内のデータの配置または大きさが正常ではないため、展開しませんでした。\n";
  }
  return lines;
}

// Builds a sound archive first and patches one root name in its bytes afterwards, so the builder
// is never handed the clashing names. In the cases below the new name is as long as the old one,
// as with "dvp" and "dup".
Bytes Renamed(std::vector<Node> tree, size_t index, const std::string& name) {
  Bytes bytes = archive_test::ArchiveBytes(tree);
  archive_test::RenameRootEntry(&bytes, index, name);
  return bytes;
}

// The archive of tree with the 64-bit field at offset (0 fileSize, 16
// recordPosition) of root entry index set to value.
Bytes Claiming(const std::vector<Node>& tree, size_t index, size_t offset, uint64_t value) {
  Bytes bytes = archive_test::ArchiveBytes(tree);
  const auto entries = archive_test::ParseDirEntry(bytes, archive_test::RecordAt(bytes, 64));
  archive_test::PutLE64(&bytes, entries.at(index).offset + offset, value);
  return bytes;
}

TEST(HostileArchiveTest, CraftedArchivesAreRefusedByNameAndWriteNothingAmiss) {
  const std::string other = ExtractLines("x/other", 3);
  const std::string kRecordOrSize =
      "は、アーカイブ内のデータの配置または大きさが正常ではないため、展開しませんでした。\n";
  Bytes unclosed = archive_test::ArchiveBytes(Files({"a", "b"}, encodeRaw, 3));
  archive_test::MarkUnclosed(&unclosed);
  const struct {
    const char* what;
    Bytes archive;
    std::string output;
    int exitCode;
    std::set<std::string> written;  // below the target directory
  } kCases[] = {
      {"overlapping records", OverlappingArchive(), AllOverlapping(), 1, {}},
      {"unclosed container",
       unclosed,
       "crafted.arc は書き出しが途中で終わったアーカイブのため、展開できません。\n",
       2,
       {}},
      {"names equal but for case",
       Renamed(Files({"abc", "abd", "other"}, encodeZelkaCode, 3), 1, "ABC"),
       "x/abc は、同じ階層に同じ名前（英字の大文字と小文字は区別されません）があるため、展開しませんでした。\n"
       "x/ABC は、同じ階層に同じ名前（英字の大文字と小文字は区別されません）があるため、展開しませんでした。\n" +
           other,
       1,
       {"other"}},
      {"equal names",
       Renamed(Files({"dup", "dvp", "other"}, encodeRaw, 3), 1, "dup"),
       "x/dup は、同じ階層に同じ名前（英字の大文字と小文字は区別されません）があるため、展開しませんでした。\n"
       "x/dup は、同じ階層に同じ名前（英字の大文字と小文字は区別されません）があるため、展開しませんでした。\n" +
           other,
       1,
       {"other"}},
      {"equal directory names",
       Renamed({Directory("sub", Files({"in"}, encodeRaw, 3)),
                Directory("SUB", Files({"in"}, encodeRaw, 3))},
               1, "sub"),
       "x/sub は、同じ階層に同じ名前（英字の大文字と小文字は区別されません）があるため、展開しませんでした。\n"
       "x/sub は、同じ階層に同じ名前（英字の大文字と小文字は区別されません）があるため、展開しませんでした。\n",
       1,
       {}},
      // Claims with high words set, refused before anything is reserved or
      // written: a raw size beyond its record, a position beyond the file
      // or where its sum would wrap, a size beyond the largest.
      {"raw size of 1 TiB",
       Claiming(Files({"big", "other"}, encodeRaw, 3), 0, 0, (uint64_t{1} << 40) + 3),
       "x/big " + kRecordOrSize + other,
       1,
       {"other"}},
      {"position beyond 4 GiB",
       Claiming(Files({"big", "other"}, encodeRaw, 3), 0, 16, (uint64_t{1} << 32) | 120),
       "x/big " + kRecordOrSize + other,
       1,
       {"other"}},
      {"position whose end wraps",
       Claiming(Files({"big", "other"}, encodeZelkaCode, 3), 0, 16, ~uint64_t{0} - 8),
       "x/big " + kRecordOrSize + other,
       1,
       {"other"}},
      {"size of 2^63",
       Claiming(Files({"big", "other"}, encodeZelkaCode, 3), 0, 0, uint64_t{1} << 63),
       "x/big " + kRecordOrSize + other,
       1,
       {"other"}},
      {"control characters in a name",
       archive_test::ArchiveBytes(Files({"\x1B]0;owned\x07\r"}, encodeRaw, 3)),
       ExtractLines("x/\\x1B]0;owned\\x07\\x0D", 3),
       0,
       {"\x1B]0;owned\x07\r"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Save(dir / "crafted.arc", c.archive);
    ASSERT_EQ(0, mkdir((dir / "x").c_str(), 0755));
    const ProgramResult r = RunTessarc(dir.path(), {"/x", "crafted.arc", "x"});
    EXPECT_EQ(c.output, Body(r));
    EXPECT_EQ(c.exitCode, r.exitCode);
    std::set<std::string> written;
    for (const auto& [path, content] : ReadTree(dir / "x")) written.insert(path);
    EXPECT_EQ(c.written, written);
    EXPECT_EQ(2u, ReadTree(dir.path()).size() - written.size());  // the archive and x
  }
}

// A coded file may claim any size up to the largest (coding shrinks runs
// that far): a claim of 2^62 bytes from a 3-byte record reserves nothing
// by it, decodes what the record holds, is named damaged (which stops the
// extraction) and leaves no file.
TEST(HostileArchiveTest, AHugeCodedClaimEndsInAShortReadQuickly) {
  TempDir dir;
  Save(dir / "crafted.arc",
       Claiming(Files({"big", "other"}, encodeZelkaCode, 3), 0, 0, uint64_t{1} << 62));
  ASSERT_EQ(0, mkdir((dir / "x").c_str(), 0755));
  RunOptions options;
  // The sanitizers' shadow memory needs more room than the limit leaves.
  if (!kSanitized) options.memoryLimit = 256u << 20;
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(threads);
    const ProgramResult r =
        RunTessarcWith(dir.path(), {"/x", "/j", threads, "crafted.arc", "x"}, options);
    EXPECT_EQ("x/big ファイルは正常ではありません。\n", Body(r));
    EXPECT_EQ(2, r.exitCode);  // a damaged file stops the extraction
    EXPECT_TRUE(ReadTree(dir / "x").empty());
    const ProgramResult t = RunTessarc(dir.path(), {"/test", "/j", threads, "crafted.arc"});
    EXPECT_EQ(1, t.exitCode);
  }
}

// A directory that would lie deeper than the limit is refused by name; the
// levels above it are extracted. Checked before anything is written.
TEST(HostileArchiveTest, DirectoriesBeyondTheDepthLimitAreRefusedByName) {
  std::string deepest = "x";
  for (unsigned i = 0; i < kMaxLevelDepth; ++i) deepest += "/d";
  for (unsigned levels : {kMaxLevelDepth + 1, 100000u}) {
    SCOPED_TRACE(levels);
    TempDir dir;
    Save(dir / "crafted.arc", archive_test::NestedArchive(levels));
    ASSERT_EQ(0, mkdir((dir / "x").c_str(), 0755));
    const ProgramResult r = RunTessarc(dir.path(), {"/x", "crafted.arc", "x"});
    EXPECT_EQ(deepest + "/d は、ディレクトリの階層が深すぎるため、展開しませんでした。\n", Body(r));
    EXPECT_EQ(1, r.exitCode);
    struct stat st;
    EXPECT_EQ(0, stat((dir / deepest).c_str(), &st));
    EXPECT_NE(0, stat((dir / (deepest + "/d")).c_str(), &st));
    const ProgramResult test = RunTessarc(dir.path(), {"/test", "crafted.arc"});
    EXPECT_NE(std::string::npos,
              test.output.find("/d : ディレクトリの階層が深すぎるため、検査できません。\n"));
    EXPECT_EQ(1, test.exitCode);
  }
}

// The deepest tree an archive may hold extracts whole, with the recursion
// bounded well inside a small stack.
TEST(HostileArchiveTest, DeepestAllowedTreeExtracts) {
  TempDir dir;
  Save(dir / "deep.arc", archive_test::NestedArchive(kMaxLevelDepth));
  ASSERT_EQ(0, mkdir((dir / "x").c_str(), 0755));
  const ProgramResult r = RunTessarc(dir.path(), {"/x", "deep.arc", "x"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  std::string path = dir / "x";
  // Each level is a directory "d" inside the last, adding two bytes to the path. The file is
  // opened by this one long path, so a higher limit must still fit the system's maximum path
  // length.
  for (unsigned i = 0; i < kMaxLevelDepth; ++i) path += "/d";
  // A file that was not extracted reads as an empty string, so this also fails when the innermost
  // file is missing.
  EXPECT_EQ("x", ReadFile(path + "/f"));
}

// ---- damage stays local ----

constexpr size_t kRoot = 64;

std::vector<archive_test::ParsedEntry> RootEntries(const Bytes& bytes) {
  return archive_test::ParseDirEntry(bytes, archive_test::RecordAt(bytes, kRoot));
}

// The archive of tree with the 64-bit field at offset (0 fileSize, 12
// encodeType as 32 bits, 16 recordPosition) of root entry index set.
Bytes Patched(const std::vector<Node>& tree, size_t index, size_t offset, uint64_t value) {
  Bytes bytes = archive_test::ArchiveBytes(tree);
  const size_t at = RootEntries(bytes)[index].offset + offset;
  if (offset == 12) {
    archive_test::PutLE32(&bytes, at, static_cast<uint32_t>(value));
  } else {
    archive_test::PutLE64(&bytes, at, value);
  }
  return bytes;
}

// The archive of tree (files of the root only) with their records stored
// in reverse order, each entry pointing at its own.
Bytes ReversedRecords(const std::vector<Node>& tree) {
  Bytes bytes = archive_test::ArchiveBytes(tree);
  const auto entries = RootEntries(bytes);
  const size_t begin = kRoot + entries.front().recordPosition;
  Bytes moved;
  for (size_t k = entries.size(); k-- > 0;) {
    const size_t from = kRoot + entries[k].recordPosition;
    const size_t to = archive_test::RecordAt(bytes, from).end();
    archive_test::PutLE64(&bytes, entries[k].offset + 16, begin - kRoot + moved.size());
    moved.insert(moved.end(), bytes.begin() + static_cast<long>(from),
                 bytes.begin() + static_cast<long>(to));
  }
  std::copy(moved.begin(), moved.end(), bytes.begin() + static_cast<long>(begin));
  return bytes;
}

// An extension block: the mode field, and the real name when not empty.
Bytes Block(uint32_t mode, const std::string& realName = std::string()) {
  Bytes block = {0x01, 0x00, 0x04, 0x00};
  for (int i = 0; i < 4; ++i) block.push_back(static_cast<uint8_t>(mode >> (8 * i)));
  if (!realName.empty()) {
    block.insert(block.end(), {0x04, 0x00, static_cast<uint8_t>(realName.size()), 0x00});
    block.insert(block.end(), realName.begin(), realName.end());
  }
  return block;
}

Bytes BadNames() {
  Bytes bytes =
      archive_test::ArchiveBytes(Files({"a", "b", "c", "d", "dddddd", "e"}, encodeRaw, 3));
  archive_test::RenameRootEntry(&bytes, 1, ".");
  archive_test::RenameRootEntry(&bytes, 2, std::string(1, '\0'));  // read as ""
  archive_test::RenameRootEntry(&bytes, 3, "\x81");                // a lead byte alone
  // The mark the program's own texts use for what the code page lacks:
  // never a character of a stored name.
  archive_test::RenameRootEntry(&bytes, 4,
                                "\xFF"
                                "C3A9"
                                "\xFF");
  return bytes;
}

std::string Damaged(const std::string& path) {
  return path +
         " は、アーカイブ内のデータの配置または大きさが正常ではないため、展開しませんでした。\n";
}
std::string BadName(const std::string& path) {
  return path + " は、ファイル名として使えない名前のため、展開しませんでした。\n";
}

// Each entry refused on its own is named and the run goes on to the next;
// the run fails at its end. The same for any thread count.
TEST(HostileArchiveTest, EntryDamageIsReportedByNameAndTheRestExtracts) {
  const std::vector<Node> around = {File("a", encodeZelkaCode, Bytes(3, 'a')),
                                    Directory("sub", Files({"in"}, encodeRaw, 3)),
                                    File("z", encodeRaw, Bytes(3, 'z'))};
  const std::vector<Node> sized = {File("big", encodeRaw, Bytes(6, 'b')),
                                   File("z", encodeZelkaCode, Bytes(3, 'z'))};
  const std::string aLines = ExtractLines("x/a", 3), zLines = ExtractLines("x/z", 3);
  const struct {
    const char* what;
    Bytes archive;
    std::string output;
    int exitCode;
    std::map<std::string, std::string> written;
  } kCases[] = {
      {"a subdirectory's record past its level",
       Patched(around, 1, 16, 0xFFFFFFF0),
       aLines + Damaged("x/sub") + zLines,
       1,
       {{"a", "aaa"}, {"z", "zzz"}}},
      {"records in reverse order",
       ReversedRecords({File("a", encodeRaw, Bytes(3, 'a')),
                        File("b", encodeZelkaCode, Bytes(3, 'b')),
                        File("c", encodeRaw, Bytes(3, 'c'))}),
       aLines + ExtractLines("x/b", 3) + ExtractLines("x/c", 3),
       0,
       {{"a", "aaa"}, {"b", "bbb"}, {"c", "ccc"}}},
      {"names \".\", \"\" and invalid bytes",
       BadNames(),
       ExtractLines("x/a", 3) + BadName("x/.") + BadName("x/") + BadName("x/\\x81") +
           BadName("x/\\xFFC3A9\\xFF") + ExtractLines("x/e", 3),
       1,
       {{"a", "aaa"}, {"e", "fff"}}},
      {"a link without a target",
       archive_test::ArchiveBytes({WithExtra(File("ln", encodeRaw, Bytes(3, 'l')), Block(0120777)),
                                   File("z", encodeRaw, Bytes(3, 'z'))}),
       "x/ln は、リンク先のないリンクのため、展開しませんでした。\n" + zLines,
       1,
       {{"z", "zzz"}}},
      {"an unknown encode type",
       Patched(sized, 0, 12, 0x12345678),
       "x/big は、不明なエンコードタイプのため、展開しませんでした。\n" + zLines,
       1,
       {{"z", "zzz"}}},
      {"fileSize 2^63",
       Patched(sized, 0, 0, uint64_t{1} << 63),
       Damaged("x/big") + zLines,
       1,
       {{"z", "zzz"}}},
      {"fileSize 2^32 + 3",
       Patched(sized, 0, 0, (uint64_t{1} << 32) + 3),
       Damaged("x/big") + zLines,
       1,
       {{"z", "zzz"}}},
      {"recordPosition with its high word set",
       Patched(
           sized, 0, 16,
           (uint64_t{1} << 32) | RootEntries(archive_test::ArchiveBytes(sized))[0].recordPosition),
       Damaged("x/big") + zLines,
       1,
       {{"z", "zzz"}}},
  };
  for (const auto& c : kCases) {
    for (const char* threads : {"1", "3"}) {
      SCOPED_TRACE(std::string(c.what) + ", /j " + threads);
      TempDir dir;
      Save(dir / "crafted.arc", c.archive);
      ASSERT_EQ(0, mkdir((dir / "x").c_str(), 0755));
      const ProgramResult r = RunTessarc(dir.path(), {"/x", "/j", threads, "crafted.arc", "x"});
      EXPECT_EQ(c.output, Body(r));
      EXPECT_EQ(c.exitCode, r.exitCode);
      EXPECT_EQ(c.written, ReadTree(dir / "x"));
    }
  }
}

// A reader meets an encode type it does not know (as a reader of the first
// four types meets ZELKA2's, 0x80000020): that entry is refused by name,
// every other one extracts, ZELKA2 entries included, on any thread count.
TEST(HostileArchiveTest, AnUnknownTypeIsRefusedAndZelka2EntriesExtract) {
  const Bytes text(5000, 't');
  const std::vector<Node> tree = {File("a", encodeZelka2Code, text),
                                  File("next", encodeZelka2Code, Bytes(40, 'n')),
                                  File("z", encodeZelkaCode, Bytes(3, 'z'))};
  const Bytes archive = Patched(tree, 1, 12, encodeZelka2Code + 0x10);
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string("/j ") + threads);
    TempDir dir;
    Save(dir / "crafted.arc", archive);
    ASSERT_EQ(0, mkdir((dir / "x").c_str(), 0755));
    const ProgramResult r = RunTessarc(dir.path(), {"/x", "/j", threads, "crafted.arc", "x"});
    EXPECT_EQ(ExtractLines("x/a", text.size()) +
                  "x/next は、不明なエンコードタイプのため、展開しませんでした。\n" +
                  ExtractLines("x/z", 3),
              Body(r));
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ((std::map<std::string, std::string>{{"a", std::string(text.begin(), text.end())},
                                                  {"z", "zzz"}}),
              ReadTree(dir / "x"));
  }
}

// /list names a damaged entry and fails; /test counts it failed.
TEST(HostileArchiveTest, ListingAndTestReportDamagedEntries) {
  const std::vector<Node> sized = {File("big", encodeRaw, Bytes(6, 'b')),
                                   File("z", encodeZelkaCode, Bytes(3, 'z'))};
  TempDir dir;
  Save(dir / "crafted.arc", Patched(sized, 0, 0, uint64_t{1} << 63));
  const ProgramResult list = RunTessarc(dir.path(), {"/list", "crafted.arc"});
  EXPECT_NE(
      std::string::npos,
      list.output.find("big : アーカイブ内のデータの配置または大きさが正常ではありません。\n"))
      << list.output;
  EXPECT_EQ(1, list.exitCode);
  const ProgramResult json = RunTessarc(dir.path(), {"/list", "/json", "crafted.arc"});
  EXPECT_NE(std::string::npos, json.output.find("\"path\":\"big\"")) << json.output;
  EXPECT_NE(std::string::npos, json.output.find(",\"damaged\":true}")) << json.output;
  EXPECT_EQ(1, json.exitCode);
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string("/j ") + threads);
    const ProgramResult test = RunTessarc(dir.path(), {"/test", "/j", threads, "crafted.arc"});
    EXPECT_EQ(
        "big : アーカイブ内のデータの配置または大きさが正常ではないため、検査できません。\n"
        "検査の結果 : 正常 1 個、チェックサムなし 0 個（ダイジェストのない生データとディレクトリは検査できません）、異常 1 個\n",
        Body(test));
    EXPECT_EQ(1, test.exitCode);
  }
}

// A real name that is no usable component ("a/b") is neither listed nor
// extracted: both use the stored name, as the one name rule says.
TEST(HostileArchiveTest, ListingAndExtractionUseTheSameName) {
  TempDir dir;
  Save(dir / "crafted.arc",
       archive_test::ArchiveBytes(
           {WithExtra(File("a_b", encodeRaw, Bytes(3, 'x')), Block(0100644, "a/b")),
            WithExtra(File("c_d", encodeRaw, Bytes(3, 'y')), Block(0100644, "real"))}));
  const ProgramResult list = RunTessarc(dir.path(), {"/list", "/json", "crafted.arc"});
  EXPECT_NE(std::string::npos, list.output.find("\"path\":\"a_b\"")) << list.output;
  EXPECT_NE(std::string::npos, list.output.find("\"path\":\"real\"")) << list.output;
  EXPECT_EQ(std::string::npos, list.output.find("a/b")) << list.output;
  ASSERT_EQ(0, mkdir((dir / "x").c_str(), 0755));
  const ProgramResult r = RunTessarc(dir.path(), {"/x", "crafted.arc", "x"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_EQ((std::map<std::string, std::string>{{"a_b", "xxx"}, {"real", "yyy"}}),
            ReadTree(dir / "x"));
}

// A walk keeps one path, not a copy per level: 1,024 levels of 4,000-byte
// names (a 4 MB archive whose paths would add up to gigabytes) are tested
// and extracted under a memory limit of 1 GiB; names too long for the
// system are refused by name, never an abort.
TEST(HostileArchiveTest, DeepLongNamesTakeMemoryLinearInThePath) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory needs more address space";
  TempDir dir;
  Save(dir / "deep.arc", archive_test::NestedArchive(kMaxLevelDepth, 4000));
  RunOptions limited;
  limited.memoryLimit = 1ull << 30;
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string("/j ") + threads);
    const ProgramResult test =
        RunTessarcWith(dir.path(), {"/test", "/j", threads, "deep.arc"}, limited);
    EXPECT_EQ(
        "検査の結果 : 正常 0 個、チェックサムなし 1025 個（ダイジェストのない生データとディレクトリは検査できません）、異常 0 個\n",
        Body(test));
    EXPECT_EQ(0, test.exitCode);
    TempDir out;
    const ProgramResult x =
        RunTessarcWith(dir.path(), {"/x", "/j", threads, "deep.arc", out.path()}, limited);
    EXPECT_EQ(2, x.exitCode);
    EXPECT_NE(std::string::npos, x.output.find("サブディレクトリを開けませんでした。\n"));
  }
  // A listing prints every path whole; its output is not kept here.
  Save(dir / "listed.arc", archive_test::NestedArchive(kMaxLevelDepth, 250));
  RunOptions quiet = limited;
  quiet.memoryLimit = 256ull << 20;
  quiet.discardOutput = true;
  quiet.separateErrors = true;
  const ProgramResult list = RunTessarcWith(dir.path(), {"/list", "listed.arc"}, quiet);
  EXPECT_EQ("", list.errors);
  EXPECT_EQ(0, list.exitCode);
}

// Memory that runs out anywhere ends the run with the message and exit 1.
TEST(HostileArchiveTest, RunningOutOfMemoryIsAMessageNotAnAbort) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory needs more address space";
  TempDir dir;
  Save(dir / "deep.arc", archive_test::NestedArchive(kMaxLevelDepth, 4000));
  RunOptions starved;
  starved.memoryLimit = 24ull << 20;
  const ProgramResult r = RunTessarcWith(dir.path(), {"/test", "/j", "1", "deep.arc"}, starved);
  EXPECT_EQ("メモリが不足しています。\n", Body(r));
  EXPECT_EQ(2, r.exitCode);
}

}  // namespace
