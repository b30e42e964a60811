// The container format: the 64-byte file header and the 16-byte record
// header, their field offsets, and the little-endian encoders. The reader,
// the writer and the tests share these facts; fields are always encoded byte
// by byte.
//
// File header (64 bytes at the start of the container):
//   0  signature[8]    "Morvi" 0x1A 0x00 0x00
//   8  fileKind        u32 LE, a kind id of the kind table
//   12 reserved        u32 LE, always 0; a reader rejects any other value
//   16 description[48] ASCII text of the kind, padded with 0x00
// Bytes 48..63 double as the root record header: a container closed after
// writing holds an all-zero identifier there, then the u64 length of the
// content after the file header. A reader never looks at bytes 16..63.
//
// Record header (16 bytes), followed by length bytes of data that may hold
// further records, with no padding:
//   0  identifier[8]   compared byte for byte
//   8  length          u64 LE; all ones: the record runs to the end of the
//                      file; any other value above 2^63 - 1 is invalid
#ifndef TESSARC_CONTAINER_OVC_FORMAT_H_
#define TESSARC_CONTAINER_OVC_FORMAT_H_

#include <cstdint>

constexpr uint32_t kOVCFileHeaderSize = 64;
constexpr uint32_t kOVCSignatureSize = 8;
constexpr uint32_t kOVCKindOffset = 8;
constexpr uint32_t kOVCReservedOffset = 12;
constexpr uint32_t kOVCDescriptionOffset = 16;
constexpr uint32_t kOVCDescriptionSize = 48;
// At most this many bytes of a description text are stored.
constexpr uint32_t kOVCDescriptionCopyLimit = 41;
// Where the root record header lies inside the file header.
constexpr uint32_t kOVCRootHeaderOffset = 48;

constexpr uint32_t kOVCRecordHeaderSize = 16;
constexpr uint32_t kOVCIdentifierSize = 8;
constexpr uint32_t kOVCLengthOffset = 8;
// A record length that means "to the end of the file".
constexpr uint64_t kOVCLengthToEnd = ~uint64_t{0};

constexpr uint8_t kOVCSignature[kOVCSignatureSize] = {'M', 'o', 'r', 'v', 'i', 0x1A, 0x00, 0x00};

// Kind ids. This system writes only kOVCKindArchive; a reader accepts any.
constexpr uint32_t kOVCKindArchive = 0x02000400;
constexpr uint32_t kOVCKindRasterImage = 0x03000100;
constexpr uint32_t kOVCKindSurfaceAttributes = 0x03001100;
constexpr uint32_t kOVCKindModelObject = 0x03001200;

// The description text of a kind id; "undefined OVC file" for unknown ids.
inline const char* OVCKindDescription(uint32_t kind) {
  switch (kind) {
    case kOVCKindArchive:
      return "ZELKA-Archive file";
    case kOVCKindRasterImage:
      return "Morvi Rasterized Image format";
    case kOVCKindSurfaceAttributes:
      return "DRX-3D surface attribute file";
    case kOVCKindModelObject:
      return "DRX-3D model object file";
    default:
      return "undefined OVC file";
  }
}

// The file header in memory.
struct OVCFileHeader {
  uint8_t signature[kOVCSignatureSize];
  uint32_t fileKind;
  uint32_t reserved;
  char description[kOVCDescriptionSize];
};

// A record header in memory.
struct OVCRecordHeader {
  char identifier[kOVCIdentifierSize];
  uint64_t length;
};

inline void EncodeLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void EncodeLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t DecodeLE32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
inline uint64_t DecodeLE64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

inline void EncodeFileHeader(const OVCFileHeader& h, uint8_t out[kOVCFileHeaderSize]) {
  for (uint32_t i = 0; i < kOVCSignatureSize; ++i) out[i] = h.signature[i];
  EncodeLE32(out + kOVCKindOffset, h.fileKind);
  EncodeLE32(out + kOVCReservedOffset, h.reserved);
  for (uint32_t i = 0; i < kOVCDescriptionSize; ++i) {
    out[kOVCDescriptionOffset + i] = static_cast<uint8_t>(h.description[i]);
  }
}
inline void DecodeFileHeader(const uint8_t in[kOVCFileHeaderSize], OVCFileHeader* h) {
  for (uint32_t i = 0; i < kOVCSignatureSize; ++i) h->signature[i] = in[i];
  h->fileKind = DecodeLE32(in + kOVCKindOffset);
  h->reserved = DecodeLE32(in + kOVCReservedOffset);
  for (uint32_t i = 0; i < kOVCDescriptionSize; ++i) {
    h->description[i] = static_cast<char>(in[kOVCDescriptionOffset + i]);
  }
}

inline void EncodeRecordHeader(const OVCRecordHeader& h, uint8_t out[kOVCRecordHeaderSize]) {
  for (uint32_t i = 0; i < kOVCIdentifierSize; ++i) out[i] = static_cast<uint8_t>(h.identifier[i]);
  EncodeLE64(out + kOVCLengthOffset, h.length);
}
inline void DecodeRecordHeader(const uint8_t in[kOVCRecordHeaderSize], OVCRecordHeader* h) {
  for (uint32_t i = 0; i < kOVCIdentifierSize; ++i) h->identifier[i] = static_cast<char>(in[i]);
  h->length = DecodeLE64(in + kOVCLengthOffset);
}

#endif  // TESSARC_CONTAINER_OVC_FORMAT_H_
