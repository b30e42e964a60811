#include "archive/content_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The values doc/format.md gives, and what other implementations compute.
TEST(ContentDigestTest, GivesTheDocumentedValuesWhateverThePieces) {
  EXPECT_EQ(0x2D06800538D394C2u, DigestOf("", 0));
  EXPECT_EQ(0x78AF5F94892F3950u, DigestOf("abc", 3));
  std::string data;
  for (int i = 0; i < 100000; ++i) data.push_back(static_cast<char>(i * 7 + i / 300));
  ContentDigest running;
  EXPECT_EQ(DigestOf("", 0), running.Value());
  for (size_t at = 0; at < data.size(); at += 999) {
    running.Update(data.data() + at, std::min<size_t>(999, data.size() - at));
  }
  EXPECT_EQ(DigestOf(data.data(), data.size()), running.Value());
  running.Reset();
  running.Update("abc", 3);
  EXPECT_EQ(0x78AF5F94892F3950u, running.Value());
  // Two words swapped: the XOR checksum of the format holds, the digest not.
  std::string swapped = data;
  std::swap_ranges(swapped.begin() + 4000, swapped.begin() + 4004, swapped.begin() + 8000);
  ASSERT_NE(data, swapped);
  EXPECT_NE(DigestOf(data.data(), data.size()), DigestOf(swapped.data(), swapped.size()));
}

}  // namespace
