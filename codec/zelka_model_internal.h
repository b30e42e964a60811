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
// Bytes after each occurrence the encoder keeps, to narrow its match search.
constexpr int kZelkaFollowers = 4;
// A new node takes a parent entry's count divided by this.
constexpr uint32_t kZelkaNodeCountDivisor = 16;

// Descent from depth k to k + 1 selects child slot (k-th most recent byte) >>
// kZelkaShift[k]; a node is created below depth k once a slot's hit counter
// reaches kZelkaThreshold[k].
constexpr int kZelkaShift[kZelkaMaxDepth] = {1, 3, 4, 5};
constexpr uint16_t kZelkaThreshold[kZelkaMaxDepth] = {1, 8, 16, 32};

// A child slot holds its node's number + 1, or kNoChild.
constexpr uint16_t kNoChild = 0;
// Child slots below depth 1 and deeper: 256 >> kZelkaShift[1] at most.
constexpr int kZelkaNodeChildSlots = 32;
static_assert((256 >> kZelkaShift[1]) <= kZelkaNodeChildSlots, "a node's child slots fit its row");

// Copy position of a run: the last byte is repeated.
constexpr int32_t kZelkaRunCopy = -1;

// An occurrence slot that was never written reads as history position 0.
constexpr uint32_t kZelkaUnusedOccurrence = 0;

struct ZelkaModel {
  FrequencyModel root;
  // Nodes nodeCount .. readyNodes-1 are kept empty (as ClearModel leaves
  // them), so that creating one writes only what it takes from its parent;
  // the reset empties each node in use where it was written, and the nodes
  // from readyNodes on were never cleared.
  FrequencyModel nodes[kZelkaPoolNodes];
  uint32_t nodeCount;
  uint32_t readyNodes;
  // The children of the child slots, kept apart from the models so that the
  // walks down the tree touch few cache lines: the root's 128 slots, and a
  // row of one cache line for each node n at row n + 1, whose depth uses at
  // most kZelkaNodeChildSlots of them. Row 0 stays all kNoChild, the row of
  // "no node", so that a walk can go on past a missing child.
  alignas(64) uint16_t rootChildren[kModelChildSlots];
  alignas(64) uint16_t nodeChildren[1 + kZelkaPoolNodes][kZelkaNodeChildSlots];

  // The last four bytes, the most recent in the low byte.
  uint32_t recent;

  uint8_t history[kZelkaHistorySize];
  // Bytes appended since the preparation; the next one goes to history
  // position appended & kZelkaHistoryMask.
  uint64_t appended;

  // Position rings: for each byte value, when (in appended bytes, modulo
  // 2^32) it was stored most recently, newest at ringHead, older ones at the
  // following slots (modulo 256); the history position is the low 16 bits.
  uint32_t occurrences[256][kZelkaRingSize];
  uint8_t ringHead[256];
  // Encoder only: how many of each ring's slots were written (at most 256):
  // ranks 1 to usedSlots, the later ones never.
  uint16_t usedSlots[256];
  // Encoder only: the four bytes that followed each occurrence, plane k
  // holding the (k + 1)-th, each valid once appended (an older occurrence's
  // byte until then); and the ring slots of the last four bytes appended,
  // whose followers are still being completed (the newest in the low byte).
  alignas(64) uint8_t followers[kZelkaFollowers][256][kZelkaRingSize];
  uint32_t followSlots;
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

// Resets the model. z must have been reset before (or have appended set
// past the history size and readyNodes 0): the history, rings and nodes are
// cleared only where they were written since.
void ResetZelkaModel(ZelkaModel& z);
// Allocates *model on first use (kept for later preparations) and resets
// it. Returns 1 when the memory cannot be had.
[[nodiscard]] ResultCode PrepareZelkaModel(ZelkaModel** model);
// Frees what PrepareZelkaModel allocated; null is ignored.
void ReleaseZelkaModel(ZelkaModel* model);

inline uint32_t HistoryPosition(const ZelkaModel& z) {
  return static_cast<uint32_t>(z.appended) & kZelkaHistoryMask;
}

// Appends v to the recent bytes, v's position ring and the history; with
// kFollowers, also adds v to the followers of the four bytes before it and
// counts the history's byte values.
template <bool kFollowers>
inline void AppendHistory(ZelkaModel& z, uint8_t v) {
  if (kFollowers) {
    const uint32_t r = z.recent;
    for (int k = 0; k < kZelkaFollowers; ++k)
      z.followers[k][(r >> (8 * k)) & 0xFF][(z.followSlots >> (8 * k)) & 0xFF] = v;
  }
  const uint32_t position = HistoryPosition(z);
  if (kFollowers) {
    if (z.appended >= kZelkaHistorySize) --z.windowCount[z.history[position]];
    ++z.windowCount[v];
  }
  const uint8_t slot = --z.ringHead[v];
  z.occurrences[v][slot] = static_cast<uint32_t>(z.appended);
  if (kFollowers)
    z.usedSlots[v] = static_cast<uint16_t>(z.usedSlots[v] + (z.usedSlots[v] < kZelkaRingSize));
  if (kFollowers) {
    static_assert(kZelkaFollowers == 4, "the follower slots fill 32 bits");
    z.followSlots = (z.followSlots << 8) | slot;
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
  // Every level is read, without a branch on where the walk ends: below a
  // missing child the walk stays in row 0.
  uint32_t row = z.rootChildren[(recent & 0xFF) >> kZelkaShift[0]];
  uint32_t deepest = row;
  int d = row != kNoChild;
  for (int k = 1; k < kZelkaMaxDepth; ++k) {
    row = z.nodeChildren[row][((recent >> (8 * k)) & 0xFF) >> kZelkaShift[k]];
    deepest = row != kNoChild ? row : deepest;
    d += row != kNoChild;
  }
  *depth = d;
  return deepest == kNoChild ? &z.root : &z.nodes[deepest - 1];
}

// Creates a node along the current context below depth d, filled from q
// (GrowTree's rare part).
void AddContextNode(ZelkaModel& z, const FrequencyModel& q, int d);

// After the literal s was coded in node q found at depth d (the history
// already holding s): counts the hit and, at the threshold, creates a node
// along the current context, filled from q. Inline: it runs for every
// literal, and creates a node only now and then.
inline void GrowTree(ZelkaModel& z, FrequencyModel& q, int d, uint8_t s) {
  if (z.nodeCount == kZelkaPoolNodes || d == kZelkaMaxDepth) return;
  if (++q.hits[s >> kZelkaShift[d]] < kZelkaThreshold[d]) return;
  AddContextNode(z, q, d);
}

#endif  // TESSARC_CODEC_ZELKA_MODEL_INTERNAL_H_
