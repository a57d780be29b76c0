// The constant-time placing of records that arrive in order must never
// change where a record goes. A model that walks every record as the rules
// describe is run beside the lists over random additions, runs of rising and
// falling keys, sort order changes, emptying, and insertions and removals made through
// the base list, and both must agree after every step.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "records/ListTraits.h"

using namespace listtest;

namespace {

// The literal walk over the keys of `model` (indices into `keys`).
void ModelAdd(std::vector<int>& model, const std::vector<int>& keys, int idx, Rules rules, uint32_t order) {
  auto cmp = [&](int listed) { return (keys[idx] > keys[listed]) - (keys[idx] < keys[listed]); };
  if (order == 0) return model.push_back(idx);
  bool from_tail, stop_at_not_later;
  int threshold = 0;
  if (rules == Rules::Log) {
    from_tail = order == 2;
    stop_at_not_later = false;
  } else {
    from_tail = order == 1;
    stop_at_not_later = true;
    if (rules == Rules::Face && !from_tail) threshold = 1;
  }
  auto qualifies = [&](int listed) { return (stop_at_not_later ? cmp(listed) : -cmp(listed)) >= threshold; };
  if (from_tail) {
    for (size_t i = model.size(); i-- > 0;)
      if (qualifies(model[i])) return (void)model.insert(model.begin() + i + 1, idx);
    model.insert(model.begin(), idx);
  } else {
    for (size_t i = 0; i < model.size(); ++i)
      if (qualifies(model[i])) return (void)model.insert(model.begin() + i, idx);
    model.push_back(idx);
  }
}

template <class T>
void RunAgainstModel(unsigned seed) {
  SCOPED_TRACE(seed);
  std::mt19937 rng(seed);
  Records<T> recs;
  std::vector<int> keys, model;
  typename T::List list;
  uint32_t order = T::kDefault;
  int run_key = 1800, run_step = 0;
  for (int step = 0; step < 3000; ++step) {
    int what = rng() % 100;
    if (what < 1) {
      list.RemoveAll();  // start afresh, so that ordered lists keep coming up
      model.clear();
    } else if (what < 8) {
      order = rng() % 4;
      list.SetSortOrder(order);
    } else if (what < 12) {
      run_step = (int)(rng() % 3) - 1;  // a run of rising, falling or equal keys
    } else if (what < 14 && !model.empty()) {
      size_t at = rng() % model.size();
      CKWListNode* n = list.m_pHead;
      for (size_t i = 0; i < at; ++i) n = n->pNext;
      list.RemoveAt(n);
      model.erase(model.begin() + at);
    } else if (what < 15) {
      keys.push_back((int)(rng() % 3600));
      recs.New(keys.back());
      list.AddTail(recs[keys.size() - 1]);
      model.push_back((int)keys.size() - 1);
    } else {
      int key = run_step ? (run_key = (run_key + run_step + 3600) % 3600) : (int)(rng() % 40) * 90;
      keys.push_back(key);
      ASSERT_NE(T::Add(list, recs.New(key)), nullptr);
      ModelAdd(model, keys, (int)keys.size() - 1, T::kRules, order);
    }
    ASSERT_EQ(recs.Order(list), model) << "step " << step;
  }
}

TEST(ListWalk, StandardRulesAgreeWithModel) {
  for (unsigned seed : {1u, 2u, 3u}) RunAgainstModel<AVTraits>(seed);
}

TEST(ListWalk, FaceRulesAgreeWithModel) {
  for (unsigned seed : {4u, 5u}) RunAgainstModel<FaceTraits>(seed);
}

TEST(ListWalk, LogRulesAgreeWithModel) {
  for (unsigned seed : {6u, 7u}) RunAgainstModel<LogTraits>(seed);
}

// A copy carries the order over: adding to it follows the same rules.
TEST(ListWalk, CopyKeepsPlacing) {
  Records<AVTraits> recs;
  IKWFileAVList list;
  for (int k : {1, 2, 3}) list.Add(recs.New(k));
  IKWFileAVList copy(list);
  copy.Add(recs.New(0));
  copy.Add(recs.New(2));
  EXPECT_EQ(recs.Order(copy), (std::vector<int>{3, 0, 1, 4, 2}));
  EXPECT_EQ(recs.Order(list), (std::vector<int>{0, 1, 2}));
}

}  // namespace
