/*
 * Holds wide text with a read position and scans it into words, tokens, delimited strings and
 * numbers. The scanning methods share position_: a composite such as GetToken notes where it
 * starts, lets a primitive advance position_, and cuts out the span between with Mid. Number
 * readers go through BeginNumber, which may call ProbeRadix to find the radix, then consume digits
 * and a closing radix letter. The file loaders build the text in a local string and hand it over
 * with TakeText only once it is complete, which also rewinds the position.
 */
#include "description/stream_wide_string.h"

#include "file/file_object.h"

VRB_IMPLEMENT_CLASS(EStreamWideString);

namespace {

// U+0000 counts as white space too, so a zero code unit inside the text separates words and does
// not end the scan.
constexpr bool IsSpace(char16_t c) { return c <= 0x20; }

// Value of a hexadecimal digit, or -1.
int DigitValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsRadixLetter(char16_t c) {
  switch (c) {
    case 'B':
    case 'b':
    case 'O':
    case 'o':
    case 'T':
    case 't':
    case 'H':
    case 'h':
      return true;
    default:
      return false;
  }
}

// Bit c of the 128-bit set lives in word c >> 6 at bit c & 63: '(' is 40, so word 0, bit 40; '['
// is 91, so word 1, bit 27.
constexpr void AddChars(uint64_t* bits, const char* chars) {
  for (; *chars != 0; ++chars) {
    unsigned c = static_cast<unsigned char>(*chars);
    bits[c >> 6] |= uint64_t{1} << (c & 63);
  }
}

// Everything at or below U+0020, U+007F and the ASCII punctuation except
// '?', '_' and '@'.
constexpr uint64_t kSeparatorLow = [] {
  uint64_t bits[2] = {0x1FFFFFFFFull, 0};  // U+0000-U+0020
  // Only bits[0] is returned, so this string may hold only characters below U+0040; one from the
  // upper half would be lost without an error. The high sets have the opposite limit.
  AddChars(bits, "!\"#$%&'()*+,-./:;<=>");
  return bits[0];
}();
constexpr uint64_t kSeparatorHigh = [] {
  uint64_t bits[2] = {0, uint64_t{1} << (0x7F - 64)};
  AddChars(bits, "[\\]^`{|}~");
  return bits[1];
}();
constexpr uint64_t kSymbolLow = [] {
  uint64_t bits[2] = {0, 0};
  AddChars(bits, "\"'(),;<>");
  return bits[0];
}();
constexpr uint64_t kSymbolHigh = [] {
  uint64_t bits[2] = {0, 0};
  AddChars(bits, "[]{}");
  return bits[1];
}();

}  // namespace

// The two sets have no initializers of their own, so every constructor must run this before
// anything is scanned.
void EStreamWideString::InitSets() {
  separators_ = CharSet{{kSeparatorLow, kSeparatorHigh}};
  symbols_ = CharSet{{kSymbolLow, kSymbolHigh}};
}

EStreamWideString::EStreamWideString() { InitSets(); }

EStreamWideString::EStreamWideString(const EStreamWideString& other)
    : EWideString(other), position_(other.position_) {
  InitSets();
}

EStreamWideString::EStreamWideString(const EWideString& text) : EWideString(text) { InitSets(); }

EStreamWideString::EStreamWideString(const char16_t* text, int count) : EWideString(text, count) {
  InitSets();
}

EStreamWideString::EStreamWideString(const char* narrow, int count) : EWideString(narrow, count) {
  InitSets();
}

EStreamWideString& EStreamWideString::operator=(const EStreamWideString& other) {
  if (this != &other) {
    CopyFrom(other);
    position_ = other.position_;
    separators_ = other.separators_;
    symbols_ = other.symbols_;
  }
  return *this;
}

EStreamWideString& EStreamWideString::operator=(const EWideString& text) {
  // Assigning the object to itself through this overload skips the copy but still rewinds.
  if (this != &text) CopyFrom(text);
  position_ = 0;
  return *this;
}

EStreamWideString& EStreamWideString::operator=(const char16_t* text) {
  AssignRaw(text, -1);
  position_ = 0;
  return *this;
}

