// Insertion order of the ten typed lists: every sort order over rising,
// falling, mixed and equal keys, the default orders, null records, a sort
// order changed on a filled list, and the keys that count as equal.
#ifdef _WIN32
#include <windows.h>  // before the library's headers, which then use its RECT
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "records/ListTraits.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace listtest;

namespace {

struct KeySequence {
  const char* what;
  std::vector<int> keys;
};

const KeySequence kSequences[] = {
    {"mixed", {5, 1, 3, 3, 9, 1, 0, 3}},
    {"rising", {0, 1, 1, 2, 3, 5, 8, 8}},
    {"falling", {9, 7, 7, 4, 2, 2, 0}},
    {"all equal", {4, 4, 4, 4}},
    {"one", {6}},
};

// The indices of `keys` in the order `e` asks for.
std::vector<int> Expected(const std::vector<int>& keys, Expect e) {
  std::vector<int> idx(keys.size());
  std::iota(idx.begin(), idx.end(), 0);
  if (e.append) return idx;
  std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
    if (keys[a] != keys[b]) return e.rising ? keys[a] < keys[b] : keys[a] > keys[b];
    return e.new_after_equals ? a < b : a > b;
  });
  return idx;
}

template <class T>
class ListOrder : public ::testing::Test {
 protected:
  // Adds the keys to a new list (with `order` set when `set` is true) and
  // checks the list against the order `expect` and the nodes Add returned.
  void Check(bool set, uint32_t order, Expect expect) {
    for (const KeySequence& seq : kSequences) {
      SCOPED_TRACE(std::string(seq.what) + ", sort order " + (set ? std::to_string(order) : "default"));
      Records<T> recs;
      typename T::List list;
      if (set) SetOrder(list, order);
      for (int k : seq.keys) {
        auto* rec = recs.New(k);
        auto* node = static_cast<CKWListNode*>(T::Add(list, rec));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->pData, rec);
      }
      EXPECT_EQ(list.m_nCount, seq.keys.size());
      EXPECT_EQ(recs.Order(list), Expected(seq.keys, expect));
      CheckLinks(list);
    }
  }

  static void SetOrder(typename T::List& list, uint32_t order) {
    if constexpr (T::kSettable) list.SetSortOrder(order);
  }

  // Both chains agree and end in null.
  static void CheckLinks(const CKWList& list) {
    std::vector<const CKWListNode*> forward, backward;
    for (const CKWListNode* n = list.m_pHead; n; n = n->pNext) forward.push_back(n);
    for (const CKWListNode* n = list.m_pTail; n; n = n->pPrev) backward.insert(backward.begin(), n);
    EXPECT_EQ(forward, backward);
  }
};

using AllLists = ::testing::Types<AVTraits, PICTraits, SmartTraits, MarkTraits, EventTraits, CurrCTraits, LogTraits,
                                  FaceTraits, TimeTraits, BlockTraits>;
TYPED_TEST_SUITE(ListOrder, AllLists);

// The lists that offer SetSortOrder; the event and count lists always keep
// sort order 1.
template <class T>
class ListSortOrder : public ListOrder<T> {};
using SortableLists =
    ::testing::Types<AVTraits, PICTraits, SmartTraits, MarkTraits, LogTraits, FaceTraits, TimeTraits, BlockTraits>;
TYPED_TEST_SUITE(ListSortOrder, SortableLists);

TYPED_TEST(ListOrder, DefaultOrder) { this->Check(false, 0, ExpectFor(TypeParam::kRules, TypeParam::kDefault)); }

TYPED_TEST(ListSortOrder, EverySortOrder) {
  static_assert(TypeParam::kSettable);
  for (uint32_t order : {0u, 1u, 2u, 3u, 0xFFFFFFFFu}) this->Check(true, order, ExpectFor(TypeParam::kRules, order));
}

TYPED_TEST(ListOrder, NullRecordAddsNothing) {
  Records<TypeParam> recs;
  typename TypeParam::List list;
  TypeParam::Add(list, recs.New(1));
  EXPECT_EQ(TypeParam::Add(list, nullptr), nullptr);
  EXPECT_EQ(list.m_nCount, 1u);
  EXPECT_EQ(recs.Order(list), std::vector<int>{0});
}

// A list whose pool can give no node (block size 0) refuses the record and
// stays empty.
TYPED_TEST(ListOrder, NoNodeAddsNothing) {
  Records<TypeParam> recs;
  typename TypeParam::List list;
  list.m_nBlockSize = 0;
  auto* rec = recs.New(1);
  EXPECT_EQ(TypeParam::Add(list, rec), nullptr);
  EXPECT_EQ(list.m_nCount, 0u);
  if (TypeParam::kOwns) std::free(rec);  // refused: still the caller's
}

// The order of addition reads no key: records lying in memory that cannot be
// read at all are listed, and the list is emptied, without a fault.
// Memory that faults on any read or write, one page.
class NoAccessPage {
 public:
  NoAccessPage() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    size_ = info.dwPageSize;
    mem_ = VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
#else
    size_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    mem_ = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem_ == MAP_FAILED) mem_ = nullptr;
