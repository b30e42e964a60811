/*
 * Pins down the bit and buffer layer shared by the encode and decode contexts: how bits are packed
 * into big-endian 32-bit words, when a full buffer goes to the sink, when the source is asked for
 * more, and how failures reach the caller. CollectingEncoder and ScriptedDecoder stand in for sink
 * and source and record the size of each hand-over or request. Most cases call PutBits and GetBits
 * without a Prepare call, which the byte-level EncodeBytes and DecodeBytes do need. The last
 * larger case links two decode contexts.
 */
#include "codec/code_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/codec/codec_test_util.h"
#include "tests/support/trace_capture.h"

namespace {

using codec_test::Bytes;
using codec_test::CollectingEncoder;
using codec_test::ScriptedDecoder;

TEST(CodeContextTest, PartWordIsPaddedWithZerosAndSourceAskedAgain) {
  // The source delivers all 5 bytes at the first request, so the second word holds one real byte
  // and three zeros. The end is noticed when a further bit is wanted, which costs the second
  // request.
  ScriptedDecoder decoder(64, Bytes{1, 2, 3, 4, 5}, {5});
  EXPECT_EQ(0x01020304u, decoder.GetBits(32));
  EXPECT_EQ(0x05000000u, decoder.GetBits(32));
  EXPECT_EQ(1u, decoder.requests.size());
  EXPECT_EQ(kEndOfData, decoder.GetBit());
  EXPECT_EQ(2u, decoder.requests.size());
}

TEST(CodeContextTest, GetBitsStopsAtTheEndWithTheBitsGathered) {
  ScriptedDecoder decoder(64, Bytes{0xA5, 0, 0, 0x03}, {4});
  EXPECT_EQ(1, decoder.GetBit());
  EXPECT_EQ(0x25u, decoder.GetBits(7));  // 0100101
  // A short read is not flagged: the 24 bits that remain come back right-aligned as 0x000003.
  EXPECT_EQ(0x3u, decoder.GetBits(32));  // 24 bits left, ending in 11
}

TEST(CodeContextTest, CapacityIsRoundedUpToWholeWords) {
  // Size 10 becomes three words, 12 bytes, and size 0 still gets one word, as a buffer without
  // room could not pass anything on.
  const struct { uint32_t size, capacity; } kCases[] = {{10, 12}, {12, 12}, {1, 4}, {0, 4}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size);
    ScriptedDecoder decoder(c.size, Bytes(100, 0), {100});
    decoder.GetBit();
    ASSERT_EQ(1u, decoder.requests.size());
    EXPECT_EQ(c.capacity, decoder.requests[0]);
    // The encoder hands over a full buffer of the same capacity.
    CollectingEncoder encoder(c.size);
    // Filling the buffer exactly must cause one hand-over at once, without a flush.
    for (uint32_t n = 0; n < c.capacity / 4; ++n) ASSERT_EQ(resultSuccess, encoder.PutBits(n, 32));
    EXPECT_EQ(std::vector<uint32_t>{c.capacity}, encoder.calls);
  }
}

TEST(CodeContextTest, BitsArePackedMostSignificantFirstIntoBigEndianWords) {
  CollectingEncoder encoder(8);
  // PutBits takes its bits from the top of the argument, while GetBits returns them right-aligned:
  // 0xABC00000 goes in and 0xABC comes out.
  EXPECT_EQ(resultSuccess, encoder.PutBits(0xABC00000, 12));
  EXPECT_EQ(resultSuccess, encoder.PutBits(0x12345678, 32));
  EXPECT_EQ(resultSuccess, encoder.PutBits(0xFFFFFFFF, 1));
  // The top three bits of 0x7FFFFFFF are 011. After the single 1 bit they make 1011, the 0xB that
  // follows 0x678 in the second word.
  EXPECT_EQ(resultSuccess, encoder.PutBits(0x7FFFFFFF, 3));
  EXPECT_EQ(resultSuccess, encoder.FlushBits());
  const Bytes expected = {0xAB, 0xC1, 0x23, 0x45, 0x67, 0x8B, 0x00, 0x00};
  EXPECT_EQ(expected, encoder.written);
  EXPECT_EQ((std::vector<uint32_t>{8, 0}), encoder.calls);  // full buffer, then the empty flush

  // The source delivers one word per request, so the 32-bit read after the first 12 bits takes 20
  // bits from one delivery and 12 from the next.
  ScriptedDecoder decoder(8, expected, {4});
  EXPECT_EQ(0xABCu, decoder.GetBits(12));
  EXPECT_EQ(0x12345678u, decoder.GetBits(32));
  EXPECT_EQ(0xBu, decoder.GetBits(4));
}

TEST(CodeContextTest, OneBitFlushesAsOneWord) {
  CollectingEncoder encoder(64);
  ASSERT_EQ(resultSuccess, encoder.PutBits(0x80000000, 1));
  EXPECT_EQ(resultSuccess, encoder.FlushBits());
  EXPECT_EQ((Bytes{0x80, 0, 0, 0}), encoder.written);
}

