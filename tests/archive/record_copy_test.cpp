// Copying a file's record from one archive into another without decoding:
// the copy is the same archive a writer of the same data makes, and a
// record that is not what its entry says is refused, not copied.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/zelka_archive.h"
#include "tests/archive/archive_test_util.h"

namespace {

using namespace archive_test;

const struct {
  const char* word;
  uint32_t type;
} kTypes[] = {{"raw", encodeRaw},
              {"zelka_code", encodeZelkaCode},
              {"bshf_crypt", encodeBshfCrypt},
              {"zelka_crypt", encodeZelkaCrypt}};

// Every file at the sizes where the cipher's blocks and the coder's words
// turn over, in every encode type, and a subdirectory.
std::vector<Node> CopyTree() {
  std::vector<Node> root;
  for (const auto& t : kTypes) {
    for (size_t size : {0, 1, 31, 32, 33, 20000}) {
      root.push_back(File(std::string(t.word) + "-" + std::to_string(size), t.type,
                          MakeData(size, static_cast<uint32_t>(size), size % 2 == 1)));
    }
  }
  root.push_back(Directory("sub", {File("inner", encodeZelkaCode, MakeData(300, 4))}));
  return root;
}

// Writes the level of the source's current level into the archive's by
// copying every record (directories entered on both sides). False at the
// first copy that is not recordCopied (*outcome says which).
bool CopyLevel(ZELKAArchive& from, ZELKAArchive& to, RecordCopy* outcome) {
  EEntryList entries;
  if (from.GetEntries(entries) != resultSuccess) return false;
  for (unsigned i = 0; i < entries.GetSize(); ++i) {
    const EArchiveEntry& e = *entries[i];
    if (e.IsDirectory()) {
      EEntryList below;
      if (from.DescendFile(e.GetName(), nullptr) != resultSuccess ||
          from.GetEntries(below) != resultSuccess ||
          to.DescendFile(e.GetName(), &below) != resultSuccess || !CopyLevel(from, to, outcome) ||
          to.AscendFile() != resultSuccess || from.AscendFile() != resultSuccess) {
        return false;
      }
      continue;
    }
    RecordOrigin origin;
    if (from.GetRecordOrigin(e.GetName(), &origin) != resultSuccess) {
      *outcome = recordSourceDamaged;
      return false;
    }
    *outcome = to.CopyFileRecord(e.GetName(), from, origin);
    if (*outcome != recordCopied) return false;
  }
  return true;
}

TEST(RecordCopyTest, CopiedArchiveEqualsTheWrittenOneByteForByte) {
  const std::vector<Node> tree = CopyTree();
  const Bytes original = ArchiveBytes(tree, "secret");
  auto source = ReadableFile(original);
  ZELKAArchive from;
  ASSERT_EQ(resultSuccess, from.Open(source.get(), nullptr));
  EEntryList root;
  ASSERT_EQ(resultSuccess, from.GetEntries(root));
  EMemoryFile target;
  ASSERT_EQ(resultSuccess, target.Create(0));
  ZELKAArchive to;
  ASSERT_EQ(resultSuccess, to.Open(&target, &root));
  RecordCopy outcome = recordCopied;
  EXPECT_TRUE(CopyLevel(from, to, &outcome));
  EXPECT_EQ(recordCopied, outcome);
  EXPECT_EQ(resultSuccess, to.Close());
  EXPECT_EQ(original, Contents(target));
}

// The record lengths each encode type allows, worked out from the coders'
// output units: raw its size, the cipher whole 32-byte blocks, the coder
// whole words, each coded one with the 4-byte checksum.
TEST(RecordCopyTest, PlausibleLengthsFollowTheCodersUnits) {
  const struct {
    uint32_t type;
    uint64_t size;
    uint64_t length;
    bool plausible;
  } kCases[] = {{encodeRaw, 5, 5, true},
                {encodeRaw, 5, 4, false},
                {encodeBshfCrypt, 0, 4, true},
                {encodeBshfCrypt, 1, 36, true},
                {encodeBshfCrypt, 32, 36, true},
                {encodeBshfCrypt, 33, 36, false},
                {encodeBshfCrypt, 33, 68, true},
                {encodeZelkaCode, 100, 3, false},
                {encodeZelkaCode, 100, 4, false},
                {encodeZelkaCode, 100, 10, false},
                {encodeZelkaCode, 100, 12, true},
                {encodeZelkaCrypt, 100, 36, true},
                {encodeZelkaCrypt, 100, 40, false},
                {encodeZelka2Code, 0, 8, false},
                {encodeZelka2Code, 0, 12, true},
                {encodeZelka2Code, 100, 14, false},
                {encodeZelka2Code, 100, 16, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.size) + " in " +
                 std::to_string(c.length));
    EXPECT_EQ(c.plausible, IsPlausibleRecordLength(c.type, c.size, c.length));
  }
}

