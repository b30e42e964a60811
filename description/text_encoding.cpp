/*
 * Converts document text between UTF-16 and bytes in Shift_JIS, UTF-8 or ISO-2022-JP, and applies
 * backslash escapes, markup entities and base64. DecodeText and EncodeText choose a converter by
 * encoding number; ISO-2022-JP takes a detour through code page bytes in both directions, so its
 * own routines only rearrange bytes. Most routines reserve room for the worst case first, write
 * through a raw pointer and set the length at the end, so a change to what they emit must keep the
 * reserved size sufficient.
 */
#include "description/text_encoding.h"

#include <cstdint>
#include <utility>

#include "base/stream_buffer.h"
#include "description/stream_wide_string.h"
#include "platform/text.h"

// The text says in Japanese that an invalid character encoding was specified.
const char kInvalidEncodingMessage[] = "不正な文字エンコーディングが指定されました。";

ResultCode InvalidEncodingResult() { return MakeMessageResult(kInvalidEncodingMessage); }

namespace {

// GetEncodingIndex returns positions in this array, so the order matters, and kEncodingCount has
// to follow its size.
const char* const kEncodingNames[] = {"Shift_JIS", "utf-8", "iso-2022-jp"};
constexpr int kEncodingCount = 3;

constexpr unsigned char kEsc = 0x1B;

bool IsHexDigit(char16_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Expects a digit that IsHexDigit accepts. Digits, capitals and small letters follow one another
// in that order, so one upper bound per group is enough.
unsigned HexValue(char16_t c) {
  if (c <= '9') return c - '0';
  if (c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

// ------------------------------------------------------------ UTF-8

// Continuation bytes after lead byte b (0x80 and up): one plus the run of 1
// bits from bit 5 down.
unsigned ContinuationCount(unsigned char b) {
  // 0xC3 has bit 5 clear and gives 1, 0xE3 gives 2 and 0xF0 gives 3. Bit 6 is not looked at, so a
  // stray byte such as 0x80 is also treated as a lead with one byte to follow.
  unsigned n = 1;
  for (int bit = 5; bit >= 0 && ((b >> bit) & 1) != 0; --bit) ++n;
  return n;
}

// For E3 81 82 the lead has 2 bytes to follow and keeps its low 4 bits, 3. Then 3 * 64 + 1 = 193
// and 193 * 64 + 2 = 12354, which is U+3042. The loop goes by the source's length, so zero bytes
// are decoded like others.
void DecodeUtf8(EWideString& out, const EString& source) {
  const auto* in = reinterpret_cast<const unsigned char*>(source.GetText());
  unsigned n = source.GetLength();
  out.Reserve(n + 1);  // never more units than bytes
  char16_t* o = out.GetBuffer();
  unsigned count = 0;
  for (unsigned i = 0; i < n;) {
    unsigned char b = in[i++];
    if (b < 0x80) {
      o[count++] = b;
      continue;
    }
    if (b >= 0xFE) {  // no sequence begins with these: a replacement of its own
      o[count++] = 0xFFFD;
      continue;
    }
    unsigned follow = ContinuationCount(b);
    // The low 6 - follow bits of the lead; none at all for 0xBE and 0xBF,
    // whose runs of 1 bits reach bit 0.
    uint32_t value = follow >= 6 ? 0 : b & ((1u << (6 - follow)) - 1);
    // A sequence cut short by the end yields the value built so far; the top
    // bits of continuation bytes are not examined.
    for (unsigned k = 0; k < follow && i < n; ++k) value = value * 64 + (in[i++] & 0x3F);
    o[count++] = static_cast<char16_t>(value);
  }
  out.SetLength(count);
}

void EncodeUtf8(EString& out, const EWideString& source) {
  const char16_t* in = source.GetText();
  unsigned n = source.GetLength();
  EString text;
  // A code unit takes at most three bytes; the extra one is for the terminator.
  text.Reserve(3 * n + 1);
  auto* o = reinterpret_cast<unsigned char*>(text.GetBuffer());
  unsigned count = 0;
  for (unsigned i = 0; i < n; ++i) {
    unsigned c = in[i];
    if (c < 0x80) {
      o[count++] = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      o[count++] = static_cast<unsigned char>(0xC0 | (c >> 6));
      o[count++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      // 0x3042 splits into 3, 1 and 2 and is written as E3 81 82.
      o[count++] = static_cast<unsigned char>(0xE0 | (c >> 12));
      o[count++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      o[count++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
  }
  text.SetLength(count);
  out = std::move(text);
}

// ------------------------------------------------------------ ISO-2022-JP

// The code page bytes of ISO-2022-JP input; the caller converts them.
void Iso2022JpToShiftJis(EString& out, const EString& source) {
  const auto* in = reinterpret_cast<const unsigned char*>(source.GetText());
  unsigned n = source.GetLength();
  out.Reserve(n + 1);  // never more bytes than the input
  auto* o = reinterpret_cast<unsigned char*>(out.GetBuffer());
  unsigned count = 0;
  bool twoByte = false;
  unsigned i = 0;
  for (;;) {
    // Escapes are looked for before each character, and in a loop because several may follow one
    // another. All three bytes must be present; an escape cut short by the end is handled as data.
    while (i + 2 < n && in[i] == kEsc) {
      unsigned char a = in[i + 1], b = in[i + 2];
      if (a == 0x24 && (b == 0x42 || b == 0x40)) {
        twoByte = true;
      } else if (a == 0x28 && (b == 0x42 || b == 0x4A)) {
        twoByte = false;
      } else {
        break;  // the ESC is data
      }
      i += 3;
    }
    if (i >= n) break;
    if (!twoByte) {
      o[count++] = in[i++];
      continue;
    }
    // JIS X 0208 to the code page pair, in 8-bit arithmetic.
    uint8_t j1 = in[i];
    // A lone last byte is paired with 0. The two bytes written for it still fit, because two-byte
    // mode is entered only through a three-byte escape that writes nothing.
    uint8_t j2 = i + 1 < n ? in[i + 1] : 0;
    i += 2;
    // Two JIS rows share one lead byte, and the parity of j1 selects the half of the second byte's
    // range. For 24 22, row is 3, s1 is 1 + 0x81 = 0x82, and s2 is 0x22 + 0x7D = 0x9F, raised to
    // 0xA0 below. The odd row 25 22 gives 83 41.
    uint8_t row = static_cast<uint8_t>(j1 - 0x21);
    uint8_t s1 = static_cast<uint8_t>((row >> 1) + 0x81);
    // Lead bytes jump from 0x9F to 0xE0, since Shift_JIS uses the range between for single-byte
    // characters.
    if (s1 > 0x9F) s1 = static_cast<uint8_t>(s1 + 0x40);
    uint8_t s2 = static_cast<uint8_t>(j2 + ((j1 & 1) ? 0x1F : 0x7D));
    // 0x7F is not used as a second byte, so values from there on move up by one.
    if (s2 >= 0x7F) s2 = static_cast<uint8_t>(s2 + 1);
    o[count++] = s1;
    o[count++] = s2;
  }
  out.SetLength(count);
}

// 0xA0 to 0xDF are left out: Shift_JIS has its half-width katakana there, one byte each, and they
// are copied as they are.
bool IsJisLeadByte(unsigned char c) { return (c >= 0x80 && c <= 0x9F) || c >= 0xE0; }

void ShiftJisToIso2022Jp(EString& out, const EString& narrow) {
  const auto* in = reinterpret_cast<const unsigned char*>(narrow.GetText());
  unsigned n = narrow.GetLength();
  EString text;
  text.Reserve(4 * n + 1);  // a lone pair takes 8 bytes with its escapes
  auto* o = reinterpret_cast<unsigned char*>(text.GetBuffer());
  unsigned count = 0;
  for (unsigned i = 0; i < n;) {
    if (!IsJisLeadByte(in[i])) {
      o[count++] = in[i++];
      continue;
    }
    // Tested before the escape is written, so a dropped lead byte does not leave an empty escape
    // pair behind.
    if (i + 1 >= n) break;  // a lead byte without its second byte is dropped
    o[count++] = kEsc;
    o[count++] = '$';
    o[count++] = 'B';
    // Neighbouring pairs share one escape sequence; the text returns to single-byte mode only when
    // the run ends.
    while (i + 1 < n && IsJisLeadByte(in[i])) {
      uint8_t s1 = in[i], s2 = in[i + 1];
      i += 2;
      // Reverses the mapping of Iso2022JpToShiftJis, first assuming the odd row of the two. For 82
      // A0, j1 is 0x11 * 2 + 1 = 0x23 and s2 drops to 0x9F; that is at least 0x9E, so the even row
      // is meant and the result is 24 22.
      uint8_t j1 = static_cast<uint8_t>(((s1 <= 0x9F ? s1 - 0x71 : s1 - 0xB1) * 2) + 1);
      if (s2 > 0x7F) s2 = static_cast<uint8_t>(s2 - 1);
      uint8_t j2;
      if (s2 >= 0x9E) {
        j2 = static_cast<uint8_t>(s2 - 0x7D);
        j1 = static_cast<uint8_t>(j1 + 1);
      } else {
        j2 = static_cast<uint8_t>(s2 - 0x1F);
      }
      o[count++] = j1;
      o[count++] = j2;
    }
    o[count++] = kEsc;
    o[count++] = '(';
    o[count++] = 'B';
  }
  text.SetLength(count);
  out = std::move(text);
}

// ------------------------------------------------------------ base64

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of a base64 character, 64 for the padding '=', -1 for
// anything else.
int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // Outside the range 0 to 63, so the decoder can tell padding from data.
  if (c == '=') return 64;
  return -1;
}

// Code page text up to its first zero byte, converted in one pass: the code
// page never yields more code units than bytes, so the room is known ahead.
void CodePageToText(EWideString& out, const char* bytes) {
  // An empty text skips the conversion call and simply gets length 0.
  unsigned n = EString::RawLength(bytes);
  out.Reserve(n + 1);
  int units = n > 0 ? platform::CodePageToWide(bytes, static_cast<int>(n), out.GetBuffer(),
                                               static_cast<int>(n + 1))
                    : 0;
  out.SetLength(static_cast<unsigned>(units));
}

}  // namespace

// Ignores case, so "UTF-8" gives 1. A null or unknown name falls back to 0, the entry for
// Shift_JIS.
int GetEncodingIndex(const char* name) {
  if (name == nullptr) return 0;
  for (int i = 0; i < kEncodingCount; ++i) {
    if (CompareStringsNoCase(name, kEncodingNames[i]) == 0) return i;
  }
  return 0;
}

const char* GetEncodingName(int index) {
  return index >= 0 && index < kEncodingCount ? kEncodingNames[index] : "";
}

// The text is decoded into a local string, so an unknown encoding leaves target as it was. The two
// code page paths stop at the first zero byte, whereas UTF-8 goes by the source's length.
ResultCode DecodeText(EStreamWideString& target, const EString& source, int encoding) {
  EWideString text;
  switch (encoding) {
    case encodingShiftJis:
      CodePageToText(text, source.GetText());
      break;
    case encodingUtf8:
      DecodeUtf8(text, source);
      break;
    case encodingIso2022Jp: {
      EString narrow;
      Iso2022JpToShiftJis(narrow, source);
      CodePageToText(text, narrow.GetText());
      break;
    }
    default:
      return InvalidEncodingResult();
  }
  target.TakeText(text);
  return resultSuccess;
}

ResultCode EncodeText(EString& target, const EWideString& source, int encoding) {
  switch (encoding) {
    case encodingShiftJis:
      // Only a pointer is passed, so the text ends at its first zero code unit; the UTF-8 path
      // uses the stored length instead.
      target = source.GetText();
      return resultSuccess;
    case encodingUtf8:
      EncodeUtf8(target, source);
      return resultSuccess;
    case encodingIso2022Jp:
      ShiftJisToIso2022Jp(target, EString(source.GetText()));
      return resultSuccess;
    default:
      return InvalidEncodingResult();
  }
}

// out never overtakes i, because each escape consumes at least two code units and writes one. That
// is what allows reading and writing the same buffer.
void DecodeBackslashEscapes(EWideString& text) {
  // The decoded text is never longer, so it is built in place.
  char16_t* p = text.GetBuffer();
  unsigned n = text.GetLength();
  unsigned out = 0;
  for (unsigned i = 0; i < n;) {
    char16_t c = p[i++];
    if (c != '\\') {
      p[out++] = c;
      continue;
    }
    if (i >= n) break;  // a trailing backslash is dropped
    char16_t e = p[i];
    if (e == 'x' || (e >= '0' && e <= '7')) {
      bool hex = e == 'x';
      // For hex the 'x' is stepped over; for octal e is already the first digit and must stay to
      // be read by the loop.
      if (hex) ++i;
      unsigned value = 0;
      // At most three digits are taken in either form: "\x41" and "\101" both give 'A', while
      // "\x0412" gives 'A' followed by '2'.
      for (int digits = 0; digits < 3 && i < n; ++digits, ++i) {
        char16_t d = p[i];
        if (hex ? !IsHexDigit(d) : !(d >= '0' && d <= '7')) break;
        value = value * (hex ? 16 : 8) + HexValue(d);
      }
      p[out++] = static_cast<char16_t>(value);
      continue;
    }
    switch (e) {
      case 'n':
        p[out++] = '\n';
        break;
      case 'r':
        p[out++] = '\r';
        break;
      case 't':
        p[out++] = '\t';
        break;
      case 'v':
        p[out++] = '\v';
        break;
      case 'b':
        p[out++] = '\b';
        break;
      case 'f':
        p[out++] = '\f';
        break;
      case '?':
      case '\\':
      case '"':
      case '\'':
        p[out++] = e;
        break;
      default:
        // This continues the outer loop past the ++i below, so e is read again as an ordinary
        // character: "\q" becomes "q".
        continue;  // the backslash is dropped; e is read as text
    }
    ++i;
  }
  if (p != nullptr) text.SetLength(out);
}

// Copies unescaped stretches in one piece; runStart is the first code unit not yet copied. p
// points into text, so text is replaced only after the last append.
void EncodeBackslashEscapes(EWideString& text) {
  const char16_t* p = text.GetText();
  unsigned n = text.GetLength();
  EWideString out;
  out.Reserve(n + 1);
  unsigned runStart = 0;
  for (unsigned i = 0; i < n; ++i) {
    char16_t c = p[i];
    if (c >= 0x20 && c != '\\' && c != '"' && c != '\'') continue;
    out.Append(p + runStart, static_cast<int>(i - runStart));
    runStart = i + 1;
    // The longest escape has five code units, such as "\x001", which leaves the zero that ends it
    // for Append.
    char16_t escape[6] = {'\\', 0, 0, 0, 0, 0};
    switch (c) {
      case '\n':
        escape[1] = 'n';
        break;
      case '\r':
        escape[1] = 'r';
        break;
      case '\t':
        escape[1] = 't';
        break;
      case '\\':
      case '"':
      case '\'':
        escape[1] = c;
        break;
      default: {
        // Two digits, or three when a hex digit follows: the reader takes up
        // to three and would swallow it.
        static const char kHex[] = "0123456789ABCDEF";
        int k = 1;
        escape[k++] = 'x';
        // U+0001 before 'A' must become "\x001A": the reader takes 001 and stops. Written as
        // "\x01A" it would be read as the single value 0x1A.
        if (i + 1 < n && IsHexDigit(p[i + 1])) escape[k++] = '0';
        escape[k++] = kHex[c >> 4];
        escape[k++] = kHex[c & 15];
        break;
      }
    }
    out.Append(escape);
  }
  // runStart becomes at least 1 with the first escape, so 0 means there was none and text can stay
  // as it is.
  if (runStart == 0) return;  // nothing to escape
  out.Append(p + runStart, static_cast<int>(n - runStart));
  text = std::move(out);
}

// Builds the result apart from its input, so target and source may be the same object. Spaces
// become "&nbsp;", and code units below U+0020 become decimal references.
void EncodeEntities(EWideString& target, const EWideString& source, int depth) {
  const char16_t* p = source.GetText();
  unsigned n = source.GetLength();
  EWideString out;
  out.Reserve(n + 1);
  unsigned runStart = 0;
  for (unsigned i = 0; i < n; ++i) {
    char16_t c = p[i];
    const char16_t* entity;
    switch (c) {
      case '<':
        entity = u"&lt;";
        break;
      case '>':
        entity = u"&gt;";
        break;
      case '"':
        entity = u"&quot;";
        break;
      case '&':
        entity = u"&amp;";
        break;
      case ' ':
        entity = u"&nbsp;";
        break;
      default:
        if (c >= 0x20) continue;
        entity = nullptr;
        break;
    }
    out.Append(p + runStart, static_cast<int>(i - runStart));
    runStart = i + 1;
    if (entity != nullptr) {
      out.Append(entity);
      continue;
    }
    char16_t number[8] = {'&', '#'};
    int k = 2;
    // c is below 32 here, so two digits are enough: a tab gives "&#9;" and a line feed "&#10;".
    if (c >= 10) number[k++] = static_cast<char16_t>('0' + c / 10);
    number[k++] = static_cast<char16_t>('0' + c % 10);
    number[k++] = ';';
    out.Append(number, k);
    // Lays out the output after a line feed that is not the last code unit. With depth 2, a line
    // feed between 'a' and 'b' gives a, "&#10;", CR LF, two tabs, b. Source control characters are
    // all written as references, so raw ones in the result come only from here.
    if (c == '\n' && i + 1 < n) {
      out.Append(u"\r\n");
      for (int d = 0; d < depth; ++d) out.Append(u"\t", 1);
    }
  }
  out.Append(p + runStart, static_cast<int>(n - runStart));
  target = std::move(out);
}

ResultCode DecodeBase64(EStreamBuffer& target, const char* text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
  unsigned n = EString::RawLength(text);
  unsigned char* o = nullptr;
  // Fewer than four characters cannot form a group, so o may stay null: the validity test below
  // fails before anything is written through it.
  if (n >= 4) {
    o = static_cast<unsigned char*>(
        target.GetWriteBuffer(static_cast<unsigned>(uint64_t{n} * 3 / 4)));
    if (o == nullptr) return resultGeneralError;
  }
  unsigned count = 0;
  ResultCode result = resultSuccess;
  unsigned i = 0;
  for (;;) {
    while (i < n && in[i] <= 0x20) ++i;  // only between groups
    if (i >= n) break;
    int v[4];
    int padding = 0;
    // An incomplete last group is an error, and so is white space inside a group, because
    // Base64Value rejects it.
    bool valid = i + 4 <= n;
    for (int k = 0; valid && k < 4; ++k) {
      v[k] = Base64Value(in[i + k]);
      if (v[k] < 0) valid = false;
      if (v[k] == 64) {
        // Padding contributes zero bits and lowers the number of bytes written. "TQ==" has the
        // values 19 and 16 and yields the one byte 'M'; "TWE=" yields "Ma".
        v[k] = 0;
        ++padding;
      }
    }
    if (!valid) {
      result = resultGeneralError;
      break;
    }
    i += 4;
    uint32_t bits =
        uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
    o[count++] = static_cast<unsigned char>(bits >> 16);
    // A padded group ends the data; whatever follows it is not examined and the result remains a
    // success.
    if (padding >= 2) break;
    o[count++] = static_cast<unsigned char>(bits >> 8);
    if (padding == 1) break;
    o[count++] = static_cast<unsigned char>(bits);
  }
  // Groups decoded before an invalid one are committed as well, although the result reports the
  // error.
  if (count > 0) target.CommitWrite(count);
  return result;
}

ResultCode EncodeBase64(EString& target, const void* bytes, unsigned count) {
  const auto* in = static_cast<const unsigned char*>(bytes);
  EString text;
  // Rounds up to whole groups: 5 bytes give 7 / 3 = 2 groups, 8 characters. Widening first keeps
  // count + 2 from wrapping.
  unsigned length = static_cast<unsigned>((uint64_t{count} + 2) / 3 * 4);
  text.Reserve(length + 1);
  char* o = text.GetBuffer();
  unsigned k = 0;
  for (unsigned i = 0; i < count; i += 3) {
    unsigned left = count - i;
    // Bytes missing from the last group remain zero bits, and '=' replaces the characters that
    // would hold nothing else. "Ma" gives 0x4D6100, whose first three values 19, 22 and 4 are
    // written as "TWE=".
    uint32_t bits = uint32_t{in[i]} << 16;
    if (left > 1) bits |= uint32_t{in[i + 1]} << 8;
    if (left > 2) bits |= in[i + 2];
    o[k++] = kBase64Alphabet[bits >> 18];
    o[k++] = kBase64Alphabet[(bits >> 12) & 63];
    o[k++] = left > 1 ? kBase64Alphabet[(bits >> 6) & 63] : '=';
    o[k++] = left > 2 ? kBase64Alphabet[bits & 63] : '=';
  }
  text.SetLength(k);
  target = std::move(text);
  return resultSuccess;
}
