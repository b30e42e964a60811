// The ZELKA context coder's model, shared by its encoder, its decoder and
// their tests: the context tree, the recent bytes, the history with its
// position rings, and the three models of matches and runs. Encoder and
// decoder make the same changes to it in the same order, so the coded stream
// holds nothing but arithmetic-coded symbols.
#ifndef TESSARC_CODEC_ZELKA_MODEL_INTERNAL_H_
#define TESSARC_CODEC_ZELKA_MODEL_INTERNAL_H_

#include <cstdint>

#include "base/result.h"
#include "codec/bit_ops.h"
#include "codec/frequency_model.h"

constexpr uint32_t kZelkaPoolNodes = 2048;
constexpr int kZelkaMaxDepth = 4;
constexpr uint32_t kZelkaHistorySize = 0x10000;  // a power of two
constexpr uint32_t kZelkaHistoryMask = kZelkaHistorySize - 1;
constexpr uint32_t kZelkaRingSize = 256;  // positions kept per byte value
constexpr uint32_t kZelkaMaxRank = 255;
constexpr uint32_t kZelkaMaxLength = 255;
// A new node takes a parent entry's count divided by this.
constexpr uint32_t kZelkaNodeCountDivisor = 16;

// Descent from depth k to k + 1 selects child slot (k-th most recent byte) >>
// kZelkaShift[k]; a node is created below depth k once a slot's hit counter
// reaches kZelkaThreshold[k].
constexpr int kZelkaShift[kZelkaMaxDepth] = {1, 3, 4, 5};
constexpr uint16_t kZelkaThreshold[kZelkaMaxDepth] = {1, 8, 16, 32};

constexpr int16_t kNoChild = -1;

// Copy position of a run: the last byte is repeated.
constexpr int32_t kZelkaRunCopy = -1;

// An occurrence slot that was never written: it reads as history position 0
// (the rings start all zero) and is older than every real occurrence.
constexpr uint64_t kZelkaUnusedOccurrence = uint64_t{1} << 63;

struct ZelkaModel {
  FrequencyModel root;
  FrequencyModel nodes[kZelkaPoolNodes];
  uint32_t nodeCount;
  // The child node numbers of the child slots (kNoChild for none): row 0 for
  // the root, row n + 1 for node n. Kept apart from the models so that the
  // walks down the tree touch few cache lines.
  int16_t children[1 + kZelkaPoolNodes][kModelChildSlots];

  // The last four bytes, the most recent in the low byte.
  uint32_t recent;

  uint8_t history[kZelkaHistorySize];
  // Bytes appended since the preparation; the next one goes to history
  // position appended & kZelkaHistoryMask.
  uint64_t appended;

  // Position rings: for each byte value, when (in appended bytes) it was
  // stored most recently, newest at ringHead, older ones at the following
  // slots (modulo 256); the history position is the low 16 bits.
  uint64_t occurrences[256][kZelkaRingSize];
  uint8_t ringHead[256];
  // Encoder only: the four bytes that followed each occurrence, as two
  // pairs (the earlier byte in the high half), each valid once both of its
  // bytes are appended; and the ring slots of the last four bytes appended,
  // whose followers are still being completed (newest first).
  uint16_t followers[256][kZelkaRingSize];
  uint16_t laterFollowers[256][kZelkaRingSize];
  uint8_t followSlot[4];
  // Encoder only: how many of the history's bytes (the last 65536
  // appended) hold each byte value.
  uint32_t windowCount[256];

  FrequencyModel matchIndex;  // 0 = run of the last byte, 1..255 = rank
  FrequencyModel matchLength;
  FrequencyModel runLength;

  // Decoder: bytes of the current match still to copy, and where from.
  uint32_t copyRemaining;
  int32_t copyPosition;
  // Encoder: search flags.
  uint32_t flags;
};

// Resets everything but the node pool (nodes are filled when created). z
// must have been reset before (or have appended set past the history size):
// the history and rings are cleared only where the appends since wrote.
void ResetZelkaModel(ZelkaModel& z);
// Allocates *model on first use (kept for later preparations) and resets
// it. Returns 1 when the memory cannot be had. Release with MemFree.
[[nodiscard]] ResultCode PrepareZelkaModel(ZelkaModel** model);

inline uint32_t HistoryPosition(const ZelkaModel& z) {
  return static_cast<uint32_t>(z.appended) & kZelkaHistoryMask;
}

// Appends v to the recent bytes, v's position ring and the history; with
// kFollowers, also adds v to the followers of the four bytes before it and
// counts the history's byte values.
template <bool kFollowers>
inline void AppendHistory(ZelkaModel& z, uint8_t v) {
  if (kFollowers) {
    // Each pair is first set with its high byte, then completed; the low
    // bytes are written first so that equal slots end up right.
    const uint32_t r = z.recent;
    uint16_t& fourth = z.laterFollowers[(r >> 24) & 0xFF][z.followSlot[3]];
    fourth = static_cast<uint16_t>(fourth | v);
    z.laterFollowers[(r >> 16) & 0xFF][z.followSlot[2]] = static_cast<uint16_t>(v << 8);
    uint16_t& second = z.followers[(r >> 8) & 0xFF][z.followSlot[1]];
    second = static_cast<uint16_t>(second | v);
    z.followers[r & 0xFF][z.followSlot[0]] = static_cast<uint16_t>(v << 8);
  }
  const uint32_t position = HistoryPosition(z);
  if (kFollowers) {
    if (z.appended >= kZelkaHistorySize) --z.windowCount[z.history[position]];
    ++z.windowCount[v];
  }
  const uint8_t slot = --z.ringHead[v];
  z.occurrences[v][slot] = z.appended;
  if (kFollowers) {
    z.followSlot[3] = z.followSlot[2];
    z.followSlot[2] = z.followSlot[1];
    z.followSlot[1] = z.followSlot[0];
    z.followSlot[0] = slot;
  }
  z.recent = (z.recent << 8) | v;
  z.history[position] = v;
  ++z.appended;
}

inline uint8_t LastByte(const ZelkaModel& z) { return static_cast<uint8_t>(z.recent); }

// The ring slot of the rank-th most recent stored occurrence of v (rank 1
// is the newest), and its history position.
inline uint8_t OccurrenceSlot(const ZelkaModel& z, uint8_t v, uint32_t rank) {
  return static_cast<uint8_t>(z.ringHead[v] + rank - 1);
}
inline uint32_t OccurrencePosition(const ZelkaModel& z, uint8_t v, uint32_t rank) {
  return static_cast<uint32_t>(z.occurrences[v][OccurrenceSlot(z, v, rank)]) & kZelkaHistoryMask;
}

// The context node for the recent bytes `recent` (most recent in the low
// byte) and its depth (0 for the root).
inline FrequencyModel* FindContext(ZelkaModel& z, uint32_t recent, int* depth) {
  int row = 0;
  int d = 0;
  for (; d < kZelkaMaxDepth; ++d) {
    const int child = z.children[row][((recent >> (8 * d)) & 0xFF) >> kZelkaShift[d]];
    if (child < 0) break;
    row = child + 1;
  }
  *depth = d;
  return row == 0 ? &z.root : &z.nodes[row - 1];
}

// After the literal s was coded in node q found at depth d (the history
// already holding s): counts the hit and, at the threshold, creates a node
// along the current context, filled from q.
void GrowTree(ZelkaModel& z, FrequencyModel& q, int d, uint8_t s);

#endif  // TESSARC_CODEC_ZELKA_MODEL_INTERNAL_H_
