// Bit scans and the vector instructions of the coders' hot loops.
// TESSARC_CODEC_SSE2 is 1 where SSE2 can be used (every x86-64 processor);
// elsewhere the loops take their plain form.
#ifndef TESSARC_CODEC_BIT_OPS_H_
#define TESSARC_CODEC_BIT_OPS_H_

#include <cstdint>

#if defined(_MSC_VER)
#include <intrin.h>
#endif

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TESSARC_CODEC_SSE2 1
#else
#define TESSARC_CODEC_SSE2 0
#endif

// Index of the lowest set bit. REQUIRES: x != 0.
inline int LowestSetBit(uint64_t x) {
#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_ARM64))
  unsigned long index;
  _BitScanForward64(&index, x);
  return static_cast<int>(index);
#elif defined(_MSC_VER)
  unsigned long index;
  if (static_cast<uint32_t>(x) != 0) {
    _BitScanForward(&index, static_cast<uint32_t>(x));
    return static_cast<int>(index);
  }
  _BitScanForward(&index, static_cast<uint32_t>(x >> 32));
  return static_cast<int>(index) + 32;
#else
  return __builtin_ctzll(x);
#endif
}

// Index of the highest set bit. REQUIRES: x != 0.
inline int HighestSetBit(uint32_t x) {
#if defined(_MSC_VER)
  unsigned long index;
  _BitScanReverse(&index, x);
  return static_cast<int>(index);
#else
  return 31 - __builtin_clz(x);
#endif
}

#endif  // TESSARC_CODEC_BIT_OPS_H_
