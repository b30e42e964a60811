#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/code_context.h"
#include "codec/zelka_model_internal.h"
#include "tests/codec/codec_test_util.h"
#include "tests/codec/sample_data.h"
#include "tests/codec/zelka_reference.h"

namespace {

using codec_test::Bytes;
using codec_test::Coding;
using codec_test::CollectingEncoder;
using codec_test::Decision;
using codec_test::Literal;
using codec_test::Match;
using codec_test::RunOf;

Coding Zelka(uint32_t flags, size_t piece = codec_test::kWhole) {
  Coding c;
  c.flags = flags;
  c.piece = piece;
  return c;
}

Bytes ReferenceStream(const Bytes& data, uint32_t flags, size_t piece,
                      std::vector<Decision>* decisions) {
  codec_test::ReferenceZelkaEncoder reference(flags);
  for (size_t done = 0; done < data.size(); done += piece) {
    size_t n = std::min(piece, data.size() - done);
    reference.Encode(Bytes(data.begin() + done, data.begin() + done + n));
  }
  if (decisions != nullptr) *decisions = reference.decisions();
  return reference.Finish();
}

TEST(ZelkaTest, EmptyInputIsOneZeroWord) {
  Bytes stream = codec_test::Encode({}, Zelka(zelkaSearchMatches));
  EXPECT_EQ(Bytes(4, 0), stream);
  EXPECT_EQ(Bytes{}, codec_test::Decode(stream, 0, Zelka(zelkaSearchMatches)));
}

// The worked examples, as the sequence of coded decisions. At the start the
// last byte and the history are all zeros, so zeros match the zeroed
// history; for the second match of 45 zeros, rank j lies j bytes back and
// allows j - 1 bytes, so rank 46 is the first to reach 45.
TEST(ZelkaTest, WorkedExamplesCodeTheExpectedDecisions) {
  std::vector<Decision> literals(300, Literal(0x61));
  const struct {
    const char* name;
    Bytes data;
    uint32_t flags;
    std::vector<Decision> decisions;
  } kCases[] = {
      {"zeros, matches", Bytes(300, 0), zelkaSearchMatches, {Match(1, 255), Match(46, 45)}},
      {"zeros, runs", Bytes(300, 0), zelkaSearchRuns, {RunOf(255), RunOf(45)}},
      {"0x61, runs", Bytes(300, 0x61), zelkaSearchRuns, {Literal(0x61), RunOf(255), RunOf(44)}},
      {"0x61, no search", Bytes(300, 0x61), 0, literals},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<Decision> decisions;
    Bytes expected = ReferenceStream(c.data, c.flags, c.data.size(), &decisions);
    EXPECT_TRUE(decisions == c.decisions);
    Bytes stream = codec_test::Encode(c.data, Zelka(c.flags));
    EXPECT_EQ(expected, stream);
    EXPECT_EQ(c.data, codec_test::Decode(stream, c.data.size(), Zelka(c.flags)));
  }
}

// The same examples as symbols driven straight into the arithmetic coder,
// with the models set up by hand: the root escape, then rank and length.
TEST(ZelkaTest, WorkedExamplesMatchHandDrivenSymbols) {
  struct Models {
    FrequencyModel root, node0, index, length, run;
    Models() {
      InitModel(root);
      InitModel(index);
      InitModel(length);
      InitModel(run);
      // The node made below the root after the first literal 0x61: counts of
      // 1 divided by 16 vanish, leaving the escape.
      ClearModel(node0);
      AddSymbol(node0, kEscapeSymbol);
    }
  };
  {
    Models m;
    CollectingEncoder e(kEncodeBufferSize);
    ASSERT_EQ(resultSuccess, e.PrepareZelkaEncoding(0));
    e.EncodeSymbol(m.root, kEscapeSymbol);
    e.EncodeSymbol(m.index, 1);
    e.EncodeSymbol(m.length, 255);
    e.EncodeSymbol(m.root, kEscapeSymbol);
    e.EncodeSymbol(m.index, 46);
    e.EncodeSymbol(m.length, 45);
    ASSERT_EQ(resultSuccess, e.FinishEncoding());
    EXPECT_EQ(e.written, codec_test::Encode(Bytes(300, 0), Zelka(zelkaSearchMatches)));
  }
  {
    Models m;
    CollectingEncoder e(kEncodeBufferSize);
    ASSERT_EQ(resultSuccess, e.PrepareZelkaEncoding(0));
    e.EncodeSymbol(m.root, 0x61);
    for (int length : {255, 44}) {
      e.EncodeSymbol(m.node0, kEscapeSymbol);
      e.EncodeSymbol(m.root, kEscapeSymbol);
      e.EncodeSymbol(m.index, 0);
      e.EncodeSymbol(m.run, length);
    }
    ASSERT_EQ(resultSuccess, e.FinishEncoding());
    EXPECT_EQ(e.written, codec_test::Encode(Bytes(300, 0x61), Zelka(zelkaSearchRuns)));
  }
}

// Inputs of every kind the encoder meets, by name.
struct NamedData {
  const char* name;
  Bytes data;
};
std::vector<NamedData> VariedData() {
  return {
      {"text", sample::EnglishLikeText(60000, 3)},
      {"mixed", sample::MixedBytes(100000, 4)},
      {"random", sample::RandomBytes(20000, 5)},
  };
}

// The encoder must produce the plain reference's stream bit for bit, for
// every flag and division of the input; and the stream must decode.
TEST(ZelkaTest, EncoderMatchesReferenceOnVariedData) {
  std::vector<NamedData> kData = VariedData();
  Bytes twoValues = sample::RandomBytes(30000, 6);
  for (auto& x : twoValues) x = x < 200 ? 'a' : 'b';
  kData.push_back({"two values", twoValues});
  for (const auto& d : kData) {
    for (uint32_t flags = 0; flags <= 3; ++flags) {
      for (size_t piece : {codec_test::kWhole, size_t{777}, size_t{16384}}) {
        if (flags != zelkaSearchMatches && piece != codec_test::kWhole) continue;
        SCOPED_TRACE(std::string(d.name) + " flags " + std::to_string(flags) + " piece " +
                     std::to_string(piece));
        Bytes stream = codec_test::Encode(d.data, Zelka(flags, piece));
        ASSERT_EQ(ReferenceStream(d.data, flags, std::min(piece, d.data.size()), nullptr), stream);
        ASSERT_EQ(d.data, codec_test::Decode(stream, d.data.size(), Zelka(flags, 4099)));
      }
    }
  }
}

// Lazy matching chooses other decisions, which the unchanged decoder reads
// back, for every division of the input; on text it finds smaller streams.
TEST(ZelkaTest, LazyStreamsDecodeAndAreSmallerOnText) {
  std::vector<NamedData> kData = VariedData();
  kData.push_back({"runs", Bytes(70000, 'a')});
  for (const auto& d : kData) {
    for (uint32_t flags : {zelkaSearchMatches | zelkaSearchLazy,
                           zelkaSearchMatches | zelkaSearchRuns | zelkaSearchLazy}) {
      for (size_t piece : {codec_test::kWhole, size_t{777}}) {
        SCOPED_TRACE(std::string(d.name) + " flags " + std::to_string(flags) + " piece " +
                     std::to_string(piece));
        const Bytes stream = codec_test::Encode(d.data, Zelka(flags, piece));
        ASSERT_EQ(d.data,
                  codec_test::Decode(stream, d.data.size(), Zelka(zelkaSearchMatches, 4099)));
        if (std::string(d.name) == "text") {
          EXPECT_LT(stream.size(),
                    codec_test::Encode(d.data, Zelka(flags & ~zelkaSearchLazy, piece)).size());
        }
      }
    }
  }
}

TEST(ZelkaTest, RoundTripsAtBufferTurnOverSizesDeterministically) {
  const Bytes source = sample::MixedBytes(65537, 7);
  for (size_t size : {0, 1, 16383, 16384, 16385, 65535, 65536, 65537}) {
    SCOPED_TRACE(size);
    Bytes data(source.begin(), source.begin() + size);
    Bytes stream = codec_test::Encode(data, Zelka(zelkaSearchMatches));
    EXPECT_EQ(0u, stream.size() % 4);
    EXPECT_EQ(stream, codec_test::Encode(data, Zelka(zelkaSearchMatches)));
    EXPECT_EQ(data, codec_test::Decode(stream, size, Zelka(zelkaSearchMatches)));
    EXPECT_EQ(data, codec_test::Decode(stream, size, Zelka(zelkaSearchMatches, 1)));
  }
}

// Matches stop at the end of each piece, so pieces change the stream but not
// what it decodes to; a decoder asked for less than a match keeps the rest.
TEST(ZelkaTest, PiecesChangeTheStreamButNotTheData) {
  Bytes data = sample::EnglishLikeText(20000, 8);
  Bytes whole = codec_test::Encode(data, Zelka(zelkaSearchMatches));
  Bytes pieces = codec_test::Encode(data, Zelka(zelkaSearchMatches, 777));
  EXPECT_NE(whole, pieces);
  for (size_t piece : {size_t{1}, size_t{7}, size_t{777}, codec_test::kWhole}) {
    EXPECT_EQ(data, codec_test::Decode(whole, data.size(), Zelka(0, piece)));
    EXPECT_EQ(data, codec_test::Decode(pieces, data.size(), Zelka(0, piece)));
  }
}

TEST(ZelkaTest, RandomDataGrowsSomewhat) {
  Bytes data = sample::RandomBytes(100000, 9);
  Bytes stream = codec_test::Encode(data, Zelka(zelkaSearchMatches));
  EXPECT_GT(stream.size(), data.size() * 105 / 100);
  EXPECT_LT(stream.size(), data.size() * 112 / 100);
  EXPECT_EQ(data, codec_test::Decode(stream, data.size(), Zelka(zelkaSearchMatches)));
}

// Enough varied data to fill the pool of 2048 nodes: coding goes on with
// the tree as it is, exactly as the reference (whose pool stops at 2048).
TEST(ZelkaTest, FullNodePoolStopsGrowingTheTree) {
  Bytes data = sample::RandomBytes(300000, 10);
  Bytes text = sample::EnglishLikeText(100000, 11);
  data.insert(data.end(), text.begin(), text.end());
  codec_test::ReferenceZelkaEncoder reference(zelkaSearchMatches);
  reference.Encode(data);
  EXPECT_EQ(2048u, reference.NodeCount());
  Bytes stream = codec_test::Encode(data, Zelka(zelkaSearchMatches));
  EXPECT_EQ(reference.Finish(), stream);
  EXPECT_EQ(data, codec_test::Decode(stream, data.size(), Zelka(zelkaSearchMatches)));
}

TEST(ZelkaTest, DamagedStreamsDecodeShortOrWrongButSafely) {
  Bytes data = sample::MixedBytes(30000, 12);
  Bytes stream = codec_test::Encode(data, Zelka(zelkaSearchMatches));
  // Cut: fewer bytes, and a stopped decoder stays stopped.
  for (size_t keep : {size_t{0}, size_t{3}, stream.size() / 2, stream.size() - 200}) {
    SCOPED_TRACE(keep);
    codec_test::ScriptedDecoder decoder(kDecodeBufferSize,
                                        Bytes(stream.begin(), stream.begin() + keep), {4096});
    ASSERT_EQ(resultSuccess, decoder.PrepareZelkaDecoding());
    Bytes out(data.size());
    uint32_t got = decoder.DecodeBytes(out.data(), static_cast<uint32_t>(out.size()));
    EXPECT_LT(got, data.size());
    if (keep > 8) {
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + got / 2, data.begin()));
    }
    EXPECT_EQ(0u, decoder.DecodeBytes(out.data(), 1));
  }
  // Flipped bits and garbage: at most the count asked for.
  sample::Random r(13);
  for (int n = 0; n < 20; ++n) {
    Bytes bad = stream;
    bad[r.Below(static_cast<uint32_t>(bad.size()))] ^= static_cast<uint8_t>(1 << r.Below(8));
    EXPECT_LE(codec_test::Decode(bad, data.size(), Zelka(0, 1000)).size(), data.size());
    Bytes garbage = sample::RandomBytes(2000, 100 + n);
    EXPECT_LE(codec_test::Decode(garbage, 50000, Zelka(0, 3000)).size(), 50000u);
  }
}

}  // namespace

