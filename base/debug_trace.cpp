/*
 * Formats a diagnostic into a stack buffer and passes it to the installed sink or, in a debug
 * build without one, to standard error.
 */
#include "base/debug_trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<DebugTraceSink> g_sink{nullptr};
}

void DebugTrace(const char* format, ...) {
  // Loaded once, so the test and the call below see the same sink.
  DebugTraceSink sink = g_sink.load(std::memory_order_acquire);
#ifdef NDEBUG
  if (sink == nullptr) return;
#endif
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (sink != nullptr) {
    sink(text);
  } else {
    std::fputs(text, stderr);
  }
}

DebugTraceSink SetDebugTraceSink(DebugTraceSink sink) { return g_sink.exchange(sink); }
