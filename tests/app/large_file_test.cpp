// End-to-end: a file of 5 GiB and an archive of five files of 1 GiB, both
// sparse on disk (a few MiB of data, the rest holes): packed, listed,
// tested and extracted with the built program, the extracted files
// compared with their sources by checksum, and sparse again (the pack
// records their hole maps). Skipped, with the reason, where the file
// system lacks the room or makes no holes; coding 5 GiB is skipped under
// the sanitizers, where it would take a quarter of an hour. The tests take
// turns (a lock file), so that their files never need the room at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "flow_test_util.h"
#include "tests/support/sanitizer.h"

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;
constexpr uint64_t k4G = uint64_t{1} << 32;

// Runs over gigabytes: long enough for coding 5 GiB on a slow machine.
RunOptions Long(bool discardOutput) {
  RunOptions options;
  options.timeoutSeconds = 1200;
  options.discardOutput = discardOutput;
  return options;
}

// Free bytes of the file system holding path.
uint64_t FreeBytes(const std::string& path) {
  struct statvfs s;
  return statvfs(path.c_str(), &s) == 0 ? uint64_t{s.f_bavail} * s.f_frsize : 0;
}

// Bytes of a fixed pseudo-random sequence, different for every seed.
std::string Noise(size_t size, uint32_t seed) { return Incompressible(size, seed); }

// A file of size bytes holding noise at each offset of pieces (piece bytes
// each) and holes elsewhere. False when it could not be made sparse: the
// file system then has no room for the tests' files.
bool MakeSparseFile(const std::string& path, uint64_t size, const std::vector<uint64_t>& pieces,
                    size_t piece, uint32_t seed) {
  const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
  for (size_t i = 0; ok && i < pieces.size(); ++i) {
    const std::string data = Noise(piece, seed + static_cast<uint32_t>(i));
    ok = pwrite(fd, data.data(), data.size(), static_cast<off_t>(pieces[i])) ==
         static_cast<ssize_t>(data.size());
  }
  struct stat st;
  ok = ok && fstat(fd, &st) == 0 && uint64_t(st.st_blocks) * 512 < size / 2;
  close(fd);
  return ok;
}

// A 64-bit checksum of the whole file at path, its size in *size; -1 as
// size when it cannot be read.
uint64_t FileChecksum(const std::string& path, int64_t* size) {
  *size = -1;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  std::vector<uint64_t> words(kMiB / 8);
  uint64_t hash = 0xCBF29CE484222325u;
  int64_t total = 0;
  for (;;) {
    const ssize_t n = read(fd, words.data(), kMiB);
    if (n <= 0) break;
    if (n % 8 != 0)
      std::fill(reinterpret_cast<char*>(words.data()) + n,
                reinterpret_cast<char*>(words.data()) + ((n + 7) / 8) * 8, 0);
    for (ssize_t i = 0; i < (n + 7) / 8; ++i) hash = (hash ^ words[i]) * 0x100000001B3u;
    total += n;
  }
  close(fd);
  *size = total;
  return hash;
}

// Checks that the file at copy has the size and checksum of the one at
// original, and that its holes came back (it takes less than half its size
// on disk).
void ExpectSameFile(const std::string& original, const std::string& copy) {
  int64_t originalSize, copySize;
  const uint64_t expected = FileChecksum(original, &originalSize);
  const uint64_t got = FileChecksum(copy, &copySize);
  EXPECT_EQ(originalSize, copySize) << copy;
  EXPECT_EQ(expected, got) << copy;
  struct stat st;
  ASSERT_EQ(0, stat(copy.c_str(), &st)) << copy;
  EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t(st.st_size) / 2) << copy << " is not sparse";
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Held by one large test at a time, from before its directory is made to
// after it is removed.
class TurnLock {
 public:
  TurnLock() {
    const std::string path =
        (std::filesystem::temp_directory_path() / "tessarc-large-file-test.lock").string();
    fd_ = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~TurnLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
  }
  TurnLock(const TurnLock&) = delete;
  TurnLock& operator=(const TurnLock&) = delete;

 private:
  int fd_ = -1;
};

