// Reading archives that were damaged, read with a wrong password, or crafted:
// every fault gives the specified answer (1, a short read, a checksum
// mismatch), and a refused call leaves the reader able to go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "archive/zelka_archive.h"
#include "tests/archive/archive_test_util.h"

namespace {

using namespace archive_test;

const char kMismatch[] = "チェックサムが一致しません。\n";
const char kRootUnreadable[] = "ルートディレクトリを読み込めませんでした。\n";
const char kBadEncodeType[] = "不正なエンコードタイプです。\n";
const char kBadLayout[] = "ディレクトリのレコードの配置が正常ではありません。\n";
const char kIncomplete[] = "アーカイブは完結していません（書き出しが途中で終わっています）。\n";

// Root entries: 0 raw.txt, 1 code.txt, 2 crypt.bin, 3 both.txt, 4 sub.
std::vector<Node> SampleTree() {
  // Tests compare data from one call with an archive built from another, so MakeData has to give
  // equal bytes for equal arguments. The four root files cover one encode type each, and their
  // sizes 300, 3000, 100 and 3000 return in the expectations.
  return {File("raw.txt", encodeRaw, MakeData(300, 1)),
          File("code.txt", encodeZelkaCode, MakeData(3000, 2)),
          File("crypt.bin", encodeBshfCrypt, MakeData(100, 3, true)),
          File("both.txt", encodeZelkaCrypt, MakeData(3000, 4)),
          Directory("sub", {File("inner", encodeZelkaCode, MakeData(50, 5))})};
}

// The root level begins here with the record of its directory, and positions in its entries count
// from here, so position 0 is the directory itself. The patches below rely on this layout: a
// record has a 16-byte header with its 64-bit length at offset 8; an entry has its file size at
// offset 0, attributes at 8, encode type at 12, record position at 16, extra length at 32, name
// length at 36 and the name from 40.
constexpr size_t kRootLevel = 64;

class ArchiveDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = ArchiveBytes(SampleTree());
    entries_ = ParseDirEntry(bytes_, RecordAt(bytes_, kRootLevel));
    ASSERT_EQ(5u, entries_.size());
  }
  // Offset of root entry i, and of its record header.
  size_t Entry(size_t i) const { return entries_[i].offset; }
  // Adds the start of the level to the stored position, giving an offset into the whole file. It
  // uses the entries of the undamaged archive, so a patched position does not move it.
  size_t RecordOf(size_t i) const {
    return kRootLevel + static_cast<size_t>(entries_[i].recordPosition);
  }

  // The damage marks of the current level's entries, in order.
  std::vector<bool> DamageMarks() const {
    std::vector<bool> marks;
    const EEntryList* level = archive_.GetCurrentLevel();
    for (unsigned i = 0; level != nullptr && i < level->GetSize(); ++i) {
      marks.push_back(level->GetAt(i)->damaged);
    }
    return marks;
  }
  // Opens the (patched) bytes; false when Open refuses them.
  bool Open(const Bytes& bytes) {
    (void)archive_.Close();  // before the file it reads goes away
    file_ = ReadableFile(bytes);
    return archive_.Open(file_.get(), nullptr) == resultSuccess;
  }

  Bytes bytes_;
  std::vector<ParsedEntry> entries_;
  // Declared before archive_ and thus destroyed after it, so the reader is gone before the file it
  // points to.
  std::unique_ptr<EMemoryFile> file_;
  ZELKAArchive archive_;
  TraceCapture trace_;
};

TEST_F(ArchiveDamageTest, ChangedStoredChecksumIsAMismatchAfterAFullRead) {
  const std::vector<Node> tree = SampleTree();
  // Index 0 is left out because raw data is not verified, as the next test shows.
  for (size_t i : {1, 2, 3}) {
    const Node& node = tree[i];
    SCOPED_TRACE(node.name);
    Bytes damaged = bytes_;
    // One flipped bit close to the record's end hits the stored checksum and leaves the coded data
    // alone, so the content must arrive whole and the fault can show up only at the close.
    damaged[RecordAt(bytes_, RecordOf(i)).end() - 3] ^= 0x01;
    ASSERT_TRUE(Open(damaged));
    trace_.Clear();
    const ReadResult got = ReadWhole(archive_, node.name.c_str(), "secret");
    EXPECT_TRUE(got.data == node.data);
    EXPECT_EQ(resultGeneralError, got.closed);
    EXPECT_EQ(std::vector<std::string>{kMismatch}, trace_.Messages());
  }
}

