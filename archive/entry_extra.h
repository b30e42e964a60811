// The content of an entry's extra data: a sequence of tagged fields, each a
// 16-bit tag, a 16-bit length and that many bytes of value (little-endian,
// no padding). Readers skip tags they do not know, so fields can be added;
// an empty block says nothing. doc/format.md describes the layout for other
// implementers.
#ifndef TESSARC_ARCHIVE_ENTRY_EXTRA_H_
#define TESSARC_ARCHIVE_ENTRY_EXTRA_H_

#include <cstdint>
#include <string>
#include <vector>

// Field tags.
enum : uint16_t {
  extraTagMode = 0x0001,        // u32: POSIX mode, file type and permission bits
  extraTagModified = 0x0002,    // i64 seconds since 1970-01-01 UTC, u32 nanoseconds
  extraTagLinkTarget = 0x0003,  // the symbolic link's target, as the system's bytes
  extraTagRealName = 0x0004,    // the real name, when the stored name is a stand-in
};
constexpr uint32_t kExtraFieldHeaderSize = 4;
constexpr uint32_t kExtraModeSize = 4;
constexpr uint32_t kExtraModifiedSize = 12;
// The longest value a field can carry.
constexpr uint32_t kExtraMaxValue = 0xFFFF;

// POSIX file type bits of the mode field (the values every POSIX system uses
// on disk and in archives).
constexpr uint32_t kModeTypeMask = 0170000;
constexpr uint32_t kModeRegular = 0100000;
constexpr uint32_t kModeDirectory = 0040000;
constexpr uint32_t kModeLink = 0120000;
constexpr uint32_t kModePermissionMask = 07777;  // with set-user-ID, set-group-ID, sticky
constexpr uint32_t kModeAccessMask = 0777;       // read, write, execute only

// The fields an entry's block can hold; each is present or not.
struct EntryExtra {
  bool hasMode = false;
  uint32_t mode = 0;
  bool hasModified = false;
  int64_t modifiedSeconds = 0;
  uint32_t modifiedNanoseconds = 0;  // below 1000000000
  bool hasLinkTarget = false;
  std::string linkTarget;  // not empty, at most kExtraMaxValue bytes
  bool hasRealName = false;
  std::string realName;  // not empty, at most kExtraMaxValue bytes

  bool IsEmpty() const { return !hasMode && !hasModified && !hasLinkTarget && !hasRealName; }
  bool IsLink() const { return hasMode && (mode & kModeTypeMask) == kModeLink; }
};

// Appends the block of extra's present fields to out, in tag order (an
// empty block for no fields). False, with out unchanged, when a value does
// not fit a field (an empty or over-long text, nanoseconds of a second or
// more).
bool EncodeEntryExtra(const EntryExtra& extra, std::vector<uint8_t>* out);

// Parses a block of size bytes into *extra (reset first). Unknown tags are
// skipped. False, with *extra empty, when the block is not well formed: a
// field that reaches past the end, bytes left over that cannot be a field, a
// known field of the wrong length or with an impossible value (an empty
// text, nanoseconds of a second or more) or given twice. Lengths are
// checked before anything is copied.
bool DecodeEntryExtra(const uint8_t* data, uint32_t size, EntryExtra* extra);

// The ten-character mode string of ls ("-rwxr-xr-x", "drwxr-x---",
// "lrwxrwxrwx"; 's', 'S', 't', 'T' for the special bits; '?' for a type
// that is none of file, directory or link).
std::string FormatMode(uint32_t mode);

#endif  // TESSARC_ARCHIVE_ENTRY_EXTRA_H_
