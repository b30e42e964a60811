// Console output of the archiver: the only place in the system that prints.
#ifndef TESSARC_APP_CONSOLE_H_
#define TESSARC_APP_CONSOLE_H_

#include <cstdarg>
#include <cstdint>

#include "platform/text.h"

// printf-style output to one of the console's streams. Any output first
// clears a progress line that ConsoleProgress left on the terminal. format is the text as
// the source writes it (UTF-16, so that the Japanese texts stay readable); it
// is converted to code page 932 before formatting, so %s takes code page 932
// strings (file names as the archive and EString hold them, shown with their
// control characters escaped as \xHH so that a name cannot steer the
// terminal; characters of a system name marked by platform/shown_text.h
// shown as the system has them), %d an int, %u an unsigned and %.2f a double. The text is
// written whole in the console's
// encoding and flushed at once, so that a progress line ending in '\r' shows
// before the work it announces. Returns false when the text could not be
// written whole.
bool ConsolePrintV(platform::ConsoleStream stream, const char16_t* format, va_list args);
// ConsolePrintV to standard output.
bool ConsolePrint(const char16_t* format, ...);

// The progress line of one file on a terminal: format takes the name (%s),
// the percentage (%u) and four texts (%s): the bytes done, the total, the
// rate per second and the time left, on standard output (standard error
// while standard output carries data). Nothing when that is no terminal. At most one line in 100 ms
// is written (a new file's first one and its last wait their turn too): "\r", the line cut to the
// terminal's width (the name loses its start first), and spaces over what is left of a longer line
// before it, so that nothing of it stays. The rate and time left are of this file since its first
// update (done 0).
void ConsoleProgress(const char16_t* format, const char* name, uint64_t done, uint64_t total);
// True when ConsoleProgress writes anything (its stream is a terminal).
bool ConsoleShowsProgress();

// The text of a size for the lines: "512 B", "1.5 KiB", "154.5 MiB"...
void FormatSize(uint64_t bytes, char* out, unsigned size);
// The columns a code page 932 text takes on a terminal: a double-byte
// character two, any other byte one.
unsigned ColumnsOf(const char* text, unsigned length);

// From now on, what would go to standard output goes to standard error:
// standard output carries data (an archive, a file's bytes).
void KeepOutputForData();

#endif  // TESSARC_APP_CONSOLE_H_
