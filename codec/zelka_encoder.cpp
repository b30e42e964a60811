// The ZELKA encoder: each byte is coded in the context node of the bytes
// before it, escaping to the root for a byte the node has not seen, or the
// next bytes are coded as a match of an earlier occurrence of the last byte
// or a run of it, when the cost estimate says that is cheaper.
#include <cstring>
#include <utility>

#include "codec/code_context.h"
#include "codec/zelka_model_internal.h"

namespace {

constexpr uint32_t kNoCandidate = 0x7FFFFFFF;

inline bool IsLittleEndian() {
  const uint16_t one = 1;
  uint8_t first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// Whether coding bytes[0..length) as literals, with the tree and models as
// they are, is estimated to cost at least `bound` bits; q is the context
// node of the first byte. The estimate only grows, so it stops once it
// reaches the bound.
bool LiteralsCostAtLeast(ZelkaModel& z, const FrequencyModel* q, const uint8_t* bytes,
                         uint32_t length, uint32_t bound) {
  uint32_t cost = 0;
  uint32_t recent = z.recent;
  for (uint32_t k = 0; k < length; ++k) {
    int depth;
    const FrequencyModel* node = k == 0 ? q : FindContext(z, recent, &depth);
    const uint8_t b = bytes[k];
    recent = (recent << 8) | b;
    int i = FindSymbol(*node, b);
    if (i >= 0) {
      cost += CostOfCount(node->count[i], node->total);
    } else {
      cost += CostInBits(*node, kEscapeSymbol) + CostInBits(z.root, b);
    }
    if (cost >= bound) return true;
  }
  return cost >= bound;
}

// Length of the common start of a and the history from position from, at
// most n bytes; eight bytes at a time where the history does not wrap.
uint32_t CommonLength(const ZelkaModel& z, const uint8_t* a, uint32_t from, uint32_t n) {
  uint32_t k = 0;
  if (IsLittleEndian() && from + n <= kZelkaHistorySize) {
    const uint8_t* h = z.history + from;
    for (; k + 8 <= n; k += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + k, 8);
      std::memcpy(&y, h + k, 8);
      if (x != y) return k + static_cast<uint32_t>(LowestSetBit(x ^ y)) / 8;
    }
  }
  while (k < n && a[k] == z.history[(from + k) & kZelkaHistoryMask]) ++k;
  return k;
}

// A set of ranks 1..256 of one byte value's occurrences: bit r - 1 stands
// for rank r.
struct RankSet {
  uint64_t bits[4];
};

// The bits shift..shift+63 of high:low. REQUIRES: shift < 64.
inline uint64_t ShiftPair(uint64_t high, uint64_t low, uint32_t shift) {
#if defined(__SIZEOF_INT128__)
  return static_cast<uint64_t>(((static_cast<unsigned __int128>(high) << 64) | low) >> shift);
#else
  return (low >> shift) | ((high << 1) << (63 - shift));
#endif
}

// The ranks of v's ring slots whose followers kFrom..kTo-1 equal
// data[kFrom..kTo), where the ring's newest slot is head.
template <int kFrom, int kTo>
RankSet RanksWhere(const ZelkaModel& z, uint8_t v, const uint8_t* data, uint8_t head) {
  uint64_t slots[4];
#if TESSARC_CODEC_SSE2
  __m128i keys[kTo];
  for (int k = kFrom; k < kTo; ++k) keys[k] = _mm_set1_epi8(static_cast<char>(data[k]));
  for (int w = 0; w < 4; ++w) {
    uint64_t bits = 0;
    for (int j = 0; j < 4; ++j) {
      const int slot = 64 * w + 16 * j;
      __m128i equal = _mm_set1_epi8(-1);
      for (int k = kFrom; k < kTo; ++k) {
        const __m128i bytes =
            _mm_load_si128(reinterpret_cast<const __m128i*>(z.followers[k][v] + slot));
        equal = _mm_and_si128(equal, _mm_cmpeq_epi8(bytes, keys[k]));
      }
      bits |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(equal))} << (16 * j);
    }
    slots[w] = bits;
  }
#else
  for (int w = 0; w < 4; ++w) {
    uint64_t bits = 0;
    for (int b = 0; b < 64; ++b) {
      bool equal = true;
      for (int k = kFrom; k < kTo; ++k) equal = equal && z.followers[k][v][64 * w + b] == data[k];
      bits |= uint64_t{equal} << b;
    }
    slots[w] = bits;
  }
