// Replays the container fuzz seeds through the fuzz entry, so that every
// test run checks the reader on them (each seed must be handled without a
// crash, a hang or a broken promise; the entry aborts otherwise).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

TEST(ContainerSeedCorpusTest, EverySeedIsReadCleanly) {
  const char* testdata = std::getenv("TESSARC_TESTDATA");
  ASSERT_NE(nullptr, testdata) << "TESSARC_TESTDATA is not set";
  fs::path seeds = fs::path(testdata) / "container" / "seeds";
  ASSERT_TRUE(fs::is_directory(seeds)) << seeds;
  int count = 0;
  for (const auto& entry : fs::directory_iterator(seeds)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(0, LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ++count;
  }
  EXPECT_GE(count, 8);
}

}  // namespace
