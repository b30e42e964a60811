// Replays the fuzz target's seed corpus through its entry function, so that
// the normal test run covers every seed without libFuzzer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(FuzzSeedsTest, EverySeedParsesAndWritesBack) {
  const char* root = std::getenv("TESSARC_TESTDATA");
  ASSERT_NE(nullptr, root);
  std::filesystem::path dir = std::filesystem::path(root) / "description" / "seeds";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(0, LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ++seeds;
  }
  EXPECT_GE(seeds, 10);
}

}  // namespace
