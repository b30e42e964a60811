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
  extraTagDigest = 0x0005,      // u64: ContentDigest of the plain data
  extraTagOwner = 0x0006,       // u32 user number, u32 group number
  extraTagUserName = 0x0007,    // the owner's user name, as the system's bytes
  extraTagGroupName = 0x0008,   // the owner's group name, as the system's bytes
  extraTagHardLink = 0x0009,    // path of the entry this one is a hard link to
  extraTagDevice = 0x000A,      // u32 major, u32 minor: a device's number
  extraTagSparse = 0x000B,      // the data extents of a sparse file: u64 offset, u64 length each
  extraTagAttribute = 0x000C,   // one extended attribute: name, a zero byte, value; repeated
};
constexpr uint32_t kExtraFieldHeaderSize = 4;
constexpr uint32_t kExtraModeSize = 4;
constexpr uint32_t kExtraModifiedSize = 12;
constexpr uint32_t kExtraDigestSize = 8;
constexpr uint32_t kExtraOwnerSize = 8;
constexpr uint32_t kExtraDeviceSize = 8;
constexpr uint32_t kExtraExtentSize = 16;
// The most extents a sparse map holds (one field); a file of more is
// stored without one and comes back fully allocated.
constexpr uint32_t kExtraMaxExtents = 0xFFFF / kExtraExtentSize;
// The most extended attributes an entry's block holds.
constexpr uint32_t kExtraMaxAttributes = 1024;
// The longest value a field can carry.
constexpr uint32_t kExtraMaxValue = 0xFFFF;

// POSIX file type bits of the mode field (the values every POSIX system uses
// on disk and in archives).
constexpr uint32_t kModeTypeMask = 0170000;
constexpr uint32_t kModeRegular = 0100000;
constexpr uint32_t kModeDirectory = 0040000;
constexpr uint32_t kModeLink = 0120000;
constexpr uint32_t kModeFifo = 0010000;
constexpr uint32_t kModeCharDevice = 0020000;
constexpr uint32_t kModeBlockDevice = 0060000;
constexpr uint32_t kModeSocket = 0140000;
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
  bool hasDigest = false;
  uint64_t digest = 0;
  bool hasOwner = false;
  uint32_t userId = 0;
  uint32_t groupId = 0;
  std::string userName;   // empty: none stored; else at most kExtraMaxValue bytes
  std::string groupName;  // likewise
  bool hasHardLink = false;
  std::string hardLink;  // components separated by '/', from the archive's root
  bool hasDevice = false;
  uint32_t deviceMajor = 0;
  uint32_t deviceMinor = 0;
  // The data extents of a sparse file, ascending and apart, each within the
  // file; the rest of the file is holes.
  struct Extent {
    uint64_t offset;
    uint64_t length;
  };
  bool hasSparse = false;
  std::vector<Extent> extents;  // at most kExtraMaxExtents
  // Extended attributes (access control lists included, as the system
  // names them), in the order stored.
  struct Attribute {
    std::string name;  // not empty, no zero byte
    std::string value;
  };
  std::vector<Attribute> attributes;  // at most kExtraMaxAttributes

  bool IsEmpty() const {
    return !hasMode && !hasModified && !hasLinkTarget && !hasRealName && !hasDigest && !hasOwner &&
           userName.empty() && groupName.empty() && !hasHardLink && !hasDevice && !hasSparse &&
           attributes.empty();
  }
  uint32_t Type() const { return hasMode ? mode & kModeTypeMask : 0; }
  bool IsLink() const { return Type() == kModeLink; }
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

// Where the value of the digest field lies in a well-formed block of size
// bytes (DecodeEntryExtra accepts it): its offset in *offset. False when
// the block is not well formed or holds no digest.
bool FindExtraDigest(const uint8_t* data, uint32_t size, uint32_t* offset);
// Writes digest into the digest field's value at offset (FindExtraDigest).
void PutExtraDigest(uint8_t* data, uint32_t offset, uint64_t digest);

// The ten-character mode string of ls ("-rwxr-xr-x", "drwxr-x---",
// "lrwxrwxrwx"; 'p' for a FIFO, 'c' and 'b' for devices, 's' for a socket;
// 's', 'S', 't', 'T' for the special bits; '?' for any other type).
std::string FormatMode(uint32_t mode);

#endif  // TESSARC_ARCHIVE_ENTRY_EXTRA_H_
