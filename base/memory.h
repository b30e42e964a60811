// The allocation functions through which all memory of the system is
// obtained and released, and the private heap behind them.
//
// A heap is a chain of regions of committed pages. Blocks carry 8-byte
// headers; free blocks sit on a per-region free list and merge with their
// neighbours when freed; a region that becomes empty is given back to the
// system (except the head). Requests of half the heap's growth size or more
// get a region of their own. The layout is described in base/heap_format.h.
#ifndef TESSARC_BASE_MEMORY_H_
#define TESSARC_BASE_MEMORY_H_

#include <cstddef>

struct MemRegion;
// A heap: the head region of a chain. Null always means the default heap,
// which the first call that needs it creates with MemCreateHeap(0, 0, 0).
using MemHeap = MemRegion*;

enum : unsigned {
  MemFlagZeroFill = 1,  // the bytes handed out are set to 0 (and 0 is the realloc filler)
  MemFlagNoLock = 2,    // the call takes no lock; a heap created with it has none
};

// Requests that reach this size once rounded up to 8 always fail (with a
// diagnostic). A region, headers included, is at most 256 MB as well, so the
// last few sizes below the limit (above 256 MB - 160 bytes in a 64-bit build)
// fail too, without one.
constexpr unsigned kMemMaxRequest = 0x10000000;

// Creates a heap whose head region has size bytes (rounded up to 4096; 65536
// when 0) and whose later regions have growSize bytes (65536 when 0). Its
// flags are combined into every call on it. Returns null when the system
// refuses the pages or the region would exceed 256 MB.
MemHeap MemCreateHeap(unsigned size, unsigned growSize, unsigned flags);
// Releases every region of heap and its lock; every block of it dies. Null is
// ignored.
void MemDestroyHeap(MemHeap heap);

// Returns an 8-aligned block of at least size bytes, or null.
void* MemAlloc(MemHeap heap, unsigned size, unsigned flags);
// Returns block to the heap. Refused with a diagnostic, nothing freed: null,
// a misaligned pointer, one outside the heap's regions (another heap's block
// included), and one whose header is not marked live (a block freed on its
// own, or merged away and freed again). A pointer into the middle of a block,
// or at a stale header that still looks live, is not caught.
void MemFree(MemHeap heap, void* block);
// Resizes block in place or moves it, keeping its first bytes up to the
// smaller size. On failure returns null and the old block is unchanged. A null
// block allocates. Bytes gained in place and bytes given up by a shrink read
// 0xCC (0 with MemFlagZeroFill); bytes gained by a move are not filled unless
// MemFlagZeroFill is given. A block that MemFree would refuse is refused the
// same way (null).
void* MemRealloc(MemHeap heap, void* block, unsigned size, unsigned flags);
// Returns size bytes aligned to alignment (a power of two of at least 16,
// the alignment the language asks of its allocation operators), or null. The
// bytes are carved from a MemAlloc block of size + alignment bytes whose
// address is kept in the pointer-sized slot just below them. Release only
// with MemFreeAligned.
void* MemAllocAligned(MemHeap heap, std::size_t size, std::size_t alignment);
// Releases what MemAllocAligned returned; null is ignored.
void MemFreeAligned(MemHeap heap, void* p);
// The alignment MemAllocAligned serves at the least.
constexpr std::size_t kMemMinAlignment = 16;
// The payload size of a live block of the heap (by MemFree's check), or -1,
// silently. Takes the heap's lock, as the look-up of the block's region needs.
int MemGetSize(MemHeap heap, void* block);

// Enter and leave the heap's re-entrant lock (nothing for a heap without
// one), so that a caller can hold it across several calls. MemLock(nullptr)
// creates the default heap if needed; MemUnlock(nullptr) does nothing when
// there is none.
void MemLock(MemHeap heap);
void MemUnlock(MemHeap heap);

// Sends up to limit lines describing the live blocks to DebugTrace. The trace
// sink must not allocate from the heap being dumped.
void MemDump(MemHeap heap, int limit);
// Dumps (100 lines) and destroys the default heap, if there is one. Only for a
// shutdown after which nothing touches memory from the default heap again.
void MemReleaseDefaultHeap();

#endif  // TESSARC_BASE_MEMORY_H_
