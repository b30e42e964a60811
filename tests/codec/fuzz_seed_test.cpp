// Replays the fuzz targets' seed corpora (and any crash reproducers added to
// them) through the entry functions, without libFuzzer.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/codec/fuzz_entries.h"
#include "tests/codec/codec_test_util.h"

namespace {

// Feeds each file of a corpus directory to one entry function, which must return 0; a file that
// cannot be read ends that replay at once.
void Replay(const char* corpus, int (*entry)(const uint8_t*, size_t)) {
  const std::filesystem::path dir = codec_test::TestDataPath(std::string("codec/seeds/") + corpus);
  int files = 0;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    codec_test::Bytes input;
    const std::string relative = std::string("codec/seeds/") + corpus + "/" + item.path().filename().string();
    ASSERT_TRUE(codec_test::ReadTestData(relative, &input)) << relative;
    EXPECT_EQ(0, entry(input.data(), input.size())) << relative;
    ++files;
  }
  // Without this an empty corpus directory would pass with nothing run.
  EXPECT_GT(files, 0) << dir;
}

TEST(FuzzSeedTest, ZelkaDecodeCorpus) { Replay("zelka_decode", FuzzZelkaDecode); }
TEST(FuzzSeedTest, BshfDecodeCorpus) { Replay("bshf_decode", FuzzBshfDecode); }

TEST(FuzzSeedTest, EntriesTakeAnyShortInput) {
  // In the seeds' layout the fourth ZELKA byte is the password length, so 0x3F announces 63 bytes
  // where at most four follow; for BSHF the first byte announces 255.
  const uint8_t bytes[8] = {0xFF, 0xFF, 0xFF, 0x3F, 0xFF, 0, 0, 0};
  for (size_t n = 0; n <= sizeof(bytes); ++n) {
    EXPECT_EQ(0, FuzzZelkaDecode(bytes, n)) << n;
    EXPECT_EQ(0, FuzzBshfDecode(bytes, n)) << n;
  }
}

}  // namespace
