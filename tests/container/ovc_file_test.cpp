/*
 * Checks a container of nested, length-prefixed records against byte strings built by hand.
 * Helpers assemble the expected bytes, a fixture puts them in a memory file, and the container
 * works on that file through the common file-object interface. Opening with a header means writing
 * and opening with a null header means reading; a test then enters records, moves data, leaves
 * them and closes, which completes the stored lengths. Trace messages are compared too, so a
 * silent refusal and a reported one are different results. Two small file classes add short writes
 * and positions near 64-bit limits.
 */
#include "container/ovc_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "file/memory_file.h"
#include "file/raw_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace_capture.h"

namespace {

// ---- container bytes built by hand, independent of the code under test ----

std::string LE(uint64_t v, int n) {
  // The low byte comes first: LE(0x0102, 4) gives 02 01 00 00. The count n must not exceed 8,
  // because a shift by 64 bits or more is undefined.
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

std::string Pad(std::string s, size_t n) {
  // The resize cuts as well as pads, so an identifier longer than 8 characters would lose its
  // tail. One of exactly 8, such as "DirEntry", has no terminating zero.
  s.resize(n, '\0');
  return s;
}

// A file header as a reader sees it; bytes 48..63 are left zero.
std::string FileHeader(uint32_t kind = 0x02000400, uint32_t reserved = 0,
                       const std::string& description = "ZELKA-Archive file") {
  // The explicit count of 8 keeps the two zero bytes of the signature; without it the string would
  // end after \x1A and each later field would move forward by two bytes.
  return std::string("Morvi\x1A\0\0", 8) + LE(kind, 4) + LE(reserved, 4) + Pad(description, 48);
}

// A record is a 16-byte header, 8 for the identifier and 8 for the length, followed by its data.
// The length does not count the header: Record("DirEntry", "abcde") stores 5 and takes 21 bytes.
std::string Record(const std::string& id, const std::string& data) {
  return Pad(id, 8) + LE(data.size(), 8) + data;
}

// Takes the length apart from the data, so that a header can promise more than follows it.
std::string RecordClaiming(const std::string& id, uint64_t length, const std::string& data) {
  return Pad(id, 8) + LE(length, 8) + data;
}

// The container a writer produces for content: the description's first 32
// bytes, then the root record header (zero identifier, content length).
std::string WrittenContainer(const std::string& content) {
  // The header's description field covers bytes 16 to 63, but the root record header takes over
  // its last 16. That is why the cut is at 48 and the content still starts at 64.
  return FileHeader().substr(0, 48) + std::string(8, '\0') + LE(content.size(), 8) + content;
}

// The sample tree: a "DirEntry" record, then a "filedata" record holding a
// nested level (its own "DirEntry" and "filedata" records).
const std::string kSampleContent =
    Record("DirEntry", "abcde") +
    Record("filedata", Record("DirEntry", "xyz") + Record("filedata", "1234"));

// ---- diagnostics ----

const char kHeaderReadFailed[] = "ファイルヘッダの読み込みに失敗しました。\n";
// Messages are compared whole, so the line break at the end is part of what must match.
const char kHeaderWriteFailed[] = "ファイルヘッダの書き出しに失敗しました。\n";
const char kBadHeader[] = "不正なファイルヘッダです。\n";
const char kRecordHeaderWriteFailed[] = "レコードヘッダの書き出しに失敗しました。\n";
const char kBadRecordLength[] = "不正なレコード長です。\n";

// Takes all 8 bytes, including zero padding, so a direct comparison with a plain literal works for
// names that fill the field, such as "DirEntry".
std::string Id(const OVCFile& c) {
  const OVCRecordHeader* h = c.GetRecordHeader();
  return h != nullptr ? std::string(h->identifier, 8) : "<none>";
}

// Starts at the current position, not at the start of the record, and leaves the position at the
// end. Ten bytes arrive as 7, then 3, then the 0 that stops the loop.
std::string ReadRest(VRBFileObject& f) {
  std::string out;
  char buffer[7];  // odd size: several reads per record
  for (unsigned n; (n = f.Read(buffer, sizeof(buffer))) != 0;) out.append(buffer, n);
  return out;
}

// ---- the sample tree through any file object ----

void WriteSample(OVCFile& c, VRBFileObject& file) {
  // Needs a file positioned where the container is to begin. A failed ASSERT here returns from
  // this helper alone, and the calling test carries on.
  OVCFileHeader header;
  OVCFile::InitFileHeader(header, kOVCKindArchive, nullptr);
  ASSERT_EQ(resultSuccess, c.Open(&file, &header));
  ASSERT_TRUE(c.IsWriting());
  ASSERT_EQ(resultSuccess, c.DescendRecord("DirEntry"));
  EXPECT_EQ(5u, c.Write("abcde", 5));
  // Leaving "DirEntry" first makes the next record its sibling; without this step "filedata" would
  // be nested inside it.
  c.AscendRecord();
  ASSERT_EQ(resultSuccess, c.DescendRecord("filedata"));
  ASSERT_EQ(resultSuccess, c.DescendRecord("DirEntry"));
  EXPECT_EQ(3u, c.Write("xyz", 3));
  c.AscendRecord();
  ASSERT_EQ(resultSuccess, c.DescendRecord("filedata"));
  EXPECT_EQ(4u, c.Write("1234", 4));
  c.Close();  // leaves the two open records and the root
}

// Open reads from the file's current position, so the caller must rewind first. The root length
// expected here is 76: 21 bytes for the first record and 16 + 39 for the second.
void CheckSample(OVCFile& c, VRBFileObject& file) {
  ASSERT_EQ(resultSuccess, c.Open(&file, nullptr));
  EXPECT_FALSE(c.IsWriting());
  EXPECT_EQ(kSampleContent.size(), c.GetLength());
  ASSERT_EQ(resultSuccess, c.DescendRecord(nullptr));
  EXPECT_EQ("DirEntry", Id(c));
  EXPECT_EQ("abcde", ReadRest(c));
  EXPECT_EQ(resultGeneralError, c.DescendRecord(nullptr));  // 5 bytes hold no header
  c.AscendRecord();
  ASSERT_EQ(resultSuccess, c.DescendRecord("filedata"));
  EXPECT_EQ(16u + 3 + 16 + 4, c.GetLength());
  ASSERT_EQ(resultSuccess, c.DescendRecord("filedata"));  // skips the nested "DirEntry"
  EXPECT_EQ(3u, c.GetDepth());
  EXPECT_EQ("1234", ReadRest(c));
  c.AscendRecord();
  EXPECT_EQ(resultGeneralError, c.DescendRecord(nullptr));  // end of the level
  c.AscendRecord();
  // Leaving a record puts the position just after it, and this one is the last in the root, so the
  // position equals the root's length.
  EXPECT_EQ(kSampleContent.size(), c.GetPosition());
  c.Close();
}

// ---- fixture over a memory file ----

class OVCFileTest : public ::testing::Test {
 protected:
  // The order matters: close the container, empty the file, fill it, then rewind. Writing leaves
  // the position at the end, and without the rewind Open would find no header to read.
  void Load(const std::string& bytes) {
    c_.Close();  // closing moves the file it was reading
    ASSERT_EQ(resultSuccess, mem_.Create(0));
    mem_.Write(bytes.data(), static_cast<unsigned>(bytes.size()));
    mem_.Seek(0, fromBegin);
  }
  ResultCode OpenToRead(const std::string& bytes) {
    Load(bytes);
    return c_.Open(&mem_, nullptr);
  }
  // Unlike Load, this does not close the container first, so a test that calls it repeatedly has
  // to close between rounds.
  void StartWriting(const char* description = nullptr) {
    ASSERT_EQ(resultSuccess, mem_.Create(0));
    OVCFileHeader header;
    OVCFile::InitFileHeader(header, kOVCKindArchive, description);
    ASSERT_EQ(resultSuccess, c_.Open(&mem_, &header));
  }
  // Built from pointer and length because the bytes contain zeros. After writing, call it once the
  // container is closed, since leaving the records and the root is what puts the final lengths
  // into their headers.
  std::string Bytes() {
    return std::string(reinterpret_cast<const char*>(mem_.GetBuffer()), mem_.GetLength());
  }

  TraceCapture traces_;
  // Members are destroyed in reverse order of declaration, so the container below goes first and
  // can still reach this file. Swapping the two would break that.
  EMemoryFile mem_;  // outlives the container that borrows it
  OVCFile c_;
};

// The expected file is 140 bytes: 48 of file header, 16 of root record header and 76 of content.
// Closing must also clear the open flags and leave no message.
TEST_F(OVCFileTest, ClosedWrittenContainerHasTheExactLayout) {
  ASSERT_EQ(resultSuccess, mem_.Create(0));
  WriteSample(c_, mem_);
  EXPECT_EQ(WrittenContainer(kSampleContent), Bytes());
  EXPECT_TRUE(traces_.Messages().empty());
  EXPECT_FALSE(c_.IsOpen());
  EXPECT_EQ(0u, c_.openFlags);
}

TEST_F(OVCFileTest, NestedRecordsReadBackInMemory) {
  ASSERT_EQ(resultSuccess, mem_.Create(0));
  WriteSample(c_, mem_);
  // Writing left the file position at the end, and Open does not rewind by itself.
  mem_.Seek(0, fromBegin);
  CheckSample(c_, mem_);
  EXPECT_TRUE(traces_.Messages().empty());
}

TEST(OVCFileDiskTest, NestedRecordsRoundTripOnDisk) {
  TempDir dir;
  std::string path = (dir / "sample.ovc");
  {
    // The inner scope ends the container and then the file, in that order, before the same path is
    // opened again for reading.
    ERawFile file;
    ASSERT_EQ(resultSuccess, file.Open(path.c_str(), fileCreate | fileWrite));
    OVCFile c;
    WriteSample(c, file);
  }
  ERawFile file;
  ASSERT_EQ(resultSuccess, file.Open(path.c_str(), fileRead | fileShareRead));
  std::string bytes(file.GetLength(), '\0');
  ASSERT_EQ(bytes.size(), file.Read(&bytes[0], static_cast<unsigned>(bytes.size())));
  EXPECT_EQ(WrittenContainer(kSampleContent), bytes);
  // Reading the raw bytes for the comparison moved the position to the end, so it goes back to the
  // start before the container opens the file.
  file.Seek(0, fromBegin);
  OVCFile c;
  CheckSample(c, file);
}

TEST_F(OVCFileTest, HeaderChecksOnOpen) {
  // A header is accepted when all 64 bytes are there, the 8 signature bytes match exactly and the
  // reserved word is zero; kind and description are not grounds for refusal. The last case fills
  // bytes 16 to 63 with 0xFF, which covers the root record header too, and opening still succeeds.
  const struct {
    const char* name;
    std::string bytes;
    ResultCode expect;
    const char* trace;
  } kCases[] = {
      {"empty file", "", resultGeneralError, kHeaderReadFailed},
      {"63 bytes", FileHeader().substr(0, 63), resultGeneralError, kHeaderReadFailed},
      {"wrong signature", std::string("Morvi\x1A\0\x01", 8) + FileHeader().substr(8),
       resultGeneralError, kBadHeader},
      {"lower-case signature", "morvi" + FileHeader().substr(5), resultGeneralError, kBadHeader},
      {"reserved word set", FileHeader(kOVCKindArchive, 0x100), resultGeneralError, kBadHeader},
      {"unknown kind", FileHeader(0x12345678), resultSuccess, nullptr},
      {"description not examined", FileHeader(kOVCKindArchive, 0, std::string(48, '\xFF')),
       resultSuccess, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    traces_.Clear();
    EXPECT_EQ(c.expect, OpenToRead(c.bytes));
    if (c.trace != nullptr) {
      // Exactly one message is expected, so a second report of the same failure would also fail
      // the test.
      EXPECT_EQ(std::vector<std::string>{c.trace}, traces_.Messages());
      EXPECT_EQ(0u, c_.GetDepth());  // only Close is meaningful now
      EXPECT_EQ(0u, c_.Read(nullptr, 0));
      EXPECT_EQ(resultGeneralError, c_.DescendRecord(nullptr));
    } else {
      EXPECT_TRUE(traces_.Messages().empty());
      EXPECT_EQ(1u, c_.GetDepth());
    }
    c_.Close();
  }
}

TEST_F(OVCFileTest, EmptyRootHasNoRecordAndNoMessage) {
  // Reaching the end of a level is an ordinary outcome for a reader: it gives an error result but
  // no trace message, unlike a malformed header or length.
  ASSERT_EQ(resultSuccess, OpenToRead(FileHeader()));
  EXPECT_EQ(0u, c_.GetLength());
  EXPECT_EQ(resultGeneralError, c_.DescendRecord(nullptr));
  EXPECT_TRUE(traces_.Messages().empty());
  EXPECT_EQ(0u, (c_.openFlags & fileCreate));  // the memory file's fileCreate is cleared
}

TEST_F(OVCFileTest, DescendByIdentifierSkipsOtherSiblings) {
  std::string content = Record("DirEntry", "12") + Record("other", "") + Record("filedata", "abc") +
                        Record("filedata", "second");
  // The root length stored by FileHeader() is zero, yet the records behind it are found, so that
  // field does not limit a reader.
  ASSERT_EQ(resultSuccess, OpenToRead(FileHeader() + content));
  ASSERT_EQ(resultSuccess, c_.DescendRecord("filedata"));
  EXPECT_EQ("abc", ReadRest(c_));
  c_.AscendRecord();
  ASSERT_EQ(resultSuccess, c_.DescendRecord("filedata"));
  EXPECT_EQ("second", ReadRest(c_));
  c_.AscendRecord();
  EXPECT_EQ(resultGeneralError, c_.DescendRecord("filedata"));

  // A search runs forward from the current position, so records already passed are found again
  // after going back to the start.
  c_.Seek(0, fromBegin);
  ASSERT_EQ(resultSuccess, c_.DescendRecord("other"));  // a short id is padded with zeros
  EXPECT_EQ(0u, c_.GetLength());
  c_.AscendRecord();
  EXPECT_EQ(resultSuccess, c_.DescendRecord(nullptr));  // the next, whatever its name
  EXPECT_EQ("filedata", Id(c_));
  // Seek positions are relative to the innermost open record. Without leaving "filedata" first,
  // the next line would rewind within that record instead of the root.
  c_.AscendRecord();
  c_.Seek(0, fromBegin);
  EXPECT_EQ(resultGeneralError, c_.DescendRecord("missing"));
  EXPECT_TRUE(traces_.Messages().empty());
}

TEST_F(OVCFileTest, RecordLengthsBeyondTheLargestPositionAreRejected) {
  // The value ~1 is one below all ones, which has a meaning of its own, so it must be refused like
  // the other oversized lengths. The last case shows that a record is checked while being passed
  // over, not just when it is entered.
  const struct {
    const char* name;
    std::string content;
    const char* id;
  } kCases[] = {
      {"entered", RecordClaiming("filedata", uint64_t{1} << 63, "abcd"), nullptr},
      {"high word only", RecordClaiming("filedata", uint64_t{0x80000000} << 32, "abcd"), nullptr},
      {"all ones but one", RecordClaiming("filedata", ~uint64_t{1}, "abcd"), nullptr},
      {"met while skipping", Record("DirEntry", "") + RecordClaiming("x", uint64_t{1} << 63, ""),
       "filedata"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    traces_.Clear();
    ASSERT_EQ(resultSuccess, OpenToRead(FileHeader() + c.content));
    EXPECT_EQ(resultGeneralError, c_.DescendRecord(c.id));
    EXPECT_EQ(std::vector<std::string>{kBadRecordLength}, traces_.Messages());
    EXPECT_EQ(1u, c_.GetDepth());
  }
}

// A length beyond 32 bits is a length like any other: the record is
// entered, reads and seeks stop at the end of the file, and a search that
// would skip past its parent's end stops there.
TEST_F(OVCFileTest, RecordLengthsBeyond32BitsAreEnteredAndBoundedByTheFile) {
  // The low 32 bits of this length are 2. If the length were cut to 32 bits, the read below would
  // return "ab" instead of "abcd".
  const uint64_t claimed = (uint64_t{1} << 32) + 2;
  ASSERT_EQ(resultSuccess, OpenToRead(FileHeader() + RecordClaiming("filedata", claimed, "abcd")));
  ASSERT_EQ(resultSuccess, c_.DescendRecord(nullptr));
  EXPECT_EQ(claimed, c_.GetLength());
  EXPECT_EQ("abcd", ReadRest(c_));
  EXPECT_EQ(4u, c_.Seek(0, fromEnd));  // the end of the file, not the claim
  EXPECT_EQ(4u, c_.Seek(int64_t{1} << 40, fromBegin));
  c_.AscendRecord();

  traces_.Clear();
  ASSERT_EQ(resultSuccess,
            OpenToRead(FileHeader() + Record("DirEntry", "") +
                       RecordClaiming("skipped", claimed, "") + Record("filedata", "x")));
  // Skipping the claimed length would go beyond the root's end, so the "filedata" record that
  // physically follows is not reached. The level counts as ended, without a message.
  EXPECT_EQ(resultGeneralError, c_.DescendRecord("filedata"));
  EXPECT_TRUE(traces_.Messages().empty());
  EXPECT_EQ(1u, c_.GetDepth());
}

TEST_F(OVCFileTest, AllOnesLengthRunsToTheEndOfTheFile) {
  std::string content =
      Record("DirEntry", "12") + RecordClaiming("filedata", ~uint64_t{0}, "to the end");
  ASSERT_EQ(resultSuccess, OpenToRead(FileHeader() + content));
  ASSERT_EQ(resultSuccess, c_.DescendRecord("filedata"));
  EXPECT_EQ(10u, c_.GetLength());
  // The header handed out holds the resolved length of 10, not the all-ones value stored in the
  // file.
  EXPECT_EQ(10u, c_.GetRecordHeader()->length);
  EXPECT_EQ("to the end", ReadRest(c_));
  c_.AscendRecord();

  // Such a record cannot be skipped.
  ASSERT_EQ(resultSuccess, OpenToRead(FileHeader() + RecordClaiming("x", ~uint64_t{0}, "") +
                                      Record("filedata", "")));
  // The first record already reaches the end of the file, so nothing can follow it, and the bytes
  // of the second "filedata" record belong to its data.
  EXPECT_EQ(resultGeneralError, c_.DescendRecord("filedata"));
  EXPECT_TRUE(traces_.Messages().empty());
}

TEST_F(OVCFileTest, ReadsAndSeeksStayInsideTheRecordWhileReading) {
  ASSERT_EQ(resultSuccess,
            OpenToRead(FileHeader() + Record("filedata", "0123456789") + Record("next", "zz")));
  ASSERT_EQ(resultSuccess, c_.DescendRecord(nullptr));
  char buffer[32];
  EXPECT_EQ(7u, c_.Seek(7, fromBegin));
  EXPECT_EQ(3u, c_.Read(buffer, sizeof(buffer)));
  EXPECT_EQ("789", std::string(buffer, 3));
  EXPECT_EQ(0u, c_.Read(buffer, sizeof(buffer)));
  // The rows run in order and depend on each other, starting at position 10. After {-4, fromEnd}
  // gives 6, {2, fromCurrent} gives 8, and {5, fromCurrent} would give 13 but stops at 10. Moving
  // 20 back from 10 goes below zero, which as an unsigned number is huge, so it also lands on the
  // end.
  const struct {
    int offset, origin;
    unsigned expect;
  } kSeeks[] = {
      {100, fromBegin, 10},  // past the end lands on the end
      {-4, fromEnd, 6},       {2, fromCurrent, 8},
      {5, fromCurrent, 10},   {-1, fromBegin, 10},  // the offset counts as unsigned: beyond the end
      {-20, fromCurrent, 10}, {3, 7, 3},            // unknown origin: from the beginning
  };
  for (const auto& s : kSeeks) {
    SCOPED_TRACE(testing::Message() << s.offset << " from " << s.origin);
    EXPECT_EQ(s.expect, c_.Seek(s.offset, s.origin));
    EXPECT_EQ(s.expect, c_.GetPosition());
  }
  EXPECT_EQ(10u, c_.GetLength());
  c_.Seek(8, fromBegin);
  // A container opened with a null header can still change bytes in place. From position 8 of 10
  // there is room for "AB" alone; accepting more would run into the header of "next".
  EXPECT_EQ(2u, c_.Write("ABCDEF", 6));  // overwrites, never grows
  EXPECT_EQ(10u, c_.GetLength());
  c_.AscendRecord();
  EXPECT_EQ(FileHeader() + Record("filedata", "01234567AB") + Record("next", "zz"), Bytes());
}

TEST_F(OVCFileTest, OverlongRecordsGiveShortCountsWithinTheFile) {
  // The inner record claims more than its parent, the parent more than the
  // file holds.
  std::string inner = RecordClaiming("inner", 1000, "xyz");
  std::string content = RecordClaiming("outer", 5000, inner);
  std::string bytes = FileHeader() + content;
  ASSERT_EQ(resultSuccess, OpenToRead(bytes));
  ASSERT_EQ(resultSuccess, c_.DescendRecord(nullptr));
  EXPECT_EQ(5000u, c_.GetLength());
  ASSERT_EQ(resultSuccess, c_.DescendRecord(nullptr));
  EXPECT_EQ(1000u, c_.GetLength());
  EXPECT_EQ("xyz", ReadRest(c_));
  EXPECT_EQ(3u, c_.Seek(0, fromEnd));  // the end of the file
  EXPECT_EQ(0u, c_.Write("more", 4));
  c_.AscendRecord();
  // The inner record takes 16 + 3 = 19 bytes in the file, and leaving it stops there instead of at
  // the claimed 16 + 1000.
  EXPECT_EQ(inner.size(), c_.GetPosition());
  EXPECT_EQ(resultGeneralError, c_.DescendRecord(nullptr));
  c_.AscendRecord();
  c_.Close();
  EXPECT_EQ(bytes, Bytes());  // reading moved nothing past the end of the memory file
  EXPECT_TRUE(traces_.Messages().empty());
}

TEST_F(OVCFileTest, SkippingAHugeRecordNeitherLoopsNorLeavesItsParent) {
  // The length plus the 16-byte header is exactly 2^32. In 32-bit arithmetic the sum would be 0,
  // and the search would return to the same record for ever.
  std::string level = RecordClaiming("big", 0xFFFFFFF0u, "") + Record("filedata", "x");
  ASSERT_EQ(resultSuccess, OpenToRead(FileHeader() + Record("outer", level)));
  ASSERT_EQ(resultSuccess, c_.DescendRecord("outer"));
  EXPECT_EQ(resultGeneralError, c_.DescendRecord("filedata"));
  EXPECT_TRUE(traces_.Messages().empty());
}

TEST_F(OVCFileTest, DeeplyNestedRecordsWriteAndReadBack) {
  constexpr int kDepth = 1000;
  StartWriting();
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(resultSuccess, c_.DescendRecord("level"));
    c_.Write("L", 1);
  }
  c_.Close();
  std::string content;
  // Builds from the innermost level outwards, so each round wraps the content so far. Every level
  // adds 17 bytes, which makes 17000 in all.
  for (int i = 0; i < kDepth; ++i) content = Record("level", "L" + content);
  EXPECT_EQ(WrittenContainer(content), Bytes());

  mem_.Seek(0, fromBegin);
  ASSERT_EQ(resultSuccess, c_.Open(&mem_, nullptr));
  for (int i = 0; i < kDepth; ++i) {
    // Each level's "L" stands before its nested record, so the byte has to be read before the next
    // descent; otherwise the header would be taken one byte too early.
    ASSERT_EQ(resultSuccess, c_.DescendRecord("level")) << i;
    char c;
    ASSERT_EQ(1u, c_.Read(&c, 1));
  }
  EXPECT_EQ(unsigned{kDepth + 1}, c_.GetDepth());
  EXPECT_EQ(resultGeneralError, c_.DescendRecord(nullptr));
  c_.Close();
  EXPECT_EQ(0u, c_.GetDepth());
}

TEST_F(OVCFileTest, PatchAfterSeekKeepsTheFullLength) {
  StartWriting();
  ASSERT_EQ(resultSuccess, c_.DescendRecord("DirEntry"));
  c_.Write("0123456789", 10);
  EXPECT_EQ(0u, c_.GetLength());  // plain writes do not raise the length
  // The seek raises the length to the furthest point written before it moves. Without that, the
  // two bytes patched in below would make the record look 2 bytes long instead of 10.
  EXPECT_EQ(0u, c_.Seek(0, fromBegin));
  EXPECT_EQ(10u, c_.GetLength());
  c_.Write("AB", 2);
  c_.AscendRecord();
  // The ascent goes to the end of the record's full length, not to position 2 where the patch
  // stopped, so the next record would not overwrite the remaining data.
  EXPECT_EQ(16u + 10, c_.GetPosition());  // just after the record
  c_.Close();
  EXPECT_EQ(WrittenContainer(Record("DirEntry", "AB23456789")), Bytes());
}

TEST_F(OVCFileTest, WritingSeeksRaiseTheLengthAndRefuseTargetsBeforeTheRecord) {
  StartWriting();
  ASSERT_EQ(resultSuccess, c_.DescendRecord("filedata"));
  c_.Write("abc", 3);
  // Writing differs from reading here: a target before the record is refused and the position
  // stays, while a reader given -1 from the beginning lands on the end.
  EXPECT_EQ(kInvalidPosition, c_.Seek(-1, fromBegin));
  EXPECT_EQ(kInvalidPosition, c_.Seek(-4, fromCurrent));
  EXPECT_EQ(kInvalidPosition, c_.Seek(-4, fromEnd));
  EXPECT_EQ(3u, c_.GetPosition());
  EXPECT_EQ(3u, c_.GetLength());  // raised to the position by the first seek
  // Seeking 3 past the end grows the record at once, and in the memory file the gap between 3 and
  // 6 reads as zeros.
  EXPECT_EQ(6u, c_.Seek(3, fromEnd));
  EXPECT_EQ(6u, c_.GetLength());
  c_.Close();
  EXPECT_EQ(WrittenContainer(Record("filedata", std::string("abc\0\0\0", 6))), Bytes());
}

TEST_F(OVCFileTest, SetEndOfFileCutsTheRecordAndTheFile) {
  StartWriting();
  ASSERT_EQ(resultSuccess, c_.DescendRecord("DirEntry"));
  c_.Write("keep", 4);
  c_.AscendRecord();
  ASSERT_EQ(resultSuccess, c_.DescendRecord("filedata"));
  c_.Write("0123456789", 10);
  c_.Seek(4, fromBegin);
  // Cuts at the current position, so the seek to 4 chooses what is kept: "0123" stays and the
  // other six bytes go.
  EXPECT_EQ(resultSuccess, c_.SetEndOfFile());
  EXPECT_EQ(4u, c_.GetLength());
  c_.AscendRecord();
  // Discarding a whole record: back to where it began, cut the level there.
  EXPECT_EQ(20u, c_.Seek(20, fromBegin));
  EXPECT_EQ(resultSuccess, c_.SetEndOfFile());
  c_.Close();
  EXPECT_EQ(WrittenContainer(Record("DirEntry", "keep")), Bytes());
}

TEST_F(OVCFileTest, DescriptionKeeps41BytesOfWhichTheFileKeeps32) {
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";  // 50 bytes
  OVCFileHeader header;
  // Filling the header with a nonzero pattern first shows that InitFileHeader clears the unused
  // part of the description, here the 7 bytes after the 41 that are kept.
  std::memset(&header, 0x55, sizeof(header));
  OVCFile::InitFileHeader(header, 0x03000100, text.c_str());
  EXPECT_EQ(Pad(text.substr(0, 41), 48), std::string(header.description, 48));
  EXPECT_EQ(0u, header.reserved);
  EXPECT_EQ(0x03000100u, header.fileKind);
  EXPECT_EQ(std::string("Morvi\x1A\0\0", 8),
            std::string(reinterpret_cast<char*>(header.signature), 8));

  const struct {
    uint32_t kind;
    const char* text;
  } kKinds[] = {{0x02000400, "ZELKA-Archive file"},
                {0x03000100, "Morvi Rasterized Image format"},
                {0x03001100, "DRX-3D surface attribute file"},
                {0x03001200, "DRX-3D model object file"},
                {0x02000401, "undefined OVC file"}};
  for (const auto& k : kKinds) {
    // The same header is reused for each kind, so remains of a longer earlier text would show up
    // in the comparison with zero padding. A kind without its own text gets the "undefined" one.
    OVCFile::InitFileHeader(header, k.kind, nullptr);
    EXPECT_EQ(Pad(k.text, 48), std::string(header.description, 48)) << k.text;
  }

  StartWriting(text.c_str());
  c_.Close();
  std::string bytes = Bytes();
  ASSERT_EQ(64u, bytes.size());
  EXPECT_EQ(text.substr(0, 32), bytes.substr(16, 32));
  EXPECT_EQ(std::string(16, '\0'), bytes.substr(48, 16));  // empty root record header
}

// A memory file whose writes stop after a budget of bytes. (It wraps the
// memory file: the library classes carry no run-time type information to
// derive from.)
class ShortWriteFile : public VRBFileObject {
 public:
  ShortWriteFile() { Reset(); }
  // Empties the file but leaves the budget alone, so a test sets that separately. It is a function
  // of its own because ASSERT macros need a function returning void, which a constructor is not.
  void Reset() {
    ASSERT_EQ(resultSuccess, mem_.Create(0));
    openFlags = mem_.openFlags;
  }
  unsigned budget = ~0u;

  VRBFileObject* Duplicate() override { return nullptr; }
  unsigned Read(void* buffer, unsigned count) override { return mem_.Read(buffer, count); }
  unsigned Write(const void* buffer, unsigned count) override {
    // The write is clipped to what is left and the shorter count returned, as on a full disk. With
    // a budget of 63, a 64-byte header gets 63 bytes through, and later writes get 0.
    if (count > budget) count = budget;
    budget -= count;
    return mem_.Write(buffer, count);
  }
  uint64_t GetLength() override { return mem_.GetLength(); }
  uint64_t Seek(int64_t offset, int origin) override { return mem_.Seek(offset, origin); }
  uint64_t GetPosition() override { return mem_.GetPosition(); }

 private:
  EMemoryFile mem_;
};

TEST_F(OVCFileTest, FailedHeaderWritesAreTracedAndReported) {
  ShortWriteFile file;
  OVCFileHeader header;
  OVCFile::InitFileHeader(header, kOVCKindArchive, nullptr);
  OVCFile c;
  file.budget = 63;
  EXPECT_EQ(resultGeneralError, c.Open(&file, &header));
  EXPECT_EQ(std::vector<std::string>{kHeaderWriteFailed}, traces_.Messages());
  c.Close();

  traces_.Clear();
  file.Reset();
  // Enough for the 64-byte file header and the first record header, but one byte short of the
  // second, so the failure falls on "filedata".
  file.budget = 64 + 16 + 15;
  ASSERT_EQ(resultSuccess, c.Open(&file, &header));
  ASSERT_EQ(resultSuccess, c.DescendRecord("DirEntry"));
  EXPECT_EQ(resultGeneralError, c.DescendRecord("filedata"));
  EXPECT_EQ(2u, c.GetDepth());  // nothing pushed
  EXPECT_EQ(std::vector<std::string>{kRecordHeaderWriteFailed}, traces_.Messages());

  traces_.Clear();
  file.budget = 0;
  c.AscendRecord();  // the rewrite fails, the ascent does not
  EXPECT_EQ(1u, c.GetDepth());
  // Closing rewrites the root's header and fails as well, which accounts for the second of the two
  // messages expected below.
  c.Close();
  EXPECT_EQ((std::vector<std::string>{kRecordHeaderWriteFailed, kRecordHeaderWriteFailed}),
            traces_.Messages());
}

// A file that only counts: its position starts anywhere in the 64-bit
// range, writes advance it and are logged by position.
class FarFile : public VRBFileObject {
 public:
  explicit FarFile(uint64_t start) : position_(start) { openFlags = fileCreate | fileWrite; }
  VRBFileObject* Duplicate() override { return nullptr; }
  unsigned Read(void*, unsigned) override { return 0; }
  unsigned Write(const void* buffer, unsigned count) override {
    writes.push_back({position_, std::string(static_cast<const char*>(buffer), count)});
    position_ += count;
    return count;
  }
  uint64_t GetLength() override { return position_; }
  uint64_t Seek(int64_t offset, int origin) override {
    // Positions from the end are refused here, so the container has to work out such targets
    // itself before it moves the file.
    const uint64_t target = SeekTarget(origin == fromCurrent ? position_ : 0, offset);
    if (origin == fromEnd || target == kInvalidPosition) return kInvalidPosition;
    position_ = target;
    return position_;
  }
  uint64_t GetPosition() override { return position_; }

  struct Written {
    uint64_t at;
    std::string bytes;
  };
  std::vector<Written> writes;

 private:
  uint64_t position_;
};

TEST_F(OVCFileTest, WritesNeverPassTheLargestPosition) {
  // The file header takes 0x40 bytes and the record header 0x10, so 0xFE shrinks to 0xBE and then
  // 0xAE. Exactly 0xAE bytes of data fit, and the write of 0x100 below is cut to that.
  FarFile file(kMaxFilePosition - 0xFE);
  OVCFileHeader header;
  OVCFile::InitFileHeader(header, kOVCKindArchive, nullptr);
  OVCFile c;
  ASSERT_EQ(resultSuccess, c.Open(&file, &header));
  ASSERT_EQ(resultSuccess, c.DescendRecord("filedata"));  // data from the limit - 0xAE
  std::string data(0x100, 'd');
  EXPECT_EQ(0xAEu, c.Write(data.data(), 0x100));  // up to the limit
  EXPECT_EQ(0u, c.Write(data.data(), 1));
  EXPECT_EQ(kInvalidPosition, c.Seek(0xAF, fromBegin));  // refused, nothing changes
  EXPECT_EQ(kInvalidPosition, c.Seek(INT64_MAX, fromCurrent));
  EXPECT_EQ(0xAEu, c.GetPosition());
  c.AscendRecord();
  // The header was rewritten in place.
  ASSERT_FALSE(file.writes.empty());
  EXPECT_EQ(kMaxFilePosition - 0xBE, file.writes.back().at);
  EXPECT_EQ(Pad("filedata", 8) + LE(0xAE, 8), file.writes.back().bytes);
  // Rewriting the header moves the file back, so the ascent has to return to the end of the record
  // afterwards.
  EXPECT_EQ(kMaxFilePosition, file.GetPosition());
}

// A record written across the 4 GiB line, grown past it by a seek: its
// header holds all 64 bits of the length, and the position after it is
// reached exactly.
TEST_F(OVCFileTest, RecordsCrossThe4GiBLine) {
  constexpr uint64_t k4G = uint64_t{1} << 32;
  FarFile file(k4G - 100);
  OVCFileHeader header;
  OVCFile::InitFileHeader(header, kOVCKindArchive, nullptr);
  OVCFile c;
  ASSERT_EQ(resultSuccess, c.Open(&file, &header));
  ASSERT_EQ(resultSuccess, c.DescendRecord("filedata"));  // data from 4 GiB - 20
  EXPECT_EQ(40u, c.Write(std::string(40, 'x').data(), 40));
  EXPECT_EQ(40u, c.GetPosition());
  EXPECT_EQ(file.GetPosition(), k4G + 20);
  // The high word is deliberately not zero: a length field that kept just 32 bits would store 7.
  const uint64_t far = (uint64_t{5} << 32) + 7;
  EXPECT_EQ(far, c.Seek(static_cast<int64_t>(far), fromBegin));
  EXPECT_EQ(far, c.GetLength());
  // Leaves the position one byte before the end, so the final check shows that the ascent goes by
  // the record's length and not by the current position.
  EXPECT_EQ(far - 1, c.Seek(-1, fromEnd));
  c.AscendRecord();
  ASSERT_FALSE(file.writes.empty());
  EXPECT_EQ(k4G - 100 + 64, file.writes.back().at);
  EXPECT_EQ(Pad("filedata", 8) + LE(far, 8), file.writes.back().bytes);
  EXPECT_EQ(k4G - 20 + far, file.GetPosition());
}

// A record written whole has the bytes of one entered, written and left,
// small (one write) or large, and writing goes on after it.
TEST_F(OVCFileTest, WholeRecordsAreThoseWrittenPieceByPiece) {
  for (const size_t size : {size_t{0}, size_t{5}, size_t{65536}, size_t{65537}}) {
    SCOPED_TRACE(size);
    std::string data(size, '\0');
    // Neighbouring bytes differ and the pattern repeats after 256 bytes, so lost or shifted data
    // shows up in the comparison.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + 1);
    StartWriting();
    ASSERT_EQ(resultSuccess, c_.DescendRecord("DirEntry"));
    ASSERT_EQ(3u, c_.Write("abc", 3));
    c_.AscendRecord();
    uint64_t start = 0;
    ASSERT_EQ(resultSuccess,
              c_.WriteRecord("filedata", data.data(), static_cast<unsigned>(size), &start));
    // The start reported is that of the record's header, counted within the enclosing record: the
    // "DirEntry" record before it takes 19 bytes.
    EXPECT_EQ(16u + 3, start);
    EXPECT_EQ(1u, c_.GetDepth());
    ASSERT_EQ(resultSuccess, c_.DescendRecord("filedata"));
    ASSERT_EQ(2u, c_.Write("xy", 2));
    c_.Close();
    EXPECT_EQ(WrittenContainer(Record("DirEntry", "abc") + Record("filedata", data) +
                               Record("filedata", "xy")),
              Bytes());
  }
  EXPECT_TRUE(traces_.Messages().empty());
}

// Cut short at the largest position, as Write cuts: a failure; and never
// without an identifier or a record to write into.
TEST_F(OVCFileTest, WholeRecordsNeverPassTheLargestPosition) {
  FarFile file(kMaxFilePosition - 0x60);
  OVCFileHeader header;
  OVCFile::InitFileHeader(header, kOVCKindArchive, nullptr);
  OVCFile c;
  ASSERT_EQ(resultSuccess, c.Open(&file, &header));  // the root's data from the limit - 0x20
  uint64_t start = 0;
  const std::string data(0x40, 'd');
  EXPECT_EQ(resultGeneralError, c.WriteRecord(nullptr, data.data(), 0x40, &start));
  EXPECT_EQ(resultGeneralError, c.WriteRecord("filedata", data.data(), 0x40, &start));
  EXPECT_EQ(0u, start);
  EXPECT_EQ(kMaxFilePosition, file.GetPosition());
  ASSERT_FALSE(file.writes.empty());
  // The header goes out with the full length of 0x40 although just 0x10 bytes of data fit behind
  // it. A failed WriteRecord therefore leaves a header that claims more than was written.
  EXPECT_EQ(Pad("filedata", 8) + LE(0x40, 8), file.writes[file.writes.size() - 2].bytes);
  EXPECT_EQ(std::string(0x10, 'd'), file.writes.back().bytes);
  c.Close();
  OVCFile closed;
  EXPECT_EQ(resultGeneralError, closed.WriteRecord("filedata", data.data(), 0x40, &start));
}

TEST_F(OVCFileTest, DuplicateCopiesTheRecordStack) {
  ASSERT_EQ(resultSuccess, OpenToRead(WrittenContainer(kSampleContent)));
  ASSERT_EQ(resultSuccess, c_.DescendRecord("filedata"));
  ASSERT_EQ(resultSuccess, c_.DescendRecord("filedata"));
  c_.Seek(1, fromBegin);
  VRBFileObject* copy = c_.Duplicate();
  ASSERT_NE(nullptr, copy);
  EXPECT_STREQ("OVCFile", copy->GetClassName());
  auto* dup = static_cast<OVCFile*>(copy->DynamicCast("OVCFile"));
  ASSERT_EQ(copy, dup);
  EXPECT_EQ(3u, dup->GetDepth());
  EXPECT_EQ(c_.openFlags, dup->openFlags);
  EXPECT_EQ("234", ReadRest(*dup));
  // The copy read to its end, yet this position has not moved: the two containers share neither
  // the position nor the underlying memory file.
  EXPECT_EQ(1u, c_.GetPosition());  // a memory file's duplicate is a copy
  dup->AscendRecord();
  EXPECT_EQ(resultGeneralError, dup->DescendRecord(nullptr));
  dup->AscendRecord();
  EXPECT_EQ(kSampleContent.size(), dup->GetPosition());
  delete copy;  // releases its own underlying file
  EXPECT_EQ("234", ReadRest(c_));
}

TEST_F(OVCFileTest, ClosedContainerRefusesEverything) {
  char buffer[4];
  EXPECT_EQ(0u, c_.Read(buffer, 4));
  EXPECT_EQ(0u, c_.Write("abcd", 4));
  EXPECT_EQ(0u, c_.GetLength());
  EXPECT_EQ(kInvalidPosition, c_.GetPosition());
  EXPECT_EQ(kInvalidPosition, c_.Seek(0, fromBegin));
  EXPECT_EQ(resultGeneralError, c_.SetEndOfFile());
  EXPECT_EQ(resultGeneralError, c_.DescendRecord("DirEntry"));
  c_.AscendRecord();
  EXPECT_EQ(nullptr, c_.GetRecordHeader());
  EXPECT_EQ(resultGeneralError, c_.Open(nullptr, nullptr));
  // Duplicating a closed container still yields an object, itself closed, which the caller must
  // delete.
  VRBFileObject* copy = c_.Duplicate();
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(0u, copy->Read(buffer, 4));
  delete copy;
  EXPECT_EQ(1, c_.IsKindOf("VRBFileObject"));
  EXPECT_EQ(0, c_.IsKindOf("ERawFile"));
}

TEST_F(OVCFileTest, WritingNeedsAnIdentifier) {
  StartWriting();
  // A null identifier means "the next record" to a reader, but a writer has no name to store, so
  // it is refused before anything reaches the file.
  EXPECT_EQ(resultGeneralError, c_.DescendRecord(nullptr));
  EXPECT_EQ(1u, c_.GetDepth());
  c_.Close();
  EXPECT_EQ(WrittenContainer(""), Bytes());
}

}  // namespace
