/*
 * Checks the tree node class that holds named attributes, text and child nodes. Tests build small
 * trees with the Element and Text helpers, change or search them, and compare attributes directly
 * or the whole tree through the string that Dump returns. A node owns the children given to it and
 * deletes them with itself, so tests hand over new nodes and delete just the root. The later tests
 * cover that ownership, copying, and trees too deep for recursion.
 */
#include "description/description.h"

#include <gtest/gtest.h>

#include "tests/description/test_util.h"

namespace {

using testutil::Dump;
using testutil::Element;
using testutil::Show;
using testutil::Text;

TEST(DescriptionTest, AttributesStaySortedByCodeUnit) {
  EDescription node;
  node.SetAttrString(u"b", u"1");
  node.SetAttrString(u"a", u"2");
  node.SetAttrString(u"B", u"3");
  ASSERT_EQ(3u, node.GetAttrCount());
  // Capitals come before small letters because "B" is 0x42 and "a" is 0x61; names are not folded,
  // unlike the element names in the child searches.
  EXPECT_EQ("B", Show(node.GetAttrNameAt(0)));
  EXPECT_EQ("a", Show(node.GetAttrNameAt(1)));
  EXPECT_EQ("b", Show(node.GetAttrNameAt(2)));
  node.SetAttrString(u"a", u"new");
  EXPECT_EQ(3u, node.GetAttrCount());
  EXPECT_EQ("new", Show(node.GetAttrString(u"a")));
  EXPECT_EQ("", Show(node.GetAttrString(u"missing")));
  EXPECT_EQ("dflt", Show(node.GetAttrString(u"missing", u"dflt")));
  EXPECT_EQ("", Show(node.GetAttrNameAt(3)));
  EXPECT_EQ("", Show(node.GetAttrValueAt(3)));

  // Many names in a scrambled order: every lookup finds its own value.
  EDescription many;
  for (int i = 0; i < 500; ++i) {
    // 7919 leaves 419 when divided by 500 and shares no factor with it, so k takes each value from
    // 0 to 499 exactly once, in the order 0, 419, 338 and so on.
    int k = (i * 7919) % 500;
    many.SetAttrInteger(EWideString(k, 0).GetText(), k);
  }
  ASSERT_EQ(500u, many.GetAttrCount());
  for (unsigned i = 1; i < many.GetAttrCount(); ++i) {
    EXPECT_LT(many.GetAttrNameAt(i - 1).Compare(many.GetAttrNameAt(i).GetText()), 0);
  }
  for (int k = 0; k < 500; ++k) EXPECT_EQ(k, many.GetAttrInteger(EWideString(k, 0).GetText(), -1));
  many.DeleteAllAttrs();
  EXPECT_EQ(0u, many.GetAttrCount());
}

TEST(DescriptionTest, NumericAttributes) {
  // The -7 rows are values without a usable number, which give the caller's default. The suffixes
  // h, o and t select base 16, 8 and 10. 4294967298 is 2^32 + 2: the integer keeps the low 32
  // bits, 2, while the real keeps the whole value.
  const struct {
    const char16_t* value;
    int32_t integer;
    double real;
  } kCases[] = {
      {u"12", 12, 12.0},  {u"0Ch", 12, 12.0}, {u"14o", 12, 12.0},
      {u"10t", 10, 10.0}, {u"abc", -7, -7.0}, {u"1.5", 1, 1.5},
      {u"-3", -3, -3.0},  {u"", -7, -7.0},    {u"4294967298", 2, 4294967298.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Show(EWideString(c.value)));
    EDescription node;
    node.SetAttrString(u"v", c.value);
    EXPECT_EQ(c.integer, node.GetAttrInteger(u"v", -7));
    EXPECT_DOUBLE_EQ(c.real, node.GetAttrReal(u"v", -7.0));
  }
  EDescription node;
  EXPECT_EQ(5, node.GetAttrInteger(u"none", 5));
  // Written as a subtraction because 2147483648 does not fit in a 32-bit int, so the smallest
  // value has no direct literal of that type.
  node.SetAttrInteger(u"i", -2147483647 - 1);
  EXPECT_EQ("-2147483648", Show(node.GetAttrString(u"i")));
  EXPECT_EQ(-2147483647 - 1, node.GetAttrInteger(u"i", 0));
  node.SetAttrInteger(u"i", 7);
  EXPECT_EQ("7", Show(node.GetAttrString(u"i")));
  const struct {
    double value;
    const char* text;
  } kReals[] = {{2.5, "2.5"}, {-0.125, "-0.125"}, {3.0, "3"},
                {0.1, "0.1"}, {-0.0, "0"},        {1e-9, "0"}};
  for (const auto& c : kReals) {
    node.SetAttrReal(u"r", c.value);
    EXPECT_EQ(c.text, Show(node.GetAttrString(u"r")));
    // The comparison has a tolerance because the stored text has limited precision: 1e-9 is
    // written as "0" and reads back as zero.
    EXPECT_NEAR(c.value, node.GetAttrReal(u"r", 99.0), 1e-6);
  }
}

TEST(DescriptionTest, ChildSearch) {
  EDescription doc;
  doc.AppendChild(Element(u"file"));
  doc.AppendChild(Text(u"t1"));
  EDescription* second = Element(u"File");
  second->SetAttrString(u"name", u"b");
  doc.AppendChild(second);
  doc.AppendChild(Element(u"dir"));
  EDescription* third = Element(u"FILE");
  third->SetAttrString(u"name", u"");
  doc.AppendChild(third);

  // The children are file, t1, File, dir and FILE at indexes 0 to 4. Element names match
  // regardless of case, a negative start counts as 0, and a start past the end finds nothing.
  EXPECT_EQ(0, doc.FindChildIndex(0, u"FILE"));
  EXPECT_EQ(2, doc.FindChildIndex(1, u"file"));
  EXPECT_EQ(0, doc.FindChildIndex(-3, u"file"));
  EXPECT_EQ(1, doc.FindChildIndex(0, nullptr));  // the first text node
  EXPECT_EQ(-1, doc.FindChildIndex(0, u"none"));
  EXPECT_EQ(-1, doc.FindChildIndex(9, u"file"));

  int next = 0;
  EXPECT_EQ(second, doc.FindChild(1, u"file", &next));
  // The last argument receives the index after the match, ready to continue the search, or -1 when
  // there was none.
  EXPECT_EQ(3, next);
  EXPECT_EQ(nullptr, doc.FindChild(5, u"file", &next));
  EXPECT_EQ(-1, next);
  EXPECT_EQ(second, doc.FindChildWithAttr(0, u"name", u"b", u"file", &next));
  EXPECT_EQ(3, next);
  // A missing attribute counts as empty: the first child matches "".
  EXPECT_EQ(doc.GetChildAt(0), doc.FindChildWithAttr(0, u"name", u"", u"file"));
  EXPECT_EQ(third, doc.FindChildWithAttr(1, u"name", u"", u"file"));
  // A null attribute name switches the attribute test off, so the value "b" is ignored and the
  // first "file" matches.
  EXPECT_EQ(doc.GetChildAt(0), doc.FindChildWithAttr(0, nullptr, u"b", u"file"));
  EXPECT_EQ(nullptr, doc.GetChildAt(doc.GetChildCount()));
}

TEST(DescriptionTest, InsertAndRemoveChildren) {
  EDescription doc;
  doc.AppendChild(Element(u"a"));
  doc.AppendChild(Element(u"b"));
  doc.AppendChild(Element(u"c"));
  // An index below zero inserts at the front and one past the end appends, whereas removal with an
  // index out of range does nothing.
  doc.InsertChild(-5, Element(u"front"));
  doc.InsertChild(100, Element(u"back"));
  doc.InsertChild(2, Element(u"mid"));
  EXPECT_EQ("front a mid b c back", Dump(doc));
  EXPECT_EQ(&doc, doc.GetChildAt(0)->GetParent());
  doc.RemoveChildAt(2);
  doc.RemoveChildAt(99);
  EXPECT_EQ("front a b c back", Dump(doc));
  doc.RemoveAllChildren();
  EXPECT_EQ(0u, doc.GetChildCount());
}

TEST(DescriptionTest, ChildText) {
  EDescription doc;
  EXPECT_EQ("d", Show(doc.GetChildText(u"name", u"d")));
  EXPECT_EQ(0, doc.SetChildText(u"name", u"x"));
  EXPECT_EQ("name('x')", Dump(doc));
  // The name is matched regardless of case, so the existing child is updated and keeps its
  // spelling; no second child appears.
  EXPECT_EQ(0, doc.SetChildText(u"NAME", u"y"));
  EXPECT_EQ("name('y')", Dump(doc));
  EXPECT_EQ("y", Show(doc.GetChildText(u"Name", u"d")));

  EDescription* holder = Element(u"name");
  holder->AppendChild(Element(u"inner"));
  EDescription other;
  other.AppendChild(holder);
  // The child already holds an element instead of text, so the call returns 1 and leaves the tree
  // as it was.
  EXPECT_EQ(1, other.SetChildText(u"name", u"z"));
  EXPECT_EQ("name(inner)", Dump(other));
  EXPECT_EQ("d", Show(other.GetChildText(u"name", u"d")));

  EDescription* empty = Element(u"empty");
  other.AppendChild(empty);
  EXPECT_EQ("d", Show(other.GetChildText(u"empty", u"d")));
  // A null name addresses the node itself instead of one of its children.
  EXPECT_EQ(0, empty->SetChildText(nullptr, u"own"));
  EXPECT_EQ("own", Show(empty->GetChildText(nullptr, nullptr)));
  EXPECT_EQ("", Show(other.GetChildText(u"missing", nullptr)));
}

// Counts destructor runs.
int g_destroyed = 0;
// Nodes are deleted through base-class pointers, so the count also relies on the base destructor
// being virtual.
class CountedNode : public EDescription {
 public:
  ~CountedNode() override { ++g_destroyed; }
};

TEST(DescriptionTest, DestroyingDeletesEverySubtreeNodeOnce) {
  g_destroyed = 0;
  auto* doc = new CountedNode;
  int created = 1;
  for (int i = 0; i < 3; ++i) {
    auto* child = new CountedNode;
    doc->AppendChild(child);
    ++created;
    for (int j = 0; j < 4; ++j) {
      auto* grandchild = new CountedNode;
      grandchild->SetAttrString(u"k", u"v");
      child->AppendChild(grandchild);
      grandchild->AppendChild(new CountedNode);
      created += 2;
    }
  }
  // Deleting the root must reach all 28 nodes: 1 + 3 × (1 + 4 × 2). A higher count would mean a
  // node deleted twice, a lower one a leak.
  delete doc;
  EXPECT_EQ(created, g_destroyed);
}

TEST(DescriptionTest, VeryDeepTreesCopyAndDestroyWithoutRecursion) {
  // Deeper than any call stack could follow node by node.
  constexpr int kDepth = 200000;
  auto* doc = new EDescription;
  EDescription* level = doc;
  for (int i = 0; i < kDepth; ++i) {
    EDescription* child = Element(u"d");
    level->AppendChild(child);
    level = child;
  }
  level->AppendChild(Text(u"bottom"));
  auto* copy = new EDescription(*doc);
  // The original goes first, so the walk below would hit freed nodes if the copy shared any with
  // it.
  delete doc;
  const EDescription* walk = copy;
  int depth = 0;
  // Stops at the innermost element, whose one child is the text node, so depth counts the elements
  // alone.
  while (walk->GetChildCount() == 1 && !walk->GetChildAt(0)->IsTextNode()) {
    walk = walk->GetChildAt(0);
    ++depth;
  }
  EXPECT_EQ(kDepth, depth);
  EXPECT_EQ("bottom", Show(walk->GetChildAt(0)->GetContents()));
  delete copy;
}

TEST(DescriptionTest, CopyIsDeepAndUnlinked) {
  EDescription doc;
  EDescription* a = Element(u"a");
  a->SetAttrString(u"x", u"1");
  a->SetAttrString(u"y", u"2");
  a->AppendChild(Text(u"t"));
  a->AppendChild(Element(u"b"));
  doc.AppendChild(a);
  doc.AppendChild(Element(u"c"));
  // Copies a node that has a parent: the copy starts without one, while its own children point to
  // the copy. The changes made to the original afterwards must not show in it.
  EDescription copy(*a);
  EXPECT_EQ(nullptr, copy.GetParent());
  EXPECT_EQ(&copy, copy.GetChildAt(1)->GetParent());
  a->SetAttrString(u"x", u"changed");
  a->RemoveAllChildren();
  EXPECT_EQ("a[x=1 y=2]('t' b)", Dump(copy));
  EXPECT_STREQ("EDescription", copy.GetClassName());
}

}  // namespace
