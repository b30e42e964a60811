/*
 * Codes a file's plain bytes through up to two linked encoders into a sink, or into memory with a
 * checksum behind them. Prepare links them back to front, so that the coder, if there is one,
 * already has a cipher or seal to write into. EncodeBytes then feeds the head of that chain, and
 * Finish flushes it front to back. EncodeFileData runs this whole sequence over a buffer, and
 * PredictEncodeType uses it on a sample to judge whether coding pays. One chain serves many files
 * in turn, since Release lets go of the encoders but keeps their contexts.
 */
#include "archive/encoder_chain.h"

#include <cstring>

#include "archive/archive_format.h"
#include "archive/entry.h"
#include "archive/kept_context.h"

namespace {

// Coded bytes appended to a byte vector.
class VectorSink : public VRBFileObject {
 public:
  explicit VectorSink(std::vector<uint8_t>* bytes) : bytes_(bytes) {}
  VRBFileObject* Duplicate() override { return nullptr; }
  unsigned Read(void*, unsigned) override { return 0; }
  // Appending is the only way bytes get in, so the position always equals the length, and Seek
  // reports kInvalidPosition.
  unsigned Write(const void* buffer, unsigned count) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    bytes_->insert(bytes_->end(), p, p + count);
    return count;
  }
  uint64_t GetLength() override { return bytes_->size(); }
  uint64_t Seek(int64_t, int) override { return kInvalidPosition; }
  uint64_t GetPosition() override { return bytes_->size(); }

 private:
  std::vector<uint8_t>* bytes_;
};

}  // namespace

// Only the kept pointers own contexts. zelka_ and cipher_ merely mark which of them are in use, so
// they are not deleted here.
EncoderChain::~EncoderChain() {
  delete keptZelka_;
  delete keptCipher_;
}

ResultCode EncoderChain::Prepare(uint32_t encodeType, const char* password, const char* name,
                                 VRBFileObject* sink, uint64_t sizeHint) {
  // Drops whatever an earlier file left active, so a chain abandoned halfway can be prepared
  // again.
  Release();
  sealFault_ = sealSound;
  plainCount_ = 0;
  // The stage first: the coder writes into it.
  VRBFileObject* coderSink = sink;
  // Set only when a cipher context follows the coder. The coder is then attached to that context,
  // and otherwise to coderSink, which is the seal or the caller's sink.
  ZELKAEncodeContext* coderTarget = nullptr;
  switch (StageOf(encodeType)) {
    case TypeStage::kBshf:
      cipher_ = ReuseContext(keptCipher_, kEncodeBufferSize);
      if (cipher_ == nullptr) return resultGeneralError;
      cipher_->AttachFileObject(sink);
      if (cipher_->PrepareBshfEncoding(password) != resultSuccess) {
        Release();
        return resultGeneralError;
      }
      coderTarget = cipher_;
      break;
    case TypeStage::kSeal:
      sealFault_ = seal_.Begin(sink, password, name, encodeType);
      if (sealFault_ != sealSound) {
        Release();
        return resultGeneralError;
      }
      sealing_ = true;
      coderSink = &seal_;
      break;
    case TypeStage::kNone:
      break;
  }
  if (CoderOf(encodeType) != TypeCoder::kNone) {  // either coder runs in the ZELKA context
    zelka_ = ReuseContext(keptZelka_, kEncodeBufferSize);
    if (zelka_ == nullptr) {
      Release();
      return resultGeneralError;
    }
    if (coderTarget != nullptr) {
      zelka_->AttachEncodeContext(coderTarget);
    } else {
      zelka_->AttachFileObject(coderSink);
    }
    // sizeHint reaches only the ZELKA2 coder and search_ only the ZELKA one.
    const ResultCode prepared = IsZelka2Coded(encodeType) ? zelka_->PrepareZelka2Encoding(sizeHint)
                                                          : zelka_->PrepareZelkaEncoding(search_);
    if (prepared != resultSuccess) {
      Release();
      return resultGeneralError;
    }
  }
  return resultSuccess;
}

// Hands the bytes to the first active encoder alone; the later ones receive its output through the
// links made in Prepare. Returns the count that encoder took, which is 0 when none is set up, so a
// caller must compare it with count.
unsigned EncoderChain::EncodeBytes(const void* data, unsigned count) {
  unsigned n = 0;
  if (zelka_ != nullptr) {
    n = zelka_->EncodeBytes(data, count);
  } else if (cipher_ != nullptr) {
    n = cipher_->EncodeBytes(data, count);
  } else if (sealing_) {
    n = seal_.Write(data, count);
  }
  // Counts bytes before coding, whichever encoder takes them, because the seal is finished with
  // the plain size although it may have been fed coded bytes.
  plainCount_ += n;
  return n;
}

