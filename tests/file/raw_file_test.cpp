/*
 * Checks the file class that works on real files through a system handle. Most tests prepare a
 * file in the fixture's directory, run ERawFile on it, and compare return values or read the bytes
 * back with standard streams, so that the class is not its own witness. A handle can come from
 * Open, from Attach, which duplicates the caller's, or from Adopt, which takes it over. Duplicated
 * handles share one position, and after Close or a failed Open the operations report failure.
 */
#include "file/raw_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The stream closes on return, so the bytes are in the file before the test opens the path. Binary
// mode keeps them unchanged on every platform.
void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A file that cannot be opened also gives an empty string, so an empty result alone does not prove
// that the file exists.
std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RawFileTest : public ::testing::Test {
 protected:
  // A file holding "0123456789", opened read-only.
  void OpenTenBytes(ERawFile& f) {
    WriteFileBytes((dir_ / "ten"), "0123456789");
    // ASSERT needs a function returning void, hence the file passed by reference. A failure here
    // ends this helper but not the calling test.
    ASSERT_EQ(resultSuccess, f.Open((dir_ / "ten").c_str(), fileRead | fileShareRead));
  }

  TempDir dir_;
};

TEST_F(RawFileTest, CreateWriteThenReadBack) {
  ERawFile f;
  ASSERT_EQ(resultSuccess, f.Open((dir_ / "a").c_str(), fileCreate | fileWrite));
  EXPECT_EQ(unsigned{fileCreate | fileWrite}, f.openFlags);
  EXPECT_EQ(5u, f.Write("hello", 5));
  char buf[8];
  EXPECT_EQ(0u, f.Read(buf, 5));  // no read access
  f.Close();
  EXPECT_EQ("hello", FileBytes(dir_ / "a"));

  ASSERT_EQ(resultSuccess, f.Open((dir_ / "a").c_str(), fileCreate | fileWrite));
  f.Close();
  EXPECT_EQ("", FileBytes(dir_ / "a"));  // create replaces the old file
}

TEST_F(RawFileTest, ReadsStopAtTheEnd) {
  ERawFile f;
  OpenTenBytes(f);
  char buf[16];
  EXPECT_EQ(7u, f.Seek(7, fromBegin));
  EXPECT_EQ(3u, f.Read(buf, 16));
  EXPECT_EQ("789", std::string(buf, 3));
  EXPECT_EQ(0u, f.Read(buf, 16));
  EXPECT_EQ(10u, f.GetLength());
}

TEST_F(RawFileTest, SeekFollowsOriginsAndRefusesTargetsBeforeTheStart) {
  ERawFile f;
  OpenTenBytes(f);
  // The rows run in order on one open file, so each starts where the row before left it: 4, then 4
  // + 2 = 6, then -7 from 6 would be -1 and is refused. Unlike EMemoryFile, a target before the
  // start is not clamped to 0. Inserting a row changes what the later fromCurrent rows expect.
  const struct {
    int64_t offset;
    int origin;
    uint64_t expect, positionAfter;
  } kCases[] = {
      {4, fromBegin, 4, 4},
      {2, fromCurrent, 6, 6},
      {-1, fromBegin, kInvalidPosition, 6},
      {-7, fromCurrent, kInvalidPosition, 6},
      {-11, fromEnd, kInvalidPosition, 6},
      {-3, fromEnd, 7, 7},
      {5, fromEnd, 15, 15},  // beyond the end is allowed
      {0, 3, kInvalidPosition, 15},
      // Targets past the largest position, or sums that would wrap, are
      // refused before the system sees them.
      {INT64_MAX, fromCurrent, kInvalidPosition, 15},
      {INT64_MIN, fromCurrent, kInvalidPosition, 15},
      {int64_t{1} << 40, fromEnd, (uint64_t{1} << 40) + 10, (uint64_t{1} << 40) + 10},
      {INT64_MAX, fromCurrent, kInvalidPosition, (uint64_t{1} << 40) + 10},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
    EXPECT_EQ(c.expect, f.Seek(c.offset, c.origin));
    EXPECT_EQ(c.positionAfter, f.GetPosition());
  }
}

TEST_F(RawFileTest, OpenWithNoAccessAllowsOnlyQueries) {
  WriteFileBytes((dir_ / "q"), "abc");
  ERawFile f;
  ASSERT_EQ(resultSuccess, f.Open((dir_ / "q").c_str(), 0));
  CalendarTime write{};
  // Null stands for a time that is not wanted. The year starts as 0, so a non-zero year shows that
  // the call filled it in.
  EXPECT_EQ(resultSuccess, f.GetFileTime(nullptr, nullptr, &write));
  EXPECT_NE(0, write.year);
  EXPECT_EQ(3u, f.GetLength());
  char buf[4];
  EXPECT_EQ(0u, f.Read(buf, 3));
  EXPECT_EQ(0u, f.Write("x", 1));
  f.Close();
  EXPECT_EQ("abc", FileBytes(dir_ / "q"));
}

