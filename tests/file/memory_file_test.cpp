/*
 * Checks a file kept in memory: how its buffer grows, how seeks clamp, extend or fail, and how it
 * behaves when closed, duplicated, created again or loaded. Create or Load must come before any
 * transfer, since a file without a buffer moves no bytes. Reads, writes and SetEndOfFile all work
 * at one shared position, which is why the tests seek back before reading what they wrote.
 */
#include "file/memory_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Contents(EMemoryFile& f) {
  return std::string(reinterpret_cast<const char*>(f.GetBuffer()), f.GetLength());
}

TEST(MemoryFileTest, GrowthRoundsTheEndPlusTheWriteUpToPages) {
  const struct {
    unsigned createCapacity, writeCount, expectCapacity;
  } kCases[] = {
      {0, 10, 4096},        // 10 + 10
      {4096, 5000, 12288},  // 5000 + 5000
      {4096, 4096, 4096},   // fits: no growth
      {100, 4000, 8192},    // 4000 + 4000
  };
  // A write that does not fit sets the capacity to the new end plus the count once more, rounded
  // up to 4096. For 5000 bytes that is 10000, so 12288, although 8192 would hold the data.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.writeCount);
    EMemoryFile f;
    ASSERT_EQ(resultSuccess, f.Create(c.createCapacity));
    EXPECT_EQ(unsigned{fileCreate | fileRead | fileWrite}, f.openFlags);
    std::string data(c.writeCount, 'w');
    EXPECT_EQ(c.writeCount, f.Write(data.data(), c.writeCount));
    EXPECT_EQ(c.writeCount, f.GetLength());
    EXPECT_EQ(c.writeCount, f.GetPosition());
    EXPECT_EQ(c.expectCapacity, f.GetCapacity());
    EXPECT_EQ(data, Contents(f));
  }
}

TEST(MemoryFileTest, SeekClampsBelowZeroAndExtendsWithZeros) {
  EMemoryFile f;
  ASSERT_EQ(resultSuccess, f.Create(0));
  f.Write("0123456789", 10);
  EXPECT_EQ(0u, f.Seek(-5, fromBegin));
  EXPECT_EQ(8u, f.Seek(8, fromCurrent));
  EXPECT_EQ(0u, f.Seek(-20, fromCurrent));
  EXPECT_EQ(7u, f.Seek(-3, fromEnd));
  EXPECT_EQ(7u, f.Seek(100, 9));  // unknown origin leaves the position
  // The seek itself lengthens the file, 10 + 3 = 13, before anything is written.
  EXPECT_EQ(13u, f.Seek(3, fromEnd));
  EXPECT_EQ(13u, f.GetLength());
  EXPECT_EQ(std::string("0123456789\0\0\0", 13), Contents(f));
  // Room the memory cannot give: refused, nothing changes.
  EXPECT_EQ(kInvalidPosition, f.Seek(0x7FFFFFFF, fromBegin));
  // 64-bit targets: beyond any buffer (and sums that would wrap) refused,
  // far before the start taken as 0.
  EXPECT_EQ(kInvalidPosition, f.Seek(int64_t{1} << 32, fromBegin));
  EXPECT_EQ(kInvalidPosition, f.Seek(INT64_MAX, fromEnd));
  EXPECT_EQ(13u, f.GetPosition());
  EXPECT_EQ(13u, f.GetLength());
  EXPECT_EQ(0u, f.Seek(INT64_MIN, fromEnd));
  EXPECT_EQ(13u, f.GetLength());
}

TEST(MemoryFileTest, SetEndOfFileCutsAtThePosition) {
  EMemoryFile f;
  ASSERT_EQ(resultSuccess, f.Create(16));
  f.Write("0123456789", 10);
  f.Seek(4, fromBegin);
  EXPECT_EQ(resultSuccess, f.SetEndOfFile());
  EXPECT_EQ(4u, f.GetLength());
  // The cut leaves the position at 4, which is now the end, so reading without this seek would
  // return nothing.
  f.Seek(0, fromBegin);
  char buf[10];
  EXPECT_EQ(4u, f.Read(buf, 10));
  EXPECT_EQ("0123", std::string(buf, 4));
  EXPECT_EQ(0u, f.Read(buf, 10));
}

TEST(MemoryFileTest, DuplicateIsAnIndependentCopyAtItsStart) {
  EMemoryFile f;
  ASSERT_EQ(resultSuccess, f.Create(0));
  f.Write("abcdef", 6);
  VRBFileObject* copy = f.Duplicate();
  ASSERT_NE(nullptr, copy);
  EXPECT_STREQ("EMemoryFile", copy->GetClassName());
  EXPECT_EQ(0u, copy->GetPosition());
  f.Seek(0, fromBegin);
  // The two writes cover all six old bytes and grow f to 7, so a copy that shared the buffer would
  // show it. The caller owns the copy and deletes it.
  f.Write("XYZ", 3);
  f.Write("more", 4);
  char buf[16];
  EXPECT_EQ(6u, copy->Read(buf, sizeof(buf)));
  EXPECT_EQ("abcdef", std::string(buf, 6));
  delete copy;

  EMemoryFile empty;
  ASSERT_EQ(resultSuccess, empty.Create(0));
  copy = empty.Duplicate();
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(0u, copy->GetLength());
  delete copy;
}

TEST(MemoryFileTest, ClosedFileMovesNothing) {
  EMemoryFile f;
  char buf[4];
  EXPECT_EQ(0u, f.Write("abcd", 4));
  EXPECT_EQ(0u, f.Read(buf, 4));
  EXPECT_EQ(kInvalidPosition, f.Seek(0, fromBegin));
  EXPECT_EQ(resultGeneralError, f.SetEndOfFile());
  EXPECT_EQ(0u, f.GetLength());

  ASSERT_EQ(resultSuccess, f.Create(8));
  f.Write("abcd", 4);
  f.Close();
  // Close clears the flags here, whereas ERawFile keeps them after its Close.
  EXPECT_EQ(0u, f.openFlags);
  EXPECT_EQ(nullptr, f.GetBuffer());
  EXPECT_EQ(0u, f.GetLength());
  EXPECT_EQ(0u, f.Write("abcd", 4));
}

TEST(MemoryFileTest, CreateReplacesThePreviousContent) {
  EMemoryFile f;
  ASSERT_EQ(resultSuccess, f.Create(8));
  f.Write("abcd", 4);
  // No Close is needed first. The capacity becomes exactly 2, smaller than before: page rounding
  // applies to growth, not to Create.
  ASSERT_EQ(resultSuccess, f.Create(2));
  EXPECT_EQ(0u, f.GetLength());
  EXPECT_EQ(0u, f.GetPosition());
  EXPECT_EQ(2u, f.GetCapacity());
}

}  // namespace

TEST(MemoryFileLoadTest, LoadCopiesTheBytesAndRewinds) {
  const unsigned char bytes[] = {1, 2, 3};
  EMemoryFile file;
  ASSERT_EQ(resultSuccess, file.Load(bytes, 3));
  EXPECT_EQ(0u, file.GetPosition());
  EXPECT_EQ(3u, file.GetLength());
  unsigned char back[4] = {};
  EXPECT_EQ(3u, file.Read(back, 4));
  EXPECT_EQ(0, memcmp(bytes, back, 3));
  // A null pointer with a count of 0 is a valid load and leaves an empty file in place of the
  // three bytes.
  ASSERT_EQ(resultSuccess, file.Load(nullptr, 0));
  EXPECT_EQ(0u, file.GetLength());
}
