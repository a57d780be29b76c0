// The pooled list template as its owners see it: insertion order and links,
// block allocation and release, node reuse, what each free mode does with the
// elements, and the report when no node can be had.
#include <zeravure/KWFileDesc.h>
#include <zeravure/KWListT.h>
#include <zeravure/KWTimeRange.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/TimeRangeSupport.h"

namespace {

// An element that counts its destructions.
struct Tracked : CKWObject {
  // The counter belongs to the test and is reached through a pointer, so it can still be read
  // after the element is gone.
  explicit Tracked(int* deaths) : deaths_(deaths) {}
  ~Tracked() override { ++*deaths_; }
  int* deaths_;
};

using IntList = CKWListT<int*>;

// Counts blocks by following the list's own chain, which makes allocation and release visible
// without hooking the allocator.
int BlockCount(const IntList& list) {
  int n = 0;
  for (auto* b = list.m_pBlocks; b != nullptr; b = b->pNext) ++n;
  return n;
}

// The elements from head to tail, checked against the walk from tail to head.
std::vector<int> Values(const IntList& list) {
  std::vector<int> forward, backward;
  for (auto* n = list.m_pHead; n != nullptr; n = n->pNext) forward.push_back(*n->pData);
  // Each value goes in at the front, so the walk from tail to head comes out in head-to-tail order
  // and can be compared directly.
  for (auto* n = list.m_pTail; n != nullptr; n = n->pPrev) backward.insert(backward.begin(), *n->pData);
  EXPECT_EQ(forward, backward) << "the next and previous links disagree";
  EXPECT_EQ(forward.size(), list.m_nCount);
  return forward;
}

TEST(ListT, InsertionsLinkWhereTheySay) {
  int v[6] = {0, 1, 2, 3, 4, 5};
  IntList list(16);
  // The list grows as {2}, {0,2}, {0,1,2}, {0,1,2,4}, {0,1,2,3,4} and at last {0,...,5}. The final
  // step inserts after the tail, so the tail pointer has to move too.
  auto* two = list.AddTail(&v[2]);
  list.AddHead(&v[0]);
  list.InsertPrev(two, &v[1]);
  auto* four = list.InsertNext(two, &v[4]);
  list.InsertPrev(four, &v[3]);
  list.InsertNext(four, &v[5]);
  EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(list.m_pHead->pPrev, nullptr);
  EXPECT_EQ(list.m_pTail->pNext, nullptr);

  // At the ends, and with no node given.
  int h = -1, t = 9;
  // Inserting before the head makes a new head, and inserting after no node at all appends at the
  // tail.
  list.InsertPrev(list.m_pHead, &h);
  list.InsertNext(nullptr, &t);
  EXPECT_EQ(Values(list), (std::vector<int>{-1, 0, 1, 2, 3, 4, 5, 9}));

  EXPECT_EQ(list.RemoveAt(list.m_pHead), &h);
  EXPECT_EQ(list.RemoveAt(list.m_pTail), &t);
  EXPECT_EQ(list.RemoveAt(four), &v[4]);
  // Removing null does nothing and returns null, so the count and the links stay as they were.
  EXPECT_EQ(list.RemoveAt(nullptr), nullptr);
  EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3, 5}));
}

TEST(ListT, BlocksComeSixteenNodesAtATimeAndGoWhenTheListEmpties) {
  // Sized once and not grown afterwards, because the list keeps pointers to these elements.
  std::vector<int> v(20);
  IntList list(16);
  EXPECT_EQ(BlockCount(list), 0);
  std::vector<IntList::Node*> nodes;
  for (int i = 0; i < 20; ++i) {
    nodes.push_back(list.AddTail(&v[i]));
    // Insertions 1 to 16 fit into the first block; the 17th, where i is 16, brings the second.
    EXPECT_EQ(BlockCount(list), i < 16 ? 1 : 2) << "after insertion " << i + 1;
  }
  // A block's nodes are taken from its first on.
  for (int i = 1; i < 16; ++i) EXPECT_EQ(nodes[i], nodes[0] + i);
  EXPECT_EQ(nodes[17], nodes[16] + 1);

  // Removing 19 from the head leaves the 20th node, which lies in the second block. The first
  // block is then entirely free and still stays, since release waits for the whole list to empty.
  for (int i = 0; i < 19; ++i) list.RemoveAt(list.m_pHead);
  EXPECT_EQ(BlockCount(list), 2) << "blocks stay while a node is in the list";
  list.RemoveAt(list.m_pHead);
  EXPECT_EQ(BlockCount(list), 0);
  EXPECT_EQ(list.m_pHead, nullptr);
  EXPECT_EQ(list.m_pTail, nullptr);
  EXPECT_EQ(list.m_nCount, 0u);

  // The list starts again from nothing: the next insertion allocates a new block.
  ASSERT_NE(list.AddTail(&v[0]), nullptr);
  EXPECT_EQ(BlockCount(list), 1);
}

