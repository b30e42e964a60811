// NameIndex: finds, among the names of a level (archive entries or list
// items) numbered in order, the first equal to a given name as the archive
// compares names (CompareStringsNoCase: letters a to z folded, never a trail
// byte), in constant time on average instead of a walk over the level.
#ifndef TESSARC_ARCHIVE_NAME_INDEX_H_
#define TESSARC_ARCHIVE_NAME_INDEX_H_

#include <cstdint>
#include <vector>

#include "base/strings.h"

class NameIndex {
 public:
  // Forgets every name.
  void Clear() {
    slots_.clear();
    count_ = 0;
  }
  // Records that the name at position (ascending from one call to the next)
  // is name.
  void Add(const char* name, unsigned position) {
    if (2 * (count_ + 1) > slots_.size()) Grow();
    Insert(Slot{HashStringNoCase(name), position});
    ++count_;
  }
  // The lowest position p recorded for a name that hashes like name and for
  // which nameAt(p) (the name now at p, or null) equals name; kNone when
  // there is none. Names that share a hash are told apart by nameAt.
  template <class NameAt>
  unsigned Find(const char* name, NameAt nameAt) const {
    unsigned best = kNone;
    if (slots_.empty()) return best;
    const uint64_t hash = HashStringNoCase(name);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask; slots_[i].position != kNone; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.hash != hash || slot.position >= best) continue;
      const char* candidate = nameAt(slot.position);
      if (candidate != nullptr && CompareStringsNoCase(candidate, name) == 0) best = slot.position;
    }
    return best;
  }

  static constexpr unsigned kNone = ~0u;

 private:
  // One flat table with open addressing, at most half full: a level of
  // 100,000 names costs a handful of allocations, not one per name.
  struct Slot {
    uint64_t hash;
    unsigned position;  // kNone for an empty slot
  };

  void Insert(const Slot& slot) {
    const size_t mask = slots_.size() - 1;
    size_t i = slot.hash & mask;
    while (slots_[i].position != kNone) i = (i + 1) & mask;
    slots_[i] = slot;
  }
  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 16 : 2 * slots_.size(), Slot{0, kNone});
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.position != kNone) Insert(slot);
    }
  }

  std::vector<Slot> slots_;  // a power of two in size
  size_t count_ = 0;
};

#endif  // TESSARC_ARCHIVE_NAME_INDEX_H_