#endif
  }
  ~NoAccessPage() {
    if (mem_ == nullptr) return;
#ifdef _WIN32
    VirtualFree(mem_, 0, MEM_RELEASE);
#else
    munmap(mem_, size_);
#endif
  }
  NoAccessPage(const NoAccessPage&) = delete;
  NoAccessPage& operator=(const NoAccessPage&) = delete;
  void* get() const { return mem_; }

 private:
  void* mem_ = nullptr;
  size_t size_ = 0;
};

TYPED_TEST(ListSortOrder, OrderOfAdditionReadsNoKey) {
  NoAccessPage page;
  ASSERT_NE(page.get(), nullptr);
  auto* recs = static_cast<typename TypeParam::Rec*>(page.get());
  typename TypeParam::List list;
  this->SetOrder(list, 0);
  for (int i = 0; i < 3; ++i) TypeParam::Add(list, &recs[i]);
  std::vector<const void*> listed;
  for (const CKWListNode* n = list.m_pHead; n; n = n->pNext) listed.push_back(n->pData);
  EXPECT_EQ(listed, (std::vector<const void*>{&recs[0], &recs[1], &recs[2]}));
  list.RemoveAll();
  for (int i = 0; i < 2; ++i) TypeParam::Add(list, &recs[i]);
  EXPECT_EQ(list.m_nCount, 2u);
  list.RemoveAll();  // the time list would clear the masks as it goes
}

TYPED_TEST(ListSortOrder, SortOrderChangeMovesNothing) {
  Records<TypeParam> recs;
  typename TypeParam::List list;
  this->SetOrder(list, 0);
  for (int k : {3, 1, 2}) TypeParam::Add(list, recs.New(k));
  this->SetOrder(list, 1);
  EXPECT_EQ(recs.Order(list), (std::vector<int>{0, 1, 2}));
  this->SetOrder(list, 2);
  EXPECT_EQ(recs.Order(list), (std::vector<int>{0, 1, 2}));
}

TEST(ListOrderRules, MarkListResults) {
  Records<MarkTraits> recs;
  IKWMarkList list;
  EXPECT_EQ(list.Add(recs.New(1)), 0);
  EXPECT_EQ(list.Add(nullptr), -1);
  list.RemoveAll();
  list.m_nBlockSize = 0;
  EXPECT_EQ(list.Add(recs.New(2)), KWFS_ERR_NOMEM);
  EXPECT_EQ(list.m_nCount, 0u);
}

// A new rule applies to the list as it stands: after switching a rising
// list to the descending rule, a record goes before the first record whose
// key is not later than its own.
TEST(ListOrderRules, NewRuleOnFilledList) {
  Records<AVTraits> recs;
  IKWFileAVList list;
  for (int k : {1, 2, 3}) list.Add(recs.New(k));
  list.SetSortOrder(2);
  list.Add(recs.New(2));  // before 1
  list.Add(recs.New(9));  // before everything
  list.Add(recs.New(0));  // nothing is not later: at the tail
  EXPECT_EQ(recs.Order(list), (std::vector<int>{4, 3, 0, 1, 2, 5}));
}

// A record that the descending rule puts at the head of a rising list makes
// the list unordered; the ascending rule must then walk, not take the head.
TEST(ListOrderRules, BackToAscendingAfterDescendingHead) {
  Records<AVTraits> recs;
  IKWFileAVList list;
  for (int k : {1, 2, 3}) list.Add(recs.New(k));
  list.SetSortOrder(2);
  list.Add(recs.New(9));
  list.SetSortOrder(1);
  list.Add(recs.New(4));  // after the last record not later than 4: the 3
  EXPECT_EQ(recs.Order(list), (std::vector<int>{3, 0, 1, 2, 4}));
}

TEST(ListOrderRules, PicturesCompareMilliseconds) {
  Records<PICTraits> recs;
  IKWFilePICList list;
  tag_KWPIC* late = recs.New(5);
  late->MS = 900;
  tag_KWPIC* early = recs.New(5);
  early->MS = 100;
  list.Add(late);
  list.Add(early);
  EXPECT_EQ(recs.Order(list), (std::vector<int>{1, 0}));
}

// Only the packed time counts: a later start millisecond does not move a
// record before an equal second added earlier.
TEST(ListOrderRules, RecordedFilesIgnoreMilliseconds) {
  Records<AVTraits> recs;
  IKWFileAVList list;
  recs.New(5)->MSStart = 900;
  recs.New(5)->MSStart = 100;
  list.Add(recs[0]);
  list.Add(recs[1]);
  EXPECT_EQ(recs.Order(list), (std::vector<int>{0, 1}));
}

TEST(ListOrderRules, FaceBirthDatesCompareYearMonthDay) {
  Records<FaceTraits> recs;
  IKWFaceList list;
  list.SetSortOrder(1);
  const tag_BIRTHTIME dates[] = {{20, 5, 3}, {19, 12, 31}, {20, 5, 2}, {20, 4, 30}};
  for (const tag_BIRTHTIME& d : dates) recs.New(0)->Time = d;
  for (size_t i = 0; i < recs.size(); ++i) list.Add(recs[i]);
  EXPECT_EQ(recs.Order(list), (std::vector<int>{1, 3, 2, 0}));
}

}  // namespace
