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
// - Blocks are 8-aligned. The aligned forms serve stricter alignments by
//   over-allocating and keeping the block's address in the 8 bytes below the
//   aligned pointer; the matching aligned deletes read it back.
// - Deleting null does nothing. Sized deletes ignore the size.
// The heap allocates nothing on its own behalf and formats its diagnostics on
// the stack, so these operators never re-enter themselves.
#ifdef TESSARC_PRIVATE_HEAP_GLOBAL

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>

#include "base/memory.h"

// Referenced by the heap: every program that uses it links these operators.
extern const char kMemGlobalOperatorsAnchor = 1;

namespace {

constexpr std::size_t kBlockAlignment = 8;

void* Allocate(std::size_t size) noexcept {
  // Sizes past 32 bits are refused like any other request past the limit.
  return MemAlloc(nullptr, size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(size), 0);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  auto align = static_cast<std::size_t>(alignment);
  if (align <= kBlockAlignment) return Allocate(size);
  if (size > SIZE_MAX - align) return nullptr;
  // block is 8-aligned, so the aligned pointer lies between block + 8 and
  // block + align.
  void* block = Allocate(size + align);
  if (block == nullptr) return nullptr;
  uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + kBlockAlignment + align - 1) & ~(align - 1);
  reinterpret_cast<void**>(aligned)[-1] = block;
  return reinterpret_cast<void*>(aligned);
}

void Release(void* p) noexcept {
  if (p != nullptr) MemFree(nullptr, p);
}

void ReleaseAligned(void* p, std::align_val_t alignment) noexcept {
  if (p == nullptr) return;
  if (static_cast<std::size_t>(alignment) <= kBlockAlignment) {
    MemFree(nullptr, p);
  } else {
    MemFree(nullptr, static_cast<void**>(p)[-1]);
  }
}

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
void operator delete(void* p, std::size_t, std::align_val_t align) noexcept { ReleaseAligned(p, align); }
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
