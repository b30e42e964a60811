/*
 * Keeps text in owned, zero-terminated buffers and compares, hashes, cuts, joins and converts it.
 * The template does the buffer work for both character types; the two classes add conversion
 * through the platform's code page functions. Assignment from raw text fills a new buffer, while
 * appending reallocates the present one, and both size it with GrowthFor. Methods that change the
 * text keep the 0 and the length in step, because later appends write at the length and raw walks
 * stop at the 0. A pointer into a string is good only until its buffer is replaced.
 */
#include "base/strings.h"

#include <cstring>

#include "platform/text.h"

VRB_IMPLEMENT_CLASS(EString);
VRB_IMPLEMENT_CLASS(EWideString);

template <typename CharT>
unsigned EStringBase<CharT>::RawLength(const CharT* s) {
  if (s == nullptr) return 0;
  unsigned n = 0;
  while (s[n] != 0) ++n;
  return n;
}

namespace {

template <typename CharT>
unsigned FoldAscii(CharT c) {
  return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : static_cast<unsigned>(c);
}

// Walks both strings until they differ or end together. The terminator takes part in the
// comparison, so a prefix sorts first: "ab" against "abc" compares 0 with 'c' and gives -1. Where
// char is signed, a byte above 0x7F widens to a very large unsigned value and still sorts after
// ASCII.
template <typename CharT, bool kFold>
int CompareRaw(const CharT* a, const CharT* b) {
  static const CharT kNone[1] = {0};
  if (a == nullptr) a = kNone;
  if (b == nullptr) b = kNone;
  for (;; ++a, ++b) {
    unsigned x = kFold ? FoldAscii(*a) : static_cast<unsigned>(*a);
    unsigned y = kFold ? FoldAscii(*b) : static_cast<unsigned>(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

}  // namespace

template <typename CharT>
int EStringBase<CharT>::Compare(const CharT* s) const {
  return CompareRaw<CharT, false>(buffer_, s);
}

// Bytes need the walk that knows double-byte characters, so this does not use CompareRaw; the byte
// difference is reduced to -1, 0 or 1 to match the other comparisons.
template <>
int EStringBase<char>::CompareNoCase(const char* s) const {
  int r = CompareStringsNoCase(buffer_, s);
  return r < 0 ? -1 : r > 0;
}

template <>
int EStringBase<char16_t>::CompareNoCase(const char16_t* s) const {
  return CompareRaw<char16_t, true>(buffer_, s);
}

// The old text is dropped and FreeBuffer has zeroed the length, so callers that must keep their
// contents reallocate instead. capacity counts the terminator and must be at least 1.
template <typename CharT>
void EStringBase<CharT>::Allocate(unsigned capacity) {
  FreeBuffer();
  buffer_ = static_cast<CharT*>(MemAlloc(nullptr, capacity * sizeof(CharT), 0));
  buffer_[0] = 0;
  capacity_ = capacity;
}

template <typename CharT>
void EStringBase<CharT>::FreeBuffer() {
  if (buffer_ != nullptr) MemFree(nullptr, buffer_);
  buffer_ = nullptr;
  length_ = capacity_ = 0;
}

template <typename CharT>
void EStringBase<CharT>::Reserve(unsigned n) {
  // Reallocation does not write a terminator, so a string without a buffer has to start through
  // Allocate.
  if (buffer_ == nullptr) {
    Allocate(n);
    return;
  }
  buffer_ = static_cast<CharT*>(MemRealloc(nullptr, buffer_, n * sizeof(CharT), 0));
  capacity_ = n;
}

template <typename CharT>
void EStringBase<CharT>::SetLength(unsigned n) {
  length_ = n;
  buffer_[n] = 0;
}

template <typename CharT>
void EStringBase<CharT>::EnsureCapacity(unsigned n) {
  // n equal to the capacity must grow too, or the terminator would have no place. With capacity
  // 16, n = 15 fits and n = 16 grows to 16 + 8 + 1 = 25.
  if (n < capacity_) return;
  unsigned capacity = GrowthFor(n);
  if (buffer_ == nullptr) {
    Allocate(capacity);
  } else {
    buffer_ = static_cast<CharT*>(MemRealloc(nullptr, buffer_, capacity * sizeof(CharT), 0));
    capacity_ = capacity;
  }
}

// The copy takes over the other's capacity as well as its text. Equal capacities let the present
// buffer be reused, since the other's length is below that capacity; a null buffer is copied as a
// null buffer.
template <typename CharT>
void EStringBase<CharT>::CopyFrom(const EStringBase& other) {
  if (other.buffer_ == nullptr) {
    FreeBuffer();
    return;
  }
  if (capacity_ != other.capacity_) Allocate(other.capacity_);
  std::memcpy(buffer_, other.buffer_, (other.length_ + 1) * sizeof(CharT));
  length_ = other.length_;
}

template <typename CharT>
void EStringBase<CharT>::MoveFrom(EStringBase& other) {
  // Without this test FreeBuffer would release the very text about to be taken over.
  if (this == &other) return;
  FreeBuffer();
  buffer_ = other.buffer_;
  length_ = other.length_;
  capacity_ = other.capacity_;
  other.buffer_ = nullptr;
  other.length_ = other.capacity_ = 0;
}

template <typename CharT>
void EStringBase<CharT>::AssignRaw(const CharT* s, int count) {
  // The whole text is already in place, so buffer and capacity stay as they are.
  if (s != nullptr && s == buffer_ && count < 0) return;
  unsigned n = count < 0 ? RawLength(s) : static_cast<unsigned>(count);
  // s may point into the old buffer: fill the new one before freeing it.
  unsigned capacity = GrowthFor(n);
  auto* fresh = static_cast<CharT*>(MemAlloc(nullptr, capacity * sizeof(CharT), 0));
  if (n > 0) std::memcpy(fresh, s, n * sizeof(CharT));
  fresh[n] = 0;
  FreeBuffer();
  buffer_ = fresh;
  length_ = n;
  capacity_ = capacity;
}

template <typename CharT>
template <typename FromT>
void EStringBase<CharT>::AssignConverted(const FromT* s, int count,
                                         int (*convert)(const FromT*, int, CharT*, int)) {
  if (s == nullptr) {
    Allocate(1);
    length_ = 0;
    return;
  }
  // The first call only measures, the second writes. For four single-unit characters up to the
  // terminator, units is 5 and n becomes 4; GrowthFor(4) = 7 leaves room for all 5.
  int units = convert(s, count, nullptr, 0);
  unsigned n = static_cast<unsigned>(units);
  if (count < 0 && n > 0) --n;  // the terminator was counted
  Allocate(GrowthFor(n));
  if (units > 0) convert(s, count, buffer_, static_cast<int>(capacity_));
  length_ = n;
  buffer_[n] = 0;
}

template <typename CharT>
void EStringBase<CharT>::Append(const CharT* s, int count) {
  unsigned n = count < 0 ? RawLength(s) : static_cast<unsigned>(count);
  if (n == 0) return;
  // Growing may move or free the memory s points into, so the part is copied out first. The copy
  // has its own buffer, so the nested call takes the plain path.
  if (s >= buffer_ && s < buffer_ + capacity_ && buffer_ != nullptr) {
    EStringBase copy(s, static_cast<int>(n));  // appending a part of itself
    Append(copy.buffer_, static_cast<int>(n));
    return;
  }
  EnsureCapacity(length_ + n);
  std::memcpy(buffer_ + length_, s, n * sizeof(CharT));
  length_ += n;
  buffer_[length_] = 0;
}

// The member bodies are in this file, so these instantiations supply them to the rest of the
// program. AssignConverted is a template in its own right and is instantiated by its uses below.
template class EStringBase<char>;
template class EStringBase<char16_t>;

// ---------------------------------------------------------------- comparisons

int CompareStrings(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b ? b : "");
  while (*p != 0 && *p == *q) {
    ++p;
    ++q;
  }
  return static_cast<int>(*p) - static_cast<int>(*q);
}

// For an unsigned char this plain function is preferred to the template above.
static unsigned FoldAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// Both bytes of a double-byte character compare unchanged: a trail byte in
// 'a' to 'z' is not a letter. Equal prefixes split into the same characters,
// so stepping by a's characters steps through b's as well.
int CompareStringsNoCase(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b ? b : "");
  for (;;) {
    const unsigned length = CharacterLength(reinterpret_cast<const char*>(p));
    for (unsigned i = 0; i < length; ++i, ++p, ++q) {
      const unsigned x = length == 1 ? FoldAscii(*p) : *p;
      const unsigned y = length == 1 ? FoldAscii(*q) : *q;
      // Leaving at the first difference also keeps q inside b: if b ends in the middle of a
      // two-byte character of a, its 0 differs from the trail byte.
      if (x != y || x == 0) return static_cast<int>(x) - static_cast<int>(y);
    }
  }
}

// The folding must stay the same as in CompareStringsNoCase, or names that compare equal would
// hash apart. 'a' and 'A' both enter as 0x41, but a trail byte of 0x61 enters unchanged.
uint64_t HashStringNoCase(const char* s) {
  // 64-bit FNV-1a over the bytes as CompareStringsNoCase sees them.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s ? s : "");
  uint64_t hash = 0xCBF29CE484222325ull;
  while (*p != 0) {
    const unsigned length = CharacterLength(reinterpret_cast<const char*>(p));
    for (unsigned i = 0; i < length; ++i, ++p) {
      hash = (hash ^ (length == 1 ? FoldAscii(*p) : *p)) * 0x100000001B3ull;
    }
  }
  return hash;
}

// ---------------------------------------------------------------- EString

EString::EString(int value, int width) {
  unsigned capacity = width + 1 > 16 ? static_cast<unsigned>(width) + 1 : 16;
  Allocate(capacity);
  // Negating in unsigned arithmetic also handles the smallest int, whose magnitude does not fit in
  // an int.
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  unsigned sign = value < 0 ? 1 : 0;
  unsigned digits;
  if (width <= 0) {
    digits = 1;
    for (unsigned m = magnitude; m >= 10; m /= 10) ++digits;
  } else {
    // The sign counts towards the width: -5 in width 3 has two digits and gives "-05". In width 1
    // only the "-" remains.
    digits = static_cast<unsigned>(width) > sign ? static_cast<unsigned>(width) - sign : 0;
  }
  if (sign) buffer_[0] = '-';
  // Digits are written from the right, so 1234 in width 2 gives "34" and missing high digits
  // become '0'.
  for (unsigned i = 0; i < digits; ++i) {
    buffer_[sign + digits - 1 - i] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  length_ = sign + digits;
  buffer_[length_] = 0;
}

EString& EString::operator=(const EString& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

EString& EString::operator=(EString&& other) noexcept {
  MoveFrom(other);
  return *this;
}

EString& EString::operator=(const char* s) {
  AssignRaw(s, -1);
  return *this;
}

EString& EString::operator=(const char16_t* s) {
  AssignWide(s, -1);
  return *this;
}

void EString::AssignWide(const char16_t* s, int count) {
  AssignConverted(s, count, platform::WideToCodePage);
}

EString EString::Mid(unsigned index, int count) const {
  // This also keeps the subtraction from wrapping. Positions are bytes: "abcdef" with index 4 and
  // count 5 has a rest of 2 and gives "ef".
  if (index >= length_) return EString();
  unsigned rest = length_ - index;
  unsigned n =
      (count < 0 || static_cast<unsigned>(count) > rest) ? rest : static_cast<unsigned>(count);
  return EString(buffer_ + index, static_cast<int>(n));
}

EString EString::Left(unsigned count) const {
  if (count >= length_) return *this;
  return EString(buffer_, static_cast<int>(count));
}

EString EString::Right(unsigned count) const {
  if (count >= length_) return *this;
  return EString(buffer_ + length_ - count, static_cast<int>(count));
}

// right may point into this string, as in s + s, because the result has its own buffer. A left
// side of length 3 and capacity 5 plus 2 bytes makes 5, which reaches the capacity and grows to 8.
EString EString::Concatenate(const char* right, unsigned rightLength) const {
  EString result(*this);
  unsigned total = length_ + rightLength;
  if (total >= result.capacity_) result.EnsureCapacity(total);
  if (rightLength > 0) std::memcpy(result.buffer_ + length_, right, rightLength);
  result.length_ = total;
  result.buffer_[total] = 0;
  return result;
}

EString EString::operator+(const EString& right) const {
  return Concatenate(right.GetText(), right.length_);
}

EString EString::operator+(const char* right) const {
  return Concatenate(right ? right : "", RawLength(right));
}

// Steps by whole characters because a trail byte can have the value of '\\'. For "ab/c" the mark
// is 3; with no separator it stays 0.
unsigned EString::FileNameOffset() const {
  unsigned mark = 0;
  for (unsigned i = 0; i < length_; i += CharacterLength(buffer_ + i)) {
    if (buffer_[i] == '\\' || buffer_[i] == '/') mark = i + 1;
  }
  return mark;
}

const char* EString::GetFileName() {
  if (buffer_ == nullptr) Allocate(16);
  return buffer_ + FileNameOffset();
}

// An offset of 0 is passed as an explicit count and gives an empty string, where a negative count
// would copy the whole path.
EString EString::GetDirectory() const {
  return EString(GetText(), static_cast<int>(FileNameOffset()));
}

// ---------------------------------------------------------------- EWideString

EWideString::EWideString(int value, int width) {
  EString narrow(value, width);
  AssignNarrow(narrow.GetText(), -1);
}

EWideString& EWideString::operator=(const EWideString& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

EWideString& EWideString::operator=(EWideString&& other) noexcept {
  MoveFrom(other);
  return *this;
}

EWideString& EWideString::operator=(const char16_t* s) {
  AssignRaw(s, -1);
  return *this;
}

EWideString& EWideString::operator=(const char* s) {
  AssignNarrow(s, -1);
  return *this;
}

void EWideString::AssignNarrow(const char* s, int count) {
  AssignConverted(s, count, platform::CodePageToWide);
}

EWideString EWideString::Mid(unsigned index, int count) const {
  if (index >= length_) return EWideString();
  unsigned rest = length_ - index;
  unsigned n =
      (count < 0 || static_cast<unsigned>(count) > rest) ? rest : static_cast<unsigned>(count);
  return EWideString(buffer_ + index, static_cast<int>(n));
}

EWideString EWideString::Right(unsigned count) const {
  if (count >= length_) return *this;
  return EWideString(buffer_ + length_ - count, static_cast<int>(count));
}

// The search is bounded by the length, so a start past the end gives -1 and the terminator is
// never matched.
int EWideString::Find(char16_t c, unsigned start) const {
  for (unsigned i = start; i < length_; ++i) {
    if (buffer_[i] == c) return static_cast<int>(i);
  }
  return -1;
}