TEST_F(RawFileTest, FailedOpenClearsFlags) {
  ERawFile f;
  OpenTenBytes(f);
  // The object already has a file open with non-zero flags. The failed Open must not leave that
  // file or its flags in place.
  EXPECT_EQ(resultGeneralError, f.Open((dir_ / "missing").c_str(), fileRead));
  EXPECT_EQ(0u, f.openFlags);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  fs::create_directory(dir_ / "d");
  EXPECT_EQ(resultGeneralError, f.Open((dir_ / "d").c_str(), fileRead));
  // Tried without access flags too, since a query-only open takes a different set of flags and
  // must still refuse a directory.
  EXPECT_EQ(resultGeneralError, f.Open((dir_ / "d").c_str(), 0));
  EXPECT_EQ(resultGeneralError, f.Open(nullptr, fileRead));
}

TEST_F(RawFileTest, ClosedFileFailsEveryOperation) {
  ERawFile f;
  char buf[4];
  CalendarTime t{};
  // A marker value: if it survives the failing GetFileTime, the call did not write to its output.
  t.year = 1234;
  EXPECT_EQ(0u, f.Read(buf, 4));
  EXPECT_EQ(0u, f.Write("abcd", 4));
  EXPECT_EQ(kInvalidPosition, f.GetLength());
  EXPECT_EQ(kInvalidPosition, f.Seek(0, fromBegin));
  EXPECT_EQ(kInvalidPosition, f.GetPosition());
  EXPECT_EQ(resultGeneralError, f.SetEndOfFile());
  EXPECT_EQ(resultGeneralError, f.GetFileTime(&t, &t, &t));
  EXPECT_EQ(1234, t.year);  // untouched

  OpenTenBytes(f);
  f.Close();
  // The flags therefore do not tell whether a file is open; IsOpen does.
  EXPECT_EQ(unsigned{fileRead | fileShareRead}, f.openFlags);  // keeps its last value
  EXPECT_EQ(0u, f.Read(buf, 4));
}

TEST_F(RawFileTest, DuplicateSharesThePosition) {
  ERawFile f;
  OpenTenBytes(f);
  VRBFileObject* copy = f.Duplicate();
  ASSERT_NE(nullptr, copy);
  EXPECT_STREQ("ERawFile", copy->GetClassName());
  EXPECT_EQ(0u, copy->openFlags);
  EXPECT_STREQ(f.GetPathName().GetText(), static_cast<ERawFile*>(copy)->GetPathName().GetText());
  // Both handles share one position: moving the copy to 6 moves f, and reading one byte through f
  // puts the copy at 7. The copy works although its openFlags are 0.
  EXPECT_EQ(6u, copy->Seek(6, fromBegin));
  EXPECT_EQ(6u, f.GetPosition());
  char c;
  EXPECT_EQ(1u, f.Read(&c, 1));
  EXPECT_EQ('6', c);
  EXPECT_EQ(7u, copy->GetPosition());
  f.Close();
  EXPECT_EQ(1u, copy->Read(&c, 1));  // the copy's handle outlives the source's
  EXPECT_EQ('7', c);
  delete copy;
}

TEST_F(RawFileTest, AttachUsesADuplicateOfTheCallersHandle) {
  WriteFileBytes((dir_ / "h"), "xyz");
  platform::FileHandle handle = platform::FileOpen((dir_ / "h").c_str(), platform::kFileRead);
  ASSERT_NE(platform::kInvalidFile, handle);
  {
    // The block ends the object's life before the caller's handle is used again. It read x and y
    // through the shared position, so the caller's next byte is z, and the caller still has to
    // close its own handle.
    ERawFile f;
    ASSERT_EQ(resultSuccess, f.Attach(handle, fileRead));
    EXPECT_EQ(unsigned{fileRead}, f.openFlags);
    EXPECT_TRUE(f.GetPathName().IsEmpty());
    char buf[2];
    EXPECT_EQ(2u, f.Read(buf, 2));
  }
  char c;
  EXPECT_EQ(1u, platform::FileRead(handle, &c, 1));  // still open, position shared
  EXPECT_EQ('z', c);
  platform::FileClose(handle);

  ERawFile f;
  EXPECT_EQ(resultGeneralError, f.Attach(platform::kInvalidFile, fileRead));
  EXPECT_EQ(0u, f.openFlags);
}

