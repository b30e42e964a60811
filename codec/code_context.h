// Code contexts: the objects through which the archive runs a codec.
//
// A ZELKADecodeContext turns coded bytes into plain bytes, a
// ZELKAEncodeContext plain bytes into coded bytes. Each owns a byte buffer and
// a 32-bit bit register, knows where its coded bytes come from or go to (a
// file object, another context, or an override of ReadNextData /
// WriteNextData), and carries the state of the codec chosen by its last
// preparation call: the ZELKA context coder, the ZELKA2 context-mixing
// coder (codec/zelka2_model.h) or the bit-shuffle cipher.
//
// Coded streams written through the bit register are sequences of 32-bit
// words stored big-endian, bits used from the most significant down; the last
// word is completed with zero bits.
//
// Calling protocol (the archive's use):
//
//   ZELKAEncodeContext cipher(kEncodeBufferSize), zelka(kEncodeBufferSize);
//   cipher.AttachFileObject(file);            // coded bytes go to file
//   cipher.PrepareBshfEncoding(password);     // may be null or empty
//   zelka.AttachEncodeContext(&cipher);       // zelka's output is enciphered
//   zelka.PrepareZelkaEncoding(zelkaSearchMatches);
//   zelka.EncodeBytes(data, n);               // any number of times
//   zelka.FinishEncoding();                   // first the upstream coder,
//   cipher.FinishEncoding();                  // then the cipher
//
//   ZELKADecodeContext decipher(kDecodeBufferSize), unzelka(kDecodeBufferSize);
//   decipher.AttachFileObject(file);          // positioned at the stream
//   decipher.PrepareBshfDecoding(password);
//   unzelka.AttachDecodeContext(&decipher);
//   unzelka.PrepareZelkaDecoding();           // reads the first 32 bits
//   unzelka.DecodeBytes(out, n);              // any number of times
//
// A context codes one stream at a time: attach, prepare, code; then either
// destroy it or Reset it for the next stream, which keeps its buffer and the
// codec tables it made (a ZELKA coder's take megabytes) instead of making
// them again. Sources and sinks are borrowed and must outlive their stream. A ZELKA stream has no
// header and no end marker, a ZELKA2 stream a two-byte header and no end
// marker: the decoder must be told how many bytes to produce. A cipher stream is a whole number of
// 32-byte blocks, the last one padded: its decoder too delivers the padding when asked for it.
#ifndef TESSARC_CODEC_CODE_CONTEXT_H_
#define TESSARC_CODEC_CODE_CONTEXT_H_

#include <cstdint>

#include "base/object.h"
#include "base/strings.h"
#include "codec/frequency_model.h"
#include "file/file_object.h"

struct ZelkaModel;
struct Zelka2Model;
class QPXBshfBuffer;

// The buffer sizes the archive gives its contexts.
constexpr uint32_t kEncodeBufferSize = 0x4000;
constexpr uint32_t kDecodeBufferSize = 0x10000;

// Search flags of PrepareZelkaEncoding. The archive passes zelkaSearchMatches.
enum : uint32_t {
  zelkaSearchMatches = 1,  // code repeats of earlier occurrences of the last byte
  zelkaSearchRuns = 2,     // code runs of the last byte
  // A match or run is put off by one literal when the next position has a
  // longer one (any decoder reads the result).
  zelkaSearchLazy = 4,
};

// The arithmetic decoder's quotients, taken by multiplication:
// (n * RangeReciprocal(r)) >> kReciprocalShift equals n / r for every r in
// 0x8000..0xFFFF and n below kReciprocalDividendLimit, and
// (n * TotalReciprocal(t)) >> kTotalShift equals n / t for every t in
// 1..8192 and n below 2^30 whose quotient is below 2^21 (the product then
// fits 64 bits).
constexpr int kReciprocalShift = 45;
constexpr uint64_t kReciprocalDividendLimit = uint64_t{1} << 29;
constexpr uint64_t RangeReciprocal(uint32_t r) {
  return ((uint64_t{1} << kReciprocalShift) + r - 1) / r;
}
constexpr int kTotalShift = 43;
constexpr uint64_t TotalReciprocal(uint32_t t) {
  return ((uint64_t{1} << kTotalShift) + t - 1) / t;
}

