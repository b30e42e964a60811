#include "base/block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/cpu.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Every byte differs from its neighbours, so a byte moved to the wrong place
// or taken from the wrong place shows.
Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 7 + i / 251 + 1);
  return b;
}

// The meaning of an overlapping move: through a separate temporary.
void ReferenceMove(Bytes& b, size_t dst, size_t src, size_t n) {
  Bytes tmp(b.begin() + src, b.begin() + src + n);
  for (size_t i = 0; i < n; ++i) b[dst + i] = tmp[i];
}

void ReferenceFill(Bytes& b, size_t at, unsigned char value, size_t n) {
  for (size_t i = 0; i < n; ++i) b[at + i] = value;
}

// Runs with the streaming path enabled (as detected) and restores the
// feature word afterwards.
class BlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetProcessorFeatures();
    DetectProcessorFeatures(0);
  }
  void TearDown() override {
    ClearProcessorFeatures(~0u);
    DetectProcessorFeatures(saved_);
  }

  // Moves n bytes from src to src + shift in a pristine buffer and compares
  // the whole buffer, the bytes around the range included, with the
  // reference. Returns false (after reporting) on the first difference.
  bool CheckMove(void (*move)(void*, const void*, unsigned), const Bytes& pristine, size_t src,
                 long shift, size_t n) {
    Bytes got = pristine, want = pristine;
    const long dstAt = static_cast<long>(src) + shift;
    if (dstAt < 0 || static_cast<size_t>(dstAt) + n > got.size() || src + n > got.size()) {
      ADD_FAILURE() << "test case outside its buffer";
      return false;
    }
    const size_t dst = static_cast<size_t>(dstAt);
    move(got.data() + dst, got.data() + src, static_cast<unsigned>(n));
    ReferenceMove(want, dst, src, n);
    if (got == want) return true;
    ADD_FAILURE() << "move of " << n << " bytes from offset " << src << " to " << dst;
    return false;
  }

  bool CheckFill(void (*fill)(void*, int, unsigned), size_t bufferSize, size_t at, size_t n) {
    Bytes got = Pattern(bufferSize), want = got;
    fill(got.data() + at, 0x1A5, static_cast<unsigned>(n));  // only the low byte counts
    ReferenceFill(want, at, 0xA5, n);
    if (got == want) return true;
    ADD_FAILURE() << "fill of " << n << " bytes at offset " << at;
    return false;
  }

  unsigned saved_ = 0;
};

TEST_F(BlockTest, StreamingMoveIsRightForEverySizeAlignmentAndOverlap) {
  if (!(GetProcessorFeatures() & cpuSSE)) GTEST_SKIP() << "no streaming path here";
  const Bytes pristine = Pattern(1400);
  // Shifts from -40 to 40 give every destination alignment against every
  // source alignment, overlapping both ways and, for short blocks, apart.
  for (size_t n = 0; n <= 300; ++n) {
    for (size_t align = 0; align < 16; ++align) {
      for (long shift = -40; shift <= 40; ++shift) {
        if (!CheckMove(BlockMoveStreaming, pristine, 520 + align, shift, n)) return;
      }
      for (long shift : {-400L, -64L, 64L, 400L}) {
        if (!CheckMove(BlockMoveStreaming, pristine, 520 + align, shift, n)) return;
      }
    }
  }
}

TEST_F(BlockTest, StreamingMoveIsRightThroughThePrefetchLoop) {
  for (size_t n : {511u, 575u, 576u, 577u, 1000u, 4099u, (1u << 20) + 3}) {
    const Bytes pristine = Pattern(3 * n + 4096);
    const long apart = static_cast<long>(n) + 64;
    for (size_t align : {0u, 1u, 8u, 15u}) {
      for (long shift : {-apart, -1000L, -17L, -16L, -1L, 1L, 16L, 17L, 1000L, apart}) {
        if (!CheckMove(BlockMoveStreaming, pristine, n + 2048 + align, shift, n)) return;
      }
    }
  }
}

TEST_F(BlockTest, StreamingFillIsRightForEverySizeAndAlignment) {
  if (!(GetProcessorFeatures() & cpuSSE)) GTEST_SKIP() << "no streaming path here";
  for (size_t n = 0; n <= 300; ++n) {
    for (size_t align = 0; align < 16; ++align) {
      if (!CheckFill(BlockFillStreaming, 400, 32 + align, n)) return;
    }
  }
  for (size_t n : {1000u, 4099u, (1u << 20) + 3}) {
    if (!CheckFill(BlockFillStreaming, n + 64, 7, n)) return;
  }
}

TEST_F(BlockTest, FillIsRightOnBothSidesOfTheStreamingThreshold) {
  for (size_t n :
       {kBlockFillStreamThreshold - 1, kBlockFillStreamThreshold, kBlockFillStreamThreshold + 5}) {
    if (!CheckFill(BlockFill, n + 40, 3, n)) return;
  }
}

TEST_F(BlockTest, ZeroBytesWriteNothing) {
  Bytes b = Pattern(64);
  const Bytes before = b;
  for (auto fill : {BlockFill, BlockFillStreaming}) fill(b.data() + 1, 0, 0);
  for (auto move : {BlockMove, BlockMoveStreaming}) move(b.data() + 1, b.data() + 9, 0);
  EXPECT_EQ(before, b);
  // Empty blocks may come without a buffer at all.
  BlockFill(nullptr, 0, 0);
  BlockMove(nullptr, nullptr, 0);
}

TEST_F(BlockTest, PublicRoutinesAndTheFallbackWithoutSSE) {
  const Bytes pristine = Pattern(600);
  for (bool withSSE : {true, false}) {
    SCOPED_TRACE(withSSE ? "with SSE" : "without SSE");
    if (!withSSE) ClearProcessorFeatures(cpuSSE);
    for (auto move : {BlockMove, BlockMoveStreaming}) {
      for (size_t n : {1u, 15u, 200u}) {
        for (long shift : {-7L, -1L, 1L, 7L, 250L}) {
          if (!CheckMove(move, pristine, 101, shift, n)) return;
        }
      }
    }
    for (auto fill : {BlockFill, BlockFillStreaming}) {
      for (size_t n : {1u, 15u, 200u}) {
        if (!CheckFill(fill, 300, 33, n)) return;
      }
    }
  }
}

}  // namespace
