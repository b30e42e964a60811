// Manual-reset events: once set, an event stays signalled, waking every
// thread that waits for it, until it is reset.
#ifndef TESSARC_PLATFORM_EVENT_H_
#define TESSARC_PLATFORM_EVENT_H_

#include <cstdint>

namespace platform {

class ManualResetEvent {
 public:
  // Not signalled.
  ManualResetEvent();
  ~ManualResetEvent();
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  void Set();
  void Reset();

 private:
  friend int WaitForEitherEvent(ManualResetEvent& first, ManualResetEvent& second);
  uintptr_t state_;  // the system's event, or the signalled flag
};

// Waits without a time limit until first or second is signalled. Returns 0
// for first, 1 for second; 0 when both are.
int WaitForEitherEvent(ManualResetEvent& first, ManualResetEvent& second);

}  // namespace platform

#endif  // TESSARC_PLATFORM_EVENT_H_
