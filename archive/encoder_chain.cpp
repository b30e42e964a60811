#include "archive/encoder_chain.h"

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
  unsigned Write(const void* buffer, unsigned count) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    bytes_->insert(bytes_->end(), p, p + count);
    return count;
  }
  unsigned GetLength() override { return static_cast<unsigned>(bytes_->size()); }
  unsigned Seek(int, int) override { return kInvalidPosition; }
  unsigned GetPosition() override { return static_cast<unsigned>(bytes_->size()); }

 private:
  std::vector<uint8_t>* bytes_;
};

}  // namespace

EncoderChain::~EncoderChain() {
  delete keptZelka_;
  delete keptCipher_;
}

ResultCode EncoderChain::Prepare(uint32_t encodeType, const char* password, VRBFileObject* sink) {
  Release();
  if (IsEnciphered(encodeType)) {
    cipher_ = ReuseContext(keptCipher_, kEncodeBufferSize);
    if (cipher_ == nullptr) return resultGeneralError;
    cipher_->AttachFileObject(sink);
    if (cipher_->PrepareBshfEncoding(password) != resultSuccess) {
      Release();
      return resultGeneralError;
    }
  }
  if (IsCompressed(encodeType)) {
    zelka_ = ReuseContext(keptZelka_, kEncodeBufferSize);
    if (zelka_ == nullptr) {
      Release();
      return resultGeneralError;
    }
    if (cipher_ != nullptr) {
      zelka_->AttachEncodeContext(cipher_);
    } else {
      zelka_->AttachFileObject(sink);
    }
    if (zelka_->PrepareZelkaEncoding(zelkaSearchMatches) != resultSuccess) {
      Release();
      return resultGeneralError;
    }
  }
  return resultSuccess;
}

ResultCode EncoderChain::Finish() {
  ResultCode result = resultSuccess;
  if (zelka_ != nullptr && zelka_->FinishEncoding() != resultSuccess) result = resultGeneralError;
  if (cipher_ != nullptr && cipher_->FinishEncoding() != resultSuccess) result = resultGeneralError;
  Release();
  return result;
}

ResultCode EncodeFileData(EncoderChain& chain, uint32_t encodeType, const char* password,
                          const uint8_t* data, uint32_t size, uint32_t piece,
                          std::vector<uint8_t>* content) {
  content->clear();
  // Room for what coding usually makes of size bytes, at once: a record
  // grown step by step leaves a hole behind at every step.
  content->reserve(size + size / 64 + 64 + kChecksumSize);
  if (!IsCompressed(encodeType) && !IsEnciphered(encodeType)) {
    content->assign(data, data + size);
    return resultSuccess;
  }
  VectorSink sink(content);
  if (chain.Prepare(encodeType, password, &sink) != resultSuccess) return resultGeneralError;
  EntryChecksum checksum;
  for (uint32_t done = 0; done < size;) {
    const uint32_t n = size - done < piece ? size - done : piece;
    if (chain.Input()->EncodeBytes(data + done, n) != n) {
      chain.Release();
      return resultGeneralError;
    }
    checksum.Update(data + done, n);
    done += n;
  }
  if (chain.Finish() != resultSuccess) return resultGeneralError;
  content->insert(content->end(), checksum.sum, checksum.sum + kChecksumSize);
  return resultSuccess;
}

uint32_t PredictEncodeType(EncoderChain& chain, uint32_t encodeType, const uint8_t* sample,
                           std::vector<uint8_t>* scratch) {
  // The cipher keeps the size to a block: the coder alone decides.
  if (!IsCompressed(encodeType) ||
      EncodeFileData(chain, encodeZelkaCode, nullptr, sample, kCodingSampleSize, kCodingPieceSize,
                     scratch) != resultSuccess) {
    return encodeType;
  }
  return FallbackEncodeType(encodeType, kCodingSampleSize, scratch->size());
}

uint32_t FallbackEncodeType(uint32_t encodeType, uint64_t plainSize, uint64_t codedSize) {
  if (!IsCompressed(encodeType) || codedSize < plainSize) return encodeType;
  return encodeType == encodeZelkaCode ? encodeRaw : encodeBshfCrypt;
}