class LargeFileTest : public ::testing::Test {
 protected:
  // Skips the test, saying why, unless bytes are free where it works.
  void NeedRoom(uint64_t bytes) {
    const uint64_t free = FreeBytes(dir_.path());
    if (free < bytes) {
      GTEST_SKIP() << "needs " << bytes / kGiB << " GiB free in " << dir_.path() << ", has "
                   << free / kGiB << " GiB";
    }
  }
  // A sparse file of size bytes, or a skip when the file system makes no
  // holes.
  void MakeSparse(const std::string& path, uint64_t size, const std::vector<uint64_t>& pieces,
                  size_t piece, uint32_t seed) {
    if (!MakeSparseFile(path, size, pieces, piece, seed)) {
      GTEST_SKIP() << "the file system holding " << path << " makes no sparse files";
    }
  }

  TurnLock turn_;  // first: taken before dir_ is made, given back after it goes
  TempDir dir_;
};

// The 5 GiB file of the tests: data at its start, across the 4 GiB line and
// at its end.
constexpr uint64_t kFiveGiB = 5 * kGiB;
const std::vector<uint64_t> kFivePieces = {0, kMiB, 2 * kMiB, k4G - kMiB / 2, kFiveGiB - kMiB};

// A file of 5 GiB stored raw: the archive passes 4 GiB, every step exact.
TEST_F(LargeFileTest, FileOf5GiBStoredRaw) {
  constexpr uint64_t kSize = kFiveGiB;
  NeedRoom(2 * kSize + kGiB);
  if (testing::Test::IsSkipped()) return;
  ASSERT_EQ(0, mkdir((dir_ / "tree").c_str(), 0755));
  MakeSparse(dir_ / "tree/five.bin", kSize, kFivePieces, kMiB, 7);
  if (testing::Test::IsSkipped()) return;
  const std::string size = std::to_string(kSize);
  const std::string source = dir_ / "tree/five.bin";

  // Raw: the archive passes 4 GiB; the progress lines count in 64 bits.
  ProgramResult r = RunTessarcWith(dir_ / "tree", {"/raw", "five.bin", "../raw.arc"}, Long(false));
  EXPECT_EQ(0, r.exitCode) << r.output.substr(0, 2000);
  EXPECT_EQ(PackLines("five.bin", kSize), Body(r));
  r = RunTessarc(dir_.path(), {"/list", "raw.arc"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_TRUE(Contains(r.output, "1 個のエントリ、元のサイズ " + size + " バイト、格納サイズ " +
                                     size + " バイト（100.0%）"))
      << r.output;
  RunOptions apart;
  apart.separateErrors = true;
  r = RunTessarcWith(dir_.path(), {"/json", "raw.arc"}, apart);
  EXPECT_TRUE(Contains(r.output, "\"size\":" + size + ",\"stored\":" + size + ",\"type\":\"raw\""))
      << r.output;
  r = RunTessarcWith(dir_.path(), {"/test", "raw.arc"}, Long(false));
  EXPECT_EQ(0, r.exitCode) << r.output;
  ASSERT_EQ(0, mkdir((dir_ / "raw").c_str(), 0755));
  r = RunTessarcWith(dir_.path(), {"/x", "raw.arc", "raw"}, Long(true));
  EXPECT_EQ(0, r.exitCode);
  ExpectSameFile(source, dir_ / "raw/five.bin");
}

// The same file coded (its noisy start would make the pack store it raw
// without /r): a small archive of a file of 5 GiB, decoded in full.
TEST_F(LargeFileTest, FileOf5GiBCoded) {
  if (kSanitized) GTEST_SKIP() << "coding 5 GiB under the sanitizers takes a quarter of an hour";
  NeedRoom(kFiveGiB + kGiB);
  if (testing::Test::IsSkipped()) return;
  ASSERT_EQ(0, mkdir((dir_ / "tree").c_str(), 0755));
  MakeSparse(dir_ / "tree/five.bin", kFiveGiB, kFivePieces, kMiB, 7);
  if (testing::Test::IsSkipped()) return;
  const std::string source = dir_ / "tree/five.bin";
  ProgramResult r = RunTessarcWith(
      dir_ / "tree", {"/zelka", "/r", "/time", "/j", "2", "five.bin", "../coded.arc"}, Long(false));
  EXPECT_EQ(0, r.exitCode) << r.output;
  struct stat st;
  ASSERT_EQ(0, stat((dir_ / "coded.arc").c_str(), &st));
  EXPECT_LT(st.st_size, 64 * 1024 * 1024);
  r = RunTessarc(dir_.path(), {"/list", "coded.arc"});
  EXPECT_TRUE(Contains(r.output, std::to_string(kFiveGiB))) << r.output;
  EXPECT_TRUE(Contains(r.output, "zelka_code")) << r.output;
  r = RunTessarcWith(dir_.path(), {"/test", "coded.arc"}, Long(true));
  EXPECT_EQ(0, r.exitCode);
  ASSERT_EQ(0, mkdir((dir_ / "coded").c_str(), 0755));
  r = RunTessarcWith(dir_.path(), {"/x", "/j", "2", "coded.arc", "coded"}, Long(true));
  EXPECT_EQ(0, r.exitCode);
  ExpectSameFile(source, dir_ / "coded/five.bin");
}

// Five files of 1 GiB and a small one after them: an archive of more than
// 5 GiB whose later records lie beyond 4 GiB, extracted whole, again with
// /keep (nothing replaced), updated with one more file, and extracted by
// selectors that take the files beyond 5 GiB.
TEST_F(LargeFileTest, ArchiveOver4GiBFromSeveralFiles) {
  NeedRoom(11 * kGiB);
  if (testing::Test::IsSkipped()) return;
  ASSERT_EQ(0, mkdir((dir_ / "tree").c_str(), 0755));
  for (int i = 1; i <= 5; ++i) {
    MakeSparse(dir_ / ("tree/f" + std::to_string(i) + ".bin"), kGiB, {0, kGiB - kMiB}, kMiB,
               static_cast<uint32_t>(10 * i));
    if (testing::Test::IsSkipped()) return;
  }
  WriteFile(dir_ / "tree/small.txt", "after five GiB\n");
  ProgramResult r =
      RunTessarcWith(dir_ / "tree", {"/raw", "/j", "2", "/d", "*", "../five.arc"}, Long(true));
  EXPECT_EQ(0, r.exitCode);
  struct stat st;
  ASSERT_EQ(0, stat((dir_ / "five.arc").c_str(), &st));
  EXPECT_GT(uint64_t(st.st_size), 5 * kGiB);
  r = RunTessarc(dir_.path(), {"/list", "five.arc"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  const std::string total = std::to_string(5 * kGiB + 15);
  EXPECT_TRUE(Contains(r.output, "6 個のエントリ、元のサイズ " + total)) << r.output;
  r = RunTessarcWith(dir_.path(), {"/test", "five.arc"}, Long(true));
  EXPECT_EQ(0, r.exitCode);

  ASSERT_EQ(0, mkdir((dir_ / "x").c_str(), 0755));
  r = RunTessarcWith(dir_.path(), {"/x", "/j", "2", "five.arc", "x"}, Long(true));
  EXPECT_EQ(0, r.exitCode);
  for (int i = 1; i <= 5; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    ExpectSameFile(dir_ / ("tree/" + name), dir_ / ("x/" + name));
  }
  EXPECT_EQ("after five GiB\n", ReadFile(dir_ / "x/small.txt"));
  r = RunTessarcWith(dir_.path(), {"/x", "/keep", "five.arc", "x"}, Long(false));
  EXPECT_EQ(0, r.exitCode);
  EXPECT_TRUE(Contains(r.output, "x/f5.bin は既にあるため、そのままにしました。")) << r.output;
  for (int i = 1; i <= 5; ++i) std::remove((dir_ / ("x/f" + std::to_string(i) + ".bin")).c_str());

  // An update copies the records of 1 GiB as they are and adds one after
  // them; a selector takes the two small files from beyond 5 GiB.
  WriteFile(dir_ / "tree/two.txt", "added\n");
  r = RunTessarcWith(dir_ / "tree", {"/u", "/raw", "/j", "2", "/d", "*", "../five.arc"},
                     Long(true));
  EXPECT_EQ(0, r.exitCode);
  r = RunTessarc(dir_.path(), {"/list", "five.arc"});
  EXPECT_TRUE(Contains(r.output, "7 個のエントリ、元のサイズ " + std::to_string(5 * kGiB + 21)))
      << r.output;
  ASSERT_EQ(0, mkdir((dir_ / "y").c_str(), 0755));
  r = RunTessarc(dir_.path(), {"/x", "five.arc", "y", "small.txt", "two.txt"});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_EQ((std::map<std::string, std::string>{{"small.txt", "after five GiB\n"},
                                                {"two.txt", "added\n"}}),
            ReadTree(dir_ / "y"));
  r = RunTessarcWith(dir_.path(), {"/test", "five.arc"}, Long(true));
  EXPECT_EQ(0, r.exitCode);
}

}  // namespace
