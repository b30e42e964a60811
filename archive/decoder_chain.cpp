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

ResultCode DecoderChain::Prepare(uint32_t encodeType, const char* password, const char* name,
                                 VRBFileObject* file, uint64_t length) {
  Release();
  source_.Set(file, length);
  VRBFileObject* source = &source_;
  sealFault_ = sealSound;
  encodeType_ = encodeType;
  VRBFileObject* coderSource = source;
  ZELKADecodeContext* coderContext = nullptr;
  switch (StageOf(encodeType)) {
    case TypeStage::kBshf:
      cipher_ = ReuseContext(keptCipher_, kDecodeBufferSize);
      if (cipher_ == nullptr) return resultGeneralError;
      cipher_->AttachFileObject(source);
      if (cipher_->PrepareBshfDecoding(password) != resultSuccess) {
        Release();
        return resultGeneralError;
      }
      coderContext = cipher_;
      break;
    case TypeStage::kSeal:
      // The key check comes first: a wrong password deciphers nothing.
      sealFault_ = seal_.Begin(source, password, name, encodeType);
      if (sealFault_ != sealSound) {
        Release();
        return resultGeneralError;
      }
      sealing_ = true;
      coderSource = &seal_;
      break;
    case TypeStage::kNone:
      break;
  }
  if (CoderOf(encodeType) != TypeCoder::kNone) {  // either coder runs in the ZELKA context
    zelka_ = ReuseContext(keptZelka_, kDecodeBufferSize);
    if (zelka_ == nullptr) {
      Release();
      return resultGeneralError;
    }
    if (coderContext != nullptr) {
      zelka_->AttachDecodeContext(coderContext);
    } else {
      zelka_->AttachFileObject(coderSource);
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

unsigned DecoderChain::DecodeBytes(void* out, unsigned count) {
  if (zelka_ != nullptr) return zelka_->DecodeBytes(out, count);
  if (cipher_ != nullptr) return cipher_->DecodeBytes(out, count);
  if (sealing_) return seal_.Read(out, count);
  return 0;
}

bool DecoderChain::Finish(uint64_t plainSize) {
  bool held = true;
  if (sealing_) {
    // Without a coder the stream is the plain data: nothing may be left.
    sealFault_ = seal_.Finish(plainSize, CoderOf(encodeType_) == TypeCoder::kNone);
    held = sealFault_ == sealSound;
  }
  Release();
  return held;
}

void DecoderChain::Release() {
  zelka_ = cipher_ = nullptr;
  if (sealing_ && sealFault_ == sealSound) sealFault_ = seal_.Fault();
  if (sealing_) seal_.Release();
  sealing_ = false;
}

void DecodeFileRecord(DecoderChain& chain, VRBFileObject& archive, const FileRecordSpan& span,
                      uint32_t encodeType, const char* password, const char* name,
                      uint64_t fileSize, uint32_t piece, DecodedFile* out) {
  out->opened = false;
  out->bytes.clear();
  out->checksumHeld = false;
  out->sealFault = sealSound;
  // The bytes are held whole: a size beyond 32 bits is never reserved.
  if (fileSize > UINT32_MAX || !SeekFileTo(archive, span.dataStart) ||
      chain.Prepare(encodeType, password, name, &archive, span.length) != resultSuccess ||
      !chain.IsActive()) {
    out->sealFault = chain.GetSealFault();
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
    const unsigned n = chain.DecodeBytes(out->bytes.data() + done, chunk);
    checksum.Update(out->bytes.data() + done, n);
    done += n;
    if (n < chunk) break;
  }
  out->bytes.resize(done);
  // A sealed stream is checked to its end before its bytes count as read.
  bool sealHeld = false;
  if (done == total) {
    sealHeld = chain.Finish(fileSize);
  } else {
    chain.Release();
  }
  out->sealFault = chain.GetSealFault();
  if (!sealHeld && out->sealFault == sealSound && IsSealed(encodeType))
    out->sealFault = sealDamaged;
  if (!sealHeld) return;
  // The checksum is the record's last 4 bytes; a record too short to hold
  // one is a mismatch like any other damage.
  uint8_t stored[kChecksumSize];
  out->checksumHeld = span.length >= kChecksumSize &&
                      SeekFileTo(archive, span.dataStart + span.length - kChecksumSize) &&
                      archive.Read(stored, kChecksumSize) == kChecksumSize &&
                      std::memcmp(stored, checksum.sum, kChecksumSize) == 0;
}
