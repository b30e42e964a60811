/*
 * Checks how the pointer array grows, inserts and removes, and who owns the elements: EObjectArray
 * deletes what it holds, EPtrArray leaves it alone.
 */
#include "base/array.h"

#include <gtest/gtest.h>

namespace {

TEST(ArrayTest, AutomaticGrowthCapacities) {
  EPtrArray a;
  // One capacity per Add: it changes on the 1st, 3rd, 5th, 7th and 10th.
  const unsigned kExpected[] = {2, 2, 4, 4, 6, 6, 9, 9, 9, 12};
  int item = 0;
  for (unsigned expected : kExpected) {
    a.Add(&item);
    EXPECT_EQ(expected, a.GetCapacity());
  }
}

TEST(ArrayTest, InsertPastEndAndRemoveClipping) {
  int x, y, p;
  EPtrArray a;
  a.Add(&x);
  a.Add(&y);
  a.InsertAt(5, &p);
  ASSERT_EQ(6u, a.GetSize());
  EXPECT_EQ(&x, a[0]);
  EXPECT_EQ(&y, a[1]);
  for (unsigned i = 2; i < 5; ++i) EXPECT_EQ(nullptr, a[i]);
  EXPECT_EQ(&p, a[5]);
  a.InsertAt(0, &p);
  EXPECT_EQ(&p, a[0]);
  EXPECT_EQ(&x, a[1]);
  a.RemoveAt(4, 1);
  EXPECT_EQ(6u, a.GetSize());
  // Index 6 equals the size, so nothing goes; below, a count of 100 from index 1 is cut to 5.
  a.RemoveAt(6, 1);
  EXPECT_EQ(6u, a.GetSize());
  a.RemoveAt(1, 100);
  EXPECT_EQ(1u, a.GetSize());
  EXPECT_EQ(&p, a[0]);
}

struct Counted : VRBObject {
  explicit Counted(int* deaths) : deaths(deaths) {}
  ~Counted() override { ++*deaths; }
  int* deaths;
};

TEST(ArrayTest, ObjectArrayDeletesItsElements) {
  int deaths = 0;
  {
    EObjectArray<Counted> owned;
    for (int i = 0; i < 3; ++i) owned.Add(new Counted(&deaths));
    owned.InsertAt(5, new Counted(&deaths));  // gap of nulls is skipped
  }
  EXPECT_EQ(4, deaths);
  // Declared after deaths, so its destructor still has a live counter to increment.
  Counted kept(&deaths);
  {
    EPtrArray plain;
    plain.Add(&kept);
  }
  EXPECT_EQ(4, deaths);
}

}  // namespace
