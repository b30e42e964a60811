/*
 * Builds, searches, edits, copies and destroys the node tree. Setters and the copy path put
 * attributes into the table through one binary search that keeps it sorted by name, while a parsed
 * start tag hands over its whole list to be sorted and stripped of duplicates in one go. Number
 * getters look up the stored text and read it through a stream on each call. Child lookups by tag
 * all go through one index search. Linking a child sets its parent pointer, and teardown depends
 * on that pointer to climb back up, so children must enter the list through the append or insert
 * method.
 */
#include "description/description.h"

#include <cstdio>
#include <cstring>

#include "description/stream_wide_string.h"

VRB_IMPLEMENT_CLASS(EDescription);

namespace {
constexpr unsigned kInitialAttrRoom = 4;
}  // namespace

// ------------------------------------------------------------ lifecycle

void EDescription::CopyFieldsFrom(const EDescription& from) {
  tag_ = from.tag_;
  contents_ = from.contents_;
  for (unsigned i = 0; i < from.attributes_.GetSize(); ++i) {
    const Attribute* entry = from.attributes_[i];
    // The value string is duplicated because each Attribute deletes its own value; a shared
    // pointer would be deleted twice.
    StoreAttr(entry->name.GetText(), new EWideString(*entry->value));
  }
}

EDescription::EDescription(const EDescription& other) : VRBObject(other) {
  CopyFieldsFrom(other);
  // Copies the subtree level by level from a work list of (source, copy)
  // pairs, so that the depth of the tree never reaches the call stack.
  EPtrArray pending;
  pending.Add(const_cast<EDescription*>(&other));
  pending.Add(this);
  while (pending.GetSize() > 0) {
    unsigned n = pending.GetSize();
    auto* source = static_cast<const EDescription*>(pending[n - 2]);
    auto* copy = static_cast<EDescription*>(pending[n - 1]);
    // The pair is popped before the loop pushes the children's pairs on top. Pairs may be handled
    // in any order, since the children of one node are appended in index order within a single
    // turn.
    pending.SetSize(n - 2);
    for (unsigned i = 0; i < source->GetChildCount(); ++i) {
      EDescription* child = source->children_[i];
      auto* childCopy = new EDescription;
      childCopy->CopyFieldsFrom(*child);
      copy->AppendChild(childCopy);
      pending.Add(child);
      pending.Add(childCopy);
    }
  }
}

EDescription::~EDescription() { DeleteChildren(); }

void EDescription::DeleteChildren() {
  // Walks down to the last leaf and deletes upwards, so that no destructor
  // ever finds children and recursion never follows the tree's depth. The
  // order is the reverse of the order in which a document is built, which
  // suits the heap.
  EDescription* node = this;
  for (;;) {
    unsigned count = node->children_.GetSize();
    if (count == 0) {
      if (node == this) break;
      // A node below the top is left only once its list is empty. The climb does not delete it:
      // the parent's next turn finds it as a childless last child and deletes it there.
      node = node->parent_;
      continue;
    }
    EDescription* last = node->children_[count - 1];
    if (last != nullptr && last->children_.GetSize() > 0) {
      node = last;
      continue;
    }
    // The slot goes before the delete, so the list never holds a dead pointer and the count
    // shrinks on each deletion.
    node->children_.SetSize(count - 1);
    delete last;
  }
  children_.RemoveAll();
}

// ------------------------------------------------------------ attributes

int EDescription::FindAttr(const char16_t* name, unsigned* insertAt) const {
  // Binary search over names in ascending order. In a table a, c, e, looking for d probes c (low
  // becomes 2), then e (high becomes 1), and stops with low = 2, the place before e.
  int low = 0;
  int high = static_cast<int>(attributes_.GetSize()) - 1;
  while (low <= high) {
    int probe = (low + high) / 2;
    int order = attributes_[static_cast<unsigned>(probe)]->name.Compare(name);  // probe vs name
    if (order > 0) {
      high = probe - 1;
    } else if (order == 0) {
      return probe;
    } else {
      low = probe + 1;
    }
  }
  // Written on a miss only; after a hit *insertAt keeps whatever it held.
  if (insertAt != nullptr) *insertAt = static_cast<unsigned>(low);
  return -1;
}

void EDescription::StoreAttr(const char16_t* name, EWideString* value) {
  unsigned at;
  int index = FindAttr(name, &at);
  if (index >= 0) {
    Attribute* entry = attributes_[static_cast<unsigned>(index)];
    // Only the value is swapped. The entry and its name stay in place, so the sort order is
    // untouched.
    delete entry->value;
    entry->value = value;
  } else {
    // Room for a few attributes from the start: growing a small table
    // leaves a hole among the entries just allocated.
    if (attributes_.GetCapacity() == 0) {
      attributes_.SetSize(kInitialAttrRoom);
      // The count must be back at 0 before the insertion, because the search ran on an empty table
      // and gave position 0.
      attributes_.SetSize(0);
    }
    attributes_.InsertAt(at, new Attribute(name, value));
  }
}

void EDescription::SetAttrString(const char16_t* name, const char16_t* value) {
  StoreAttr(name, new EWideString(value));
}

