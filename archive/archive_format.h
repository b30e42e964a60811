// Facts of the archive format inside the container, shared by the writer, the
// reader, the flows and the tests. All integers are little-endian.
#ifndef TESSARC_ARCHIVE_ARCHIVE_FORMAT_H_
#define TESSARC_ARCHIVE_ARCHIVE_FORMAT_H_

#include <cstdint>

#include "container/ovc_format.h"

// Container kind of an archive (not verified on reading).
constexpr uint32_t kArchiveKind = kOVCKindArchive;

// Record identifiers: exactly eight characters, no terminator on disk.
constexpr char kDirEntryId[] = "DirEntry";
constexpr char kFileDataId[] = "filedata";

// Encode type codes; the same words are the list-file keywords.
enum : uint32_t {
  encodeRaw = 0x00000000,         // "raw": plain bytes, no checksum
  encodeZelkaCode = 0x80000010,   // "zelka_code": ZELKA-coded, then checksum
  encodeBshfCrypt = 0x40000000,   // "bshf_crypt": enciphered, then checksum
  encodeZelkaCrypt = 0xC0000010,  // "zelka_crypt": coded, enciphered, checksum
  encodeZelka2Code = 0x80000020,  // "zelka2_code": ZELKA2-coded, then checksum
};

// True for the codes above.
inline bool IsValidEncodeType(uint32_t type) {
  return type == encodeRaw || type == encodeZelkaCode || type == encodeBshfCrypt ||
         type == encodeZelkaCrypt || type == encodeZelka2Code;
}

// Whether a type runs the ZELKA2 coder rather than the ZELKA coder.
inline bool IsZelka2Coded(uint32_t type) { return type == encodeZelka2Code; }

// Whether a type runs a coder (and so may fall back to storing the file
// uncompressed), and whether it runs the cipher (and so needs a password).
inline bool IsCompressed(uint32_t type) {
  return type == encodeZelkaCode || type == encodeZelkaCrypt || IsZelka2Coded(type);
}
inline bool IsEnciphered(uint32_t type) {
  return type == encodeBshfCrypt || type == encodeZelkaCrypt;
}

constexpr uint32_t kAttributeDirectory = 0x10;

// The deepest level a reader enters or a writer creates (the root is level
// 0): far deeper than real trees, whose paths the systems limit to a few
// thousand characters, and far shallower than what would exhaust a stack.
constexpr unsigned kMaxLevelDepth = 1024;

// One entry on disk: fileSize u64, attributes u32, encodeType u32,
// recordPosition u64, fileTime[8], extra length u32, extra bytes, name length
// u32 (terminator included), name bytes.
constexpr uint32_t kEntryFixedSize = 40;
constexpr uint32_t kChecksumSize = 4;
// Plain bytes go to a file's coders in pieces of this many bytes, and the
// pieces decide the coded bytes: every writer of an archive codes in these
// pieces, so that any of them writes the same archive.
constexpr uint32_t kCodingPieceSize = 16384;

// fileTime: second, minute, hour, day of week (0 = Sunday), day, month
// (1-12), each one byte, then the year as 2 bytes.
constexpr uint32_t kFileTimeSize = 8;

#endif  // TESSARC_ARCHIVE_ARCHIVE_FORMAT_H_
