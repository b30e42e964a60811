// The program's global allocation operators, on the default heap, so that
// plain structures, arrays and the standard library's containers live there
// too. Compiled in only with TESSARC_PRIVATE_HEAP_GLOBAL (a sanitizer build
// turns it off so that its own allocator sees every allocation).
//
// Behaviour, as the language asks of replacements:
// - The throwing forms call the new-handler while one is installed (it may
//   free memory, throw std::bad_alloc or end the program). With none they
//   end the program with std::terminate: this library is built without
//   exceptions, so it cannot throw std::bad_alloc itself.
// - The nothrow forms return null at once, without the new-handler.
// - Memory is aligned to __STDCPP_DEFAULT_NEW_ALIGNMENT__ (16), and the
//   aligned forms to their alignment when that is stricter, through
//   MemAllocAligned: the heap's own blocks are only 8-aligned, and compilers
//   rely on the language's alignment (aligned vector stores in constructors).
// - Deleting null does nothing. Sized deletes ignore the size.
// The heap allocates nothing on its own behalf and formats its diagnostics on
// the stack, so these operators never re-enter themselves.
#ifdef TESSARC_PRIVATE_HEAP_GLOBAL

#include <cstddef>
#include <exception>
#include <new>

#include "base/memory.h"

// Referenced by the heap: every program that uses it links these operators.
extern const char kMemGlobalOperatorsAnchor = 1;

namespace {

void* Allocate(std::size_t size) noexcept {
  return MemAllocAligned(nullptr, size, kMemMinAlignment);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  return MemAllocAligned(nullptr, size, static_cast<std::size_t>(alignment));
}

void Release(void* p) noexcept { MemFreeAligned(nullptr, p); }

void ReleaseAligned(void* p, std::align_val_t) noexcept { MemFreeAligned(nullptr, p); }

template <typename Allocator>
void* AllocateOrHandle(Allocator allocate) {
  for (;;) {
    if (void* p = allocate()) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) std::terminate();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t size) {
  return AllocateOrHandle([size] { return Allocate(size); });
}
void* operator new[](std::size_t size) {
  return AllocateOrHandle([size] { return Allocate(size); });
}
void* operator new(std::size_t size, std::align_val_t align) {
  return AllocateOrHandle([size, align] { return AllocateAligned(size, align); });
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return AllocateOrHandle([size, align] { return AllocateAligned(size, align); });
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, align);
}

void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

void operator delete(void* p, std::align_val_t align) noexcept { ReleaseAligned(p, align); }
void operator delete[](void* p, std::align_val_t align) noexcept { ReleaseAligned(p, align); }
void operator delete(void* p, std::size_t, std::align_val_t align) noexcept {
  ReleaseAligned(p, align);
}
void operator delete[](void* p, std::size_t, std::align_val_t align) noexcept {
  ReleaseAligned(p, align);
}
void operator delete(void* p, std::align_val_t align, const std::nothrow_t&) noexcept {
  ReleaseAligned(p, align);
}
void operator delete[](void* p, std::align_val_t align, const std::nothrow_t&) noexcept {
  ReleaseAligned(p, align);
}

#endif  // TESSARC_PRIVATE_HEAP_GLOBAL