void EDescription::SetAttrString(const char16_t* name, EWideString&& value) {
  StoreAttr(name, new EWideString(static_cast<EWideString&&>(value)));
}

void EDescription::SetAttrInteger(const char16_t* name, int32_t value) {
  StoreAttr(name, new EWideString(value, 0));
}

void EDescription::SetAttrReal(const char16_t* name, double value) {
  char text[512];
  int n = std::snprintf(text, sizeof(text), "%.6f", value);
  // A failed or cut-off conversion stores an empty string rather than partial digits.
  if (n < 0 || static_cast<unsigned>(n) >= sizeof(text)) n = 0;
  text[n] = 0;
  // Zeros are stripped only when there is a point, and the point stops the loop, so whole digits
  // survive: 2.5 goes from "2.500000" to "2.5", and 100 from "100.000000" through "100." to "100".
  if (std::strchr(text, '.') != nullptr) {
    while (n > 0 && text[n - 1] == '0') text[--n] = 0;
    if (n > 0 && text[n - 1] == '.') text[--n] = 0;
  }
  // A tiny negative value such as -0.0000001 prints as "-0.000000" and is trimmed to "-0"; the
  // sign is dropped here.
  if (std::strcmp(text, "-0") == 0) std::strcpy(text, "0");
  StoreAttr(name, new EWideString(text, -1));
}

const EWideString* EDescription::FindAttrValue(const char16_t* name) const {
  int index = FindAttr(name, nullptr);
  return index >= 0 ? attributes_[static_cast<unsigned>(index)]->value : nullptr;
}

EWideString EDescription::GetAttrString(const char16_t* name, const char16_t* def) const {
  const EWideString* value = FindAttrValue(name);
  return value != nullptr ? *value : EWideString(def);
}

int32_t EDescription::GetAttrInteger(const char16_t* name, int32_t def) const {
  const EWideString* value = FindAttrValue(name);
  if (value == nullptr) return def;
  EStreamWideString number(*value);
  int radix = number.ProbeRadix();
  // A negative radix means the text is not a number. Zero means no radix was given, and the text
  // is read as decimal.
  if (radix < 0) return def;
  return number.GetInteger(radix == 0 ? 10 : radix);
}

double EDescription::GetAttrReal(const char16_t* name, double def) const {
  const EWideString* value = FindAttrValue(name);
  if (value == nullptr) return def;
  EStreamWideString number(*value);
  int radix = number.ProbeRadix();
  if (radix < 0) return def;
  return number.GetReal(radix == 0 ? 10 : radix);
}

EWideString EDescription::GetAttrNameAt(unsigned index) const {
  if (index >= attributes_.GetSize()) return EWideString();
  return attributes_[index]->name;
}

EWideString EDescription::GetAttrValueAt(unsigned index) const {
  if (index >= attributes_.GetSize()) return EWideString();
  return *attributes_[index]->value;
}

void EDescription::DeleteAllAttrs() { attributes_.DeleteAll(); }

void EDescription::AdoptParsedAttrs(EPtrArray& parsed) {
  attributes_.DeleteAll();
  unsigned n = parsed.GetSize();
  auto name = [&parsed](unsigned i) -> const EWideString& {
    return static_cast<const Attribute*>(parsed[i])->name;
  };
  // Length of the strictly ascending run at the start. Equal neighbours end it too, so reaching n
  // proves the list both sorted and free of duplicates; an empty or single-entry list passes at
  // once.
  unsigned ascending = 1;
  while (ascending < n && name(ascending - 1).Compare(name(ascending).GetText()) < 0) ++ascending;
  if (ascending < n) {
    // A stable bottom-up merge sort by name (the usual list is in order
    // already and skips it).
    auto** scratch = static_cast<void**>(MemAlloc(nullptr, n * sizeof(void*), 0));
    if (scratch == nullptr) {
      // No room to sort: store one by one (slower, same result).
      for (unsigned i = 0; i < n; ++i) {
        auto* entry = static_cast<Attribute*>(parsed[i]);
        StoreAttr(entry->name.GetText(), entry->value);
        // The table owns the value now; without this the entry's destructor would delete it.
        entry->value = nullptr;
        delete entry;
      }
      parsed.RemoveAll();
      return;
    }
    void** from = &parsed[0];
    void** to = scratch;
    for (unsigned width = 1; width < n; width *= 2) {
      for (unsigned lo = 0; lo < n; lo += 2 * width) {
        // Both bounds are clamped to n. With n = 5, width = 2 and lo = 4, mid and hi are both 5,
        // so the odd tail is copied across as it is.
        unsigned mid = lo + width < n ? lo + width : n;
        unsigned hi = mid + width < n ? mid + width : n;
        unsigned a = lo, b = mid, out = lo;
        while (a < mid && b < hi) {
          // The right run gives way on equal names: stable.
          const EWideString& right = static_cast<const Attribute*>(from[b])->name;
          to[out++] = right.Compare(static_cast<const Attribute*>(from[a])->name.GetText()) < 0
                          ? from[b++]
                          : from[a++];
        }
        while (a < mid) to[out++] = from[a++];
        while (b < hi) to[out++] = from[b++];
      }
      void** swap = from;
      from = to;
      to = swap;
    }
    // Each pass swaps the two buffers, so an odd number of passes leaves the result in scratch: n
    // = 2 takes one pass and is copied back, n = 3 takes two and is already in place.
    if (from != &parsed[0]) {
      for (unsigned i = 0; i < n; ++i) parsed[i] = from[i];
    }
    MemFree(nullptr, scratch);
  }
  // One table of the final size; of equal names the last (the later value)
  // stays.
  unsigned kept = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (i + 1 < n && name(i).Compare(name(i + 1).GetText()) == 0) continue;
    ++kept;
  }
  attributes_.SetSize(kept);
  kept = 0;
  for (unsigned i = 0; i < n; ++i) {
    auto* entry = static_cast<Attribute*>(parsed[i]);
    // Must be the same test as in the counting loop, or the table size would not fit. It looks
    // only forward, so it never reads a deleted entry. For a=1, a=2, b=3 the first a is deleted
    // and two entries are kept.
    if (i + 1 < n && name(i).Compare(name(i + 1).GetText()) == 0) {
      delete entry;
    } else {
      attributes_.SetAt(kept++, entry);
    }
  }
  // The surviving entries belong to the table now, so only the pointers are dropped.
  parsed.SetSize(0);
}

