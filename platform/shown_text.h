// Code page 932 text that also carries, marked, the characters of a system
// name that the code page lacks (and its bytes that are no UTF-8), so that
// a name the system can hold passes through the program's code page text
// exactly: the console shows it as the system has it (an accent, an emoji),
// and CodePageToSystem gives its bytes back for the system's calls. What an
// archive stores never holds a mark: names are admitted only when they
// convert strictly.
#ifndef TESSARC_PLATFORM_SHOWN_TEXT_H_
#define TESSARC_PLATFORM_SHOWN_TEXT_H_

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/text.h"

namespace platform {

// Brackets a marked character: the hex digits of its UTF-8 bytes (or of one
// byte, 0x80 or above, that begins no UTF-8 character) between two of
// these. 0xFF is no byte of code page 932 text (neither a character nor a
// lead byte), so a marked character never splits or joins a character, and
// it is never a separator, a dot or a control character.
constexpr char kShownMark = '\xFF';

// The length of the well-formed UTF-8 character at p (of left bytes), or 0
// when p begins none (a stray byte, an overlong form, a surrogate).
inline size_t Utf8CharacterLength(const char* p, size_t left) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  const unsigned char c = u[0];
  const size_t length = c < 0x80                ? 1
                        : c >= 0xC2 && c < 0xE0 ? 2
                        : c >= 0xE0 && c < 0xF0 ? 3
                        : c >= 0xF0 && c < 0xF5 ? 4
                                                : 0;
  if (length == 0 || length > left) return 0;
  char32_t code = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < length; ++k) {
    if ((u[k] & 0xC0) != 0x80) return 0;
    code = code << 6 | (u[k] & 0x3F);
  }
  if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
      (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF) {
    return 0;
  }
  return length;
}

// A UTF-8 name (the system's text on POSIX, a real name of an archive's
// extension block anywhere) as code page 932 text: each character the code
// page has as itself, each it lacks marked, and each byte that is no UTF-8
// marked alone (the console shows it as "\xHH"). A byte below 0x80 that is
// no UTF-8 cannot occur: every such byte is a character.
inline std::string SystemToShownText(const char* text, size_t n) {
  std::string out, converted;
  for (size_t i = 0; i < n;) {
    const size_t valid = Utf8CharacterLength(text + i, n - i);
    const size_t length = valid != 0 ? valid : 1;
    std::string back;
    if (valid != 0 && SystemToCodePage(text + i, length, &converted) &&
        CodePageToSystem(converted.data(), converted.size(), &back) &&
        back.compare(0, std::string::npos, text + i, length) == 0) {
      out += converted;
    } else {
      out += kShownMark;
      for (size_t k = 0; k < length; ++k) {
        char hex[3];
        std::snprintf(hex, sizeof(hex), "%02X", static_cast<unsigned char>(text[i + k]));
        out += hex;
      }
      out += kShownMark;
    }
    i += length;
  }
  return out;
}

// At p (of left bytes; *p is kShownMark): the bytes of the marked
// character into *utf8 (one UTF-8 character of U+0080 or above, or one
// byte of 0x80 or above that begins none), returning the length of its
// marked form; 0 when p begins no well-formed one.
inline size_t ReadShownCharacter(const char* p, size_t left, std::string* utf8) {
  utf8->clear();
  size_t i = 1;
  while (i + 1 < left && p[i] != kShownMark && utf8->size() < 4) {
    unsigned value = 0;
    for (size_t k = 0; k < 2; ++k) {
      const char c = p[i + k];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return 0;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    *utf8 += static_cast<char>(value);
    i += 2;
  }
  if (i >= left || p[i] != kShownMark || utf8->empty()) return 0;
  const auto first = static_cast<unsigned char>((*utf8)[0]);
  if (first < 0x80) return 0;  // never an ASCII character: no separator, no dot
  const size_t length = Utf8CharacterLength(utf8->data(), utf8->size());
  const bool character = length == utf8->size();
  const bool stray = utf8->size() == 1 && length == 0;
  return character || stray ? i + 1 : 0;
}

// True when text holds a marked character: a name with one is no stored
// name of an archive, nor a password.
inline bool HoldsMarkedCharacter(const std::string& text) {
  return text.find(kShownMark) != std::string::npos;
}

}  // namespace platform

#endif  // TESSARC_PLATFORM_SHOWN_TEXT_H_
