// Under the address sanitizer, touching heap bytes outside a live block
// (past its end, its header, a freed block) is reported like an overflow of
// the sanitizer's own allocations. Without the sanitizer there is nothing to
// check.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/memory.h"
#include "base/object.h"

#if defined(__SANITIZE_ADDRESS__)
#define TESSARC_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARC_TEST_ASAN 1
#endif
#endif

namespace {

#ifdef TESSARC_TEST_ASAN
// Writes through a pointer the compiler cannot see through, so that the store
// is made and checked.
void Touch(uint8_t* p, int from, int count) {
  volatile uint8_t* bytes = p;
  for (int i = from; i < from + count; ++i) bytes[i] = 0x5A;
}

constexpr char kReport[] =
    "AddressSanitizer: (use-after-poison|heap-buffer-overflow|heap-use-after-free)";
#endif

TEST(HeapSanitizerTest, AccessOutsideALiveBlockIsReported) {
#ifndef TESSARC_TEST_ASAN
  GTEST_SKIP() << "built without the address sanitizer";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* what;
    int from;
    int count;
    bool freed;
  } kCases[] = {
      {"40 bytes past the end of a 64-byte block", 64, 40, false},
      {"one byte past the end", 64, 1, false},
      {"the block's header", -8, 1, false},
      {"a freed block", 0, 1, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // A fresh region fills from the top down: the neighbour lies right
    // above the block, its header where the block's overflow goes.
    MemHeap heap = MemCreateHeap(0, 0, 0);
    ASSERT_NE(nullptr, heap);
    auto* neighbour = static_cast<uint8_t*>(MemAlloc(heap, 64, 0));
    auto* block = static_cast<uint8_t*>(MemAlloc(heap, 64, 0));
    ASSERT_TRUE(neighbour != nullptr && block != nullptr);
    ASSERT_EQ(block + 64 + 8, neighbour);
    Touch(block, 0, 64);  // the block itself is open
    Touch(neighbour, 0, 64);
    if (c.freed) MemFree(heap, block);
    EXPECT_DEATH(Touch(block, c.from, c.count), kReport);
    MemDestroyHeap(heap);
  }
  // Memory of the allocation operators: only the bytes asked for are open.
  auto* object = static_cast<uint8_t*>(VRBAllocate(40));
  Touch(object, 0, 40);
  EXPECT_DEATH(Touch(object, 40, 8), kReport);
  EXPECT_DEATH(Touch(object, -8, 8), kReport);
  VRBRelease(object);
#endif
}

}  // namespace