void EStreamWideString::TakeText(EWideString& text) {
  MoveFrom(text);
  position_ = 0;
}

void EStreamWideString::Reset() {
  Allocate(16);
  length_ = 0;
  position_ = 0;
}

// ------------------------------------------------------------ file loading

namespace {

// Reads exactly count bytes; false on a short read.
bool ReadWhole(VRBFileObject& file, void* buffer, unsigned count) {
  auto* p = static_cast<unsigned char*>(buffer);
  unsigned done = 0;
  while (done < count) {
    unsigned n = file.Read(p + done, count - done);
    // A read may deliver fewer bytes than asked for, so the loop goes on behind what has arrived;
    // only a read of nothing counts as failure.
    if (n == 0) return false;
    done += n;
  }
  return true;
}

// The bytes from the position to the end, in *count; false when they are
// more than one heap block holds.
bool BytesLeft(VRBFileObject& file, unsigned* count) {
  // An unknown length or position, or a position at or past the end, counts as nothing left, which
  // also keeps the unsigned subtraction from wrapping.
  const uint64_t length = file.GetLength();
  const uint64_t position = file.GetPosition();
  const uint64_t left =
      length == kInvalidPosition || position == kInvalidPosition || position >= length
          ? 0
          : length - position;
  *count = static_cast<unsigned>(left);
  // *count was narrowed from 64 bits, so it is meaningful only when the result is true.
  return left < kMemMaxRequest;
}

}  // namespace

// Looks for the byte order mark by consuming two bytes. If they match, LoadWideFile goes on right
// behind them; if not, or if fewer than two bytes were there, the file must go back to start,
// because those bytes belong to the narrow text. A position that cannot be restored is therefore
// an error.
ResultCode EStreamWideString::LoadFile(VRBFileObject& file) {
  const uint64_t start = file.GetPosition();
  unsigned char mark[2];
  if (file.Read(mark, 2) == 2 && mark[0] == 0xFF && mark[1] == 0xFE) return LoadWideFile(file);
  if (start == kInvalidPosition || file.Seek(static_cast<int64_t>(start), fromBegin) != start) {
    return resultGeneralError;
  }
  return LoadNarrowFile(file);
}

ResultCode EStreamWideString::LoadNarrowFile(VRBFileObject& file) {
  unsigned count;
  if (!BytesLeft(file, &count)) return resultGeneralError;
  EString bytes;
  bytes.Reserve(count + 1);
  if (!ReadWhole(file, bytes.GetBuffer(), count)) return resultGeneralError;
  bytes.SetLength(count);
  EWideString text(bytes.GetText(), -1);  // the conversion ends at a zero byte
  TakeText(text);
  return resultSuccess;
}

