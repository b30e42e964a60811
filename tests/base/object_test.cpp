/*
 * Checks that objects answer to class names given as strings, and that result codes, numeric or
 * made from a message, turn into text.
 */
#include "base/object.h"

#include <gtest/gtest.h>

#include "base/array.h"
#include "base/strings.h"

namespace {

TEST(ObjectTest, KindAndCastFollowTheNamedBases) {
  EString s("x");
  EXPECT_STREQ("EString", s.GetClassName());
  EXPECT_EQ(1, s.IsKindOf("EString"));
  EXPECT_EQ(1, s.IsKindOf("VRBObject"));
  EXPECT_EQ(0, s.IsKindOf("estring"));
  EXPECT_EQ(0, s.IsKindOf(""));
  EXPECT_EQ(0, s.IsKindOf(nullptr));
  EXPECT_EQ(&s, s.DynamicCast("VRBObject"));
  EXPECT_EQ(nullptr, s.DynamicCast("EWideString"));
  EXPECT_EQ(nullptr, s.DynamicCast(nullptr));
  // The element type does not show in the reported class name.
  EObjectArray<EString> typed;
  EXPECT_STREQ("EPtrArray", typed.GetClassName());
}

TEST(ResultTest, MessagesOfDefinedUnknownAndMessageCodes) {
  EXPECT_STREQ(EString(u"処理が中断されました。").GetText(), GetResultMessage(2));
  EXPECT_STREQ(EString(u"未知のエラーコードです。").GetText(), GetResultMessage(7));
  EXPECT_STREQ(EString(u"未知のエラーコードです。").GetText(), GetResultMessage(0xFFFF));
  // As unsigned, -1 also exceeds 0xFFFF, yet it yields a fixed text instead of counting as a
  // message code.
  EXPECT_STREQ(EString(u"未対応の機能を利用しようとしました。").GetText(), GetResultMessage(-1));
  static const char kMessage[] = "disk on fire";
  ResultCode code = MakeMessageResult(kMessage);
  EXPECT_GT(static_cast<uint32_t>(code), 0xFFFFu);
  // Compares addresses, not characters: the code leads back to the very array passed in.
  EXPECT_EQ(kMessage, GetResultMessage(code));
  EXPECT_EQ(code, MakeMessageResult(kMessage));
}

}  // namespace
