// The high-resolution counter that the flows time their work with.
#ifndef TESSARC_PLATFORM_CLOCK_H_
#define TESSARC_PLATFORM_CLOCK_H_

#include <cstdint>

namespace platform {

// A steady count of ticks: it never goes back, whatever happens to the
// wall clock. Only differences mean anything.
uint64_t ReadPerformanceCounter();

// Ticks per second of ReadPerformanceCounter (never 0).
uint64_t GetPerformanceFrequency();

}  // namespace platform

#endif  // TESSARC_PLATFORM_CLOCK_H_
