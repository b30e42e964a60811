// NameSet: the names of one level that a flow has met so far, compared as
// the archive compares them (letters a to z folded, never a trail byte) or
// byte for byte, each found in constant time on average. The names sit end
// to end in one buffer behind a flat index: a level of 100,000 names costs
// a few growing blocks, not a block per name, which would leave a hole per
// name in the heap when the level is done (the heap's search walks past
// every hole).
#ifndef TESSARC_APP_NAME_SET_H_
#define TESSARC_APP_NAME_SET_H_

#include <cstring>
#include <string>
#include <vector>

#include "archive/name_index.h"

class NameSet {
 public:
  // foldCase: names equal apart from the case of a to z are one name.
  explicit NameSet(bool foldCase) : foldCase_(foldCase) {}

  bool Contains(const std::string& name) const {
    // The index finds names equal when folded; a byte-for-byte set passes
    // over those that differ.
    return index_.Find(name.c_str(), [&](unsigned i) -> const char* {
      const char* candidate = text_.c_str() + starts_[i];
      return foldCase_ || std::strcmp(candidate, name.c_str()) == 0 ? candidate : nullptr;
    }) != NameIndex::kNone;
  }
  // Takes name in; false when it is in already.
  bool Insert(const std::string& name) {
    if (Contains(name)) return false;
    // The names are read through starts_ only, so the buffer may move.
    starts_.push_back(static_cast<unsigned>(text_.size()));
    text_.append(name.c_str(), name.size() + 1);  // with its terminator
    index_.Add(name.c_str(), static_cast<unsigned>(starts_.size() - 1));
    return true;
  }

 private:
  bool foldCase_;
  std::string text_;
  std::vector<unsigned> starts_;
  NameIndex index_;
};

#endif  // TESSARC_APP_NAME_SET_H_