// A record whose length no longer fits its entry (a cut, a patched header)
// is refused when its origin is taken; one changed after that is refused by
// the copy itself, which leaves the entry without a record.
TEST(RecordCopyTest, DamagedRecordIsRefusedNotCopied) {
  const std::vector<Node> tree = {File("a", encodeBshfCrypt, MakeData(100, 1)),
                                  File("b", encodeRaw, MakeData(50, 2))};
  const Bytes original = ArchiveBytes(tree, "secret");
  {
    // The entry of "a" claims one byte more: its cipher blocks no longer fit.
    Bytes patched = original;
    const Record root = RecordAt(patched, kOVCFileHeaderSize);
    const std::vector<ParsedEntry> entries = ParseDirEntry(patched, root);
    PutLE64(&patched, entries[0].offset, 160);
    auto source = ReadableFile(patched);
    ZELKAArchive from;
    ASSERT_EQ(resultSuccess, from.Open(source.get(), nullptr));
    RecordOrigin origin;
    EXPECT_EQ(resultGeneralError, from.GetRecordOrigin("a", &origin));
    EXPECT_EQ(resultSuccess, from.GetRecordOrigin("b", &origin));
  }
  {
    auto source = ReadableFile(original);
    ZELKAArchive from;
    ASSERT_EQ(resultSuccess, from.Open(source.get(), nullptr));
    RecordOrigin origin;
    ASSERT_EQ(resultSuccess, from.GetRecordOrigin("a", &origin));
    RecordOrigin moved = origin;
    moved.span.dataStart += 1;  // no longer a record header before it
    RecordOrigin longer = origin;
    longer.span.length += 32;  // more than the header claims
    for (const RecordOrigin* bad : {&moved, &longer}) {
      EEntryList entries;
      ASSERT_EQ(resultSuccess, from.GetEntries(entries));
      EMemoryFile target;
      ASSERT_EQ(resultSuccess, target.Create(0));
      ZELKAArchive to;
      ASSERT_EQ(resultSuccess, to.Open(&target, &entries));
      EXPECT_EQ(recordSourceDamaged, to.CopyFileRecord("a", from, *bad));
      EXPECT_EQ(0u, to.GetCurrentLevel()->FindEntry("a")->recordPosition);
      EXPECT_EQ(recordCopied, to.CopyFileRecord("b", from, [&] {
        RecordOrigin b;
        EXPECT_EQ(resultSuccess, from.GetRecordOrigin("b", &b));
        return b;
      }()));
      EXPECT_EQ(resultSuccess, to.Close());
    }
  }
}

// A copy that the disk cannot take is reported as a failed write, never as
// damage of the source.
TEST(RecordCopyTest, CopyOntoAFullDiskFailsAsAWrite) {
  const std::vector<Node> tree = {File("big", encodeRaw, MakeData(50000, 3, true))};
  const Bytes original = ArchiveBytes(tree, "secret");
  auto source = ReadableFile(original);
  ZELKAArchive from;
  ASSERT_EQ(resultSuccess, from.Open(source.get(), nullptr));
  EEntryList entries;
  ASSERT_EQ(resultSuccess, from.GetEntries(entries));
  RecordOrigin origin;
  ASSERT_EQ(resultSuccess, from.GetRecordOrigin("big", &origin));
  FullDiskFile target(20000);
  ZELKAArchive to;
  ASSERT_EQ(resultSuccess, to.Open(&target, &entries));
  EXPECT_EQ(recordWriteFailed, to.CopyFileRecord("big", from, origin));
  EXPECT_EQ(recordWriteFailed, to.CopyFileRecord("missing", from, origin));
  (void)to.Close();  // the archive is damaged: what Close says is not the point here
}

}  // namespace
