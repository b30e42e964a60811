#include <gtest/gtest.h>

#include <algorithm>

#include "codec/code_context.h"
#include "tests/codec/codec_test_util.h"
#include "tests/codec/sample_data.h"

namespace {

using codec_test::Bytes;
using codec_test::CollectingEncoder;
using codec_test::ScriptedDecoder;

// The coder's output computed the long way: the whole code value as a bit
// string to which each symbol's offset is added with full carry propagation.
// It starts as 32 zero bits (delay and low) and grows by one 0 bit per
// renormalising shift; low is always its last 16 bits.
class ExactCoder {
 public:
  // Codes the entry of counts cum before it, c its own, t in all; returns
  // the renormalising shifts.
  int Code(uint32_t cum, uint32_t c, uint32_t t) {
    uint32_t add = (cum * range_ + t - 1) / t;
    range_ = c * range_ / t;
    uint32_t carry = 0;
    for (size_t i = bits_.size(); i-- > 0 && (add != 0 || carry != 0);) {
      uint32_t sum = bits_[i] + (add & 1) + carry;
      bits_[i] = static_cast<uint8_t>(sum & 1);
      carry = sum >> 1;
      add >>= 1;
      if (carry != 0 && i + 32 == bits_.size()) ++carriesPastDelay;
      if (carry != 0 && bits_.size() - i > longestCarry) longestCarry = bits_.size() - i;
    }
    int shifts = 0;
    for (; range_ < 0x8000; ++shifts) {
      range_ <<= 1;
      bits_.push_back(0);
    }
    return shifts;
  }
  uint32_t Range() const { return range_; }
  // Carries that ran through all of delay into the bits before it.
  int carriesPastDelay = 0;
  // The most bits any carry ran through, counted from the end.
  size_t longestCarry = 0;

  Bytes Stream() const {
    Bytes out((bits_.size() + 31) / 32 * 4, 0);
    for (size_t i = 0; i < bits_.size(); ++i)
      out[i / 8] |= static_cast<uint8_t>(bits_[i] << (7 - i % 8));
    return out;
  }

