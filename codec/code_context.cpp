/*
 * Carries bits and bytes between the codecs and whatever feeds or drains them, through one buffer
 * per context. When decoding, the bit readers and the cipher take from the buffer, and
 * RefillBuffer fetches more through ReadNextData from a file or another decode context; encoding
 * mirrors this with HandOver and WriteNextData. A context is attached to its source or sink and
 * prepared for a codec, after which DecodeBytes or EncodeBytes dispatches on codec_. Encoding must
 * end with FinishEncoding, since the destructor writes nothing out.
 */
#include "codec/code_context.h"

#include <cstring>

#include "base/debug_trace.h"
#include "codec/bshf_buffer.h"
#include "codec/zelka2_model.h"
#include "codec/zelka_model_internal.h"

VRB_IMPLEMENT_CLASS(ZELKADecodeContext);
VRB_IMPLEMENT_CLASS(ZELKAEncodeContext);

namespace {

// The sum is made in 64 bits because 0xFFFFFFFF + 3 would wrap to 2 in 32. Sizes go up to a
// multiple of 4 (5 gives 8, 0 gives 4), as FillRegister and StoreWord move whole words.
uint32_t BufferCapacity(uint32_t size) {
  uint64_t rounded = (uint64_t{size} + 3) & ~uint64_t{3};
  if (rounded == 0) rounded = 4;
  return rounded > 0xFFFFFFFCu ? 0xFFFFFFFCu : static_cast<uint32_t>(rounded);
}

uint8_t* AllocateBuffer(uint32_t capacity, uint32_t* got) {
  auto* buffer = static_cast<uint8_t*>(MemAlloc(nullptr, capacity, 0));
  *got = buffer != nullptr ? capacity : 0;
  return buffer;
}

inline uint32_t LoadBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline void StoreBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

// ------------------------------------------------------------ decode context

ZELKADecodeContext::ZELKADecodeContext(uint32_t bufferSize) {
  // A failed allocation is not reported here: it leaves capacity_ at 0, and refills and the
  // cipher's preparation fail later.
  buffer_ = AllocateBuffer(BufferCapacity(bufferSize), &capacity_);
  cursor_ = buffer_;
}

ZELKADecodeContext::~ZELKADecodeContext() {
  if (buffer_ != nullptr) MemFree(nullptr, buffer_);
  ReleaseZelkaModel(zelka_);
  ReleaseZelka2Model(zelka2_);
  delete cipher_;
}

// Drops unread input and detaches the source, but keeps the buffer, models and cipher for reuse.
// Attach and prepare again before decoding.
void ZELKADecodeContext::Reset() {
  // The codec's own registers and tables are set by its preparation.
  bitsLeft_ = 0;
  register_ = 0;
  available_ = 0;
  cursor_ = buffer_;
  sourceFile_ = nullptr;
  sourceContext_ = nullptr;
  codec_ = Codec::kNone;
  failed_ = false;
}

void ZELKADecodeContext::AttachFileObject(VRBFileObject* file) {
  sourceFile_ = file;
  sourceContext_ = nullptr;
}

void ZELKADecodeContext::AttachDecodeContext(ZELKADecodeContext* source) {
  sourceContext_ = source;
  sourceFile_ = nullptr;
}

uint32_t ZELKADecodeContext::ReadNextData(uint8_t* buffer, uint32_t size) {
  if (sourceFile_ != nullptr) return sourceFile_->Read(buffer, size);
  if (sourceContext_ != nullptr) return sourceContext_->DecodeBytes(buffer, size);
  DebugTrace("警告：ReadNextData 関数がオーバーライドされていません。\n");
  return 0;
}

// Overwrites whatever the buffer still holds, so call it once available_ is 0. A result of 0 is
// taken as the end of the data.
uint32_t ZELKADecodeContext::RefillBuffer() {
  cursor_ = buffer_;
  available_ = 0;
  if (buffer_ == nullptr) return 0;
  uint32_t got = ReadNextData(buffer_, capacity_);
  // An override may claim more than it was given room for.
  available_ = got > capacity_ ? capacity_ : got;
  return available_;
}

bool ZELKADecodeContext::FillRegister() {
  if (bitsLeft_ != 0) return true;
  if (available_ == 0) {
    uint32_t got = RefillBuffer();
    // A read of 5 bytes becomes two words, the second ending in three zero bytes. To keep such
    // padding out of the middle of the data, a source must deliver multiples of 4 up to its last
    // read.
    if (got == 0) return false;
    // A part word is completed with zero bytes; capacity_ is a multiple of 4.
    while ((available_ & 3) != 0) buffer_[available_++] = 0;
  }
  register_ = LoadBE32(cursor_);
  cursor_ += 4;
  available_ -= 4;
  bitsLeft_ = 32;
  return true;
}

int ZELKADecodeContext::GetBit() {
  if (!FillRegister()) return kEndOfData;
  int bit = static_cast<int>(register_ >> 31);
  register_ <<= 1;
  --bitsLeft_;
  return bit;
}

// Returns the next n bits, at most 32, first bit highest. If the data ends early, the bits got so
// far come back unshifted: 101 out of 5 wanted returns 5.
uint32_t ZELKADecodeContext::GetBits(int n) {
  uint32_t value = 0;
  while (n > 0) {
    if (!FillRegister()) break;
    int take = n < static_cast<int>(bitsLeft_) ? n : static_cast<int>(bitsLeft_);
    // take is 1..32; shifting a 32-bit value by 32 is avoided.
    value = take == 32 ? register_ : (value << take) | (register_ >> (32 - take));
    register_ = take == 32 ? 0 : register_ << take;
    bitsLeft_ -= take;
    n -= take;
  }
  return value;
}

ResultCode ZELKADecodeContext::PrepareBshfDecoding(const char* password) {
  return PrepareBshfDecoding(
      password, password != nullptr ? static_cast<uint32_t>(std::strlen(password)) : 0);
}

ResultCode ZELKADecodeContext::PrepareBshfDecoding(const EString& password) {
  return PrepareBshfDecoding(password.GetText(), password.GetLength());
}

ResultCode ZELKADecodeContext::PrepareBshfDecoding(const void* password, uint32_t length) {
  // Cleared first, so that after a failed preparation DecodeBytes returns 0 instead of running the
  // previous codec.
  codec_ = Codec::kNone;
  if (buffer_ == nullptr || PrepareCipher(&cipher_, password, length) != resultSuccess)
    return resultGeneralError;
  // A cursor at the block's end means no deciphered bytes are left, so the first DecodeBshf call
  // fetches a block.
  blockCursor_ = kBshfBlockSize;
  codec_ = Codec::kBshf;
  return resultSuccess;
}

uint32_t ZELKADecodeContext::DecodeBytes(void* out, uint32_t count) {
  switch (codec_) {
    case Codec::kZelka:
      return DecodeZelka(static_cast<uint8_t*>(out), count);
    case Codec::kZelka2:
      return DecodeZelka2(static_cast<uint8_t*>(out), count);
    case Codec::kBshf:
      return DecodeBshf(static_cast<uint8_t*>(out), count);
    case Codec::kNone:
      break;
  }
  return 0;
}

// ------------------------------------------------------------ encode context

ZELKAEncodeContext::ZELKAEncodeContext(uint32_t bufferSize) {
  buffer_ = AllocateBuffer(BufferCapacity(bufferSize), &capacity_);
}

ZELKAEncodeContext::~ZELKAEncodeContext() {
  if (buffer_ != nullptr) MemFree(nullptr, buffer_);
  ReleaseZelkaModel(zelka_);
  ReleaseZelka2Model(zelka2_);
  delete cipher_;
}

void ZELKAEncodeContext::Reset() {
  // The codec's own registers and tables are set by its preparation.
  bitsHeld_ = 0;
  register_ = 0;
  used_ = 0;
  sinkFile_ = nullptr;
  sinkContext_ = nullptr;
  codec_ = Codec::kNone;
  writeFailed_ = false;
}

void ZELKAEncodeContext::AttachFileObject(VRBFileObject* file) {
  sinkFile_ = file;
  sinkContext_ = nullptr;
}

void ZELKAEncodeContext::AttachEncodeContext(ZELKAEncodeContext* target) {
  sinkContext_ = target;
  sinkFile_ = nullptr;
}

uint32_t ZELKAEncodeContext::WriteNextData(const uint8_t* buffer, uint32_t size) {
  if (sinkFile_ != nullptr) return sinkFile_->Write(buffer, size);
  if (sinkContext_ != nullptr) return sinkContext_->EncodeBytes(buffer, size);
  DebugTrace("警告：WriteNextData 関数がオーバーライドされていません。\n");
  return 0;
}

ResultCode ZELKAEncodeContext::HandOver() {
  uint32_t offered = used_;
  // Emptied before the write, so a failed one loses these bytes but leaves room for the coder to
  // go on; writeFailed_ keeps the failure for FlushBits.
  used_ = 0;
  if (WriteNextData(buffer_, offered) >= offered) return resultSuccess;
  writeFailed_ = true;
  return resultGeneralError;
}

ResultCode ZELKAEncodeContext::StoreWord(uint32_t word) {
  // Words land on 4-byte boundaries of a buffer whose capacity is a multiple
  // of 4, so there is room unless the cipher left a part word behind.
  ResultCode result = resultSuccess;
  if (capacity_ - used_ < 4) {
    result = HandOver();
    if (capacity_ < 4) return resultGeneralError;  // no buffer
  }
  StoreBE32(buffer_ + used_, word);
  used_ += 4;
  if (used_ >= capacity_ && HandOver() != resultSuccess) result = resultGeneralError;
  return result;
}

// Takes the top n bits of value, n from 1 to 32; register_ keeps fewer than 32 bits between calls.
// With 30 held and 10110 to add, first is 2: the word ends in 10, and 110 stays as the 3 bits
// held.
ResultCode ZELKAEncodeContext::PutBits(uint32_t value, int n) {
  if (bitsHeld_ + n < 32) {
    register_ = (register_ << n) | (value >> (32 - n));
    bitsHeld_ += n;
    return resultSuccess;
  }
  // Complete the register with the first 32 - held bits of value.
  const int first = 32 - static_cast<int>(bitsHeld_);
  const uint32_t word = bitsHeld_ == 0 ? value : (register_ << first) | (value >> bitsHeld_);
  const int rest = n - first;
  register_ = rest > 0 ? (value << first) >> (32 - rest) : 0;
  bitsHeld_ = static_cast<uint32_t>(rest);
  return StoreWord(word);
}

ResultCode ZELKAEncodeContext::FlushBits() {
  if (bitsHeld_ > 0) {
    // Zero bits fill the last word: 5 held bits are followed by 27 zeros.
    uint32_t word = register_ << (32 - bitsHeld_);
    register_ = 0;
    bitsHeld_ = 0;
    (void)StoreWord(word);  // a short hand-over is remembered in writeFailed_
  }
  if (buffer_ == nullptr) return resultGeneralError;
  (void)HandOver();
  return writeFailed_ ? resultGeneralError : resultSuccess;
}

ResultCode ZELKAEncodeContext::PrepareBshfEncoding(const char* password) {
  return PrepareBshfEncoding(
      password, password != nullptr ? static_cast<uint32_t>(std::strlen(password)) : 0);
}

ResultCode ZELKAEncodeContext::PrepareBshfEncoding(const EString& password) {
  return PrepareBshfEncoding(password.GetText(), password.GetLength());
}

ResultCode ZELKAEncodeContext::PrepareBshfEncoding(const void* password, uint32_t length) {
  codec_ = Codec::kNone;
  if (buffer_ == nullptr || PrepareCipher(&cipher_, password, length) != resultSuccess)
    return resultGeneralError;
  // Starts a new block, but writeFailed_ stays as it was: after a failed stream call Reset first,
  // or EncodeBshf takes nothing.
  blockFill_ = 0;
  codec_ = Codec::kBshf;
  return resultSuccess;
}

// Returns how many bytes were taken, which may still sit in the buffer; a write failure can thus
// surface as late as FinishEncoding.
uint32_t ZELKAEncodeContext::EncodeBytes(const void* data, uint32_t count) {
  switch (codec_) {
    case Codec::kZelka:
      return EncodeZelka(static_cast<const uint8_t*>(data), count);
    case Codec::kZelka2:
      return EncodeZelka2(static_cast<const uint8_t*>(data), count);
    case Codec::kBshf:
      return EncodeBshf(static_cast<const uint8_t*>(data), count);
    case Codec::kNone:
      break;
  }
  return 0;
}

// When the sink is another encode context, it merely receives bytes through EncodeBytes, so finish
// this context first and then the sink.
ResultCode ZELKAEncodeContext::FinishEncoding() {
  switch (codec_) {
    case Codec::kZelka:
      return FinishArithmetic();
    case Codec::kZelka2:
      return FinishZelka2();
    case Codec::kBshf:
      return FinishBshf();
    case Codec::kNone:
      break;
  }
  return resultGeneralError;
}
