// The encode types: which coder and stage each runs, what each falls back
// to, its keyword; other codes run nothing.
#include "archive/archive_format.h"

#include <gtest/gtest.h>

#include "archive/file_list.h"

namespace {

TEST(ArchiveFormatTest, EachTypeRunsItsCoderAndStage) {
  const struct {
    uint32_t type;
    const char* keyword;
    TypeCoder coder;
    TypeStage stage;
    uint32_t uncoded;  // the type stored when the coder did not shrink the file
  } kTypes[] = {
      {0x00000000, "raw", TypeCoder::kNone, TypeStage::kNone, 0x00000000},
      {0x80000010, "zelka_code", TypeCoder::kZelka, TypeStage::kNone, 0x00000000},
      {0x40000000, "bshf_crypt", TypeCoder::kNone, TypeStage::kBshf, 0x40000000},
      {0xC0000010, "zelka_crypt", TypeCoder::kZelka, TypeStage::kBshf, 0x40000000},
      {0x80000020, "zelka2_code", TypeCoder::kZelka2, TypeStage::kNone, 0x00000000},
      {0x40000100, "seal_crypt", TypeCoder::kNone, TypeStage::kSeal, 0x40000100},
      {0xC0000110, "zelka_seal", TypeCoder::kZelka, TypeStage::kSeal, 0x40000100},
      {0xC0000120, "zelka2_seal", TypeCoder::kZelka2, TypeStage::kSeal, 0x40000100},
  };
  for (const auto& t : kTypes) {
    SCOPED_TRACE(t.keyword);
    EXPECT_TRUE(IsValidEncodeType(t.type));
    EXPECT_EQ(t.coder, CoderOf(t.type));
    EXPECT_EQ(t.stage, StageOf(t.type));
    EXPECT_EQ(t.uncoded, UncodedType(t.type));
    EXPECT_STREQ(t.keyword, GetEncodeTypeKeyword(t.type));
    EXPECT_EQ(t.type, ParseEncodeTypeKeyword(EWideString(t.keyword)));
  }
  // Codes that are none of them run nothing, whatever their bits say.
  for (uint32_t other : {0x40000001u, 0x80000110u, 0x00000100u, 0xC0000130u}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(IsValidEncodeType(other));
    EXPECT_EQ(TypeCoder::kNone, CoderOf(other));
    EXPECT_EQ(TypeStage::kNone, StageOf(other));
    EXPECT_EQ(nullptr, GetEncodeTypeKeyword(other));
  }
}

}  // namespace
