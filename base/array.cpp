/*
 * Keeps a counted block of pointer slots, where inserting and removing both resize through SetSize
 * and storage shrinks only in RemoveAll.
 */
#include "base/array.h"

#include <cstring>

VRB_IMPLEMENT_CLASS(EPtrArray);

void EPtrArray::SetSize(unsigned count, unsigned step) {
  if (step != 0) {
    step_ = step;
  } else if (step_ != 0) {
    step = step_;
  } else {
    step = count_ / 2;
    if (step == 0) step = 1;
  }
  if (items_ == nullptr || count > capacity_) {
    // With 10 slots and no stored step, growing to 11 uses step 5: 11 + 5 - 1 = 15.
    unsigned capacity = count + step - count % step;
    unsigned bytes = capacity * static_cast<unsigned>(sizeof(void*));
    items_ = static_cast<void**>(items_ == nullptr ? MemAlloc(nullptr, bytes, 0)
                                                   : MemRealloc(nullptr, items_, bytes, 0));
    capacity_ = capacity;
  }
  // Also clears stale pointers that RemoveAt left beyond the count.
  if (count > count_) std::memset(items_ + count_, 0, (count - count_) * sizeof(void*));
  count_ = count;
}

void EPtrArray::InsertAt(unsigned index, void* item) {
  unsigned old = count_;
  SetSize(index < old ? old + 1 : index + 1, 0);
  // Uses the old count, since SetSize has already raised count_.
  if (index < old) std::memmove(items_ + index + 1, items_ + index, (old - index) * sizeof(void*));
  items_[index] = item;
}

void EPtrArray::RemoveAt(unsigned index, unsigned count) {
  if (index >= count_) return;
  // Subtracting avoids the wraparound index + count could have.
  if (count > count_ - index) count = count_ - index;
  if (count == 0) return;
  std::memmove(items_ + index, items_ + index + count, (count_ - index - count) * sizeof(void*));
  SetSize(count_ - count, 0);
}

// step_ survives for later growth.
void EPtrArray::RemoveAll() {
  if (items_ != nullptr) MemFree(nullptr, items_);
  items_ = nullptr;
  count_ = capacity_ = 0;
}