TEST_F(ArchiveDamageTest, RawDataIsNotVerified) {
  Bytes damaged = bytes_;
  damaged[RecordAt(bytes_, RecordOf(0)).data + 10] ^= 0xFF;
  ASSERT_TRUE(Open(damaged));
  const ReadResult got = ReadWhole(archive_, "raw.txt", nullptr);
  EXPECT_EQ(300u, got.data.size());
  EXPECT_FALSE(got.data == SampleTree()[0].data);
  EXPECT_EQ(resultSuccess, got.closed);
}

TEST_F(ArchiveDamageTest, WrongPasswordIsAMismatch) {
  ASSERT_TRUE(Open(bytes_));
  // The cipher delivers exactly the file's size, filler cut off.
  const ReadResult crypt = ReadWhole(archive_, "crypt.bin", "wrong");
  EXPECT_EQ(100u, crypt.data.size());
  EXPECT_EQ(resultGeneralError, crypt.closed);
  // The coder may also run out of sensible data early.
  const ReadResult both = ReadWhole(archive_, "both.txt", "wrong");
  EXPECT_TRUE(both.opened);
  EXPECT_LE(both.data.size(), 3000u);
  EXPECT_EQ(resultGeneralError, both.closed);
  EXPECT_TRUE(trace_.Saw(kMismatch));
  // The right password still works afterwards.
  EXPECT_EQ(resultSuccess, ReadWhole(archive_, "both.txt", "secret").closed);
}

TEST_F(ArchiveDamageTest, FileReadOnlyInPartIsAMismatch) {
  ASSERT_TRUE(Open(bytes_));
  uint8_t buffer[100];
  // Uses the calls directly to take just 100 of the 3000 bytes. A caller that stops early gets an
  // error from CloseFileData although the archive is intact, so that result tells of damage only
  // after a full read.
  ASSERT_EQ(resultSuccess, archive_.OpenFileData("code.txt", "secret"));
  EXPECT_EQ(100u, archive_.Read(buffer, 100));
  EXPECT_EQ(resultGeneralError, archive_.CloseFileData());
  EXPECT_TRUE(trace_.Saw(kMismatch));
}

TEST_F(ArchiveDamageTest, UnreadableRootDirectoryIsRefused) {
  const size_t count = kRootLevel + 16;
  // Several values sit just past a limit or near the top of 32 bits. The name length 5 belongs to
  // sub, the last entry, whose name has 3 bytes, so it reaches 2 bytes past the record. With
  // 0xFFFFFFFF a sum in 32 bits would wrap, 40 + 0xFFFFFFFF giving 39, and seem to fit.
  const struct {
    const char* what;
    size_t offset;  // of a 32-bit field to patch, or 0
    uint32_t value;
    size_t cut;  // keep only this many bytes, or 0
  } kCases[] = {
      {"other identifier", kRootLevel + 4, 0x797A746E, 0},  // "ntzy"
      {"huge count", count, 0xFFFFFFFF, 0},
      {"count one too many", count, 6, 0},
      {"extra length past the record", Entry(1) + 32, 0xFFFFFF00, 0},
      {"name length past the record", Entry(4) + 36, 5, 0},
      {"name length of 4 GiB", Entry(0) + 36, 0xFFFFFFFF, 0},
      {"record length shorter than its entries", kRootLevel + 8, 100, 0},
      {"record length of 2", kRootLevel + 8, 2, 0},
      {"file cut inside the record", 0, 0, Entry(3) + 10},
      {"file cut before the record", 0, 0, kRootLevel + 8},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = bytes_;
    // 0 can stand for no patch because the cases touch nothing before kRootLevel.
    if (c.offset != 0) PutLE32(&damaged, c.offset, c.value);
    if (c.cut != 0) damaged.resize(c.cut);
    trace_.Clear();
    EXPECT_FALSE(Open(damaged));
    EXPECT_TRUE(trace_.Saw(kRootUnreadable));
    EXPECT_EQ(nullptr, archive_.GetCurrentLevel());
    // Close succeeds after a failed Open too, so one reader serves the whole loop.
    EXPECT_EQ(resultSuccess, archive_.Close());
  }
}

