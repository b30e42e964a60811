// The secure random source over getrandom.
#include <errno.h>
#include <sys/random.h>

#include "platform/random.h"

namespace platform {

bool FillSecureRandom(void* buffer, size_t size) {
  auto* p = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  // A large request may be cut short or interrupted by a signal; the rest is
  // asked for again.
  while (done < size) {
    ssize_t n = getrandom(p + done, size - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace platform
