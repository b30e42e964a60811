// The allocation functions through which all memory of the system is
// obtained and released.
#ifndef TESSARC_BASE_MEMORY_H_
#define TESSARC_BASE_MEMORY_H_

struct MemRegion;
// A heap: the head region of a chain. Null always means the default heap.
using MemHeap = MemRegion*;

enum : unsigned {
  MemFlagZeroFill = 1,  // the bytes handed out are set to 0
  MemFlagNoLock = 2,    // the call takes no lock
};

// Requests that reach this size once rounded up to 8 always fail.
constexpr unsigned kMemMaxRequest = 0x10000000;

// Returns an 8-aligned block of at least size bytes, or null.
void* MemAlloc(MemHeap heap, unsigned size, unsigned flags);
// Returns block to the heap; null or anything that is not a live block of the
// heap is refused (a diagnostic) and nothing is freed.
void MemFree(MemHeap heap, void* block);
// Resizes block in place or moves it, keeping its first bytes up to the
// smaller size. On failure returns null and the old block is unchanged. A null
// block allocates.
void* MemRealloc(MemHeap heap, void* block, unsigned size, unsigned flags);
// The payload size of a live block, or -1.
int MemGetSize(MemHeap heap, void* block);

#endif  // TESSARC_BASE_MEMORY_H_
