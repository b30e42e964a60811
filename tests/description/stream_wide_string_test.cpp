/*
 * Drives the wide text stream's token, delimiter, number and file readers, checking what a call
 * returns and usually where it leaves the read position, because the next call starts there. The
 * token cases run over EStreamWideString and EDocumentStream, whose rules for what belongs to a
 * word differ. Table rows build a new stream each, so no position carries over from one row to the
 * next. The loading tests use files in memory and reuse one stream, which shows what a load
 * replaces and what a failed load keeps.
 */
#include "description/stream_wide_string.h"

#include <gtest/gtest.h>

#include <string>

#include "description/document_stream.h"
#include "file/memory_file.h"
#include "tests/description/test_util.h"

namespace {

using testutil::Show;

// Every token of text as "kind:text", then the final empty read.
template <typename Stream>
std::string Tokens(const char16_t* text) {
  Stream stream(text);
  std::string out;
  for (;;) {
    // No expected string holds kind 99, so a GetToken that left kind unset would show up in the
    // result.
    int kind = 99;
    EWideString token = stream.GetToken(&kind);
    out += std::to_string(kind) + ":" + Show(token);
    if (kind == tokenNone) return out;
    out += " ";
  }
}

// In the expected strings 0 marks a word, 1 a run of punctuation, 2 a symbol on its own and -1 the
// end. The columns differ only where '.', ':' or '-' stands inside a word: "a.b" is three tokens
// to the plain stream and one to the document stream.
TEST(StreamWideStringTest, TokensByKind) {
  const struct {
    const char16_t* text;
    const char* plain;
    const char* document;
  } kCases[] = {
      {u"  ab,cd", "0:ab 2:, 0:cd -1:", "0:ab 2:, 0:cd -1:"},
      {u"==x", "1:== 0:x -1:", "1:== 0:x -1:"},
      {u"a.b", "0:a 1:. 0:b -1:", "0:a.b -1:"},
      {u"xml:lang a-b", "0:xml 1:: 0:lang 0:a 1:- 0:b -1:", "0:xml:lang 0:a-b -1:"},
      // A word begins only with a word character: a leading '.' is punctuation.
      {u".a", "1:. 0:a -1:", "1:. 0:a -1:"},
      // Symbols stand alone and end punctuation runs; '?', '_' and '@' are word characters.
      {u"*/(<>) _a?@b", "1:*/ 2:( 2:< 2:> 2:) 0:_a?@b -1:", "1:*/ 2:( 2:< 2:> 2:) 0:_a?@b -1:"},
      {u"\x65E5\x672C<x", "0:\\u{65E5}\\u{672C} 2:< 0:x -1:", "0:\\u{65E5}\\u{672C} 2:< 0:x -1:"},
      {u"a\x7F"
       u"b",
       "0:a 1:\\u{7F} 0:b -1:", "0:a 1:\\u{7F} 0:b -1:"},
      {u"   ", "-1:", "-1:"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Show(c.text, EWideString::RawLength(c.text)));
    EXPECT_EQ(c.plain, Tokens<EStreamWideString>(c.text));
    EXPECT_EQ(c.document, Tokens<EDocumentStream>(c.text));
  }
  EDocumentStream document(u"x");
  EXPECT_STREQ("EStreamWideString", document.GetClassName());
}

TEST(StreamWideStringTest, CompositesCallOverriddenPrimitives) {
  // GetToken reaches ScanToken through its slot: the document stream's word
  // rule applies to it, and ExpectToken, which uses GetToken, follows suit.
  EDocumentStream stream(u"a-b c");
  // Under the plain word rule the first token would be "a" and the match would fail, even though
  // the call goes through the base type.
  EStreamWideString& base = stream;
  EXPECT_TRUE(base.ExpectToken(u"a-b"));
  EXPECT_EQ(3u, base.GetPosition());
}

TEST(StreamWideStringTest, WordsLinesAndDelimitedStrings) {
  EStreamWideString word(u" x>y z");
  // GetWord skips leading white space and stops only at the next white space, so '>' does not
  // split the word as it would in GetToken.
  EXPECT_EQ("x>y", Show(word.GetWord()));
  EXPECT_EQ(4u, word.GetPosition());  // on the space before z

  EStreamWideString quoted(u"abc\"def");
  // The delimiter is consumed but not returned, hence position 4; without one, the rest of the
  // text is the result.
  EXPECT_EQ("abc", Show(quoted.GetStringUntil('"')));
  EXPECT_EQ(4u, quoted.GetPosition());
  EStreamWideString unquoted(u"abc");
  EXPECT_EQ("abc", Show(unquoted.GetStringUntil('"')));
  EXPECT_TRUE(unquoted.IsAtEnd());

  const struct {
    const char16_t* text;
    int result;
    unsigned position;
  } kLines[] = {
      {u"a\r\nb", 0, 3}, {u"a\n\rb", 0, 3}, {u"a\n\nb", 0, 2}, {u"a\n", 1, 2}, {u"abc", 1, 3},
  };
  // SkipLine gives 1 when it reaches the end of the text, even just after a line break. "\r\n" and
  // "\n\r" count as one break, "\n\n" as two.
  for (const auto& c : kLines) {
    SCOPED_TRACE(Show(c.text, EWideString::RawLength(c.text)));
    EStreamWideString s(c.text);
    EXPECT_EQ(c.result, s.SkipLine());
    EXPECT_EQ(c.position, s.GetPosition());
  }
}

TEST(StreamWideStringTest, MatchAndExpect) {
  EStreamWideString hit(u"  >");
  EXPECT_EQ(u'>', hit.MatchChar(u"/>"));
  EXPECT_TRUE(hit.IsAtEnd());
  EStreamWideString miss(u"  x");
  // A miss still consumes the white space before the character, but not the character itself.
  EXPECT_EQ(0, miss.MatchChar(u"/>"));
  EXPECT_EQ(2u, miss.GetPosition());
  EStreamWideString end(u"  ");
  // White space is skipped before the comparison, so a space in the set finds nothing left to
  // match.
  EXPECT_EQ(0, end.MatchChar(u" "));

  EStreamWideString prefix(u"ending");
  // The whole token must be equal, not just its beginning, and a mismatch restores the position.
  EXPECT_FALSE(prefix.ExpectToken(u"end"));
  EXPECT_EQ(0u, prefix.GetPosition());
  EXPECT_TRUE(prefix.ExpectToken(u"ending"));
  EXPECT_TRUE(prefix.IsAtEnd());
}

// The suffixes h, t, o and b select 16, 10, 8 and 2; 0 means a number without a usable suffix and
// -1 no valid number. Digits must fit the suffix: "19o" gives 0, while "102b" gives -1.
TEST(StreamWideStringTest, ProbeRadix) {
  const struct {
    const char16_t* text;
    int radix;
  } kCases[] = {
      {u"123", 0},   {u"7Fh", 16},  {u"19o", 0},   {u"17o", 8},  {u"101b", 2}, {u"1Bh", 16},
      {u"abc", -1},  {u"-12", 0},   {u"", -1},     {u"  ", -1},  {u"- ", -1},  {u"10t", 10},
      {u"1At", -1},  {u"0.8h", 16}, {u"1.5", 0},   {u"1..", -1}, {u".", -1},   {u"+ 12", 0},
      {u"102b", -1}, {u"12;", 0},   {u"FFH;", 16}, {u"x41", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Show(c.text, EWideString::RawLength(c.text)));
    EStreamWideString s(c.text);
    EXPECT_EQ(c.radix, s.ProbeRadix());
    // A failed probe may move the position, as the blank case below shows.
    if (c.radix >= 0) {
      EXPECT_EQ(0u, s.GetPosition());  // the probe consumes nothing
    }
  }
  EStreamWideString blank(u" - ");
  EXPECT_EQ(-1, blank.ProbeRadix());
  EXPECT_TRUE(blank.IsAtEnd());  // only white space after the sign remained
}

TEST(StreamWideStringTest, NumberReaders) {
  const struct {
    const char16_t* text;
    int radix;
    int64_t value;
    unsigned position;  // after the read
  } kIntegers[] = {
      {u"0Ch;", 0, 12, 3},   {u"12A", 10, 12, 2},
      {u"17", 0, 17, 2},     {u"21o", 0, 17, 3},
      {u"11h", 0, 17, 3},    {u"10001b", 0, 17, 6},
      {u" - 12", 0, -12, 5}, {u"abc", 0, 0, 0},
      {u"1.5", 0, 1, 1},     {u"FFFFFFFFFFFFFFFFFh", 0, -1, 18},  // wraps in 64 bits
  };
  // With radix 0 the suffix is consumed too: "0Ch;" stops at 3, on the semicolon. "1.5" stops at
  // the point, and "abc" consumes nothing.
  for (const auto& c : kIntegers) {
    SCOPED_TRACE(Show(c.text, EWideString::RawLength(c.text)));
    EStreamWideString s(c.text);
    EXPECT_EQ(c.value, s.GetInteger64(c.radix));
    EXPECT_EQ(c.position, s.GetPosition());
  }
  EStreamWideString big(u"4294967297");  // 2^32 + 1: GetInteger keeps the low 32 bits
  EXPECT_EQ(1, big.GetInteger(0));

  const struct {
    const char16_t* text;
    int radix;
    double value;
  } kReals[] = {
      {u"2.5", 0, 2.5},  {u"0.8h", 0, 0.5},   {u"-1.25", 0, -1.25},
      {u"1.1b", 0, 1.5}, {u"3.5.5", 10, 3.5}, {u"x", 0, 0.0},
  };
  // The radix applies to the fraction as well: "0.8h" is 8/16 and "1.1b" is 1 + 1/2. A second
  // point ends the number.
  for (const auto& c : kReals) {
    SCOPED_TRACE(Show(c.text, EWideString::RawLength(c.text)));
    EStreamWideString s(c.text);
    EXPECT_DOUBLE_EQ(c.value, s.GetReal(c.radix));
  }
}

TEST(StreamWideStringTest, ConstructionAndAssignment) {
  EStreamWideString s(u"abc def");
  (void)s.GetToken();
  EStreamWideString copy(s);
  // The copy takes over the read position along with the text, whereas assigning a plain string
  // starts again at 0.
  EXPECT_EQ(3u, copy.GetPosition());
  EXPECT_EQ("def", Show(copy.GetToken()));
  copy = EWideString(u"xyz");
  EXPECT_EQ(0u, copy.GetPosition());
  EStreamWideString narrow(
      "\x82\xA0"
      "b",
      3);  // code page bytes of U+3042 and 'b'
  EXPECT_EQ("\\u{3042}b", Show(narrow));
  EStreamWideString counted(u"abcdef", 3);
  EXPECT_EQ("abc", Show(counted));
  counted.Reset();
  EXPECT_EQ(0u, counted.GetLength());
  EXPECT_EQ(16u, counted.GetCapacity());
  EXPECT_TRUE(counted.IsAtEnd());
}

TEST(StreamWideStringTest, LoadFileChoosesNarrowOrWide) {
  EMemoryFile narrow;
  ASSERT_EQ(0, narrow.Create(64));
  // Without a leading FF FE the bytes are converted from the code page.
  narrow.Write("xx\x82\xA0z\0tail", 10);
  narrow.Seek(2, fromBegin);  // loading starts at the file position
  EStreamWideString s(u"old");
  // A position other than 0 beforehand makes the later check prove that loading rewinds the
  // stream.
  s.SetPosition(2);
  ASSERT_EQ(0, s.LoadFile(narrow));
  EXPECT_EQ("\\u{3042}z", Show(s));  // the conversion stops at the zero byte
  EXPECT_EQ(0u, s.GetPosition());

  EMemoryFile wide;
  ASSERT_EQ(0, wide.Create(64));
  // FF FE selects 16-bit text, low byte first, and is not kept. The literal is split because a hex
  // escape would swallow the following 'a' or 'c' as another digit.
  wide.Write(
      "\xFF\xFE"
      "a\0\x42\x30"
      "c",
      7);  // odd byte at the end is left over
  wide.Seek(0, fromBegin);
  ASSERT_EQ(0, s.LoadFile(wide));
  EXPECT_EQ("a\\u{3042}", Show(s));
}

// A file that reports a length it cannot deliver.
class ShortFile : public EMemoryFile {
 public:
  // Only the reported length is wrong, so a load that sizes its read by it comes up 10 bytes
  // short.
  uint64_t GetLength() override { return EMemoryFile::GetLength() + 10; }
};

TEST(StreamWideStringTest, ShortReadLeavesTextUnchanged) {
  ShortFile file;
  ASSERT_EQ(0, file.Create(64));
  file.Write(
      "\xFF\xFE"
      "a\0",
      4);
  file.Seek(0, fromBegin);
  EStreamWideString s(u"keep");
  EXPECT_EQ(1, s.LoadFile(file));
  EXPECT_EQ("keep", Show(s));
  // The failed load may have moved the file position, so the narrow loader gets a fresh start.
  file.Seek(0, fromBegin);
  EXPECT_EQ(1, s.LoadNarrowFile(file));
  EXPECT_EQ("keep", Show(s));
}

}  // namespace