#endif
  // Rank r lives in slot head + r - 1: rotate the slot set right by head,
  // first by whole words, then by the bits left.
  uint64_t s0 = slots[0], s1 = slots[1], s2 = slots[2], s3 = slots[3];
  if (head & 128) {
    std::swap(s0, s2);
    std::swap(s1, s3);
  }
  if (head & 64) {
    const uint64_t first = s0;
    s0 = s1;
    s1 = s2;
    s2 = s3;
    s3 = first;
  }
  const uint32_t shift = head & 63;
  RankSet ranks;
  ranks.bits[0] = ShiftPair(s1, s0, shift);
  ranks.bits[1] = ShiftPair(s2, s1, shift);
  ranks.bits[2] = ShiftPair(s3, s2, shift);
  ranks.bits[3] = ShiftPair(s0, s3, shift);
  return ranks;
}

// A model's entry of a symbol: its index (-1 for none) and the sum of the
// counts before it.
struct Entry {
  int index = -1;
  uint32_t before = 0;
};

inline Entry Find(const FrequencyModel& m, int s) {
  Entry e;
  e.index = FindSymbolCounting(m, s, &e.before);
  return e;
}

// The estimate of CostInBits for a found entry.
inline uint32_t Cost(const FrequencyModel& m, const Entry& e) {
  return CostOfCount(m.count[e.index], m.total);
}

struct MatchCandidate {
  uint32_t length = 0;  // 0 when no earlier occurrence gives 2 bytes or more
  uint32_t rank = 0;
};

// The match search: among the earlier occurrences of the last byte v, ranks 1
// to 255 (newest first, stopping at a slot whose history byte is no longer
// v), the longest common start of the history after the occurrence and the
// data, at most limit bytes and never reaching the current position; ties go
// to the lower rank. Only a length of 2 or more is ever used, so candidates
// that cannot reach 2 are not examined.
//
// Occurrences younger than the history (at most 65536 bytes back) still hold
// v and know the four bytes that followed them: only those whose followers
// equal the data's next bytes, as far as the length to beat requires, are
// compared with the history. Older ones follow the plain rules.
MatchCandidate FindMatch(const ZelkaModel& z, const uint8_t* data, uint32_t limit) {
  MatchCandidate best;
  if (limit < 2) return best;
  const uint8_t v = LastByte(z);
  const uint32_t* when = z.occurrences[v];
  const uint8_t head = z.ringHead[v];
  const auto now = static_cast<uint32_t>(z.appended);
  auto slotOf = [head](uint32_t rank) { return static_cast<uint8_t>(head + rank - 1); };

  // Ranks 1..young are young (ages grow with the rank): every occurrence in
  // the history is among the newest 256.
  const uint32_t young = z.windowCount[v] < kZelkaMaxRank ? z.windowCount[v] : kZelkaMaxRank;

  uint32_t bestLength = 1;  // a candidate must beat this to count
  // Examines the occurrence at slot (rank); true once nothing can beat it.
  auto consider = [&](uint8_t slot, uint32_t rank, uint32_t n) {
    if (n <= bestLength) return false;
    const uint32_t from = (static_cast<uint32_t>(when[slot]) + 1) & kZelkaHistoryMask;
    // Longer than bestLength only if byte bestLength matches too.
    if (z.history[(from + bestLength) & kZelkaHistoryMask] != data[bestLength]) return false;
    uint32_t k = CommonLength(z, data, from, n);
    if (k <= bestLength) return false;
    bestLength = k;
    best.length = k;
    best.rank = rank;
    return k == limit;
  };

  // Young candidates, found by their followers. Beating bestLength takes
  // the bytes up to bestLength, so once bestLength reaches 2 or 3 the set is
  // narrowed by the later followers. A candidate with n > bestLength lies
  // far enough back for the followers used to be valid, so none is lost.
  RankSet ranks = RanksWhere<0, 2>(z, v, data, head);
  int known = 2;  // leading bytes every rank in the set matches
  for (uint32_t w = 0; 64 * w < young; ++w) {
    uint64_t word = ranks.bits[w];  // the ranks of word w still to examine
    while (word != 0) {
      const uint32_t i = 64 * w + static_cast<uint32_t>(LowestSetBit(word));  // rank - 1
      if (i >= young) break;
      const int needed =
          bestLength < kZelkaFollowers ? static_cast<int>(bestLength) + 1 : kZelkaFollowers;
      if (needed > known) {
        static_assert(kZelkaFollowers == 4, "the narrowing steps below are for four followers");
        const RankSet more = needed == 3  ? RanksWhere<2, 3>(z, v, data, head)
                             : known == 3 ? RanksWhere<3, 4>(z, v, data, head)
                                          : RanksWhere<2, 4>(z, v, data, head);
        for (int k = 0; k < 4; ++k) ranks.bits[k] &= more.bits[k];
        word &= more.bits[w];
        known = needed;
        continue;
      }
      word &= word - 1;
      const uint8_t slot = slotOf(i + 1);
      const uint32_t age = now - when[slot];  // at most the history's size
      const uint32_t n = age - 1 < limit ? age - 1 : limit;
      if (consider(slot, i + 1, n)) return best;
    }
  }

  const uint32_t historyPosition = HistoryPosition(z);
  for (uint32_t rank = young + 1; rank <= kZelkaMaxRank; ++rank) {
    const uint8_t slot = slotOf(rank);
    const uint32_t position = when[slot] & kZelkaHistoryMask;
    if (z.history[position] != v) break;  // stale or unused slot
    const uint32_t distance = (historyPosition - position - 1) & kZelkaHistoryMask;
    if (consider(slot, rank, distance < limit ? distance : limit)) break;
    // The unused slots all follow and read as position 0: the first of them
    // stands for all.
    if (rank > z.usedSlots[v]) break;
  }
  return best;
}

