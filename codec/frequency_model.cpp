#include "codec/frequency_model.h"

#include <cstring>

void ClearModel(FrequencyModel& m) {
  m.total = 0;
  m.symbolCount = 0;
  for (int16_t& s : m.symbol) s = kNoSymbol;
  std::memset(m.count, 0, sizeof(m.count));
  std::memset(m.hits, 0, sizeof(m.hits));
}

void InitModel(FrequencyModel& m) {
  ClearModel(m);
  for (int i = 0; i < 256; ++i) {
    m.count[i] = 1;
    m.symbol[i] = static_cast<int16_t>(i);
  }
  m.count[256] = 1;
  m.symbol[256] = kEscapeSymbol;
  m.symbolCount = kModelEntries;
  m.total = kModelEntries;
}

int UpdateCount(FrequencyModel& m, int i) {
  const uint16_t c = static_cast<uint16_t>(m.count[i] + 1);
  const int16_t s = m.symbol[i];
  // The entries before i hold counts >= count[i] = c - 1, so the ones the
  // entry passes are exactly the run of c - 1 just before it.
  int j = i;
  while (j > 0 && m.count[j - 1] < c) --j;
  if (j < i) {
    std::memmove(&m.count[j + 1], &m.count[j], (i - j) * sizeof(m.count[0]));
    std::memmove(&m.symbol[j + 1], &m.symbol[j], (i - j) * sizeof(m.symbol[0]));
  }
  m.count[j] = c;
  m.symbol[j] = s;
  if (++m.total >= kModelHalvingTotal) HalveCounts(m);
  return j;
}

void AddSymbol(FrequencyModel& m, int s) {
  m.count[m.symbolCount] = 1;
  m.symbol[m.symbolCount] = static_cast<int16_t>(s);
  ++m.symbolCount;
  ++m.total;
}

void HalveCounts(FrequencyModel& m) {
  uint32_t total = 0;
  for (uint32_t i = 0; i < m.symbolCount; ++i) {
    m.count[i] = static_cast<uint16_t>((m.count[i] + 1) / 2);
    total += m.count[i];
  }
  m.total = total;
  for (int i = 0; i < kModelChildSlots; ++i) m.hits[i] >>= 1;
}
