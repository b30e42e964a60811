/*
 * Collect, installed as the trace sink, packs messages into g_text without terminators and notes
 * each end in g_ends, where Messages finds the cuts again. The constructor empties this shared
 * state before installing the sink.
 */
#include "tests/support/trace_capture.h"

#include <cstring>

namespace {

char g_text[1 << 20];
size_t g_length = 0;
unsigned g_ends[16384];  // where each kept message ends in g_text
unsigned g_kept = 0;
int g_count = 0;

void Collect(const char* message) {
  ++g_count;
  const size_t n = std::strlen(message);
  // A message that does not fit is dropped whole; a shorter one after it may still be kept.
  if (g_kept == sizeof(g_ends) / sizeof(g_ends[0]) || n > sizeof(g_text) - g_length) return;
  std::memcpy(g_text + g_length, message, n);
  g_length += n;
  g_ends[g_kept++] = static_cast<unsigned>(g_length);
}

}  // namespace

TraceCapture::TraceCapture() {
  Clear();
  previous_ = SetDebugTraceSink(&Collect);
}

TraceCapture::~TraceCapture() { SetDebugTraceSink(previous_); }

std::string TraceCapture::Text() const { return std::string(g_text, g_length); }

std::vector<std::string> TraceCapture::Messages() const {
  std::vector<std::string> out;
  unsigned start = 0;
  for (unsigned i = 0; i < g_kept; ++i) {
    // After "ab" and "c", g_ends holds 2 and 3, giving the ranges 0-2 and 2-3.
    out.emplace_back(g_text + start, g_ends[i] - start);
    start = g_ends[i];
  }
  return out;
}

int TraceCapture::Count() const { return g_count; }

bool TraceCapture::Saw(const std::string& message) const {
  for (const std::string& m : Messages()) {
    if (m == message) return true;
  }
  return false;
}

void TraceCapture::Clear() {
  g_length = 0;
  g_kept = 0;
  g_count = 0;
}
