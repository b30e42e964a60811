// Interim allocation functions over the C library, with a header that lets
// MemFree refuse pointers that are not live blocks.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/debug_trace.h"
#include "base/memory.h"

namespace {
constexpr uint32_t kLiveMagic = 0x4D454D21;
struct alignas(8) Header {
  uint32_t size;
  uint32_t magic;
};
Header* HeaderOf(void* block) { return static_cast<Header*>(block) - 1; }
bool IsLive(void* block) {
  return block != nullptr && (reinterpret_cast<uintptr_t>(block) & 7) == 0 &&
         HeaderOf(block)->magic == kLiveMagic;
}
}  // namespace

void* MemAlloc(MemHeap, unsigned size, unsigned flags) {
  uint64_t rounded = (uint64_t{size} + 7) & ~uint64_t{7};
  if (rounded >= kMemMaxRequest) {
    DebugTrace("256MB を超えるメモリブロックは確保できません。\n");
    return nullptr;
  }
  auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + rounded));
  if (h == nullptr) return nullptr;
  h->size = static_cast<uint32_t>(rounded);
  h->magic = kLiveMagic;
  if (flags & MemFlagZeroFill) std::memset(h + 1, 0, rounded);
  return h + 1;
}

void MemFree(MemHeap, void* block) {
  if (!IsLive(block)) {
    DebugTrace("無効なポインタを解放しようとしました。\n");
    return;
  }
  HeaderOf(block)->magic = 0;
  std::free(HeaderOf(block));
}

void* MemRealloc(MemHeap heap, void* block, unsigned size, unsigned flags) {
  if (block == nullptr) return MemAlloc(heap, size, flags);
  if (!IsLive(block)) return nullptr;
  void* moved = MemAlloc(heap, size, flags);
  if (moved == nullptr) return nullptr;
  uint32_t old = HeaderOf(block)->size;
  std::memcpy(moved, block, old < size ? old : size);
  MemFree(heap, block);
  return moved;
}

int MemGetSize(MemHeap, void* block) {
  return IsLive(block) ? static_cast<int>(HeaderOf(block)->size) : -1;
}
