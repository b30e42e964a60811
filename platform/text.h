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
bool CodePageToSystem(const char* text, size_t n, std::string* out);
bool SystemToCodePage(const char* text, size_t n, std::string* out);

// Writes code page 932 text to standard output in the console's encoding and
// flushes it, so a progress line shows before the work it announces. Returns
// false when the text could not be written whole.
bool ConsoleWrite(const char* text, size_t n);

}  // namespace platform

#endif  // TESSARC_PLATFORM_TEXT_H_