TEST_F(ArchiveDamageTest, RefusedFileLeavesTheLevelUsable) {
  const std::string notInLevel = "\"code.txt\" は現在のディレクトリエントリには存在しません。\n";
  const struct {
    const char* what;
    size_t field;  // offset in code.txt's entry
    uint64_t value;
    std::string message;  // the expected trace, or empty
  } kCases[] = {
      {"unknown encode type", 12, 0x80000011, kBadEncodeType},
      {"directory flag on a file", 8, kAttributeDirectory, notInLevel},
      {"no record (position 0)", 16, 0, "\"code.txt\" のデータは格納されていません。\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = bytes_;
    // The field width matters: 64 bits written at offset 12 would run into the record position at
    // 16, and at offset 8 into the encode type at 12.
    if (c.field == 16) {
      PutLE64(&damaged, Entry(1) + c.field, c.value);
    } else {
      PutLE32(&damaged, Entry(1) + c.field, static_cast<uint32_t>(c.value));
    }
    ASSERT_TRUE(Open(damaged));
    const unsigned depth = archive_.GetDepth();
    trace_.Clear();
    EXPECT_EQ(resultGeneralError, archive_.OpenFileData("code.txt", "secret"));
    EXPECT_EQ(c.message.empty() ? std::vector<std::string>() : std::vector<std::string>{c.message},
              trace_.Messages());
    // A refused open must not leave the reader inside a record, or later look-ups would start from
    // the wrong level.
    EXPECT_EQ(depth, archive_.GetDepth());
    // The records and the level are still in step: the neighbours read.
    EXPECT_EQ(resultSuccess, ReadWhole(archive_, "both.txt", "secret").closed);
    ASSERT_EQ(resultSuccess, archive_.DescendFile("sub", nullptr));
    EXPECT_EQ(resultSuccess, ReadWhole(archive_, "inner", "secret").closed);
    EXPECT_EQ(resultSuccess, archive_.AscendFile());
  }
}

TEST_F(ArchiveDamageTest, PositionsPointingElsewhereGiveMismatchesOrShortReads) {
  const struct {
    const char* what;
    size_t entry;
    uint64_t position;
  } kCases[] = {
      {"at the directory record", 2, 0},
  };
  const std::vector<Node> tree = SampleTree();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = bytes_;
    PutLE64(&damaged, Entry(c.entry) + 16, c.position);
    ASSERT_TRUE(Open(damaged));
    const Node& node = tree[c.entry];
    const ReadResult got = ReadWhole(archive_, node.name.c_str(), "secret");
    EXPECT_LE(got.data.size(), node.data.size());
    // Either answer will do: a refusal to open, or data that fails the check at the close. A
    // successful close is what must not happen.
    EXPECT_TRUE(!got.opened || got.closed == resultGeneralError);
    EXPECT_EQ(resultSuccess, ReadWhole(archive_, "raw.txt", nullptr).closed);
  }
}

// Claims with high words set: a position beyond the file, or beyond the
// largest one (where a sum would wrap), a size beyond the largest, a raw
// size that is not its record's length. Each is damage to its entry alone,
// marked before anything is read, never taken by its low word.
TEST_F(ArchiveDamageTest, HighWordsBeyondTheFileMarkTheEntryDamaged) {
  const struct {
    const char* what;
    size_t entry;
    size_t field;  // 0 fileSize, 16 recordPosition
    uint64_t value;
  } kCases[] = {
      {"position beyond the file", 3, 16, (uint64_t{1} << 32) | entries_[3].recordPosition},
      {"position past 2^63", 3, 16, (uint64_t{1} << 63) | entries_[3].recordPosition},
      {"position whose end wraps", 3, 16, ~uint64_t{0} - 8},
      {"size of 2^63", 3, 0, uint64_t{1} << 63},
      {"size of all ones", 3, 0, ~uint64_t{0}},
      {"raw size beyond its record", 0, 0, (uint64_t{1} << 32) + 300},
      {"raw size short of its record", 0, 0, 299},
  };
  const std::vector<Node> tree = SampleTree();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Bytes patched = bytes_;
    PutLE64(&patched, Entry(c.entry) + c.field, c.value);
    ASSERT_TRUE(Open(patched));
    std::vector<bool> expected(5, false);
    expected[c.entry] = true;
    EXPECT_EQ(expected, DamageMarks());
    const Node& node = tree[c.entry];
    EXPECT_FALSE(ReadWhole(archive_, node.name.c_str(), "secret").opened);
    EXPECT_EQ(resultSuccess, ReadWhole(archive_, "code.txt", "secret").closed);
  }
}

