// The private heap next to the C library's malloc, on the allocation
// patterns of the archiver: many small strings and array slots, codec tables
// allocated once, and a 16 KB and a 64 KB buffer per file. Prints one table
// of nanoseconds per allocation (the matching free or resize included). Each
// figure is the median of several samples; the two allocators take turns, so
// that load on the machine falls on both alike.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "base/memory.h"

namespace {

constexpr int kSamples = 9;
constexpr double kSampleSeconds = 0.05;

// One allocator behind three calls, so that every pattern runs on both.
struct Allocator {
  const char* name;
  void* (*alloc)(unsigned size, bool zero);
  void* (*resize)(void* block, unsigned size);
  void (*release)(void* block);
};

const Allocator kHeap = {
    "heap",
    [](unsigned size, bool zero) {
      return MemAlloc(nullptr, size, zero ? unsigned{MemFlagZeroFill} : 0u);
    },
    [](void* block, unsigned size) { return MemRealloc(nullptr, block, size, 0); },
    [](void* block) { MemFree(nullptr, block); },
};
const Allocator kMalloc = {
    "malloc",
    [](unsigned size, bool zero) { return zero ? std::calloc(1, size) : std::malloc(size); },
    [](void* block, unsigned size) { return std::realloc(block, size); },
    [](void* block) { std::free(block); },
};

void Touch(void* block, unsigned size) { std::memset(block, 0x5A, size); }

// A pattern runs one round and returns how many allocations it made.
using Pattern = unsigned (*)(const Allocator&);

// Sizes of string buffers: mostly short names, some paths.
std::vector<unsigned> StringSizes(unsigned count, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned> sizes(count);
  for (unsigned& s : sizes) s = rng() % 8 == 0 ? 64 + rng() % 200 : 8 + rng() % 48;
  return sizes;
}

// A file list being built and torn down: 2000 strings, freed in random order.
unsigned StringsRandomOrder(const Allocator& a) {
  static const std::vector<unsigned> sizes = StringSizes(2000, 1);
  static std::vector<unsigned> order = [] {
    std::vector<unsigned> o(2000);
    for (unsigned i = 0; i < o.size(); ++i) o[i] = i;
    std::shuffle(o.begin(), o.end(), std::mt19937(2));
    return o;
  }();
  static std::vector<void*> blocks(2000);
  for (unsigned i = 0; i < sizes.size(); ++i) {
    blocks[i] = a.alloc(sizes[i], false);
    Touch(blocks[i], sizes[i]);
  }
  for (unsigned i : order) a.release(blocks[i]);
  return static_cast<unsigned>(sizes.size());
}

// The same strings freed in the order they were made, as a list is torn down.
unsigned StringsInOrder(const Allocator& a) {
  static const std::vector<unsigned> sizes = StringSizes(2000, 1);
  static std::vector<void*> blocks(2000);
  for (unsigned i = 0; i < sizes.size(); ++i) {
    blocks[i] = a.alloc(sizes[i], false);
    Touch(blocks[i], sizes[i]);
  }
  for (void* p : blocks) a.release(p);
  return static_cast<unsigned>(sizes.size());
}

// Temporaries: strings made and dropped in a stack-like way, 64 alive.
unsigned StringsShortLived(const Allocator& a) {
  static const std::vector<unsigned> sizes = StringSizes(4096, 3);
  void* alive[64];
  unsigned made = 0;
  for (unsigned round = 0; round < 64; ++round) {
    for (unsigned i = 0; i < 64; ++i) {
      unsigned size = sizes[made++ % sizes.size()];
      alive[i] = a.alloc(size, false);
      Touch(alive[i], size);
    }
    for (unsigned i = 64; i-- > 0;) a.release(alive[i]);
  }
  return made;
}

// Pointer arrays grown slot by slot (capacity grows by half, as EPtrArray
// does), 32 of them side by side up to 1024 slots, then freed.
unsigned ArraySlots(const Allocator& a) {
  constexpr unsigned kArrays = 32, kSlots = 1024;
  void* arrays[kArrays] = {};
  unsigned capacity[kArrays] = {};
  unsigned calls = 0;
  for (unsigned count = 1; count <= kSlots; ++count) {
    for (unsigned i = 0; i < kArrays; ++i) {
      if (count <= capacity[i]) continue;
      unsigned step = std::max(1u, (count - 1) / 2);
      capacity[i] = count + step - count % step;
      unsigned bytes = capacity[i] * 8;
      arrays[i] = arrays[i] == nullptr ? a.alloc(bytes, false) : a.resize(arrays[i], bytes);
      static_cast<void**>(arrays[i])[count - 1] = nullptr;
      ++calls;
    }
  }
  for (void* p : arrays) a.release(p);
  return calls;
}

// Codec tables: a few large zero-filled tables made once per coder.
unsigned CodecTables(const Allocator& a) {
  static const unsigned kSizes[] = {1 << 20, 256 << 10, 64 << 10, 16 << 10, 4 << 10};
  void* tables[5];
  for (unsigned i = 0; i < 5; ++i) tables[i] = a.alloc(kSizes[i], true);
  for (void* t : tables) a.release(t);
  return 5;
}

// Per file: the 16 KB copy buffer and the 64 KB decode buffer, filled once.
unsigned FileBuffers(const Allocator& a) {
  void* copy = a.alloc(16384, false);
  void* decode = a.alloc(65536, false);
  Touch(copy, 16384);
  Touch(decode, 65536);
  a.release(decode);
  a.release(copy);
  return 2;
}

// Nanoseconds per allocation over one sample of about kSampleSeconds.
double Sample(Pattern pattern, const Allocator& a) {
  using Clock = std::chrono::steady_clock;
  unsigned allocations = 0;
  Clock::time_point start = Clock::now(), now;
  do {
    allocations += pattern(a);
    now = Clock::now();
  } while (std::chrono::duration<double>(now - start).count() < kSampleSeconds);
  return std::chrono::duration<double, std::nano>(now - start).count() / allocations;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  // alive: small strings made before the samples and kept until after them,
  // like a file list, so that the first-fit search has many full regions to
  // pass.
  const struct {
    const char* name;
    Pattern run;
    unsigned alive;
  } kPatterns[] = {
      {"strings, random free order", StringsRandomOrder, 0},
      {"strings, random free order", StringsRandomOrder,
       200000},  // ~200 regions, as a big list file
      {"strings, freed in order", StringsInOrder, 0},
      {"strings, short-lived", StringsShortLived, 0},
      {"strings, short-lived", StringsShortLived, 20000},
      {"array slots (realloc)", ArraySlots, 0},
      {"codec tables 4K-1M, zeroed", CodecTables, 0},
      {"file buffers 16K + 64K", FileBuffers, 0},
  };
  std::printf("%-28s %6s %10s %10s %7s\n", "pattern", "alive", "heap ns", "malloc ns", "ratio");
  for (const auto& p : kPatterns) {
    std::vector<void*> heap_list, malloc_list;
    for (unsigned size : StringSizes(p.alive, 4)) {
      heap_list.push_back(kHeap.alloc(size, false));
      malloc_list.push_back(kMalloc.alloc(size, false));
    }
    std::vector<double> heap, libc;
    for (int i = 0; i < kSamples; ++i) {
      heap.push_back(Sample(p.run, kHeap));
      libc.push_back(Sample(p.run, kMalloc));
    }
    for (void* block : heap_list) kHeap.release(block);
    for (void* block : malloc_list) kMalloc.release(block);
    double h = Median(heap), m = Median(libc);
    std::printf("%-28s %6u %10.1f %10.1f %7.2f\n", p.name, p.alive, h, m, h / m);
  }
  return 0;
}
