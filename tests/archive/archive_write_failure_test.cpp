// Writing onto a file that stops taking bytes (a full disk, or the 32-bit
// limit of positions): the call that could not write its bytes says so, so
// that a damaged archive never looks finished.
#include <gtest/gtest.h>

#include <string>

#include "archive/zelka_archive.h"
#include "codec/seal_stream.h"
#include "tests/archive/archive_test_util.h"

namespace {

using namespace archive_test;

const char kRootWriteFailed[] = "ルートディレクトリの書き出しに失敗しました。\n";

std::vector<Node> SmallTree() {
  return {File("r", encodeRaw, MakeData(50, 1)), File("z", encodeZelkaCode, MakeData(200, 2)),
          Directory("sub", {File("b", encodeBshfCrypt, MakeData(40, 3, true)),
                            File("zc", encodeZelkaCrypt, MakeData(100, 4))}),
          File("after", encodeRaw, MakeData(5, 5))};
}

// Every byte the archive writes for the first time matters: whichever write
// the disk cuts, some call of the packing sequence reports it.
TEST(ArchiveWriteFailureTest, EveryShortWriteIsReported) {
  const std::vector<Node> tree = SmallTree();
  const Bytes full = ArchiveBytes(tree);
  TraceCapture quiet;
  for (unsigned limit = 0; limit < full.size(); ++limit) {
    FullDiskFile disk(limit);
    EXPECT_FALSE(WriteArchive(&disk, tree, "secret"))
        << "nothing reported with room for " << limit << " bytes";
  }
  FullDiskFile roomy(static_cast<unsigned>(full.size()));
  EXPECT_TRUE(WriteArchive(&roomy, tree, "secret"));
  EXPECT_TRUE(Contents(roomy) == full);
}

// The same for each write alone, the disk taking everything else: a failed
// directory rewrite, coder hand-over or checksum is reported even when later
// writes succeed. Only the container's in-place rewrite of a record header's
// length is traced without a result (its contract).
TEST(ArchiveWriteFailureTest, EachFailedWriteIsReported) {
  const std::vector<Node> tree = SmallTree();
  TraceCapture quiet;
  unsigned checked = 0;
  for (unsigned n = 0;; ++n) {
    FailingFile file(n);
    const bool written = WriteArchive(&file, tree, "secret");
    if (!file.Failed()) {
      EXPECT_TRUE(written);
      break;
    }
    if (file.FailedHeaderRewrite()) continue;
    EXPECT_FALSE(written) << "write " << n << " failed unreported";
    ++checked;
  }
  EXPECT_GE(checked, 10u);
}

class ShortWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    full_ = ArchiveBytes(SmallTree());
    root_ = RecordAt(full_, 64);
    rootEntries_ = ParseDirEntry(full_, root_);
  }
  size_t RecordOf(size_t i) const {
    return 64 + static_cast<size_t>(rootEntries_[i].recordPosition);
  }

  // Opens an archive of SmallTree() on a disk of limit bytes.
  ResultCode Open(unsigned limit) { return Open(limit, SmallTree()); }
  ResultCode Open(unsigned limit, const std::vector<Node>& tree) {
    (void)archive_.Close();  // before the disk it writes goes away
    disk_.reset(new FullDiskFile(limit));
    entries_.DeleteAll();
    BuildEntries(tree, &entries_);
    return archive_.Open(disk_.get(), &entries_);
  }
  // Writes root file i whole; returns Write's total.
  size_t WriteFile(size_t i, const char* password = "secret") {
    const Node node = SmallTree()[i];
    EXPECT_EQ(resultSuccess, archive_.OpenFileData(node.name.c_str(), password));
    return archive_.Write(node.data.data(), static_cast<unsigned>(node.data.size()));
  }

  Bytes full_;
  Record root_;
  std::vector<ParsedEntry> rootEntries_;
  std::unique_ptr<FullDiskFile> disk_;
  EEntryList entries_;
  ZELKAArchive archive_;
  TraceCapture trace_;
};

TEST_F(ShortWriteTest, CutRootDirectoryFailsOpen) {
  for (unsigned limit : {64u, 64u + 10, static_cast<unsigned>(root_.end()) - 1}) {
    SCOPED_TRACE(limit);
    trace_.Clear();
    EXPECT_EQ(resultGeneralError, Open(limit));
    EXPECT_TRUE(trace_.Saw(kRootWriteFailed));
    EXPECT_EQ(resultGeneralError, archive_.Close());  // tried once more
  }
}

TEST_F(ShortWriteTest, CutSubdirectoryDirectoryFailsDescendFile) {
  const Record sub = RecordAt(full_, RecordOf(2));
  ASSERT_EQ(resultSuccess, Open(static_cast<unsigned>(sub.data) + 20));
  WriteFile(0);
  ASSERT_EQ(resultSuccess, archive_.CloseFileData());
  WriteFile(1);
  ASSERT_EQ(resultSuccess, archive_.CloseFileData());
  EEntryList children;
  BuildEntries(SmallTree()[2].children, &children);
  EXPECT_EQ(resultGeneralError, archive_.DescendFile("sub", &children));
  EXPECT_EQ(resultGeneralError, archive_.Close());  // the level's rewrite is short too
}