// A coded file may claim a size beyond 32 bits (coding can shrink data that
// far): it is read, and its data runs out in a short read, bounded by the
// record, with a mismatch.
TEST_F(ArchiveDamageTest, HugeFileSizeEndsInAShortRead) {
  Bytes damaged = bytes_;
  PutLE64(&damaged, Entry(1), 0xFFFFFFFE);         // code.txt: 4 GiB - 2
  PutLE64(&damaged, Entry(3), uint64_t{1} << 40);  // both.txt: beyond 32 bits
  ASSERT_TRUE(Open(damaged));
  EXPECT_EQ(std::vector<bool>(5, false), DamageMarks());
  for (const char* name : {"code.txt", "both.txt"}) {
    SCOPED_TRACE(name);
    const ReadResult got = ReadWhole(archive_, name, "secret");
    EXPECT_TRUE(got.opened);
    EXPECT_LT(got.data.size(), 100000u);  // the coded data ran out
    EXPECT_EQ(resultGeneralError, got.closed);
  }
}

TEST_F(ArchiveDamageTest, TruncatedFileDataIsAMismatch) {
  Bytes damaged = bytes_;
  // Leaves the 16-byte header and 40 bytes of coded data. Open accepts this, though the record of
  // both.txt is cut and that of sub is gone; the loss shows when they are used, while code.txt
  // lies before the cut and still reads.
  damaged.resize(RecordOf(3) + 16 + 40);  // both.txt's coded data cut short
  ASSERT_TRUE(Open(damaged));
  const ReadResult got = ReadWhole(archive_, "both.txt", "secret");
  EXPECT_LT(got.data.size(), 3000u);
  EXPECT_EQ(resultGeneralError, got.closed);
  EXPECT_EQ(resultSuccess, ReadWhole(archive_, "code.txt", "secret").closed);
  EXPECT_EQ(resultGeneralError, archive_.DescendFile("sub", nullptr));  // beyond the end now
}

