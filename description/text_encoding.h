// The text transformations of tagged documents: the three document
// encodings, backslash escapes for attribute values, entity escapes for text,
// and base64.
#ifndef TESSARC_DESCRIPTION_TEXT_ENCODING_H_
#define TESSARC_DESCRIPTION_TEXT_ENCODING_H_

#include "base/strings.h"

class EStreamBuffer;
class EStreamWideString;

// Document encodings by index.
enum : int {
  encodingShiftJis = 0,   // "Shift_JIS": the narrow code page (932)
  encodingUtf8 = 1,       // "utf-8"
  encodingIso2022Jp = 2,  // "iso-2022-jp": 7-bit JIS over the code page
};

// The text of the failure for an encoding index other than 0, 1 and 2.
extern const char kInvalidEncodingMessage[];
// The ResultCode that stands for kInvalidEncodingMessage.
[[nodiscard]] ResultCode InvalidEncodingResult();

// The index of the encoding named name (ASCII letters compare ignoring
// case); 0 for an unknown or null name.
int GetEncodingIndex(const char* name);
// The name of encoding index 0-2; an empty string for any other index.
const char* GetEncodingName(int index);

// Replaces target's text with source decoded in encoding (its position goes
// to 0). Malformed input is never rejected: it is converted by fixed rules.
// Encodings 0 and 2 end at the first zero byte. Returns 0, or
// InvalidEncodingResult() with target unchanged.
[[nodiscard]] ResultCode DecodeText(EStreamWideString& target, const EString& source, int encoding);
// Replaces target with source encoded in encoding; encodings 0 and 2 end at
// the first zero code unit, and code units the code page cannot represent
// become '?'. Returns 0, or InvalidEncodingResult() with target unchanged.
[[nodiscard]] ResultCode EncodeText(EString& target, const EWideString& source, int encoding);

// Decodes the backslash escapes of an attribute value in place: \n \r \t \v
// \b \f \? \\ \" \', \x and up to three hex digits, up to three octal
// digits; any other escaped character stands for itself, and a lone trailing
// backslash is dropped.
void DecodeBackslashEscapes(EWideString& text);
// Escapes an attribute value in place: LF, CR, tab, '\', '"' and ''' as \n,
// \r, \t, \\, \" and \'; every other code unit below U+0020 as \x and two
// upper-case hex digits, or three ("\x001") when a hex digit follows, so that
// DecodeBackslashEscapes reads every value back unchanged.
void EncodeBackslashEscapes(EWideString& text);

// Replaces target with source escaped for text content: < > " & and space as
// &lt; &gt; &quot; &amp; &nbsp;, every code unit below U+0020 as &#n; in
// decimal. A line feed that is not the last code unit is followed by CR, LF
// and depth tabs, which the parser drops again.
void EncodeEntities(EWideString& target, const EWideString& source, int depth);

// Appends the bytes of base64 text (RFC 4648 alphabet, '=' padding; white
// space and control bytes allowed between groups of four) to target. Returns
// 0 when the text was valid up to its end or a padded group (nothing after a
// padded group is read), 1 at an invalid character or an incomplete group;
// the bytes of the complete groups before it are appended either way.
ResultCode DecodeBase64(EStreamBuffer& target, const char* text);
// Replaces target with the base64 text of count bytes (no line breaks).
// Returns 0.
ResultCode EncodeBase64(EString& target, const void* bytes, unsigned count);

#endif  // TESSARC_DESCRIPTION_TEXT_ENCODING_H_
