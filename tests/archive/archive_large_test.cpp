// Archives across the 4 GiB line, written into a sparse file that keeps only
// the bytes written: a raw file of 5 GiB made by seeks inside its record,
// and files and a level after it. The entries carry the high words of
// fileSize and recordPosition, and everything reads back: through the
// archive, and through DecodeFileRecord as the extraction's workers read.
#include <gtest/gtest.h>

#include <string>

#include "archive/decoder_chain.h"
#include "archive/zelka_archive.h"
#include "tests/archive/archive_test_util.h"

namespace {

using namespace archive_test;

constexpr uint64_t k4G = uint64_t{1} << 32;
constexpr uint64_t kBigSize = uint64_t{5} << 30;
constexpr size_t kPiece = 1000;
constexpr uint64_t kAcross = k4G - kPiece / 2;  // a piece that straddles the line

// The pieces of the big file that hold bytes, by their offsets in it.
struct Piece {
  uint64_t at;
  Bytes data;
};
std::vector<Piece> BigPieces() {
  return {{0, MakeData(kPiece, 1, true)},
          {kAcross, MakeData(kPiece, 2, true)},
          {kBigSize - kPiece, MakeData(kPiece, 3, true)}};
}

class ArchiveLargeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    after_ = MakeData(3000, 4);
    inner_ = MakeData(500, 5, true);
    ASSERT_NO_FATAL_FAILURE(WriteBigArchive());
  }

  void WriteBigArchive() {
    EEntryList root;
    root.Add("big", 0, encodeRaw, nullptr);
    root.Add("after", 0, encodeZelkaCode, nullptr);
    root.Add("sub", kAttributeDirectory, encodeRaw, nullptr);
    EEntryList sub;
    sub.Add("inner", 0, encodeZelkaCrypt, nullptr);
    ZELKAArchive archive;
    ASSERT_EQ(resultSuccess, archive.Open(&file_, &root));
    // The big file: its pieces, the holes between them grown by seeks.
    ASSERT_EQ(resultSuccess, archive.OpenFileData("big", nullptr));
    for (const Piece& p : BigPieces()) {
      ASSERT_EQ(p.at, archive.Seek(static_cast<int64_t>(p.at), fromBegin));
      ASSERT_EQ(kPiece, archive.Write(p.data.data(), kPiece));
    }
    ASSERT_EQ(kBigSize, archive.GetLength());
    ASSERT_EQ(resultSuccess, archive.CloseFileData());
    ASSERT_EQ(resultSuccess, archive.OpenFileData("after", nullptr));
    ASSERT_EQ(after_.size(), WriteInPieces(archive, after_));
    ASSERT_EQ(resultSuccess, archive.CloseFileData());
    ASSERT_EQ(resultSuccess, archive.DescendFile("sub", &sub));
    ASSERT_EQ(resultSuccess, archive.OpenFileData("inner", "pw"));
    ASSERT_EQ(inner_.size(), WriteInPieces(archive, inner_));
    ASSERT_EQ(resultSuccess, archive.AscendFile());
    ASSERT_EQ(resultSuccess, archive.Close());
    file_.openFlags = fileRead;
    ASSERT_EQ(0u, file_.Seek(0, fromBegin));
  }

  SparseFile file_;
  Bytes after_;
  Bytes inner_;
};

// The format: fileSize and recordPosition with their high words, the
// records one after the other, the root length in the file header.
TEST_F(ArchiveLargeTest, EntriesHoldAll64Bits) {
  const Bytes head = file_.Slice(0, 64 + 16 + 4 + 3 * 64);
  const Record directory = RecordAt(head, 64);
  const std::vector<ParsedEntry> entries = ParseDirEntry(head, directory);
  ASSERT_EQ(3u, entries.size());
  const uint64_t bigRecord = directory.end() - 64;
  EXPECT_EQ(kBigSize, entries[0].fileSize);
  EXPECT_EQ(bigRecord, entries[0].recordPosition);
  EXPECT_EQ(after_.size(), entries[1].fileSize);
  EXPECT_EQ(bigRecord + 16 + kBigSize, entries[1].recordPosition);  // high word 1
  EXPECT_GT(entries[2].recordPosition >> 32, 0u);
  // The big file's record header, found where its entry points.
  const Bytes header = file_.Slice(64 + bigRecord, 16);
  EXPECT_EQ(std::string("filedata"), std::string(header.begin(), header.begin() + 8));
  EXPECT_EQ(kBigSize, LE64(header, 8));
  EXPECT_EQ(file_.GetLength() - 64, LE64(file_.Slice(0, 64), 56));
  EXPECT_LT(file_.PageCount(), 32u);  // the holes cost nothing
}

