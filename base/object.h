// VRBObject, the root of every class: run-time class names, IsKindOf and
// DynamicCast without the language's type information, and allocation from
// the default heap.
#ifndef TESSARC_BASE_OBJECT_H_
#define TESSARC_BASE_OBJECT_H_

#include <cstddef>
#include <cstring>

#include "base/memory.h"
#include "base/result.h"

// True when a class name asked for is the class's own (a null name is none).
inline bool IsClassName(const char* name, const char* className) {
  return name != nullptr && std::strcmp(name, className) == 0;
}

// Memory from the default heap aligned as the language's allocation operators
// must align it (kMemMinAlignment); a size beyond 32 bits is refused, never
// cut. Release with VRBRelease.
inline void* VRBAllocate(std::size_t size) {
  return size > 0xFFFFFFFFu ? nullptr : MemAllocAligned(nullptr, size, kMemMinAlignment);
}
inline void VRBRelease(void* block) { MemFreeAligned(nullptr, block); }

// Class-level allocation on the default heap. A failed allocation yields a
// null pointer and the constructor does not run.
#define VRB_DECLARE_ALLOCATION()                                                       \
  static void* operator new(std::size_t size) noexcept { return VRBAllocate(size); }   \
  static void* operator new[](std::size_t size) noexcept { return VRBAllocate(size); } \
  static void* operator new(std::size_t, void* where) noexcept { return where; }       \
  static void operator delete(void* block) noexcept { VRBRelease(block); }             \
  static void operator delete[](void* block) noexcept { VRBRelease(block); }           \
  static void operator delete(void*, void*) noexcept {}

class VRBObject {
 public:
  static const char* const kClassName;

  VRB_DECLARE_ALLOCATION()

  virtual ~VRBObject() = default;
  virtual const char* GetClassName() const { return kClassName; }
  // 1 when the object is of class name or derives from it, else 0.
  virtual int IsKindOf(const char* name) const { return IsClassName(name, kClassName); }
  // The object's address viewed as class name (the address of that base's
  // part when the class has two bases), or null.
  virtual void* DynamicCast(const char* name) {
    return IsClassName(name, kClassName) ? this : nullptr;
  }

 protected:
  VRBObject() = default;
  VRBObject(const VRBObject&) = default;
  VRBObject& operator=(const VRBObject&) = default;
};

// Declares the class name and the three name operations of a class with one
// named base. Define the name once in the class's .cpp with
// VRB_IMPLEMENT_CLASS.
#define VRB_DECLARE_CLASS(Class, Base)                                     \
 public:                                                                   \
  static const char* const kClassName;                                     \
  const char* GetClassName() const override { return kClassName; }         \
  int IsKindOf(const char* name) const override {                          \
    return IsClassName(name, kClassName) ? 1 : Base::IsKindOf(name);       \
  }                                                                        \
  void* DynamicCast(const char* name) override {                           \
    return IsClassName(name, kClassName) ? this : Base::DynamicCast(name); \
  }

#define VRB_IMPLEMENT_CLASS(Class) const char* const Class::kClassName = #Class

#endif  // TESSARC_BASE_OBJECT_H_
