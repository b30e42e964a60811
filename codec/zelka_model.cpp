#include <cstring>
#include <new>

#include "base/memory.h"
#include "codec/zelka_model_internal.h"

namespace {

// Returns the history and the position rings to their reset state, given
// that they were reset before z.appended bytes were appended: when those
// fit the history, only the bytes and ring slots they wrote are cleared, so
// that a short input costs a short reset.
void ClearUsedHistory(ZelkaModel& z) {
  if (z.appended > kZelkaHistorySize) {
    std::memset(z.history, 0, sizeof(z.history));
    static_assert(kZelkaUnusedOccurrence == 0, "unused slots are cleared to 0");
    std::memset(z.occurrences, 0, sizeof(z.occurrences));
    return;
  }
  const auto appended = static_cast<uint32_t>(z.appended);
  // The rings of the values stored: each was filled from slot 255 down to
  // ringHead, and all round once the slot before ringHead was written (by a
  // later byte than the first, so at a time other than 0).
  uint8_t seen[256] = {};
  for (uint32_t i = 0; i < appended; ++i) seen[z.history[i]] = 1;
  static_assert(kZelkaUnusedOccurrence == 0, "unused slots are cleared to 0");
  for (uint32_t v = 0; v < 256; ++v) {
    if (seen[v] == 0) continue;
    const uint32_t head = z.ringHead[v];
    uint32_t* ring = z.occurrences[v];
    const bool allRound = head == 0 || ring[head - 1] != kZelkaUnusedOccurrence;
    const uint32_t first = allRound ? 0 : head;
    std::memset(ring + first, 0, (kZelkaRingSize - first) * sizeof(ring[0]));
  }
  std::memset(z.history, 0, appended);
}

// Empties the nodes in use for the pool's next fill. A node's entries past
// symbolCount were never written (entries are only added at the end) and its
// hit counters past its depth's child slots stay 0.
void EmptyUsedNodes(ZelkaModel& z) {
  for (uint32_t i = 0; i < z.nodeCount; ++i) {
    FrequencyModel& n = z.nodes[i];
    std::memset(n.count, 0, n.symbolCount * sizeof(n.count[0]));
    for (uint32_t k = 0; k < n.symbolCount; ++k) n.symbol[k] = kNoSymbol;
    std::memset(n.hits, 0, kZelkaNodeChildSlots * sizeof(n.hits[0]));
    n.total = 0;
    n.symbolCount = 0;
  }
  z.nodeCount = 0;
}

}  // namespace

ResultCode PrepareZelkaModel(ZelkaModel** model) {
  if (*model == nullptr) {
    void* memory = MemAllocAligned(nullptr, sizeof(ZelkaModel), alignof(ZelkaModel));
    if (memory == nullptr) return resultGeneralError;
    *model = new (memory) ZelkaModel;
    // Reads as more appended than the history holds: everything is cleared.
    (*model)->appended = ~uint64_t{0};
    (*model)->nodeCount = 0;
    (*model)->readyNodes = 0;
  }
  ResetZelkaModel(**model);
  return resultSuccess;
}

// The model is trivially destructible.
void ReleaseZelkaModel(ZelkaModel* model) { MemFreeAligned(nullptr, model); }

void ResetZelkaModel(ZelkaModel& z) {
  ClearUsedHistory(z);
  EmptyUsedNodes(z);
  InitModel(z.root);
  for (uint16_t& child : z.rootChildren) child = kNoChild;
  for (uint16_t& child : z.nodeChildren[0]) child = kNoChild;
  InitModel(z.matchIndex);
  InitModel(z.matchLength);
  InitModel(z.runLength);
  z.recent = 0;
  z.appended = 0;
  // Each ring is filled from slot 255 down; the follower slots of the four
  // bytes "before" the first point at slot 0, which is filled last and gets
  // its own followers written in full before they are read.
  std::memset(z.ringHead, 0, sizeof(z.ringHead));
  z.followSlots = 0;
  std::memset(z.windowCount, 0, sizeof(z.windowCount));
  std::memset(z.usedSlots, 0, sizeof(z.usedSlots));
  z.copyRemaining = 0;
  z.copyPosition = kZelkaRunCopy;
  z.flags = 0;
}

void AddContextNode(ZelkaModel& z, const FrequencyModel& q, int d) {
  // Walk the current context from the root down to depth d; the first empty
  // slot gets the new node.
  uint16_t* row = z.rootChildren;
  int slot = 0;
  for (int j = 0;; ++j) {
    slot = ((z.recent >> (8 * j)) & 0xFF) >> kZelkaShift[j];
    const uint16_t child = row[slot];
    if (child == kNoChild) break;
    if (j + 1 > d) return;
    row = z.nodeChildren[child];
  }
  const uint32_t number = z.nodeCount++;
  row[slot] = static_cast<uint16_t>(number + 1);
  for (uint16_t& child : z.nodeChildren[number + 1]) child = kNoChild;
  FrequencyModel& n = z.nodes[number];
  if (number == z.readyNodes) {
    ClearModel(n);
    ++z.readyNodes;
  }
  // The counts descend, so the entries that keep a count are a prefix.
  for (uint32_t i = 0; i < q.symbolCount; ++i) {
    const uint32_t c = q.count[i] / kZelkaNodeCountDivisor;
    if (c == 0) break;
    if (q.symbol[i] == kEscapeSymbol) continue;
    n.count[n.symbolCount] = static_cast<uint16_t>(c);
    n.symbol[n.symbolCount] = q.symbol[i];
    ++n.symbolCount;
    n.total += c;
  }
  AddSymbol(n, kEscapeSymbol);
}
