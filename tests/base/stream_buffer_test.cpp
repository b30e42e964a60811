#include "base/stream_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Pattern(unsigned n, unsigned seed) {
  std::string s(n, '\0');
  for (unsigned i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return s;
}

std::string ReadAll(EStreamBuffer& q) {
  std::string s(q.GetLength(), '\0');
  EXPECT_EQ(s.size(), q.Read(&s[0], static_cast<unsigned>(s.size())));
  return s;
}

// Asks for room for ask bytes, fills it with bytes and queues them; returns
// the room.
unsigned char* FillRoom(EStreamBuffer& q, unsigned ask, const std::string& bytes) {
  auto* room = static_cast<unsigned char*>(q.GetWriteBuffer(ask));
  std::memcpy(room, bytes.data(), bytes.size());
  q.CommitWrite(static_cast<unsigned>(bytes.size()));
  return room;
}

// Queues a page of 10 bytes followed by a page of 20 bytes.
void QueueTwoPages(EStreamBuffer& q, const std::string& first, const std::string& second) {
  ASSERT_EQ(10u, first.size());
  ASSERT_EQ(20u, second.size());
  q.Write(first.data(), 10);
  FillRoom(q, 5000, second);  // more than the first page has left: a new page
}

TEST(StreamBufferTest, WritesFillOnePageBeforeStartingTheNext) {
  EStreamBuffer q;
  std::string data = Pattern(4196, 1);
  unsigned char* first = FillRoom(q, 10, data.substr(0, 10));
  // Exactly the room the 4096-byte page has left still fits it.
  EXPECT_EQ(first + 10, q.GetWriteBuffer(4086));
  EXPECT_EQ(4086u, q.Write(data.data() + 10, 4086));
  auto* second = static_cast<unsigned char*>(q.GetWriteBuffer(100));
  EXPECT_TRUE(second < first || second >= first + 4096);
  EXPECT_EQ(100u, q.Write(data.data() + 4096, 100));
  EXPECT_EQ(4196u, q.GetLength());

  unsigned count = 0;
  EXPECT_EQ(first, q.GetReadBuffer(4096, &count));  // whole head page, no copy
  EXPECT_EQ(4096u, count);
  EXPECT_EQ(data, ReadAll(q));
}

TEST(StreamBufferTest, ReadMoreThanQueuedEmptiesTheQueue) {
  EStreamBuffer q;
  std::string data = Pattern(30, 2);
  q.Write(data.data(), 30);
  char out[100];
  EXPECT_EQ(30u, q.Read(out, sizeof(out)));
  EXPECT_EQ(data, std::string(out, 30));
  EXPECT_EQ(0u, q.GetLength());
  unsigned count = 99;
  EXPECT_EQ(nullptr, q.GetReadBuffer(0, &count));
  EXPECT_EQ(0u, count);
}

TEST(StreamBufferTest, GetReadBufferJoinsPagesWithoutConsuming) {
  const std::string first = Pattern(10, 3), second = Pattern(20, 4), all = first + second;
  const struct {
    unsigned ask, expectCount;
  } kCases[] = {{25, 25}, {0, 30}, {30, 30}, {1000, 30}, {5, 5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ask);
    EStreamBuffer q;
    QueueTwoPages(q, first, second);
    unsigned count = 0;
    const unsigned char* p = q.GetReadBuffer(c.ask, &count);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(c.expectCount, count);
    EXPECT_EQ(all.substr(0, count), std::string(reinterpret_cast<const char*>(p), count));
    EXPECT_EQ(30u, q.GetLength());
    EXPECT_EQ(all, ReadAll(q));
  }
}

TEST(StreamBufferTest, CommitReadConsumesWhatGetReadBufferShowed) {
  EStreamBuffer q;
  const std::string first = Pattern(10, 5), second = Pattern(20, 6), all = first + second;
  QueueTwoPages(q, first, second);
  unsigned count = 0;
  q.GetReadBuffer(12, &count);
  q.CommitRead(count);
  EXPECT_EQ(18u, q.GetLength());
  EXPECT_EQ(all.substr(12), ReadAll(q));
}

TEST(StreamBufferTest, OverlongCommitsAreClippedAndKeepTheCountTrue) {
  EStreamBuffer q;
  q.GetWriteBuffer(10);
  q.CommitWrite(100000);  // more than the page can hold
  EXPECT_EQ(4096u, q.GetLength());
  std::string out(5000, '\0');
  EXPECT_EQ(4096u, q.Read(&out[0], 5000));

  std::string data = Pattern(30, 7);
  QueueTwoPages(q, data.substr(0, 10), data.substr(10));
  unsigned count = 0;
  q.GetReadBuffer(5, &count);
  q.CommitRead(1000);  // only the head page's 10 bytes can go
  EXPECT_EQ(20u, q.GetLength());
  EXPECT_EQ(data.substr(10), ReadAll(q));
}

TEST(StreamBufferTest, PageEmptiedByCommitReadIsReusedFromItsStart) {
  EStreamBuffer q;
  std::string data = Pattern(4000, 8);
  unsigned char* page = FillRoom(q, 4000, data);
  unsigned count = 0;
  q.GetReadBuffer(4000, &count);
  q.CommitRead(count);  // the page stays, its bytes all consumed
  // The room must start at the front: 200 bytes do not fit after offset 4000.
  EXPECT_EQ(page, q.GetWriteBuffer(200));
  std::string more = Pattern(200, 9);
  EXPECT_EQ(200u, q.Write(more.data(), 200));
  EXPECT_EQ(more, ReadAll(q));
}

TEST(StreamBufferTest, PartlyReadTailPageMovesItsBytesToMakeRoom) {
  EStreamBuffer q;
  std::string data = Pattern(4100, 10);
  unsigned char* page = FillRoom(q, 4000, data.substr(0, 4000));
  char sink[3990];
  EXPECT_EQ(3990u, q.Read(sink, sizeof(sink)));
  EXPECT_EQ(page + 10, q.GetWriteBuffer(100));  // 10 bytes moved to the front
  EXPECT_EQ(100u, q.Write(data.data() + 4000, 100));
  EXPECT_EQ(data.substr(3990), ReadAll(q));
}

TEST(StreamBufferTest, LargeWriteTakesOnePageInWholeGranules) {
  EStreamBuffer q;
  std::string data = Pattern(10000, 11);
  unsigned char* page = FillRoom(q, 10000, data);
  // 10000 rounds up to 12288: 2288 more bytes still fit the same page.
  EXPECT_EQ(page + 10000, q.GetWriteBuffer(2288));
  EXPECT_EQ(data, ReadAll(q));
}

TEST(StreamBufferTest, ClearReleasesEverything) {
  EStreamBuffer q;
  std::string data = Pattern(30, 12);
  QueueTwoPages(q, data.substr(0, 10), data.substr(10));
  q.Clear();
  EXPECT_EQ(0u, q.GetLength());
  unsigned count = 1;
  EXPECT_EQ(nullptr, q.GetReadBuffer(0, &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(5u, q.Write("hello", 5));
  EXPECT_EQ("hello", ReadAll(q));
}

}  // namespace