TEST_F(ArchiveDamageTest, SubdirectoryWithoutItsDirectoryIsNotEntered) {
  // The data of this record is a level of its own, beginning with a directory record. Offset 16 is
  // therefore the first byte of that inner record's identifier, and offset 8 the length of the
  // outer record.
  const size_t record = RecordOf(4);
  const size_t position = Entry(4) + 16;
  const struct {
    const char* what;
    size_t offset;  // of a 64-bit field, or of a byte when single
    uint64_t value;
    bool single;
  } kCases[] = {
      {"other identifier inside", record + 16, 'X', true},
      {"empty record", record + 8, 0, false},
      {"position at the root directory", position, 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = bytes_;
    if (c.single) {
      damaged[c.offset] = static_cast<uint8_t>(c.value);
    } else {
      PutLE64(&damaged, c.offset, c.value);
    }
    // Open lets these three pass; the subdirectory is refused when it is entered.
    ASSERT_TRUE(Open(damaged));
    const EEntryList* level = archive_.GetCurrentLevel();
    const unsigned depth = archive_.GetDepth();
    EXPECT_EQ(resultGeneralError, archive_.DescendFile("sub", nullptr));
    EXPECT_EQ(level, archive_.GetCurrentLevel());
    EXPECT_EQ(depth, archive_.GetDepth());
    EXPECT_EQ(resultSuccess, ReadWhole(archive_, "code.txt", "secret").closed);
  }
}

// Records that overlap, leave their level or lie over its "DirEntry" record
// would let a small archive deliver the same data again and again: Open
// marks the entries they touch damaged, before anything of it is read, and
// the others stay readable.
TEST_F(ArchiveDamageTest, RecordsOutOfPlaceMarkTheEntriesTheyTouch) {
  const size_t sub = RecordOf(4) + 16;  // the subdirectory's level
  const std::vector<ParsedEntry> inner = ParseDirEntry(bytes_, RecordAt(bytes_, sub));
  ASSERT_EQ(1u, inner.size());
  using Marks = std::vector<bool>;
  const Marks none = {false, false, false, false, false};
  const struct {
    const char* what;
    size_t offset;  // of a 64-bit field
    uint64_t value;
    Marks root;
    bool innerDamaged;
  } kCases[] = {
      {"file position past the level", Entry(1) + 16, 0xFFFFFFF0, {0, 1, 0, 0, 0}, false},
      {"file position at the end of the level",
       Entry(1) + 16,
       bytes_.size() - kRootLevel,
       {0, 1, 0, 0, 0},
       false},
      {"file position into the middle of a record",
       Entry(1) + 16,
       entries_[1].recordPosition + 5,
       {0, 1, 0, 0, 0},
       false},
      {"two files at one record",
       Entry(3) + 16,
       entries_[1].recordPosition,
       {0, 1, 0, 1, 0},
       false},
      {"subdirectory at a file's record",
       Entry(4) + 16,
       entries_[1].recordPosition,
       {0, 1, 0, 0, 1},
       false},
      {"file at a later file's record",
       Entry(1) + 16,
       entries_[2].recordPosition,
       {0, 1, 1, 0, 0},
       false},
      {"record reaching into the next",
       RecordOf(1) + 8,
       RecordAt(bytes_, RecordOf(1)).length + 1,
       {0, 1, 1, 0, 0},
       false},
      {"directory record reaching into the first file",
       kRootLevel + 8,
       RecordAt(bytes_, kRootLevel).length + 1,
       {1, 0, 0, 0, 0},
       false},
      {"record beyond its subdirectory", static_cast<size_t>(sub + inner[0].recordPosition + 8),
       1u << 20, none, true},
      {"subdirectory beyond the root", RecordOf(4) + 8, 1u << 20, {0, 0, 0, 0, 1}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = bytes_;
    PutLE64(&damaged, c.offset, c.value);
    ASSERT_TRUE(Open(damaged));
    EXPECT_EQ(archiveFaultNone, archive_.GetFault());
    const Marks root(c.root.begin(), c.root.end());
    EXPECT_EQ(root, DamageMarks());
    const std::vector<Node> tree = SampleTree();
    for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(tree[i].name);
      const ReadResult got = ReadWhole(archive_, tree[i].name.c_str(), "secret");
      EXPECT_EQ(!root[i], got.opened);
      if (!root[i]) {
        EXPECT_EQ(resultSuccess, got.closed);
      }
    }
    EXPECT_EQ(root[4] ? resultGeneralError : resultSuccess, archive_.DescendFile("sub", nullptr));
    if (!root[4]) {
      EXPECT_EQ(Marks({c.innerDamaged}), DamageMarks());
      (void)archive_.AscendFile();  // nothing is written while reading
    }
  }
}

// The format lets records lie in any order: only where they lie matters.
TEST_F(ArchiveDamageTest, RecordsInReverseOrderAreRead) {
  std::vector<Node> tree = SampleTree();
  Bytes reversed = bytes_;
  // Swap the records of raw.txt and crypt.bin by rewriting the bytes between
  // the first record and the subdirectory's: crypt.bin, code.txt, raw.txt.
  const size_t begin = RecordOf(0);
  const size_t end = RecordOf(3);
  Bytes moved;
  const size_t order[] = {2, 1, 0};
  std::vector<uint64_t> positions(3);
  for (size_t k : order) {
    const size_t from = RecordOf(k);
    const size_t to = k == 2 ? end : RecordOf(k + 1);
    positions[k] = begin - kRootLevel + moved.size();
    moved.insert(moved.end(), bytes_.begin() + static_cast<long>(from),
                 bytes_.begin() + static_cast<long>(to));
  }
  std::copy(moved.begin(), moved.end(), reversed.begin() + static_cast<long>(begin));
  for (size_t k = 0; k < 3; ++k) PutLE64(&reversed, Entry(k) + 16, positions[k]);
  ASSERT_TRUE(Open(reversed));
  EXPECT_EQ(std::vector<bool>(5, false), DamageMarks());
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(tree[i].name);
    const ReadResult got = ReadWhole(archive_, tree[i].name.c_str(), "secret");
    EXPECT_TRUE(got.data == tree[i].data);
    EXPECT_EQ(resultSuccess, got.closed);
  }
}

