/*
 * Checks the processor feature word and the floating-point reset. The word is shared by the whole
 * process, so the fixture saves it before each test and puts it back afterwards. Preprocessor
 * checks choose between comparing detection with the compiler's probe and expecting zero, and
 * include the MXCSR checks only where the SSE intrinsics can be compiled.
 */
#include "base/cpu.h"

#include <gtest/gtest.h>

#include <cfenv>

#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
#define TESSARC_TEST_X86 1
#endif
#if defined(TESSARC_TEST_X86) && defined(__SSE__)
#define TESSARC_TEST_MXCSR 1
#include <xmmintrin.h>
#endif

namespace {

// Leaves the feature word as the test found it.
class CpuTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = GetProcessorFeatures(); }
  void TearDown() override {
    // A nonzero mask is added to the bits already set, so the word must be emptied before the
    // saved bits go in.
    ClearProcessorFeatures(~0u);
    DetectProcessorFeatures(saved_);
  }
  unsigned saved_ = 0;
};

#ifdef TESSARC_TEST_X86
TEST_F(CpuTest, DetectionAgreesWithTheCompilersOwnProbe) {
  DetectProcessorFeatures(0);
  __builtin_cpu_init();
  // Both sides are reduced to bool, since the probe promises only a nonzero int and the mask
  // yields the bit's own value.
  EXPECT_EQ(__builtin_cpu_supports("mmx") != 0, (GetProcessorFeatures() & cpuMMX) != 0);
  EXPECT_EQ(__builtin_cpu_supports("sse") != 0, (GetProcessorFeatures() & cpuSSE) != 0);
}
#else
TEST_F(CpuTest, NothingIsDetectedOffX86) {
  DetectProcessorFeatures(0);
  EXPECT_EQ(0u, GetProcessorFeatures());
}
#endif

TEST_F(CpuTest, MaskForcesBitsWithoutDetectingAndZeroDetectsAfresh) {
  ClearProcessorFeatures(~0u);
  DetectProcessorFeatures(0x10);
  EXPECT_EQ(0x10u, GetProcessorFeatures());  // nothing detected on top
  DetectProcessorFeatures(cpuSSE);
  EXPECT_EQ(0x10u | cpuSSE, GetProcessorFeatures());
  ClearProcessorFeatures(0x10);
  EXPECT_EQ(unsigned{cpuSSE}, GetProcessorFeatures());

  DetectProcessorFeatures(0);
  const unsigned detected = GetProcessorFeatures();
  EXPECT_EQ(0u, detected & ~unsigned{cpuMMX | cpuSSE}) << "only MMX and SSE are detected";
  // Plants a bit that detection does not set, so the next call has something to clear.
  DetectProcessorFeatures(0x10);
  DetectProcessorFeatures(0);
  EXPECT_EQ(detected, GetProcessorFeatures()) << "detection clears forced bits";
}

TEST_F(CpuTest, FloatingPointIsResetToRoundToNearest) {
  DetectProcessorFeatures(0);
#ifdef TESSARC_TEST_MXCSR
  const unsigned savedCsr = _mm_getcsr();
  _mm_setcsr(savedCsr | 0x8000);  // flush-to-zero: a control bit that must stay
#endif
  ASSERT_EQ(0, std::fesetround(FE_UPWARD));
  InitializeFloatingPoint();
  EXPECT_EQ(FE_TONEAREST, std::fegetround());
  // The division runs in the unit ordinary arithmetic uses (SSE on x86-64):
  // rounded upwards, the last digit would be 6.
  volatile double one = 1, three = 3;
  // The volatile operands keep the compiler from folding the quotient, so the division uses the
  // rounding mode in force at run time.
  EXPECT_EQ(0x1.5555555555555p-2, one / three);
#ifdef TESSARC_TEST_MXCSR
  if (GetProcessorFeatures() & cpuSSE) {
    EXPECT_EQ(0x8000u, _mm_getcsr() & 0x8000) << "other control bits are kept";
    // These two bits are the SSE rounding field; both zero means round to nearest.
    EXPECT_EQ(0u, _mm_getcsr() & 0x6000);
  }
  // Saved before the test touched it, so this also drops flush-to-zero for later tests.
  _mm_setcsr(savedCsr);
#endif
}

}  // namespace
