/*
 * Checks the extra block of an archive entry in both directions: a filled EntryExtra must encode
 * to bytes worked out by hand, and those bytes must decode to the same values. A field is a 2-byte
 * tag, a 2-byte length and the value, with numbers stored low byte first. Two constant blocks are
 * shared between tests, which compare encoder output with them, decode them, or work on a copy.
 * Refusals are tested on the writing and the reading side, since each applies its bounds on its
 * own. FormatMode stands apart and turns mode bits into text.
 */
#include "archive/entry_extra.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// An empty vector may hand over a null pointer with size 0; the round trip of an empty record
// below depends on the decoder accepting that.
bool Decode(const Bytes& b, EntryExtra* extra) {
  return DecodeEntryExtra(b.data(), static_cast<uint32_t>(b.size()), extra);
}

// A block worked out by hand from the layout: mode 0100755, time
// 0x0000000123456789 s + 500 ns, real name "ab".
const Bytes kHandMade = {0x01, 0x00, 0x04, 0x00, 0xED, 0x81, 0x00, 0x00,              // mode
                         0x02, 0x00, 0x0C, 0x00, 0x89, 0x67, 0x45, 0x23, 0x01, 0x00,  // time
                         0x00, 0x00, 0xF4, 0x01, 0x00, 0x00,                          //
                         0x04, 0x00, 0x02, 0x00, 'a',  'b'};                          // name

// Encoding and decoding are each held against the fixed bytes, not against each other, so a
// mistake made the same way on both sides still shows. The mode 0100755 is 0x81ED, hence ED 81 00
// 00 in the block.
TEST(EntryExtraTest, EncodesTheDocumentedLayout) {
  EntryExtra extra;
  extra.hasMode = true;
  extra.mode = 0100755;
  extra.hasModified = true;
  extra.modifiedSeconds = 0x123456789;
  extra.modifiedNanoseconds = 500;
  extra.hasRealName = true;
  extra.realName = "ab";
  Bytes out;
  ASSERT_TRUE(EncodeEntryExtra(extra, &out));
  EXPECT_EQ(kHandMade, out);

  EntryExtra back;
  ASSERT_TRUE(Decode(kHandMade, &back));
  // The flags tell a field that was absent from one whose value is zero or empty, so the absent
  // link target is checked as well.
  EXPECT_TRUE(back.hasMode && back.hasModified && back.hasRealName && !back.hasLinkTarget);
  EXPECT_EQ(0100755u, back.mode);
  EXPECT_EQ(0x123456789, back.modifiedSeconds);
  EXPECT_EQ(500u, back.modifiedNanoseconds);
  EXPECT_EQ("ab", back.realName);
}

// Takes values at the edges of what is allowed: a text of exactly kExtraMaxValue bytes, the
// largest nanosecond count, and seconds below zero, which must keep their sign through the stored
// 8 bytes.
TEST(EntryExtraTest, RoundTripsLinksNegativeTimesAndLongTexts) {
  EntryExtra extra;
  extra.hasMode = true;
  extra.mode = 0120777;
  extra.hasModified = true;
  extra.modifiedSeconds = -86400 * 365;  // before 1970
  extra.modifiedNanoseconds = 999999999;
  extra.hasLinkTarget = true;
  extra.linkTarget = std::string(kExtraMaxValue, 'x');
  extra.hasRealName = true;
  extra.realName = "caf\xC3\xA9.txt";
  Bytes out;
  ASSERT_TRUE(EncodeEntryExtra(extra, &out));
  EntryExtra back;
  ASSERT_TRUE(Decode(out, &back));
  EXPECT_TRUE(back.IsLink());
  EXPECT_EQ(extra.modifiedSeconds, back.modifiedSeconds);
  EXPECT_EQ(extra.modifiedNanoseconds, back.modifiedNanoseconds);
  EXPECT_EQ(extra.linkTarget, back.linkTarget);
  EXPECT_EQ(extra.realName, back.realName);

  // A record with no field set is valid and takes zero bytes. Since back still holds the link and
  // name decoded above, IsEmpty also shows that decoding clears what the record held before.
  Bytes empty;
  ASSERT_TRUE(EncodeEntryExtra(EntryExtra(), &empty));
  EXPECT_TRUE(empty.empty());
  ASSERT_TRUE(Decode(empty, &back));
  EXPECT_TRUE(back.IsEmpty());
}