TEST_F(ArchiveLargeTest, EveryFileReadsBack) {
  ZELKAArchive archive;
  ASSERT_EQ(resultSuccess, archive.Open(&file_, nullptr));
  EEntryList entries;
  ASSERT_EQ(resultSuccess, archive.GetEntries(entries));
  for (unsigned i = 0; i < entries.GetSize(); ++i) EXPECT_FALSE(entries[i]->damaged);
  uint64_t stored = 0;
  ASSERT_EQ(resultSuccess, archive.GetStoredSize("big", &stored));
  EXPECT_EQ(kBigSize, stored);

  ASSERT_EQ(resultSuccess, archive.OpenFileData("big", nullptr));
  EXPECT_EQ(kBigSize, archive.GetLength());
  Bytes got(kPiece);
  for (const Piece& p : BigPieces()) {
    SCOPED_TRACE(p.at);
    ASSERT_EQ(p.at, archive.Seek(static_cast<int64_t>(p.at), fromBegin));
    ASSERT_EQ(kPiece, archive.Read(got.data(), kPiece));
    EXPECT_TRUE(got == p.data);
  }
  ASSERT_EQ(k4G + 10000, archive.Seek(static_cast<int64_t>(k4G + 10000), fromBegin));
  ASSERT_EQ(8u, archive.Read(got.data(), 8));  // a hole: zeros
  EXPECT_EQ(Bytes(8, 0), Bytes(got.begin(), got.begin() + 8));
  EXPECT_EQ(kBigSize, archive.Seek(0, fromEnd));
  EXPECT_EQ(0u, archive.Read(got.data(), kPiece));
  EXPECT_EQ(resultSuccess, archive.CloseFileData());

  const ReadResult after = ReadWhole(archive, "after", nullptr);
  EXPECT_TRUE(after.data == after_);
  EXPECT_EQ(resultSuccess, after.closed);
  ASSERT_EQ(resultSuccess, archive.DescendFile("sub", nullptr));
  const ReadResult inner = ReadWhole(archive, "inner", "pw");
  EXPECT_TRUE(inner.data == inner_);
  EXPECT_EQ(resultSuccess, inner.closed);
  EXPECT_EQ(resultSuccess, archive.AscendFile());

  // The workers' reader, from a record that starts beyond 4 GiB.
  FileRecordSpan span;
  ASSERT_EQ(resultSuccess, archive.GetRecordSpan("after", &span));
  EXPECT_GT(span.dataStart, kBigSize);
  DecoderChain chain;
  DecodedFile decoded;
  DecodeFileRecord(chain, file_, span, encodeZelkaCode, nullptr, "after", after_.size(), 16384,
                   &decoded);
  EXPECT_TRUE(decoded.opened);
  EXPECT_TRUE(decoded.bytes == after_);
  EXPECT_TRUE(decoded.checksumHeld);
  // A size the workers would have to hold whole beyond 32 bits is not opened.
  DecodeFileRecord(chain, file_, span, encodeZelkaCode, nullptr, "after", k4G, 16384, &decoded);
  EXPECT_FALSE(decoded.opened);
  EXPECT_TRUE(decoded.bytes.empty());
}

// Cut off before its end, the big file's record claims more than the file
// holds: its entry and those after it stay readable as far as the bytes go,
// and a read stops at the end of the file.
TEST_F(ArchiveLargeTest, ACutArchiveReadsShort) {
  ASSERT_EQ(k4G + 100, file_.Seek(static_cast<int64_t>(k4G + 100), fromBegin));
  ASSERT_EQ(resultSuccess, file_.SetEndOfFile());
  ASSERT_EQ(0u, file_.Seek(0, fromBegin));
  ZELKAArchive archive;
  ASSERT_EQ(resultSuccess, archive.Open(&file_, nullptr));
  ASSERT_EQ(resultSuccess, archive.OpenFileData("big", nullptr));
  const uint64_t near = k4G - kPiece;
  ASSERT_EQ(near, archive.Seek(static_cast<int64_t>(near), fromBegin));
  Bytes got(kPiece);
  const unsigned n = archive.Read(got.data(), kPiece);
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, kPiece);
  EXPECT_EQ(0u, archive.Read(got.data(), kPiece));
  (void)archive.CloseFileData();  // raw: nothing to verify
  EXPECT_FALSE(ReadWhole(archive, "after", nullptr).opened);
}

}  // namespace
