// The typed lists' tables of virtual functions: the destructor (two entries
// with our compilers), the base list's OnDataFree, then each class's own
// operations in their fixed order. Callers built against the DLL rely on it.
#include <gtest/gtest.h>

#include <zeravure/zeravure.h>

#include "support/VirtualSlot.h"

#if defined(ZERAVURE_TEST_VIRTUAL_SLOTS)
namespace {

// Compares the table position of each list's virtual functions with a fixed number, using member
// pointers alone, so no list is ever built. Slots count from zero: 0 and 1 belong to the
// destructor, 2 to OnDataFree, and 3, named here, is the first that a list class adds itself.
// Adding, removing or reordering a virtual function shifts the ones after it and fails the
// matching lines. The checks exist only where ZERAVURE_TEST_VIRTUAL_SLOTS is defined.
constexpr std::ptrdiff_t kFirstOwn = 3;  // after the destructor's two entries and OnDataFree

template <class L>
std::ptrdiff_t DataFree() {
  // A pointer to an inherited member has the base class in its type; the cast turns it into a
  // member pointer of L, so the slot is asked of the derived list.
  return VirtualSlot(static_cast<void (L::*)(void*)>(&L::OnDataFree));
}

TEST(ListSlots, EachClassInItsOrder) {
  EXPECT_EQ(DataFree<IKWFileAVList>(), 2);
  // Dump is overloaded, so the cast has to name the signature; a bare &IKWFileAVList::Dump would
  // be ambiguous.
  EXPECT_EQ(VirtualSlot(static_cast<void (IKWFileAVList::*)()>(&IKWFileAVList::Dump)), kFirstOwn);
  EXPECT_EQ(VirtualSlot(&IKWFileAVList::SetSortOrder), kFirstOwn + 1);
  EXPECT_EQ(VirtualSlot(&IKWFileAVList::Add), kFirstOwn + 2);

  // This list has two virtual Dumps, the one taking a record first, which moves SetSortOrder to
  // slot 5 and Add to slot 6.
  EXPECT_EQ(VirtualSlot(static_cast<void (IKWFilePICList::*)(tag_KWPIC*)>(&IKWFilePICList::Dump)), kFirstOwn);
  EXPECT_EQ(VirtualSlot(static_cast<void (IKWFilePICList::*)()>(&IKWFilePICList::Dump)), kFirstOwn + 1);
  EXPECT_EQ(VirtualSlot(&IKWFilePICList::SetSortOrder), kFirstOwn + 2);
  EXPECT_EQ(VirtualSlot(&IKWFilePICList::Add), kFirstOwn + 3);

  EXPECT_EQ(VirtualSlot(static_cast<void (IKWFileSmartList::*)()>(&IKWFileSmartList::Dump)), kFirstOwn);
  EXPECT_EQ(VirtualSlot(&IKWFileSmartList::SetSortOrder), kFirstOwn + 1);
  EXPECT_EQ(VirtualSlot(&IKWFileSmartList::Add), kFirstOwn + 2);

  // Here SetSortOrder comes before Dump, the reverse of the lists above.
  EXPECT_EQ(VirtualSlot(&IKWMarkList::SetSortOrder), kFirstOwn);
  EXPECT_EQ(VirtualSlot(static_cast<void (IKWMarkList::*)()>(&IKWMarkList::Dump)), kFirstOwn + 1);
  // VirtualSlot answers -1 for a member that is not virtual.
  EXPECT_EQ(VirtualSlot(&IKWMarkList::Add), -1) << "the mark list's Add is a plain member";

  // Without a SetSortOrder in between, Add follows Dump directly at slot 4.
  EXPECT_EQ(VirtualSlot(static_cast<void (IKWEventList::*)()>(&IKWEventList::Dump)), kFirstOwn);
  EXPECT_EQ(VirtualSlot(&IKWEventList::Add), kFirstOwn + 1);
  EXPECT_EQ(VirtualSlot(static_cast<void (IKWCurrCList::*)()>(&IKWCurrCList::Dump)), kFirstOwn);
  EXPECT_EQ(VirtualSlot(&IKWCurrCList::Add), kFirstOwn + 1);

  EXPECT_EQ(VirtualSlot(&CKWFSLogList::ToString), kFirstOwn);
  EXPECT_EQ(VirtualSlot(static_cast<void (CKWFSLogList::*)()>(&CKWFSLogList::Dump)), kFirstOwn + 1);
  EXPECT_EQ(VirtualSlot(&CKWFSLogList::SetSortOrder), kFirstOwn + 2);
  EXPECT_EQ(VirtualSlot(&CKWFSLogList::Add), kFirstOwn + 3);

  EXPECT_EQ(VirtualSlot(static_cast<void (IKWFaceList::*)()>(&IKWFaceList::Dump)), kFirstOwn);
  EXPECT_EQ(VirtualSlot(&IKWFaceList::SetSortOrder), kFirstOwn + 1);
  EXPECT_EQ(VirtualSlot(&IKWFaceList::Add), kFirstOwn + 2);

  EXPECT_EQ(VirtualSlot(&CKWFSTimeList::ToString), kFirstOwn);
  EXPECT_EQ(VirtualSlot(static_cast<void (CKWFSTimeList::*)()>(&CKWFSTimeList::Dump)), kFirstOwn + 1);
  EXPECT_EQ(VirtualSlot(&CKWFSTimeList::SetSortOrder), kFirstOwn + 2);
  EXPECT_EQ(VirtualSlot(&CKWFSTimeList::Add), kFirstOwn + 3);

  EXPECT_EQ(VirtualSlot(&CKWFSBlockList::ToString), kFirstOwn);
  EXPECT_EQ(VirtualSlot(static_cast<void (CKWFSBlockList::*)()>(&CKWFSBlockList::Dump)), kFirstOwn + 1);
  EXPECT_EQ(VirtualSlot(&CKWFSBlockList::SetSortOrder), kFirstOwn + 2);
  EXPECT_EQ(VirtualSlot(&CKWFSBlockList::Add), kFirstOwn + 3);
}

}  // namespace
#endif