// A reset clears the rings only where the bytes since the last one wrote,
// telling from a ring's head whether it went all round: every slot must
// read as unused again after rings filled to just below, exactly at and
// past their size (in inputs shorter than the history), and after an input
// longer than the history.
TEST(ZelkaTest, ResetLeavesEveryRingSlotUnused) {
  // The byte values 0 .. values-1 in turn, each stored n times.
  auto cycles = [](size_t values, size_t n) {
    Bytes b(values * n);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i % values);
    return b;
  };
  const std::vector<Bytes> inputs = {cycles(128, 255),
                                     cycles(128, 256),
                                     cycles(128, 257),
                                     cycles(128, 513),
                                     cycles(256, 256),
                                     cycles(1, 1),
                                     sample::MixedBytes(70000, 51)};
  ZelkaModel* z = nullptr;
  ASSERT_EQ(resultSuccess, PrepareZelkaModel(&z));
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i));
    for (uint8_t v : inputs[i]) AppendHistory<false>(*z, v);
    ResetZelkaModel(*z);
    size_t dirty = 0;
    for (const auto& ring : z->occurrences) {
      for (uint32_t slot : ring) dirty += slot != kZelkaUnusedOccurrence;
    }
    EXPECT_EQ(0u, dirty);
    EXPECT_EQ(0, std::count_if(std::begin(z->history), std::end(z->history),
                               [](uint8_t b) { return b != 0; }));
  }
  ReleaseZelkaModel(z);
}
