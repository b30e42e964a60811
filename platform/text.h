// Code page 932 and the system's own text: conversions, the lead-byte test
// and console output.
#ifndef TESSARC_PLATFORM_TEXT_H_
#define TESSARC_PLATFORM_TEXT_H_

#include <cstddef>
#include <string>

namespace platform {

// True when c begins a double-byte character of code page 932.
bool IsLeadByte(unsigned char c);
// True when c may follow a lead byte as the second byte of a double-byte
// character (0x40-0x7E, 0x80-0xFC). A lead byte followed by anything else
// stands alone.
inline bool IsTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// Converts code page 932 bytes to UTF-16. With srcLen < 0 the source runs up
// to and including its terminator, which is then converted and counted too.
// With a null dst (or dstCap 0) nothing is written and the number of units
// needed is returned. Otherwise at most dstCap units are written and their
// count is returned. Bytes that are not code page 932 become U+30FB.
// Returns 0 only for an empty source or a dst that is too small.
int CodePageToWide(const char* src, int srcLen, char16_t* dst, int dstCap);

// The reverse of CodePageToWide; units with no code page 932 form become '?'.
int WideToCodePage(const char16_t* src, int srcLen, char* dst, int dstCap);

// Strict conversions between code page 932 and the text of the system's
// interfaces (UTF-8 on Linux): false when a character cannot be represented
// on the other side, never a lossy result.
[[nodiscard]] bool CodePageToSystem(const char* text, size_t n, std::string* out);
[[nodiscard]] bool SystemToCodePage(const char* text, size_t n, std::string* out);
// SystemToCodePage for showing a name to the user: a character the code
// page cannot represent (or a byte that is no text) becomes '?'.
std::string SystemToCodePageForDisplay(const char* text, size_t n);

enum ConsoleStream { consoleOutput, consoleErrors };

// Writes code page 932 text to standard output or standard error in the
// console's encoding. On a terminal, and on standard error always, the text
// is flushed at once, so a progress line shows before the work it announces.
// Standard output that is no terminal may hold its text, at most about
// 100 ms as long as lines come, until the buffer fills, FlushConsole or the
// process's normal exit; anything written to standard error first writes what
// standard output holds, so that the two streams keep their order on a shared
// file or pipe. Returns false when the text could not be written (or held)
// whole.
[[nodiscard]] bool ConsoleWrite(ConsoleStream stream, const char* text, size_t n);
// Writes out what ConsoleWrite holds for standard output: before the
// process's standard output is written by other means, or the user is asked
// for something.
void FlushConsole();

// True when stream is a terminal (a console on Windows), where a progress
// line can be rewritten in place; false when it goes to a file or a pipe.
bool IsTerminal(ConsoleStream stream);
// The width in columns of the terminal of standard output; 80 when it
// cannot be told.
unsigned TerminalColumns();

// True when the user's messages should be Japanese: on POSIX when the first
// of LC_ALL, LC_MESSAGES and LANG that is set and not empty begins with
// "ja"; on Windows when the user's interface language is Japanese.
bool UserPrefersJapanese();
// The POSIX rule of UserPrefersJapanese over the three settings (null for
// one that is not set).
inline bool LocaleSettingIsJapanese(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* setting : {lcAll, lcMessages, lang}) {
    if (setting != nullptr && setting[0] != 0) return setting[0] == 'j' && setting[1] == 'a';
  }
  return false;
}

// The system's reason for the last failed system call of this thread, as
// code page 932 text in the user's language where the system provides it
// (characters the code page lacks become '?'); empty when there is none.
std::string DescribeLastError();

}  // namespace platform

#endif  // TESSARC_PLATFORM_TEXT_H_
