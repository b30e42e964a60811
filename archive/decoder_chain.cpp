#include "archive/decoder_chain.h"

#include <cstdint>
#include <cstring>

#include "archive/archive_format.h"
#include "archive/entry.h"
#include "archive/kept_context.h"
#include "file/file_object.h"

bool SeekFileTo(VRBFileObject& file, uint64_t position) {
  return position <= kMaxFilePosition &&
         file.Seek(static_cast<int64_t>(position), fromBegin) == position;
}

DecoderChain::~DecoderChain() {
  delete keptZelka_;
  delete keptCipher_;
}

ResultCode DecoderChain::Prepare(uint32_t encodeType, const char* password, VRBFileObject* source) {
  Release();
  if (IsEnciphered(encodeType)) {
    cipher_ = ReuseContext(keptCipher_, kDecodeBufferSize);
    if (cipher_ == nullptr) return resultGeneralError;
    cipher_->AttachFileObject(source);
    if (cipher_->PrepareBshfDecoding(password) != resultSuccess) {
      Release();
      return resultGeneralError;
    }
  }
  if (IsCompressed(encodeType)) {
    zelka_ = ReuseContext(keptZelka_, kDecodeBufferSize);
    if (zelka_ == nullptr) {
      Release();
      return resultGeneralError;
    }
    if (cipher_ != nullptr) {
      zelka_->AttachDecodeContext(cipher_);
    } else {
      zelka_->AttachFileObject(source);
    }
    const ResultCode prepared = IsZelka2Coded(encodeType) ? zelka_->PrepareZelka2Decoding()
                                                          : zelka_->PrepareZelkaDecoding();
    if (prepared != resultSuccess) {
      Release();
      return resultGeneralError;
    }
  }
  return resultSuccess;
}

void DecodeFileRecord(DecoderChain& chain, VRBFileObject& archive, const FileRecordSpan& span,
                      uint32_t encodeType, const char* password, uint64_t fileSize, uint32_t piece,
                      DecodedFile* out) {
  out->opened = false;
  out->bytes.clear();
  out->checksumHeld = false;
  // The bytes are held whole: a size beyond 32 bits is never reserved.
  if (fileSize > UINT32_MAX || !SeekFileTo(archive, span.dataStart) ||
      chain.Prepare(encodeType, password, &archive) != resultSuccess || !chain.IsActive()) {
    chain.Release();
    return;
  }
  out->opened = true;
  // The reads the archive's callers make: piece bytes at a time up to the
  // first that comes short.
  const auto total = static_cast<uint32_t>(fileSize);
  out->bytes.resize(total);
  EntryChecksum checksum;
  uint32_t done = 0;
  while (done < total) {
    const uint32_t chunk = total - done < piece ? total - done : piece;
    const unsigned n = chain.Output()->DecodeBytes(out->bytes.data() + done, chunk);
    checksum.Update(out->bytes.data() + done, n);
    done += n;
    if (n < chunk) break;
  }
  out->bytes.resize(done);
  chain.Release();
  // The checksum is the record's last 4 bytes; a record too short to hold
  // one is a mismatch like any other damage.
  uint8_t stored[kChecksumSize];
  out->checksumHeld = span.length >= kChecksumSize &&
                      SeekFileTo(archive, span.dataStart + span.length - kChecksumSize) &&
                      archive.Read(stored, kChecksumSize) == kChecksumSize &&
                      std::memcmp(stored, checksum.sum, kChecksumSize) == 0;
}
