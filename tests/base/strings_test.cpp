#include "base/strings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(StringsTest, GrowthRuleOnBuildAndAppend) {
  EString s("ABCDEFGH");
  EXPECT_EQ(8u, s.GetLength());
  EXPECT_EQ(13u, s.GetCapacity());
  EWideString w(u"ABCDEFGH");
  w += u"1234";
  EXPECT_EQ(13u, w.GetCapacity());
  w += u"5";
  EXPECT_EQ(20u, w.GetCapacity());
  EXPECT_EQ(0, w.Compare(u"ABCDEFGH12345"));
  EString copy(s);
  EXPECT_EQ(13u, copy.GetCapacity());
}

TEST(StringsTest, MidLeftRight) {
  EString s("abcdef");
  EXPECT_STREQ("cdef", s.Mid(2, 100).GetText());
  EXPECT_EQ(nullptr, s.Mid(6, 1).GetBuffer());
  EXPECT_EQ(nullptr, s.Mid(9, -1).GetBuffer());
  EXPECT_STREQ("ab", s.Left(2).GetText());
  EXPECT_STREQ("abcdef", s.Left(10).GetText());
  EXPECT_STREQ("ef", s.Right(2).GetText());
  EXPECT_STREQ("abcdefgh", (s + "gh").GetText());
  EXPECT_STREQ("abcdefabcdef", (s + s).GetText());
}

TEST(StringsTest, FileNameAndDirectoryAreLeadByteAware) {
  EString path("dir\\sub/file.txt");
  EXPECT_STREQ("file.txt", path.GetFileName());
  EString plain("file");
  EXPECT_STREQ("file", plain.GetFileName());
  EString so("\x83\x5Cx");  // a double-byte character whose trail is '\'
  EXPECT_EQ(so.GetText(), so.GetFileName());
  EString dangling("a\\\x83");  // lead byte at the very end
  EXPECT_STREQ("\x83", dangling.GetFileName());
  EString empty;
  EXPECT_STREQ("", empty.GetFileName());
  EXPECT_EQ(16u, empty.GetCapacity());
  EXPECT_STREQ("a\\b\\", EString("a\\b\\c").GetDirectory().GetText());
  EXPECT_STREQ("", EString("c").GetDirectory().GetText());
}

TEST(StringsTest, Comparisons) {
  EString abc("abc");
  EXPECT_EQ(0, abc.CompareNoCase("ABC"));
  EXPECT_NE(0, abc.Compare("ABC"));
  EXPECT_GT(abc.Compare(nullptr), 0);
  EString empty;
  EXPECT_EQ(0, empty.Compare(""));
  EXPECT_EQ(0, empty.Compare(nullptr));
  EXPECT_LT(EWideString(u"a").Compare(u"b"), 0);
  EXPECT_GT(EWideString(u"\xFF01").Compare(u"a"), 0);
}

TEST(StringsTest, NameComparisonTreatsNullAsEmpty) {
  EXPECT_EQ(0, CompareStrings(nullptr, nullptr));
  EXPECT_EQ(0, CompareStrings(nullptr, ""));
  EXPECT_LT(CompareStrings(nullptr, "a"), 0);
  EXPECT_GT(CompareStrings("\xFF", "a"), 0);  // bytes compare unsigned
  EXPECT_EQ(0, CompareStringsNoCase("abc", "ABC"));
  EXPECT_NE(0, CompareStringsNoCase("\x83\x61", "\x83\x41"));  // trail bytes never fold
  EXPECT_EQ(0, CompareStringsNoCase("\x83\x61z", "\x83\x61Z"));
}

