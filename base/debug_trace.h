// The diagnostic hook of the library and the program.
#ifndef TESSARC_BASE_DEBUG_TRACE_H_
#define TESSARC_BASE_DEBUG_TRACE_H_

// Receives one formatted diagnostic message.
using DebugTraceSink = void (*)(const char* message);

// printf-style diagnostic; the texts are developer diagnostics in the
// source's encoding (UTF-8), at most 1 KiB each. An installed sink receives
// every message. With no sink, a release build returns at once, and a debug
// build writes the text to standard error only when the setting
// TESSARC_DEBUG_TRACE is 1 (read once, at the first message): otherwise
// nothing reaches the user's standard error, whose bytes the program's own
// messages define. Nothing a user relies on depends on it.
void DebugTrace(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Installs sink (null removes it) and returns the previous one. For tests.
DebugTraceSink SetDebugTraceSink(DebugTraceSink sink);

#endif  // TESSARC_BASE_DEBUG_TRACE_H_
