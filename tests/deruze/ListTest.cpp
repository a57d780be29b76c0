/*
 * Checks CKWList as a doubly linked list of untyped pointers, together with the blocks its nodes
 * are taken from. Many elements are small integers cast to pointers, which works while m_bOwns is
 * 0 because the list then frees none of them. Items walks the list and checks its links, tail and
 * count, Blocks counts the node blocks, and RecordingList notes what reaches OnDataFree; the tests
 * change a list and compare these with what they expect. The last tests cover owned elements and
 * the layout in memory.
 */
#include <deruze/KWList.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <type_traits>
#include <vector>

#include "support/VirtualSlot.h"

namespace {

static_assert(!std::is_copy_constructible<CKWList>::value, "a list is never copied");
static_assert(!std::is_copy_assignable<CKWList>::value, "a list is never assigned");

int Blocks(const CKWList& list) {
  int n = 0;
  for (const CKWListBlock* b = list.m_pBlocks; b != nullptr; b = b->pNext) ++n;
  return n;
}

// The elements head to tail, checking the backward links on the way.
std::vector<intptr_t> Items(const CKWList& list) {
  std::vector<intptr_t> items;
  const CKWListNode* prev = nullptr;
  for (const CKWListNode* n = list.m_pHead; n != nullptr; n = n->pNext) {
    EXPECT_EQ(n->pPrev, prev);
    items.push_back(reinterpret_cast<intptr_t>(n->pData));
    prev = n;
  }
  // prev is now the last node walked, or null for an empty list, so one check covers both.
  EXPECT_EQ(list.m_pTail, prev);
  EXPECT_EQ(items.size(), list.m_nCount);
  return items;
}

// Such an element must not go into a list with m_bOwns set, which would pass it to free.
void* E(intptr_t v) { return reinterpret_cast<void*>(v); }

// Records what the list drops.
class RecordingList : public CKWList {
 public:
  RecordingList() : CKWList(10) {}
  // Must run here: once the base destructor runs, virtual calls no longer reach this class, and
  // dropped is gone.
  ~RecordingList() override { RemoveAll(); }
  void OnDataFree(void* e) override {
    dropped.push_back(reinterpret_cast<intptr_t>(e));
    // The base version does the freeing when m_bOwns is set; without this call the owning test
    // would leak.
    CKWList::OnDataFree(e);
  }
  std::vector<intptr_t> dropped;
};

TEST(List, InsertsWhereAsked) {
  CKWList list(10);
  CKWListNode* two = list.AddTail(E(2));
  list.AddHead(E(1));
  CKWListNode* four = list.AddTail(E(4));
  list.InsertNext(two, E(3));
  // 35 marks the place between 3 and 4: the list goes from 1 2 4 to 1 2 3 4 and then to 1 2 3 35
  // 4.
  list.InsertPrev(four, E(35));
  CKWListNode* first = list.InsertPrev(list.m_pHead, E(0));
  CKWListNode* last = list.InsertNext(list.m_pTail, E(5));
  EXPECT_EQ(list.m_pHead, first);
  EXPECT_EQ(list.m_pTail, last);
  EXPECT_EQ(Items(list), (std::vector<intptr_t>{0, 1, 2, 3, 35, 4, 5}));
  EXPECT_EQ(list.InsertPrev(nullptr, E(9)), nullptr);
  EXPECT_EQ(list.InsertNext(nullptr, E(9)), nullptr);
  EXPECT_EQ(list.GetCount(), 7u);
}

TEST(List, RemovesAndHandsTheElementBack) {
  RecordingList list;
  CKWListNode* a = list.AddTail(E(1));
  CKWListNode* b = list.AddTail(E(2));
  CKWListNode* c = list.AddTail(E(3));
  // Three ways to unlink: b has a neighbour on each side, a is then the head, and c is finally
  // both head and tail.
  EXPECT_EQ(list.RemoveAt(b), E(2));
  EXPECT_EQ(Items(list), (std::vector<intptr_t>{1, 3}));
  EXPECT_EQ(list.RemoveAt(a), E(1));
  EXPECT_EQ(Items(list), (std::vector<intptr_t>{3}));
  EXPECT_EQ(list.RemoveAt(c), E(3));
  EXPECT_EQ(list.m_pHead, nullptr);
  EXPECT_EQ(list.m_pTail, nullptr);
  EXPECT_EQ(list.RemoveAt(nullptr), nullptr);
  EXPECT_EQ(list.RemoveHead(), nullptr);
  list.AddTail(E(7));
  list.AddTail(E(8));
  EXPECT_EQ(list.RemoveTail(), E(8));
  EXPECT_EQ(list.RemoveHead(), E(7));
  EXPECT_TRUE(list.dropped.empty());  // removal frees nothing
}

TEST(List, RemoveAllDropsEveryElementHeadToTail) {
  RecordingList list;
  for (intptr_t i = 1; i <= 25; ++i) list.AddTail(E(i));
  // Added last but standing first, so the expected order is that of the list, not that in which
  // nodes were taken.
  list.AddHead(E(100));
  list.RemoveAll();
  std::vector<intptr_t> expected{100};
  for (intptr_t i = 1; i <= 25; ++i) expected.push_back(i);
  EXPECT_EQ(list.dropped, expected);
  EXPECT_EQ(list.m_nCount, 0u);
  EXPECT_EQ(list.m_pHead, nullptr);
  // Free nodes lie inside the blocks, so the chain must be emptied along with them or it would
  // point into freed memory.
  EXPECT_EQ(list.m_pFree, nullptr);
  EXPECT_EQ(Blocks(list), 0);
}

TEST(ListPool, BlocksComeAndGoWithTheCount) {
  CKWList list(10);
  EXPECT_EQ(Blocks(list), 0);
  std::vector<CKWListNode*> nodes;
  for (int i = 0; i < 20; ++i) {
    nodes.push_back(list.AddTail(E(i)));
    EXPECT_EQ(Blocks(list), i < 10 ? 1 : 2) << "after insertion " << i + 1;
  }
  // Nodes of one block are taken in order.
  for (int i = 1; i < 10; ++i) EXPECT_EQ(nodes[i], nodes[0] + i);
  nodes.push_back(list.AddTail(E(20)));
  EXPECT_EQ(Blocks(list), 3);
  // The 21 nodes fill two blocks and start a third. The check comes before each removal, so all
  // three blocks must still be there with one node left; only the last removal releases them,
  // together.
  for (CKWListNode* n : nodes) {
    EXPECT_EQ(Blocks(list), 3);
    list.RemoveAt(n);
  }
  EXPECT_EQ(Blocks(list), 0);
  EXPECT_EQ(list.m_pFree, nullptr);
  list.AddTail(E(1));
  EXPECT_EQ(Blocks(list), 1);
}

TEST(ListPool, ReusesTheMostRecentlyFreedNodeFirst) {
  CKWList list(10);
  CKWListNode* a = list.AddTail(E(1));
  CKWListNode* b = list.AddTail(E(2));
  list.AddTail(E(3));
  list.RemoveAt(a);
  list.RemoveAt(b);
  // Removing a and then b leaves b first in the free chain and a behind it, ahead of the nodes not
  // used yet. The list goes from 3 to 3 4 to 5 3 4.
  EXPECT_EQ(list.AddTail(E(4)), b);
  EXPECT_EQ(list.AddHead(E(5)), a);
  EXPECT_EQ(Blocks(list), 1);
  EXPECT_EQ(Items(list), (std::vector<intptr_t>{5, 3, 4}));
}

TEST(ListPool, BlockSizeZeroGivesNoNode) {
  CKWList list(0);
  EXPECT_EQ(list.AddTail(E(1)), nullptr);
  EXPECT_EQ(list.AddHead(E(1)), nullptr);
  EXPECT_EQ(list.m_nCount, 0u);
  EXPECT_EQ(list.m_pHead, nullptr);
  EXPECT_EQ(Blocks(list), 0);
}

TEST(ListOwnership, OwningListFreesWhatItDrops) {
  // With the flag set the list releases its malloc'd elements; the leak
  // check of the sanitizer build fails this test otherwise.
  RecordingList owning;
  owning.m_bOwns = 1;
  void* a = malloc(16);
  void* b = malloc(32);
  owning.AddTail(a);
  owning.AddTail(b);
  // The list is empty after this, so the RemoveAll in its destructor finds nothing to free a
  // second time.
  owning.RemoveAll();
  EXPECT_EQ(owning.dropped.size(), 2u);

  // A plain CKWList, since RecordingList empties itself in its own destructor and would hide
  // whether the base one frees.
  auto* plain = new CKWList(10);
  plain->m_bOwns = 1;
  plain->AddTail(malloc(8));
  plain->AddTail(malloc(8));
  delete plain;  // the destructor frees both

  int kept[2] = {1, 2};
  {
    CKWList borrowing(10);
    borrowing.AddTail(&kept[0]);
    borrowing.AddTail(&kept[1]);
  }  // not owning: the stack elements are left alone (freeing them aborts the sanitizer build)
}

TEST(ListLayout, FlagByteFollowsTheCount) {
  CKWList list(16);
  EXPECT_EQ(list.m_nBlockSize, 16u);
  EXPECT_EQ(list.m_bOwns, 0);
  // Byte pointers make the sums count bytes: m_nBlockSize, m_nCount four bytes on, and m_bOwns
  // four bytes after that, with no padding between.
  const auto* count = reinterpret_cast<const unsigned char*>(&list.m_nCount);
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&list.m_bOwns), count + sizeof(uint32_t));
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&list.m_nBlockSize) + sizeof(uint32_t), count);
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&list.m_pHead) + sizeof(void*),
            reinterpret_cast<const unsigned char*>(&list.m_pTail));
}

#if defined(ZERAVURE_TEST_VIRTUAL_SLOTS)
// The lists built on this one rely on its table of virtual functions: the
// destructor (two entries), then OnDataFree; RemoveAll takes no slot.
TEST(ListLayout, VirtualSlotsInOrder) {
  // Slots count from 0, so the two destructor entries put OnDataFree at 2; -1 stands for a
  // function without a slot.
  EXPECT_EQ(VirtualSlot(&CKWList::OnDataFree), 2);
  EXPECT_EQ(VirtualSlot(&CKWList::RemoveAll), -1);
}
#endif

}  // namespace