// The match FindMatch would find at the next position after bytes[0] were
// appended as a literal; available bytes from bytes on. z is left as it
// was: the entries the append changes are put back in the reverse order of
// their change.
MatchCandidate MatchAfterLiteral(ZelkaModel& z, const uint8_t* bytes, uint32_t available) {
  if (available < 3) return MatchCandidate();
  const uint32_t limit = available - 1 < kZelkaMaxLength ? available - 1 : kZelkaMaxLength;
  const uint8_t v = bytes[0];
  const uint32_t r = z.recent;
  uint8_t* follower[kZelkaFollowers];
  uint8_t was[kZelkaFollowers];
  for (int k = 0; k < kZelkaFollowers; ++k) {
    follower[k] = z.followers[k][(r >> (8 * k)) & 0xFF];
    was[k] = follower[k][(z.followSlots >> (8 * k)) & 0xFF];
  }
  const uint32_t position = HistoryPosition(z);
  const uint8_t leaving = z.history[position];
  uint32_t& leavingCount = z.windowCount[leaving];
  uint32_t& vCount = z.windowCount[v];
  const uint32_t counts[2] = {leavingCount, vCount};
  const uint8_t head = z.ringHead[v];
  uint32_t& when = z.occurrences[v][static_cast<uint8_t>(head - 1)];
  const uint32_t whenWas = when;
  uint16_t& used = z.usedSlots[v];
  const uint16_t usedWas = used;
  const uint32_t slots = z.followSlots;
  const uint64_t appended = z.appended;

  AppendHistory<true>(z, v);
  const MatchCandidate next = FindMatch(z, bytes + 1, limit);

  z.appended = appended;
  z.recent = r;
  z.history[position] = leaving;
  z.followSlots = slots;
  used = usedWas;
  when = whenWas;
  z.ringHead[v] = head;
  vCount = counts[1];
  leavingCount = counts[0];
  for (int k = 0; k < kZelkaFollowers; ++k) follower[k][(slots >> (8 * k)) & 0xFF] = was[k];
  return next;
}

// Lazy matching: whether coding bytes[0] as a literal in q and then the
// match found after it is estimated to cost fewer bits a byte than the
// match or run of length bytes that costs cost bits now.
bool BetterAfterLiteral(ZelkaModel& z, const FrequencyModel& q, const uint8_t* bytes,
                        uint32_t available, uint32_t length, uint32_t cost) {
  const MatchCandidate next = MatchAfterLiteral(z, bytes, available);
  if (next.length <= length) return false;
  const int i = FindSymbol(q, bytes[0]);
  uint32_t later = i >= 0 ? CostOfCount(q.count[i], q.total)
                          : CostInBits(q, kEscapeSymbol) + CostInBits(z.root, bytes[0]);
  later += CostInBits(z.matchIndex, static_cast<int>(next.rank)) +
           CostInBits(z.matchLength, static_cast<int>(next.length)) +
           CostInBits(z.root, kEscapeSymbol);
  return uint64_t{later} * length < uint64_t{cost} * (1 + next.length);
}

}  // namespace

