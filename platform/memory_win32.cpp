// Pages straight from the system's virtual memory: committed on reservation,
// zero filled, given back whole.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#undef GetClassName

#include "platform/memory.h"

namespace platform {

void* AllocatePages(std::size_t size) {
  return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void ReleasePages(void* base, std::size_t) {
  // A release frees the whole reservation that VirtualAlloc made; it takes no
  // size.
  (void)::VirtualFree(base, 0, MEM_RELEASE);  // fails only for a base it never returned
}

}  // namespace platform
