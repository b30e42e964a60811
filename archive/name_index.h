// NameIndex: finds, among the names of a level (archive entries or list
// items) numbered in order, the first equal to a given name as the archive
// compares names (CompareStringsNoCase: letters a to z folded, never a trail
// byte), in constant time on average instead of a walk over the level.
#ifndef TESSARC_ARCHIVE_NAME_INDEX_H_
#define TESSARC_ARCHIVE_NAME_INDEX_H_

#include <cstdint>
#include <unordered_map>

#include "base/strings.h"

class NameIndex {
 public:
  // Forgets every name.
  void Clear() { positions_.clear(); }
  // Records that the name at position (ascending from one call to the next)
  // is name.
  void Add(const char* name, unsigned position) {
    positions_.emplace(HashStringNoCase(name), position);
  }
  // The lowest position p recorded for a name that hashes like name and for
  // which nameAt(p) (the name now at p, or null) equals name; kNone when
  // there is none. Names that share a hash are told apart by nameAt.
  template <class NameAt>
  unsigned Find(const char* name, NameAt nameAt) const {
    unsigned best = kNone;
    const auto range = positions_.equal_range(HashStringNoCase(name));
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second >= best) continue;
      const char* candidate = nameAt(it->second);
      if (candidate != nullptr && CompareStringsNoCase(candidate, name) == 0) best = it->second;
    }
    return best;
  }

  static constexpr unsigned kNone = ~0u;

 private:
  std::unordered_multimap<uint64_t, unsigned> positions_;
};

#endif  // TESSARC_ARCHIVE_NAME_INDEX_H_
