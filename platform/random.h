// The system's cryptographically secure random source.
#ifndef TESSARC_PLATFORM_RANDOM_H_
#define TESSARC_PLATFORM_RANDOM_H_

#include <cstddef>

namespace platform {

// Fills size bytes at buffer from the system's cryptographically secure
// source (getrandom on Linux), waiting until that source is seeded. Returns
// false, with the buffer's content unspecified, when the source fails.
[[nodiscard]] bool FillSecureRandom(void* buffer, size_t size);

}  // namespace platform

#endif  // TESSARC_PLATFORM_RANDOM_H_
