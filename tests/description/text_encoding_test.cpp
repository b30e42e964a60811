#include "description/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "base/stream_buffer.h"
#include "description/stream_wide_string.h"
#include "tests/description/test_util.h"

namespace {

using testutil::Show;

std::string Bytes(const EString& s) { return std::string(s.GetText(), s.GetLength()); }

std::string Decode(const std::string& bytes, int encoding) {
  EStreamWideString out;
  EXPECT_EQ(0, DecodeText(out, EString(bytes.data(), static_cast<int>(bytes.size())), encoding));
  return Show(out);
}

std::string Encode(const char16_t* text, int encoding) {
  EString out;
  EXPECT_EQ(0, EncodeText(out, EWideString(text), encoding));
  return Bytes(out);
}

TEST(TextEncodingTest, NamesAndIndexes) {
  EXPECT_EQ(1, GetEncodingIndex("UTF-8"));
  EXPECT_EQ(2, GetEncodingIndex("ISO-2022-JP"));
  EXPECT_EQ(0, GetEncodingIndex("shift_jis"));
  EXPECT_EQ(0, GetEncodingIndex("euc-jp"));
  EXPECT_EQ(0, GetEncodingIndex(nullptr));
  EXPECT_STREQ("Shift_JIS", GetEncodingName(0));
  EXPECT_STREQ("utf-8", GetEncodingName(1));
  EXPECT_STREQ("iso-2022-jp", GetEncodingName(2));
  EXPECT_STREQ("", GetEncodingName(3));
}

TEST(TextEncodingTest, UnknownEncodingLeavesTargetAlone) {
  EStreamWideString wide(u"keep");
  ResultCode r = DecodeText(wide, EString("x"), 3);
  EXPECT_STREQ("不正な文字エンコーディングが指定されました。", GetResultMessage(r));
  EXPECT_EQ("keep", Show(wide));
  EString narrow("keep");
  EXPECT_EQ(r, EncodeText(narrow, EWideString(u"x"), -1));
  EXPECT_STREQ("keep", narrow.GetText());
}

TEST(TextEncodingTest, Utf8DecodingNeverRejects) {
  const struct {
    std::string bytes;
    const char* text;
  } kCases[] = {
      {"\xE3\x81\x82", "\\u{3042}"},
      {"a\xE3\x81\x82", "a\\u{3042}"},
      {"\xF0\x9F\x98\x80", "\\u{F600}"},  // low 16 bits of U+1F600
      {"\xC3\xA9z", "\\u{E9}z"},
      {"\xE3\x81", "\\u{C1}"},  // cut short: the value so far
      {"\x80z", ":"},           // a stray continuation reads as a lead
      {"\xC3"
       "A",
       "\\u{C1}"},  // continuation bits are not checked
      {"\xFE\xFFq", "\\u{FFFD}\\u{FFFD}q"},
      {"\xBF\x81\x81\x81\x81\x81\x81\x81z", "\\u{1041}z"},  // seven continuations
      {std::string("a\0b", 3), "a\\u{0}b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, Decode(c.bytes, encodingUtf8));
  }
  EXPECT_EQ("\xE3\x81\x82", Encode(u"\x3042", encodingUtf8));
  EXPECT_EQ("\xC3\xA9", Encode(u"\xE9", encodingUtf8));
  EXPECT_EQ("\xED\xA0\xBD", Encode(u"\xD83D", encodingUtf8));  // each unit on its own
}

TEST(TextEncodingTest, Iso2022Jp) {
  EXPECT_EQ("\\u{4E9C}a", Decode("\x1B$B\x30\x21\x1B(Ba", encodingIso2022Jp));
  EXPECT_EQ("\x1B$B\x30\x21\x1B(Ba", Encode(u"\x4E9C"
                                            u"a",
                                            encodingIso2022Jp));
  // A lead byte from 0xE0 (U+6F3E is 0xE0 0x40) opens two-byte mode too, and
  // ASCII after a run of double-byte characters follows ESC ( B.
  EXPECT_EQ("x\x1B$B\x5F\x21\x30\x21\x1B(By", Encode(u"x\x6F3E\x4E9C"
                                                     u"y",
                                                     encodingIso2022Jp));
  EXPECT_EQ("\\u{6F3E}", Decode("\x1B$@\x5F\x21", encodingIso2022Jp));
  // ESC ( J returns to one byte; an unknown escape is data; the escape check
  // needs two bytes after the ESC.
  EXPECT_EQ("\\u{4E9C}b\\u{1B}$Cc\\u{1B}(",
            Decode("\x1B$B\x30\x21\x1B(Jb\x1B$Cc\x1B(", encodingIso2022Jp));
}

TEST(TextEncodingTest, BackslashDecoding) {
  const struct {
    const char16_t* raw;
    const char* decoded;
  } kCases[] = {
      {u"a\\nb", "a\\u{A}b"},
      {u"\\x41", "A"},
      {u"\\101", "A"},
      {u"\\q", "q"},
      {u"\\x", "\\u{0}"},
      {u"ab\\", "ab"},
      {u"\\x414", "\\u{414}"},  // up to three hex digits
      {u"\\x4142", "\\u{414}2"},
      {u"\\1018", "A8"},  // up to three octal digits
      {u"\\08", "\\u{0}8"},
      {u"\\r\\t\\v\\b\\f\\?\\\\\\\"\\'", "\\u{D}\\u{9}\\u{B}\\u{8}\\u{C}?\\\"'"},
      {u"\\\\n", "\\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.decoded);
    EWideString text(c.raw);
    DecodeBackslashEscapes(text);
    EXPECT_EQ(c.decoded, Show(text));
  }
}

TEST(TextEncodingTest, BackslashEncodingReadsBack) {
  const struct {
    const char16_t* value;
    const char* encoded;
  } kCases[] = {
      {u"a\tb\x01", "a\\tb\\x01"},
      {u"\n\r\\\"'", "\\n\\r\\\\\\\"\\'"},
      {u"\x1F"
       u"z",
       "\\x1Fz"},
      {u"\x01"
       u"A",
       "\\x001A"},  // a hex digit follows: three digits keep it apart
      {u"<&>", "<&>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.encoded);
    EWideString text(c.value);
    EncodeBackslashEscapes(text);
    EXPECT_EQ(c.encoded, Show(text));
    DecodeBackslashEscapes(text);
    EXPECT_EQ(0, text.Compare(c.value));
  }
  // Every code unit below U+0080, each followed by every hex digit and by a
  // non-digit, reads back.
  for (char16_t c = 0; c < 0x80; ++c) {
    for (char16_t next : {u'0', u'9', u'a', u'F', u'g', u' '}) {
      char16_t value[3] = {c, next, 0};
      if (c == 0) value[0] = next;  // a string cannot hold U+0000
      EWideString text(value);
      EncodeBackslashEscapes(text);
      DecodeBackslashEscapes(text);
      EXPECT_EQ(0, text.Compare(value)) << static_cast<int>(c);
    }
  }
}

TEST(TextEncodingTest, EntityEncoding) {
  const struct {
    const char16_t* text;
    int depth;
    const char* encoded;
  } kCases[] = {
      {u"a b\nc", 2, "a&nbsp;b&#10;\\u{D}\\u{A}\\u{9}\\u{9}c"},
      {u"<>\"&", 0, "&lt;&gt;&quot;&amp;"},
      {u"x\n", 1, "x&#10;"},  // a final line feed breaks no line
      {u"\t\x01\x1F'", 0, "&#9;&#1;&#31;'"},
      {u"\x3042", 0, "\\u{3042}"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.encoded);
    EWideString out(u"old");
    EncodeEntities(out, EWideString(c.text), c.depth);
    EXPECT_EQ(c.encoded, Show(out));
  }
}

std::string Base64Decode(const char* text, ResultCode* result) {
  EStreamBuffer buffer;
  buffer.Write("<", 1);  // decoded bytes are appended
  *result = DecodeBase64(buffer, text);
  std::string out(buffer.GetLength(), '\0');
  buffer.Read(&out[0], buffer.GetLength());
  return out.substr(1);
}

TEST(TextEncodingTest, Base64Rfc4648Vectors) {
  const struct {
    const char* bytes;
    const char* text;
  } kVectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.text);
    EString text("old");
    EXPECT_EQ(0, EncodeBase64(text, v.bytes, static_cast<unsigned>(std::string(v.bytes).size())));
    EXPECT_STREQ(v.text, text.GetText());
    ResultCode r;
    EXPECT_EQ(v.bytes, Base64Decode(v.text, &r));
    EXPECT_EQ(0, r);
  }
  const unsigned char all[] = {0x00, 0xFF, 0xFB, 0xEF, 0x10, 0x83};
  EString text;
  EncodeBase64(text, all, sizeof(all));
  EXPECT_STREQ("AP/77xCD", text.GetText());
}

TEST(TextEncodingTest, Base64DecodingStops) {
  const struct {
    const char* text;
    const char* bytes;
    ResultCode result;
  } kCases[] = {
      {" Zm9v\r\nYmFy\t", "foobar", 0},  // white space between groups
      {"Zm 9v", "", 1},                  // but not inside one
      {"Zm9vYg", "foo", 1},              // an incomplete group adds nothing
      {"Zm8=Zm9v", "fo", 0},             // nothing after a padded group is read
      {"Zg==!!", "f", 0},
      {"Zm9v*", "foo", 1},
      {"Z=9v", "d\x0F", 0},  // '=' counts as padding wherever it stands
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    ResultCode r;
    EXPECT_EQ(c.bytes, Base64Decode(c.text, &r));
    EXPECT_EQ(c.result, r);
  }
}

}  // namespace
