// The private heap. Layout in base/heap_format.h; contracts in base/memory.h.
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <new>

#include "base/block.h"
#include "base/debug_trace.h"
#include "base/heap_format.h"
#include "base/memory.h"
#include "platform/memory.h"
#include "platform/thread.h"

#ifdef TESSARC_PRIVATE_HEAP_GLOBAL
// Pulls base/global_new.cpp out of the library into every program that uses
// the heap, even one whose own code never calls the global operators.
extern const char kMemGlobalOperatorsAnchor;
extern const char* const kMemGlobalOperatorsLink;
const char* const kMemGlobalOperatorsLink = &kMemGlobalOperatorsAnchor;
#endif

// Under the address sanitizer the heap shows it what may be touched: every
// byte of a region's blocks is poisoned except the payloads of live blocks,
// so that an overflow into a header, a neighbour or free space is reported.
// This file is then built without the sanitizer's checks (it walks headers
// and free space itself) and calls the sanitizer's poisoning interface.
#ifdef TESSARC_HEAP_POISONING
extern "C" void __asan_poison_memory_region(void const volatile* addr, size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile* addr, size_t size);
#endif

namespace {

#ifdef TESSARC_HEAP_POISONING
void Poison(const void* p, size_t n) { __asan_poison_memory_region(p, n); }
void Unpoison(const void* p, size_t n) { __asan_unpoison_memory_region(p, n); }
#else
void Poison(const void*, size_t) {}
void Unpoison(const void*, size_t) {}
#endif

const char kTooLargeMessage[] = "256MB を超えるメモリブロックは確保できません。\n";
const char kInvalidPointerMessage[] = "無効なポインタを解放しようとしました。\n";

// Created on first use. Creation is raced with a compare-and-swap rather than
// a lock, so allocations from several threads before main stay safe.
std::atomic<MemRegion*> g_default_heap{nullptr};

MemRegion* DefaultHeap() {
  MemRegion* heap = g_default_heap.load(std::memory_order_acquire);
  if (heap != nullptr) return heap;
  MemRegion* fresh = MemCreateHeap(0, 0, 0);
  if (fresh == nullptr) return nullptr;
  if (g_default_heap.compare_exchange_strong(heap, fresh, std::memory_order_acq_rel)) {
    return fresh;
  }
  MemDestroyHeap(fresh);  // another thread won; heap holds its result
  return heap;
}

MemRegion* HeapOrDefault(MemHeap heap) { return heap != nullptr ? heap : DefaultHeap(); }

// heap, or the default heap if it exists yet (null if not).
MemRegion* ExistingHeap(MemHeap heap) {
  return heap != nullptr ? heap : g_default_heap.load(std::memory_order_acquire);
}

platform::RecursiveLock* LockOf(MemRegion* head) {
  return std::launder(reinterpret_cast<platform::RecursiveLock*>(head->lock));
}

// Holds the head's lock for a scope unless flags (already combined with the
// heap's own) say MemFlagNoLock.
class HeapGuard {
 public:
  HeapGuard(MemRegion* head, unsigned flags)
      : lock_((flags & MemFlagNoLock) ? nullptr : LockOf(head)) {
    if (lock_ != nullptr) lock_->Enter();
  }
  ~HeapGuard() {
    if (lock_ != nullptr) lock_->Leave();
  }
  HeapGuard(const HeapGuard&) = delete;
  HeapGuard& operator=(const HeapGuard&) = delete;

