// Page allocation: the memory the private heap is built on.
#ifndef TESSARC_PLATFORM_MEMORY_H_
#define TESSARC_PLATFORM_MEMORY_H_

#include <cstddef>

namespace platform {

// The granularity in which the heap asks for pages.
constexpr std::size_t kPageSize = 4096;

// Commits size bytes (a multiple of kPageSize) of read-write memory, zero
// filled, starting at a page boundary. Returns null when the system refuses.
void* AllocatePages(std::size_t size);

// Gives back a range that AllocatePages returned; size is the size it was
// asked for. Touching the range afterwards is an error.
void ReleasePages(void* base, std::size_t size);

}  // namespace platform

#endif  // TESSARC_PLATFORM_MEMORY_H_
