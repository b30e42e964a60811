#include "base/check.h"

#include <cstdio>
#include <cstdlib>

void InternalError(const char* what, const char* file, int line) {
  std::fprintf(stderr, "internal error: %s (%s:%d)\n", what, file, line);
  std::fflush(stderr);
  std::abort();
}