TEST_F(ShortWriteTest, CutCodedDataOrChecksumFailsCloseFileData) {
  const Record z = RecordAt(full_, RecordOf(1));
  const struct {
    const char* what;
    size_t limit;
  } kCases[] = {
      {"record header", z.data - 4},
      {"coded data", z.data + 3},
      {"first checksum byte", z.end() - 4},
      {"last checksum byte", z.end() - 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (Open(static_cast<unsigned>(c.limit)) != resultSuccess) FAIL();
    WriteFile(0);
    ASSERT_EQ(resultSuccess, archive_.CloseFileData());
    if (c.limit < z.data) {
      EXPECT_EQ(resultGeneralError, archive_.OpenFileData("z", "secret"));
      continue;
    }
    // The coder holds the data until it finishes: Write takes it all.
    EXPECT_EQ(200u, WriteFile(1));
    EXPECT_EQ(resultGeneralError, archive_.CloseFileData());
  }
}

TEST_F(ShortWriteTest, CutRawOrEncipheredDataShowsInWrite) {
  const Record r = RecordAt(full_, RecordOf(0));
  ASSERT_EQ(resultSuccess, Open(static_cast<unsigned>(r.data) + 30));
  EXPECT_EQ(30u, WriteFile(0));
  EXPECT_EQ(resultSuccess, archive_.CloseFileData());  // a raw record has nothing more to write

  // The cipher hands over whole buffers of 16 KiB and stops taking data at
  // the first one the disk refuses; what it took before is counted.
  const Bytes noise = MakeData(100000, 9, true);
  ASSERT_EQ(resultSuccess, Open(50000, {File("big", encodeBshfCrypt, noise)}));
  ASSERT_EQ(resultSuccess, archive_.OpenFileData("big", "secret"));
  const size_t taken = WriteInPieces(archive_, noise);
  EXPECT_LT(taken, noise.size());
  EXPECT_EQ(taken, archive_.GetPosition());  // the count covers what the encoder took
  EXPECT_EQ(resultGeneralError, archive_.CloseFileData());
}

// An archive that reaches the largest position is cut there, coded data
// included, and the short write is reported like a full disk.
TEST(ArchiveSizeLimitTest, ArchiveNeverGrowsPastTheLargestPosition) {
  constexpr uint64_t kLimit = kMaxFilePosition;  // the furthest end a write may reach
  constexpr uint64_t kBase = kLimit - 64 - 2000;
  const Bytes noise = MakeData(40000, 9, true);
  for (uint32_t type : {encodeRaw, encodeZelkaCode, encodeBshfCrypt, encodeZelkaCrypt, encodeSeal,
                        encodeZelkaSeal, encodeZelka2Seal}) {
    if (IsSealed(type) && !SealAvailable()) continue;  // a build without sealing
    SCOPED_TRACE(type);
    SparseFile file;
    ASSERT_EQ(kBase, file.Seek(static_cast<int64_t>(kBase), fromBegin));
    EEntryList entries;
    entries.Add("big", 0, type, nullptr);
    ZELKAArchive archive;
    ASSERT_EQ(resultSuccess, archive.Open(&file, &entries));
    ASSERT_EQ(resultSuccess, archive.OpenFileData("big", "secret"));
    const size_t taken = WriteInPieces(archive, noise);
    const ResultCode closed = archive.CloseFileData();
    // Some call tells: Write came back short, or the coded data or its
    // checksum could not follow.
    EXPECT_TRUE(taken < noise.size() || closed == resultGeneralError);
    EXPECT_EQ(type == encodeRaw ? resultSuccess : resultGeneralError, closed);
    EXPECT_LE(file.FurthestEnd(), kLimit);
    (void)archive.Close();  // fails or not: only where it writes matters here
    EXPECT_LE(file.FurthestEnd(), kLimit);
  }
  // A directory that does not fit fails Open.
  SparseFile file;
  ASSERT_EQ(kLimit - 64 - 100, file.Seek(static_cast<int64_t>(kLimit - 64 - 100), fromBegin));
  EEntryList entries;
  for (int i = 0; i < 5; ++i) {
    entries.Add(("entry-" + std::to_string(i)).c_str(), 0, encodeRaw, nullptr);
  }
  ZELKAArchive archive;
  TraceCapture trace;
  EXPECT_EQ(resultGeneralError, archive.Open(&file, &entries));
  EXPECT_TRUE(trace.Saw(kRootWriteFailed));
  EXPECT_LE(file.FurthestEnd(), kLimit);
}

}  // namespace
