#include "base/cpu.h"

#include <atomic>
#include <cfenv>

// The identification instruction and the trials are written for GCC and
// Clang, which also build the Windows version; another compiler reports no
// features and the block routines then use the C library alone.
#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
#define TESSARC_CPU_X86 1
#include <cpuid.h>
#endif

namespace {

std::atomic<unsigned> g_features{0};

#ifdef TESSARC_CPU_X86

constexpr unsigned kFeatureFlagMMX = 1u << 23;  // function 1, register EDX
constexpr unsigned kFeatureFlagSSE = 1u << 25;
constexpr unsigned kMxcsrRounding = 0x6000;  // bits 13 and 14

// The trials run the instructions themselves, in assembly so that the
// compiler cannot fold the known answers away.

// Sets every bit of an MMX register by comparing it with itself; reads
// 0xFFFFFFFF when MMX executes correctly.
__attribute__((target("mmx"))) unsigned TryMMX() {
  unsigned value;
  __asm__ volatile(
      "pcmpeqb %%mm0, %%mm0\n\t"
      "movd %%mm0, %0\n\t"
      "emms"
      : "=r"(value)
      :
      : "mm0");
  return value;
}

// Runs SSE operations on two SSE registers, then inserts a zero word into an
// all-ones MMX register with the SSE integer word insert; reads 0xFFFF0000
// when SSE executes correctly.
__attribute__((target("mmx,sse"))) unsigned TrySSE() {
  unsigned value;
  unsigned zero = 0;
  __asm__ volatile(
      "xorps %%xmm0, %%xmm0\n\t"
      "xorps %%xmm1, %%xmm1\n\t"
      "cmpeqps %%xmm0, %%xmm0\n\t"
      "movhlps %%xmm1, %%xmm0\n\t"
      "pcmpeqb %%mm0, %%mm0\n\t"
      "pinsrw $0, %k1, %%mm0\n\t"
      "movd %%mm0, %0\n\t"
      "emms"
      : "=r"(value)
      : "r"(zero)
      : "xmm0", "xmm1", "mm0");
  return value;
}

unsigned Detect() {
  // __get_cpuid_max also answers 0 on a 32-bit processor that lacks the
  // identification instruction altogether.
  if (__get_cpuid_max(0, nullptr) < 1) return 0;
  unsigned eax, ebx, ecx, edx;
  __cpuid(1, eax, ebx, ecx, edx);
  unsigned found = 0;
  if ((edx & kFeatureFlagMMX) && TryMMX() == 0xFFFFFFFFu) found |= cpuMMX;
  if ((edx & kFeatureFlagSSE) && TrySSE() == 0xFFFF0000u) found |= cpuSSE;
  return found;
}

#else

unsigned Detect() { return 0; }

#endif

}  // namespace

unsigned GetProcessorFeatures() { return g_features.load(std::memory_order_relaxed); }

void DetectProcessorFeatures(unsigned mask) {
  if (mask != 0) {
    g_features.fetch_or(mask, std::memory_order_relaxed);
    return;
  }
  g_features.store(0, std::memory_order_relaxed);
  g_features.store(Detect(), std::memory_order_relaxed);
}

void ClearProcessorFeatures(unsigned mask) {
  g_features.fetch_and(~mask, std::memory_order_relaxed);
}

void InitializeFloatingPoint() {
#ifdef TESSARC_CPU_X86
  __asm__ volatile("fninit");
  if (GetProcessorFeatures() & cpuSSE) {
    unsigned csr;
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    csr &= ~kMxcsrRounding;
    __asm__ volatile("ldmxcsr %0" : : "m"(csr));
  }
#else
  std::fesetround(FE_TONEAREST);
#endif
}
