/*
 * Tests the checksum of file data and the entry list with its name look-up and byte form. The
 * checksum is compared with a plain reference for many splits of the same data. Look-ups are made
 * while a list grows and after it is emptied, so an index out of step with the list would show.
 * Encoded lists are checked at fixed offsets, decoded again, and then damaged one length at a
 * time.
 */
#include "archive/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tests/archive/archive_test_util.h"

namespace {

// Byte i is XORed into lane i % 4, so the fifth byte returns to lane 0: 1 ^ 5 = 4, while the other
// lanes keep 2, 3 and 4.
TEST(EntryTest, ChecksumFoldsBytesIntoFourLanes) {
  const uint8_t data[] = {1, 2, 3, 4, 5};
  EntryChecksum whole;
  whole.Update(data, 5);
  EXPECT_EQ((std::vector<uint8_t>{4, 2, 3, 4}), std::vector<uint8_t>(whole.sum, whole.sum + 4));
  EntryChecksum pieces;  // split calls continue at the right lane
  pieces.Update(data, 3);
  pieces.Update(data + 3, 2);
  EXPECT_EQ(0, memcmp(whole.sum, pieces.sum, 4));
}

// The word loop must give what the byte-by-byte definition gives, whatever
// the lengths and wherever a piece starts.
TEST(EntryTest, ChecksumMatchesTheDefinitionForAnyPieces) {
  // The sizes sit on and beside multiples of 32 and 64, where a loop over whole words hands over
  // to single bytes.
  for (size_t size : {0, 1, 3, 31, 32, 33, 63, 64, 65, 100, 1000, 16385}) {
    const archive_test::Bytes data =
        archive_test::MakeData(size, static_cast<uint32_t>(size), true);
    const archive_test::Bytes expected = archive_test::ReferenceChecksum(data);
    // The piece of size + 1 passes all the data in one call; pieces of 1, 3, 7 and 33 make later
    // calls start in other lanes.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{33}, size_t{100}, size + 1}) {
      SCOPED_TRACE(testing::Message() << size << " bytes in pieces of " << piece);
      EntryChecksum checksum;
      for (size_t done = 0; done < size; done += piece) {
        checksum.Update(data.data() + done, static_cast<unsigned>(std::min(piece, size - done)));
      }
      EXPECT_EQ(expected, archive_test::Bytes(checksum.sum, checksum.sum + 4));
      // index is the lane the next byte goes to: after 33 bytes it is 1.
      EXPECT_EQ(size % 4, checksum.index);
    }
  }
}

TEST(EntryTest, FindEntryFoldsOnlyAsciiLetters) {
  EEntryList list;
  list.Add("Readme.TXT", 0, encodeZelkaCode, nullptr);
  // 0x83 leads a two-byte character whose second byte happens to equal 'a'; folding it would merge
  // two different names.
  list.Add("\x83\x61", 0, encodeRaw, nullptr);
  EXPECT_NE(nullptr, list.FindEntry("README.txt"));
  EXPECT_EQ(nullptr, list.FindEntry("README.txu"));
  EXPECT_EQ(nullptr, list.FindEntry("\x83\x41"));  // trail byte, not a letter
  EXPECT_EQ(list[1], list.FindEntry("\x83\x61"));
}

// Look-ups go through an index that follows the list as it grows between
// them and starts again when it is emptied; the first of equal names wins.
TEST(EntryTest, FindEntryFollowsAppendsAndFindsTheFirst) {
  EEntryList list;
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    names.push_back("File" + std::to_string(i) + (i % 3 == 0 ? ".TXT" : ".txt"));
    list.Add(names.back().c_str(), 0, encodeRaw, nullptr);
    // A miss must not be remembered: File1001 is looked up in vain at i = 1000, added next, and
    // must be found in the loop below, since 1001 is a multiple of 7.
    if (i % 500 == 0) {  // looked up while still growing
      EXPECT_EQ(list[static_cast<unsigned>(i)], list.FindEntry(names.back().c_str()));
      EXPECT_EQ(nullptr, list.FindEntry(("File" + std::to_string(i + 1) + ".txt").c_str()));
    }
  }
  // For i = 7 the look-up below matches both this entry and list[7], and must return list[7].
  list.Add("FILE7.TXT", kAttributeDirectory, encodeRaw, nullptr);  // same name, later
  for (unsigned i = 0; i < 3000; i += 7) {
    std::string other = names[i];
    // isalpha says "not zero", not 1: flip the case bit of letters only.
    std::transform(other.begin(), other.end(), other.begin(), [](char c) {
      return std::isalpha(static_cast<unsigned char>(c)) ? static_cast<char>(c ^ 0x20) : c;
    });
    EXPECT_EQ(list[i], list.FindEntry(other.c_str())) << other;
  }
  list.DeleteAll();
  EXPECT_EQ(nullptr, list.FindEntry("file1.txt"));
  list.Add("second", 0, encodeRaw, nullptr);
  EXPECT_EQ(list[0], list.FindEntry("SECOND"));
  // An index kept from before DeleteAll could still lead this old name to position 0, which now
  // holds "second".
  EXPECT_EQ(nullptr, list.FindEntry("file0.txt"));
}

