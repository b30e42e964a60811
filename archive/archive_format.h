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

// Encode type codes; the same words are the list-file keywords. The first
// four are the base format's; the others (the ZELKA2 coder, and sealing:
// authenticated encryption, codec/seal_stream.h) are codes no base reader
// takes for its own, so it refuses such an entry and reads the rest.
enum : uint32_t {
  encodeRaw = 0x00000000,         // "raw": plain bytes, no checksum
  encodeZelkaCode = 0x80000010,   // "zelka_code": ZELKA-coded, then checksum
  encodeBshfCrypt = 0x40000000,   // "bshf_crypt": enciphered, then checksum
  encodeZelkaCrypt = 0xC0000010,  // "zelka_crypt": coded, enciphered, checksum
  encodeZelka2Code = 0x80000020,  // "zelka2_code": ZELKA2-coded, then checksum
  encodeSeal = 0x40000100,        // "seal_crypt": sealed, then checksum
  encodeZelkaSeal = 0xC0000110,   // "zelka_seal": ZELKA-coded, sealed, checksum
  encodeZelka2Seal = 0xC0000120,  // "zelka2_seal": ZELKA2-coded, sealed, checksum
};

// True for the codes above.
inline bool IsValidEncodeType(uint32_t type) {
  return type == encodeRaw || type == encodeZelkaCode || type == encodeBshfCrypt ||
         type == encodeZelkaCrypt || type == encodeZelka2Code || type == encodeSeal ||
         type == encodeZelkaSeal || type == encodeZelka2Seal;
}

// The coder a valid type runs first, and the stage its coder's output (or,
// with no coder, the plain bytes) passes through on its way to the record,
// read from the code's bits: 0x80000000 runs a coder, named by the low
// byte (0x10 the ZELKA coder, 0x20 the ZELKA2 coder); 0x40000000 runs a
// stage, sealing with 0x00000100, else the bit-shuffle cipher. A coded and
// sealed type of another coder is then a new valid code (and keyword).
enum class TypeCoder { kNone, kZelka, kZelka2 };
enum class TypeStage { kNone, kBshf, kSeal };
inline TypeCoder CoderOf(uint32_t type) {
  if (!IsValidEncodeType(type) || (type & 0x80000000u) == 0) return TypeCoder::kNone;
  switch (type & 0xFFu) {
    case 0x10:
      return TypeCoder::kZelka;
    case 0x20:
      return TypeCoder::kZelka2;
  }
  return TypeCoder::kNone;
}
inline TypeStage StageOf(uint32_t type) {
  if (!IsValidEncodeType(type) || (type & 0x40000000u) == 0) return TypeStage::kNone;
  return (type & 0x100u) != 0 ? TypeStage::kSeal : TypeStage::kBshf;
}

// Whether a type runs a coder (and so may fall back to storing the file
// uncompressed), and whether it runs a cipher (and so needs a password):
// the bit-shuffle cipher (IsBshf) or sealing (IsSealed).
inline bool IsCompressed(uint32_t type) { return CoderOf(type) != TypeCoder::kNone; }
// Whether a type runs the ZELKA2 coder rather than the ZELKA coder.
inline bool IsZelka2Coded(uint32_t type) { return CoderOf(type) == TypeCoder::kZelka2; }
inline bool IsEnciphered(uint32_t type) { return StageOf(type) != TypeStage::kNone; }
inline bool IsBshf(uint32_t type) { return StageOf(type) == TypeStage::kBshf; }
inline bool IsSealed(uint32_t type) { return StageOf(type) == TypeStage::kSeal; }

// A compressing type without its coder: raw, or its stage alone.
inline uint32_t UncodedType(uint32_t type) {
  switch (StageOf(type)) {
    case TypeStage::kBshf:
      return encodeBshfCrypt;
    case TypeStage::kSeal:
      return encodeSeal;
    case TypeStage::kNone:
      break;
  }
  return encodeRaw;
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
