/*
 * Builds the model state that the inline Zelka2Predict and Zelka2Update work on, and advances it
 * at nibble and byte ends. Preparation binds one block as tables, brings them to the state after
 * the prior, by copying a shared snapshot or by learning, and then opens the coder's interval.
 * From there Zelka2Update calls Zelka2FindSlots after four bits and Zelka2EndByte after eight.
 * Encoder and decoder must run identical steps, so a change to a hash, start value or replacement
 * rule changes the stream format.
 */
#include "codec/zelka2_model.h"

#include <cstring>
#include <mutex>

#include "base/memory.h"

namespace {

constexpr uint32_t kGolden = 0x9E3779B1u;

// A 32-bit finaliser: every input bit reaches every output bit.
inline uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  return x;
}

struct Layout {
  std::size_t tables[kZelka2Tables];
  std::size_t order0, order1, matchCounters, apm1, weights, history, matchTable, total;
};

std::size_t Align64(std::size_t n) { return (n + 63) & ~std::size_t{63}; }

// Offsets are in bytes. A slot is 16 two-byte counters, so at k = 12 each table takes 4096 * 32 =
// 131072 bytes. The hashed tables lie back to back with order0 right behind them, which StartState
// relies on.
Layout LayoutFor(int k) {
  Layout l{};
  std::size_t at = 0;
  const std::size_t slots = std::size_t{1} << k;
  for (auto& t : l.tables) {
    t = at;
    at += slots * 32;
  }
  l.order0 = at;
  at = Align64(at + 256 * 2);
  l.order1 = at;
  at = Align64(at + 65536 * 2);
  l.matchCounters = at;
  at = Align64(at + 64 * 2);
  l.apm1 = at;
  at = Align64(at + 256 * 33 * 2);
  l.weights = at;
  at = Align64(at + std::size_t{kZelka2WeightSets} * kZelka2Inputs * 4);
  l.history = at;
  at = Align64(at + (std::size_t{1} << (k + 5)));
  l.matchTable = at;
  at = Align64(at + (std::size_t{1} << (k + 2)) * 4);
  l.total = at;
  return l;
}

void Bind(Zelka2Model& m, int k, unsigned char* block) {
  const Layout l = LayoutFor(k);
  m.k = k;
  m.block = block;
  for (int t = 0; t < kZelka2Tables; ++t)
    m.tables[t] = reinterpret_cast<uint16_t*>(block + l.tables[t]);
  m.order0 = reinterpret_cast<uint16_t*>(block + l.order0);
  m.order1 = reinterpret_cast<uint16_t*>(block + l.order1);
  m.matchCounters = reinterpret_cast<uint16_t*>(block + l.matchCounters);
  m.apm1 = reinterpret_cast<uint16_t*>(block + l.apm1);
  m.weights = reinterpret_cast<int32_t*>(block + l.weights);
  m.history = block + l.history;
  m.matchTable = reinterpret_cast<uint32_t*>(block + l.matchTable);
  m.historyMask = (1u << (k + 5)) - 1;
}

void FillCounters(uint16_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = kZelka2CounterStart;
}

void FillMap(uint16_t* p, uint32_t contexts) {
  // Each row starts as the identity: point j holds the squash of its own stretch value, scaled
  // from 12 to 16 bits. Point 16 is 2048 * 16 = 32768, an even chance.
  for (uint32_t c = 0; c < contexts; ++c)
    for (int j = 0; j < 33; ++j)
      p[c * 33 + j] = static_cast<uint16_t>(Zelka2Squash((j - 16) * 128) * 16);
}

// The byte contexts of the tables from the registers.
void HashContexts(Zelka2Registers& r) {
  r.byteHash[0] = Mix(r.c4 & 0xFFFF);
  r.byteHash[1] = Mix(r.c4 & 0xFFFFFF);
  r.byteHash[2] = Mix(r.c4);
  // The fifth and sixth most recent bytes join the last four here; Zelka2EndByte also indexes the
  // match table with this hash.
  r.byteHash[3] = Mix(r.c4 + Mix(r.c8 & 0xFFFF));
  r.byteHash[4] = r.word != 0 ? Mix(r.word) : Mix(Mix(r.lastWord) + (r.c4 & 0xFF));
}

