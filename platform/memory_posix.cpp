#include <sys/mman.h>

#include "platform/memory.h"

namespace platform {

void* AllocatePages(std::size_t size) {
  void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap signals failure with MAP_FAILED, which is not null.
  return base == MAP_FAILED ? nullptr : base;
}

void ReleasePages(void* base, std::size_t size) { ::munmap(base, size); }

}  // namespace platform
