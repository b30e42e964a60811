// The ZELKA2 coder through the code contexts: round trips over varied data,
// streams independent of how the bytes are handed over, the header and size
// classes, the reach of the match, and damaged or cut streams.
#include <gtest/gtest.h>

#include <string>

#include "codec/zelka2_model.h"
#include "tests/codec/codec_test_util.h"
#include "tests/codec/sample_data.h"
#include "tests/support/sanitizer.h"

namespace {

using codec_test::Bytes;
using codec_test::Coding;

Coding Zelka2(size_t piece = codec_test::kWhole) {
  Coding c;
  c.kind = Coding::kZelka2;
  c.piece = piece;
  return c;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Zelka2Test, RoundTripsVariedData) {
  Bytes runs;
  for (int i = 0; i < 40; ++i) runs.insert(runs.end(), 1000 + 97 * i, static_cast<uint8_t>(i * 37));
  const struct {
    const char* what;
    Bytes data;
    size_t maxCoded;  // an upper bound of the stream's size
  } kCases[] = {
      {"empty", {}, 8},
      {"one byte", {0x41}, 8},
      {"text", sample::EnglishLikeText(50000, 1), 50000 * 35 / 100},
      {"binary", sample::MixedBytes(60000, 2), 60000 * 70 / 100},
      {"random", sample::RandomBytes(30000, 3), 30000 + 30000 / 50},
      {"long runs", runs, 2000},
      {"zeros", Bytes(300000, 0), 300},
  };
  for (const auto& c : kCases) {
    for (size_t piece : {size_t{1}, size_t{777}, codec_test::kWhole}) {
      SCOPED_TRACE(std::string(c.what) + ", piece " + std::to_string(piece));
      if (piece == 1 && c.data.size() > 60000) continue;
      const Bytes stream = codec_test::Encode(c.data, Zelka2(piece));
      ASSERT_GE(stream.size(), 8u);
      EXPECT_LE(stream.size(), c.maxCoded);
      EXPECT_EQ(c.data, codec_test::Decode(stream, c.data.size(), Zelka2(piece)));
    }
  }
}

// The model codes bits: how the bytes are handed over changes nothing.
TEST(Zelka2Test, PiecesDoNotChangeTheStream) {
  const Bytes data = sample::MixedBytes(40000, 4);
  const Bytes whole = codec_test::Encode(data, Zelka2());
  for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}, size_t{16384}}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(whole, codec_test::Encode(data, Zelka2(piece)));
    EXPECT_EQ(data, codec_test::Decode(whole, data.size(), Zelka2(piece)));
  }
}

TEST(Zelka2Test, HeaderHoldsVersionAndClassOfTheHint) {
  const struct {
    uint64_t hint;
    int k;
  } kCases[] = {
      {0, kZelka2MinClass},
      {(uint64_t{1} << 13) - Zelka2PriorSize(), kZelka2MinClass},
      {(uint64_t{1} << 13) - Zelka2PriorSize() + 1, 13},
      {(uint64_t{1} << 15) - Zelka2PriorSize(), 14},
      {(uint64_t{1} << 15) - Zelka2PriorSize() + 1, 15},
      {(uint64_t{1} << 18) - Zelka2PriorSize(), 17},
      {(uint64_t{1} << 18) - Zelka2PriorSize() + 1, kZelka2MaxClass},
      {1000000, kZelka2MaxClass},
      {uint64_t{1} << 40, kZelka2MaxClass},
  };
  const Bytes data = sample::EnglishLikeText(2000, 5);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.hint);
    EXPECT_EQ(c.k, Zelka2ClassForSize(c.hint));
    Coding coding = Zelka2();
    coding.sizeHint = c.hint;
    const Bytes stream = codec_test::Encode(data, coding);
    ASSERT_GE(stream.size(), 2u);
    EXPECT_EQ(kZelka2Version, stream[0]);
    EXPECT_EQ(c.k, stream[1]);
    EXPECT_EQ(data, codec_test::Decode(stream, data.size(), coding));
  }
  EXPECT_LE(Zelka2ModelBytes(kZelka2MaxClass), std::size_t{64} << 20);
}

