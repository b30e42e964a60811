// The 16-bit arithmetic coder. The encoder keeps low (16 bits and a carry),
// range (at least 0x8000 between symbols), delay (the 16 bits last shifted out
// of low, which a carry can still change) and pending (bits shifted out of
// delay but not yet written: -1 none, n >= 0 a 0 bit followed by n 1 bits, so
// that a carry reaching them turns them into a 1 followed by n 0 bits).
#include "codec/bit_ops.h"
#include "codec/code_context.h"

namespace {
constexpr uint32_t kCarryBit = 0x10000;
constexpr uint32_t kLow16 = 0xFFFF;
constexpr uint32_t kRangeTopBit = 0x8000;
// Missing bits at the end of the coded data that the decoder reads as 0.
constexpr uint32_t kUnderrunLimit = 256;
}  // namespace

// ------------------------------------------------------------------ encoder

void ZELKAEncodeContext::WriteOnes(int32_t n) {
  for (; n > 0; n -= 32) (void)PutBits(0xFFFFFFFFu, n < 32 ? n : 32);
}

void ZELKAEncodeContext::WriteZeros(int32_t n) {
  for (; n > 0; n -= 32) (void)PutBits(0, n < 32 ? n : 32);
}

void ZELKAEncodeContext::WritePending() {
  if (pending_ < 32) {
    (void)PutBits(0x7FFFFFFFu, pending_ + 1);  // 0, then pending 1 bits
    return;
  }
  (void)PutBits(0, 1);
  WriteOnes(pending_);
}

// Shifts low and range left until range reaches 0x8000. The bits leaving
// delay meanwhile are examined in order: a 1 adds to the pending 1 bits; a 0
// writes out what was pending and becomes the pending 0 itself. Done for all
// shifts at once: past the first 0 of the leaving bits, everything up to
// their last 0 is final and written as it stands; the 1 bits after the last
// 0 are pending.
void ZELKAEncodeContext::Renormalise() {
  const int shifts = 15 - HighestSetBit(range_);
  const uint32_t both = delay_ << 16 | low_;
  const uint32_t leaving = both >> (32 - shifts);
  const uint32_t shifted = both << shifts;
  delay_ = shifted >> 16;
  low_ = shifted & kLow16;
  range_ <<= shifts;
  const uint32_t zeros = ~leaving & ((1u << shifts) - 1);
  if (zeros == 0) {
    pending_ += shifts;
    return;
  }
  const int firstZero = HighestSetBit(zeros);  // bit numbers count from the last bit
  const int lastZero = LowestSetBit(zeros);
  pending_ += shifts - 1 - firstZero;
  if (pending_ >= 0) WritePending();
  const int settled = firstZero - lastZero;  // from the first 0 up to the last one
  if (settled > 0) (void)PutBits((leaving >> (lastZero + 1)) << (32 - settled), settled);
  pending_ = lastZero;
}

// PutBits failures are remembered by the context and reported by
// FinishEncoding; the coder itself goes on.
void ZELKAEncodeContext::EncodeIndex(FrequencyModel& m, int i, uint32_t cum) {
  const uint32_t t = m.total;
  low_ += (cum * range_ + t - 1) / t;
  range_ = (m.count[i] * range_) / t;
  if (low_ & kCarryBit) {
    ++delay_;
    if (delay_ & kCarryBit) {
      // The carry ran through delay into the pending bits: 0 1..1 becomes
      // 1 0..0, of which the last 0 stays pending.
      (void)PutBits(0x80000000u, 1);
      --pending_;
      WriteZeros(pending_);
      if (pending_ > 0) pending_ = 0;
      delay_ &= kLow16;
    }
    low_ &= kLow16;
  }
  if ((range_ & kRangeTopBit) == 0) Renormalise();
  UpdateCount(m, i);
}

void ZELKAEncodeContext::EncodeSymbol(FrequencyModel& m, int s) {
  uint32_t before;
  const int i = FindSymbolCounting(m, s, &before);
  if (i >= 0) EncodeIndex(m, i, before);
}

ResultCode ZELKAEncodeContext::FinishArithmetic() {
  if (pending_ >= 0) WritePending();
  (void)PutBits(delay_ << 16, 16);
  (void)PutBits(low_ << 16, 16);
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