// Each record has a single fault, so a refusal can only come from that one: a name one byte over
// the bound, a link target flagged but empty, and nanoseconds that make up a whole second.
TEST(EntryExtraTest, RefusesValuesThatDoNotFit) {
  EntryExtra tooLong;
  tooLong.hasRealName = true;
  tooLong.realName = std::string(kExtraMaxValue + 1, 'x');
  EntryExtra emptyTarget;
  emptyTarget.hasLinkTarget = true;
  EntryExtra badTime;
  badTime.hasModified = true;
  badTime.modifiedNanoseconds = 1000000000;
  for (const EntryExtra* e : {&tooLong, &emptyTarget, &badTime}) {
    // The 9 is a marker. A refused encode must leave the caller's buffer as it was, neither
    // cleared nor partly filled.
    Bytes out = {9};
    EXPECT_FALSE(EncodeEntryExtra(*e, &out));
    EXPECT_EQ(Bytes{9}, out);
  }
}

// A reader steps over a tag it does not know by its length. Here it skips 4 + 3 bytes, then 4 + 0,
// and must find the mode field at offset 11.
TEST(EntryExtraTest, SkipsUnknownTags) {
  Bytes b = {0x99, 0x00, 0x03, 0x00, 1, 2, 3,  // a later field
             0x00, 0x00, 0x00, 0x00};          // tag 0, empty
  b.insert(b.end(), kHandMade.begin(), kHandMade.end());
  EntryExtra extra;
  ASSERT_TRUE(Decode(b, &extra));
  EXPECT_EQ(0100755u, extra.mode);
  EXPECT_EQ("ab", extra.realName);
}

