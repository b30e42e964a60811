#include "file/sync_stream_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "file/memory_file.h"

namespace {

using std::chrono::milliseconds;

// Ends the test program when a test is stuck in a wait that never returns:
// the file itself waits without a time limit.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          // The predicate guards against spurious wakeups and against done_ being set before this
          // wait begins. The result is false only if the limit passes with done_ still false.
          if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "sync stream file test stuck for %lld s\n",
                         static_cast<long long>(limit.count()));
            // A thread blocked inside the file cannot be made to fail its test, so the whole
            // process has to end.
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      // Setting the flag under the mutex keeps the notification from slipping between the waiting
      // thread's check and its sleep.
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    // Destroying a thread that is still joinable would terminate the program.
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  // Declared last so that the mutex, the condition variable and the flag exist before the thread
  // starts to use them.
  std::thread thread_;
};

// Without the i / 251 term the bytes would repeat every 256, and a block moved by that distance
// could go unnoticed. With seed 1, byte 0 is 7 and byte 256 is 8.
std::string Pattern(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return s;
}

// The sleep makes the intended interleaving likely but does not enforce it; the expected results
// hold in either order.
void Pause() { std::this_thread::sleep_for(milliseconds(20)); }

std::string ReadString(ESyncStreamFile& f, unsigned n) {
  std::string s(n, '\0');
  // Shrinks the string to the count received, so a short read shows up in comparisons.
  s.resize(f.Read(&s[0], n));
  return s;
}

class SyncStreamFileTest : public ::testing::Test {
 protected:
  // Declared before file_ and so destroyed after it, which keeps the time limit running while the
  // file is torn down.
  Watchdog watchdog_{std::chrono::seconds(60)};
  ESyncStreamFile file_;
};

TEST_F(SyncStreamFileTest, ReadSpanningTwoWritesGetsAllBytesInOneCall) {
  const std::string data = Pattern(100);
  std::thread writer([&] {
    Pause();  // the reader is waiting by now
    file_.Write(data.data(), 30);
    Pause();
    file_.Write(data.data() + 30, 70);
  });
  EXPECT_EQ(data, ReadString(file_, 100));
  writer.join();
  EXPECT_EQ(kInvalidPosition, file_.GetLength());
  EXPECT_EQ(100u, file_.GetPosition());
}

TEST_F(SyncStreamFileTest, ReadCutByFinishReturnsWhatThereIsThenZeroAtOnce) {
  file_.Reset(-1);
  EXPECT_EQ(kInvalidPosition, file_.GetLength());
  EXPECT_EQ(unsigned{fileCreate | fileRead | fileWrite}, file_.openFlags);
  const std::string data = Pattern(30);
  std::thread writer([&] {
    Pause();
    file_.Write(data.data(), 30);
    Pause();
    file_.Finish();
  });
  EXPECT_EQ(data, ReadString(file_, 100));
  writer.join();
  // No writer is left: a wait here would never end (the watchdog would say so).
  EXPECT_EQ("", ReadString(file_, 100));
  EXPECT_EQ(30u, file_.GetLength());
  EXPECT_EQ(unsigned{fileRead}, file_.openFlags);
}

TEST_F(SyncStreamFileTest, FinishWakesAReaderThatGotNothing) {
  std::thread writer([&] {
    Pause();
    EXPECT_EQ(resultSuccess, file_.SetEndOfFile());
  });
  EXPECT_EQ("", ReadString(file_, 10));
  writer.join();
  EXPECT_EQ(0u, file_.GetLength());
}

TEST_F(SyncStreamFileTest, BytesCrossPageBoundariesIntact) {
  const unsigned kPage = ESyncStreamFile::kPageSize;
  const std::string data = Pattern(3 * kPage + 10);
  // One write filling the first page and starting the second, one that
  // ends just short of the next boundary, one that crosses it.
  const unsigned pieces[] = {kPage + 100, kPage - 110, 20, kPage};
  size_t at = 0;
  for (unsigned n : pieces) {
    ASSERT_EQ(n, file_.Write(data.data() + at, n));
    at += n;
  }
  ASSERT_EQ(data.size(), at);
  file_.Finish();
  EXPECT_EQ(data.size(), file_.GetLength());
  std::string back = ReadString(file_, 7);
  back += ReadString(file_, kPage);      // crosses the first boundary
  back += ReadString(file_, 2 * kPage);  // crosses the second
  back += ReadString(file_, 100);        // the rest, short
  EXPECT_EQ(data, back);
}

TEST_F(SyncStreamFileTest, SeekBackRereadsAndSeekPastTheFinishedEndIsRefused) {
  const std::string data = Pattern(40);
  file_.Write(data.data(), 40);
  file_.Finish();
  EXPECT_EQ(data.substr(0, 25), ReadString(file_, 25));
  EXPECT_EQ(0u, file_.Seek(0, fromBegin));
  EXPECT_EQ(data.substr(0, 10), ReadString(file_, 10));
  EXPECT_EQ(5u, file_.Seek(-5, fromCurrent));
  EXPECT_EQ(30u, file_.Seek(-10, fromEnd));
  EXPECT_EQ(data.substr(30), ReadString(file_, 100));

  const struct {
    int offset, origin;
  } kRefused[] = {{50, fromBegin}, {41, fromBegin},    {1, fromEnd},
                  {-1, fromBegin}, {-41, fromCurrent}, {0, 7}};
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.offset);
    file_.Seek(12, fromBegin);
    EXPECT_EQ(12u, file_.Seek(c.offset, c.origin));
    EXPECT_EQ(12u, file_.GetPosition());
  }
  EXPECT_EQ(40u, file_.Seek(0, fromEnd));
}