TEST(CodeContextTest, MissingSinkOrSourceIsTracedAndFails) {
  TraceCapture trace;
  ZELKAEncodeContext encoder(64);
  EXPECT_EQ(resultSuccess, encoder.FlushBits());  // nothing offered, nothing refused
  // Once prepared, the encoder has output to hand over at the finish, so the missing sink is
  // reached and counts as a failure.
  ASSERT_EQ(resultSuccess, encoder.PrepareZelkaEncoding(zelkaSearchMatches));
  EXPECT_EQ(resultGeneralError, encoder.FinishEncoding());
  EXPECT_NE(std::string::npos,
            trace.Text().find("警告：WriteNextData 関数がオーバーライドされていません。\n"));

  ZELKADecodeContext decoder(64);
  EXPECT_EQ(kEndOfData, decoder.GetBit());
  EXPECT_NE(std::string::npos,
            trace.Text().find("警告：ReadNextData 関数がオーバーライドされていません。\n"));
}

TEST(CodeContextTest, ShortWriteIsReportedByFinishEvenIfLaterWritesSucceed) {
  // The first hand-over is refused, the rest accepted: the stream has a
  // hole, so the finish must fail.
  class RefuseFirst : public CollectingEncoder {
   public:
    RefuseFirst() : CollectingEncoder(16) {}
    uint32_t WriteNextData(const uint8_t* buffer, uint32_t size) override {
      if (!refused_) {
        refused_ = true;
        return 0;
      }
      // Refused data never gets here, so calls and written cover just the hand-overs after the
      // first.
      return CollectingEncoder::WriteNextData(buffer, size);
    }

   private:
    bool refused_ = false;
  };
  RefuseFirst encoder;
  ASSERT_EQ(resultSuccess, encoder.PrepareZelkaEncoding(zelkaSearchMatches));
  Bytes data(5000);
  // Varied bytes, so that the compressed output fills the 16-byte buffer several times.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7919 >> 3);
  // The encoder still reports all 5000 bytes as consumed; a caller learns of the hole from
  // FinishEncoding.
  EXPECT_EQ(data.size(), encoder.EncodeBytes(data.data(), static_cast<uint32_t>(data.size())));
  // More than two accepted hand-overs prove that writing went on after the refusal.
  EXPECT_GT(encoder.calls.size(), 2u);
  EXPECT_EQ(resultGeneralError, encoder.FinishEncoding());
}

// Without a Prepare call the byte counts are 0 and the finish reports an error, even though sink
// and source are present.
TEST(CodeContextTest, UnpreparedContextsCodeNothing) {
  CollectingEncoder encoder(64);
  uint8_t byte = 1;
  EXPECT_EQ(0u, encoder.EncodeBytes(&byte, 1));
  EXPECT_EQ(resultGeneralError, encoder.FinishEncoding());
  ScriptedDecoder decoder(64, Bytes(8, 0), {8});
  EXPECT_EQ(0u, decoder.DecodeBytes(&byte, 1));
}

// The downstream context reads, word by word, exactly what the upstream
// cipher context decodes, padding included, then the end.
TEST(CodeContextTest, ChainedSourceDeliversUpstreamOutput) {
  Bytes plain(40);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 37 + 1);
  codec_test::Coding cipher;
  cipher.kind = codec_test::Coding::kBshf;
  cipher.password = "chain";
  Bytes stream = codec_test::Encode(plain, cipher);
  ASSERT_EQ(64u, stream.size());

  // Pieces of 5 bytes and buffers of 16 and 12 bytes do not line up with each other or with the
  // 32-byte blocks, so data must be carried across each boundary.
  ScriptedDecoder upstream(16, stream, {5});
  ASSERT_EQ(resultSuccess, upstream.PrepareBshfDecoding("chain"));
  ZELKADecodeContext downstream(12);
  downstream.AttachDecodeContext(&upstream);
  Bytes read;
  // 40 bytes pad to 64, which is 16 words. Each word is split from its top byte down to restore
  // stream order.
  for (int w = 0; w < 16; ++w) {
    uint32_t word = downstream.GetBits(32);
    for (int k = 3; k >= 0; --k) read.push_back(static_cast<uint8_t>(word >> (8 * k)));
  }
  EXPECT_EQ(kEndOfData, downstream.GetBit());
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), read.begin()));
  EXPECT_EQ(Bytes(24, ' '), Bytes(read.begin() + 40, read.end()));
}

TEST(CodeContextTest, ClassNames) {
  ZELKAEncodeContext encoder(4);
  ZELKADecodeContext decoder(4);
  EXPECT_STREQ("ZELKAEncodeContext", encoder.GetClassName());
  EXPECT_STREQ("ZELKADecodeContext", decoder.GetClassName());
  EXPECT_EQ(1, decoder.IsKindOf("VRBObject"));
}

}  // namespace