ResultCode ZELKAEncodeContext::PrepareZelkaEncoding(uint32_t flags) {
  codec_ = Codec::kNone;
  if (buffer_ == nullptr) return resultGeneralError;
  if (PrepareZelkaModel(&zelka_) != resultSuccess) return resultGeneralError;
  zelka_->flags = flags;
  low_ = 0;
  lowBits_ = 32;
  range_ = 0xFFFF;
  hasCache_ = false;
  onesWords_ = 0;
  codec_ = Codec::kZelka;
  return resultSuccess;
}

uint32_t ZELKAEncodeContext::EncodeZelka(const uint8_t* data, uint32_t count) {
  ZelkaModel& z = *zelka_;
  uint32_t p = 0;
  while (p < count) {
    int depth;
    FrequencyModel* q = FindContext(z, z.recent, &depth);
    const uint8_t v = LastByte(z);
    const uint32_t limit = count - p < kZelkaMaxLength ? count - p : kZelkaMaxLength;

    uint32_t run = 0;
    if (z.flags & zelkaSearchRuns) {
      while (run < limit && data[p + run] == v) ++run;
    }
    MatchCandidate match;
    if (z.flags & zelkaSearchMatches) match = FindMatch(z, data + p, limit);
    const uint32_t bestLength = match.length;
    const uint32_t bestRank = match.rank;

    if (bestLength >= 2 || run >= 2) {
      // Each model is coded at most once below, so the entries found for
      // the estimates are the ones coded.
      const Entry escape = Find(*q, kEscapeSymbol);
      const Entry rootEscape = q != &z.root ? Find(z.root, kEscapeSymbol) : Entry();
      uint32_t escapeCost = Cost(*q, escape);
      if (q != &z.root) escapeCost += Cost(z.root, rootEscape);
      Entry matchRank, matchLength, runRank, runLength;
      uint32_t matchCost = kNoCandidate;
      if (bestLength >= 2) {
        matchRank = Find(z.matchIndex, static_cast<int>(bestRank));
        matchLength = Find(z.matchLength, static_cast<int>(bestLength));
        matchCost = Cost(z.matchIndex, matchRank) + Cost(z.matchLength, matchLength) + escapeCost;
      }
      uint32_t runCost = kNoCandidate;
      if (run >= 2) {
        runRank = Find(z.matchIndex, 0);
        runLength = Find(z.runLength, static_cast<int>(run));
        runCost = Cost(z.matchIndex, runRank) + Cost(z.runLength, runLength) + escapeCost;
      }
      const bool isRun = runCost <= matchCost;
      const uint32_t length = isRun ? run : bestLength;
      const uint32_t cost = isRun ? runCost : matchCost;
      if (LiteralsCostAtLeast(z, q, data + p, length, cost) &&
          !((z.flags & zelkaSearchLazy) &&
            BetterAfterLiteral(z, *q, data + p, count - p, length, cost))) {
        EncodeIndex(*q, escape.index, escape.before);
        if (q != &z.root) EncodeIndex(z.root, rootEscape.index, rootEscape.before);
        const Entry& rank = isRun ? runRank : matchRank;
        EncodeIndex(z.matchIndex, rank.index, rank.before);
        if (isRun) {
          EncodeIndex(z.runLength, runLength.index, runLength.before);
        } else {
          EncodeIndex(z.matchLength, matchLength.index, matchLength.before);
        }
        for (uint32_t k = 0; k < length; ++k) AppendHistory<true>(z, data[p + k]);
        p += length;
        continue;
      }
    }

    const uint8_t s = data[p++];
    AppendHistory<true>(z, s);
    const Entry literal = Find(*q, s);
    if (literal.index >= 0) {
      EncodeIndex(*q, literal.index, literal.before);
    } else {
      EncodeSymbol(*q, kEscapeSymbol);
      EncodeSymbol(z.root, s);
      AddSymbol(*q, s);
    }
    GrowTree(z, *q, depth, s);
  }
  return count;
}
