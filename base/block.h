// BlockFill and BlockMove: the fill and the overlap-safe copy behind every
// bulk fill and copy of the heap, the memory file and the stream buffer.
#ifndef TESSARC_BASE_BLOCK_H_
#define TESSARC_BASE_BLOCK_H_

#include <cstring>

// Fills of at least this many bytes take the streaming path when the feature
// word has cpuSSE (base/cpu.h): non-temporal stores that bypass the caches, so
// that a large fill does not evict the working set. Smaller blocks fit the
// caches, where the C library's memset is faster; bench/block measures where
// the two cross (between 8 and 16 MB on the machine this was tuned on).
constexpr unsigned kBlockFillStreamThreshold = 16u << 20;

// Sets n bytes at dst to the low byte of value. With n = 0 nothing is
// written and dst may be null.
inline void BlockFill(void* dst, int value, unsigned n);

// Copies n bytes from src to dst. The ranges may overlap in either direction:
// dst ends up holding what src held before the call. With n = 0 nothing is
// written and either pointer may be null.
//
// It is the C library's memmove at every size: in bench/block (up to 128 MB)
// memmove was at least as fast as the streaming move, and on overlapping
// blocks several times faster; it streams blocks far beyond the caches by
// itself.
inline void BlockMove(void* dst, const void* src, unsigned n);

// The streaming paths, for any n (tests and the benchmark call them
// directly): the ends by the C library, the aligned middle by 16-byte
// non-temporal stores, then a store fence. Without cpuSSE, or on a processor
// other than x86, they are the C library's memset and memmove. Same contracts
// as above.
void BlockFillStreaming(void* dst, int value, unsigned n);
void BlockMoveStreaming(void* dst, const void* src, unsigned n);

inline void BlockFill(void* dst, int value, unsigned n) {
  // One comparison: n = 0 wraps around to the streaming call, which returns
  // at once.
  if (n - 1 < kBlockFillStreamThreshold - 1) {
    std::memset(dst, value, n);
  } else {
    BlockFillStreaming(dst, value, n);
  }
}

inline void BlockMove(void* dst, const void* src, unsigned n) {
  if (n != 0) std::memmove(dst, src, n);
}

#endif  // TESSARC_BASE_BLOCK_H_
