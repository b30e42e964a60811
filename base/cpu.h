// Processor features and the floating-point start-up state.
#ifndef TESSARC_BASE_CPU_H_
#define TESSARC_BASE_CPU_H_

// Bits of the process-wide feature word. Detection sets only these two;
// callers may set or clear any bit explicitly.
enum : unsigned {
  cpuMMX = 2,  // MMX instructions execute correctly
  cpuSSE = 8,  // SSE instructions execute correctly (the processor has them
               // and the operating system saves their state)
};

// The feature word: 0 before detection.
unsigned GetProcessorFeatures();

// With a non-zero mask, ORs mask into the feature word and returns without
// detecting (forcing features on). With 0, clears the word and detects: on
// x86 and x86-64 through the processor's identification instruction, with a
// trial of the instructions themselves; elsewhere nothing is reported.
void DetectProcessorFeatures(unsigned mask);

// Clears the mask bits of the feature word (forcing features off).
void ClearProcessorFeatures(unsigned mask);

// Puts the floating-point units into the known start-up state: on x86 the
// x87 unit is reinitialised (default control word), and with cpuSSE the SSE
// unit rounds to nearest, its other control bits kept. Elsewhere rounding is
// set to nearest.
void InitializeFloatingPoint();

#endif  // TESSARC_BASE_CPU_H_