// Only a root that is not a level refuses the whole archive.
TEST_F(ArchiveDamageTest, RootDirectoryBeyondItsLevelRefusesTheArchive) {
  Bytes damaged = bytes_;
  PutLE64(&damaged, kRootLevel + 8, bytes_.size());  // past the root level
  trace_.Clear();
  EXPECT_FALSE(Open(damaged));
  EXPECT_EQ(resultSuccess, archive_.Close());
  EXPECT_EQ(nullptr, archive_.GetCurrentLevel());
}

TEST_F(ArchiveDamageTest, UnclosedContainerIsIncomplete) {
  Bytes unclosed = bytes_;
  MarkUnclosed(&unclosed);
  EXPECT_FALSE(Open(unclosed));
  EXPECT_EQ(archiveFaultIncomplete, archive_.GetFault());
  EXPECT_TRUE(trace_.Saw(kIncomplete));
  // What a writer leaves when it is killed before Close.
  EMemoryFile file;
  ASSERT_EQ(resultSuccess, file.Create(0));
  EEntryList entries;
  BuildEntries(SampleTree(), &entries);
  {
    // The block ends the writer before the last check. Its destructor still writes to file, so
    // file has to be declared outside.
    ZELKAArchive writer;
    ASSERT_EQ(resultSuccess, writer.Open(&file, &entries));
    // Two of the five entries get their records. The archive still opens once it is closed, since
    // an entry without a record is refused only when its data is asked for.
    ASSERT_TRUE(WriteLevel(writer, {SampleTree()[0], SampleTree()[1]}, "secret"));
    const Bytes killed = Contents(file);
    EXPECT_FALSE(Open(killed));
    EXPECT_EQ(archiveFaultIncomplete, archive_.GetFault());
  }
  EXPECT_TRUE(Open(Contents(file)));  // closed by the writer's destructor
}

TEST(ArchiveDepthTest, LevelsBeyondTheLimitAreRefusedReadingAndWriting) {
  TraceCapture trace;
  {
    // The deepest allowed tree reads down to its file.
    auto file = ReadableFile(NestedArchive(kMaxLevelDepth));
    ZELKAArchive archive;
    ASSERT_EQ(resultSuccess, archive.Open(file.get(), nullptr));
    for (unsigned i = 0; i < kMaxLevelDepth; ++i)
      ASSERT_EQ(resultSuccess, archive.DescendFile("d", nullptr));
    EXPECT_EQ(kMaxLevelDepth, archive.GetLevelDepth());
    EXPECT_EQ(resultSuccess, ReadWhole(archive, "f", nullptr).closed);
  }
  // Deeper trees open; the directory that would make a level too deep is
  // marked and refused, the levels above it read as any other.
  for (unsigned levels : {kMaxLevelDepth + 1, 100000u}) {
    SCOPED_TRACE(levels);
    auto file = ReadableFile(NestedArchive(levels));
    ZELKAArchive archive;
    ASSERT_EQ(resultSuccess, archive.Open(file.get(), nullptr));
    EXPECT_EQ(archiveFaultNone, archive.GetFault());
    for (unsigned i = 0; i < kMaxLevelDepth; ++i) {
      ASSERT_FALSE(archive.GetCurrentLevel()->GetAt(0)->tooDeep) << i;
      ASSERT_EQ(resultSuccess, archive.DescendFile("d", nullptr));
    }
    EXPECT_TRUE(archive.GetCurrentLevel()->GetAt(0)->tooDeep);
    EXPECT_EQ(resultGeneralError, archive.DescendFile("d", nullptr));
    EXPECT_EQ(archiveFaultTooDeep, archive.GetFault());
    EXPECT_EQ(kMaxLevelDepth, archive.GetLevelDepth());
  }
  // A writer creates no level deeper either.
  EMemoryFile out;
  ASSERT_EQ(resultSuccess, out.Create(0));
  EEntryList directory;
  directory.Add("d", kAttributeDirectory, encodeRaw, nullptr);
  ZELKAArchive writer;
  ASSERT_EQ(resultSuccess, writer.Open(&out, &directory));
  for (unsigned i = 0; i < kMaxLevelDepth; ++i)
    ASSERT_EQ(resultSuccess, writer.DescendFile("d", &directory));
  EXPECT_EQ(resultGeneralError, writer.DescendFile("d", &directory));
  EXPECT_EQ(archiveFaultTooDeep, writer.GetFault());
  EXPECT_EQ(resultSuccess, writer.Close());
}