TEST_F(SyncStreamFileTest, SeekWaitsForTheWriterOrItsEnd) {
  const std::string data = Pattern(50000);
  std::thread writer([&] {
    for (size_t at = 0; at < data.size(); at += 10000) {
      Pause();
      file_.Write(data.data() + at, 10000);
    }
    Pause();
    file_.Finish();
  });
  // Returns once the fourth piece has brought the written length to 40000, which covers the
  // target.
  EXPECT_EQ(35000u, file_.Seek(35000, fromBegin));
  EXPECT_EQ(data.substr(35000, 10), ReadString(file_, 10));
  // The writer finishes at 50000 before this target is written.
  EXPECT_EQ(35010u, file_.Seek(60000, fromBegin));
  writer.join();
  EXPECT_EQ(49000u, file_.Seek(-1000, fromEnd));
}

TEST_F(SyncStreamFileTest, ResetWithAKnownLengthStartsANewRun) {
  file_.Write("old", 3);
  file_.Finish();
  // Reset drops the finished run and its bytes and makes the file writable again.
  file_.Reset(100);
  EXPECT_EQ(100u, file_.GetLength());
  EXPECT_EQ(0u, file_.GetPosition());
  EXPECT_EQ(unsigned{fileCreate | fileRead | fileWrite}, file_.openFlags);
  const std::string data = Pattern(100, 2);
  std::thread writer([&] {
    Pause();
    file_.Write(data.data(), 60);
    Pause();
    file_.Write(data.data() + 60, 40);
    file_.Finish();
  });
  // From the end declared in advance: waits for the 90th byte.
  EXPECT_EQ(90u, file_.Seek(-10, fromEnd));
  // Only 10 bytes follow position 90, so this read of 50 returns when Finish is called.
  EXPECT_EQ(data.substr(90), ReadString(file_, 50));
  writer.join();
}

TEST_F(SyncStreamFileTest, DuplicateIsAMemoryFileCopyAtTheReadPosition) {
  // More than one page, so the copy has to be put together across a page boundary.
  const std::string data = Pattern(ESyncStreamFile::kPageSize + 5000);
  file_.Write(data.data(), static_cast<unsigned>(data.size()));
  file_.Finish();
  // Moves the read position to 123, which the copy must take over.
  ReadString(file_, 123);
  std::unique_ptr<VRBFileObject> copy(file_.Duplicate());
  ASSERT_NE(nullptr, copy);
  EXPECT_STREQ("EMemoryFile", copy->GetClassName());
  EXPECT_EQ(data.size(), copy->GetLength());
  EXPECT_EQ(123u, copy->GetPosition());
  copy->Seek(0, fromBegin);
  std::string back(data.size(), '\0');
  EXPECT_EQ(data.size(), copy->Read(&back[0], static_cast<unsigned>(back.size())));
  EXPECT_EQ(data, back);

  ESyncStreamFile empty;
  // This file is neither written nor finished, so Duplicate must return an empty copy without
  // waiting for a writer.
  std::unique_ptr<VRBFileObject> none(empty.Duplicate());
  ASSERT_NE(nullptr, none);
  EXPECT_EQ(0u, none->GetLength());
}

// A writer in random pieces with random pauses, a reader in random sizes
// that now and then seeks back a little and re-reads: every byte arrives in
// order and intact.
TEST_F(SyncStreamFileTest, StressRandomPiecesArriveIntact) {
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  const std::string data = Pattern(3 << 20, seed);
  std::thread writer([&] {
    std::mt19937 random(seed);
    size_t at = 0;
    while (at < data.size()) {
      size_t n = std::min<size_t>(random() % 40000, data.size() - at);
      EXPECT_EQ(n, file_.Write(data.data() + at, static_cast<unsigned>(n)));
      at += n;
      if (random() % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
    }
    file_.Finish();
  });
  std::mt19937 random(seed + 1);
  std::string back;
  std::string buffer(70000, '\0');
  bool rereadOk = true;
  for (;;) {
    if (random() % 16 == 0 && !back.empty()) {
      unsigned step = std::min<unsigned>(random() % 5000, static_cast<unsigned>(back.size()));
      EXPECT_EQ(back.size() - step, file_.Seek(-static_cast<int>(step), fromCurrent));
      std::string again(step, '\0');
      again.resize(file_.Read(&again[0], step));
      rereadOk = rereadOk && again == back.substr(back.size() - step);
    }
    unsigned want = random() % 70000;
    unsigned got = file_.Read(&buffer[0], want);
    back.append(buffer, 0, got);
    if (got < want) break;  // only at the end
  }
  writer.join();
  EXPECT_EQ(data.size(), back.size());
  EXPECT_TRUE(rereadOk);
  EXPECT_TRUE(data == back)
      << "first difference at "
      << std::mismatch(data.begin(), data.end(), back.begin(), back.end()).first - data.begin();
  EXPECT_EQ(data.size(), file_.GetLength());
}

}  // namespace
