// EString (code page 932 bytes) and EWideString (UTF-16 units): owned-buffer
// strings that grow by half again and convert into each other through the
// code page.
#ifndef TESSARC_BASE_STRINGS_H_
#define TESSARC_BASE_STRINGS_H_

#include <cstdint>

#include "base/object.h"
#include "platform/text.h"

// Compares two byte strings as unsigned bytes up to the first difference and
// returns the difference of the differing bytes (0 when equal). A null pointer
// counts as the empty string.
int CompareStrings(const char* a, const char* b);
// The same with 'a' to 'z' folded to upper case, except inside a double-byte
// character (see CharacterLength); every other byte unchanged. This is how an
// archive tells its names apart.
int CompareStringsNoCase(const char* a, const char* b);
// A hash under the same rule: strings that CompareStringsNoCase finds equal
// hash alike (strings that differ may, rarely, too).
uint64_t HashStringNoCase(const char* s);

// Bytes (1 or 2) of the code page 932 character at s: a lead byte followed by
// a trail byte is one character, any other byte one of its own. Never steps
// over the terminator. Every walk over code page 932 text that looks for a
// separator, a letter or a character boundary steps with this.
inline unsigned CharacterLength(const char* s) {
  return platform::IsLeadByte(static_cast<unsigned char>(s[0])) &&
                 platform::IsTrailByte(static_cast<unsigned char>(s[1]))
             ? 2
             : 1;
}

// The shared implementation; it declares no class name of its own.
// Invariant: a buffer holds length characters and a 0, and length < capacity;
// a null buffer has length 0 and capacity 0 and reads as empty.
template <typename CharT>
class EStringBase : public VRBObject {
 public:
  ~EStringBase() override { FreeBuffer(); }

  // Capacity of a string that must hold n characters.
  static unsigned GrowthFor(unsigned n) { return n + n / 2 + 1; }
  static unsigned RawLength(const CharT* s);

  unsigned GetLength() const { return length_; }
  unsigned GetCapacity() const { return capacity_; }
  // The buffer, or null for an empty string without one.
  CharT* GetBuffer() { return buffer_; }
  const CharT* GetBuffer() const { return buffer_; }
  // The text, never null.
  const CharT* GetText() const { return buffer_ ? buffer_ : kEmpty; }
  CharT operator[](unsigned i) const { return buffer_[i]; }
  bool IsEmpty() const { return length_ == 0; }

  // Case-sensitive, and with 'a' to 'z' folded to upper case; 0 when equal,
  // else the sign tells which is greater. A null argument is empty.
  int Compare(const CharT* s) const;
  int CompareNoCase(const CharT* s) const;

  // Sets the capacity to exactly n (n > length), keeping the contents.
  void Reserve(unsigned n);
  // Sets the length after the caller wrote into the buffer. REQUIRES:
  // n < capacity.
  void SetLength(unsigned n);
  // Releases the buffer; the string is then empty with a null buffer.
  void FreeBuffer();
  // Appends in place, growing by the growth rule when the new length
  // reaches the capacity.
  void Append(const CharT* s, int count = -1);

 protected:
  EStringBase() = default;
  EStringBase(const CharT* s, int count) { AssignRaw(s, count); }
  EStringBase(const EStringBase& other) { CopyFrom(other); }
  EStringBase(EStringBase&& other) noexcept
      : buffer_(other.buffer_), length_(other.length_), capacity_(other.capacity_) {
    other.buffer_ = nullptr;
    other.length_ = other.capacity_ = 0;
  }

  void CopyFrom(const EStringBase& other);
  // Replaces the contents with count characters of s (up to the terminator
  // when count < 0); the capacity follows the growth rule. s may point into
  // this string.
  void AssignRaw(const CharT* s, int count);
  // Makes room for n characters (n >= capacity grows to GrowthFor(n)).
  void EnsureCapacity(unsigned n);
  // A new buffer of exactly capacity characters, empty.
  void Allocate(unsigned capacity);
  void MoveFrom(EStringBase& other);
  // Replaces the contents with the conversion of count characters of s (up
  // to its terminator when count < 0); a null s gives an empty string with a
  // one-character buffer.
  template <typename FromT>
  void AssignConverted(const FromT* s, int count, int (*convert)(const FromT*, int, CharT*, int));

  static constexpr CharT kEmpty[1] = {0};

  CharT* buffer_ = nullptr;
  unsigned length_ = 0;
  unsigned capacity_ = 0;
};

class EWideString;

class EString : public EStringBase<char> {
  VRB_DECLARE_CLASS(EString, VRBObject)

 public:
  EString() = default;
  EString(const char* s, int count = -1) : EStringBase(s, count) {}
  EString(const EString& other) = default;
  EString(EString&& other) noexcept = default;
  // From UTF-16 through the code page.
  EString(const char16_t* s, int count = -1) { AssignWide(s, count); }
  // Decimal text of value; width 0 gives the natural length, a positive
  // width exactly width characters (zero padded, or cut to the low digits).
  EString(int value, int width);

  EString& operator=(const EString& other);
  EString& operator=(EString&& other) noexcept;
  EString& operator=(const char* s);
  EString& operator=(const char16_t* s);

  EString Mid(unsigned index, int count = -1) const;
  EString Left(unsigned count) const;
  EString Right(unsigned count) const;
  EString operator+(const EString& right) const;
  EString operator+(const char* right) const;

  // Points just past the last '\' or '/' (never a trail byte of a
  // double-byte character), or at the start. A string without a buffer is
  // first given an empty one of capacity 16.
  const char* GetFileName();
  // Everything up to and including the last separator; empty when none.
  EString GetDirectory() const;

 private:
  void AssignWide(const char16_t* s, int count);
  unsigned FileNameOffset() const;
  EString Concatenate(const char* right, unsigned rightLength) const;
};

class EWideString : public EStringBase<char16_t> {
  VRB_DECLARE_CLASS(EWideString, VRBObject)

 public:
  EWideString() = default;
  EWideString(const char16_t* s, int count = -1) : EStringBase(s, count) {}
  EWideString(const EWideString& other) = default;
  EWideString(EWideString&& other) noexcept = default;
  // From code page 932 bytes.
  EWideString(const char* s, int count = -1) { AssignNarrow(s, count); }
  EWideString(int value, int width);

  EWideString& operator=(const EWideString& other);
  EWideString& operator=(EWideString&& other) noexcept;
  EWideString& operator=(const char16_t* s);
  EWideString& operator=(const char* s);

  EWideString Mid(unsigned index, int count = -1) const;
  EWideString Right(unsigned count) const;
  EWideString& operator+=(const EWideString& s) {
    Append(s.GetText(), static_cast<int>(s.GetLength()));
    return *this;
  }
  EWideString& operator+=(const char16_t* s) {
    Append(s);
    return *this;
  }
  // Index of the first c at or after start, or -1.
  int Find(char16_t c, unsigned start = 0) const;

 private:
  void AssignNarrow(const char* s, int count);
};

#endif  // TESSARC_BASE_STRINGS_H_