ResultCode EStreamWideString::LoadWideFile(VRBFileObject& file) {
  unsigned units;
  if (!BytesLeft(file, &units)) return resultGeneralError;
  // An odd last byte is left unread: 5 bytes give 2 code units.
  units /= 2;
  EWideString text;
  text.Reserve(units + 1);
  // Read the bytes into the unit buffer, then assemble each unit from its
  // little-endian pair in place, whatever the host's byte order.
  auto* bytes = reinterpret_cast<unsigned char*>(text.GetBuffer());
  if (!ReadWhole(file, bytes, units * 2)) return resultGeneralError;
  char16_t* out = text.GetBuffer();
  for (unsigned i = 0; i < units; ++i) {
    // Unit i is written over exactly the two bytes it was made from, so no unread pair is
    // destroyed. The bytes 41 30 become 0x3041.
    out[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  text.SetLength(units);
  TakeText(text);
  return resultSuccess;
}

// ------------------------------------------------------------ primitives

int EStreamWideString::SkipSpace() {
  while (position_ < length_ && IsSpace(buffer_[position_])) ++position_;
  return position_ >= length_ ? 1 : 0;
}

int EStreamWideString::SkipLine() {
  while (position_ < length_) {
    char16_t c = buffer_[position_++];
    if (c != '\r' && c != '\n') continue;
    // Only the opposite character completes a two-character break. In CR CR the second CR is a
    // line of its own, and in CR LF CR LF the first call stops after two characters.
    char16_t other = c == '\r' ? '\n' : '\r';
    if (position_ < length_ && buffer_[position_] == other) ++position_;
    return position_ >= length_ ? 1 : 0;
  }
  return 1;
}

void EStreamWideString::SkipToSpace() {
  while (position_ < length_ && !IsSpace(buffer_[position_])) ++position_;
}

void EStreamWideString::SkipToChar(char16_t c, char16_t) {
  while (position_ < length_ && buffer_[position_] != c) ++position_;
}

void EStreamWideString::ScanToken(int* kind) {
  static const CharSet kNone = {{0, 0}};
  ScanTokenWith(kind, kNone);
}

// Classifies the token by its first code unit, then extends it. The first unit is read without a
// bounds check, so callers skip white space and test for the end beforehand. With '-' in extra,
// "a-b" is one word, but "-b" is still punctuation followed by a word, because extra is consulted
// only inside a word.
void EStreamWideString::ScanTokenWith(int* kind, const CharSet& extra) {
  char16_t c = buffer_[position_++];
  int k;
  // The symbols are members of the separator set as well, so they must be tested first; otherwise
  // "((" would become one punctuation run instead of two tokens.
  if (symbols_.Contains(c)) {
    k = tokenSymbol;
  } else if (separators_.Contains(c)) {
    k = tokenPunct;
    while (position_ < length_) {
      char16_t n = buffer_[position_];
      // White space and symbols are separators too and have to end the run explicitly: "==(" gives
      // "==" and then "(".
      if (IsSpace(n) || symbols_.Contains(n) || !separators_.Contains(n)) break;
      ++position_;
    }
  } else {
    k = tokenWord;
    while (position_ < length_) {
      char16_t n = buffer_[position_];
      if (separators_.Contains(n) && !extra.Contains(n)) break;
      ++position_;
    }
  }
  if (kind != nullptr) *kind = k;
}

// ------------------------------------------------------------ composites

EWideString EStreamWideString::GetWord() {
  if (SkipSpace()) return EWideString();
  unsigned start = position_;
  SkipToSpace();
  return Mid(start, static_cast<int>(position_ - start));
}

EWideString EStreamWideString::GetStringUntil(char16_t c, char16_t unused) {
  unsigned start = position_;
  SkipToChar(c, unused);
  EWideString text = Mid(start, static_cast<int>(position_ - start));
  // Being short of the end means SkipToChar stopped on c, so it is stepped over here and stays out
  // of the returned text.
  if (position_ < length_) ++position_;
  return text;
}

EWideString EStreamWideString::GetToken(int* kind) {
  // Set ahead of SkipSpace because ScanToken, which reports the other kinds, is not reached at the
  // end.
  if (kind != nullptr) *kind = tokenNone;
  if (SkipSpace()) return EWideString();
  unsigned start = position_;
  ScanToken(kind);
  return Mid(start, static_cast<int>(position_ - start));
}

// Looks ahead over the longest run of hexadecimal digits, then decides from the code unit behind
// it and the largest digit seen. For "17O" the run is "17" and the ender 'O', giving 8; "1FH"
// gives 16 and "25" gives 0. "1F" has no radix letter and does not end in a decimal digit, so it
// gives -1.
int EStreamWideString::ProbeRadix() {
  unsigned start = position_;
  if (SkipSpace()) return -1;
  char16_t c = buffer_[position_];
  if (c == '+' || c == '-') {
    ++position_;
    if (SkipSpace()) return -1;
  }
  // The run of hexadecimal digits and at most one '.'.
  int maxDigit = -1;       // over the whole run
  // 'B' is a hexadecimal digit itself and so ends up inside the run. Leaving out the last unit
  // lets "101B" be judged by "101" alone.
  int maxBeforeLast = -1;  // over the run without its last code unit
  bool dot = false;
  char16_t last = 0;
  unsigned p = position_;
  for (; p < length_; ++p) {
    char16_t u = buffer_[p];
    int value = DigitValue(u);
    if (u == '.') {
      if (dot) break;
      dot = true;
    } else if (value < 0) {
      break;
    }
    maxBeforeLast = maxDigit;
    if (value > maxDigit) maxDigit = value;
    last = u;
  }
  // At the end of the text last stands in; it is a hexadecimal digit or '.', so the O, T and H
  // tests cannot match it.
  char16_t ender = p < length_ ? buffer_[p] : last;
  position_ = start;
  if (maxDigit < 0) return -1;
  if ((ender == 'O' || ender == 'o') && maxDigit < 8) return 8;
  if ((ender == 'T' || ender == 't') && maxDigit < 10) return 10;
  if ((ender == 'H' || ender == 'h') && maxDigit < 16) return 16;
  // Tested after 'H', so "101BH" is hexadecimal and only a 'B' that closes the number means
  // binary.
  if ((last == 'B' || last == 'b') && maxBeforeLast < 2) return 2;
  if (last >= '0' && last <= '9') return 0;
  return -1;
}

// *negative may remain unset when the result is false, so callers return without using it.
bool EStreamWideString::BeginNumber(int* radix, bool* negative) {
  if (*radix == 0) {
    int probed = ProbeRadix();
    if (probed < 0) return false;
    *radix = probed == 0 ? 10 : probed;
  }
  if (SkipSpace()) return false;
  *negative = false;
  char16_t c = buffer_[position_];
  if (c == '+' || c == '-') {
    *negative = c == '-';
    // The sign stays consumed even if no digit follows.
    ++position_;
    if (SkipSpace()) return false;
  }
  return true;
}

void EStreamWideString::SkipRadixLetter() {
  if (position_ < length_ && IsRadixLetter(buffer_[position_])) ++position_;
}

int64_t EStreamWideString::GetInteger64(int radix) {
  bool negative;
  if (!BeginNumber(&radix, &negative)) return 0;
  uint64_t value = 0;  // unsigned: overlong numbers wrap instead of overflowing
  for (; position_ < length_; ++position_) {
    int digit = DigitValue(buffer_[position_]);
    if (digit < 0 || digit >= radix) break;
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
  }
  // In radix 2 the loop stops at 'B', whose value 11 is not below the radix, and the letter is
  // consumed here: "101B" gives 5. The letter is not compared with radix, so reading "12H" in
  // radix 10 consumes the 'H' as well.
  SkipRadixLetter();
  return static_cast<int64_t>(negative ? 0 - value : value);
}

int32_t EStreamWideString::GetInteger(int radix) {
  // 4294967295 comes out as -1.
  return static_cast<int32_t>(static_cast<uint32_t>(GetInteger64(radix)));
}

double EStreamWideString::GetReal(int radix) {
  bool negative;
  if (!BeginNumber(&radix, &negative)) return 0.0;
  double value = 0.0;
  double factor = 1.0;
  bool fraction = false;
  for (; position_ < length_; ++position_) {
    char16_t c = buffer_[position_];
    if (c == '.') {
      if (fraction) break;
      fraction = true;
      continue;
    }
    int digit = DigitValue(c);
    if (digit < 0 || digit >= radix) break;
    if (fraction) {
      // factor is the weight of the current fraction digit. In radix 2, "1.1B" gives 1 + 1 * 0.5 =
      // 1.5.
      factor /= radix;
      value += digit * factor;
    } else {
      value = value * radix + digit;
    }
  }
  SkipRadixLetter();
  return negative ? -value : value;
}

// ------------------------------------------------------------ non-virtual

char16_t EStreamWideString::MatchChar(const char16_t* set) {
  if (SkipSpace()) return 0;
  char16_t c = buffer_[position_];
  // White space listed in set can never match, since SkipSpace has already passed over it.
  for (; *set != 0; ++set) {
    if (*set == c) {
      ++position_;
      return c;
    }
  }
  return 0;
}

bool EStreamWideString::ExpectToken(const char16_t* text) {
  unsigned start = position_;
  if (GetToken().Compare(text) == 0) return true;
  // start was taken before GetToken skipped white space, so a mismatch gives that back too and
  // another token can be tried from the same place.
  position_ = start;
  return false;
}