TEST(EntryTest, EncodeLayoutAndRoundTrip) {
  EEntryList list;
  const uint8_t time[8] = {1, 2, 3, 4, 5, 6, 0xEA, 0x07};
  EArchiveEntry* file = list.Add("a.txt", 0, encodeBshfCrypt, time);
  file->fileSize = 1234;
  file->recordPosition = 99;
  const uint8_t extra[3] = {7, 8, 9};
  file->SetExtraData(extra, 3);
  list.Add("sub", kAttributeDirectory, 0, nullptr);
  // A 4-byte count, then for each entry 40 fixed bytes, its extra data and its name with the zero:
  // 4 + 49 + 44 = 97.
  ASSERT_EQ(4u + (40 + 3 + 6) + (40 + 4), list.EncodedSize());
  std::vector<uint8_t> bytes(list.EncodedSize());
  list.Encode(bytes.data());
  EXPECT_EQ(2u, DecodeLE32(&bytes[0]));
  EXPECT_EQ(1234u, DecodeLE64(&bytes[4]));
  EXPECT_EQ(encodeBshfCrypt, DecodeLE32(&bytes[4 + 12]));
  // The extra data lies between its own length at 32 and the name length, which moves from 36 to
  // 36 + 3 = 39; the name then starts at 43.
  EXPECT_EQ(6u, DecodeLE32(&bytes[4 + 39]));  // name length includes the zero
  EXPECT_EQ(0, bytes[4 + 43 + 5]);

  EEntryList back;
  ASSERT_TRUE(back.Decode(bytes.data(), bytes.size()));
  ASSERT_EQ(2u, back.GetSize());
  EXPECT_STREQ("a.txt", back[0]->GetName());
  EXPECT_EQ(99u, back[0]->recordPosition);
  EXPECT_EQ(0, memcmp(time, back[0]->fileTime, 8));
  EXPECT_EQ(3u, back[0]->extraLength);
  EXPECT_TRUE(back[1]->IsDirectory());
  EEntryList copy;
  copy.Copy(back);
  EXPECT_STREQ("sub", copy[1]->GetName());
  // The copy holds its own name buffer instead of sharing the source's.
  EXPECT_NE(back[1]->name, copy[1]->name);
}

TEST(EntryTest, DecodeRefusesLengthsPastTheRecord) {
  EEntryList list;
  list.Add("name", 0, 0, nullptr);
  std::vector<uint8_t> good(list.EncodedSize());
  list.Encode(good.data());
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    size_t cut;
  };
  // The good record is 4 + 40 + 5 = 49 bytes, so a name length of 6 is one too many. The last case
  // rewrites the count with its own value, 1, so only the cut to 20 bytes does harm.
  const Case kCases[] = {
      {"huge count", 0, 0xFFFFFFFF, 0},           {"count one too many", 0, 2, 0},
      {"extra length past end", 4 + 32, 1000, 0}, {"name length past end", 4 + 36, 6, 0},
      {"name length 4G", 4 + 36, 0xFFFFFFFF, 0},  {"cut inside fixed part", 0, 1, 20},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    EncodeLE32(&bad[c.offset], c.value);
    if (c.cut) bad.resize(c.cut);
    EEntryList out;
    EXPECT_FALSE(out.Decode(bad.data(), bad.size()));
    // A failed decode leaves no entries behind, not even those read before the fault.
    EXPECT_EQ(0u, out.GetSize());
  }
  // A name without its zero byte is still stored terminated.
  std::vector<uint8_t> unterminated = good;
  // The last byte is the name's zero. The stored length stays 5 and now covers "nameX"; decoding
  // adds a zero and counts it, giving 6.
  unterminated.back() = 'X';
  EEntryList out;
  ASSERT_TRUE(out.Decode(unterminated.data(), unterminated.size()));
  EXPECT_STREQ("nameX", out[0]->GetName());
  EXPECT_EQ(6u, out[0]->nameLength);
}

}  // namespace
