// Console output of the archiver: the only place in the system that prints.
#ifndef TESSARC_APP_CONSOLE_H_
#define TESSARC_APP_CONSOLE_H_

#include <cstdarg>

#include "platform/text.h"

// printf-style output to one of the console's streams. format is the text as
// the source writes it (UTF-16, so that the Japanese texts stay readable); it
// is converted to code page 932 before formatting, so %s takes code page 932
// strings (file names as the archive and EString hold them, shown with their
// control characters escaped as \xHH so that a name cannot steer the
// terminal), %d an int, %u an unsigned and %.2f a double. The text is
// written whole in the console's
// encoding and flushed at once, so that a progress line ending in '\r' shows
// before the work it announces. Returns false when the text could not be
// written whole.
bool ConsolePrintV(platform::ConsoleStream stream, const char16_t* format, va_list args);
// ConsolePrintV to standard output.
bool ConsolePrint(const char16_t* format, ...);

// From now on, what would go to standard output goes to standard error:
// standard output carries data (an archive, a file's bytes).
void KeepOutputForData();

#endif  // TESSARC_APP_CONSOLE_H_
