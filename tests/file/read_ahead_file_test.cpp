#include "file/read_ahead_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A file over a string that counts the transfers and moves asked of it.
class CountingFile : public VRBFileObject {
 public:
  explicit CountingFile(std::string data) : data_(std::move(data)) { openFlags = fileRead; }
  VRBFileObject* Duplicate() override { return nullptr; }
  unsigned Read(void* buffer, unsigned count) override {
    ++reads;
    const size_t at = position_ < data_.size() ? position_ : data_.size();
    const size_t n = std::min<size_t>(count, data_.size() - at);
    data_.copy(static_cast<char*>(buffer), n, at);
    position_ += n;
    return static_cast<unsigned>(n);
  }
  unsigned Write(const void*, unsigned) override { return 0; }
  uint64_t GetLength() override { return data_.size(); }
  uint64_t Seek(int64_t offset, int origin) override {
    ++seeks;
    if (origin != fromBegin) return kInvalidPosition;
    position_ = static_cast<uint64_t>(offset);
    return position_;
  }
  uint64_t GetPosition() override { return position_; }
  unsigned reads = 0;
  unsigned seeks = 0;

 private:
  std::string data_;
  uint64_t position_ = 0;
};

std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  return data;
}

TEST(ReadAheadFileTest, DeliversWhatTheFileHoldsAtEveryPositionAndSize) {
  constexpr uint64_t kBlock = EReadAheadFile::kBlockSize;
  const std::string data = Pattern(3 * kBlock + 1000);
  const struct {
    uint64_t at;
    unsigned count;
  } kReads[] = {
      {0, 16},                       // the first block
      {16, 100},                     // from it again
      {kBlock - 10, 20},             // across two blocks
      {10, 3},                       // back into a block no longer held
      {kBlock + 5, kBlock},          // a block's size: straight from the file
      {2 * kBlock + 1, 2 * kBlock},  // across the end: only what is there
      {3 * kBlock + 990, 4},         // the last bytes
      {3 * kBlock + 1000, 8},        // at the end: nothing
      {5 * kBlock, 8},               // beyond it: nothing
  };
  CountingFile file(data);
  EReadAheadFile view(&file);
  EXPECT_EQ(unsigned{fileRead}, view.openFlags);
  for (const auto& r : kReads) {
    SCOPED_TRACE(r.at);
    ASSERT_EQ(r.at, view.Seek(static_cast<int64_t>(r.at), fromBegin));
    std::vector<char> got(r.count);
    const std::string want = r.at < data.size() ? data.substr(r.at, r.count) : std::string();
    ASSERT_EQ(want.size(), view.Read(got.data(), r.count));
    EXPECT_EQ(want, std::string(got.data(), want.size()));
    EXPECT_EQ(r.at + want.size(), view.GetPosition());
  }
  // Seeks as a file's, none of them through to the file.
  const unsigned seeks = file.seeks;
  EXPECT_EQ(kInvalidPosition, view.Seek(-1, fromBegin));
  EXPECT_EQ(5 * kBlock, view.GetPosition()) << "a refused seek leaves the position";
  EXPECT_EQ(data.size() - 4, view.Seek(-4, fromEnd));
  EXPECT_EQ(data.size() - 2, view.Seek(2, fromCurrent));
  EXPECT_EQ(seeks, file.seeks);
  EXPECT_EQ(0u, view.Write("x", 1));
}

TEST(ReadAheadFileTest, SmallReadsInOrderCostOneTransferPerBlock) {
  const std::string data = Pattern(4 * EReadAheadFile::kBlockSize);
  CountingFile file(data);
  EReadAheadFile view(&file);
  // Records of 170 bytes with a header of 16 and a checksum of 4 read
  // apart, as an archive's reader reads them.
  std::string got;
  char buffer[170];
  for (uint64_t at = 0; at + 190 <= data.size(); at += 190) {
    ASSERT_EQ(at, view.Seek(static_cast<int64_t>(at), fromBegin));
    ASSERT_EQ(16u, view.Read(buffer, 16));
    got.append(buffer, 16);
    ASSERT_EQ(170u, view.Read(buffer, 170));
    got.append(buffer, 170);
    ASSERT_EQ(4u, view.Read(buffer, 4));
    got.append(buffer, 4);
  }
  EXPECT_EQ(data.substr(0, got.size()), got);
  EXPECT_EQ(4u, file.reads);
  EXPECT_EQ(0u, file.seeks);
}

}  // namespace
