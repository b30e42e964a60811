#include "codec/frequency_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> Symbols(const FrequencyModel& m) {
  return std::vector<int>(m.symbol, m.symbol + m.symbolCount);
}

TEST(FrequencyModelTest, EscapeUpdatedInFullModelMovesToFront) {
  FrequencyModel m;
  InitModel(m);
  EXPECT_EQ(257u, m.total);
  EXPECT_EQ(0, UpdateCount(m, 256));
  EXPECT_EQ(kEscapeSymbol, m.symbol[0]);
  EXPECT_EQ(2, m.count[0]);
  for (int i = 1; i <= 256; ++i) ASSERT_EQ(i - 1, m.symbol[i]);
  EXPECT_EQ(258u, m.total);
}

TEST(FrequencyModelTest, UpdatedEntryPassesSmallerCountsOnly) {
  FrequencyModel m;
  InitModel(m);
  EXPECT_EQ(0, UpdateCount(m, 7));
  EXPECT_EQ(0, UpdateCount(m, 0));
  EXPECT_EQ(3, m.count[0]);
  std::vector<int> expected = {7};
  for (int b = 0; b < 256; ++b) {
    if (b != 7) expected.push_back(b);
  }
  expected.push_back(kEscapeSymbol);
  EXPECT_EQ(expected, Symbols(m));
  for (int i = 1; i < 257; ++i) ASSERT_EQ(1, m.count[i]);

  // Byte 9 reaches count 2 and stops behind byte 7 (count 3); byte 200
  // then stops behind byte 9, whose count equals its own.
  EXPECT_EQ(1, UpdateCount(m, FindSymbol(m, 9)));
  EXPECT_EQ(2, UpdateCount(m, FindSymbol(m, 200)));
  EXPECT_EQ(9, m.symbol[1]);
  EXPECT_EQ(200, m.symbol[2]);
}

TEST(FrequencyModelTest, HalvesCountsAndHitsWhenTotalReaches8192) {
  FrequencyModel m;
  InitModel(m);
  m.hits[3] = 5;
  m.hits[4] = 1;
  int i = 100;
  while (m.total < 8191) i = UpdateCount(m, i);
  EXPECT_EQ(0, i);
  EXPECT_EQ(7935, m.count[0]);  // 1 + 7934 updates
  EXPECT_EQ(5, m.hits[3]);
  UpdateCount(m, 0);
  EXPECT_EQ((7936 + 1) / 2, m.count[0]);
  EXPECT_EQ(3968u + 256u, m.total);
  EXPECT_EQ(100, m.symbol[0]);
  for (int k = 1; k < 257; ++k) ASSERT_EQ(1, m.count[k]);
  EXPECT_EQ(2, m.hits[3]);
  EXPECT_EQ(0, m.hits[4]);
}

TEST(FrequencyModelTest, AddSymbolAppendsWithoutHalving) {
  FrequencyModel m;
  ClearModel(m);
  AddSymbol(m, kEscapeSymbol);
  m.count[0] = 8191;
  m.total = 8191;
  AddSymbol(m, 65);
  EXPECT_EQ(8192u, m.total);
  EXPECT_EQ(2u, m.symbolCount);
  EXPECT_EQ(65, m.symbol[1]);
  EXPECT_EQ(1, FindSymbol(m, 65));
  EXPECT_EQ(-1, FindSymbol(m, 66));
}

TEST(FrequencyModelTest, CostInBitsDoublesCountUpToTotal) {
  FrequencyModel full;
  InitModel(full);
  EXPECT_EQ(9u, CostInBits(full, 42));  // 1 doubled 9 times is 512 >= 257
  UpdateCount(full, FindSymbol(full, 42));
  EXPECT_EQ(8u, CostInBits(full, 42));  // 2 -> 512 >= 258
  const struct {
    uint32_t count, total, bits;
  } kCases[] = {{1, 1, 0}, {5, 3, 0},     {1, 2, 1},      {3, 8, 2},
                {4, 8, 1}, {1, 8192, 13}, {4096, 8192, 1}};
  for (const auto& c : kCases) {
    EXPECT_EQ(c.bits, CostOfCount(c.count, c.total)) << c.count << "/" << c.total;
  }
}