 private:
  platform::RecursiveLock* lock_;
};

// ---- Blocks ----------------------------------------------------------------

using Byte = unsigned char;

Byte* Bytes(void* p) { return static_cast<Byte*>(p); }
uint32_t SizeOf(const MemBlock* b) { return b->word & kMemBlockSizeMask; }
bool Has(const MemBlock* b, uint32_t mark) { return (b->word & mark) != 0; }
void SetSize(MemBlock* b, uint32_t size) { b->word = (b->word & ~kMemBlockSizeMask) | size; }
MemBlock* HeaderOf(void* payload) { return static_cast<MemBlock*>(payload) - 1; }
Byte* PayloadOf(MemBlock* b) { return Bytes(b + 1); }
MemBlock* Following(MemBlock* b) { return reinterpret_cast<MemBlock*>(PayloadOf(b) + SizeOf(b)); }
MemBlock* Preceding(MemBlock* b) { return reinterpret_cast<MemBlock*>(Bytes(b) - b->back); }

// After b's size changed or b moved: the block above points back at it again.
void RelinkFollowing(MemBlock* b) {
  if (!Has(b, kMemBlockLast)) Following(b)->back = kMemBlockHeaderSize + SizeOf(b);
}

MemBlock* BlockAt(MemRegion* region, uint32_t offset) {
  return reinterpret_cast<MemBlock*>(Bytes(region) + offset);
}
uint32_t OffsetOf(MemRegion* region, MemBlock* b) {
  return static_cast<uint32_t>(Bytes(b) - Bytes(region));
}
MemBlock* SentinelOf(MemRegion* region) { return BlockAt(region, kMemRegionHeaderSize); }

// Rounds a request up to 8 (8 for 0); false when it reaches kMemMaxRequest.
bool RoundRequest(unsigned size, uint32_t* rounded) {
  uint64_t r = (uint64_t{size} + 7) & ~uint64_t{7};
  if (r >= kMemMaxRequest) return false;
  *rounded = r == 0 ? 8 : static_cast<uint32_t>(r);
  return true;
}

uint64_t RoundToRegion(uint64_t size) {
  return (size + kMemRegionGranularity - 1) & ~uint64_t{kMemRegionGranularity - 1};
}

// ---- Free lists --------------------------------------------------------------

// A free block's links live in its last 8 bytes, so they move whenever the
// block's end moves.
MemFreeLinks* LinksOf(MemBlock* b) {
  return reinterpret_cast<MemFreeLinks*>(PayloadOf(b) + SizeOf(b) - sizeof(MemFreeLinks));
}

void Unlink(MemRegion* region, MemBlock* b) {
  MemFreeLinks links = *LinksOf(b);
  LinksOf(BlockAt(region, links.prev))->next = links.next;
  if (links.next != 0) LinksOf(BlockAt(region, links.next))->prev = links.prev;
}

// Freed blocks go right behind the sentinel, so the next search meets them
// first.
void InsertAfterSentinel(MemRegion* region, MemBlock* b) {
  MemBlock* sentinel = SentinelOf(region);
  uint32_t offset = OffsetOf(region, b);
  MemFreeLinks* sentinel_links = LinksOf(sentinel);
  *LinksOf(b) = MemFreeLinks{OffsetOf(region, sentinel), sentinel_links->next};
  if (sentinel_links->next != 0) LinksOf(BlockAt(region, sentinel_links->next))->prev = offset;
  sentinel_links->next = offset;
}

// A free block's header moved (its end did not): its list neighbours and the
// block above follow it.
void RelinkMovedFree(MemRegion* region, MemBlock* moved) {
  uint32_t offset = OffsetOf(region, moved);
  MemFreeLinks links = *LinksOf(moved);
  LinksOf(BlockAt(region, links.prev))->next = offset;
  if (links.next != 0) LinksOf(BlockAt(region, links.next))->prev = offset;
  RelinkFollowing(moved);
}

// b absorbs the block above it (header included); the absorbed block's last
// mark passes to b. A free b keeps its links, moved to its new end.
void AbsorbFollowing(MemBlock* b) {
  MemBlock* above = Following(b);
  uint32_t last = above->word & kMemBlockLast;
  uint32_t size = SizeOf(b) + kMemBlockHeaderSize + SizeOf(above);
  bool is_free = Has(b, kMemBlockFree);
  MemFreeLinks links{};
  if (is_free) links = *LinksOf(b);
  SetSize(b, size);
  b->word |= last;
  if (is_free) *LinksOf(b) = links;
  RelinkFollowing(b);
}

// ---- Region index --------------------------------------------------------------

MemRegionIndex*& IndexOf(MemRegion* head) {
  return *reinterpret_cast<MemRegionIndex**>(Bytes(head) + kMemRegionIndexSlot);
}

MemRegionRange* RangesOf(MemRegionIndex* index) {
  return reinterpret_cast<MemRegionRange*>(index + 1);
}

// The number of ranges that start at or below p.
uint32_t RangesUpTo(MemRegionIndex* index, uintptr_t p) {
  const MemRegionRange* ranges = RangesOf(index);
  uint32_t low = 0, high = index->count;
  while (low < high) {
    uint32_t mid = low + (high - low) / 2;
    if (reinterpret_cast<uintptr_t>(ranges[mid].region) <= p) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

// Records region in head's index, moving the index to pages twice the size
// when it is full. False, the index unchanged, when the system refuses them.
bool IndexRegion(MemRegion* head, MemRegion* region) {
  MemRegionIndex* index = IndexOf(head);
  if (index == nullptr || index->count == index->capacity) {
    std::size_t bytes = index == nullptr ? platform::kPageSize : index->bytes * 2;
    auto* grown = static_cast<MemRegionIndex*>(platform::AllocatePages(bytes));
    if (grown == nullptr) return false;
    grown->count = 0;
    grown->recent = 0;
    grown->capacity =
        static_cast<uint32_t>((bytes - sizeof(MemRegionIndex)) / sizeof(MemRegionRange));
    grown->bytes = bytes;
    if (index != nullptr) {
      grown->count = index->count;
      BlockMove(RangesOf(grown), RangesOf(index), index->count * uint32_t{sizeof(MemRegionRange)});
      platform::ReleasePages(index, index->bytes);
    }
    IndexOf(head) = index = grown;
  }
  MemRegionRange* ranges = RangesOf(index);
  uint32_t at = RangesUpTo(index, reinterpret_cast<uintptr_t>(region));
  BlockMove(ranges + at + 1, ranges + at, (index->count - at) * uint32_t{sizeof(MemRegionRange)});
  ranges[at] = MemRegionRange{region, reinterpret_cast<uintptr_t>(region) + region->size};
  ++index->count;
  return true;
}

// Drops region, which the index holds, from head's index.
void UnindexRegion(MemRegion* head, MemRegion* region) {
  MemRegionIndex* index = IndexOf(head);
  MemRegionRange* ranges = RangesOf(index);
  uint32_t at = RangesUpTo(index, reinterpret_cast<uintptr_t>(region)) - 1;
  --index->count;
  BlockMove(ranges + at, ranges + at + 1, (index->count - at) * uint32_t{sizeof(MemRegionRange)});
}

// The region of head's heap whose bytes hold p, or null. Blocks freed in a
// row tend to share a region, so the range found last is tried first.
MemRegion* FindRegion(MemRegion* head, const void* p) {
  uintptr_t at = reinterpret_cast<uintptr_t>(p);
  if (at - reinterpret_cast<uintptr_t>(head) < head->size) return head;
  MemRegionIndex* index = IndexOf(head);
  if (index == nullptr) return nullptr;
  const MemRegionRange* ranges = RangesOf(index);
  uint32_t n = index->recent;
  if (n >= index->count || at < reinterpret_cast<uintptr_t>(ranges[n].region) ||
      at >= ranges[n].end) {
    n = RangesUpTo(index, at);
    if (n == 0 || at >= ranges[n - 1].end) return nullptr;
    index->recent = --n;
  }
  return ranges[n].region;
}

// The block that the heap handed out at p, and its region; null if p is
// null, misaligned, outside the heap's regions' blocks, or its header lacks
// the valid mark or carries the free or first mark. Pointers into the middle
// of a block, or at stale headers that still look live, are not caught. Under
// the heap's lock, since the index changes as regions come and go.
MemBlock* LiveBlockAt(MemRegion* head, void* p, MemRegion** region) {
  if (p == nullptr || (reinterpret_cast<uintptr_t>(p) & 7) != 0) return nullptr;
  *region = FindRegion(head, p);
  if (*region == nullptr || Bytes(p) < Bytes(*region) + kMemSentinelOverhead) return nullptr;
  MemBlock* b = HeaderOf(p);
  return (b->word & (kMemBlockValid | kMemBlockFirst | kMemBlockFree)) == kMemBlockValid ? b
                                                                                         : nullptr;
}

// ---- Regions -----------------------------------------------------------------

// A new region of size bytes for head's chain, recorded in its index but not
// yet linked; null when the system refuses the pages.
// Gives a region's pages back, clean of poison for whoever gets them next.
void ReleaseRegionPages(MemRegion* region) {
  Unpoison(region, region->size);
  platform::ReleasePages(region, region->size);
}

MemRegion* CreateRegion(MemRegion* head, uint64_t size) {
  if (size > kMemMaxRegionSize) return nullptr;
  MemRegion* region = MemCreateHeap(static_cast<unsigned>(size), 0, MemFlagNoLock);
  if (region == nullptr) return nullptr;
  if (!IndexRegion(head, region)) {
    ReleaseRegionPages(region);
    return nullptr;
  }
  return region;
}

void AppendRegion(MemRegion* head, MemRegion* region) {
  MemRegion* tail = head->last != nullptr ? head->last : head;
  tail->next = region;
  region->prev = tail;
  head->last = region;
}

void InsertAfterHead(MemRegion* head, MemRegion* region) {
  region->prev = head;
  region->next = head->next;
  if (head->next != nullptr) {
    head->next->prev = region;
  } else {
    head->last = region;
  }
  head->next = region;
}

void ReleaseRegion(MemRegion* head, MemRegion* region) {
  region->prev->next = region->next;
  if (region->next != nullptr) region->next->prev = region->prev;
  if (head->last == region) head->last = region->prev == head ? nullptr : region->prev;
  UnindexRegion(head, region);
  ReleaseRegionPages(region);
}

// The first block of region that can serve r bytes, or null. The sentinel
// must keep kMemSplitSlack bytes; another block needs 8 to spare. The walk
// gives up after a block that cannot serve and ends the region.
MemBlock* FindFit(MemRegion* region, uint32_t r) {
  if (region->freeList == 0 || region->freeBytes < r + kMemSplitSlack) return nullptr;
  MemBlock* b = BlockAt(region, region->freeList);
  if (SizeOf(b) >= r + kMemSplitSlack) return b;
  for (;;) {
    if (Has(b, kMemBlockLast)) return nullptr;
    uint32_t next = LinksOf(b)->next;
    if (next == 0) return nullptr;
    b = BlockAt(region, next);
    if (SizeOf(b) >= r + kMemBlockHeaderSize) return b;
  }
}

// Hands out r bytes of the free block b: whole when too little would remain,
// else cut from b's high end.
MemBlock* TakeFrom(MemRegion* region, MemBlock* b, uint32_t r) {
  uint32_t size = SizeOf(b);
  if (b != SentinelOf(region) && size < r + kMemSplitSlack) {
    Unlink(region, b);
    b->word &= ~kMemBlockFree;
    region->freeBytes -= size;
    return b;
  }
  uint32_t last = b->word & kMemBlockLast;
  uint32_t keep = size - r - kMemBlockHeaderSize;
  MemFreeLinks links = *LinksOf(b);
  b->word = (b->word & ~(kMemBlockSizeMask | kMemBlockLast)) | keep;
  *LinksOf(b) = links;
  MemBlock* cut = Following(b);
  cut->word = kMemBlockValid | last | r;
  cut->back = kMemBlockHeaderSize + keep;
  RelinkFollowing(cut);
  region->freeBytes -= r + kMemBlockHeaderSize;
  return cut;
}

void* AllocateLocked(MemRegion* head, uint32_t r, unsigned flags) {
  MemRegion* region = head;
  bool dedicated = r >= head->growSize / 2;
  if (dedicated) {
    region = CreateRegion(head, RoundToRegion(uint64_t{r} + kMemDedicatedRegionOverhead));
    if (region == nullptr) return nullptr;
    AppendRegion(head, region);
  }
  MemBlock* b;
  while ((b = FindFit(region, r)) == nullptr) {
    MemRegion* next = region->next;
    if (next != nullptr && next->freeList != 0) {
      region = next;
      continue;
    }
    // Regular regions run newest first right behind the head; dedicated
    // ones sit at the end of the chain. The size guarantees the sentinel fits.
    uint64_t want = uint64_t{r} + kMemSentinelOverhead + kMemSplitSlack;
    region = CreateRegion(head, RoundToRegion(want > head->growSize ? want : head->growSize));
    if (region == nullptr) return nullptr;
    InsertAfterHead(head, region);
  }
  if (dedicated) r = (SizeOf(b) - kMemSplitSlack) & ~uint32_t{15};
  MemBlock* block = TakeFrom(region, b, r);
  Unpoison(PayloadOf(block), SizeOf(block));
  // A dedicated region is fresh from the system, whose pages come zeroed:
  // filling them would only fault them all in now.
  if (dedicated) {
    region->freeList = 0;
  } else if (flags & MemFlagZeroFill) {
    BlockFill(PayloadOf(block), 0, r);
  }
  return PayloadOf(block);
}

void FreeLocked(MemRegion* head, MemRegion* region, MemBlock* b) {
  Poison(PayloadOf(b), SizeOf(b));
  MemBlock* current;
  MemBlock* below = Preceding(b);
  if (Has(below, kMemBlockFree)) {
    region->freeBytes += kMemBlockHeaderSize + SizeOf(b);
    AbsorbFollowing(below);
    b->word = 0;  // the stale header would pass for a live block: a second free is caught
    current = below;
  } else {
    b->word |= kMemBlockFree;
    InsertAfterSentinel(region, b);
    region->freeBytes += SizeOf(b);
    current = b;
  }
  if (!Has(current, kMemBlockLast) && Has(Following(current), kMemBlockFree)) {
    Unlink(region, Following(current));
    AbsorbFollowing(current);
    region->freeBytes += kMemBlockHeaderSize;
  }
  if (region != head && Has(current, kMemBlockFirst) && Has(current, kMemBlockLast)) {
    ReleaseRegion(head, region);
  }
}

// The free block above b gives its low d bytes to b (d > 0) or takes b's
// high -d bytes (d < 0): its header moves, its end and links stay.
void ShiftFreeBlockAbove(MemRegion* region, MemBlock* b, int64_t d) {
  MemBlock* above = Following(b);
  MemBlock moved_header = *above;
  moved_header.word = static_cast<uint32_t>(moved_header.word - d);
  moved_header.back = static_cast<uint32_t>(moved_header.back + d);
  SetSize(b, static_cast<uint32_t>(SizeOf(b) + d));
  MemBlock* moved = Following(b);
  *moved = moved_header;
  RelinkMovedFree(region, moved);
  region->freeBytes = static_cast<uint32_t>(region->freeBytes - d);
}

// Resizes b in place when it can; returns false when it must move.
bool ResizeInPlace(MemRegion* region, MemBlock* b, uint32_t size, uint32_t r, Byte filler) {
  uint32_t old = SizeOf(b);
  MemBlock* above = Has(b, kMemBlockLast) ? nullptr : Following(b);
  bool above_free = above != nullptr && Has(above, kMemBlockFree);
  if (old > r) {
    if (above_free) ShiftFreeBlockAbove(region, b, -int64_t{old - r});
    Poison(PayloadOf(b) + SizeOf(b), old - SizeOf(b));
    BlockFill(PayloadOf(b) + size, filler, SizeOf(b) - size);
    return true;
  }
  if (old == r) return true;
  uint32_t room = above_free ? old + kMemBlockHeaderSize + SizeOf(above) : old;
  if (room < r) return false;
  uint32_t d = r - old;
  if (d < SizeOf(above) / 2) {
    ShiftFreeBlockAbove(region, b, d);
  } else {
    Unlink(region, above);
    region->freeBytes -= SizeOf(above);
    AbsorbFollowing(b);
  }
  Unpoison(PayloadOf(b), SizeOf(b));
  BlockFill(PayloadOf(b) + old, filler, SizeOf(b) - old);
  return true;
}

}  // namespace

MemHeap MemCreateHeap(unsigned size, unsigned growSize, unsigned flags) {
  uint64_t region_size = size == 0 ? kMemDefaultRegionSize : RoundToRegion(size);
  if (region_size > kMemMaxRegionSize) return nullptr;
  void* pages = platform::AllocatePages(region_size);
  if (pages == nullptr) return nullptr;
  uint32_t payload = static_cast<uint32_t>(region_size) - kMemSentinelOverhead;
  auto* region = new (pages) MemRegion{};
  region->growSize = growSize != 0 ? growSize : kMemDefaultRegionSize;
  region->flags = flags;
  region->size = static_cast<uint32_t>(region_size);
  if (!(flags & MemFlagNoLock)) new (region->lock) platform::RecursiveLock;
  IndexOf(region) = nullptr;  // until the heap has a second region
  region->freeList = kMemRegionHeaderSize;
  region->freeBytes = payload;
  MemBlock* sentinel = SentinelOf(region);
  sentinel->word = payload | kMemBlockValid | kMemBlockFirst | kMemBlockLast | kMemBlockFree;
  sentinel->back = kMemRegionHeaderSize;
  *LinksOf(sentinel) = MemFreeLinks{0, 0};
  Poison(sentinel, region->size - kMemRegionHeaderSize);
  return region;
}

void MemDestroyHeap(MemHeap heap) {
  if (heap == nullptr) return;
  if (!(heap->flags & MemFlagNoLock)) LockOf(heap)->~RecursiveLock();
  if (MemRegionIndex* index = IndexOf(heap)) platform::ReleasePages(index, index->bytes);
  for (MemRegion* region = heap; region != nullptr;) {
    MemRegion* next = region->next;
    ReleaseRegionPages(region);
    region = next;
  }
}

void* MemAlloc(MemHeap heap, unsigned size, unsigned flags) {
  heap = HeapOrDefault(heap);
  if (heap == nullptr) return nullptr;
  uint32_t r;
  if (!RoundRequest(size, &r)) {
    DebugTrace(kTooLargeMessage);
    return nullptr;
  }
  flags |= heap->flags;
  HeapGuard guard(heap, flags);
  return AllocateLocked(heap, r, flags);
}

// A null heap that does not exist yet holds no block: nothing to free,
// resize or measure, so those calls do not create it.
void MemFree(MemHeap heap, void* block) {
  heap = ExistingHeap(heap);
  if (heap != nullptr) {
    HeapGuard guard(heap, heap->flags);
    MemRegion* region;
    if (MemBlock* b = LiveBlockAt(heap, block, &region)) {
      FreeLocked(heap, region, b);
      return;
    }
  }
  DebugTrace(kInvalidPointerMessage);
}

void* MemRealloc(MemHeap heap, void* block, unsigned size, unsigned flags) {
  if (block == nullptr) return MemAlloc(heap, size, flags);
  heap = ExistingHeap(heap);
  if (heap == nullptr) {
    DebugTrace(kInvalidPointerMessage);
    return nullptr;
  }
  flags |= heap->flags;
  HeapGuard guard(heap, flags);
  MemRegion* region;
  MemBlock* b = LiveBlockAt(heap, block, &region);
  if (b == nullptr) {
    DebugTrace(kInvalidPointerMessage);
    return nullptr;
  }
  uint32_t r;
  if (!RoundRequest(size, &r)) {
    DebugTrace(kTooLargeMessage);
    return nullptr;
  }
  Byte filler = (flags & MemFlagZeroFill) ? 0 : 0xCC;
  if (ResizeInPlace(region, b, size, r, filler)) return block;
  void* moved = AllocateLocked(heap, r, flags);
  if (moved == nullptr) return nullptr;
  BlockMove(moved, block, SizeOf(b));
  FreeLocked(heap, region, b);
  return moved;
}

void* MemAllocAligned(MemHeap heap, std::size_t size, std::size_t alignment) {
  if (alignment < kMemMinAlignment) alignment = kMemMinAlignment;
  // Sizes past 32 bits are refused like any other request past the limit.
  const bool fits = alignment <= 0xFFFFFFFFu && size <= 0xFFFFFFFFu - alignment;
  const std::size_t total = fits ? size + alignment : 0xFFFFFFFFu;
  void* block = MemAlloc(heap, static_cast<unsigned>(total), 0);
  if (block == nullptr) return nullptr;
  // block is 8-aligned, so the aligned bytes start between block + 8 and
  // block + alignment, leaving room for the slot below them.
  const uintptr_t aligned =
      (reinterpret_cast<uintptr_t>(block) + sizeof(void*) + alignment - 1) & ~(alignment - 1);
  reinterpret_cast<void**>(aligned)[-1] = block;
  // Only the bytes handed out stay open to the sanitizer.
  Poison(block, aligned - reinterpret_cast<uintptr_t>(block));
  Poison(reinterpret_cast<void*>(aligned + size),
         reinterpret_cast<uintptr_t>(block) + total - aligned - size);
  return reinterpret_cast<void*>(aligned);
}

void MemFreeAligned(MemHeap heap, void* p) {
  if (p != nullptr) MemFree(heap, static_cast<void**>(p)[-1]);
}

int MemGetSize(MemHeap heap, void* block) {
  heap = ExistingHeap(heap);
  if (heap == nullptr) return -1;
  HeapGuard guard(heap, heap->flags);
  MemRegion* region;
  MemBlock* b = LiveBlockAt(heap, block, &region);
  return b != nullptr ? static_cast<int>(SizeOf(b)) : -1;
}

void MemLock(MemHeap heap) {
  heap = HeapOrDefault(heap);
  if (heap != nullptr && !(heap->flags & MemFlagNoLock)) LockOf(heap)->Enter();
}

void MemUnlock(MemHeap heap) {
  heap = ExistingHeap(heap);
  if (heap != nullptr && !(heap->flags & MemFlagNoLock)) LockOf(heap)->Leave();
}

void MemDump(MemHeap heap, int limit) {
  heap = ExistingHeap(heap);
  if (heap == nullptr) return;
  HeapGuard guard(heap, heap->flags);
  int lines = 0;
  for (MemRegion* region = heap; region != nullptr && lines < limit; region = region->next) {
    for (MemBlock* b = SentinelOf(region); lines < limit; b = Following(b)) {
      if (!Has(b, kMemBlockFree)) {
        // Formatted on the stack: the dump must not allocate from the heap it walks.
        char line[128];
        const Byte* payload = PayloadOf(b);
        int n = std::snprintf(line, sizeof(line), "block %08" PRIXPTR "H (%d bytes) :",
                              reinterpret_cast<uintptr_t>(payload), static_cast<int>(SizeOf(b)));
        uint32_t shown = SizeOf(b) < 16 ? SizeOf(b) : 16;
        for (uint32_t i = 0; i < shown; ++i) {
          n += std::snprintf(line + n, sizeof(line) - n, " %02X", payload[i]);
        }
        std::snprintf(line + n, sizeof(line) - n, "\n");
        DebugTrace("%s", line);
        ++lines;
      }
      if (Has(b, kMemBlockLast)) break;
    }
  }
}

void MemReleaseDefaultHeap() {
  MemRegion* heap = g_default_heap.load(std::memory_order_acquire);
  if (heap == nullptr) return;
  MemDump(heap, 100);
  MemDestroyHeap(heap);
  g_default_heap.store(nullptr, std::memory_order_release);
}