TEST(ArchiveNamesTest, OddAndDuplicateNamesAreKeptAsStored) {
  // The archive does not interpret names; the extraction flow refuses the
  // ones that could leave its target directory.
  std::vector<Node> tree = {File("dup", encodeRaw, MakeData(5, 1)),
                            File("dvp", encodeZelkaCode, MakeData(6, 2)),
                            File("..", encodeRaw, MakeData(3, 3)),
                            File("a\\b", encodeRaw, MakeData(3, 4)),
                            File("c:d", encodeBshfCrypt, MakeData(3, 5)),
                            File("x/y", encodeRaw, MakeData(3, 6)),
                            File("\x83\x5C.txt", encodeZelkaCrypt, MakeData(30, 7))};
  // Lookups fold case, so a writer cannot give two such names records of
  // their own: the second name is patched in afterwards.
  Bytes bytes = ArchiveBytes(tree);
  const std::vector<ParsedEntry> entries = ParseDirEntry(bytes, RecordAt(bytes, kRootLevel));
  std::copy_n("DUP", 3, bytes.begin() + static_cast<std::ptrdiff_t>(entries[1].offset + 40));
  tree[1].name = "DUP";

  auto file = ReadableFile(bytes);
  ZELKAArchive archive;
  ASSERT_EQ(resultSuccess, archive.Open(file.get(), nullptr));
  EEntryList listed;
  ASSERT_EQ(resultSuccess, archive.GetEntries(listed));
  ASSERT_EQ(tree.size(), listed.GetSize());
  for (unsigned i = 0; i < listed.GetSize(); ++i) EXPECT_EQ(tree[i].name, listed[i]->GetName());
  // Look-ups cannot tell names equal but for case apart: neither is read.
  EXPECT_TRUE(listed[0]->nameClash && listed[1]->nameClash);
  for (unsigned i = 2; i < listed.GetSize(); ++i) EXPECT_FALSE(listed[i]->nameClash);
  TraceCapture trace;
  for (const char* name : {"dup", "DUP"}) EXPECT_FALSE(ReadWhole(archive, name, "secret").opened);
  const std::vector<std::string> messages = trace.Messages();
  EXPECT_EQ(
      2,
      std::count(
          messages.begin(), messages.end(),
          "\"dup\" と同じ名前（英字の大文字と小文字は区別されません）のエントリが同じディレクトリにあります。\n"));
  for (const char* name : {"..", "a\\b", "c:d", "x/y", "\x83\x5C.txt"}) {
    EXPECT_EQ(resultSuccess, ReadWhole(archive, name, "secret").closed) << name;
  }
}

TEST(ArchiveNamesTest, DeepNestingIsWrittenAndReadLevelByLevel) {
  constexpr int kDepth = 300;
  Node deep = File("leaf", encodeZelkaCrypt, MakeData(40, 1));
  // Builds from the inside out: the first pass wraps leaf, and after 300 passes leaf lies 300
  // levels below the root. That must not exceed kMaxLevelDepth, or Open would refuse the archive.
  // Each directory also holds a file f, which can be read only with the reader at that directory's
  // level.
  for (int i = 0; i < kDepth; ++i) {
    deep = Directory("d", {deep, File("f", encodeRaw, MakeData(1, i))});
  }
  const std::vector<Node> tree = {deep};
  auto file = ReadableFile(ArchiveBytes(tree));
  ZELKAArchive archive;
  ASSERT_EQ(resultSuccess, archive.Open(file.get(), nullptr));
  ExpectLevel(archive, tree, "secret");
}

}  // namespace
