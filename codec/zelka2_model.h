// The ZELKA2 coder's model, shared by its encoder, decoder and tests: a
// bitwise context mixer. For every bit of a byte, the counters of nine
// inputs (orders 0, 1, 2, 3, 4 and 6, a word context, a match against the
// history, a constant) are stretched, mixed by adaptive weights chosen by
// the partial byte and the match state, refined by an adaptive probability
// map, and the result drives a binary arithmetic coder. Every counter,
// weight and map learns from every bit, and a context never seen before
// gives an even counter that the mixer weighs as nothing, so prediction
// falls back on the shorter contexts by itself.
//
// Each stream starts from the state the model reaches after learning the
// built-in prior bytes (codec/zelka2_prior.inc) in tables of the stream's
// size class, so that small files do not start cold. Encoder and decoder
// make the same changes in the same order; the stream holds a two-byte
// header and the arithmetic code.
#ifndef TESSARC_CODEC_ZELKA2_MODEL_H_
#define TESSARC_CODEC_ZELKA2_MODEL_H_

#include <cstddef>
#include <cstdint>

#include "base/result.h"

// First header byte: the version of the format (and of the prior).
constexpr uint8_t kZelka2Version = 1;
// Second header byte: the size class k, which sets the table sizes.
constexpr int kZelka2MinClass = 12;
constexpr int kZelka2MaxClass = 18;
constexpr int kZelka2Tables = 5;  // hashed: orders 2, 3, 4, 6 and the word
constexpr int kZelka2Inputs = 9;
constexpr int kZelka2WeightSets = 3 * 256;
constexpr int kZelka2MatchMinimum = 6;
constexpr uint32_t kZelka2MatchLimit = 65535;

// The size class for a stream of size plain bytes: small streams get small
// tables, which a stream's preparation fills quickly.
int Zelka2ClassForSize(uint64_t size);
// Bytes of memory the model of class k takes (its one block).
std::size_t Zelka2ModelBytes(int k);

// The built-in prior.
const uint8_t* Zelka2Prior();
uint32_t Zelka2PriorSize();

// Registers: everything that is not a table.
struct Zelka2Registers {
  uint32_t c0;    // 1, then the bits of the byte so far under a leading 1
  int bitCount;   // bits of the byte so far, 0-7
  uint32_t c4;    // the last four bytes, the most recent lowest
  uint32_t c8;    // the four before them
  uint32_t word;  // hash of the current word's letters, 0 outside a word
  uint32_t lastWord;
  uint32_t position;  // bytes seen (prior included), modulo 2^32
  uint32_t matchPointer;
  uint32_t matchLength;  // 0: no match
  bool matchMissed;      // the expected byte differs in a bit of this byte
  uint32_t byteHash[kZelka2Tables];
  uint32_t slot[kZelka2Tables];  // counter slot of the current nibble, each table
  // The current bit's inputs and where they came from, for the update.
  int32_t input[kZelka2Inputs];
  uint32_t counter[kZelka2Inputs - 1];  // 0: o0, 1: o1, 2-6: slot entries, 7: match
  uint32_t weightSet;
  int32_t mixed;  // mixer output probability, 12 bits
  uint32_t apm1Index;
};

struct Zelka2Model {
  int k = 0;
  unsigned char* block = nullptr;  // capacity bytes, 64-aligned
  std::size_t capacity = 0;
  // Views into block.
  uint16_t* tables[kZelka2Tables] = {};  // 2^k slots of 16 counters each
  uint16_t* order0 = nullptr;            // 256
  uint16_t* order1 = nullptr;            // 65536
  uint16_t* matchCounters = nullptr;     // 64
  uint16_t* apm1 = nullptr;              // 256 x 33
  int32_t* weights = nullptr;            // kZelka2WeightSets x kZelka2Inputs
  uint8_t* history = nullptr;            // 2^(k+5)
  uint32_t* matchTable = nullptr;        // 2^(k+2)
  uint32_t historyMask = 0;
  Zelka2Registers r{};
  // Arithmetic coder: the interval [low, high] and the decoder's code value.
  uint32_t low = 0;
  uint32_t high = 0xFFFFFFFFu;
  uint32_t code = 0;
};