// Adopt takes the handle itself: the object's Close closes it.
TEST_F(RawFileTest, AdoptOwnsTheHandle) {
  WriteFileBytes((dir_ / "h"), "xyz");
  const platform::FileHandle handle =
      platform::FileOpen((dir_ / "h").c_str(), platform::kFileRead | platform::kFileShareRead);
  ASSERT_NE(platform::kInvalidFile, handle);
  ERawFile f;
  ASSERT_EQ(resultSuccess, f.Open((dir_ / "h").c_str(), fileRead | fileShareRead));
  // The object already has this file open by name. Adopt replaces that, and as a bare handle
  // brings no name, the path name becomes empty.
  f.Adopt(handle, fileRead | fileShareRead);
  EXPECT_EQ(unsigned{fileRead | fileShareRead}, f.openFlags);
  EXPECT_TRUE(f.GetPathName().IsEmpty());
  EXPECT_EQ(3u, f.GetLength());
  char buf[3];
  EXPECT_EQ(3u, f.Read(buf, 3));
  f.Close();
  EXPECT_FALSE(f.IsOpen());
  // Nothing may be opened between Close and this read: the system could give out the same handle
  // value again, and the read would then succeed.
  EXPECT_EQ(0u, platform::FileRead(handle, buf, 1));  // closed with the object
}

TEST_F(RawFileTest, SetEndOfFileCutsAndExtends) {
  ERawFile f;
  ASSERT_EQ(resultSuccess, f.Open((dir_ / "t").c_str(), fileCreate | fileRead | fileWrite));
  f.Write("0123456789", 10);
  f.Seek(4, fromBegin);
  EXPECT_EQ(resultSuccess, f.SetEndOfFile());
  EXPECT_EQ(4u, f.GetLength());
  f.Seek(8, fromBegin);
  // Seeking to 8 does not lengthen the 4-byte file; this call does, and the gap reads as zeros.
  EXPECT_EQ(resultSuccess, f.SetEndOfFile());
  f.Close();
  EXPECT_EQ(std::string("0123\0\0\0\0", 8), FileBytes(dir_ / "t"));
}

TEST_F(RawFileTest, FullPathNameIsAbsoluteWithDotsResolved) {
  fs::create_directory(dir_ / "sub");
  WriteFileBytes((dir_ / "f.txt"), "x");
  fs::path saved = fs::current_path();
  fs::current_path(dir_.path());
  ERawFile f;
  ResultCode opened = f.Open("sub\\..\\.\\sub/../f.txt", fileRead);
  // The current directory belongs to the whole process, so it is restored before the ASSERT can
  // leave the test.
  fs::current_path(saved);
  ASSERT_EQ(resultSuccess, opened);
  EXPECT_EQ((dir_ / "f.txt"), f.GetPathName().GetText());
  EXPECT_EQ((dir_ / "f.txt").size(), f.GetPathName().GetLength());
}

TEST_F(RawFileTest, FullPathNameLongerThan255BytesIsKeptWhole) {
  // Three names of 100 letters push the path past 255 bytes, while each single name stays within
  // the 255 bytes that common file systems allow.
  std::string component(100, 'n');
  fs::path deep = fs::path(dir_.path()) / component / component / component;
  fs::create_directories(deep);
  std::string name = (deep / "file.bin").string();
  ASSERT_GT(name.size(), 300u);
  ERawFile f;
  ASSERT_EQ(resultSuccess, f.Open(name.c_str(), fileCreate | fileWrite));
  EXPECT_EQ(name, f.GetPathName().GetText());
}

TEST_F(RawFileTest, CodePagePathsMapToSystemNames) {
  // ソ is 0x83 0x5C: its trail byte is not a separator.
  std::string so = (dir_ / "") + "\x83\x5C.txt";
  ERawFile f;
  ASSERT_EQ(resultSuccess, f.Open(so.c_str(), fileCreate | fileWrite));
  EXPECT_TRUE(fs::exists(fs::path(dir_.path()) / fs::u8path(u8"ソ.txt")));
  // The path name keeps the code page bytes it was given, although the name on disk is the Unicode
  // one.
  EXPECT_EQ(so, f.GetPathName().GetText());

  fs::create_directory(dir_ / "d");
  // Here 0x5C follows a plain letter rather than a lead byte, so it does separate the directory
  // from the name.
  std::string backslashed = (dir_ / "d") + "\\e.txt";
  ASSERT_EQ(resultSuccess, f.Open(backslashed.c_str(), fileCreate | fileWrite));
  EXPECT_TRUE(fs::exists(dir_ / "d/e.txt"));

  // A byte pair that is not code page 932 fails cleanly; nothing is created.
  std::string bad = (dir_ / "bad\x81\x20.txt");
  EXPECT_EQ(resultGeneralError, f.Open(bad.c_str(), fileCreate | fileWrite));
  f.Close();
  // The two entries are ソ.txt and d. The iterator does not descend, so e.txt inside d is not
  // counted.
  EXPECT_EQ(2, std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()));
}