// A copy 1.5 MiB back is found by the largest class (history 8 MiB), not by
// the smallest (128 KiB).
TEST(Zelka2Test, MatchesReachBeyondOneMebibyte) {
  if (kSanitized) GTEST_SKIP() << "megabytes of modelling are slow under the sanitizers";
  const Bytes block = sample::RandomBytes(3 << 19, 6);
  const Bytes data = Concat(block, block);
  Coding small = Zelka2();
  small.sizeHint = 0;
  const Bytes far = codec_test::Encode(data, Zelka2());
  const Bytes near = codec_test::Encode(data, small);
  EXPECT_EQ(kZelka2MaxClass, far[1]);
  EXPECT_LT(far.size(), block.size() + block.size() / 20);
  EXPECT_GT(near.size(), data.size() - data.size() / 50);
  EXPECT_EQ(data, codec_test::Decode(far, data.size(), Zelka2(16384)));
  EXPECT_EQ(data, codec_test::Decode(near, data.size(), Zelka2(16384)));
}

TEST(Zelka2Test, RoundTripsEightMebibytesAndMore) {
  if (kSanitized) GTEST_SKIP() << "megabytes of modelling are slow under the sanitizers";
  Bytes data = sample::MixedBytes(5 << 20, 7);
  data = Concat(data, sample::EnglishLikeText(3 << 20, 8));
  data = Concat(data, sample::RandomBytes(300000, 9));
  const Bytes stream = codec_test::Encode(data, Zelka2(16384));
  EXPECT_LT(stream.size(), data.size() / 2);
  EXPECT_EQ(data, codec_test::Decode(stream, data.size(), Zelka2(65536)));
}

// A cut stream stops the decoder short of the end and keeps it stopped; a
// header it does not know gives nothing; damage inside gives wrong bytes
// (the archive's checksum tells) but never more than asked for.
TEST(Zelka2Test, DamagedAndCutStreamsDecodeShortOrWrongButSafely) {
  const Bytes data = sample::MixedBytes(20000, 10);
  const Bytes stream = codec_test::Encode(data, Zelka2());
  for (size_t cut :
       {size_t{0}, size_t{1}, size_t{2}, size_t{5}, stream.size() / 2, stream.size() - 5}) {
    SCOPED_TRACE("cut to " + std::to_string(cut));
    const Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_LT(codec_test::Decode(part, data.size(), Zelka2(333)).size(), data.size());
  }
  const struct {
    const char* what;
    size_t at;
    uint8_t value;
    bool nothing;
  } kDamage[] = {
      {"version 2", 0, 2, true},
      {"version 0", 0, 0, true},
      {"class 11", 1, 11, true},
      {"class 19", 1, 19, true},
      {"class 255", 1, 255, true},
      {"a byte inside", 600, 0x5A, false},
      {"the last byte", stream.size() - 1, 0xFF, false},
  };
  for (const auto& d : kDamage) {
    SCOPED_TRACE(d.what);
    Bytes bad = stream;
    bad[d.at] = d.value == bad[d.at] ? static_cast<uint8_t>(~d.value) : d.value;
    const Bytes out = codec_test::Decode(bad, data.size() + 100, Zelka2(1000));
    EXPECT_LE(out.size(), data.size() + 100);
    if (d.nothing) {
      EXPECT_TRUE(out.empty());
    } else {
      EXPECT_NE(data, out);
    }
  }
}

// A sink that takes only part of the coded bytes fails the finish.
TEST(Zelka2Test, RefusingSinkFailsTheFinish) {
  const Bytes data = sample::EnglishLikeText(60000, 11);
  const size_t whole = codec_test::Encode(data, Zelka2()).size();
  for (size_t accept : {size_t{0}, size_t{100}, whole - 1}) {
    SCOPED_TRACE(accept);
    codec_test::CollectingEncoder encoder(kEncodeBufferSize, accept);
    ASSERT_EQ(resultSuccess, encoder.PrepareZelka2Encoding(data.size()));
    EXPECT_EQ(data.size(), encoder.EncodeBytes(data.data(), static_cast<uint32_t>(data.size())));
    EXPECT_EQ(resultGeneralError, encoder.FinishEncoding());
    EXPECT_LE(encoder.written.size(), accept);
  }
}

}  // namespace