// Sets *model (allocating or replacing its block when the class changes) to
// the start state of class k: the prior learned. Returns 1 when memory
// cannot be had (the model is then released). k must be a valid class.
[[nodiscard]] ResultCode PrepareZelka2Model(Zelka2Model** model, int k);
void ReleaseZelka2Model(Zelka2Model* model);

// The probability (1-4095, of 4096) that the next bit is 1.
inline int Zelka2Predict(Zelka2Model& m);
// Learns bit, the bit Zelka2Predict was asked about.
inline void Zelka2Update(Zelka2Model& m, int bit);

// ------------------------------------------------------------ inline core

// squash(d) = 4096 / (1 + e^(-d/256)) at d = 128 (i - 16), i = 0..32.
constexpr int16_t kZelka2SquashPoints[33] = {1,    2,    4,    6,    10,   17,   27,   45,   74,
                                             120,  194,  311,  488,  747,  1102, 1546, 2048, 2550,
                                             2994, 3349, 3608, 3785, 3902, 3976, 4022, 4051, 4069,
                                             4079, 4086, 4090, 4092, 4094, 4095};

// The probability (of 4096) of stretch domain value d (1/256 units),
// interpolated between the points; 1-4095 for |d| <= 2047.
constexpr int Zelka2Squash(int d) {
  if (d > 2047) d = 2047;
  if (d < -2047) d = -2047;
  const int w = d & 127;
  const int i = (d >> 7) + 16;
  return (kZelka2SquashPoints[i] * (128 - w) + kZelka2SquashPoints[i + 1] * w + 64) >> 7;
}

// The inverse of Zelka2Squash: the least d whose squash reaches p.
struct Zelka2StretchTable {
  int16_t value[4096];
  constexpr Zelka2StretchTable() : value() {
    int next = 0;
    for (int d = -2047; d <= 2047; ++d) {
      const int v = Zelka2Squash(d);
      for (int p = next; p <= v; ++p) value[p] = static_cast<int16_t>(d);
      next = v + 1;
    }
    for (int p = next; p < 4096; ++p) value[p] = 2047;
  }
};
inline constexpr Zelka2StretchTable kZelka2Stretch{};

// A counter: probability of a 1 in the high 12 bits, uses (0-15) in the low 4.
// Its step towards each bit is kZelka2Rate[uses] / 65536 = 1 / (uses + 1.5).
constexpr uint16_t kZelka2CounterStart = 0x8000;
constexpr int32_t kZelka2Rate[16] = {43690, 26214, 18724, 14563, 11915, 10082, 8738, 7710,
                                     6898,  6241,  5698,  5242,  4854,  4519,  4228, 3971};
constexpr int kZelka2MixerShift = 14;
constexpr int kZelka2LearningRate = 6;
constexpr int kZelka2ApmRate = 7;
// Weights are 16.16 fixed point and kept within +-64.
constexpr int32_t kZelka2WeightLimit = 1 << 22;

inline int Zelka2Stretch(uint16_t counter) { return kZelka2Stretch.value[counter >> 4]; }

inline void Zelka2Learn(uint16_t& counter, int bit) {
  int p = counter >> 4;
  int uses = counter & 15;
  p += ((bit != 0 ? 4095 - p : -p) * kZelka2Rate[uses]) >> 16;
  if (uses < 15) ++uses;
  counter = static_cast<uint16_t>((p << 4) | uses);
}

// The work at the end of a byte: history, contexts, match, slots.
void Zelka2EndByte(Zelka2Model& m);
// Finds the counter slots of the nibble that begins now.
void Zelka2FindSlots(Zelka2Model& m);

inline int Zelka2MatchBucket(uint32_t length) {
  return length < 16 ? static_cast<int>(length)
                     : (length >= 16 + 15 * 8 ? 31 : 16 + static_cast<int>((length - 16) >> 3));
}

