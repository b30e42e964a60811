// The 16-bit arithmetic coder. The encoder's output is the code value as one
// bit string: it starts as 32 zero bits, each symbol adds its offset to the
// last 16 (with the carry running up as far as it goes), and each
// renormalising shift appends a 0 bit. The encoder holds the string's last
// lowBits_ bits (16 to 47) in low_, with a carry out of them in the bit
// above; before them the word cache_ (when hasCache_) and onesWords_ words
// of all 1 bits, which a carry can still change; everything before is
// written. range_ is at least 0x8000 between symbols.
#include "codec/bit_ops.h"
#include "codec/code_context.h"

namespace {
constexpr uint32_t kRangeTopBit = 0x8000;
constexpr uint32_t kLow16 = 0xFFFF;
constexpr uint32_t kOnes = 0xFFFFFFFF;
// Missing bits at the end of the coded data that the decoder reads as 0.
constexpr uint32_t kUnderrunLimit = 256;
}  // namespace

// ------------------------------------------------------------------ encoder

// PutBits failures are remembered by the context and reported by
// FinishEncoding; the coder itself goes on.
void ZELKAEncodeContext::ShiftWord() {
  const uint32_t rest = lowBits_ - 32;
  const auto carry = static_cast<uint32_t>(low_ >> lowBits_);
  const auto word = static_cast<uint32_t>(low_ >> rest);
  low_ &= (uint64_t{1} << rest) - 1;
  lowBits_ = rest;
  if (carry == 0 && word == kOnes) {
    ++onesWords_;  // a later carry may still turn it to 0
    return;
  }
  // The carry reaches the cache, which never holds all 1 bits then: the code
  // value's interval stays below the next multiple of the cache's weight.
  if (hasCache_) (void)PutBits(cache_ + carry, 32);
  for (; onesWords_ > 0; --onesWords_) (void)PutBits(carry != 0 ? 0 : kOnes, 32);
  cache_ = word;
  hasCache_ = true;
}

void ZELKAEncodeContext::EncodeSymbol(FrequencyModel& m, int s) {
  uint32_t before;
  const int i = FindSymbolCounting(m, s, &before);
  if (i >= 0) EncodeIndex(m, i, before);
}

ResultCode ZELKAEncodeContext::FinishArithmetic() {
  const auto carry = static_cast<uint32_t>(low_ >> lowBits_);
  if (hasCache_) (void)PutBits(cache_ + carry, 32);
  for (; onesWords_ > 0; --onesWords_) (void)PutBits(carry != 0 ? 0 : kOnes, 32);
  hasCache_ = false;
  // The held bits, without the carry above them.
  if (lowBits_ > 32) {
    const uint32_t high = lowBits_ - 32;
    (void)PutBits(static_cast<uint32_t>(low_ >> 32) << (32 - high), static_cast<int>(high));
    (void)PutBits(static_cast<uint32_t>(low_), 32);
  } else {
    (void)PutBits(static_cast<uint32_t>(low_) << (32 - lowBits_), static_cast<int>(lowBits_));
  }
  return FlushBits();
}

// ------------------------------------------------------------------ decoder

int ZELKADecodeContext::DecodeIndex(const FrequencyModel& m) {
  const uint32_t t = m.total;
  const uint64_t scaled = uint64_t{t} * code_;
  uint32_t e = scaled < kReciprocalDividendLimit
                   ? static_cast<uint32_t>((scaled * rangeReciprocal_) >> kReciprocalShift)
                   : (t * code_) / range_;
  if (e >= kModelHalvingTotal || m.symbolCount == 0) return -1;
  // Both quotients by t below are at most 2^16 and their dividends below
  // 2^30, for which the reciprocal is exact; it is made before the search so
  // that its division runs alongside.
  const uint64_t reciprocal = TotalReciprocal(t);
  uint32_t cum;
  const int found = FindEntry(m, e, &cum);
  if (found < 0) return -1;
  const auto i = static_cast<uint32_t>(found);
  code_ -= static_cast<uint32_t>((uint64_t{cum * range_ + t - 1} * reciprocal) >> kTotalShift);
  range_ = static_cast<uint32_t>((uint64_t{m.count[i] * range_} * reciprocal) >> kTotalShift);
  // The range is at least 4 here and below 0x10000; the shifts (often none)
  // are taken without a branch while the register holds the bits.
  const int shifts = 15 - HighestSetBit(range_);
  range_ <<= shifts;
  rangeReciprocal_ = RangeReciprocal(range_);
  uint32_t bits;
  if (static_cast<int>(bitsLeft_) >= shifts) {
    bits = static_cast<uint32_t>((uint64_t{register_} << shifts) >> 32);
    register_ <<= shifts;
    bitsLeft_ -= static_cast<uint32_t>(shifts);
  } else if (!TakeCodeBits(shifts, &bits)) {
    return -1;
  }
  code_ = ((code_ << shifts) | bits) & kLow16;
  return static_cast<int>(i);
}

bool ZELKADecodeContext::TakeCodeBits(int n, uint32_t* bits) {
  // n is 1..15: the register's bits, then (rarely) one refill supply them.
  uint32_t value = 0;
  if (static_cast<int>(bitsLeft_) < n) {
    value = bitsLeft_ == 0 ? 0 : register_ >> (32 - bitsLeft_);
    n -= static_cast<int>(bitsLeft_);
    register_ = 0;
    bitsLeft_ = 0;
    if (!FillRegister()) {
      // Past the end of the data: each missing bit reads as 0 and counts,
      // the source being asked again for each.
      for (bool first = true; n > 0; --n, first = false) {
        int bit = first ? kEndOfData : GetBit();
        if (bit == kEndOfData) {
          if (++underrun_ >= kUnderrunLimit) return false;
          bit = 0;
        }
        value = value << 1 | static_cast<uint32_t>(bit);
      }
      *bits = value;
      return true;
    }
  }
  *bits = value << n | register_ >> (32 - n);
  register_ <<= n;
  bitsLeft_ -= static_cast<uint32_t>(n);
  return true;
}

int ZELKADecodeContext::DecodeSymbol(FrequencyModel& m) {
  int i = DecodeIndex(m);
  if (i < 0) return -1;
  int s = m.symbol[i];
  UpdateCount(m, i);
  return s;
}
