// The user's request to stop: Ctrl-C, or a termination signal (on Windows
// a console close, log-off or shut-down event). Once watched, such a request
// no longer ends the process; it is recorded, and the flows poll for it at
// points where they can remove what they have not finished and stop. On
// POSIX a second request ends the process at once, as without the watch.
#ifndef TESSARC_PLATFORM_INTERRUPT_H_
#define TESSARC_PLATFORM_INTERRUPT_H_

namespace platform {

// Starts recording interruption requests for the rest of the run.
void WatchInterrupts();

// 0 while no request came; else the exit code a shell expects of a program
// the request ended: 130 for an interrupt (Ctrl-C), 143 for a termination,
// 129 for a hang-up.
int InterruptExitCode();

}  // namespace platform

#endif  // TESSARC_PLATFORM_INTERRUPT_H_