inline int Zelka2Predict(Zelka2Model& m) {
  Zelka2Registers& r = m.r;
  const uint32_t c0 = r.c0;
  r.counter[0] = c0;
  r.input[0] = Zelka2Stretch(m.order0[c0]);
  r.counter[1] = ((r.c4 & 0xFF) << 8) | c0;
  r.input[1] = Zelka2Stretch(m.order1[r.counter[1]]);
  const uint32_t j =
      r.bitCount < 4 ? c0 : (c0 & ((1u << (r.bitCount - 4)) - 1)) | (1u << (r.bitCount - 4));
  for (int t = 0; t < kZelka2Tables; ++t) {
    r.counter[2 + t] = r.slot[t] * 16 + j;
    r.input[2 + t] = Zelka2Stretch(m.tables[t][r.counter[2 + t]]);
  }
  uint32_t matchState = 0;
  if (r.matchLength > 0 && !r.matchMissed) {
    const uint32_t expected = m.history[r.matchPointer & m.historyMask];
    const uint32_t expectedBit = (expected >> (7 - r.bitCount)) & 1;
    r.counter[7] = static_cast<uint32_t>(Zelka2MatchBucket(r.matchLength)) * 2 + expectedBit;
    r.input[7] = Zelka2Stretch(m.matchCounters[r.counter[7]]);
    matchState = r.matchLength < 16 ? 1 : 2;
  } else {
    r.counter[7] = 0xFFFFFFFFu;
    r.input[7] = 0;
  }
  r.input[8] = 256;
  r.weightSet = (matchState * 256 + c0) * kZelka2Inputs;
  const int32_t* w = m.weights + r.weightSet;
  int64_t dot = 0;
  for (int i = 0; i < kZelka2Inputs; ++i) dot += int64_t{w[i]} * r.input[i];
  int32_t d = static_cast<int32_t>(dot >> 16);
  if (d > 2047) d = 2047;
  if (d < -2047) d = -2047;
  r.mixed = Zelka2Squash(d);
  // The map interpolates between the two points around the mixed stretch.
  const int s = d + 2048;
  const int lo = s >> 7;
  const int wt = s & 127;
  const uint32_t base1 = c0 * 33 + static_cast<uint32_t>(lo);
  const int a1 = (m.apm1[base1] * (128 - wt) + m.apm1[base1 + 1] * wt) >> 11;
  r.apm1Index = base1 + static_cast<uint32_t>(wt >> 6);
  int p = (r.mixed + 3 * a1 + 2) >> 2;
  if (p < 1) p = 1;
  if (p > 4095) p = 4095;
  return p;
}

inline void Zelka2ApmLearn(uint16_t& e, int bit) {
  const int target = bit != 0 ? 65535 : 0;
  e = static_cast<uint16_t>(e + ((target - e) >> kZelka2ApmRate));
}

inline void Zelka2Update(Zelka2Model& m, int bit) {
  Zelka2Registers& r = m.r;
  Zelka2Learn(m.order0[r.counter[0]], bit);
  Zelka2Learn(m.order1[r.counter[1]], bit);
  for (int t = 0; t < kZelka2Tables; ++t) Zelka2Learn(m.tables[t][r.counter[2 + t]], bit);
  if (r.counter[7] != 0xFFFFFFFFu) {
    Zelka2Learn(m.matchCounters[r.counter[7]], bit);
    if (static_cast<int>(r.counter[7] & 1) != bit) r.matchMissed = true;
  }
  const int32_t err = ((bit << 12) - r.mixed) * kZelka2LearningRate;
  int32_t* w = m.weights + r.weightSet;
  for (int i = 0; i < kZelka2Inputs; ++i) {
    const int32_t v = w[i] + ((r.input[i] * err) >> kZelka2MixerShift);
    w[i] = v > kZelka2WeightLimit ? kZelka2WeightLimit
                                  : (v < -kZelka2WeightLimit ? -kZelka2WeightLimit : v);
  }
  Zelka2ApmLearn(m.apm1[r.apm1Index], bit);

  r.c0 = (r.c0 << 1) | static_cast<uint32_t>(bit);
  ++r.bitCount;
  if (r.bitCount == 8) {
    Zelka2EndByte(m);
  } else if (r.bitCount == 4) {
    Zelka2FindSlots(m);
  }
}

// Binary arithmetic coding of bit with probability p (of 4096) of a 1, on
// the interval [low, high]: the part below the split is the 1.
inline uint32_t Zelka2Split(uint32_t low, uint32_t high, int p) {
  return low + ((high - low) >> 12) * static_cast<uint32_t>(p);
}

#endif  // TESSARC_CODEC_ZELKA2_MODEL_H_
