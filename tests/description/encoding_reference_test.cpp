// The document encodings against the C library's own converters, over every
// character of JIS X 0208 and the whole Basic Multilingual Plane.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "description/stream_wide_string.h"
#include "description/text_encoding.h"

namespace {

// Converts in with iconv; false when the converter rejects any of it.
bool Iconv(const char* to, const char* from, const std::string& in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out->assign(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = &(*out)[0];
  size_t dstLeft = out->size();
  bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) &&
            iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  out->resize(out->size() - dstLeft);
  return ok;
}

std::string Utf16(char16_t unit) {
  return std::string{static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
}

// The one code unit text decodes to in encoding, or 0xFFFF when it is not
// exactly one.
char16_t DecodeOne(const std::string& bytes, int encoding) {
  EStreamWideString out;
  EXPECT_EQ(0, DecodeText(out, EString(bytes.data(), static_cast<int>(bytes.size())), encoding));
  return out.GetLength() == 1 ? out[0] : 0xFFFF;
}

std::string EncodeOne(char16_t unit, int encoding) {
  const char16_t text[2] = {unit, 0};
  EString out;
  EXPECT_EQ(0, EncodeText(out, EWideString(text), encoding));
  return std::string(out.GetText(), out.GetLength());
}

std::string Jis(int j1, int j2) {
  return std::string("\x1B$B") + static_cast<char>(j1) + static_cast<char>(j2) + "\x1B(B";
}

// JIS X 0208 codes whose Unicode mapping differs between JIS and code page
// 932. The system converts through the code page, so these come out as code
// page 932 maps them.
const struct {
  int jis;
  char16_t codePage932;
} kCodePageMappings[] = {
    {0x2141, 0xFF5E}, {0x2142, 0x2225}, {0x215D, 0xFF0D},
    {0x2171, 0xFFE0}, {0x2172, 0xFFE1}, {0x224C, 0xFFE2},
};

char16_t CodePageMapping(int jis) {
  for (const auto& m : kCodePageMappings) {
    if (m.jis == jis) return m.codePage932;
  }
  return 0;
}

TEST(EncodingReferenceTest, Iso2022JpOverJisX0208) {
  int characters = 0;
  int failures = 0;
  for (int j1 = 0x21; j1 <= 0x7E && failures < 10; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E && failures < 10; ++j2) {
      std::string utf16;
      if (!Iconv("UTF-16LE", "ISO-2022-JP", Jis(j1, j2), &utf16) || utf16.size() != 2) continue;
      ++characters;
      char16_t reference = static_cast<char16_t>(static_cast<unsigned char>(utf16[0]) |
                                                 static_cast<unsigned char>(utf16[1]) << 8);
      char16_t expected = CodePageMapping(j1 << 8 | j2);
      if (expected == 0) expected = reference;
      SCOPED_TRACE(testing::Message() << std::hex << "JIS " << (j1 << 8 | j2));
      char16_t decoded = DecodeOne(Jis(j1, j2), encodingIso2022Jp);
      EXPECT_EQ(expected, decoded);
      EXPECT_EQ(Jis(j1, j2), EncodeOne(expected, encodingIso2022Jp));
      if (decoded != expected) ++failures;
    }
  }
  EXPECT_EQ(6879, characters);  // the whole repertoire was reached
}

TEST(EncodingReferenceTest, CodePage932OverJisX0208) {
  // Every double-byte code of the JIS X 0208 rows (leads 0x81-0x9F and
  // 0xE0-0xEF): decoding agrees with the converter, and encoding the
  // character gives the bytes the converter chooses for it.
  int characters = 0;
  int failures = 0;
  for (int s1 = 0x81; s1 <= 0xEF && failures < 10; ++s1) {
    if (s1 == 0xA0) s1 = 0xE0;
    for (int s2 = 0x40; s2 <= 0xFC && failures < 10; ++s2) {
      if (s2 == 0x7F) continue;
      std::string bytes{static_cast<char>(s1), static_cast<char>(s2)};
      std::string utf16;
      if (!Iconv("UTF-16LE", "CP932", bytes, &utf16) || utf16.size() != 2) continue;
      ++characters;
      char16_t reference = static_cast<char16_t>(static_cast<unsigned char>(utf16[0]) |
                                                 static_cast<unsigned char>(utf16[1]) << 8);
      std::string preferred;
      ASSERT_TRUE(Iconv("CP932", "UTF-16LE", utf16, &preferred));
      SCOPED_TRACE(testing::Message() << std::hex << "code " << (s1 << 8 | s2));
      char16_t decoded = DecodeOne(bytes, encodingShiftJis);
      EXPECT_EQ(reference, decoded);
      EXPECT_EQ(preferred, EncodeOne(reference, encodingShiftJis));
      if (decoded != reference) ++failures;
    }
  }
  EXPECT_GT(characters, 6879);
}

TEST(EncodingReferenceTest, Utf8OverBasicMultilingualPlane) {
  int failures = 0;
  for (unsigned c = 1; c <= 0xFFFF && failures < 10; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // not characters on their own
    std::string utf8;
    ASSERT_TRUE(Iconv("UTF-8", "UTF-16LE", Utf16(static_cast<char16_t>(c)), &utf8));
    SCOPED_TRACE(testing::Message() << std::hex << "U+" << c);
    std::string encoded = EncodeOne(static_cast<char16_t>(c), encodingUtf8);
    char16_t decoded = DecodeOne(utf8, encodingUtf8);
    EXPECT_EQ(utf8, encoded);
    EXPECT_EQ(c, decoded);
    if (encoded != utf8 || decoded != c) ++failures;
  }
}

}  // namespace
