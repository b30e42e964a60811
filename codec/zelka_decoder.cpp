// The ZELKA decoder: the mirror of the encoder's model changes, driven by the
// decoded symbols. A match may be longer than a call asks for; its rest is
// copied by the next call.

#include "codec/code_context.h"
#include "codec/zelka_model_internal.h"

namespace {
constexpr uint32_t kStartBits = 32;
}

ResultCode ZELKADecodeContext::PrepareZelkaDecoding() {
  codec_ = Codec::kNone;
  if (buffer_ == nullptr) return resultGeneralError;
  if (PrepareZelkaModel(&zelka_) != resultSuccess) return resultGeneralError;
  failed_ = false;
  code_ = GetBits(kStartBits);
  range_ = 0xFFFF;
  rangeReciprocal_ = RangeReciprocal(range_);
  underrun_ = 0;
  codec_ = Codec::kZelka;
  return resultSuccess;
}

uint32_t ZELKADecodeContext::DecodeZelka(uint8_t* out, uint32_t count) {
  if (failed_) return 0;
  ZelkaModel& z = *zelka_;
  uint32_t produced = 0;
  while (produced < count) {
    if (z.copyRemaining > 0) {
      uint32_t n = count - produced < z.copyRemaining ? count - produced : z.copyRemaining;
      z.copyRemaining -= n;
      // AppendHistory<false> for each byte, with the model's registers in
      // locals: through z, every byte store would make the compiler reload
      // and store them again, a dependency through memory per byte.
      int32_t from = z.copyPosition;
      uint64_t appended = z.appended;
      uint32_t recent = z.recent;
      uint8_t a = static_cast<uint8_t>(recent);
      for (uint32_t k = 0; k < n; ++k) {
        if (from != kZelkaRunCopy) {
          a = z.history[from];
          from = static_cast<int32_t>((from + 1) & kZelkaHistoryMask);
        }
        const uint8_t slot = --z.ringHead[a];
        z.occurrences[a][slot] = appended;
        z.history[static_cast<uint32_t>(appended) & kZelkaHistoryMask] = a;
        recent = (recent << 8) | a;
        ++appended;
        out[produced++] = a;
      }
      z.copyPosition = from;
      z.appended = appended;
      z.recent = recent;
      continue;
    }
    int depth;
    FrequencyModel* q = FindContext(z, z.recent, &depth);
    int i = DecodeIndex(*q);
    if (i < 0) break;
    int s = q->symbol[i];
    UpdateCount(*q, i);
    if (s == kEscapeSymbol && q != &z.root) {
      i = DecodeIndex(z.root);
      if (i < 0) break;
      s = z.root.symbol[i];
      UpdateCount(z.root, i);
      if (s != kEscapeSymbol) {
        // The encoder escapes only from a node that lacks the byte, so a full
        // node here means invalid data.
        if (q->symbolCount == kModelEntries) break;
        AddSymbol(*q, s);
      }
    }
    if (s == kEscapeSymbol) {
      int rank = DecodeSymbol(z.matchIndex);
      if (rank < 0) break;
      int length = DecodeSymbol(rank > 0 ? z.matchLength : z.runLength);
      if (length < 0) break;
      z.copyRemaining = static_cast<uint32_t>(length);
      z.copyPosition = rank == 0
                           ? kZelkaRunCopy
                           : static_cast<int32_t>((OccurrencePosition(z, LastByte(z), rank) + 1) &
                                                  kZelkaHistoryMask);
      continue;
    }
    const uint8_t literal = static_cast<uint8_t>(s);
    AppendHistory<false>(z, literal);
    out[produced++] = literal;
    GrowTree(z, *q, depth, literal);
  }
  if (produced < count) failed_ = true;
  return produced;
}