 private:
  std::vector<uint8_t> bits_ = std::vector<uint8_t>(32, 0);
  uint32_t range_ = 0xFFFF;
};

TEST(ArithmeticCoderTest, NoSymbolGivesOneZeroWord) {
  CollectingEncoder encoder(64);
  ASSERT_EQ(resultSuccess, encoder.PrepareZelkaEncoding(0));
  EXPECT_EQ(resultSuccess, encoder.FinishEncoding());
  EXPECT_EQ(Bytes(4, 0), encoder.written);
  ScriptedDecoder decoder(64, encoder.written, {4});
  ASSERT_EQ(resultSuccess, decoder.PrepareZelkaDecoding());
  EXPECT_EQ(0u, decoder.DecodeBytes(nullptr, 0));
}

// Escape (entry 256) of a full model: low += 256 * 0xFFFF / 257 rounded up
// = 0xFF00, range = 0xFFFF / 257 = 0xFF; 8 shifts make the code value the
// 40 bits 0x0000FF0000, written as two words.
TEST(ArithmeticCoderTest, EscapeInFullModelHasKnownBits) {
  CollectingEncoder encoder(64);
  ASSERT_EQ(resultSuccess, encoder.PrepareZelkaEncoding(0));
  FrequencyModel m;
  InitModel(m);
  encoder.EncodeSymbol(m, kEscapeSymbol);
  EXPECT_EQ(kEscapeSymbol, m.symbol[0]);  // counted after coding
  EXPECT_EQ(resultSuccess, encoder.FinishEncoding());
  EXPECT_EQ((Bytes{0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}), encoder.written);

  ScriptedDecoder decoder(64, encoder.written, {64});
  ASSERT_EQ(resultSuccess, decoder.PrepareZelkaDecoding());
  InitModel(m);
  EXPECT_EQ(256, decoder.DecodeIndex(m));
}

// Long symbol sequences over skewed models, so that carries run into delay
// and through pending bits: the stream must equal the exact sum, and decode
// back to the same symbols.
TEST(ArithmeticCoderTest, StreamIsTheExactCodeValueAndDecodes) {
  int carriesPastDelay = 0;
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    sample::Random r(seed);
    const int kModels = 3;
    FrequencyModel models[kModels];
    for (auto& m : models) InitModel(m);
    CollectingEncoder encoder(16);
    ASSERT_EQ(resultSuccess, encoder.PrepareZelkaEncoding(0));
    ExactCoder exact;
    std::vector<std::pair<int, int>> coded;  // model, symbol
    for (int n = 0; n < 60000; ++n) {
      int which = static_cast<int>(r.Below(kModels));
      FrequencyModel& m = models[which];
      // Model 0 favours few symbols, model 1 is nearly uniform, model 2
      // mostly codes its most probable entry (long runs of 1 bits).
      int s = which == 0   ? static_cast<int>(r.Below(4)) * static_cast<int>(r.Below(4))
              : which == 1 ? static_cast<int>(r.Below(257)) - 1
                           : (r.Below(50) == 0 ? static_cast<int>(r.Below(256)) : 7);
      int i = FindSymbol(m, s);
      uint32_t cum = 0;
      for (int k = 0; k < i; ++k) cum += m.count[k];
      exact.Code(cum, m.count[i], m.total);
      encoder.EncodeIndex(m, i, cum);
      coded.emplace_back(which, s);
    }
    ASSERT_EQ(resultSuccess, encoder.FinishEncoding());
    ASSERT_EQ(exact.Stream(), encoder.written);
    carriesPastDelay += exact.carriesPastDelay;

    for (auto& m : models) InitModel(m);
    ScriptedDecoder decoder(1000, encoder.written, {776});  // whole words
    ASSERT_EQ(resultSuccess, decoder.PrepareZelkaDecoding());
    for (size_t n = 0; n < coded.size(); ++n) {
      ASSERT_EQ(coded[n].second, decoder.DecodeSymbol(models[coded[n].first])) << n;
    }
  }
  EXPECT_GT(carriesPastDelay, 0);  // the sequences reach the pending bits
}

// Symbols chosen so that the code interval keeps a boundary B inside it
// append bits 0111...1 before B; a symbol above B then carries through all
// of them, whole words included, into the word before.
TEST(ArithmeticCoderTest, CarriesRunThroughWordsOfOneBits) {
  size_t longestCarry = 0;
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    sample::Random r(seed);
    FrequencyModel m;
    InitModel(m);
    CollectingEncoder encoder(16);
    ASSERT_EQ(resultSuccess, encoder.PrepareZelkaEncoding(0));
    ExactCoder exact;
    std::vector<int> coded;
    auto code = [&](int i) {
      const uint32_t cum = CountsBefore(m, i);
      const int shifts = exact.Code(cum, m.count[i], m.total);
      coded.push_back(m.symbol[i]);
      encoder.EncodeIndex(m, i, cum);
      return shifts;
    };
    for (int n = 0; n < 100; ++n) {
      // B's distance above the interval's low end, in units of its range.
      uint32_t distance = exact.Range() / 2;
      for (uint32_t k = 30 + r.Below(120); k > 0; --k) {
        const uint32_t range = exact.Range();
        int inside = -1;  // the entry whose interval holds B strictly inside
        uint32_t add = 0;
        for (uint32_t i = 0, cum = 0; i < m.symbolCount; cum += m.count[i++]) {
          add = (cum * range + m.total - 1) / m.total;
          if (add < distance && distance < add + m.count[i] * range / m.total) {
            inside = static_cast<int>(i);
            break;
          }
        }
        if (inside < 0) break;
        distance = (distance - add) << code(inside);
      }
      code(static_cast<int>(m.symbolCount) - 1);  // the top of the interval
    }
    ASSERT_EQ(resultSuccess, encoder.FinishEncoding());
    ASSERT_EQ(exact.Stream(), encoder.written);
    longestCarry = std::max(longestCarry, exact.longestCarry);

    InitModel(m);
    ScriptedDecoder decoder(1000, encoder.written, {776});
    ASSERT_EQ(resultSuccess, decoder.PrepareZelkaDecoding());
    for (size_t n = 0; n < coded.size(); ++n) ASSERT_EQ(coded[n], decoder.DecodeSymbol(m)) << n;
  }
  EXPECT_GT(longestCarry, 32u + 64u);  // past delay, low and two whole words
}

