// Adaptive frequency model of the arithmetic coder: up to 257 symbols (the
// byte values and the escape) with counts kept in descending order, halved
// when their total reaches kModelHalvingTotal. The nodes of the ZELKA context
// tree are frequency models too and use the hit counters of the child slots
// (the tree keeps the child numbers itself, apart from the models).
#ifndef TESSARC_CODEC_FREQUENCY_MODEL_H_
#define TESSARC_CODEC_FREQUENCY_MODEL_H_

#include <cstdint>
#include <cstring>

#include "codec/bit_ops.h"

constexpr int kEscapeSymbol = -1;
constexpr int kModelEntries = 257;  // 256 byte values and the escape
// The entry arrays are padded to whole groups of 8 for vector scans.
constexpr int kModelEntrySpace = 264;
constexpr int kModelChildSlots = 128;
constexpr uint32_t kModelHalvingTotal = 8192;

// Entries are kept as two parallel arrays: entry i is {count[i], symbol[i]}.
// Invariants: entries 0 .. symbolCount-1 are in use, each count >= 1, counts
// never increase with the index, total is the sum of the counts in use and
// stays at most kModelHalvingTotal (UpdateCount halves at that total;
// AddSymbol may reach it once). Symbols past the entries in use are
// kNoSymbol.
constexpr int16_t kNoSymbol = 0x7FFF;
struct FrequencyModel {
  uint32_t total;
  uint32_t symbolCount;
  uint16_t count[kModelEntrySpace];
  int16_t symbol[kModelEntrySpace];
  // Hit counters of the child slots.
  uint16_t hits[kModelChildSlots];
};

// Makes m a full model: the byte values 0..255 in ascending order, then the
// escape, each with count 1; all hit counters 0.
void InitModel(FrequencyModel& m);
// An empty model (no entries, total 0) with all hit counters 0.
void ClearModel(FrequencyModel& m);
// Counts one more occurrence of entry i, keeps the order (the entry moves in
// front of every entry whose count is now smaller, never past an equal one)
// and halves the model when the total reaches kModelHalvingTotal. Returns the
// entry's new index. Defined below, inline for the coders' loops.
inline int UpdateCount(FrequencyModel& m, int i);
// Appends symbol s with count 1. REQUIRES: symbolCount < kModelEntries.
void AddSymbol(FrequencyModel& m, int s);
// Every count becomes (count + 1) / 2 and every hit counter hit / 2; the order
// is kept and total recomputed.
void HalveCounts(FrequencyModel& m);

// Hot lookups, inline for the coders' loops.

// Index of the first entry holding symbol s, or -1.
inline int FindSymbol(const FrequencyModel& m, int s) {
#if TESSARC_CODEC_SSE2
  // Eight symbols at a time; the padding never matches a symbol in use.
  const __m128i target = _mm_set1_epi16(static_cast<short>(s));
  for (uint32_t i = 0; i < m.symbolCount; i += 8) {
    const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.symbol + i));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi16(group, target));
    if (hits != 0) {
      const uint32_t index =
          i + static_cast<uint32_t>(LowestSetBit(static_cast<uint32_t>(hits))) / 2;
      return index < m.symbolCount ? static_cast<int>(index) : -1;
    }
  }
  return -1;
#else
  for (uint32_t i = 0; i < m.symbolCount; ++i) {
    if (m.symbol[i] == s) return static_cast<int>(i);
  }
  return -1;
#endif
}

// The sum of the counts of entries 0 .. i-1.
inline uint32_t CountsBefore(const FrequencyModel& m, int i) {
  uint32_t sum = 0;
  int k = 0;
#if TESSARC_CODEC_SSE2
  // Every partial sum is at most the total, which fits 16 bits.
  __m128i acc = _mm_setzero_si128();
  for (; k + 8 <= i; k += 8) {
    acc = _mm_add_epi16(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.count + k)));
  }
  acc = _mm_add_epi16(acc, _mm_srli_si128(acc, 8));
  acc = _mm_add_epi16(acc, _mm_srli_si128(acc, 4));
  acc = _mm_add_epi16(acc, _mm_srli_si128(acc, 2));
  sum = static_cast<uint32_t>(_mm_cvtsi128_si32(acc)) & 0xFFFF;
#endif
  for (; k < i; ++k) sum += m.count[k];
  return sum;
}

