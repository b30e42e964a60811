/*
 * Builds empty and full models, appends entries and halves counts, keeping the descending order
 * and exact total that the inline scans rely on.
 */
#include "codec/frequency_model.h"

#include <cstring>

void ClearModel(FrequencyModel& m) {
  m.total = 0;
  m.symbolCount = 0;
  for (int16_t& s : m.symbol) s = kNoSymbol;
  std::memset(m.count, 0, sizeof(m.count));
  std::memset(m.hits, 0, sizeof(m.hits));
}

namespace {

FrequencyModel MakeFullModel() {
  FrequencyModel m;
  ClearModel(m);
  for (int i = 0; i < 256; ++i) {
    m.count[i] = 1;
    m.symbol[i] = static_cast<int16_t>(i);
  }
  m.count[256] = 1;
  m.symbol[256] = kEscapeSymbol;
  m.symbolCount = kModelEntries;
  m.total = kModelEntries;
  return m;
}

}  // namespace

// A copy of one made once: every stream starts four full models.
void InitModel(FrequencyModel& m) {
  static const FrequencyModel kFull = MakeFullModel();
  m = kFull;
}

void AddSymbol(FrequencyModel& m, int s) {
  // A count of 1 at the end keeps the order, since no count in use is lower.
  m.count[m.symbolCount] = 1;
  m.symbol[m.symbolCount] = static_cast<int16_t>(s);
  ++m.symbolCount;
  ++m.total;
}

void HalveCounts(FrequencyModel& m) {
  uint32_t total = 0;
  for (uint32_t i = 0; i < m.symbolCount; ++i) {
    // Rounding up keeps each count at least 1: counts 5, 1, 1 become 3, 1, 1, so total drops from
    // 7 to 5.
    m.count[i] = static_cast<uint16_t>((m.count[i] + 1) / 2);
    total += m.count[i];
  }
  m.total = total;
  // Hits round down instead, so a single hit fades to 0.
  for (int i = 0; i < kModelChildSlots; ++i) m.hits[i] >>= 1;
}
