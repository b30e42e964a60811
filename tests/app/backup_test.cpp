// End-to-end: what a Unix backup keeps. Every file carries the digest of its
// plain data, raw files included, and /test and extraction verify it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/content_digest.h"
#include "flow_test_util.h"

namespace {

std::string LittleEndian(uint64_t v) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(v >> (8 * i));
  return out;
}

// Replaces the only occurrence of from in bytes with to (same length).
void ReplaceOnce(std::string& bytes, const std::string& from, const std::string& to) {
  const size_t at = bytes.find(from);
  ASSERT_NE(std::string::npos, at);
  ASSERT_EQ(std::string::npos, bytes.find(from, at + 1));
  bytes.replace(at, to.size(), to);
}

// The archive's view of a changed file: damage inside a raw file's bytes,
// and a coded file whose data decodes to the original with two words
// swapped (which keeps the 4-byte XOR checksum), for one thread and many,
// for files coded in memory and streamed.
TEST(ContentDigestTest, DamageTheXorChecksumMissesIsCaughtByTestAndExtraction) {
  TempDir dir;
  const std::string raw = Incompressible(40000);
  const std::string coded = Compressible(40000);
  std::string swapped = coded;
  std::memcpy(&swapped[400], coded.data() + 800, 4);
  std::memcpy(&swapped[800], coded.data() + 400, 4);
  ASSERT_NE(coded, swapped);
  WriteFile(dir / "tree/raw.bin", raw);
  WriteFile(dir / "tree/coded.txt", swapped);
  for (const char* threads : {"1", "4"}) {
    for (const char* large : {"8388608", "1000"}) {
      SCOPED_TRACE(std::string(threads) + " threads, large files from " + large);
      RunOptions options;
      options.environment = {std::string("TESSARC_LARGE_FILE=") + large};
      options.workingDirectory = dir / "tree";
      ASSERT_EQ(0, RunTessarcWith(dir / "tree", {"/j", threads, "/zelka", "*", "../a.arc"}, options)
                       .exitCode);
      const std::string sound = ReadFile(dir / "a.arc");
      // The digest of what is stored is in the block, once per file.
      ASSERT_NE(std::string::npos, sound.find(LittleEndian(DigestOf(raw.data(), raw.size()))));
      std::string damagedRaw = sound;
      ReplaceOnce(damagedRaw, raw.substr(20000, 16), std::string(16, '\0'));
      // As if the coded data had changed: it decodes to swapped, whose XOR
      // checksum is coded's, while the block holds coded's digest.
      std::string damagedCoded = sound;
      ReplaceOnce(damagedCoded, LittleEndian(DigestOf(swapped.data(), swapped.size())),
                  LittleEndian(DigestOf(coded.data(), coded.size())));
      const struct {
        const char* what;
        const std::string& bytes;
        const char* name;
      } kCases[] = {{"raw", damagedRaw, "raw.bin"}, {"coded", damagedCoded, "coded.txt"}};
      for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "bad.arc", c.bytes);
        ProgramResult r = RunTessarcWith(dir.path(), {"/j", threads, "/test", "bad.arc"}, options);
        EXPECT_EQ(1, r.exitCode);
        EXPECT_NE(std::string::npos, r.output.find("正常 1 個、チェックサムなし 0 個")) << r.output;
        EXPECT_NE(std::string::npos, r.output.find("異常 1 個")) << r.output;
        const std::string out = dir / (std::string("out-") + c.what + threads + large);
        WriteFile(out + "/.keep", "");
        r = RunTessarcWith(dir.path(), {"/j", threads, "/salvage", "/x", "bad.arc", out}, options);
        EXPECT_EQ(1, r.exitCode);
        EXPECT_FALSE(Exists(out + "/" + c.name)) << "a damaged file was put in place";
      }
      ProgramResult r = RunTessarcWith(dir.path(), {"/j", threads, "/test", "a.arc"}, options);
      EXPECT_EQ(0, r.exitCode) << r.output;
    }
  }
}

}  // namespace
