// The wildcard rules of MatchesWildcard (platform/directory.h) that both
// systems' directory files share, over names in any text encoding whose
// characters a Text type can delimit. Included by the platform's directory
// files only.
#ifndef TESSARC_PLATFORM_WILDCARD_MATCH_H_
#define TESSARC_PLATFORM_WILDCARD_MATCH_H_

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/shown_text.h"
#include "platform/text.h"

namespace platform {
namespace wildcard {

// Length in bytes of the character at s, for the two encodings a name is
// matched in. Neither steps over the terminator.
struct CodePageText {  // a marked character (platform/shown_text.h) is one character
  static size_t CharLength(const char* s) {
    if (s[0] == kShownMark) {
      constexpr size_t kLongestMark = 10;  // two marks around four bytes in hex
      size_t left = 1;
      while (left < kLongestMark && s[left] != 0) ++left;
      std::string character;
      const size_t marked = ReadShownCharacter(s, left, &character);
      if (marked != 0) return marked;
    }
    return IsLeadByte(static_cast<unsigned char>(s[0])) &&
                   IsTrailByte(static_cast<unsigned char>(s[1]))
               ? 2
               : 1;
  }
};
struct SystemText {  // UTF-8; a byte that begins no valid sequence is one character
  static size_t CharLength(const char* s) {
    unsigned char c = static_cast<unsigned char>(s[0]);
    size_t n = c < 0xC2 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 1;
    for (size_t i = 1; i < n; ++i) {
      if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
    }
    return n;
  }
};

// The characters of a text as (offset, length) pairs.
template <typename Text>
std::vector<std::pair<size_t, size_t>> SplitCharacters(const char* s) {
  std::vector<std::pair<size_t, size_t>> chars;
  for (size_t i = 0; s[i] != 0;) {
    size_t n = Text::CharLength(s + i);
    chars.emplace_back(i, n);
    i += n;
  }
  return chars;
}

enum TokenKind { tokenLiteral, tokenStar, tokenQuestion, tokenDot };

// The wildcard rules of MatchesWildcard over a table of (token, name
// position) pairs, filled from the end: matched[t][c] tells whether tokens t..
// match characters c.. of the name. Names and patterns are single components,
// so the table stays small, and no pattern can make the search explode.
template <typename Text>
bool Match(const char* pattern, const char* name) {
  // The patterns of every name, as the rules below match them: a walk asks
  // for each entry, and the table costs allocations.
  if (std::strcmp(pattern, "*") == 0 || std::strcmp(pattern, "*.*") == 0) return true;
  struct Token {
    TokenKind kind;
    size_t offset, length;  // the literal character in pattern
  };
  const auto patternChars = SplitCharacters<Text>(pattern);
  std::vector<Token> tokens;
  for (size_t i = 0; i < patternChars.size(); ++i) {
    const auto [offset, length] = patternChars[i];
    const char c = length == 1 ? pattern[offset] : 0;
    const char next = i + 1 < patternChars.size() && patternChars[i + 1].second == 1
                          ? pattern[patternChars[i + 1].first]
                          : 0;
    if (c == '*') {
      tokens.push_back({tokenStar, offset, length});
    } else if (c == '?') {
      tokens.push_back({tokenQuestion, offset, length});
    } else if (c == '.' && (next == '*' || next == '?')) {
      tokens.push_back({tokenDot, offset, length});
    } else {
      tokens.push_back({tokenLiteral, offset, length});
    }
  }
  const auto nameChars = SplitCharacters<Text>(name);
  const size_t columns = nameChars.size() + 1;
  std::vector<char> matched((tokens.size() + 1) * columns, 0);
  auto at = [&](size_t t, size_t c) -> char& { return matched[t * columns + c]; };
  at(tokens.size(), nameChars.size()) = 1;
  for (size_t t = tokens.size(); t-- > 0;) {
    const Token& token = tokens[t];
    for (size_t c = columns; c-- > 0;) {
      const bool atEnd = c == nameChars.size();
      const bool nameDot = !atEnd && nameChars[c].second == 1 && name[nameChars[c].first] == '.';
      bool result = false;
      switch (token.kind) {
        case tokenStar:
          result = at(t + 1, c) || (!atEnd && at(t, c + 1));
          break;
        case tokenQuestion:
          result = (!atEnd && at(t + 1, c + 1)) || ((atEnd || nameDot) && at(t + 1, c));
          break;
        case tokenDot:
          result = (nameDot && at(t + 1, c + 1)) || (atEnd && at(t + 1, c));
          break;
        case tokenLiteral:
          result =
              !atEnd && nameChars[c].second == token.length &&
              std::memcmp(name + nameChars[c].first, pattern + token.offset, token.length) == 0 &&
              at(t + 1, c + 1);
          break;
      }
      at(t, c) = result ? 1 : 0;
    }
  }
  return at(0, 0) != 0;
}

// Offset just past the last separator of a code page 932 path (the trail
// byte of a double-byte character is never one), or 0.
inline size_t FileNameOffset(const char* path) {
  size_t mark = 0;
  for (size_t i = 0; path[i] != 0; i += CodePageText::CharLength(path + i)) {
    if (path[i] == '\\' || path[i] == '/') mark = i + 1;
  }
  return mark;
}

}  // namespace wildcard
}  // namespace platform

#endif  // TESSARC_PLATFORM_WILDCARD_MATCH_H_