// The update moves the entry past whole runs of equal counts, found eight
// counts at a time: long runs, runs ending on a group boundary and entries
// at every index must give what the rule itself gives, entry by entry.
TEST(FrequencyModelTest, UpdatesMatchTheRuleOverLongRunsOfEqualCounts) {
  FrequencyModel m;
  InitModel(m);
  std::vector<int> count(m.count, m.count + kModelEntries);
  std::vector<int> symbol(m.symbol, m.symbol + kModelEntries);
  uint32_t seed = 12345;
  for (int n = 0; n < 200000; ++n) {
    seed = seed * 1103515245u + 12345u;
    // Mostly the back of the model, where the runs are long.
    const int i = static_cast<int>((seed >> 8) % kModelEntries);
    const int c = count[i] + 1;
    const int s = symbol[i];
    int j = i;
    while (j > 0 && count[j - 1] < c) {
      count[j] = count[j - 1];
      symbol[j] = symbol[j - 1];
      --j;
    }
    count[j] = c;
    symbol[j] = s;
    int total = 0;
    for (int k = 0; k < kModelEntries; ++k) total += count[k];
    if (total >= static_cast<int>(kModelHalvingTotal)) {
      for (int& k : count) k = (k + 1) / 2;
    }
    ASSERT_EQ(j, UpdateCount(m, i)) << n;
    for (int k = 0; k < kModelEntries; ++k) {
      ASSERT_EQ(count[k], m.count[k]) << n << " " << k;
      ASSERT_EQ(symbol[k], m.symbol[k]) << n << " " << k;
    }
  }
}

// A model holding the given counts (in descending order) for symbols 0, 1, ...
FrequencyModel ModelWithCounts(const std::vector<int>& counts) {
  FrequencyModel m;
  ClearModel(m);
  for (size_t k = 0; k < counts.size(); ++k) {
    AddSymbol(m, static_cast<int>(k));
    m.count[k] = static_cast<uint16_t>(counts[k]);
  }
  m.total = 0;
  for (int c : counts) m.total += static_cast<uint32_t>(c);
  return m;
}

// The decoder's entry search scans groups of eight and blocks of 32: models
// ending on, just past and just before those boundaries, one dominant entry,
// the largest total and models shaped by updates must give the plain sum's
// entry and sum before it for every value up to past the total.
TEST(FrequencyModelTest, EntrySearchAgreesWithThePlainSumEverywhere) {
  std::vector<std::vector<int>> layouts = {
      {1},
      {8191, 1},
      {5, 1},
  };
  for (int n : {7, 8, 9, 39, 40, 41, 72, 231, 232, 233, 256, 257}) {
    std::vector<int> counts(static_cast<size_t>(n), 1);
    layouts.push_back(counts);
    // Descending in steps, the total staying below the halving total.
    for (int k = 0; k < n; ++k) counts[static_cast<size_t>(k)] = 1 + (n - k) / 5;
    layouts.push_back(counts);
  }
  layouts.push_back(std::vector<int>(256, 32));  // total 8192
  std::vector<int> steps(257, 1);
  steps[0] = 4000;
  steps[1] = 3000;
  layouts.push_back(steps);  // two big entries, then a long tail
  FrequencyModel shaped;
  InitModel(shaped);
  uint32_t seed = 99;
  for (int n = 0; n < 60000; ++n) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t r = (seed >> 8) % 1000;
    UpdateCount(shaped, static_cast<int>(r < 500 ? r % 4 : r < 900 ? r % 40 : r % 257));
    if (n % 6000 == 5999) {
      layouts.emplace_back(shaped.count, shaped.count + shaped.symbolCount);
    }
  }
  for (const std::vector<int>& counts : layouts) {
    const FrequencyModel m = ModelWithCounts(counts);
    ASSERT_LE(m.total, kModelHalvingTotal);
    for (uint32_t e = 0; e <= m.total + 2; ++e) {
      uint32_t expected = 0, got = 0;
      const int i = FindEntryPlain(m, e, &expected);
      ASSERT_EQ(i, FindEntry(m, e, &got))
          << counts.size() << " entries, total " << m.total << ", e " << e;
      if (i >= 0) {
        ASSERT_EQ(expected, got) << counts.size() << " entries, e " << e;
      }
    }
  }
}

}  // namespace
