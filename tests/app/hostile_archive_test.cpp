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

namespace {

using archive_test::Bytes;
using archive_test::Directory;
using archive_test::File;
using archive_test::Node;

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

Bytes Renamed(std::vector<Node> tree, size_t index, const std::string& name) {
  Bytes bytes = archive_test::ArchiveBytes(tree);
  archive_test::RenameRootEntry(&bytes, index, name);
  return bytes;
}

TEST(HostileArchiveTest, CraftedArchivesAreRefusedByNameAndWriteNothingAmiss) {
  const std::string other = ExtractLines("other", 3);
  Bytes unclosed = archive_test::ArchiveBytes(Files({"a", "b"}, encodeRaw, 3));
  archive_test::MarkUnclosed(&unclosed);
  const struct {
    const char* what;
    Bytes archive;
    std::string output;
    int exitCode;
    std::set<std::string> written;  // below the target directory
  } kCases[] = {
      {"100,000 nested levels",
       archive_test::NestedArchive(100000),
       "crafted.arc はディレクトリの階層が 1024 を超えるため、展開できません。\n",
       1,
       {}},
      {"one level beyond the limit",
       archive_test::NestedArchive(kMaxLevelDepth + 1),
       "crafted.arc はディレクトリの階層が 1024 を超えるため、展開できません。\n",
       1,
       {}},
      {"overlapping records", OverlappingArchive(), AllOverlapping(), 1, {}},
      {"unclosed container",
       unclosed,
       "crafted.arc は書き出しが途中で終わったアーカイブのため、展開できません。\n",
       1,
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
      {"control characters in a name",
       archive_test::ArchiveBytes(Files({"\x1B]0;owned\x07\r"}, encodeRaw, 3)),
       ExtractLines("\\x1B]0;owned\\x07\\x0D", 3),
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

// The deepest tree an archive may hold extracts whole, with the recursion
// bounded well inside a small stack.
TEST(HostileArchiveTest, DeepestAllowedTreeExtracts) {
  TempDir dir;
  Save(dir / "deep.arc", archive_test::NestedArchive(kMaxLevelDepth));
  ASSERT_EQ(0, mkdir((dir / "x").c_str(), 0755));
  const ProgramResult r = RunTessarc(dir.path(), {"/x", "deep.arc", "x"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  std::string path = dir / "x";
  for (unsigned i = 0; i < kMaxLevelDepth; ++i) path += "/d";
  EXPECT_EQ("x", ReadFile(path + "/f"));
}

}  // namespace
