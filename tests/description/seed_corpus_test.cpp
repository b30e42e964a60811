// Replays the document fuzz target's seed corpus through its entry function,
// so that the normal test run covers every seed without libFuzzer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/test_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(DescriptionSeedCorpusTest, EverySeedIsReadCleanly) {
  EXPECT_GE(ReplaySeeds("description/seeds",
                        [](const std::string&, const std::string& bytes) {
                          EXPECT_EQ(0, RunFuzzEntry(LLVMFuzzerTestOneInput, bytes));
                        }),
            10);
}

}  // namespace
