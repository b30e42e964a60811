// Replays the container fuzz seeds through the fuzz entry, so that every
// test run checks the reader on them (each seed must be handled without a
// crash, a hang or a broken promise; the entry aborts otherwise).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/test_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(ContainerSeedCorpusTest, EverySeedIsReadCleanly) {
  EXPECT_GE(ReplaySeeds("container/seeds",
                        [](const std::string&, const std::string& bytes) {
                          EXPECT_EQ(0, RunFuzzEntry(LLVMFuzzerTestOneInput, bytes));
                        }),
            8);
}

}  // namespace
