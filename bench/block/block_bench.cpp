// BlockFill and BlockMove next to the C library's memset and memmove, and the
// streaming paths on their own, for sizes from 1 byte up to 64 MB (or as
// given: block_bench [largest [smallest]], in bytes). Prints one table of
// GB/s per buffer alignment. Each figure is the median of several samples;
// the contenders of one size take turns in a new random order each round, so
// that load on the machine and the state one leaves behind fall on all alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "base/block.h"
#include "base/cpu.h"

namespace {

constexpr int kSamples = 9;
constexpr double kSampleSeconds = 0.004;

struct Buffers {
  unsigned char* dst;
  unsigned char* src;
  unsigned n;
};

// dst and src are separate buffers; the "back" moves shift one buffer up by
// 64 bytes, overlapping, so that the copy has to run from the end down.
void Fill(const Buffers& b) { BlockFill(b.dst, 0x5A, b.n); }
void LibFill(const Buffers& b) { std::memset(b.dst, 0x5A, b.n); }
void StreamFill(const Buffers& b) { BlockFillStreaming(b.dst, 0x5A, b.n); }
void Move(const Buffers& b) { BlockMove(b.dst, b.src, b.n); }
void LibMove(const Buffers& b) { std::memmove(b.dst, b.src, b.n); }
void StreamMove(const Buffers& b) { BlockMoveStreaming(b.dst, b.src, b.n); }
void MoveBack(const Buffers& b) { BlockMove(b.src + 64, b.src, b.n); }
void LibMoveBack(const Buffers& b) { std::memmove(b.src + 64, b.src, b.n); }
void StreamMoveBack(const Buffers& b) { BlockMoveStreaming(b.src + 64, b.src, b.n); }

// Times iterations calls of op, inlined into the loop as in a real caller.
// Untimed calls first, so that a sample measures the steady state of its
// own contender rather than the cache state the one before left behind.
template <void (*op)(const Buffers&)>
double Seconds(const Buffers& b, long iterations) {
  for (long i = 0; i < std::max(1L, iterations / 4); ++i) {
    op(b);
    benchmark::ClobberMemory();
  }
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < iterations; ++i) {
    op(b);
    benchmark::ClobberMemory();
  }
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

struct Contender {
  const char* name;
  double (*seconds)(const Buffers&, long);
};

const Contender kContenders[] = {
    {"BlockFill", Seconds<Fill>},
    {"memset", Seconds<LibFill>},
    {"FillStream", Seconds<StreamFill>},
    {"BlockMove", Seconds<Move>},
    {"memmove", Seconds<LibMove>},
    {"MoveStream", Seconds<StreamMove>},
    {"BlockMv back", Seconds<MoveBack>},
    {"memmove back", Seconds<LibMoveBack>},
    {"Stream back", Seconds<StreamMoveBack>},
};
constexpr int kContenderCount = sizeof(kContenders) / sizeof(kContenders[0]);

// Iterations that make one sample last about kSampleSeconds.
long Calibrate(const Contender& c, const Buffers& b) {
  long iterations = 1;
  for (;;) {
    double t = c.seconds(b, iterations);
    if (t >= kSampleSeconds / 4 || iterations > (1L << 30)) {
      return std::max(1L, static_cast<long>(iterations * kSampleSeconds / std::max(t, 1e-9)));
    }
    iterations *= 4;
  }
}

void PrintTable(unsigned minSize, unsigned maxSize, unsigned dstOffset, unsigned srcOffset) {
  std::mt19937 random(1);
  // Room for the 64-byte alignment, the offsets and the back moves' 64 bytes.
  std::vector<unsigned char> dstStore(maxSize + 192), srcStore(maxSize + 192);
  unsigned char* dst =
      dstStore.data() + (64 - reinterpret_cast<uintptr_t>(dstStore.data()) % 64) % 64;
  unsigned char* src =
      srcStore.data() + (64 - reinterpret_cast<uintptr_t>(srcStore.data()) % 64) % 64;
  std::printf("\nGB/s, median of %d; dst at 64-byte boundary + %u, src + %u\n%9s", kSamples,
              dstOffset, srcOffset, "bytes");
  for (const Contender& c : kContenders) std::printf(" %12s", c.name);
  std::printf("\n");
  for (unsigned n = minSize; n <= maxSize; n *= 2) {
    Buffers b{dst + dstOffset, src + srcOffset, n};
    std::memset(b.dst, 1, n);
    std::memset(b.src, 2, n + 64);
    long iterations[kContenderCount];
    for (int k = 0; k < kContenderCount; ++k) iterations[k] = Calibrate(kContenders[k], b);
    std::vector<double> rates[kContenderCount];
    int order[kContenderCount];
    for (int k = 0; k < kContenderCount; ++k) order[k] = k;
    for (int s = 0; s < kSamples; ++s) {
      std::shuffle(order, order + kContenderCount, random);
      for (int k : order) {
        double t = kContenders[k].seconds(b, iterations[k]);
        rates[k].push_back(double(n) * iterations[k] / t / 1e9);
      }
    }
    std::printf("%9u", n);
    for (auto& r : rates) {
      std::nth_element(r.begin(), r.begin() + kSamples / 2, r.end());
      std::printf(" %12.2f", r[kSamples / 2]);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  DetectProcessorFeatures(0);
  InitializeFloatingPoint();
  unsigned maxSize =
      argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 0)) : 64u << 20;
  unsigned minSize = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 0)) : 1;
  if (minSize == 0) minSize = 1;
  std::printf("features 0x%x; BlockFill streams from %u bytes\n", GetProcessorFeatures(),
              kBlockFillStreamThreshold);
  PrintTable(minSize, maxSize, 0, 0);
  PrintTable(minSize, maxSize, 1, 3);
  return 0;
}