// The empty state of class k, before the prior.
void StartState(Zelka2Model& m) {
  const Layout l = LayoutFor(m.k);
  // One fill covers all five adjacent tables, tag entries included.
  FillCounters(m.tables[0], (l.order0 - l.tables[0]) / 2);
  FillCounters(m.order0, 256);
  FillCounters(m.order1, 65536);
  FillCounters(m.matchCounters, 64);
  FillMap(m.apm1, 256);
  for (int s = 0; s < kZelka2WeightSets; ++s)
    for (int i = 0; i < kZelka2Inputs; ++i)
      m.weights[s * kZelka2Inputs + i] = i < kZelka2Inputs - 1 ? (1 << 14) : 0;
  std::memset(m.history, 0, std::size_t{m.historyMask} + 1);
  std::memset(m.matchTable, 0, (std::size_t{1} << (m.k + 2)) * 4);
  m.r = Zelka2Registers{};
  m.r.c0 = 1;
  HashContexts(m.r);
  // Predict reads r.slot, so the slots must be found before the first bit.
  Zelka2FindSlots(m);
}

void LearnPrior(Zelka2Model& m) {
  const uint8_t* p = Zelka2Prior();
  const uint32_t n = Zelka2PriorSize();
  for (uint32_t i = 0; i < n; ++i) {
    for (int b = 7; b >= 0; --b) {
      (void)Zelka2Predict(m);
      // Update uses the indexes, inputs and mixed output that Predict left in the registers, so
      // each bit needs the Predict call before it even though its result is dropped.
      Zelka2Update(m, (p[i] >> b) & 1);
    }
  }
}

// Start states of the small classes, made once per process and copied into
// each stream's model: a small file then costs a copy, not the prior.
constexpr int kSnapshotMaxClass = 16;
struct Snapshot {
  unsigned char* block = nullptr;
  Zelka2Registers registers{};
};
Snapshot snapshots[kSnapshotMaxClass - kZelka2MinClass + 1];
std::once_flag snapshotOnce[kSnapshotMaxClass - kZelka2MinClass + 1];

const Snapshot* SnapshotFor(int k) {
  const int i = k - kZelka2MinClass;
  // A failed allocation still completes the call_once, so that class is not tried again and its
  // streams learn the prior themselves.
  std::call_once(snapshotOnce[i], [k, i] {
    const std::size_t bytes = Zelka2ModelBytes(k);
    auto* block = static_cast<unsigned char*>(MemAllocAligned(nullptr, bytes, 64));
    if (block == nullptr) return;
    Zelka2Model m;
    Bind(m, k, block);
    StartState(m);
    LearnPrior(m);
    // The registers hold indexes, not pointers, so they fit any block bound for the same class.
    snapshots[i].registers = m.r;
    snapshots[i].block = block;
  });
  return snapshots[i].block != nullptr ? &snapshots[i] : nullptr;
}

}  // namespace

int Zelka2ClassForSize(uint64_t size) {
  const uint64_t total = size + Zelka2PriorSize();
  int bits = 0;
  while (bits < 40 && (uint64_t{1} << bits) < total) ++bits;
  // With a total of 100000 bytes, bits stops at 17 and k is 16; the history of 2^(k+5) bytes is
  // then 2^21.
  const int k = bits - 1;
  return k < kZelka2MinClass ? kZelka2MinClass : (k > kZelka2MaxClass ? kZelka2MaxClass : k);
}

std::size_t Zelka2ModelBytes(int k) { return LayoutFor(k).total; }

void Zelka2FindSlots(Zelka2Model& m) {
  Zelka2Registers& r = m.r;
  // 1 at the start of a byte, 16 to 31 after four bits, so the two halves of a byte hash
  // differently.
  const uint32_t nibble = r.bitCount == 0 ? 1 : r.c0;
  const int shift = 32 - m.k;
  uint32_t hashes[kZelka2Tables];
  // The slots' cache lines are asked for together, so that their misses overlap.
  for (int t = 0; t < kZelka2Tables; ++t) {
    hashes[t] = Mix(r.byteHash[t] + nibble * kGolden);
#if defined(__GNUC__)
    __builtin_prefetch(m.tables[t] + std::size_t{(hashes[t] >> shift) & ~1u} * 16);
#endif
  }
  for (int t = 0; t < kZelka2Tables; ++t) {
    const uint32_t h = hashes[t];
    // The top k bits, made even, pick a pair of slots that fills 64 aligned bytes; the low 16 bits
    // are the tag. Entry 0 is free for it because Predict's index within a slot runs from 1 to 15.
    const uint32_t first = (h >> shift) & ~1u;
    const uint16_t tag = static_cast<uint16_t>(h);
    uint16_t* a = m.tables[t] + std::size_t{first} * 16;
    uint16_t* b = a + 16;
    uint32_t chosen;
    if (a[0] == tag) {
      chosen = first;
    } else if (b[0] == tag) {
      chosen = first + 1;
    } else {
      // Replace the slot whose first counter has seen fewer bits.
      const bool second = (b[1] & 15) < (a[1] & 15);
      // Entry 1 serves the nibble's first bit, so its use count tells how often the slot was
      // visited, up to 15. On a tie the first slot is replaced.
      uint16_t* s = second ? b : a;
      s[0] = tag;
      FillCounters(s + 1, 15);
      chosen = first + (second ? 1 : 0);
    }
    r.slot[t] = chosen;
  }
}

