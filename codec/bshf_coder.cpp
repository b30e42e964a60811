// The bit-shuffle cipher inside the code contexts: whole bytes move through
// the context's buffer directly, bypassing the bit register, 32-byte block by
// block.
#include <cstring>

#include "codec/bshf_buffer.h"
#include "codec/code_context.h"

uint32_t ZELKAEncodeContext::EncodeBshf(const uint8_t* data, uint32_t count) {
  if (writeFailed_) return 0;  // the stream is already broken
  QPXBshfBuffer& cipher = *cipher_;
  uint32_t taken = 0;
  while (taken < count) {
    uint32_t n = kBshfBlockSize - blockFill_;
    if (n > count - taken) n = count - taken;
    std::memcpy(cipher.inputBlock + blockFill_, data + taken, n);
    blockFill_ += n;
    taken += n;
    if (blockFill_ < kBshfBlockSize) break;
    cipher.EncryptBlock();
    blockFill_ = 0;
    for (uint32_t k = 0; k < kBshfBlockSize;) {
      uint32_t m = capacity_ - used_;
      if (m > kBshfBlockSize - k) m = kBshfBlockSize - k;
      std::memcpy(buffer_ + used_, cipher.outputBlock + k, m);
      used_ += m;
      k += m;
      if (used_ >= capacity_ && HandOver() != resultSuccess) return taken;
    }
  }
  return taken;
}

ResultCode ZELKAEncodeContext::FinishBshf() {
  if (blockFill_ > 0) {
    uint8_t padding[kBshfBlockSize];
    std::memset(padding, kBshfPaddingByte, sizeof(padding));
    (void)EncodeBshf(padding, kBshfBlockSize - blockFill_);  // a failure is remembered
  }
  return FlushBits();
}

uint32_t ZELKADecodeContext::DecodeBshf(uint8_t* out, uint32_t count) {
  QPXBshfBuffer& cipher = *cipher_;
  uint32_t produced = 0;
  while (produced < count) {
    if (blockCursor_ == kBshfBlockSize) {
      for (uint32_t fill = 0; fill < kBshfBlockSize;) {
        // A part block at the end of the data is dropped.
        if (available_ == 0 && RefillBuffer() == 0) return produced;
        uint32_t n = kBshfBlockSize - fill;
        if (n > available_) n = available_;
        std::memcpy(cipher.inputBlock + fill, cursor_, n);
        cursor_ += n;
        available_ -= n;
        fill += n;
      }
      cipher.DecryptBlock();
      blockCursor_ = 0;
    }
    uint32_t n = kBshfBlockSize - blockCursor_;
    if (n > count - produced) n = count - produced;
    std::memcpy(out + produced, cipher.outputBlock + blockCursor_, n);
    blockCursor_ += n;
    produced += n;
  }
  return produced;
}
