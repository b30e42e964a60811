// Manual-reset events of the system; a wait for either of two is one
// WaitForMultipleObjects.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#undef GetClassName

#include "platform/event.h"

namespace platform {

namespace {

HANDLE AsHandle(uintptr_t state) { return reinterpret_cast<HANDLE>(state); }

}  // namespace

ManualResetEvent::ManualResetEvent()
    : state_(reinterpret_cast<uintptr_t>(::CreateEventW(nullptr, TRUE, FALSE, nullptr))) {}

ManualResetEvent::~ManualResetEvent() {
  if (state_ != 0) ::CloseHandle(AsHandle(state_));
}

void ManualResetEvent::Set() {
  if (state_ != 0) ::SetEvent(AsHandle(state_));
}

void ManualResetEvent::Reset() {
  if (state_ != 0) ::ResetEvent(AsHandle(state_));
}

int WaitForEitherEvent(ManualResetEvent& first, ManualResetEvent& second) {
  const HANDLE events[2] = {AsHandle(first.state_), AsHandle(second.state_)};
  // The lowest signalled index wins, so first when both are. Should the
  // wait fail (an event the system could not create), first is answered: a
  // waiter then stops instead of spinning.
  DWORD which = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
  return which == WAIT_OBJECT_0 + 1 ? 1 : 0;
}

}  // namespace platform