void Zelka2EndByte(Zelka2Model& m) {
  Zelka2Registers& r = m.r;
  const uint32_t c = r.c0 & 0xFF;
  r.c0 = 1;
  r.bitCount = 0;
  // c8 must take c4's oldest byte before c4 shifts it out.
  r.c8 = (r.c8 << 8) | (r.c4 >> 24);
  r.c4 = (r.c4 << 8) | c;
  m.history[r.position & m.historyMask] = static_cast<uint8_t>(c);
  ++r.position;
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
  if (letter) {
    // Letters are folded to lower case, so "The" and "the" share a context.
    const uint32_t lower = (c >= 'A' && c <= 'Z') ? c + 32 : c;
    r.word = (r.word + lower + 1) * kGolden;
  } else if (r.word != 0) {
    r.lastWord = r.word;
    r.word = 0;
  }
  HashContexts(r);

  // The match: continues while the expected bytes come, else is looked up
  // by the last six bytes and kept when at least that many agree.
  if (r.matchLength > 0) {
    if (!r.matchMissed) {
      if (r.matchLength < kZelka2MatchLimit) ++r.matchLength;
      ++r.matchPointer;
    } else {
      r.matchLength = 0;
    }
  }
  r.matchMissed = false;
  const uint32_t window = m.historyMask + 1;
  const uint32_t at = r.byteHash[3] >> (32 - (m.k + 2));
  if (r.matchLength == 0) {
    const uint32_t candidate = m.matchTable[at];
    // Position is incremented before it is stored, so 0 marks an empty entry. The margin of 64
    // keeps the up to 32 bytes compared behind the candidate inside the history: at k = 12 the
    // farthest is 131008 + 32 back, of 131072.
    if (candidate > 0 && r.position - candidate <= window - 64) {
      uint32_t n = 0;
      while (n < 32 && n < candidate &&
             m.history[(candidate - 1 - n) & m.historyMask] ==
                 m.history[(r.position - 1 - n) & m.historyMask])
        ++n;
      if (n >= kZelka2MatchMinimum) {
        r.matchLength = n;
        r.matchPointer = candidate;
      }
    }
  }
  // Stored after the lookup, or the candidate would be the current position itself, whose next
  // byte is not yet known.
  m.matchTable[at] = r.position;
  // Comes last because it needs the new byte hashes and the cleared bitCount.
  Zelka2FindSlots(m);
}

ResultCode PrepareZelka2Model(Zelka2Model** model, int k) {
  if (k < kZelka2MinClass || k > kZelka2MaxClass) return resultGeneralError;
  Zelka2Model* m = *model;
  if (m == nullptr) {
    m = new Zelka2Model;
    if (m == nullptr) return resultGeneralError;
    *model = m;
  }
  // The block only grows, so that a run of streams of mixed classes
  // allocates once.
  if (m->block == nullptr || m->capacity < Zelka2ModelBytes(k)) {
    MemFreeAligned(nullptr, m->block);
    // Cleared so that the release on failure does not free the old block twice.
    m->block = nullptr;
    auto* block = static_cast<unsigned char*>(MemAllocAligned(nullptr, Zelka2ModelBytes(k), 64));
    if (block == nullptr) {
      ReleaseZelka2Model(m);
      *model = nullptr;
      return resultGeneralError;
    }
    m->block = block;
    m->capacity = Zelka2ModelBytes(k);
  }
  // Needed even when the block is kept, since the offsets depend on k.
  Bind(*m, k, m->block);
  const Snapshot* s = k <= kSnapshotMaxClass ? SnapshotFor(k) : nullptr;
  if (s != nullptr) {
    std::memcpy(m->block, s->block, Zelka2ModelBytes(k));
    m->r = s->registers;
  } else {
    StartState(*m);
    LearnPrior(*m);
  }
  // Learning the prior does not touch the interval, so a reused model must have the previous
  // stream's values reset here.
  m->low = 0;
  m->high = 0xFFFFFFFFu;
  m->code = 0;
  return resultSuccess;
}

void ReleaseZelka2Model(Zelka2Model* model) {
  if (model == nullptr) return;
  MemFreeAligned(nullptr, model->block);
  delete model;
}

namespace {
#include "codec/zelka2_prior.inc"
}  // namespace

const uint8_t* Zelka2Prior() { return reinterpret_cast<const uint8_t*>(kZelka2PriorText); }
// The array's last byte is not part of the prior.
uint32_t Zelka2PriorSize() { return static_cast<uint32_t>(sizeof(kZelka2PriorText) - 1); }
