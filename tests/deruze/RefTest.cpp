// Reference counts. The base library's umbrella header is included first, so
// this file also shows that every header compiles together.
#include <deruze/deruze.h>
#include <deruze/KWObject.h>
#include <deruze/KWRef.h>
#include <gtest/gtest.h>

namespace {

TEST(Ref, CountsFromOneAndNeverDeletes) {
  struct Counted : CKWObject, IKWRef {};
  Counted c;
  EXPECT_EQ(c.GetRef(), 1);
  EXPECT_EQ(c.AddRef(), 2);
  EXPECT_EQ(c.Release(), 1);
  EXPECT_EQ(c.Release(), 0);  // only counts: the object on the stack lives on
  EXPECT_EQ(c.GetRef(), 0);
  c.AddRef();
  c.AddRef();
  Counted copy(c);
  EXPECT_EQ(copy.GetRef(), 1);
  copy = c;
  EXPECT_EQ(copy.GetRef(), 1);
}

}  // namespace
