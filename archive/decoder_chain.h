// DecoderChain: the decoders of a file's data by its encode type, the
// reading side of EncoderChain: the type's stage (the bit-shuffle cipher,
// sealing, or none) delivers what the type's coder (the ZELKA or the ZELKA2
// decoder, or none) reads; raw through neither. The contexts are kept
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
#include "codec/seal_stream.h"
#include "file/file_object.h"

class DecoderChain {
 public:
  DecoderChain() = default;
  ~DecoderChain();
  DecoderChain(const DecoderChain&) = delete;
  DecoderChain& operator=(const DecoderChain&) = delete;

  // Sets up the decoders of encodeType reading at most length bytes of
  // source (borrowed; a record's) from its position on, the cipher keyed
  // with password (null or empty: the
  // bit-shuffle cipher's default), a sealed stream bound to name, the
  // entry's stored path (ZELKAArchive::StoredPath); the ZELKA decoder reads
  // its first word now.
  // Nothing is set up for raw. Returns 1 when memory runs out, the first
  // read fails, or a sealed stream is refused before any of it is
  // deciphered (GetSealFault: a wrong password, damage); the chain is then
  // released.
  [[nodiscard]] ResultCode Prepare(uint32_t encodeType, const char* password, const char* name,
                                   VRBFileObject* source, uint64_t length);
  bool IsActive() const { return zelka_ != nullptr || cipher_ != nullptr || sealing_; }
  // Delivers up to count plain bytes; fewer at the end of the coded data
  // or on damage. 0 when nothing is set up.
  unsigned DecodeBytes(void* out, unsigned count);
  // Ends the file's decoding after plainSize bytes were delivered: a sealed
  // stream is checked to its final chunk (its verdict in GetSealFault);
  // false when it does not hold. True for the other stages. The contexts
  // stay kept.
  [[nodiscard]] bool Finish(uint64_t plainSize);
  // Ends the file's decoding unchecked; the contexts stay kept.
  void Release();
  // Why the sealed stream was refused, by Prepare, the reads or Finish;
  // sealSound else.
  SealFault GetSealFault() const {
    return sealing_ && sealFault_ == sealSound ? seal_.Fault() : sealFault_;
  }

 private:
  // The decoders' source: a record's bytes and nothing after them, so that
  // a small record costs a read of its own size, not of a buffer's.
  class RecordSource : public VRBFileObject {
   public:
    void Set(VRBFileObject* file, uint64_t length) {
      file_ = file;
      left_ = length;
    }
    VRBFileObject* Duplicate() override { return nullptr; }
    unsigned Read(void* buffer, unsigned count) override {
      if (count > left_) count = static_cast<unsigned>(left_);
      const unsigned got = count != 0 ? file_->Read(buffer, count) : 0;
      left_ -= got;
      return got;
    }
    unsigned Write(const void*, unsigned) override { return 0; }
    uint64_t GetLength() override { return file_->GetLength(); }
    uint64_t Seek(int64_t, int) override { return kInvalidPosition; }
    uint64_t GetPosition() override { return file_->GetPosition(); }

   private:
    VRBFileObject* file_ = nullptr;
    uint64_t left_ = 0;
  };

  RecordSource source_;
  ZELKADecodeContext* zelka_ = nullptr;
  ZELKADecodeContext* cipher_ = nullptr;
  ZELKADecodeContext* keptZelka_ = nullptr;
  ZELKADecodeContext* keptCipher_ = nullptr;
  SealReader seal_;
  bool sealing_ = false;
  uint32_t encodeType_ = 0;
  SealFault sealFault_ = sealSound;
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
  // A sealed file: why it was refused (the checksum then does not hold).
  SealFault sealFault = sealSound;
};

// Reads the coded file stored at the path name with encodeType (not raw)
// whose record lies at span in archive, fileSize plain bytes (held whole: a
// size beyond 32 bits is not opened), as ZELKAArchive's reads deliver it when
// asked for piece bytes at a time up to the first short read; then compares
// the checksum of what arrived with the record's last 4 bytes. chain's
// contexts are reused; *out is filled (its capacity reused).
// A sealed file's checksum holds only when its stream held to its end too.
void DecodeFileRecord(DecoderChain& chain, VRBFileObject& archive, const FileRecordSpan& span,
                      uint32_t encodeType, const char* password, const char* name,
                      uint64_t fileSize, uint32_t piece, DecodedFile* out);

// Moves file to the absolute position (at most kMaxFilePosition). False
// when the move is refused.
[[nodiscard]] bool SeekFileTo(VRBFileObject& file, uint64_t position);

#endif  // TESSARC_ARCHIVE_DECODER_CHAIN_H_
