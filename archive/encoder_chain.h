// EncoderChain: the encoders of a file's data by its encode type, one owner
// for how the archive codes a file: zelka_code through the ZELKA coder,
// zelka2_code through the ZELKA2 coder,
// bshf_crypt through the cipher, zelka_crypt through the coder whose output
// is enciphered; raw through none. The contexts are kept from one file to
// the next and reset, so a file costs no tables of its own.
//
// Used by ZELKAArchive while writing, and by the packing flow's workers to
// code a file's record into memory (EncodeFileData) on another thread,
// giving exactly the bytes the archive would write.
#ifndef TESSARC_ARCHIVE_ENCODER_CHAIN_H_
#define TESSARC_ARCHIVE_ENCODER_CHAIN_H_

#include <cstdint>
#include <vector>

#include "archive/archive_format.h"
#include "base/result.h"
#include "codec/code_context.h"

class EncoderChain {
 public:
  EncoderChain() = default;
  ~EncoderChain();
  EncoderChain(const EncoderChain&) = delete;
  EncoderChain& operator=(const EncoderChain&) = delete;

  // Sets up the encoders of encodeType writing their coded bytes to sink
  // (borrowed), the cipher keyed with password (null or empty: the cipher's
  // default). sizeHint, the plain size expected, sizes the ZELKA2 coder's
  // tables (it is written to the stream; any value decodes). Nothing is set
  // up for raw. Returns 1 when memory runs out; the chain is then released.
  [[nodiscard]] ResultCode Prepare(uint32_t encodeType, const char* password, VRBFileObject* sink,
                                   uint64_t sizeHint);
  // The search flags of the ZELKA coder (PrepareZelkaEncoding) for the files
  // prepared from now on; zelkaSearchMatches, the archive's own, by default.
  // The ZELKA2 coder has none.
  void SetSearch(uint32_t flags) { search_ = flags; }
  // The context that takes the plain bytes, or null when none is set up.
  ZELKAEncodeContext* Input() const { return zelka_ != nullptr ? zelka_ : cipher_; }
  bool IsActive() const { return Input() != nullptr; }
  // Finishes the coder first, so that its last bytes still pass through the
  // cipher, then the cipher, and releases the chain. Returns 1 when any
  // coded byte could not be handed to the sink.
  [[nodiscard]] ResultCode Finish();
  // Drops the chain without finishing it; the contexts stay kept.
  void Release() { zelka_ = cipher_ = nullptr; }

 private:
  ZELKAEncodeContext* zelka_ = nullptr;
  ZELKAEncodeContext* cipher_ = nullptr;
  ZELKAEncodeContext* keptZelka_ = nullptr;
  uint32_t search_ = zelkaSearchMatches;
  ZELKAEncodeContext* keptCipher_ = nullptr;
};

// Codes size bytes of data as the content of a file's "filedata" record of
// encodeType, as ZELKAArchive writes it when the bytes come in pieces of
// piece bytes (the pieces decide the coded bytes): the coded data followed
// by the 4-byte checksum, or for raw the bytes themselves. chain's contexts
// are reused. Returns 1 when memory runs out.
[[nodiscard]] ResultCode EncodeFileData(EncoderChain& chain, uint32_t encodeType,
                                        const char* password, const uint8_t* data, uint32_t size,
                                        uint32_t piece, std::vector<uint8_t>* content);

// The encode type a file is stored with once coded: a compressing type
// whose coded data (with its checksum, codedSize bytes) came out no smaller
// than the plainSize bytes of the file falls back to the same without the
// coder (raw, or the cipher alone); any other result keeps encodeType.
uint32_t FallbackEncodeType(uint32_t encodeType, uint64_t plainSize, uint64_t codedSize);

// A writer may predict the fallback from a file's start instead of coding
// it all: the sample is its first kCodingSampleSize bytes.
constexpr uint32_t kCodingSampleSize = kCodingPieceSize;
// The encode type to store a file of encodeType and size bytes with,
// predicted from its start (the first min(size, kCodingSampleSize) bytes):
// a compressing type falls back (FallbackEncodeType) when the file begins
// with the signature of compressed data (gzip, bzip2, xz, zstd, zip, 7z,
// PNG, JPEG, GIF), or when it is larger than the sample and the sample,
// ZELKA-coded alone into *scratch (chain's contexts are reused), came out no
// smaller. Otherwise, or when the coder could not run, encodeType: the whole
// file is then coded and compared.
uint32_t PredictEncodeType(EncoderChain& chain, uint32_t encodeType, const uint8_t* start,
                           uint64_t size, std::vector<uint8_t>* scratch);

#endif  // TESSARC_ARCHIVE_ENCODER_CHAIN_H_