// FindSymbol and CountsBefore in one pass: the index of the first entry
// holding s, or -1; *before gets the sum of the counts before it (when found).
inline int FindSymbolCounting(const FrequencyModel& m, int s, uint32_t* before) {
#if TESSARC_CODEC_SSE2
  const __m128i target = _mm_set1_epi16(static_cast<short>(s));
  const __m128i lanes = _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0);
  // Every partial sum is at most the total, which fits 16 bits.
  __m128i acc = _mm_setzero_si128();
  for (uint32_t i = 0; i < m.symbolCount; i += 8) {
    const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.symbol + i));
    const __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.count + i));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi16(group, target));
    if (hits == 0) {
      acc = _mm_add_epi16(acc, counts);
      continue;
    }
    const int lane = LowestSetBit(static_cast<uint32_t>(hits)) / 2;
    const uint32_t index = i + static_cast<uint32_t>(lane);
    if (index >= m.symbolCount) return -1;
    const __m128i earlier = _mm_cmplt_epi16(lanes, _mm_set1_epi16(static_cast<short>(lane)));
    acc = _mm_add_epi16(acc, _mm_and_si128(counts, earlier));
    acc = _mm_add_epi16(acc, _mm_srli_si128(acc, 8));
    acc = _mm_add_epi16(acc, _mm_srli_si128(acc, 4));
    acc = _mm_add_epi16(acc, _mm_srli_si128(acc, 2));
    *before = static_cast<uint32_t>(_mm_cvtsi128_si32(acc)) & 0xFFFF;
    return static_cast<int>(index);
  }
  return -1;
#else
  uint32_t sum = 0;
  for (uint32_t i = 0; i < m.symbolCount; ++i) {
    if (m.symbol[i] == s) {
      *before = sum;
      return static_cast<int>(i);
    }
    sum += m.count[i];
  }
  return -1;
#endif
}

// The entry whose counts cover the value e: the first i with count[0] + ...
// + count[i] > e, or -1 when e is at least the sum of all counts; *before
// gets the sum of the counts before it (when found). The plain form, and the
// one the coders use (vector scans where there are any), which agree for every
// model that keeps the invariants and every e below 0x8000.
inline int FindEntryPlain(const FrequencyModel& m, uint32_t e, uint32_t* before) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < m.symbolCount; ++i) {
    if (e < sum + m.count[i]) {
      *before = sum;
      return static_cast<int>(i);
    }
    sum += m.count[i];
  }
  return -1;
}

#if TESSARC_CODEC_SSE2
// The inclusive running sums of the eight counts from i on, plus base.
inline __m128i RunningSums(const FrequencyModel& m, uint32_t i, __m128i base) {
  __m128i sums = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.count + i));
  sums = _mm_add_epi16(sums, _mm_slli_si128(sums, 2));
  sums = _mm_add_epi16(sums, _mm_slli_si128(sums, 4));
  sums = _mm_add_epi16(sums, _mm_slli_si128(sums, 8));
  return _mm_add_epi16(sums, base);
}
#endif

inline int FindEntry(const FrequencyModel& m, uint32_t e, uint32_t* before) {
#if TESSARC_CODEC_SSE2
  // Every partial sum is at most the total (8192), so signed 16-bit lanes and
  // compares hold; the zero counts of the padding never end a scan. Most
  // values fall in the first eight entries; past them, blocks of 32 are
  // summed whole until the one holding e, whose four groups of eight are
  // then compared at once.
  const __m128i target = _mm_set1_epi16(static_cast<short>(e));
  __m128i sums = RunningSums(m, 0, _mm_setzero_si128());
  int above = _mm_movemask_epi8(_mm_cmpgt_epi16(sums, target));
  if (above == 0) {
    uint32_t sum = static_cast<uint32_t>(_mm_extract_epi16(sums, 7));
    uint32_t i = 8;
    for (;; i += 32) {
      if (i >= m.symbolCount) return -1;
      const __m128i* p = reinterpret_cast<const __m128i*>(m.count + i);
      __m128i block = _mm_add_epi16(_mm_add_epi16(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                    _mm_add_epi16(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
      block = _mm_add_epi16(block, _mm_srli_si128(block, 8));
      block = _mm_add_epi16(block, _mm_srli_si128(block, 4));
      block = _mm_add_epi16(block, _mm_srli_si128(block, 2));
      const uint32_t blockSum = static_cast<uint32_t>(_mm_cvtsi128_si32(block)) & 0xFFFF;
      if (e < sum + blockSum) break;
      sum += blockSum;
    }
    alignas(16) uint16_t lanes[32];
    __m128i base = _mm_set1_epi16(static_cast<short>(sum));
    uint64_t aboveAll = 0;
    for (int g = 0; g < 4; ++g) {
      sums = RunningSums(m, i + 8 * static_cast<uint32_t>(g), base);
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 8 * g), sums);
      aboveAll |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpgt_epi16(sums, target)))
                  << (16 * g);
      base = _mm_shufflehi_epi16(sums, _MM_SHUFFLE(3, 3, 3, 3));
      base = _mm_unpackhi_epi64(base, base);
    }
    if (aboveAll == 0) return -1;
    const auto k = static_cast<uint32_t>(LowestSetBit(aboveAll)) / 2;
    i += k;
    if (i >= m.symbolCount) return -1;
    *before = lanes[k] - m.count[i];
    return static_cast<int>(i);
  }
  const uint32_t lane = static_cast<uint32_t>(LowestSetBit(static_cast<uint32_t>(above))) / 2;
  if (lane >= m.symbolCount) return -1;
  alignas(16) uint16_t lanes[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
  *before = lanes[lane] - m.count[lane];
  return static_cast<int>(lane);
#else
  return FindEntryPlain(m, e, before);
#endif
}

