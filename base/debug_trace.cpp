#include "base/debug_trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/args.h"

namespace {

std::atomic<DebugTraceSink> g_sink{nullptr};

// Whether messages without a sink go to standard error. The heap traces while
// it holds its lock, so the answer is found without allocating.
bool TraceToStandardError() {
#ifdef NDEBUG
  return false;
#else
  static const bool on = platform::SettingEquals("TESSARC_DEBUG_TRACE", "1");
  return on;
#endif
}

}  // namespace

void DebugTrace(const char* format, ...) {
  DebugTraceSink sink = g_sink.load(std::memory_order_acquire);
  if (sink == nullptr && !TraceToStandardError()) return;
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