// One walker decides where a double-byte character ends, for splitting file
// names, for refusing separators in entry names and for folding case: a lead
// byte pairs only with a valid trail byte (0x40-0x7E, 0x80-0xFC), so a lead
// byte before '/' or 0x7F stands alone and the separator still counts.
TEST(StringsTest, OneCharacterRuleForSplittingAndFolding) {
  const struct {
    const char* text;
    unsigned firstLength;
    const char* fileName;  // of "d/" + text
  } kCases[] = {
      {"\x83\x5Cz", 2, "\x83\x5Cz"},  // ソ: its trail is the byte of '\'
      {"\x95\x5C/z", 2, "z"},         // 表, then a real separator
      {"\x81\x40z", 2, "\x81\x40z"},  // lowest trail byte
      {"\x81\x3F/z", 1, "z"},         // just below: not a trail
      {"\x81\x7E/z", 2, "z"},
      {"\x81\x7F/z", 1, "z"},  // 0x7F is never a trail
      {"\x81\x80z", 2, "\x81\x80z"},
      {"\xFC\xFCz", 2, "\xFC\xFCz"},  // highest lead and trail byte
      {"\xFC\xFD/z", 1, "z"},         // just above: not a trail
      {"\x83/z", 1, "z"},             // a lead byte never hides a separator
      {"\x83", 1, "\x83"},            // a lead byte at the very end
      {"a\\b", 1, "b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(c.firstLength, CharacterLength(c.text));
    EString path = EString("d/") + c.text;
    EXPECT_STREQ(c.fileName, path.GetFileName());
  }
  // A trail byte in 'a' to 'z' is not a letter; a byte after a lead byte
  // that is no trail is one.
  EXPECT_NE(0, CompareStringsNoCase("\x81\x61", "\x81\x41"));
  EXPECT_EQ(0, CompareStringsNoCase("\x81\x7F\x61", "\x81\x7F\x41"));
  EXPECT_EQ(0, CompareStringsNoCase("\x81\x3F\x61",
                                    "\x81\x3F"
                                    "A"));
}

// Name indexes rely on it: names that compare equal hash alike; those that
// differ (only a trail byte folded, say) practically never do.
TEST(StringsTest, NoCaseHashFollowsTheComparison) {
  const char* const kPairs[][2] = {{"abc", "ABC"},
                                   {"\x83\x61z", "\x83\x61Z"},
                                   {"", nullptr},
                                   {"Read Me.txt", "rEAD mE.TXT"},
                                   {"\x83\x61", "\x83\x41"},
                                   {"a\x83\x61", "A\x83\x41"},
                                   {"ab", "abc"},
                                   {"\x83", "\x83\x00"},
                                   {"[", "{"},
                                   {"\x81\x7F\x61", "\x81\x7F\x41"},
                                   {"\x81\x3F\x61",
                                    "\x81\x3F"
                                    "A"}};
  for (const auto& pair : kPairs) {
    SCOPED_TRACE(testing::Message()
                 << (pair[0] ? pair[0] : "(null)") << " / " << (pair[1] ? pair[1] : "(null)"));
    EXPECT_EQ(CompareStringsNoCase(pair[0], pair[1]) == 0,
              HashStringNoCase(pair[0]) == HashStringNoCase(pair[1]));
  }
}

TEST(StringsTest, IntegerToText) {
  const struct {
    int value;
    int width;
    const char* text;
  } kCases[] = {
      {0, 0, "0"},
      {-15, 0, "-15"},
      {2147483647, 0, "2147483647"},
      {-2147483647 - 1, 0, "-2147483648"},
      {7, 3, "007"},
      {-7, 3, "-07"},
      {12345, 2, "45"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EString s(c.value, c.width);
    EXPECT_STREQ(c.text, s.GetText());
    EXPECT_EQ(std::strlen(c.text), s.GetLength());
  }
  EXPECT_EQ(0, EWideString(-15, 0).Compare(u"-15"));
}

TEST(StringsTest, CodePageConversionBothWays) {
  EString narrow(u"テスト");
  EXPECT_EQ(6u, narrow.GetLength());
  EXPECT_STREQ("\x83\x65\x83\x58\x83\x67", narrow.GetText());
  EWideString wide("\x83\x5C\x95\x5C", 4);
  EXPECT_EQ(0, wide.Compare(u"ソ表"));
  EWideString none(static_cast<const char*>(nullptr));
  EXPECT_EQ(1u, none.GetCapacity());
  EString unrepresentable(u"a\U0001F600b");
  EXPECT_STREQ("a??b", unrepresentable.GetText());  // each surrogate unit
}

TEST(StringsTest, AssignmentCases) {
  EString s("hello world");
  s = s.GetText() + 6;  // from inside its own buffer
  EXPECT_STREQ("world", s.GetText());
  EXPECT_EQ(8u, s.GetCapacity());
  s = s;
  EXPECT_STREQ("world", s.GetText());
  EString none;
  s = none;
  EXPECT_EQ(nullptr, s.GetBuffer());
  EWideString w(u"abcabc");
  EXPECT_EQ(3, w.Find(u'a', 1));
  EXPECT_EQ(-1, w.Find(u'a', 6));
}

}  // namespace