TEST_F(RawFileTest, FileTimesAreLocalCalendarTimes) {
  std::time_t before = std::time(nullptr);
  ERawFile f;
  ASSERT_EQ(resultSuccess, f.Open((dir_ / "t").c_str(), fileCreate | fileWrite));
  f.Write("x", 1);
  CalendarTime created{}, access{}, write{};
  ASSERT_EQ(resultSuccess, f.GetFileTime(&created, &access, &write));
  for (const CalendarTime* t : {&created, &access, &write}) {
    std::tm tm{};
    // A tm counts years from 1900 and months from 0, while CalendarTime holds the full year and
    // months from 1.
    tm.tm_year = t->year - 1900;
    tm.tm_mon = t->month - 1;
    tm.tm_mday = t->day;
    tm.tm_hour = t->hour;
    tm.tm_min = t->minute;
    tm.tm_sec = t->second;
    // -1 lets mktime work out whether daylight saving time applies.
    tm.tm_isdst = -1;
    std::time_t back = std::mktime(&tm);
    // mktime takes the fields as local time, so universal time would be off by the zone's offset,
    // far more than 120 seconds. Where local time is universal time, the check cannot tell them
    // apart.
    EXPECT_LE(std::abs(std::difftime(back, before)), 120.0);  // local, not universal time
    // mktime has filled in tm_wday from the date, so this check must come after it.
    EXPECT_EQ(tm.tm_wday, t->dayOfWeek);
    EXPECT_LT(t->millisecond, 1000);
  }
}

TEST_F(RawFileTest, PositionsAndLengthsCrossThe4GiBLine) {
  // A sparse file just over 4 GiB, made through the platform layer.
  platform::FileHandle handle =
      platform::FileOpen((dir_ / "big").c_str(), platform::kFileCreate | platform::kFileWrite);
  ASSERT_NE(platform::kInvalidFile, handle);
  const uint64_t size = (uint64_t{1} << 32) + 10;
  uint64_t at;
  // FileTruncate cuts at the current position, so the seek has to succeed first. The handle is
  // closed before the skip so that both outcomes release it.
  bool made = platform::FileSeek(handle, static_cast<int64_t>(size), platform::kSeekBegin, &at) &&
              platform::FileTruncate(handle);
  platform::FileClose(handle);
  if (!made) GTEST_SKIP() << "no sparse files here";

  ERawFile f;
  ASSERT_EQ(resultSuccess, f.Open((dir_ / "big").c_str(), fileRead | fileWrite));
  EXPECT_EQ(size, f.GetLength());
  EXPECT_EQ(size, f.Seek(0, fromEnd));
  EXPECT_EQ(size - 12, f.Seek(-12, fromCurrent));  // 4 GiB - 2
  EXPECT_EQ(4u, f.Write("abcd", 4));               // across the line
  // The four bytes fill 2^32 - 2 to 2^32 + 1. A position held in 32 bits would come out as 2.
  EXPECT_EQ((uint64_t{1} << 32) + 2, f.GetPosition());
  EXPECT_EQ(size - 12, f.Seek(static_cast<int64_t>(size - 12), fromBegin));
  char buf[8];
  ASSERT_EQ(6u, f.Read(buf, 6));
  EXPECT_EQ(std::string("abcd\0\0", 6), std::string(buf, 6));
  // The read of 6 ended at 2^32 + 4, and 6 more is 2^32 + 10, the exact end, so the next read
  // gives nothing.
  EXPECT_EQ(size, f.Seek(6, fromCurrent));
  EXPECT_EQ(0u, f.Read(buf, 8));
  // Cut back below the line, then grown past it again.
  EXPECT_EQ(100u, f.Seek(100, fromBegin));
  EXPECT_EQ(resultSuccess, f.SetEndOfFile());
  EXPECT_EQ(100u, f.GetLength());
  EXPECT_EQ(size, f.Seek(static_cast<int64_t>(size), fromBegin));
  EXPECT_EQ(resultSuccess, f.SetEndOfFile());
  EXPECT_EQ(size, f.GetLength());
}

TEST_F(RawFileTest, AnswersToItsClassNames) {
  ERawFile f;
  // A name matches the class itself or one of its bases, and only in its exact spelling and case.
  EXPECT_EQ(1, f.IsKindOf("ERawFile"));
  EXPECT_EQ(1, f.IsKindOf("VRBFileObject"));
  EXPECT_EQ(1, f.IsKindOf("VRBObject"));
  EXPECT_EQ(0, f.IsKindOf("EMemoryFile"));
  EXPECT_EQ(0, f.IsKindOf("erawfile"));
  EXPECT_EQ(0, f.IsKindOf(""));
}

}  // namespace
