// Helpers of the codec tests: whole-buffer encode and decode through memory
// files, contexts whose source or sink is a script, and test data files.
#ifndef TESSARC_TESTS_CODEC_CODEC_TEST_UTIL_H_
#define TESSARC_TESTS_CODEC_CODEC_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "codec/code_context.h"

namespace codec_test {

using Bytes = std::vector<uint8_t>;
constexpr size_t kWhole = SIZE_MAX;

// How a stream is made or read: the codec, its parameters and the piece size
// of each EncodeBytes / DecodeBytes call.
struct Coding {
  enum Kind { kZelka, kBshf, kZelkaBshf, kZelka2 } kind = kZelka;
  uint32_t flags = zelkaSearchMatches;
  uint64_t sizeHint = UINT64_MAX;  // ZELKA2's; UINT64_MAX: the data's size
  const char* password = nullptr;
  size_t piece = kWhole;
};

Bytes Encode(const Bytes& data, const Coding& coding);
// Decodes count bytes (fewer when the stream ends or is invalid).
Bytes Decode(const Bytes& stream, size_t count, const Coding& coding);
// The same through contexts that may have coded other streams before: each
// is Reset first, as the archive does from one file to the next.
Bytes Encode(const Bytes& data, const Coding& coding, ZELKAEncodeContext& cipher,
             ZELKAEncodeContext& zelka);
Bytes Decode(const Bytes& stream, size_t count, const Coding& coding, ZELKADecodeContext& cipher,
             ZELKADecodeContext& zelka);

// An encode context that collects what it hands over and accepts at most
// `accept` bytes in all (then short writes).
class CollectingEncoder : public ZELKAEncodeContext {
 public:
  explicit CollectingEncoder(uint32_t bufferSize, size_t accept = kWhole)
      : ZELKAEncodeContext(bufferSize), accept_(accept) {}
  uint32_t WriteNextData(const uint8_t* buffer, uint32_t size) override;

  Bytes written;
  std::vector<uint32_t> calls;  // the size offered by each call

 private:
  size_t accept_;
};

// A decode context fed from `data` in pieces of the given sizes (the last
// size repeating), recording each request.
class ScriptedDecoder : public ZELKADecodeContext {
 public:
  ScriptedDecoder(uint32_t bufferSize, Bytes data, std::vector<uint32_t> pieces)
      : ZELKADecodeContext(bufferSize), data_(std::move(data)), pieces_(std::move(pieces)) {}
  uint32_t ReadNextData(uint8_t* buffer, uint32_t size) override;

  std::vector<uint32_t> requests;

 private:
  Bytes data_;
  std::vector<uint32_t> pieces_;
  size_t offset_ = 0;
};

// Writes the test data file at relative (for regenerating golden files).
bool WriteTestData(const std::string& relative, const Bytes& data);

}  // namespace codec_test

#endif  // TESSARC_TESTS_CODEC_CODEC_TEST_UTIL_H_
