// The counter over the monotonic clock, in nanoseconds.
#include <time.h>

#include "platform/clock.h"

namespace platform {

uint64_t ReadPerformanceCounter() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t GetPerformanceFrequency() { return 1000000000u; }

}  // namespace platform
