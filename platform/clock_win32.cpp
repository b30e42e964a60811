// The counter is the system's performance counter.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#undef GetClassName

#include "platform/clock.h"

namespace platform {

uint64_t ReadPerformanceCounter() {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);  // cannot fail from Windows XP on
  return static_cast<uint64_t>(now.QuadPart);
}

uint64_t GetPerformanceFrequency() {
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart > 0 ? static_cast<uint64_t>(frequency.QuadPart) : 1;
}

}  // namespace platform
