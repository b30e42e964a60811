// EStreamWideString: a wide string with a read position and the scanning
// operations under the document parser: white space, lines, words, tokens,
// delimited strings, single characters and numbers in several radixes.
#ifndef TESSARC_DESCRIPTION_STREAM_WIDE_STRING_H_
#define TESSARC_DESCRIPTION_STREAM_WIDE_STRING_H_

#include <cstdint>

#include "base/strings.h"

class VRBFileObject;

// Token kinds reported by ScanToken and GetToken.
enum : int {
  tokenNone = -1,   // the end was reached before a token
  tokenWord = 0,    // letters, digits, '_', '?', '@', U+0080 and up
  tokenPunct = 1,   // a run of separator punctuation such as "==" or "*/"
  tokenSymbol = 2,  // one of " ' ( ) , ; < > [ ] { } on its own
};

// White space is every code unit at or below U+0020. A position at or past
// the length means the end. The composite operations (GetWord, GetToken,
// GetStringUntil, GetInteger...) call the primitive ones through their
// virtual slots, so a class that overrides a primitive changes them too.
class EStreamWideString : public EWideString {
  VRB_DECLARE_CLASS(EStreamWideString, EWideString)

 public:
  EStreamWideString();
  EStreamWideString(const EStreamWideString& other);  // takes other's position
  explicit EStreamWideString(const EWideString& text);
  explicit EStreamWideString(const char16_t* text, int count = -1);
  // From code page 932 bytes (count < 0: up to the terminator).
  EStreamWideString(const char* narrow, int count);

  // Text, position and sets of other.
  EStreamWideString& operator=(const EStreamWideString& other);
  // The text of text; the position goes back to 0.
  EStreamWideString& operator=(const EWideString& text);
  EStreamWideString& operator=(const char16_t* text);
  // Takes over the buffer of text, which becomes empty; the position goes
  // back to 0.
  void TakeText(EWideString& text);

  unsigned GetPosition() const { return position_; }
  // Any value; one at or past the length means the end.
  void SetPosition(unsigned position) { position_ = position; }
  bool IsAtEnd() const { return position_ >= length_; }

  // Empties the text (keeping room for 15 code units) and rewinds.
  virtual void Reset();
  // Reads the rest of file as text: UTF-16 LE after a mark FF FE, else code
  // page 932 bytes (LoadWideFile, LoadNarrowFile). 0 on success, 1 when the
  // file could not be read whole; the text is then unchanged. On success the
  // position is 0.
  [[nodiscard]] virtual ResultCode LoadFile(VRBFileObject& file);
  // The bytes from the file position to its end, converted from code page 932
  // up to the first zero byte.
  [[nodiscard]] virtual ResultCode LoadNarrowFile(VRBFileObject& file);
  // (length - position) / 2 UTF-16 little-endian code units.
  [[nodiscard]] virtual ResultCode LoadWideFile(VRBFileObject& file);

  // Skips white space; 1 when the end is reached, 0 when a code unit above
  // U+0020 is next.
  virtual int SkipSpace();
  // Skips past the next CR, LF, CR LF or LF CR. 1 when that leaves the
  // position at the end or there was no line break, else 0.
  virtual int SkipLine();
  // Advances while the next code unit is above U+0020.
  virtual void SkipToSpace();
  // Advances to the next c (not consumed) or the end. unused is ignored.
  virtual void SkipToChar(char16_t c, char16_t unused = 0);
  // REQUIRES: not at the end. Consumes one token; *kind (may be null)
  // receives tokenWord, tokenPunct or tokenSymbol.
  virtual void ScanToken(int* kind);

  // SkipSpace, then the text up to the next white space, which stays unread.
  // Empty at the end.
  virtual EWideString GetWord();
  // Without skipping white space: the text up to the next c, which is
  // consumed; without a c, the rest of the text.
  virtual EWideString GetStringUntil(char16_t c, char16_t unused = 0);
  // SkipSpace, then the text of one ScanToken; at the end an empty string
  // with *kind = tokenNone.
  virtual EWideString GetToken(int* kind = nullptr);

  // Tells how the number at the position is written without consuming it:
  // 0 plain decimal, 2, 8, 10 or 16 for a number with a radix letter (B, O,
  // T, H in either case), -1 for no number. When only white space (after an
  // optional sign) remains, the position is left at the end.
  virtual int ProbeRadix();
  // The number at the position in radix (0: probe; a probe of -1 gives 0 and
  // reads nothing). Syntax: white space, an optional sign, white space,
  // digits below radix (one '.' for GetReal), an optional radix letter, which
  // is consumed. Integers wrap in 64 bits.
  virtual double GetReal(int radix);
  virtual int64_t GetInteger64(int radix);
  // The low 32 bits of GetInteger64.
  virtual int32_t GetInteger(int radix);

  // SkipSpace; then the next code unit if it is one of set (consumed), else 0
  // (nothing more consumed). 0 at the end.
  char16_t MatchChar(const char16_t* set);
  // Reads a token; true when it equals text exactly, else the position goes
  // back to where it was and the result is false.
  bool ExpectToken(const char16_t* text);

 protected:
  // The separator and symbol sets: bit c of a 128-bit set over U+0000-U+007F.
  struct CharSet {
    uint64_t bits[2];
    bool Contains(char16_t c) const { return c < 0x80 && ((bits[c >> 6] >> (c & 63)) & 1) != 0; }
  };

  // ScanToken with extra, a set of separator characters that continue a word
  // (but never begin one).
  void ScanTokenWith(int* kind, const CharSet& extra);

  unsigned position_ = 0;
  CharSet separators_;
  CharSet symbols_;

 private:
  void InitSets();
  // The steps before the digits of a number: the radix (probed when 0) and
  // the sign. False when there is no number to read.
  bool BeginNumber(int* radix, bool* negative);
  // Consumes a radix letter (B, O, T, H in either case) at the position.
  void SkipRadixLetter();
};

#endif  // TESSARC_DESCRIPTION_STREAM_WIDE_STRING_H_
