#include "base/block.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/cpu.h"

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#define TESSARC_BLOCK_SSE 1
#include <xmmintrin.h>
// Only SSE (not SSE2) is assumed: the streaming stores and the loads are the
// single-precision forms, which move the bits unchanged.
#if defined(__GNUC__) && !defined(__SSE__)
#define TESSARC_TARGET_SSE __attribute__((target("sse")))
#endif
#endif
#ifndef TESSARC_TARGET_SSE
#define TESSARC_TARGET_SSE
#endif

#ifdef TESSARC_BLOCK_SSE

namespace {

// How far ahead of the source the move prefetches.
constexpr size_t kPrefetchDistance = 512;

size_t BytesTo16(const void* p) { return (0 - reinterpret_cast<uintptr_t>(p)) & 15; }
size_t BytesAbove16(const void* p) { return reinterpret_cast<uintptr_t>(p) & 15; }

float* AsFloats(unsigned char* p) { return reinterpret_cast<float*>(p); }
const float* AsFloats(const unsigned char* p) { return reinterpret_cast<const float*>(p); }

TESSARC_TARGET_SSE void FillStreamed(unsigned char* d, int value, size_t n) {
  size_t head = BytesTo16(d);
  if (head > n) head = n;
  std::memset(d, value, head);
  d += head;
  n -= head;
  uint32_t pattern = 0x01010101u * static_cast<unsigned char>(value);
  float lane;
  std::memcpy(&lane, &pattern, sizeof(lane));
  const __m128 v = _mm_set1_ps(lane);
  // d is 16-aligned from here on.
  for (; n >= 64; n -= 64, d += 64) {
    _mm_stream_ps(AsFloats(d), v);
    _mm_stream_ps(AsFloats(d + 16), v);
    _mm_stream_ps(AsFloats(d + 32), v);
    _mm_stream_ps(AsFloats(d + 48), v);
  }
  for (; n >= 16; n -= 16, d += 16) _mm_stream_ps(AsFloats(d), v);
  // Orders the streamed stores before any later ordinary store.
  _mm_sfence();
  std::memset(d, value, n);
}

// Copies 64 bytes. Every load comes before every store, so the step is right
// for ranges that overlap within it.
TESSARC_TARGET_SSE inline void Move64(unsigned char* d, const unsigned char* s) {
  __m128 a = _mm_loadu_ps(AsFloats(s));
  __m128 b = _mm_loadu_ps(AsFloats(s + 16));
  __m128 c = _mm_loadu_ps(AsFloats(s + 32));
  __m128 e = _mm_loadu_ps(AsFloats(s + 48));
  _mm_stream_ps(AsFloats(d), a);
  _mm_stream_ps(AsFloats(d + 16), b);
  _mm_stream_ps(AsFloats(d + 32), c);
  _mm_stream_ps(AsFloats(d + 48), e);
}

// REQUIRES: s > d (or no overlap). Each step reads source bytes at or above
// the ones it overwrites, so nothing is overwritten before it is read.
TESSARC_TARGET_SSE void MoveForwardStreamed(unsigned char* d, const unsigned char* s, size_t n) {
  size_t head = BytesTo16(d);
  if (head > n) head = n;
  std::memmove(d, s, head);
  d += head;
  s += head;
  n -= head;
  for (; n >= 64 + kPrefetchDistance; n -= 64, d += 64, s += 64) {
    _mm_prefetch(reinterpret_cast<const char*>(s + kPrefetchDistance), _MM_HINT_NTA);
    Move64(d, s);
  }
  for (; n >= 64; n -= 64, d += 64, s += 64) Move64(d, s);
  for (; n >= 16; n -= 16, d += 16, s += 16) _mm_stream_ps(AsFloats(d), _mm_loadu_ps(AsFloats(s)));
  _mm_sfence();
  std::memmove(d, s, n);
}

// REQUIRES: d > s. The mirror image of the forward move, from the ends down.
TESSARC_TARGET_SSE void MoveBackwardStreamed(unsigned char* d, const unsigned char* s, size_t n) {
  unsigned char* de = d + n;
  const unsigned char* se = s + n;
  size_t tail = BytesAbove16(de);
  if (tail > n) tail = n;
  de -= tail;
  se -= tail;
  std::memmove(de, se, tail);
  n -= tail;
  for (; n >= 64 + kPrefetchDistance; n -= 64) {
    de -= 64;
    se -= 64;
    _mm_prefetch(reinterpret_cast<const char*>(se - kPrefetchDistance), _MM_HINT_NTA);
    Move64(de, se);
  }
  for (; n >= 64; n -= 64) {
    de -= 64;
    se -= 64;
    Move64(de, se);
  }
  for (; n >= 16; n -= 16) {
    de -= 16;
    se -= 16;
    _mm_stream_ps(AsFloats(de), _mm_loadu_ps(AsFloats(se)));
  }
  _mm_sfence();
  std::memmove(d, s, n);
}

bool HaveSSE() { return (GetProcessorFeatures() & cpuSSE) != 0; }

}  // namespace

void BlockFillStreaming(void* dst, int value, unsigned n) {
  if (n == 0) return;
  if (!HaveSSE()) {
    std::memset(dst, value, n);
    return;
  }
  FillStreamed(static_cast<unsigned char*>(dst), value, n);
}

void BlockMoveStreaming(void* dst, const void* src, unsigned n) {
  if (n == 0 || dst == src) return;
  if (!HaveSSE()) {
    std::memmove(dst, src, n);
    return;
  }
  auto* d = static_cast<unsigned char*>(dst);
  auto* s = static_cast<const unsigned char*>(src);
  if (reinterpret_cast<uintptr_t>(s) > reinterpret_cast<uintptr_t>(d)) {
    MoveForwardStreamed(d, s, n);
  } else {
    MoveBackwardStreamed(d, s, n);
  }
}

#else  // not x86: the C library's routines are the fast path.

void BlockFillStreaming(void* dst, int value, unsigned n) {
  if (n != 0) std::memset(dst, value, n);
}

void BlockMoveStreaming(void* dst, const void* src, unsigned n) {
  if (n != 0) std::memmove(dst, src, n);
}

#endif
