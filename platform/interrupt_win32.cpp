// Interruption requests from the console's control events.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#undef GetClassName

#include "platform/interrupt.h"

namespace platform {

namespace {

volatile LONG requested = 0;

BOOL WINAPI Record(DWORD event) {
  const LONG code = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130
                    : event == CTRL_CLOSE_EVENT                        ? 129
                                                                       : 143;
  ::InterlockedCompareExchange(&requested, code, 0);
  // After a close, log-off or shut-down event the system ends the process
  // once this returns: the flow gets a moment to remove its files first.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) ::Sleep(3000);
  return TRUE;
}

}  // namespace

void WatchInterrupts() { (void)::SetConsoleCtrlHandler(Record, TRUE); }

int InterruptExitCode() { return static_cast<int>(requested); }

}  // namespace platform
