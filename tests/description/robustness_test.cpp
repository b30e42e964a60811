// Hostile documents: the parser must come through each one with a sensible
// tree, without exhausting the stack, reading outside the text or taking
// time out of proportion to the input (run these under the sanitizers).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "description/description.h"
#include "tests/description/test_util.h"

namespace {

using testutil::Show;

TEST(RobustnessTest, DeepNestingNeedsNoStack) {
  constexpr int kDepth = 200000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<a>";
  text += "x";
  for (int i = 0; i < kDepth / 2; ++i) text += "</a>";
  text += "<b/>";
  EDescription doc;
  ASSERT_EQ(0, testutil::Read(doc, text));
  const EDescription* node = &doc;
  int depth = 0;
  while (node->GetChildCount() > 0 && !node->GetChildAt(0)->IsTextNode()) {
    node = node->GetChildAt(0);
    ++depth;
  }
  EXPECT_EQ(kDepth, depth);
  EXPECT_EQ("x", Show(node->GetChildAt(0)->GetContents()));
  // Half the elements were closed: <b/> lands at the level that is still open.
  const EDescription* level = &doc;
  for (int i = 0; i < kDepth / 2; ++i) level = level->GetChildAt(0);
  ASSERT_EQ(2u, level->GetChildCount());
  EXPECT_EQ("b", Show(level->GetChildAt(1)->GetTag()));
}

TEST(RobustnessTest, HugeAttributeCountInReverseOrder) {
  constexpr int kCount = 100000;
  std::string text = "<a";
  for (int i = kCount; i > 0; --i)
    text += " k" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  text += " k7=\"again\"/>";
  EDescription doc;
  ASSERT_EQ(0, testutil::Read(doc, text));
  const EDescription* a = doc.GetChildAt(0);
  ASSERT_NE(nullptr, a);
  ASSERT_EQ(static_cast<unsigned>(kCount), a->GetAttrCount());
  for (unsigned i = 1; i < a->GetAttrCount(); ++i) {
    ASSERT_LT(a->GetAttrNameAt(i - 1).Compare(a->GetAttrNameAt(i).GetText()), 0);
  }
  EXPECT_EQ(4711, a->GetAttrInteger(u"k4711", 0));
  EXPECT_EQ("again", Show(a->GetAttrString(u"k7")));  // the later value wins
}

TEST(RobustnessTest, UnterminatedConstructsRunToTheEnd) {
  const std::string filler(1 << 20, 'z');
  const struct {
    std::string text;
    const char* tree;
  } kCases[] = {
      {"<a><!-- " + filler + " -", "a"},
      {"<a v=\"" + filler + "\\\"", "a[v=...\"]"},  // the last quote is escaped
      {"<a " + filler, "a"},                        // a name without '='

      {"<?" + filler, ""},
      {"<a>" + filler, "a('...')"},
      {"&#" + std::string(1 << 20, 'g'), "'&#...'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tree);
    EDescription doc;
    ASSERT_EQ(0, testutil::Read(doc, c.text));
    std::string dump = testutil::Dump(doc);
    // The long parts are not compared; the shape is.
    std::string shape;
    for (size_t i = 0; i < dump.size();) {
      size_t run = dump.find_first_not_of(dump[i], i);
      if (run == std::string::npos) run = dump.size();
      shape += run - i > 100 ? std::string("...") : dump.substr(i, run - i);
      i = run;
    }
    EXPECT_EQ(c.tree, shape.substr(0, 40));
  }
}

TEST(RobustnessTest, OneLongTokenAndLongNames) {
  EDescription doc;
  ASSERT_EQ(0, testutil::Read(doc, std::string(4 << 20, 'x')));
  ASSERT_EQ(1u, doc.GetChildCount());
  EXPECT_EQ(4u << 20, doc.GetChildAt(0)->GetContents().GetLength());

  std::string name(1 << 20, 'n');
  ASSERT_EQ(0, testutil::Read(doc, "<" + name + " " + name + "=1>t</" + name + ">"));
  ASSERT_EQ(1u, doc.GetChildCount());
  EXPECT_EQ(1u << 20, doc.GetChildAt(0)->GetTag().GetLength());
  EXPECT_EQ(1u, doc.GetChildAt(0)->GetAttrCount());
}

TEST(RobustnessTest, RepeatedErrorsAndRandomBytesInEveryEncoding) {
  TraceCapture trace;  // keeps the many messages off the console
  std::string errors;
  for (int i = 0; i < 50000; ++i) errors += "</x>&q<a b>&#;";
  EDescription doc;
  ASSERT_EQ(0, testutil::Read(doc, errors));
  EXPECT_GT(doc.GetChildCount(), 0u);

  std::mt19937 random(42);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  for (int encoding = 0; encoding < 3; ++encoding) {
    SCOPED_TRACE(encoding);
    ASSERT_EQ(0, testutil::Read(doc, noise, encoding));
  }
}

TEST(RobustnessTest, OversizedDocumentIsRefused) {
  EDescription doc;
  ASSERT_EQ(0, testutil::Read(doc, "<keep/>"));
  TraceCapture trace;
  EXPECT_EQ(1, testutil::Read(doc, std::string(kMaxDocumentSize + 1, ' ')));
  EXPECT_EQ("keep", testutil::Dump(doc));
}

}  // namespace