TEST(EntryExtraTest, RefusesHostileBlocks) {
  // Each block breaks one rule. Some worked values: the first claims 5 bytes where 2 follow; 00 CA
  // 9A 3B is 0x3B9ACA00, or 1000000000 nanoseconds; the overlapping extents are [0, 8) and one
  // starting at 4; the last extent starts at 2^64 - 1 and is 2 long, so its end would wrap around.
  const struct {
    const char* fault;
    Bytes bytes;
  } kCases[] = {
      {"length past the end", {0x04, 0x00, 0x05, 0x00, 'a', 'b'}},
      {"huge length", {0x03, 0x00, 0xFF, 0xFF, '/'}},
      {"unknown tag past the end", {0x77, 0x00, 0x10, 0x00}},
      {"leftover bytes", {0x01, 0x00, 0x04, 0x00, 0xA4, 0x81, 0, 0, 0x01}},
      {"half a field header", {0x01, 0x00, 0x04}},
      {"mode of wrong length", {0x01, 0x00, 0x02, 0x00, 0xA4, 0x81}},
      {"time of wrong length", {0x02, 0x00, 0x08, 0x00, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"nanoseconds of a whole second",
       {0x02, 0x00, 0x0C, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xCA, 0x9A, 0x3B}},
      {"empty link target", {0x03, 0x00, 0x00, 0x00}},
      {"empty real name", {0x04, 0x00, 0x00, 0x00}},
      {"real name twice", {0x04, 0x00, 0x01, 0x00, 'a', 0x04, 0x00, 0x01, 0x00, 'b'}},
      {"mode twice",
       {0x01, 0x00, 0x04, 0x00, 0xA4, 0x81, 0, 0, 0x01, 0x00, 0x04, 0x00, 0xED, 0x41, 0, 0}},
      {"digest of wrong length", {0x05, 0x00, 0x04, 0x00, 1, 2, 3, 4}},
      {"owner of wrong length", {0x06, 0x00, 0x04, 0x00, 1, 0, 0, 0}},
      {"empty user name", {0x07, 0x00, 0x00, 0x00}},
      {"group name twice", {0x08, 0x00, 0x01, 0x00, 'a', 0x08, 0x00, 0x01, 0x00, 'b'}},
      {"empty hard link", {0x09, 0x00, 0x00, 0x00}},
      {"device of wrong length", {0x0A, 0x00, 0x04, 0x00, 1, 0, 0, 0}},
      {"extent of wrong length", {0x0B, 0x00, 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"empty extent", {0x0B, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"extents overlapping", {0x0B, 0x00, 0x20, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0,
                               0,    0,    4,    0,    0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"extent past 2^64", {0x0B, 0x00, 0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 2,    0,    0,    0,    0,    0,    0,    0}},
      {"attribute without a name", {0x0C, 0x00, 0x02, 0x00, 0, 'v'}},
      {"attribute without its zero byte", {0x0C, 0x00, 0x02, 0x00, 'n', 'v'}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fault);
    EntryExtra extra;
    extra.hasRealName = true;  // must come back reset
    EXPECT_FALSE(Decode(c.bytes, &extra));
    // Fields read before the fault must not survive either: in "leftover bytes" the mode is
    // complete and valid, yet the caller gets an empty record.
    EXPECT_TRUE(extra.IsEmpty());
  }
}

// The fields of a Unix backup, worked out by hand: digest, owner 1234:5678
// "u" "g", a hard link to "d/f", device 8:1, extents [0, 4) and [16, 20),
// attribute "user.c" = "v".
const Bytes kBackupFields = {
    0x05, 0x00, 0x08, 0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // digest
    0x06, 0x00, 0x08, 0x00, 0xD2, 0x04, 0x00, 0x00, 0x2E, 0x16, 0x00, 0x00,  // owner
    0x07, 0x00, 0x01, 0x00, 'u',                                             // user
    0x08, 0x00, 0x01, 0x00, 'g',                                             // group
    0x09, 0x00, 0x03, 0x00, 'd',  '/',  'f',                                 // hard link
    0x0A, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // device
    0x0B, 0x00, 0x20, 0x00, 0,    0,    0,    0,    0,    0,    0,    0,     // extents
    4,    0,    0,    0,    0,    0,    0,    0,    16,   0,    0,    0,     //
    0,    0,    0,    0,    4,    0,    0,    0,    0,    0,    0,    0,     //
    0x0C, 0x00, 0x08, 0x00, 'u',  's',  'e',  'r',  '.',  'c',  0,    'v',   // attribute
};

// Covers tags 5 to 12 in the order the encoder writes them. The ids show the byte order: 1234 is
// 0x04D2, stored as D2 04 00 00, and 5678 is 0x162E, stored as 2E 16 00 00.
TEST(EntryExtraTest, EncodesTheBackupFieldsAsDocumented) {
  EntryExtra extra;
  extra.hasDigest = true;
  extra.digest = 0x0102030405060708;
  extra.hasOwner = true;
  extra.userId = 1234;
  extra.groupId = 5678;
  // No flag is set for the two names, nor for the attributes below; the expected bytes contain
  // them all the same.
  extra.userName = "u";
  extra.groupName = "g";
  extra.hasHardLink = true;
  extra.hardLink = "d/f";
  extra.hasDevice = true;
  extra.deviceMajor = 8;
  extra.deviceMinor = 1;
  extra.hasSparse = true;
  // Pairs of offset and length, not start and end: {16, 4} covers [16, 20). Each takes 16 bytes,
  // so the field's length is 32, or 0x20.
  extra.extents = {{0, 4}, {16, 4}};
  extra.attributes = {{"user.c", "v"}};
  Bytes out;
  ASSERT_TRUE(EncodeEntryExtra(extra, &out));
  EXPECT_EQ(kBackupFields, out);

  EntryExtra back;
  ASSERT_TRUE(Decode(kBackupFields, &back));
  EXPECT_EQ(extra.digest, back.digest);
  EXPECT_EQ(1234u, back.userId);
  EXPECT_EQ(5678u, back.groupId);
  EXPECT_EQ("u", back.userName);
  EXPECT_EQ("g", back.groupName);
  EXPECT_EQ("d/f", back.hardLink);
  EXPECT_EQ(8u, back.deviceMajor);
  EXPECT_EQ(1u, back.deviceMinor);
  ASSERT_EQ(2u, back.extents.size());
  EXPECT_EQ(16u, back.extents[1].offset);
  ASSERT_EQ(1u, back.attributes.size());
  EXPECT_EQ("user.c", back.attributes[0].name);
  EXPECT_EQ("v", back.attributes[0].value);

  // The digest is found where the writer fills it in.
  uint32_t offset = 0;
  ASSERT_TRUE(
      FindExtraDigest(kBackupFields.data(), static_cast<uint32_t>(kBackupFields.size()), &offset));
  // The offset points at the digest's value, past the 4 bytes of tag and length, and counts from
  // the start of the block.
  EXPECT_EQ(4u, offset);
  Bytes patched = kBackupFields;
  // Overwrites the 8 value bytes in place, so the block keeps its size and a digest known only
  // later can be filled in.
  PutExtraDigest(patched.data(), offset, 0xAABBCCDDEEFF0011);
  ASSERT_TRUE(Decode(patched, &back));
  EXPECT_EQ(0xAABBCCDDEEFF0011u, back.digest);
  // A block without a digest field gives false, so a caller must check the result before using the
  // offset.
  EXPECT_FALSE(FindExtraDigest(kHandMade.data(), static_cast<uint32_t>(kHandMade.size()), &offset));
}

// The limits on counts, sizes, names and order hold for the encoder, and the count is then tried
// at its exact edge on the decoder.
TEST(EntryExtraTest, BoundsAttributesAndExtents) {
  EntryExtra many;
  many.attributes.assign(kExtraMaxAttributes + 1, {"user.a", ""});
  EntryExtra tooLong;
  // The value alone has kExtraMaxValue bytes; the name's 6 bytes and the zero byte after it come
  // on top.
  tooLong.attributes = {{"user.a", std::string(kExtraMaxValue, 'v')}};
  EntryExtra zeroInName;
  // The explicit length 3 keeps the inner zero byte. Written out, such a name would read back as
  // name "a" with value "b", a zero byte and "v", because the first zero ends the name.
  zeroInName.attributes = {{std::string("a\0b", 3), "v"}};
  EntryExtra unordered;
  unordered.hasSparse = true;
  unordered.extents = {{16, 4}, {0, 4}};
  for (const EntryExtra* e : {&many, &tooLong, &zeroInName, &unordered}) {
    Bytes out;
    EXPECT_FALSE(EncodeEntryExtra(*e, &out));
  }
  // Attribute fields past the bound refuse the block on reading too.
  Bytes block;
  // Runs to kExtraMaxAttributes inclusive and so adds one field too many. Each has 6 bytes: the
  // header, the name "a" and its zero byte, with an empty value.
  for (unsigned i = 0; i <= kExtraMaxAttributes; ++i) {
    block.insert(block.end(), {0x0C, 0x00, 0x02, 0x00, 'a', 0});
  }
  EntryExtra extra;
  EXPECT_FALSE(Decode(block, &extra));
  // Dropping the last field brings the count to the bound, which is still accepted. The fields
  // share one name, so repeated attribute fields are not refused as a second mode is.
  block.resize(block.size() - 6);
  ASSERT_TRUE(Decode(block, &extra));
  EXPECT_EQ(kExtraMaxAttributes, extra.attributes.size());
}

TEST(EntryExtraTest, FormatsModesAsListingsDo) {
  // A special bit takes the place of the execute letter: lower case if execute is set too, upper
  // case if not. So 0104755 gives "rws", while 0102644, with no group execute, gives "r-S". A file
  // type that is not recognised shows as "?".
  const struct {
    uint32_t mode;
    const char* text;
  } kCases[] = {
      {0100755, "-rwxr-xr-x"}, {0100600, "-rw-------"}, {0040750, "drwxr-x---"},
      {0120777, "lrwxrwxrwx"}, {0104755, "-rwsr-xr-x"}, {0102644, "-rw-r-Sr--"},
      {0041777, "drwxrwxrwt"}, {0041776, "drwxrwxrwT"}, {0010644, "prw-r--r--"},
      {0020660, "crw-rw----"}, {0060660, "brw-rw----"}, {0140755, "srwxr-xr-x"},
      {0030644, "?rw-r--r--"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.text, FormatMode(c.mode)) << std::oct << c.mode;
}

}  // namespace