ResultCode EncoderChain::Finish() {
  ResultCode result = resultSuccess;
  // The coder's last bytes still go into the cipher or the seal, so it must finish first. A
  // failure does not skip the later steps: each active encoder is finished and the chain is
  // released in either case.
  if (zelka_ != nullptr && zelka_->FinishEncoding() != resultSuccess) result = resultGeneralError;
  if (cipher_ != nullptr && cipher_->FinishEncoding() != resultSuccess) result = resultGeneralError;
  if (sealing_ && seal_.Finish(plainCount_) != resultSuccess) result = resultGeneralError;
  Release();
  return result;
}

void EncoderChain::Release() {
  zelka_ = cipher_ = nullptr;
  if (sealing_) seal_.Release();
  sealing_ = false;
}

ResultCode EncodeFileData(EncoderChain& chain, uint32_t encodeType, const char* password,
                          const char* name, const uint8_t* data, uint32_t size, uint32_t piece,
                          std::vector<uint8_t>* content) {
  content->clear();
  // Room for what coding usually makes of size bytes, at once: a record
  // grown step by step leaves a hole behind at every step.
  content->reserve(size + size / 64 + 64 + kChecksumSize +
                   (IsSealed(encodeType)
                        ? kSealHeaderSize + (size / kSealChunkSize + 2) * kSealChunkOverhead
                        : 0));
  // Raw content is the bytes alone, without a checksum. It must return here, as an empty chain
  // would take 0 bytes and look like a failure.
  if (!IsCompressed(encodeType) && !IsEnciphered(encodeType)) {
    content->assign(data, data + size);
    return resultSuccess;
  }
  VectorSink sink(content);
  if (chain.Prepare(encodeType, password, name, &sink, size) != resultSuccess) {
    return resultGeneralError;
  }
  EntryChecksum checksum;
  for (uint32_t done = 0; done < size;) {
    // The last piece is the remainder: size 10 with piece 4 gives 4, 4 and 2. REQUIRES: piece
    // above 0 when size is, or done would never advance.
    const uint32_t n = size - done < piece ? size - done : piece;
    if (chain.EncodeBytes(data + done, n) != n) {
      chain.Release();
      return resultGeneralError;
    }
    // Sums the plain bytes, not the coded ones. The sum is appended only after Finish, which may
    // still add coded bytes to content.
    checksum.Update(data + done, n);
    done += n;
  }
  if (chain.Finish() != resultSuccess) return resultGeneralError;
  content->insert(content->end(), checksum.sum, checksum.sum + kChecksumSize);
  return resultSuccess;
}

namespace {

// Whether data (size bytes of a file's start) begins as a compressed format
// does; such data does not shrink again.
bool BeginsCompressed(const uint8_t* data, uint64_t size) {
  static const struct {
    unsigned length;
    uint8_t bytes[8];
  } kSignatures[] = {
      {3, {0x1F, 0x8B, 0x08}},                             // gzip
      {3, {'B', 'Z', 'h'}},                                // bzip2
      {6, {0xFD, '7', 'z', 'X', 'Z', 0x00}},               // xz
      {4, {0x28, 0xB5, 0x2F, 0xFD}},                       // zstd
      {4, {'P', 'K', 0x03, 0x04}},                         // zip
      {6, {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C}},             // 7z
      {8, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}},  // PNG
      {3, {0xFF, 0xD8, 0xFF}},                             // JPEG
      {4, {'G', 'I', 'F', '8'}},                           // GIF
  };
  for (const auto& s : kSignatures) {
    // The length test comes first, so a file shorter than a signature is never read past its end.
    if (size >= s.length && std::memcmp(data, s.bytes, s.length) == 0) return true;
  }
  return false;
}

}  // namespace

uint32_t PredictEncodeType(EncoderChain& chain, uint32_t encodeType, const uint8_t* start,
                           uint64_t size, std::vector<uint8_t>* scratch) {
  if (!IsCompressed(encodeType)) return encodeType;
  // Compressed data is told by its signature; any other file no larger than
  // the sample is coded whole.
  if (BeginsCompressed(start, size < kCodingSampleSize ? size : kCodingSampleSize))
    return UncodedType(encodeType);
  if (size <= kCodingSampleSize) return encodeType;
  // The cipher keeps the size to a block: the coder alone decides.
  if (EncodeFileData(chain, encodeZelkaCode, nullptr, nullptr, start, kCodingSampleSize,
                     kCodingPieceSize, scratch) != resultSuccess) {
    return encodeType;
  }
  // scratch holds the checksum too, so the coded sample must win by more than those bytes to keep
  // the coder.
  return FallbackEncodeType(encodeType, kCodingSampleSize, scratch->size());
}

uint32_t FallbackEncodeType(uint32_t encodeType, uint64_t plainSize, uint64_t codedSize) {
  // Equal sizes fall back: 1000 plain bytes coded to 999 keep the type, coded to 1000 they lose
  // the coder. An empty file always falls back, as no size is below 0.
  if (!IsCompressed(encodeType) || codedSize < plainSize) return encodeType;
  return UncodedType(encodeType);
}
