// Copies and assignment of the lists, and what each list releases: no node
// or record is ever released by two lists (the sanitizer build turns any
// double or wrong free, and any leak, into a failure), owning lists release
// their records, the others none, and the time list clears its records'
// masks as it goes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "records/ListTraits.h"

using namespace listtest;

namespace {

template <class T>
class ListCopy : public ::testing::Test {};

using AllLists = ::testing::Types<AVTraits, PICTraits, SmartTraits, MarkTraits, EventTraits, CurrCTraits, LogTraits,
                                  FaceTraits, TimeTraits, BlockTraits>;
TYPED_TEST_SUITE(ListCopy, AllLists);

// The records of `list`, head to tail.
std::vector<void*> Elements(const CKWList& list) {
  std::vector<void*> out;
  for (const CKWListNode* n = list.m_pHead; n; n = n->pNext) out.push_back(n->pData);
  return out;
}

// Same keys in the same order; the same records when the list leaves them to
// the caller, equal duplicates when it owns them.
template <class T>
void ExpectCopyOf(const CKWList& copy, const std::vector<void*>& original) {
  std::vector<void*> got = Elements(copy);
  ASSERT_EQ(got.size(), original.size());
  EXPECT_EQ(copy.m_bOwns, T::kOwns ? 1 : 0);
  for (size_t i = 0; i < got.size(); ++i) {
    if (T::kOwns) {
      EXPECT_NE(got[i], original[i]);
      EXPECT_EQ(memcmp(got[i], original[i], sizeof(typename T::Rec)), 0);
    } else {
      EXPECT_EQ(got[i], original[i]);
    }
  }
}

TYPED_TEST(ListCopy, CopyConstructorOutlivesSource) {
  Records<TypeParam> recs;
  auto* source = new typename TypeParam::List;
  for (int k : {3, 1, 2}) TypeParam::Add(*source, recs.New(k));
  std::vector<void*> before = Elements(*source);
  // Owning lists: keep byte copies to compare with after the source is gone.
  std::vector<typename TypeParam::Rec> bytes;
  for (void* p : before) bytes.push_back(*static_cast<typename TypeParam::Rec*>(p));

  typename TypeParam::List copy(*source);
  ExpectCopyOf<TypeParam>(copy, before);
  delete source;  // releases its own nodes (and records, when it owns them)

  ASSERT_EQ(copy.m_nCount, 3u);
  size_t i = 0;
  for (void* p : Elements(copy)) EXPECT_EQ(memcmp(p, &bytes[i++], sizeof bytes[0]), 0);
  TypeParam::Add(copy, recs.New(0));  // the copy has a pool of its own
  EXPECT_EQ(copy.m_nCount, 4u);
}

TYPED_TEST(ListCopy, AssignmentReplacesAndReleasesTarget) {
  Records<TypeParam> recs;
  typename TypeParam::List source, target;
  for (int k : {5, 6}) TypeParam::Add(source, recs.New(k));
  for (int k : {1, 2, 3}) TypeParam::Add(target, recs.New(k));  // released here when owned
  std::vector<void*> before = Elements(source);

  typename TypeParam::List& result = (target = source);
  EXPECT_EQ(&result, &target);
  ExpectCopyOf<TypeParam>(target, before);
  EXPECT_EQ(Elements(source), before);

  target = target;  // changes nothing
  ExpectCopyOf<TypeParam>(target, before);
}

TYPED_TEST(ListCopy, EmptyingReleasesOnlyWhatTheListOwns) {
  Records<TypeParam> recs;
  {
    typename TypeParam::List list;
    for (int k : {1, 2}) TypeParam::Add(list, recs.New(k));
    list.RemoveAll();
    EXPECT_EQ(list.m_nCount, 0u);
    EXPECT_EQ(list.m_pHead, nullptr);
    TypeParam::Add(list, recs.New(3));
  }
  // Records left to the caller are still readable (and freed by Records);
  // owned ones were freed by the list, which the leak check confirms.
  if (!TypeParam::kOwns) {
    for (size_t i = 0; i < recs.size(); ++i) {
      typename TypeParam::Rec fresh = {};
      TypeParam::SetKey(fresh, (int)i + 1);
      EXPECT_EQ(memcmp(recs[i], &fresh, sizeof fresh), 0);
    }
  }
}

TEST(ListCopyRules, CopyTakesSortOrder) {
  Records<AVTraits> recs;
  IKWFileAVList list;
  list.SetSortOrder(2);
  IKWFileAVList copy(list);
  IKWFileAVList assigned;
  assigned = list;
  for (IKWFileAVList* l : {&copy, &assigned}) {
    l->Add(recs.New(1));
    l->Add(recs.New(2));
  }
  EXPECT_EQ(recs.Order(copy), (std::vector<int>{1, 0}));
  EXPECT_EQ(recs.Order(assigned), (std::vector<int>{3, 2}));
}

TEST(ListCopyRules, TimeListClearsMasksOnDestruction) {
  std::vector<tag_KWFILETIMEINFO> recs(3);
  {
    CKWFSTimeList list;
    for (size_t i = 0; i < recs.size(); ++i) {
      tag_KWFILETIMEINFO& r = recs[i];
      r.TimeStart = At((int)i);
      r.maskchan[0] = 0x77;
      r.media = 9;
      r.mask1.bits[0] = r.mask1.bits[1] = ~0ull;
      r.mask2.bits[0] = 0x1234;
      r.mask2.bits[1] = 1;
      list.Add(&r);
    }
  }
  for (const tag_KWFILETIMEINFO& r : recs) {
    EXPECT_EQ(r.mask1.bits[0] | r.mask1.bits[1], 0u);
    EXPECT_EQ(r.mask2.bits[0] | r.mask2.bits[1], 0u);
    EXPECT_EQ(r.maskchan[0], 0x77u);  // nothing else is touched
    EXPECT_EQ(r.media, 9);
  }
}

}  // namespace
