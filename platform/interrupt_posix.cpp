// Interruption requests from the signals SIGINT, SIGTERM and SIGHUP.
#include <signal.h>
#include <string.h>

#include <initializer_list>

#include "platform/interrupt.h"

namespace platform {

namespace {

volatile sig_atomic_t requested = 0;

// The first request is recorded for the flow to act on; a second one ends
// the process at once, as it would have without this handler, for a run
// that cannot reach its next poll.
void Record(int signal) {
  if (requested == 0) {
    requested = 128 + signal;
    return;
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace

void WatchInterrupts() {
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = Record;
  sigemptyset(&action.sa_mask);
  // Restarted: a blocking call goes on, and the flow notices at its next
  // poll.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous;
    // A signal the caller's shell set to be ignored (a background job's
    // SIGINT) stays ignored.
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    (void)sigaction(signal, &action, nullptr);
  }
}

int InterruptExitCode() { return requested; }

}  // namespace platform