// A two-entry model of counts {1, 1} makes every symbol cost one shift. The
// 32 bits the preparation reads are not counted; after the stored data, 255
// missing bits read as 0 and the 256th fails.
TEST(ArithmeticCoderTest, UnderrunToleratesExactly255MissingBits) {
  FrequencyModel m;
  ClearModel(m);
  AddSymbol(m, 0);
  AddSymbol(m, kEscapeSymbol);
  ScriptedDecoder decoder(64, Bytes(8, 0), {8});
  ASSERT_EQ(resultSuccess, decoder.PrepareZelkaDecoding());
  for (int n = 0; n < 32 + 255; ++n) ASSERT_EQ(0, decoder.DecodeIndex(m)) << n;
  EXPECT_EQ(-1, decoder.DecodeIndex(m));
  EXPECT_EQ(-1, decoder.DecodeIndex(m));
}

TEST(ArithmeticCoderTest, InvalidCodeValuesFail) {
  const struct {
    Bytes stream;
    const char* why;
  } kCases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF}, "total * code / range is 8192 or more"},
      {{0x00, 0x00, 0xFF, 0xFF}, "code equals range: past the last entry"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    FrequencyModel m;
    InitModel(m);
    ScriptedDecoder decoder(64, c.stream, {64});
    ASSERT_EQ(resultSuccess, decoder.PrepareZelkaDecoding());
    EXPECT_EQ(-1, decoder.DecodeIndex(m));
    EXPECT_EQ(-1, decoder.DecodeSymbol(m));
  }
}

// The decoder divides by its range and by a model's total through
// reciprocals: every divisor, with the dividends just below and at
// multiples of it up to the largest the decoder can form (where a shift one
// short or a reciprocal rounded down goes wrong), and spread values between.
TEST(ArithmeticCoderTest, ReciprocalQuotientsAreExactUpToTheirBounds) {
  const auto check = [](uint64_t n, uint32_t d, uint64_t reciprocal, int shift) {
    ASSERT_EQ(n / d, (n * reciprocal) >> shift) << n << " / " << d;
  };
  // Every divisor from first to last, whose dividends stay below limit(d).
  uint32_t seed = 7;
  const auto checkDivisors = [&](uint32_t first, uint32_t last, uint64_t (*reciprocalOf)(uint32_t),
                                 int shift, auto limit) {
    for (uint32_t d = first; d <= last; ++d) {
      const uint64_t reciprocal = reciprocalOf(d);
      const uint64_t top = (limit(d) - 1) / d;
      for (uint64_t q : {uint64_t{1}, uint64_t{2}, top / 2, top - 1, top}) {
        check(q * d - 1, d, reciprocal, shift);
        check(q * d, d, reciprocal, shift);
      }
      check(limit(d) - 1, d, reciprocal, shift);
      seed = seed * 1103515245u + 12345u;
      check(seed % limit(d), d, reciprocal, shift);
    }
  };
  checkDivisors(0x8000, 0xFFFF, RangeReciprocal, kReciprocalShift,
                [](uint32_t) { return kReciprocalDividendLimit; });
  // The decoder's dividends by t: below (2^16 + 1) * t, and below 2^30.
  checkDivisors(1, kModelHalvingTotal, TotalReciprocal, kTotalShift, [](uint32_t t) {
    return std::min<uint64_t>(uint64_t{1} << 30, uint64_t{0x10001} * t);
  });
}

}  // namespace
