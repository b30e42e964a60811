// DecoderChain: the decoders of a file's data by its encode type, the
// reading side of EncoderChain: zelka_code through the ZELKA decoder,
// zelka2_code through the ZELKA2 decoder,
// bshf_crypt through the cipher, zelka_crypt through the cipher whose
// output the ZELKA decoder reads; raw through none. The contexts are kept
// from one file to the next and reset, so a file costs no tables of its own.
//
// Used by ZELKAArchive while reading, and by the extraction's workers to
// read a file's record straight from the archive file (DecodeFileRecord)
// on another thread, delivering exactly what the archive's reads deliver.
#ifndef TESSARC_ARCHIVE_DECODER_CHAIN_H_
#define TESSARC_ARCHIVE_DECODER_CHAIN_H_

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "codec/code_context.h"

class DecoderChain {
 public:
  DecoderChain() = default;
  ~DecoderChain();
  DecoderChain(const DecoderChain&) = delete;
  DecoderChain& operator=(const DecoderChain&) = delete;

  // Sets up the decoders of encodeType reading source (borrowed) from its
  // position on, the cipher keyed with password (null or empty: the
  // cipher's default); the ZELKA decoder reads its first word now. Nothing
  // is set up for raw. Returns 1 when memory runs out or the first read
  // fails; the chain is then released.
  [[nodiscard]] ResultCode Prepare(uint32_t encodeType, const char* password,
                                   VRBFileObject* source);
  // The context that delivers the plain bytes, or null when none is set up.
  ZELKADecodeContext* Output() const { return zelka_ != nullptr ? zelka_ : cipher_; }
  bool IsActive() const { return Output() != nullptr; }
  // Ends the file's decoding; the contexts stay kept.
  void Release() { zelka_ = cipher_ = nullptr; }

 private:
  ZELKADecodeContext* zelka_ = nullptr;
  ZELKADecodeContext* cipher_ = nullptr;
  ZELKADecodeContext* keptZelka_ = nullptr;
  ZELKADecodeContext* keptCipher_ = nullptr;
};

// Where a file's "filedata" record lies in the archive file: its first data
// byte and the length its header claims.
struct FileRecordSpan {
  uint64_t dataStart = 0;
  uint64_t length = 0;
};

// What DecodeFileRecord made of a file.
struct DecodedFile {
  bool opened = false;         // the decoders could be set up
  std::vector<uint8_t> bytes;  // what the chunked reads delivered
  bool checksumHeld = false;   // the checksum of what arrived is the record's
};

// Reads the coded file of encodeType (not raw) whose record lies at span in
// archive, fileSize plain bytes (held whole: a size beyond 32 bits is not
// opened), as ZELKAArchive's reads deliver it when
// asked for piece bytes at a time up to the first short read; then compares
// the checksum of what arrived with the record's last 4 bytes. chain's
// contexts are reused; *out is filled (its capacity reused).
void DecodeFileRecord(DecoderChain& chain, VRBFileObject& archive, const FileRecordSpan& span,
                      uint32_t encodeType, const char* password, uint64_t fileSize, uint32_t piece,
                      DecodedFile* out);

// Moves file to the absolute position (at most kMaxFilePosition). False
// when the move is refused.
[[nodiscard]] bool SeekFileTo(VRBFileObject& file, uint64_t position);

#endif  // TESSARC_ARCHIVE_DECODER_CHAIN_H_
