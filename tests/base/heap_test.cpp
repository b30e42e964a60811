/*
 * Exercises the heap through its public calls and checks the bytes it leaves behind. FreshHeap
 * gives most tests a private heap, CheckHeap walks its regions, free lists and region index, and
 * TraceCapture collects the messages for refused requests. RandomWorkload keeps its own record of
 * live blocks and compares the heap with it, on one thread or several. The last groups go through
 * the allocation operators and the default heap; which of them are built depends on
 * TESSARC_PRIVATE_HEAP_GLOBAL.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/debug_trace.h"
#include "base/heap_format.h"
#include "base/memory.h"
#include "base/object.h"
#include "tests/support/trace_capture.h"

namespace {

using Bytes = unsigned char*;

// This and the next text are compared with the whole captured trace, so the heap's messages must
// match them byte for byte, newline included.
const char kTooLarge[] = "256MB を超えるメモリブロックは確保できません。\n";
const char kInvalidPointer[] = "無効なポインタを解放しようとしました。\n";

// The sentinel is the block right behind the region header, the lowest in the region. Allocations
// are cut from the top, so it stays at this place however full the region gets.
MemBlock* SentinelOf(MemRegion* region) {
  return reinterpret_cast<MemBlock*>(reinterpret_cast<Bytes>(region) + kMemRegionHeaderSize);
}
// Rounds up to a multiple of the granularity; an exact multiple stays as it is. The mask works
// only for a power of two, and n must be small enough for the sum not to wrap.
uint32_t RoundToRegion(uint32_t n) {
  return (n + kMemRegionGranularity - 1) & ~(kMemRegionGranularity - 1);
}

// Walks every region of heap and checks the layout's invariants: blocks tile
// the region with correct back links and marks, no two free blocks touch,
// the free list holds exactly the free blocks, the free-byte count is their
// sum, the chain's links and last-region pointer agree, and the region index
// holds exactly the regions after the head, sorted, with their ends.
::testing::AssertionResult CheckHeap(MemHeap heap) {
  // CheckHeap takes no lock itself: when other threads use the heap, the caller must hold it
  // around the call. The heap pointer is its head region, so null is not accepted here.
  MemRegion* tail = heap;
  std::vector<MemRegion*> chained;
  for (MemRegion *region = heap, *prev = nullptr; region != nullptr;
       prev = region, region = region->next) {
    if (region->prev != prev)
      return ::testing::AssertionFailure() << "wrong prev link of region " << region;
    Bytes base = reinterpret_cast<Bytes>(region);
    std::set<uint32_t> free_blocks;
    // back is the distance down to the previous block's header. The first block has none below it,
    // so its link holds the region header's size, the distance to the region's start.
    uint32_t free_bytes = 0, offset = kMemRegionHeaderSize, back = kMemRegionHeaderSize;
    bool previous_free = false;
    // Size and end are checked before the walk moves on, so a damaged size ends in a failure and
    // not in a read outside the region. Sizes are at least 8, so offset always grows and the loop
    // ends.
    for (;;) {
      const MemBlock* b = reinterpret_cast<MemBlock*>(base + offset);
      // The word packs the payload size together with the marks, so the size has to be masked out
      // before any arithmetic.
      uint32_t size = b->word & kMemBlockSizeMask;
      uint32_t end = offset + kMemBlockHeaderSize + size;
      bool is_free = (b->word & kMemBlockFree) != 0;
      auto failure = [&] {
        return ::testing::AssertionFailure() << "region " << region << " block +" << offset << ": ";
      };
      if (!(b->word & kMemBlockValid)) return failure() << "no valid mark";
      // The first mark must be set on the block at the header's end and on no other, so both
      // conditions have to agree.
      if (((b->word & kMemBlockFirst) != 0) != (offset == kMemRegionHeaderSize))
        return failure() << "first mark";
      if (b->back != back) return failure() << "back link " << b->back << ", expected " << back;
      if (size < 8 || size % 8 != 0 || end > region->size) return failure() << "size " << size;
      // Freeing must merge neighbours at once. Two adjacent free blocks would mean a merge was
      // missed and space is split for no reason.
      if (is_free && previous_free) return failure() << "two free blocks touch";
      if (((b->word & kMemBlockLast) != 0) != (end == region->size))
        return failure() << "last mark";
      if (is_free) {
        free_blocks.insert(offset);
        free_bytes += size;
      }
      if (b->word & kMemBlockLast) break;
      previous_free = is_free;
      // With an 8-byte header, a block of 16 bytes makes the next block's back link 24. That value
      // must be taken before offset moves on.
      back = end - offset;
      offset = end;
    }
    // The sentinel counts as free in each region, including a dedicated one, so it can never be
    // handed out and freed by a caller.
    if (!(SentinelOf(region)->word & kMemBlockFree))
      return ::testing::AssertionFailure() << "sentinel in use";
    if (region->freeBytes != free_bytes) {
      return ::testing::AssertionFailure()
             << "free bytes " << region->freeBytes << ", blocks hold " << free_bytes;
    }
    // A free list offset of 0 marks a dedicated region, which the allocator does not search. Its
    // sentinel is then the one free block allowed.
    if (region->freeList == 0) {
      if (free_blocks.size() != 1)
        return ::testing::AssertionFailure() << "dedicated region with free blocks";
    } else {
      size_t listed = 0;
      uint32_t prev_offset = 0;
      // The offset must be one the walk above found free before its links are read, and the count
      // of visited entries is bounded, so a stray link or a cycle ends in a failure and not in an
      // endless loop.
      for (uint32_t at = region->freeList; at != 0; ++listed) {
        if (listed > free_blocks.size() || free_blocks.count(at) == 0) {
          return ::testing::AssertionFailure() << "free list reaches +" << at;
        }
        const MemBlock* b = reinterpret_cast<MemBlock*>(base + at);
        // A free block keeps its list links in the last bytes of its payload, not right behind its
        // header, so their place depends on the block's size.
        const auto* links = reinterpret_cast<const MemFreeLinks*>(
            base + at + kMemBlockHeaderSize + (b->word & kMemBlockSizeMask) - sizeof(MemFreeLinks));
        // The prev link of the list's first entry is not checked; for the later ones it must name
        // the entry just visited.
        if (at != region->freeList && links->prev != prev_offset)
          return ::testing::AssertionFailure() << "prev link of +" << at;
        prev_offset = at;
        at = links->next;
      }
      // Entries that are visited are known to be free blocks; equal counts show in addition that
      // none was left out.
      if (listed != free_blocks.size())
        return ::testing::AssertionFailure() << "free blocks missing from the list";
    }
    tail = region;
    if (region != heap) chained.push_back(region);
  }
  // A heap that consists of its head alone has a null last pointer, not a pointer to the head.
  if (heap->last != (tail == heap ? nullptr : tail))
    return ::testing::AssertionFailure() << "wrong last region";
  // The chain is not in address order, since regular regions go right behind the head and
  // dedicated ones to the end, while the index is sorted by address. The pointers are therefore
  // sorted before the two are compared.
  std::sort(chained.begin(), chained.end());
  // The head stores a pointer to the index in a fixed slot. Null is accepted and counts as an
  // empty index, which fits only a heap without further regions.
  const auto* index = *reinterpret_cast<MemRegionIndex* const*>(reinterpret_cast<Bytes>(heap) +
                                                                kMemRegionIndexSlot);
  size_t indexed = index != nullptr ? index->count : 0;
  if (indexed != chained.size()) {
    return ::testing::AssertionFailure()
           << "index holds " << indexed << " regions, the chain " << chained.size();
  }
  const auto* ranges = reinterpret_cast<const MemRegionRange*>(index + 1);
  for (size_t i = 0; i < indexed; ++i) {
    // Both the region and its end address must match. A wrong end would make a lookup miss blocks
    // or claim addresses that belong to someone else.
    if (ranges[i].region != chained[i] ||
        ranges[i].end != reinterpret_cast<uintptr_t>(chained[i]) + chained[i]->size) {
      return ::testing::AssertionFailure()
             << "index range " << i << " does not match region " << chained[i];
    }
  }
  return ::testing::AssertionSuccess();
}

// A heap as MemCreateHeap(0, 0, 0) makes the default one, destroyed at the end.
struct FreshHeap {
  MemHeap heap = MemCreateHeap(0, 0, 0);
  // Destroying the heap also ends the blocks a test leaves allocated, which is why many tests free
  // nothing themselves.
  ~FreshHeap() { MemDestroyHeap(heap); }
  Bytes Alloc(unsigned size, unsigned flags = 0) {
    return static_cast<Bytes>(MemAlloc(heap, size, flags));
  }
};

TEST(HeapLayoutTest, FreshRegionFillsFromTheTopDown) {
  FreshHeap h;
  ASSERT_NE(nullptr, h.heap);
  Bytes first = h.Alloc(16);
  Bytes second = h.Alloc(16);
  // The block ends at the region's top. The second lies 24 bytes lower: its own 16 bytes plus the
  // 8-byte header of the first.
  EXPECT_EQ(reinterpret_cast<Bytes>(h.heap) + kMemDefaultRegionSize - 16, first);
  EXPECT_EQ(first - 24, second);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(second) % 8);
  // A request for 0 bytes still gets a real block of the smallest size, 8. This allocation is the
  // third term in the sum below, so it must come before it.
  EXPECT_EQ(8, MemGetSize(h.heap, h.Alloc(0)));
  // Each block costs its payload and an 8-byte header: 24 + 24 + 16 = 64 bytes less than an empty
  // head.
  EXPECT_EQ(kMemDefaultRegionSize - kMemSentinelOverhead - (16 + 8) - (16 + 8) - (8 + 8),
            h.heap->freeBytes);
  EXPECT_TRUE(CheckHeap(h.heap));
}

// Zero asks for the default size; other sizes are rounded up to whole pages, so 5000 becomes 8192.
// The last row would wrap to 0 if it were rounded in 32 bits before the limit is checked.
TEST(HeapLayoutTest, CreateRoundsTheHeadToPagesAndRefusesOversizedRegions) {
  const struct {
    unsigned size;
    uint32_t region;
  } kCases[] = {{0, kMemDefaultRegionSize},
                {1, 4096},
                {5000, 8192},
                {kMemMaxRegionSize, kMemMaxRegionSize},
                {kMemMaxRegionSize + 1, 0},
                {0xFFFFFFFF, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size);
    MemHeap heap = MemCreateHeap(c.size, 0, 0);
    if (c.region == 0) {
      EXPECT_EQ(nullptr, heap);
      continue;
    }
    ASSERT_NE(nullptr, heap);
    // An empty head is one free block, so the sentinel's size gives away the region's size.
    EXPECT_EQ(c.region - kMemSentinelOverhead,
              uint32_t{SentinelOf(heap)->word & kMemBlockSizeMask});
    EXPECT_TRUE(CheckHeap(heap));
    MemDestroyHeap(heap);
  }
}

// 32760 is a multiple of 8 and still fits the regular regions; 32761 rounds up to 32768 and
// crosses the line.
TEST(HeapLayoutTest, RequestsOfHalfTheGrowthSizeGetARegionOfTheirOwn) {
  const struct {
    unsigned size;
    bool dedicated;
  } kCases[] = {{32760, false}, {32761, true}, {32768, true}, {1000000, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size);
    FreshHeap h;
    Bytes block = h.Alloc(c.size);
    ASSERT_NE(nullptr, block);
    EXPECT_TRUE(CheckHeap(h.heap));
    if (!c.dedicated) {
      EXPECT_EQ(nullptr, h.heap->next);
      EXPECT_EQ(static_cast<int>(c.size), MemGetSize(h.heap, block));
      continue;
    }
    MemRegion* region = h.heap->last;
    ASSERT_NE(nullptr, region);
    // The request is first rounded to 8, then the headers are added, and only that sum is rounded
    // to the region granularity.
    uint32_t region_size = RoundToRegion(((c.size + 7) & ~7u) + kMemDedicatedRegionOverhead);
    EXPECT_EQ(region_size, region->size);
    // The block gets what the rounded region has left, cut down to a multiple of 16, so it is
    // usually larger than the request. It must also end exactly at the region's end.
    EXPECT_EQ(static_cast<int>((region_size - kMemDedicatedPayloadOverhead) & ~15u),
              MemGetSize(h.heap, block));
    EXPECT_EQ(reinterpret_cast<Bytes>(region) + region_size, block + MemGetSize(h.heap, block));
    EXPECT_EQ(0u, region->freeList);  // never searched again
    // A regular request is not served from the dedicated region.
    Bytes small = h.Alloc(64);
    EXPECT_LT(small, reinterpret_cast<Bytes>(h.heap) + kMemDefaultRegionSize);
    // A dedicated region holds this one block, so freeing it takes the region out of the chain at
    // once.
    MemFree(h.heap, block);
    EXPECT_EQ(nullptr, h.heap->next);
    EXPECT_EQ(nullptr, h.heap->last);
    EXPECT_TRUE(CheckHeap(h.heap));
  }
}

TEST(HeapLayoutTest, EmptyRegionsGoBackAndTheHeadKeepsOneSentinel) {
  FreshHeap h;
  std::vector<Bytes> blocks;
  while (h.heap->next == nullptr || h.heap->next->next == nullptr) blocks.push_back(h.Alloc(1000));
  EXPECT_EQ(h.heap->last, h.heap->next->next);  // newest regular region right behind the head
  ASSERT_TRUE(CheckHeap(h.heap));
  // The fixed seed repeats the same order on each run, so merging and the return of regions happen
  // in a mixed but reproducible sequence.
  std::shuffle(blocks.begin(), blocks.end(), std::mt19937(7));
  for (Bytes b : blocks) MemFree(h.heap, b);
  EXPECT_EQ(nullptr, h.heap->next);
  EXPECT_EQ(nullptr, h.heap->last);
  uint32_t whole = kMemDefaultRegionSize - kMemSentinelOverhead;
  // With everything merged, a single block spans the head, so it carries the first and the last
  // mark together with the free mark.
  EXPECT_EQ(whole | kMemBlockValid | kMemBlockFirst | kMemBlockLast | kMemBlockFree,
            uint32_t{SentinelOf(h.heap)->word});
  EXPECT_EQ(whole, h.heap->freeBytes);
}

TEST(HeapLimitTest, RequestsPastTheLimitFailWithTheMessage) {
  // The largest request a dedicated region can hold: its sentinel's payload
  // must fit the 28-bit size field, so the region stays within 256 MB.
  const unsigned kLargest = kMemMaxRegionSize - kMemDedicatedRegionOverhead;
  // Two limits are at work. Requests that are merely too large for a region come back as null
  // without a word; the message starts at kMemMaxRequest - 7.
  const struct {
    unsigned size;
    bool served;
    const char* message;
  } kCases[] = {
      {kLargest, true, ""},
      {kLargest + 1, false, ""},
      {kMemMaxRequest - 8, false, ""},
      {kMemMaxRequest - 7, false, kTooLarge},
      {0xFFFFFFFF, false, kTooLarge},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size);
    FreshHeap h;
    TraceCapture trace;
    Bytes block = h.Alloc(c.size);
    EXPECT_EQ(c.served, block != nullptr);
    if (block != nullptr) {
      EXPECT_GE(MemGetSize(h.heap, block), static_cast<int>(c.size));
    }
    // Has to be read before the MemFree below: in the refused rows block is null, and freeing null
    // traces a message of its own.
    EXPECT_EQ(c.message, trace.Text());
    MemFree(h.heap, block);
    EXPECT_EQ(nullptr, h.heap->next);
  }
}

// A copy of a default-sized region, byte by byte: under the address
// sanitizer the heap poisons its headers and free space, which the C
// library's copying routines would report.
std::vector<unsigned char> RegionBytes(const MemRegion* region) {
  std::vector<unsigned char> bytes(kMemDefaultRegionSize);
  // The volatile access keeps the compiler from replacing the loop with one of those copying
  // routines. The region must have at least the default size, since that many bytes are read.
  const volatile unsigned char* p = reinterpret_cast<const unsigned char*>(region);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = p[i];
  return bytes;
}

TEST(HeapFreeTest, InvalidPointersAreRefusedAndChangeNothing) {
  FreshHeap h;
  Bytes top = h.Alloc(16);
  Bytes mid = h.Alloc(16);
  Bytes low = h.Alloc(16);  // right above the sentinel
  // Aligned to 8, so that the pointer is refused for lying outside the heap and not for its
  // alignment.
  alignas(8) unsigned char foreign[32] = {};
  MemFree(h.heap, mid);  // its lower neighbour is in use: a free block of its own
  MemFree(h.heap, low);  // merges into the sentinel and takes mid along
  // After these merges the old headers of mid and low lie inside free space. Stale bytes there
  // must not make either pointer look like a live block.
  ASSERT_TRUE(CheckHeap(h.heap));
  const struct {
    const char* name;
    void* p;
  } kCases[] = {
      {"null", nullptr},
      {"misaligned", top + 4},
      {"sentinel", SentinelOf(h.heap) + 1},
      {"freed on its own, freed again", mid},
      {"merged into its lower neighbour, freed again", low},
      {"foreign", foreign + 8},
  };
  // Taken after the setup and compared after each case, so even a single header bit changed by a
  // refused call shows up.
  const std::vector<unsigned char> before = RegionBytes(h.heap);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TraceCapture trace;
    EXPECT_EQ(-1, MemGetSize(h.heap, c.p));
    EXPECT_EQ("", trace.Text());  // MemGetSize reports nothing
    MemFree(h.heap, c.p);
    EXPECT_EQ(kInvalidPointer, trace.Text());
    // Null is left out because resizing a null block allocates, which would change the heap.
    // Otherwise the refused resize adds a second message to the one from MemFree.
    if (c.p != nullptr) {
      EXPECT_EQ(nullptr, MemRealloc(h.heap, c.p, 64, 0));
      EXPECT_EQ(2, trace.Count());
    }
    EXPECT_TRUE(before == RegionBytes(h.heap));
  }
  EXPECT_EQ(16, MemGetSize(h.heap, top));
}

// Writes a sequence that steps by 7 and wraps at 256, so bytes that moved by one place show. The
// seed tells blocks apart: 0x10 gives 10 17 1E 25 and so on, as the dump test expects.
void Pattern(Bytes p, unsigned n, unsigned char seed) {
  for (unsigned i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(seed + i * 7);
}
bool HasPattern(const unsigned char* p, unsigned n, unsigned char seed) {
  for (unsigned i = 0; i < n; ++i) {
    if (p[i] != static_cast<unsigned char>(seed + i * 7)) return false;
  }
  return true;
}
// Covers from up to but not including to, and from must not exceed to. An empty range counts as a
// match.
bool AllBytes(const unsigned char* p, unsigned from, unsigned to, unsigned char value) {
  return std::all_of(p + from, p + to, [value](unsigned char b) { return b == value; });
}

// Ten bytes round up to 16, so 48 of the 64 could be given up. A free block above takes them by
// moving its header down; with a block in use there, they stay with the resized block.
TEST(HeapReallocTest, ShrinkKeepsOrGivesUpBytesAndFillsTheRest) {
  const struct {
    const char* name;
    bool neighbour_free;
    unsigned flags;
    int size_after;
    unsigned char filler;
  } kCases[] = {
      {"neighbour in use", false, 0, 64, 0xCC},
      {"neighbour in use, zero fill", false, MemFlagZeroFill, 64, 0},
      {"free neighbour takes the rest", true, 0, 16, 0xCC},
      {"free neighbour, zero fill", true, MemFlagZeroFill, 16, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FreshHeap h;
    Bytes above = h.Alloc(64);
    Bytes block = h.Alloc(64);
    h.Alloc(8);  // keeps block's lower neighbour in use
    if (c.neighbour_free) MemFree(h.heap, above);
    // Measured after the neighbour was freed, so the difference below comes from the resize alone:
    // 64 - 16 = 48 bytes, or none when the neighbour is in use.
    uint32_t free_before = h.heap->freeBytes;
    Pattern(block, 64, 1);
    EXPECT_EQ(block, MemRealloc(h.heap, block, 10, c.flags));
    EXPECT_EQ(c.size_after, MemGetSize(h.heap, block));
    EXPECT_TRUE(HasPattern(block, 10, 1));
    // The filler starts right after the ten requested bytes, so the six bytes lost to rounding are
    // covered too.
    EXPECT_TRUE(AllBytes(block, 10, c.size_after, c.filler));
    EXPECT_EQ(free_before + 64 - c.size_after, h.heap->freeBytes);
    EXPECT_TRUE(CheckHeap(h.heap));
  }
}

// The block grows upwards into the free space above it. From 16 to 64 it takes 48 of the 256
// bytes; in the 64-byte cases it takes the whole neighbour, header included, and ends up with 16 +
// 8 + 64 = 88.
TEST(HeapReallocTest, GrowIntoAFreeNeighbourKeepsTheAddress) {
  const struct {
    const char* name;
    unsigned neighbour, size;
    unsigned flags;
    int size_after;  // 64: the neighbour's header moved up; else it was absorbed
    unsigned char filler;
  } kCases[] = {
      {"neighbour shrinks", 256, 64, 0, 64, 0xCC},
      {"neighbour shrinks, zero fill", 256, 64, MemFlagZeroFill, 64, 0},
      {"neighbour absorbed", 64, 64, 0, 16 + 8 + 64, 0xCC},
      {"neighbour absorbed, zero fill", 64, 64, MemFlagZeroFill, 16 + 8 + 64, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FreshHeap h;
    Bytes above = h.Alloc(c.neighbour);
    Bytes block = h.Alloc(16);
    // Keeps the lower neighbour in use, so the growth can be served only from above or by a move.
    h.Alloc(8);
    MemFree(h.heap, above);
    Pattern(block, 16, 3);
    EXPECT_EQ(block, MemRealloc(h.heap, block, c.size, c.flags));
    EXPECT_EQ(c.size_after, MemGetSize(h.heap, block));
    EXPECT_TRUE(HasPattern(block, 16, 3));
    // Filling runs from the old size to the size the block really has, beyond the 64 bytes
    // requested when the neighbour was absorbed.
    EXPECT_TRUE(AllBytes(block, 16, c.size_after, c.filler));
    EXPECT_TRUE(CheckHeap(h.heap));
  }
}

TEST(HeapReallocTest, GrowWithoutRoomMovesOrFailsLeavingTheBlock) {
  FreshHeap h;
  // Stays in use right above the block, so it cannot grow where it is.
  h.Alloc(16);
  Bytes block = h.Alloc(40);
  Pattern(block, 40, 5);
  {
    TraceCapture trace;
    // A refused resize returns null but must leave the old block valid and its contents unchanged,
    // since the caller still owns it.
    EXPECT_EQ(nullptr, MemRealloc(h.heap, block, kMemMaxRequest, 0));
    EXPECT_EQ(kTooLarge, trace.Text());
    EXPECT_EQ(40, MemGetSize(h.heap, block));
    EXPECT_TRUE(HasPattern(block, 40, 5));
  }
  Bytes moved = static_cast<Bytes>(MemRealloc(h.heap, block, 200, MemFlagZeroFill));
  ASSERT_NE(nullptr, moved);
  EXPECT_NE(block, moved);
  EXPECT_TRUE(HasPattern(moved, 40, 5));
  EXPECT_TRUE(AllBytes(moved, 40, 200, 0));
  // The move frees the old block, so its address no longer names one, and the caller must switch
  // to the returned pointer.
  EXPECT_EQ(-1, MemGetSize(h.heap, block));
  EXPECT_TRUE(CheckHeap(h.heap));
  // A null block allocates.
  Bytes fresh = static_cast<Bytes>(MemRealloc(h.heap, nullptr, 24, 0));
  EXPECT_EQ(24, MemGetSize(h.heap, fresh));
}

TEST(HeapDumpTest, OneLinePerLiveBlockUpToTheLimit) {
  FreshHeap h;
  Bytes eight = h.Alloc(8);
  Bytes wide = h.Alloc(24);  // below eight: dumped first
  // Freed again before the dump, so it must not get a line.
  Bytes gone = h.Alloc(8);
  Pattern(eight, 8, 0x10);
  Pattern(wide, 24, 0xA0);
  MemFree(h.heap, gone);
  char expected[512];
  // The dump runs from low to high addresses and shows at most 16 bytes of a block. In the first
  // line the pattern wraps after FB: FB + 7 is 102, cut to 02.
  std::snprintf(expected, sizeof(expected),
                "block %08" PRIXPTR
                "H (24 bytes) : A0 A7 AE B5 BC C3 CA D1 D8 DF E6 ED F4 FB 02 09\n"
                "block %08" PRIXPTR "H (8 bytes) : 10 17 1E 25 2C 33 3A 41\n",
                reinterpret_cast<uintptr_t>(wide), reinterpret_cast<uintptr_t>(eight));
  TraceCapture trace;
  MemDump(h.heap, 100);
  EXPECT_EQ(expected, trace.Text());
  trace.Clear();
  // The second argument caps the number of blocks, so just the lower one is traced.
  MemDump(h.heap, 1);
  EXPECT_EQ(1, trace.Count());
}

TEST(HeapLockTest, HoldingTheLockKeepsOtherThreadsOut) {
  FreshHeap h;
  std::atomic<bool> done{false};
  MemLock(h.heap);
  // A lock that was not re-entrant would hang here, because this thread already holds it.
  void* nested = MemAlloc(h.heap, 8, 0);  // re-entrant for the holder
  std::thread other([&] {
    MemFree(h.heap, MemAlloc(h.heap, 8, 0));
    done = true;
  });
  // Gives the other thread time to reach the lock. If it is slow to start, the check below still
  // passes, so a busy machine cannot make the test fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  MemUnlock(h.heap);
  other.join();
  EXPECT_TRUE(done);
  MemFree(h.heap, nested);
}

// Random allocations, frees and resizes of random sizes, checked against a
// shadow of every live block: contents survive, blocks are 8-aligned and never
// overlap, gained and given-up bytes carry the filler, and (with check_layout)
// the layout invariants hold throughout. Locks the heap for its layout checks,
// so several threads may run it on one heap.
::testing::AssertionResult RandomWorkload(MemHeap heap, uint32_t seed, int operations,
                                          bool check_layout) {
  // size is what was asked for, not what the block holds. The pattern covers just those bytes, as
  // the rest belongs to the filler.
  struct Live {
    Bytes p;
    unsigned size;
    unsigned char seed;
  };
  std::mt19937 rng(seed);
  // Small sizes dominate: 70 in 100 are 0 to 64 bytes and 20 are 65 to 1064. The last 2 in 100
  // reach from 17000 to 116999, so that dedicated regions take part as well.
  auto random_size = [&rng]() -> unsigned {
    unsigned kind = rng() % 100;
    if (kind < 70) return rng() % 65;
    if (kind < 90) return 65 + rng() % 1000;
    if (kind < 98) return 1065 + rng() % 16000;
    return 17000 + rng() % 100000;
  };
  std::vector<Live> live;
  auto fail = [](int op, const char* what) {
    return ::testing::AssertionFailure() << "operation " << op << ": " << what;
  };
  for (int op = 0; op < operations; ++op) {
    // 0 to 3 allocates, 4 to 6 frees, 7 to 9 resizes. With 3000 blocks alive, 0 to 3 frees as
    // well, which keeps the set bounded; with none alive, it allocates whatever the number.
    unsigned action = rng() % 10;
    unsigned flags = rng() % 4 == 0 ? unsigned{MemFlagZeroFill} : 0u;
    if (live.empty() || (action < 4 && live.size() < 3000)) {
      unsigned size = random_size();
      Bytes p = static_cast<Bytes>(MemAlloc(heap, size, flags));
      if (p == nullptr) return fail(op, "allocation failed");
      if (reinterpret_cast<uintptr_t>(p) % 8 != 0) return fail(op, "misaligned");
      if (MemGetSize(heap, p) < static_cast<int>(size)) return fail(op, "block too small");
      if ((flags & MemFlagZeroFill) && !AllBytes(p, 0, size, 0)) return fail(op, "not zero-filled");
      live.push_back({p, size, static_cast<unsigned char>(rng())});
      Pattern(p, size, live.back().seed);
    } else {
      size_t index = rng() % live.size();
      Live& l = live[index];
      // Checked before the block is freed or resized, so damage done by an operation on some other
      // block is noticed.
      if (!HasPattern(l.p, l.size, l.seed)) return fail(op, "contents changed");
      if (action < 7) {
        MemFree(heap, l.p);
        // The last entry fills the gap, which avoids shifting the rest. The order of the list
        // carries no meaning, as entries are picked at random.
        l = live.back();
        live.pop_back();
      } else {
        // Half of the resizes add just 0 to 63 bytes to the old request, which makes growth in
        // place and resizes within the same block likely.
        unsigned size = rng() % 2 ? random_size() : l.size + rng() % 64;
        // The block's real size has to be read before the resize, since afterwards the old pointer
        // may no longer be a block. The checks below compare it with rounded, the size the request
        // needs: 13 becomes 16 and 0 becomes 8.
        unsigned old = static_cast<unsigned>(MemGetSize(heap, l.p));
        unsigned rounded = std::max(8u, (size + 7) & ~7u);
        Bytes p = static_cast<Bytes>(MemRealloc(heap, l.p, size, flags));
        if (p == nullptr) return fail(op, "resize failed");
        unsigned now = static_cast<unsigned>(MemGetSize(heap, p));
        unsigned char filler = (flags & MemFlagZeroFill) ? 0 : 0xCC;
        if (!HasPattern(p, std::min(size, l.size), l.seed)) return fail(op, "resize lost contents");
        if (now < size) return fail(op, "resized block too small");
        if (rounded <= old && p != l.p) return fail(op, "shrink moved");
        // When rounded equals old, nothing is given up, and no filler is expected in the slack.
        if (rounded < old && !AllBytes(p, size, now, filler)) return fail(op, "shrink filler");
        if (rounded > old && p == l.p && !AllBytes(p, old, now, filler))
          return fail(op, "in-place growth filler");
        // After a move the check starts at old and stops at size. The bytes between the earlier
        // request and old were part of the old block and are not claimed to be zero.
        if (rounded > old && p != l.p && (flags & MemFlagZeroFill) && !AllBytes(p, old, size, 0)) {
          return fail(op, "moved block not zero-filled");
        }
        l = {p, size, static_cast<unsigned char>(rng())};
        Pattern(p, size, l.seed);
      }
    }
    if (op % 500 == 0) {
      // A copy is sorted, so the random picks from live do not depend on addresses and the
      // sequence of operations follows from the seed.
      std::vector<Live> sorted = live;
      std::sort(sorted.begin(), sorted.end(),
                [](const Live& a, const Live& b) { return a.p < b.p; });
      for (size_t i = 1; i < sorted.size(); ++i) {
        // The next block's header must fit in between as well, so its size is added to the end of
        // the lower block.
        if (sorted[i - 1].p + MemGetSize(heap, sorted[i - 1].p) + kMemBlockHeaderSize >
            sorted[i].p) {
          return fail(op, "blocks overlap");
        }
      }
      if (check_layout) {
        MemLock(heap);
        ::testing::AssertionResult layout = CheckHeap(heap);
        // Released before the result is looked at, so the early return on a failure does not leave
        // the heap locked for the other threads.
        MemUnlock(heap);
        if (!layout) return fail(op, "layout") << ": " << layout.message();
      }
    }
  }
  // Frees what is left, so that after a successful run the caller can expect an empty heap. After
  // a failure the live blocks stay allocated.
  for (const Live& l : live) {
    if (!HasPattern(l.p, l.size, l.seed)) return fail(operations, "contents changed");
    MemFree(heap, l.p);
  }
  return ::testing::AssertionSuccess();
}

// Holds only for a default-sized heap after each of its blocks was freed: further regions are gone
// and the head is one free block again.
void ExpectOnlyTheWholeSentinelLeft(MemHeap heap) {
  EXPECT_TRUE(CheckHeap(heap));
  EXPECT_EQ(nullptr, heap->next);
  EXPECT_EQ(kMemDefaultRegionSize - kMemSentinelOverhead, heap->freeBytes);
}

TEST(HeapStressTest, RandomOperationsMatchTheShadowModel) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    FreshHeap h;
    EXPECT_TRUE(RandomWorkload(h.heap, seed, 20000, true));
    ExpectOnlyTheWholeSentinelLeft(h.heap);
  }
}

TEST(HeapStressTest, ThreadsShareOneHeapUnderItsLock) {
  constexpr int kThreads = 4;
  FreshHeap h;
  // Sized before the threads start, so each writes to its own element and the vector never
  // reallocates under them.
  std::vector<::testing::AssertionResult> results(kThreads, ::testing::AssertionSuccess());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run; by reference they
    // could pick the wrong slot or seed.
    threads.emplace_back([&, t] { results[t] = RandomWorkload(h.heap, 100 + t, 8000, true); });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& r : results) EXPECT_TRUE(r);
  ExpectOnlyTheWholeSentinelLeft(h.heap);
}

TEST(HeapStressTest, ThreadsShareTheDefaultHeap) {
  constexpr int kThreads = 4;
  std::vector<::testing::AssertionResult> results(kThreads, ::testing::AssertionSuccess());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // A null heap means the default one. The layout check is switched off because CheckHeap needs
    // the head region itself, which null does not give it.
    threads.emplace_back([&, t] { results[t] = RandomWorkload(nullptr, 200 + t, 5000, false); });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& r : results) EXPECT_TRUE(r);
}

// Blocks spread over several hundred regions, regular and dedicated, are
// each found in their own region: frees in random order, and allocations
// into the address holes they leave, keep the layout and the index sound,
// refuse nothing, and give every region back.
TEST(HeapRegionLookupTest, BlocksInManyRegionsAreFreedInAnyOrder) {
  FreshHeap h;
  TraceCapture trace;
  std::mt19937 rng(11);
  std::vector<Bytes> blocks;
  auto allocate = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) {
      // 4 * (16000 + 8) = 64032 bytes fit a 64 KiB region, a fifth block does not. 40000 is past
      // the dedicated threshold, so one block in eight gets its own region.
      unsigned size = i % 8 == 0 ? 40000 : 16000;  // 4 regular blocks fill a region
      blocks.push_back(h.Alloc(size));
      ASSERT_NE(nullptr, blocks.back());
      ASSERT_GE(MemGetSize(h.heap, blocks.back()), static_cast<int>(size));
    }
  };
  auto free_some = [&](size_t count) {
    std::shuffle(blocks.begin(), blocks.end(), rng);
    // Shuffling first and then taking from the end frees random blocks cheaply. count must not
    // exceed the number of blocks; the full layout is walked on every 128th free only.
    for (size_t i = 0; i < count; ++i) {
      MemFree(h.heap, blocks.back());
      blocks.pop_back();
      if (i % 128 == 0) {
        ASSERT_TRUE(CheckHeap(h.heap));
      }
    }
  };
  allocate(2400);  // some 500 regular and 300 dedicated regions
  size_t regions = 0;
  for (MemRegion* r = h.heap->next; r != nullptr; r = r->next) ++regions;
  EXPECT_GT(regions, 600u);  // the index grew by doubling more than once
  ASSERT_TRUE(CheckHeap(h.heap));
  free_some(1200);
  allocate(600);
  ASSERT_TRUE(CheckHeap(h.heap));
  // count is passed by value, so it keeps its value while the vector shrinks, and the last block
  // goes too.
  free_some(blocks.size());
  EXPECT_EQ(0, trace.Count()) << trace.Text();
  ExpectOnlyTheWholeSentinelLeft(h.heap);
}

// A block of another heap is not a block of this one, wherever it lies: in
// that heap's head, a regular region or a dedicated one. It is refused as any
// foreign pointer, and its own heap is untouched. So is a block whose
// dedicated region went back to the system: without reading its header.
TEST(HeapRegionLookupTest, PointersOutsideTheHeapsRegionsAreRefused) {
  FreshHeap mine, other;
  // Alternating, so that the two heaps' regions interleave in the address space.
  Bytes others[3] = {};
  for (int i = 0; i < 12; ++i) {
    ASSERT_NE(nullptr, mine.Alloc(20000));
    if (i == 0) others[0] = other.Alloc(100);    // in its head
    if (i == 6) others[1] = other.Alloc(40000);  // dedicated
    Bytes filler = other.Alloc(20000);
    if (i == 8) others[2] = filler;  // in a later regular region
  }
  ASSERT_NE(nullptr, mine.heap->next);
  ASSERT_TRUE(CheckHeap(other.heap));
  for (Bytes p : others) {
    ASSERT_NE(nullptr, p);
    SCOPED_TRACE(p - reinterpret_cast<Bytes>(other.heap));
    int size = MemGetSize(other.heap, p);
    ASSERT_GT(size, 0);
    // Fills the whole block, not just the requested bytes, so a write by the wrong heap anywhere
    // in it would show.
    Pattern(p, static_cast<unsigned>(size), 9);
    TraceCapture trace;
    EXPECT_EQ(-1, MemGetSize(mine.heap, p));
    EXPECT_EQ(0, trace.Count());
    MemFree(mine.heap, p);
    EXPECT_EQ(nullptr, MemRealloc(mine.heap, p, 8, 0));
    // One message comes from MemFree and one from MemRealloc; MemGetSize stays silent.
    EXPECT_EQ(std::string(kInvalidPointer) + kInvalidPointer, trace.Text());
    EXPECT_EQ(size, MemGetSize(other.heap, p));
    EXPECT_TRUE(HasPattern(p, static_cast<unsigned>(size), 9));
    EXPECT_TRUE(CheckHeap(other.heap));
    EXPECT_TRUE(CheckHeap(mine.heap));
  }
  Bytes released = mine.Alloc(40000);
  MemFree(mine.heap, released);
  TraceCapture trace;
  EXPECT_EQ(-1, MemGetSize(mine.heap, released));
  MemFree(mine.heap, released);
  EXPECT_EQ(kInvalidPointer, trace.Text());
  EXPECT_TRUE(CheckHeap(mine.heap));
}

// Every allocation form, global and the classes' own, honours the language's
// alignment: compilers emit aligned vector stores for what new returns.
TEST(AllocationAlignmentTest, EveryFormIsAlignedAsTheLanguageAsks) {
  constexpr uintptr_t kDefault = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  static_assert(kDefault >= 16, "the x86-64 and i686 ABIs ask for 16");
  struct Object : VRBObject {
    char bytes[24];
  };
  std::vector<std::pair<void*, size_t>> kept;  // held so that blocks differ
  // Null counts as misaligned, so a failed allocation fails the check too instead of passing as a
  // multiple of everything.
  auto misaligned = [](const void* p, uintptr_t alignment) {
    return p == nullptr || reinterpret_cast<uintptr_t>(p) % alignment != 0;
  };
  // Runs from less than one alignment unit to 70000, which is past the dedicated threshold, so
  // both kinds of region are covered.
  for (size_t size : {1u, 8u, 24u, 40u, 100u, 4000u, 70000u}) {
    SCOPED_TRACE(size);
    for (int round = 0; round < 4; ++round) {
      void* plain = ::operator new(size);
      void* array = ::operator new[](size);
      void* nothrow = ::operator new(size, std::nothrow);
      void* nothrowArray = ::operator new[](size, std::nothrow);
      EXPECT_FALSE(misaligned(plain, kDefault));
      EXPECT_FALSE(misaligned(array, kDefault));
      EXPECT_FALSE(misaligned(nothrow, kDefault));
      EXPECT_FALSE(misaligned(nothrowArray, kDefault));
      for (size_t alignment : {32u, 64u, 4096u}) {
        void* aligned = ::operator new(size, std::align_val_t(alignment));
        void* alignedArray = ::operator new[](size, std::align_val_t(alignment), std::nothrow);
        EXPECT_FALSE(misaligned(aligned, alignment)) << alignment;
        EXPECT_FALSE(misaligned(alignedArray, alignment)) << alignment;
        ::operator delete(aligned, std::align_val_t(alignment));
        ::operator delete[](alignedArray, std::align_val_t(alignment));
      }
      // The class's array form is checked bare: a new-expression places
      // the elements after the array cookie.
      auto* object = new Object;
      void* objects = Object::operator new[](size);
      EXPECT_FALSE(misaligned(object, kDefault));
      EXPECT_FALSE(misaligned(objects, kDefault));
      delete object;
      Object::operator delete[](objects);
      ::operator delete(plain);
      ::operator delete[](array);
      kept.emplace_back(nothrow, size);
      ::operator delete[](nothrowArray);
    }
  }
  // Released with the size it was allocated with, as the sized form of delete requires.
  for (auto& [p, size] : kept) ::operator delete(p, size);
}

#ifdef TESSARC_PRIVATE_HEAP_GLOBAL

// The default heap's block that holds memory from MemAllocAligned.
void* BlockBelow(const void* p) {
  // The pointer to the underlying block is stored right below the aligned memory. Reading it is
  // valid only for memory obtained that way, since for others those bytes mean something else.
  return *reinterpret_cast<void* const*>(reinterpret_cast<uintptr_t>(p) - sizeof(void*));
}

TEST(GlobalOperatorsTest, ServeFromTheDefaultHeap) {
  auto* chars = new char[100];
  // The heap knows its own block and not the aligned address inside it, so MemGetSize has to be
  // asked about the block below.
  EXPECT_GE(MemGetSize(nullptr, BlockBelow(chars)), 100);
  delete[] chars;
  // 200 characters are too many to be kept inside the string object, so a second allocation is
  // made: 201 bytes with the terminator.
  auto* number = new std::string(200, 'x');  // the string's buffer too
  EXPECT_GE(MemGetSize(nullptr, BlockBelow(number)), static_cast<int>(sizeof(std::string)));
  EXPECT_GE(MemGetSize(nullptr, BlockBelow(number->data())), 201);
  delete number;
}

TEST(GlobalOperatorsTest, AlignedFormsHonourTheAlignment) {
  // An alignment above the default makes new and delete choose the forms that take
  // std::align_val_t.
  struct alignas(64) Line {
    char bytes[64];
  };
  for (int i = 0; i < 8; ++i) {
    auto* line = new Line;
    auto* lines = new Line[3];
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(line) % 64);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(lines) % 64);
    delete line;
    delete[] lines;
  }
  void* p = ::operator new(10, std::align_val_t(4096), std::nothrow);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % 4096);
  ::operator delete(p, std::align_val_t(4096));
}

TEST(GlobalOperatorsTest, NothrowFormsReturnNullPastTheLimit) {
  TraceCapture trace;
  EXPECT_EQ(nullptr, ::operator new(kMemMaxRequest, std::nothrow));
  // Cut to 32 bits, this size would be 0, and a tiny block would be returned as if the request had
  // been met.
  EXPECT_EQ(nullptr, ::operator new[](size_t{1} << 33, std::nothrow));  // not cut to 32 bits
  EXPECT_EQ(nullptr, ::operator new (size_t{1} << 33, std::align_val_t(64), std::nothrow));
  // Each of the three refusals traces exactly one message.
  EXPECT_EQ(3, trace.Count());
}

#else

TEST(HeapDefaultTest, ReleaseDumpsAndDestroysTheDefaultHeap) {
  // Only without the global replacement: releasing the default heap would
  // pull the memory from under the test framework.
  Bytes block = static_cast<Bytes>(MemAlloc(nullptr, 8, MemFlagZeroFill));
  ASSERT_NE(nullptr, block);
  char expected[64];
  std::snprintf(expected, sizeof(expected),
                "block %08" PRIXPTR "H (8 bytes) : 00 00 00 00 00 00 00 00\n",
                reinterpret_cast<uintptr_t>(block));
  {
    TraceCapture trace;
    MemReleaseDefaultHeap();
    // The default heap may hold blocks of other code as well, so the line is searched for in the
    // dump and not compared with all of it.
    EXPECT_NE(std::string::npos, trace.Text().find(expected));
  }
  // The release took block with it, so it is not freed. The next request with a null heap must set
  // up a new default heap.
  void* again = MemAlloc(nullptr, 8, 0);  // a new default heap
  EXPECT_EQ(8, MemGetSize(nullptr, again));
  MemFree(nullptr, again);
}

#endif

}  // namespace
