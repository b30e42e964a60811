// EPtrArray, a growable array of pointers that owns only its slots, and
// EObjectArray<T>, which owns the elements it points to.
#ifndef TESSARC_BASE_ARRAY_H_
#define TESSARC_BASE_ARRAY_H_

#include "base/object.h"

class EPtrArray : public VRBObject {
  VRB_DECLARE_CLASS(EPtrArray, VRBObject)

 public:
  EPtrArray() = default;
  EPtrArray(const EPtrArray&) = delete;
  EPtrArray& operator=(const EPtrArray&) = delete;
  ~EPtrArray() override { RemoveAll(); }

  unsigned GetSize() const { return count_; }
  unsigned GetCapacity() const { return capacity_; }
  // No bounds check.
  void*& operator[](unsigned index) { return items_[index]; }
  void* operator[](unsigned index) const { return items_[index]; }

  // Changes the count; new slots read null. A non-zero step also becomes the
  // stored growth step; with none stored the step is half the old count (at
  // least 1), and a grown capacity is the next multiple of the step above n.
  void SetSize(unsigned count, unsigned step = 0);
  // Inserts at index, shifting later slots up; an index at or past the end
  // first extends the array to index + 1 slots.
  void InsertAt(unsigned index, void* item);
  void Add(void* item) { InsertAt(count_, item); }
  // Removes count slots from index (clipped to the end); the storage stays.
  void RemoveAt(unsigned index, unsigned count = 1);
  // Releases the slot storage; the pointed-to objects are untouched.
  void RemoveAll();

 private:
  void** items_ = nullptr;
  unsigned count_ = 0;
  unsigned capacity_ = 0;
  unsigned step_ = 0;
};

// Owns its non-null elements (allocated with new) and deletes them in
// DeleteAll and the destructor. RemoveAt and SetSize do not delete what they
// drop. Answers "EPtrArray" to GetClassName.
template <typename T>
class EObjectArray : public EPtrArray {
 public:
  EObjectArray() = default;
  ~EObjectArray() override { DeleteAll(); }

  T* operator[](unsigned index) const { return static_cast<T*>(EPtrArray::operator[](index)); }
  T* GetAt(unsigned index) const { return (*this)[index]; }
  void SetAt(unsigned index, T* item) { EPtrArray::operator[](index) = item; }
  void Add(T* item) { EPtrArray::Add(item); }
  void InsertAt(unsigned index, T* item) { EPtrArray::InsertAt(index, item); }

  void DeleteAll() {
    for (unsigned i = 0; i < GetSize(); ++i) delete GetAt(i);
    RemoveAll();
  }
};

#endif  // TESSARC_BASE_ARRAY_H_
