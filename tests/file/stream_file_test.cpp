/*
 * Checks a byte queue that can also be used as a file. Bytes written go to the back, and reads or
 * seeks remove them from the front, so the length is what remains unread and the position stays 0.
 * The object has two bases, and the tests use it through each of them, for data, class names,
 * casts and deletion.
 */
#include "file/stream_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StreamFileBufferTest, ReadsConsumeAndSeeksSkipForward) {
  EStreamFileBuffer f;
  EXPECT_EQ(unsigned{fileRead | fileWrite}, f.openFlags);
  EXPECT_EQ(3u, f.Write("abc", 3));
  char buf[4];
  EXPECT_EQ(2u, f.Read(buf, 2));
  EXPECT_EQ("ab", std::string(buf, 2));
  EXPECT_EQ(1u, f.GetLength());
  // The return value is the position, not the number of bytes skipped. The skipped c is gone for
  // good.
  EXPECT_EQ(0u, f.Seek(1, fromBegin));
  EXPECT_EQ(0u, f.GetLength());
  EXPECT_EQ(0u, f.GetPosition());
  EXPECT_EQ(resultGeneralError, f.SetEndOfFile());
}

TEST(StreamFileBufferTest, SeekSkipsExactlyTheBytesAsked) {
  const struct {
    int offset, origin;
    const char* left;
  } kCases[] = {
      {0, fromBegin, "abcdef"},  // nothing to skip is not "everything"
      {-3, fromCurrent, "abcdef"}, {2, fromCurrent, "cdef"}, {-2, fromEnd, "ef"}, {0, fromEnd, ""},
      {100, fromBegin, ""},
  };
  // An offset from the end says how much to keep: with 6 bytes queued, -2 skips 6 - 2 = 4 and
  // leaves ef. Negative skips do nothing, and skips past the end empty the queue.
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
    EStreamFileBuffer f;
    f.Write("abc", 3);
    f.GetWriteBuffer(5000);  // "def" lands on a second page
    f.Write("def", 3);
    EXPECT_EQ(0u, f.Seek(c.offset, c.origin));
    std::string left(f.GetLength(), '\0');
    f.Read(&left[0], static_cast<unsigned>(left.size()));
    EXPECT_EQ(c.left, left);
  }
}

TEST(StreamFileBufferTest, AnswersForBothBasesAndCastsToTheQueuePart) {
  EStreamFileBuffer f;
  for (const char* name : {"EStreamFileBuffer", "VRBFileObject", "VRBObject", "EStreamBuffer"}) {
    EXPECT_EQ(1, f.IsKindOf(name)) << name;
  }
  EXPECT_EQ(0, f.IsKindOf("EMemoryFile"));
  EXPECT_EQ(0, f.IsKindOf(nullptr));
  EXPECT_STREQ("EStreamFileBuffer", f.GetClassName());
  EStreamBuffer* queue = &f;
  // The queue base lies at another address inside the object, so DynamicCast has to adjust the
  // pointer for that name; returning the object's own address would be wrong.
  EXPECT_NE(static_cast<void*>(&f), static_cast<void*>(queue));
  EXPECT_EQ(static_cast<void*>(queue), f.DynamicCast("EStreamBuffer"));
  EXPECT_EQ(static_cast<void*>(&f), f.DynamicCast("VRBFileObject"));
  EXPECT_EQ(static_cast<void*>(&f), f.DynamicCast("VRBObject"));
  EXPECT_EQ(static_cast<void*>(&f), f.DynamicCast("EStreamFileBuffer"));
  EXPECT_EQ(nullptr, f.DynamicCast("ERawFile"));
  // Seen through its queue part, the object still knows what it is.
  EXPECT_STREQ("EStreamFileBuffer", queue->GetClassName());
  EXPECT_EQ(1, queue->IsKindOf("VRBFileObject"));
}

TEST(StreamFileBufferTest, QueueOperationsAndFileViewAgree) {
  EStreamFileBuffer f;
  f.Write("hello", 5);
  EStreamBuffer& queue = f;
  unsigned count = 0;
  const unsigned char* p = queue.GetReadBuffer(0, &count);
  EXPECT_EQ("hello", std::string(reinterpret_cast<const char*>(p), count));
  // The text is copied out above before this call, because the bytes leave the queue here.
  queue.CommitRead(2);
  EXPECT_EQ(3u, f.GetLength());
  EXPECT_EQ(3u, queue.GetLength());
}

TEST(StreamFileBufferTest, DuplicateIsEmptyAndDeletesThroughEitherBase) {
  EStreamFileBuffer f;
  f.Write("abc", 3);
  VRBFileObject* copy = f.Duplicate();
  ASSERT_NE(nullptr, copy);
  EXPECT_STREQ("EStreamFileBuffer", copy->GetClassName());
  EXPECT_EQ(0u, copy->GetLength());
  copy->Write("xy", 2);
  EXPECT_EQ(3u, f.GetLength());
  delete copy;

  EStreamBuffer* queue = new EStreamFileBuffer;
  queue->Write("z", 1);
  // Deleting through the second base needs a virtual destructor there, as the pointer is not the
  // start of the object.
  delete queue;
}

}  // namespace