// GetBit's answer at the end of the coded data.
constexpr int kEndOfData = -1;

class ZELKADecodeContext : public VRBObject {
  VRB_DECLARE_CLASS(ZELKADecodeContext, VRBObject)

 public:
  // bufferSize is rounded up to a multiple of 4 (at least 4). When the buffer
  // cannot be allocated every preparation fails.
  explicit ZELKADecodeContext(uint32_t bufferSize);
  ~ZELKADecodeContext() override;
  ZELKADecodeContext(const ZELKADecodeContext&) = delete;
  ZELKADecodeContext& operator=(const ZELKADecodeContext&) = delete;

  // Returns the context to the state of a new one (no source, nothing
  // buffered, no codec chosen) but keeps its buffer and codec tables, so that
  // attaching and preparing it decodes exactly as a new context would.
  void Reset();

  // Coded bytes come from file's current position on. Clears the source
  // context. Borrowed.
  void AttachFileObject(VRBFileObject* file);
  // Coded bytes are the decoded output of source, which must already be
  // attached and prepared. Clears the source file. Borrowed.
  void AttachDecodeContext(ZELKADecodeContext* source);

  // Fills buffer with up to size coded bytes and returns how many; 0 means
  // the end of the coded stream. The built-in form reads the source file, or
  // decodes from the source context, or (with neither) traces a warning and
  // returns 0. Override it to feed the context from anywhere else.
  virtual uint32_t ReadNextData(uint8_t* buffer, uint32_t size);

  // Resets the ZELKA coder (allocating its tables on first use) and reads the
  // first 32 bits of the stream, so the source must be attached first.
  // Returns 1 when memory cannot be had; the context then decodes nothing.
  [[nodiscard]] ResultCode PrepareZelkaDecoding();
  // The same for the ZELKA2 coder: reads its header and first code bytes.
  // A header it does not know makes the stream invalid data (DecodeBytes
  // delivers nothing); 1 only when memory cannot be had.
  [[nodiscard]] ResultCode PrepareZelka2Decoding();
  // Sets up the cipher with the key made from password (null or empty means
  // the built-in default). Returns 1 when memory cannot be had.
  [[nodiscard]] ResultCode PrepareBshfDecoding(const char* password);
  [[nodiscard]] ResultCode PrepareBshfDecoding(const EString& password);
  [[nodiscard]] ResultCode PrepareBshfDecoding(const void* password, uint32_t length);

  // Delivers up to count plain bytes into out and returns how many: fewer
  // than count only at the end of the coded data or on invalid data (after
  // which every call returns 0). Returns 0 before a successful preparation.
  uint32_t DecodeBytes(void* out, uint32_t count);

  // Bit input. GetBit returns 0, 1 or kEndOfData. GetBits(n), 1 <= n <= 32,
  // returns n bits, the first most significant; at the end of the data, the
  // bits gathered so far.
  int GetBit();
  uint32_t GetBits(int n);

  // Arithmetic decoder (for the ZELKA coder and its tests). DecodeIndex
  // returns the index of the entry of m the next symbol falls in, without
  // counting it, or -1 when the coded value is invalid for m or the data ran
  // 256 bits short. DecodeSymbol decodes an index, counts it and returns its
  // symbol; -1 for an escape and for a failure alike.
  int DecodeIndex(const FrequencyModel& m);
  int DecodeSymbol(FrequencyModel& m);

 private:
  enum class Codec { kNone, kZelka, kZelka2, kBshf };