TEST(ListT, TheMostRecentlyFreedNodeIsReusedFirst) {
  int v[5] = {};
  IntList list(16);
  list.AddTail(&v[0]);
  auto* middle = list.AddTail(&v[1]);
  auto* last = list.AddTail(&v[2]);
  // Freed nodes are handed out last in, first out. The last node is freed first and the middle one
  // second, so the middle one comes back first, ahead of the 13 nodes of the block that were never
  // used.
  list.RemoveAt(last);
  list.RemoveAt(middle);
  EXPECT_EQ(list.AddHead(&v[3]), middle);
  EXPECT_EQ(list.AddHead(&v[4]), last);
  EXPECT_EQ(BlockCount(list), 1);
}

TEST(ListT, OwningListDeletesWhatItStillHoldsButNotWhatWasRemoved) {
  int deaths = 0;
  Tracked* kept = new Tracked(&deaths);
  // The arguments ask for blocks of 16 nodes, ownership, and free mode 1, which releases elements
  // with delete.
  auto* list = new CKWListP<Tracked>(16, true, 1);
  list->AddTail(new Tracked(&deaths));
  auto* node = list->AddTail(kept);
  list->AddTail(new Tracked(&deaths));
  // RemoveAt returns the element and gives up ownership of it, so the caller has to delete it. The
  // count of two below covers the elements still in the list.
  EXPECT_EQ(list->RemoveAt(node), kept);
  EXPECT_EQ(deaths, 0) << "a removed element is the caller's";
  delete list;  // through the virtual destructor
  EXPECT_EQ(deaths, 2);
  delete kept;

  // RemoveAll deletes too, and the list stays usable.
  CKWListP<CKWTimeRange> ranges(16, true, 1);
  ranges.AddTail(new CKWTimeRange(trtest::At(0), 5));
  ranges.RemoveAll();
  EXPECT_EQ(ranges.m_nCount, 0u);
  EXPECT_NE(ranges.AddTail(new CKWTimeRange(trtest::At(0), 5)), nullptr);
}

TEST(ListT, ListsThatDoNotOwnLeaveTheirElementsAlone) {
  struct Case {
    const char* name;
    bool owns;
    // Deleting takes both the ownership flag and a mode that names a way to release. Modes 0 and 7
    // name none, and mode 1 has no effect without ownership.
    uint32_t mode;
  } cases[] = {{"owns, free mode 0", true, 0}, {"owns, free mode 7", true, 7}, {"not owning, free mode 1", false, 1}};
  for (const Case& c : cases) {
    int deaths = 0;
    Tracked* element = new Tracked(&deaths);
    {
      // The inner scope runs the list's destructor before the deaths are counted.
      CKWListP<Tracked> list(16, c.owns, c.mode);
      list.AddTail(element);
      Tracked* slot = element;
      list.OnDataFree(&slot);
      EXPECT_EQ(slot, element) << c.name << ": the slot is not cleared";
    }
    EXPECT_EQ(deaths, 0) << c.name;
    delete element;
  }
}

TEST(ListT, FreeModeTwoReleasesWithFreeAndClearsTheSlot) {
  CKWListP<int> list(16, true, 2);
  // Mode 2 calls free, so its elements must come from malloc; one made with new would be released
  // by the wrong function.
  int* element = static_cast<int*>(std::malloc(sizeof(int)));
  list.OnDataFree(&element);  // the leak check sees any element left behind
  EXPECT_EQ(element, nullptr);
  // These two stay in the list and are left to its destructor.
  list.AddTail(static_cast<int*>(std::malloc(sizeof(int))));
  list.AddTail(static_cast<int*>(std::malloc(sizeof(int))));
}

TEST(ListT, NoNodeToBeHadIsReportedAndChangesNothing) {
  int v = 1;
  PrintCapture out;
  // A block size of zero leaves nothing to take a node from. AddTail then returns null and doesn't
  // take the element over, so a caller that ignored the result would leak it.
  CKWListP<CKWTimeRange> ranges(0, true, 1);
  CKWTimeRange* r = new CKWTimeRange(trtest::At(0), 5);
  EXPECT_EQ(ranges.AddTail(r), nullptr);
  EXPECT_EQ(ranges.m_nCount, 0u);
  EXPECT_EQ(ranges.m_pHead, nullptr);
  delete r;  // still the caller's
  // The line number is matched as any digits, so edits to the header don't break the test. The
  // element type is part of the expected text.
  const std::regex report(R"(.*KWListT\.h====>\(Func = CKWListT<class CKWTimeRange \*>::NewNode, line = [0-9]+\)\n)");
  EXPECT_TRUE(std::regex_match(out.text(), report)) << out.text();

  // The descriptor list's template names its own element type.
  out.clear();
  CKWListP<CKWFileDesc> descriptors(0, false, 0);
  EXPECT_EQ(descriptors.AddTail(nullptr), nullptr);
  const std::regex descriptors_report(
      R"(.*KWListT\.h====>\(Func = CKWListT<class CKWFileDesc \*>::NewNode, line = [0-9]+\)\n)");
  EXPECT_TRUE(std::regex_match(out.text(), descriptors_report)) << out.text();

  IntList ints(0);
  // The other ways in, at the head and after a null node, fail in the same manner and leave the
  // count at zero.
  EXPECT_EQ(ints.AddHead(&v), nullptr);
  EXPECT_EQ(ints.InsertNext(nullptr, &v), nullptr);
  EXPECT_EQ(ints.m_nCount, 0u);
}

}  // namespace