// ------------------------------------------------------------ children

EDescription* EDescription::GetChildAt(unsigned index) const {
  return index < children_.GetSize() ? children_[index] : nullptr;
}

int EDescription::FindChildIndex(int start, const char16_t* tag) const {
  for (unsigned i = start < 0 ? 0 : static_cast<unsigned>(start); i < children_.GetSize(); ++i) {
    const EWideString& childTag = children_[i]->tag_;
    if (tag == nullptr ? childTag.IsEmpty() : childTag.CompareNoCase(tag) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

EDescription* EDescription::FindChild(int start, const char16_t* tag, int* next) const {
  return FindChildWithAttr(start, nullptr, nullptr, tag, next);
}

EDescription* EDescription::FindChildWithAttr(int start, const char16_t* attrName,
                                              const char16_t* attrValue, const char16_t* tag,
                                              int* next) const {
  for (int index = FindChildIndex(start, tag); index >= 0; index = FindChildIndex(index + 1, tag)) {
    EDescription* child = children_[static_cast<unsigned>(index)];
    if (attrName != nullptr && attrValue != nullptr) {
      const EWideString* value = child->FindAttrValue(attrName);
      bool equal = value != nullptr ? value->Compare(attrValue) == 0 : attrValue[0] == 0;
      if (!equal) continue;
    }
    // Passing *next back as start continues the search: a match at 2 gives 3. After a miss it is
    // -1, which as a start counts as 0 and would begin again, so a loop has to stop on the null
    // result.
    if (next != nullptr) *next = index + 1;
    return child;
  }
  if (next != nullptr) *next = -1;
  return nullptr;
}

EWideString EDescription::GetChildText(const char16_t* tag, const char16_t* def) const {
  const EDescription* target = tag != nullptr ? FindChild(0, tag) : this;
  // Only the first child with the tag is considered; a later one of the same tag is not tried even
  // if this one has no text.
  if (target == nullptr || target->children_.GetSize() == 0) return EWideString(def);
  const EDescription* first = target->children_[0];
  if (!first->IsTextNode()) return EWideString(def);
  return first->contents_;
}

ResultCode EDescription::SetChildText(const char16_t* tag, const char16_t* text) {
  EDescription* target = this;
  if (tag != nullptr) {
    target = FindChild(0, tag);
    if (target == nullptr) {
      target = new EDescription;
      target->SetTag(tag);
      AppendChild(target);
    }
  }
  // A new node has an empty tag and no children, so it passes the text node test below. The error
  // return is therefore reached only when nothing was created.
  if (target->children_.GetSize() == 0) target->AppendChild(new EDescription);
  EDescription* first = target->children_[0];
  if (!first->IsTextNode()) return resultGeneralError;
  first->SetContents(text);
  return resultSuccess;
}

void EDescription::AppendChild(EDescription* node) {
  if (node == nullptr) return;
  // The node is not unlinked from an earlier parent; it must not be in another child list, or both
  // parents would delete it.
  node->parent_ = this;
  children_.Add(node);
}

void EDescription::InsertChild(int index, EDescription* node) {
  if (node == nullptr) return;
  unsigned count = children_.GetSize();
  unsigned at = index < 0 ? 0 : static_cast<unsigned>(index);
  // With three children, index -5 inserts at 0 and index 9 at 3, the end.
  if (at > count) at = count;
  node->parent_ = this;
  children_.InsertAt(at, node);
}

void EDescription::RemoveChildAt(unsigned index) {
  if (index >= children_.GetSize()) return;
  EDescription* child = children_[index];
  // Unlinked first, then deleted along with its subtree; pointers to any node in it are invalid
  // afterwards.
  children_.RemoveAt(index);
  delete child;
}

void EDescription::RemoveAllChildren() { DeleteChildren(); }
