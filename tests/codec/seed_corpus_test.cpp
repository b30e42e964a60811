// Replays the codec fuzz targets' seed corpora (and any crash inputs added to
// them) through their entry functions, without libFuzzer.
#include <gtest/gtest.h>

#include "fuzz/codec/fuzz_entries.h"
#include "tests/support/test_data.h"

namespace {

// A replay that returns 0 fails the test even though no inner check did, so this cannot pass
// without having read something; the two tests below work the same way.
TEST(CodecSeedCorpusTest, EveryZelkaDecodeSeedIsReadCleanly) {
  EXPECT_GT(ReplaySeeds("codec/seeds/zelka_decode",
                        [](const std::string&, const std::string& bytes) {
                          EXPECT_EQ(0, RunFuzzEntry(FuzzZelkaDecode, bytes));
                        }),
            0);
}

TEST(CodecSeedCorpusTest, EveryZelka2DecodeSeedIsReadCleanly) {
  EXPECT_GT(ReplaySeeds("codec/seeds/zelka2_decode",
                        [](const std::string&, const std::string& bytes) {
                          EXPECT_EQ(0, RunFuzzEntry(FuzzZelka2Decode, bytes));
                        }),
            0);
}

TEST(CodecSeedCorpusTest, EveryBshfDecodeSeedIsReadCleanly) {
  EXPECT_GT(ReplaySeeds("codec/seeds/bshf_decode",
                        [](const std::string&, const std::string& bytes) {
                          EXPECT_EQ(0, RunFuzzEntry(FuzzBshfDecode, bytes));
                        }),
            0);
}

TEST(CodecSeedCorpusTest, EntriesTakeAnyShortInput) {
  const uint8_t bytes[8] = {0xFF, 0xFF, 0xFF, 0x3F, 0xFF, 0, 0, 0};
  // The bound is inclusive, so nine prefixes are tried, from the empty one to all eight bytes, and
  // a failure prints its length.
  for (size_t n = 0; n <= sizeof(bytes); ++n) {
    EXPECT_EQ(0, FuzzZelkaDecode(bytes, n)) << n;
    EXPECT_EQ(0, FuzzZelka2Decode(bytes, n)) << n;
    EXPECT_EQ(0, FuzzBshfDecode(bytes, n)) << n;
  }
}

}  // namespace