  // Loads the next word into an empty register. False at the end of data.
  bool FillRegister();
  // Refills an empty buffer from the source: the byte count (0 at the end).
  uint32_t RefillBuffer();
  // Takes n bits (0 <= n <= 32) for the arithmetic decoder, supplying 0 bits
  // past the end of the data and counting them; false when the count of
  // missing bits reaches the limit.
  bool TakeCodeBits(int n, uint32_t* bits);
  uint32_t DecodeZelka(uint8_t* out, uint32_t count);
  uint32_t DecodeZelka2(uint8_t* out, uint32_t count);
  // The next whole byte of a byte-aligned stream, or -1 at its end.
  int TakeByte();
  uint32_t DecodeBshf(uint8_t* out, uint32_t count);

  // Bit and byte input.
  uint32_t bitsLeft_ = 0;
  uint32_t register_ = 0;
  uint32_t capacity_ = 0;
  uint32_t available_ = 0;
  uint8_t* buffer_ = nullptr;
  uint8_t* cursor_ = nullptr;
  VRBFileObject* sourceFile_ = nullptr;
  ZELKADecodeContext* sourceContext_ = nullptr;
  Codec codec_ = Codec::kNone;

  // Arithmetic decoder registers.
  uint32_t code_ = 0;
  uint32_t range_ = 0xFFFF;
  uint64_t rangeReciprocal_ = RangeReciprocal(0xFFFF);
  uint32_t underrun_ = 0;

  ZelkaModel* zelka_ = nullptr;
  Zelka2Model* zelka2_ = nullptr;
  bool failed_ = false;  // invalid data seen: decode nothing more

  QPXBshfBuffer* cipher_ = nullptr;
  uint32_t blockCursor_ = 0;  // next byte of the cipher's output block
};

class ZELKAEncodeContext : public VRBObject {
  VRB_DECLARE_CLASS(ZELKAEncodeContext, VRBObject)

 public:
  // bufferSize is rounded up to a multiple of 4 (at least 4). When the buffer
  // cannot be allocated every preparation fails.
  explicit ZELKAEncodeContext(uint32_t bufferSize);
  ~ZELKAEncodeContext() override;
  ZELKAEncodeContext(const ZELKAEncodeContext&) = delete;
  ZELKAEncodeContext& operator=(const ZELKAEncodeContext&) = delete;

  // Returns the context to the state of a new one (no sink, nothing held,
  // no codec chosen, no failure remembered) but keeps its buffer and codec
  // tables, so that attaching and preparing it codes exactly the stream a new
  // context would. Bytes still held (a stream not finished) are dropped.
  void Reset();

  // Coded bytes are written to file at its current position. Clears the sink
  // context. Borrowed.
  void AttachFileObject(VRBFileObject* file);
  // Coded bytes are the plain input of target, which must already be
  // attached and prepared. Clears the sink file. Borrowed.
  void AttachEncodeContext(ZELKAEncodeContext* target);

  // Takes size coded bytes and returns how many were accepted. The built-in
  // form writes to the sink file, or encodes into the sink context, or (with
  // neither) traces a warning and returns 0. Override it to drain the context
  // anywhere else.
  virtual uint32_t WriteNextData(const uint8_t* buffer, uint32_t size);

  // Resets the ZELKA coder (allocating its tables on first use) with the
  // search flags (zelkaSearchMatches, zelkaSearchRuns). Returns 1 when memory
  // cannot be had.
  [[nodiscard]] ResultCode PrepareZelkaEncoding(uint32_t flags);
  // Resets the ZELKA2 coder for a stream of about sizeHint plain bytes (the
  // hint picks the size of its tables and is written to the stream; any
  // value codes correctly) and writes the stream's header. Returns 1 when
  // memory cannot be had.
  [[nodiscard]] ResultCode PrepareZelka2Encoding(uint64_t sizeHint);
  // Sets up the cipher with the key made from password (null or empty means
  // the built-in default). Returns 1 when memory cannot be had.
  [[nodiscard]] ResultCode PrepareBshfEncoding(const char* password);
  [[nodiscard]] ResultCode PrepareBshfEncoding(const EString& password);
  [[nodiscard]] ResultCode PrepareBshfEncoding(const void* password, uint32_t length);

