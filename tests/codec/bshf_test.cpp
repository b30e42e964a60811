/*
 * Checks the Bshf block cipher at two levels. The lower tests drive QPXBshfBuffer directly:
 * SetPassword derives the key, NextPermutation fills in a block's bit order and steps the block
 * counter, and the block calls turn inputBlock into outputBlock. The upper tests send whole
 * streams through codec_test::Encode and Decode, where padding, buffer hand-overs and a
 * compression stage come into play. Buffers meant to match must start from the same password and
 * take their blocks in the same order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "codec/bshf_buffer.h"
#include "codec/code_context.h"
#include "tests/codec/codec_test_util.h"
#include "tests/codec/sample_data.h"

namespace {

using codec_test::Bytes;
using codec_test::Coding;

Coding Bshf(const char* password, size_t piece = codec_test::kWhole) {
  Coding c;
  c.kind = Coding::kBshf;
  c.password = password;
  c.piece = piece;
  return c;
}

// The length is passed explicitly, so a password may hold zero bytes. The key is copied out
// because the buffer that owns it is local.
Bytes KeyOf(const void* password, uint32_t length) {
  QPXBshfBuffer b;
  EXPECT_EQ(resultSuccess, b.SetPassword(static_cast<const uint8_t*>(password), length));
  const auto* k = reinterpret_cast<const uint8_t*>(b.GetKey().GetText());
  return Bytes(k, k + b.GetKey().GetLength());
}

TEST(BshfTest, ShortPasswordsGetSeparatorAndExtension) {
  // "ab" + '#', then key[i] = key[i-1] + key[i mod 3]: 0x23+0x61, 0x84+0x62,
  // 0xE6+0x23, 0x09+0x61, 0x6A+0x62, 0xCC+0x23 ...
  Bytes key = KeyOf("ab", 2);
  ASSERT_EQ(32u, key.size());
  EXPECT_EQ((Bytes{0x61, 0x62, 0x23, 0x84, 0xE6, 0x09, 0x6A, 0xCC, 0xEF}),
            Bytes(key.begin(), key.begin() + 9));

  // 31 characters and the separator make exactly 32 bytes, so nothing is left for the extension to
  // fill.
  const std::string p31(31, 'q');
  Bytes key31 = KeyOf(p31.data(), 31);
  EXPECT_EQ(Bytes(p31.begin(), p31.end()), Bytes(key31.begin(), key31.begin() + 31));
  ASSERT_EQ(32u, key31.size());
  EXPECT_EQ(kBshfKeySeparator, key31[31]);

  // With 40 characters the password is the key as it stands, with neither separator nor extension.
  const std::string p40 = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  EXPECT_EQ(Bytes(p40.begin(), p40.end()), KeyOf(p40.data(), 40));
}

TEST(BshfTest, MissingPasswordMeansTheDefault) {
  // The - 1 drops the terminating NUL, which would otherwise become part of the key.
  Bytes fallback = KeyOf(kBshfDefaultPassword, sizeof(kBshfDefaultPassword) - 1);
  EXPECT_EQ(fallback, KeyOf(nullptr, 0));
  EXPECT_EQ(fallback, KeyOf("", 0));
  Bytes data = sample::EnglishLikeText(100, 1);
  Bytes stream = codec_test::Encode(data, Bshf(kBshfDefaultPassword));
  EXPECT_EQ(stream, codec_test::Encode(data, Bshf(nullptr)));
  EXPECT_EQ(stream, codec_test::Encode(data, Bshf("")));
}

// The counter wraps at the key length, not at a fixed 32. With a 40-byte key, 85 blocks take it
// past two wraps, at blocks 40 and 80, and block 84 starts with counter 4.
TEST(BshfTest, BlockCounterRunsThroughTheKeyLength) {
  QPXBshfBuffer b;
  const std::string p40(40, 'k');
  ASSERT_EQ(resultSuccess, b.SetPassword(reinterpret_cast<const uint8_t*>(p40.data()), 40));
  uint8_t p[kBshfBlockBits];
  for (uint32_t block = 0; block < 85; ++block) {
    ASSERT_EQ(block % 40, b.GetBlockCounter());
    b.NextPermutation(p);
  }
}

// Key of 32 zero bytes: pos never moves by itself, so bit i takes the next
// free bit after bit i - 1. Byte 0 fills; then the full byte passes pos on to
// bit 15 (same bit, next byte); from there, a taken last bit jumps to the
// first bit of the byte two ahead (24), and so on with a period of 3 bytes.
TEST(BshfTest, ZeroKeyPermutationFollowsTheSearchRules) {
  QPXBshfBuffer b;
  const uint8_t zeros[32] = {};
  ASSERT_EQ(resultSuccess, b.SetPassword(zeros, 32));
  std::vector<int> expected;
  // Gives 0 to 7 and 15, then 24 to 31 and 39, then 48 to 55 and 63: the first 27 entries of the
  // permutation, and the comparison below covers just these.
  for (int start : {0, 24, 48}) {
    for (int bit = 0; bit < 8; ++bit) expected.push_back(start + bit);
    expected.push_back(start + 15);
  }
  uint8_t p[kBshfBlockBits];
  b.NextPermutation(p);
  EXPECT_EQ(expected, std::vector<int>(p, p + expected.size()));

  // Encryption takes output bit i from input bit P(i): input bits 15 and 24
  // land at output bits 8 and 9.
  ASSERT_EQ(resultSuccess, b.SetPassword(zeros, 32));
  std::memset(b.inputBlock, 0, sizeof(b.inputBlock));
  // Bits are numbered from the most significant bit of byte 0, so bit 15 is the lowest bit of byte
  // 1 and bit 24 the highest bit of byte 3.
  b.inputBlock[1] = 0x01;
  b.inputBlock[3] = 0x80;
  b.EncryptBlock();
  uint8_t out[32] = {};
  // Output bits 8 and 9 are the top two bits of byte 1: 0x80 + 0x40 = 0xC0.
  out[1] = 0xC0;
  EXPECT_EQ(0, std::memcmp(out, b.outputBlock, 32));
}

TEST(BshfTest, EveryKeyGivesPermutationsThatDecryptionInverts) {
  sample::Random r(2);
  for (int n = 0; n < 200; ++n) {
    // The 1 + keeps the password from being empty, which would select the default key instead.
    Bytes password = sample::RandomBytes(1 + r.Below(45), 100 + n);
    // The first eight rounds use 32 equal bytes: 0, 9, 16, 25, 32, 41, 48 and 57, so multiples of
    // 8 alternate with values one above a multiple.
    if (n < 8) password.assign(32, static_cast<uint8_t>(n * 8 + (n & 1)));  // equal bytes
    QPXBshfBuffer enc, dec;
    ASSERT_EQ(resultSuccess,
              enc.SetPassword(password.data(), static_cast<uint32_t>(password.size())));
    ASSERT_EQ(resultSuccess,
              dec.SetPassword(password.data(), static_cast<uint32_t>(password.size())));
    // A third buffer supplies the permutations to inspect, since calling NextPermutation on enc or
    // dec would move their counters and put the two out of step.
    QPXBshfBuffer check;
    ASSERT_EQ(resultSuccess,
              check.SetPassword(password.data(), static_cast<uint32_t>(password.size())));
    for (int block = 0; block < 3; ++block) {
      uint8_t p[kBshfBlockBits];
      check.NextPermutation(p);
      // Each of the 256 positions must occur exactly once. A repeated one would mean another input
      // bit is lost, and decryption could not restore it.
      std::vector<int> seen(kBshfBlockBits, 0);
      for (uint8_t x : p) ++seen[x];
      ASSERT_EQ(std::vector<int>(kBshfBlockBits, 1), seen) << n;
      Bytes plain = sample::RandomBytes(32, 1000 * n + block);
      std::memcpy(enc.inputBlock, plain.data(), 32);
      enc.EncryptBlock();
      std::memcpy(dec.inputBlock, enc.outputBlock, 32);
      dec.DecryptBlock();
      ASSERT_EQ(0, std::memcmp(plain.data(), dec.outputBlock, 32)) << n;
    }
  }
}

TEST(BshfTest, StreamsAreWholePaddedBlocks) {
  Bytes data = sample::RandomBytes(33, 3);
  Bytes stream = codec_test::Encode(data, Bshf("secret"));
  EXPECT_EQ(64u, stream.size());
  EXPECT_EQ(stream, codec_test::Encode(data, Bshf("secret")));
  EXPECT_EQ(data, codec_test::Decode(stream, 33, Bshf("secret")));
  // Asking for more than the 33 bytes encoded exposes the padding: two blocks hold 64 bytes, so 31
  // padding bytes follow the data.
  Bytes all = codec_test::Decode(stream, 100, Bshf("secret"));
  ASSERT_EQ(64u, all.size());
  EXPECT_EQ(Bytes(31, kBshfPaddingByte), Bytes(all.begin() + 33, all.end()));
  // A wrong password is not reported as an error here; it shows up as different data.
  EXPECT_NE(data, codec_test::Decode(stream, 33, Bshf("Secret")));
  // A trailing part block is not decoded.
  stream.resize(64 + 10, 0xAA);
  EXPECT_EQ(64u, codec_test::Decode(stream, 100, Bshf("secret")).size());
}

TEST(BshfTest, RoundTripsAtBufferTurnOverSizesInAnyPieces) {
  const Bytes source = sample::MixedBytes(65537, 4);
  // Zero, one byte, and sizes just below, at and just above 16384 and 65536.
  for (size_t size : {0, 1, 16383, 16384, 16385, 65535, 65536, 65537}) {
    SCOPED_TRACE(size);
    Bytes data(source.begin(), source.begin() + size);
    Bytes stream = codec_test::Encode(data, Bshf("turn over"));
    // Rounds up to whole 32-byte blocks: 1 gives 32, 16384 stays as it is, 16385 gives 16416, and
    // 0 gives an empty stream.
    EXPECT_EQ((size + 31) / 32 * 32, stream.size());
    // Neither 777 nor 5 is a multiple of 32, so calls end inside a block and the contexts must
    // carry the partial block over to the next call.
    EXPECT_EQ(stream, codec_test::Encode(data, Bshf("turn over", 777)));
    EXPECT_EQ(data, codec_test::Decode(stream, size, Bshf("turn over", 5)));
  }
}

TEST(BshfTest, RefusingSinkStopsEncodingAndFailsTheFinish) {
  // Capacity 12, and a sink that takes 24 bytes in total before it refuses.
  codec_test::CollectingEncoder encoder(12, 24);
  ASSERT_EQ(resultSuccess, encoder.PrepareBshfEncoding("p"));
  Bytes data(100, 1);
  // The first block goes out in two 12-byte hand-overs; the third, made
  // when the second block is out, is refused.
  EXPECT_EQ(64u, encoder.EncodeBytes(data.data(), 100));
  // After the refusal, further calls consume nothing.
  EXPECT_EQ(0u, encoder.EncodeBytes(data.data(), 100));
  EXPECT_EQ(resultGeneralError, encoder.FinishEncoding());
  EXPECT_STREQ("QPXBshfBuffer", QPXBshfBuffer().GetClassName());
}

TEST(BshfTest, CompressedThenEncipheredRoundTrips) {
  Bytes data = sample::MixedBytes(100000, 5);
  Coding chain;
  chain.kind = Coding::kZelkaBshf;
  chain.password = "both";
  Bytes stream = codec_test::Encode(data, chain);
  EXPECT_EQ(0u, stream.size() % 32);
  Coding zelka;
  Bytes compressed = codec_test::Encode(data, zelka);
  // Chaining must give the same bytes as compressing first and enciphering the finished result in
  // a separate pass, so the link between the contexts adds and loses nothing.
  EXPECT_EQ(codec_test::Encode(compressed, Bshf("both")), stream);
  chain.piece = 1000;
  EXPECT_EQ(data, codec_test::Decode(stream, data.size(), chain));
  chain.password = "wrong";
  EXPECT_NE(data, codec_test::Decode(stream, data.size(), chain));
}

}  // namespace
