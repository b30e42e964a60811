// The ZELKA2 encoder and decoder: two header bytes (version, size class),
// then the binary arithmetic code of every bit, most significant first, each
// with the model's probability. The coder keeps an interval [low, high] of
// 32-bit values; whenever both ends agree in their top byte, that byte is
// written (read) and both shift left by 8. The end writes low's four bytes.

#include "codec/code_context.h"
#include "codec/zelka2_model.h"

namespace {
inline bool TopByteSettled(uint32_t low, uint32_t high) {
  return ((low ^ high) & 0xFF000000u) == 0;
}
}  // namespace

ResultCode ZELKAEncodeContext::PrepareZelka2Encoding(uint64_t sizeHint) {
  codec_ = Codec::kNone;
  if (buffer_ == nullptr) return resultGeneralError;
  const int k = Zelka2ClassForSize(sizeHint);
  if (PrepareZelka2Model(&zelka2_, k) != resultSuccess) return resultGeneralError;
  (void)PutBits(uint32_t{kZelka2Version} << 24, 8);  // a failure is remembered
  (void)PutBits(static_cast<uint32_t>(k) << 24, 8);
  codec_ = Codec::kZelka2;
  return resultSuccess;
}

uint32_t ZELKAEncodeContext::EncodeZelka2(const uint8_t* data, uint32_t count) {
  Zelka2Model& m = *zelka2_;
  uint32_t low = m.low;
  uint32_t high = m.high;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t c = data[i];
    for (int b = 7; b >= 0; --b) {
      const int bit = static_cast<int>((c >> b) & 1);
      const uint32_t split = Zelka2Split(low, high, Zelka2Predict(m));
      if (bit != 0) {
        high = split;
      } else {
        low = split + 1;
      }
      Zelka2Update(m, bit);
      while (TopByteSettled(low, high)) {
        (void)PutBits(high & 0xFF000000u, 8);
        low <<= 8;
        high = (high << 8) | 0xFF;
      }
    }
  }
  m.low = low;
  m.high = high;
  return count;
}

ResultCode ZELKAEncodeContext::FinishZelka2() {
  const uint32_t low = zelka2_->low;
  (void)PutBits(low, 32);
  return FlushBits();
}

int ZELKADecodeContext::TakeByte() {
  if (bitsLeft_ == 0 && !FillRegister()) return -1;
  const int byte = static_cast<int>(register_ >> 24);
  register_ <<= 8;
  bitsLeft_ -= 8;
  return byte;
}

ResultCode ZELKADecodeContext::PrepareZelka2Decoding() {
  codec_ = Codec::kNone;
  if (buffer_ == nullptr) return resultGeneralError;
  failed_ = false;
  const int version = TakeByte();
  const int k = TakeByte();
  if (version != kZelka2Version || k < kZelka2MinClass || k > kZelka2MaxClass) {
    failed_ = true;  // invalid data: nothing is delivered
    codec_ = Codec::kZelka2;
    return resultSuccess;
  }
  if (PrepareZelka2Model(&zelka2_, k) != resultSuccess) return resultGeneralError;
  uint32_t code = 0;
  for (int i = 0; i < 4; ++i) {
    const int byte = TakeByte();
    if (byte < 0) failed_ = true;
    code = (code << 8) | static_cast<uint32_t>(byte < 0 ? 0 : byte);
  }
  zelka2_->code = code;
  codec_ = Codec::kZelka2;
  return resultSuccess;
}

uint32_t ZELKADecodeContext::DecodeZelka2(uint8_t* out, uint32_t count) {
  if (failed_) return 0;
  Zelka2Model& m = *zelka2_;
  uint32_t low = m.low;
  uint32_t high = m.high;
  uint32_t code = m.code;
  uint32_t produced = 0;
  while (produced < count) {
    uint32_t c = 0;
    for (int b = 0; b < 8; ++b) {
      const uint32_t split = Zelka2Split(low, high, Zelka2Predict(m));
      const int bit = code <= split ? 1 : 0;
      if (bit != 0) {
        high = split;
      } else {
        low = split + 1;
      }
      Zelka2Update(m, bit);
      c = (c << 1) | static_cast<uint32_t>(bit);
      while (TopByteSettled(low, high)) {
        const int byte = TakeByte();
        // The encoder wrote every byte this decoder reads: the end of the
        // data here means the stream was cut short.
        if (byte < 0) {
          failed_ = true;
          return produced;
        }
        low <<= 8;
        high = (high << 8) | 0xFF;
        code = (code << 8) | static_cast<uint32_t>(byte);
      }
    }
    out[produced++] = static_cast<uint8_t>(c);
  }
  m.low = low;
  m.high = high;
  m.code = code;
  return produced;
}