// The first index of the run of entries ending at i whose counts equal
// count[i]. The entries before i hold counts >= count[i], so the run is
// where the counts before i stop exceeding it.
inline int RunStart(const FrequencyModel& m, int i) {
  const uint16_t c = m.count[i];
  int j = i;
#if TESSARC_CODEC_SSE2
  // Eight counts at a time, backwards; every count fits a signed 16 bits.
  const __m128i limit = _mm_set1_epi16(static_cast<short>(c));
  for (; j >= 8; j -= 8) {
    const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.count + j - 8));
    const int above = _mm_movemask_epi8(_mm_cmpgt_epi16(group, limit));
    if (above != 0) return j - 8 + HighestSetBit(static_cast<uint32_t>(above)) / 2 + 1;
  }
  // The run starts in the first group, where the counts above c are the
  // first lanes: the run starts at the first lane that is not.
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.count));
  const int above = _mm_movemask_epi8(_mm_cmpgt_epi16(first, limit));
  return LowestSetBit(~static_cast<uint32_t>(above)) / 2;
#else
  while (j > 0 && m.count[j - 1] == c) --j;
  return j;
#endif
}

inline int UpdateCount(FrequencyModel& m, int i) {
  // The entry passes exactly the run of its old count just before it; those
  // entries keep that count, so only the symbols move.
  const int16_t s = m.symbol[i];
  const int j = RunStart(m, i);
#if TESSARC_CODEC_SSE2
  // Up to eight symbols move without a branch: the eight slots after j (or
  // the last eight when j is the last entry, which moves none) take their
  // predecessor where they are at most i.
  if (i - j <= 8) {
    const int w = j < kModelEntrySpace - 8 ? j : kModelEntrySpace - 9;
    const __m128i moving = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.symbol + w));
    const __m128i staying = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.symbol + w + 1));
    const __m128i take = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(i - j)),
                                         _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(m.symbol + w + 1),
                     _mm_or_si128(_mm_and_si128(take, moving), _mm_andnot_si128(take, staying)));
  } else {
    std::memmove(&m.symbol[j + 1], &m.symbol[j], (i - j) * sizeof(m.symbol[0]));
  }
#else
  if (j < i) std::memmove(&m.symbol[j + 1], &m.symbol[j], (i - j) * sizeof(m.symbol[0]));
#endif
  m.symbol[j] = s;
  ++m.count[j];
  if (++m.total >= kModelHalvingTotal) HalveCounts(m);
  return j;
}

// The number of doublings of a count c (at least 1) that reach the total t:
// an estimate of the bits needed to code a symbol of count c.
inline uint32_t CostOfCount(uint32_t c, uint32_t t) {
  if (c >= t) return 0;
  // c << bits has the top bit of t; one doubling more if still below t.
  uint32_t bits = static_cast<uint32_t>(HighestSetBit(t) - HighestSetBit(c));
  return (c << bits) >= t ? bits : bits + 1;
}

// The same for symbol s of m. REQUIRES: s is known to m.
inline uint32_t CostInBits(const FrequencyModel& m, int s) {
  return CostOfCount(m.count[FindSymbol(m, s)], m.total);
}

#endif  // TESSARC_CODEC_FREQUENCY_MODEL_H_
