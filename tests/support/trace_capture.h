// TraceCapture: collects every DebugTrace message while it lives.
#ifndef TESSARC_TESTS_SUPPORT_TRACE_CAPTURE_H_
#define TESSARC_TESTS_SUPPORT_TRACE_CAPTURE_H_

#include <string>
#include <vector>

#include "base/debug_trace.h"

// The messages are kept in fixed static storage: the sink allocates nothing,
// since the heap calls it while it holds its lock. Only one capture may live
// at a time; the sink installed before it is restored when it goes. Text
// beyond the storage (1 MiB, 16384 messages) is dropped but still counted.
class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // Every message, joined.
  std::string Text() const;
  std::vector<std::string> Messages() const;
  int Count() const;
  // True when one message equals message.
  bool Saw(const std::string& message) const;
  void Clear();

 private:
  DebugTraceSink previous_;
};

#endif  // TESSARC_TESTS_SUPPORT_TRACE_CAPTURE_H_
