// Reading a secret from the user's terminal.
#ifndef TESSARC_PLATFORM_TERMINAL_H_
#define TESSARC_PLATFORM_TERMINAL_H_

#include <string>

namespace platform {

// Shows prompt (code page 932 text) on the user's terminal and reads one
// line from it with echo off, into *line in the system's text (UTF-8 on
// Linux), without its line end; echo is restored before returning. False
// when the process has no terminal (a script, a pipe), reading failed, or
// the user asked the run to stop (platform::InterruptExitCode).
[[nodiscard]] bool ReadSecretLine(const char* prompt, std::string* line);
// Whether the process has a terminal to ask on.
bool HasTerminal();

}  // namespace platform

#endif  // TESSARC_PLATFORM_TERMINAL_H_
