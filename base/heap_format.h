// Layout of the private heap: region header, block header and free-list
// links. Shared by the heap and its tests.
//
// A region is a committed, page-aligned range that starts with a MemRegion.
// Blocks tile the rest of it without gaps, each an 8-byte MemBlock followed by
// its payload; the next header lies at header + 8 + payload size. The first
// block is the sentinel: always free, the head of the region's free list,
// never handed out whole; allocations are cut from its high end, so a fresh
// region fills from the top down.
//
// Inside a region everything is a 32-bit offset, so the block header stays 8
// bytes on a 64-bit build: a block's back link is the distance down to the
// previous block's header (to the region itself for the first block), and the
// free-list links are offsets from the region start (0 ends the list).
//
// A heap finds a block's region in its region index: the ranges of its
// regions other than the head, sorted by address, in pages of their own
// (never in the heap), grown by doubling. The head's sentinel keeps the
// index's address (null until the heap has a second region) in the first
// bytes of its payload, which are never handed out or overwritten: the
// sentinel always keeps kMemSentinelMinPayload bytes, its links in the last 8.
#ifndef TESSARC_BASE_HEAP_FORMAT_H_
#define TESSARC_BASE_HEAP_FORMAT_H_

#include <cstddef>
#include <cstdint>

#include "base/memory.h"
#include "platform/thread.h"

struct MemRegion {
  MemRegion* next;     // next region of the chain, null at the end
  MemRegion* prev;     // previous region, null for the head
  MemRegion* last;     // head only: last region of the chain, null while alone
  uint32_t freeList;   // offset of the sentinel; 0 once a dedicated region's block is out
  uint32_t freeBytes;  // sum of the payload sizes of the free blocks
  uint32_t growSize;   // head only: size of new regions, twice the dedicated threshold
  uint32_t flags;      // head only: combined into every call
  uint32_t size;       // bytes committed for this region
  uint32_t unused;
  // Head only, unless created with MemFlagNoLock: a platform::RecursiveLock.
  alignas(platform::RecursiveLock) unsigned char lock[sizeof(platform::RecursiveLock)];
};

struct MemBlock {
  uint32_t word;  // payload size (bits 0-27, a multiple of 8) and the marks below
  uint32_t back;  // bytes down to the previous header, or to the region
};

constexpr uint32_t kMemBlockSizeMask = 0x0FFFFFFF;
constexpr uint32_t kMemBlockValid = 0x10000000;  // set on every block
constexpr uint32_t kMemBlockFirst = 0x20000000;  // first block (the sentinel)
constexpr uint32_t kMemBlockLast = 0x40000000;   // payload ends at the region's end
constexpr uint32_t kMemBlockFree = 0x80000000;

constexpr uint32_t kMemBlockHeaderSize = sizeof(MemBlock);
// Where the first block starts (64 in a 32-bit layout with a 24-byte lock).
constexpr uint32_t kMemRegionHeaderSize = sizeof(MemRegion);
// A fresh region's sentinel payload is its size minus this.
constexpr uint32_t kMemSentinelOverhead = kMemRegionHeaderSize + kMemBlockHeaderSize;
// A sentinel serves a request only with this much payload to spare, and a
// free block is split only when this much would remain.
constexpr uint32_t kMemSplitSlack = 32;
// A dedicated region for r bytes has (r + this) bytes rounded up to a page;
// its block's payload is (region size - kMemDedicatedPayloadOverhead)
// rounded down to 16.
constexpr uint32_t kMemDedicatedRegionOverhead =
    kMemSentinelOverhead + kMemSplitSlack + kMemBlockHeaderSize;
constexpr uint32_t kMemDedicatedPayloadOverhead = kMemSentinelOverhead + kMemSplitSlack;

constexpr uint32_t kMemDefaultRegionSize = 65536;
constexpr uint32_t kMemRegionGranularity = 4096;
// The largest region: its sentinel's payload must fit the 28-bit size field.
constexpr uint32_t kMemMaxRegionSize = 0x10000000;

static_assert(kMemRegionHeaderSize % 8 == 0, "payloads must stay 8-aligned");
static_assert(kMemMaxRegionSize - kMemSentinelOverhead <= kMemBlockSizeMask,
              "a sentinel must fit the size field");

// The free-list links of a free block: its last 8 bytes.
struct MemFreeLinks {
  uint32_t prev;  // offset of the previous free block's header
  uint32_t next;  // offset of the next one, 0 at the end
};

// The fewest payload bytes a sentinel ever has: it serves a request only
// with kMemSplitSlack bytes to spare, and the cut takes a header of them.
constexpr uint32_t kMemSentinelMinPayload = kMemSplitSlack - kMemBlockHeaderSize;

// One region of the index: the bytes [region, end).
struct MemRegionRange {
  MemRegion* region;
  uintptr_t end;
};

// The pages of a region index: this header, then capacity ranges, the first
// count of them in use, sorted by address.
struct MemRegionIndex {
  uint32_t count;
  uint32_t capacity;
  uint32_t recent;    // where the last look-up found its range: tried first
  std::size_t bytes;  // committed for the index
};

// Where, from the head region's start, the index's address is kept: the
// head sentinel's payload.
constexpr uint32_t kMemRegionIndexSlot = kMemSentinelOverhead;

static_assert(sizeof(MemRegionIndex*) + sizeof(MemFreeLinks) <= kMemSentinelMinPayload,
              "the index slot and the links must both fit the smallest sentinel");
static_assert(sizeof(MemRegionIndex) % alignof(MemRegionRange) == 0,
              "ranges follow the index header");

#endif  // TESSARC_BASE_HEAP_FORMAT_H_
