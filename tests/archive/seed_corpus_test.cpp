// Replays the archive fuzz seeds through the fuzz entry, so that every test
// run checks the reader on them (the entry aborts when the reader breaks a
// promise), and feeds it every prefix of a valid archive.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "tests/archive/archive_test_util.h"
#include "tests/support/test_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using namespace archive_test;

// Reads every file of the current level and below; false when one does not
// verify.
bool EveryFileVerifies(ZELKAArchive& archive) {
  EEntryList entries;
  if (archive.GetEntries(entries) != resultSuccess) return false;
  for (unsigned i = 0; i < entries.GetSize(); ++i) {
    const char* name = entries[i]->GetName();
    if (entries[i]->IsDirectory()) {
      if (archive.DescendFile(name, nullptr) != resultSuccess || !EveryFileVerifies(archive) ||
          archive.AscendFile() != resultSuccess) {
        return false;
      }
    } else if (ReadWhole(archive, name, "fuzz").closed != resultSuccess) {
      return false;
    }
  }
  return true;
}

TEST(ArchiveSeedCorpusTest, EverySeedIsReadCleanly) {
  TraceCapture quiet;
  // The undamaged seeds stay archives whose files all verify with the fuzz
  // password, so that the fuzzer starts from the paths that succeed.
  static const std::set<std::string> kValid = {
      "every-encode-type.arc", "empty-root.arc", "empty-files.arc",     "buffer-turnover.arc",
      "deep-nesting.arc",      "extra-data.arc", "raw-with-digest.arc", "block-backup-fields.arc"};
  // A raw file whose bytes do not match its digest does not verify.
  static const char kMismatch[] = "raw-digest-mismatch.arc";
  bool mismatchSeen = false;
  int validCount = 0;
  const int count =
      ReplaySeeds("archive/seeds", [&](const std::string& name, const std::string& bytes) {
        EXPECT_EQ(0, RunFuzzEntry(LLVMFuzzerTestOneInput, bytes));
        if (name == kMismatch) {
          auto file = ReadableFile(Bytes(bytes.begin(), bytes.end()));
          ZELKAArchive archive;
          ASSERT_EQ(resultSuccess, archive.Open(file.get(), nullptr));
          EXPECT_FALSE(EveryFileVerifies(archive));
          mismatchSeen = true;
        }
        if (kValid.count(name) == 0) return;
        auto file = ReadableFile(Bytes(bytes.begin(), bytes.end()));
        ZELKAArchive archive;
        ASSERT_EQ(resultSuccess, archive.Open(file.get(), nullptr));
        EXPECT_TRUE(EveryFileVerifies(archive));
        ++validCount;
      });
  EXPECT_GE(count, 20);
  EXPECT_EQ(8, validCount);
  EXPECT_TRUE(mismatchSeen);
}

TEST(ArchiveSeedCorpusTest, EveryPrefixOfAnArchiveIsReadCleanly) {
  const Bytes bytes = ArchiveBytes({File("a", encodeZelkaCrypt, MakeData(100, 1)),
                                    Directory("d", {File("b", encodeBshfCrypt, MakeData(40, 2))}),
                                    File("c", encodeRaw, MakeData(10, 3))},
                                   "fuzz");
  TraceCapture quiet;
  for (size_t size = 0; size <= bytes.size(); ++size) {
    ASSERT_EQ(0, LLVMFuzzerTestOneInput(bytes.data(), size)) << size;
  }
}

}  // namespace