  // Codes count bytes and returns how many were taken: count, except that the
  // cipher stops early (and then takes nothing more) when the sink refuses
  // bytes. Returns 0 before a successful preparation.
  uint32_t EncodeBytes(const void* data, uint32_t count);
  // Writes out everything still held; call exactly once, after the last
  // EncodeBytes. Returns 0, or 1 when any hand-over to the sink was short
  // (the coded stream is then incomplete) or the context was not prepared.
  [[nodiscard]] ResultCode FinishEncoding();

  // Bit output. PutBits writes the n (1 <= n <= 32) most significant bits of
  // value; FlushBits completes the last word with zero bits and hands the
  // whole buffer to the sink (also when empty). Both return 1 when a
  // hand-over is short; the buffer is emptied all the same (its bytes are
  // lost) and FlushBits goes on returning 1 for the rest of the stream.
  [[nodiscard]] ResultCode PutBits(uint32_t value, int n);
  [[nodiscard]] ResultCode FlushBits();

  // Arithmetic encoder (for the ZELKA coder and its tests). EncodeIndex codes
  // entry i of m, where cum is the sum of the counts of entries 0..i-1, then
  // counts it. EncodeSymbol does the same for symbol s, which must be known
  // to m. FinishArithmetic writes the coder's remaining state, then
  // FlushBits, and returns FlushBits's result.
  void EncodeIndex(FrequencyModel& m, int i, uint32_t cum);
  void EncodeSymbol(FrequencyModel& m, int s);
  [[nodiscard]] ResultCode FinishArithmetic();

 private:
  enum class Codec { kNone, kZelka, kZelka2, kBshf };

  // Appends one word to the buffer, handing the buffer over when full.
  [[nodiscard]] ResultCode StoreWord(uint32_t word);
  // Hands the buffer's bytes to the sink and empties it.
  [[nodiscard]] ResultCode HandOver();
  // Moves the first 32 of the arithmetic encoder's held bits out of low_.
  void ShiftWord();
  uint32_t EncodeZelka(const uint8_t* data, uint32_t count);
  uint32_t EncodeZelka2(const uint8_t* data, uint32_t count);
  [[nodiscard]] ResultCode FinishZelka2();
  uint32_t EncodeBshf(const uint8_t* data, uint32_t count);
  [[nodiscard]] ResultCode FinishBshf();

  // Bit and byte output.
  uint32_t bitsHeld_ = 0;
  uint32_t register_ = 0;
  uint32_t capacity_ = 0;
  uint32_t used_ = 0;
  uint8_t* buffer_ = nullptr;
  VRBFileObject* sinkFile_ = nullptr;
  ZELKAEncodeContext* sinkContext_ = nullptr;
  Codec codec_ = Codec::kNone;
  bool writeFailed_ = false;  // a hand-over was short

  // Arithmetic encoder registers (arithmetic_coder.cpp says how they hold
  // the code value).
  uint64_t low_ = 0;
  uint32_t lowBits_ = 32;
  uint32_t range_ = 0xFFFF;
  uint32_t cache_ = 0;
  bool hasCache_ = false;
  uint32_t onesWords_ = 0;

  ZelkaModel* zelka_ = nullptr;
  Zelka2Model* zelka2_ = nullptr;

  QPXBshfBuffer* cipher_ = nullptr;
  uint32_t blockFill_ = 0;  // bytes in the cipher's input block
};

// Inline for the coder's loop; arithmetic_coder.cpp says how the registers
// hold the code value.
inline void ZELKAEncodeContext::EncodeIndex(FrequencyModel& m, int i, uint32_t cum) {
  const uint32_t t = m.total;
  low_ += (cum * range_ + t - 1) / t;
  range_ = (m.count[i] * range_) / t;
  if (range_ < 0x8000) {
    const int shifts = 15 - HighestSetBit(range_);
    range_ <<= shifts;
    low_ <<= shifts;
    lowBits_ += static_cast<uint32_t>(shifts);
    if (lowBits_ >= 48) ShiftWord();  // 32 bits past low's 16
  }
  UpdateCount(m, i);
}

#endif  // TESSARC_CODEC_CODE_CONTEXT_H_
