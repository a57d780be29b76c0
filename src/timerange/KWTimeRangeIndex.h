// KWTimeRangeIndex.h
//
// The ordered index beside a time range list: for each span of the list, its
// start as a key, its tick and its list node, found by key in logarithmic
// time and in constant time at either end of the list.
//
// Spans mostly arrive in time order, one direction or the other, so the
// index does not copy every span into its tree. The list is in start order
// itself: its first `low` nodes and its last `high` nodes (the runs) stand
// outside the tree, which holds the nodes in between. Adding or removing a
// span at either end of the list only counts the run up or down. A lookup or
// change anywhere else first moves the runs' spans into the tree, each span
// at most once in its life, so the cost stays amortised logarithmic. Keys of
// spans in the runs are taken from the spans themselves when needed.
//
// Growing the tree allocates, which throws std::bad_alloc.
#pragma once

#include <zeravure/KWListT.h>
#include <zeravure/KWTimeRange.h>

#include <cstdint>

#include "timerange/KWTimeRangeEntry.h"
#include "timerange/KWTimeRangeKeys.h"
#include "timerange/KWTimeRangeTree.h"

namespace kwtr {

class SpanIndex {
 public:
  SpanIndex(const CKWListP<CKWTimeRange>& list, TimeKeys& keys) : list_(list), keys_(keys) {}
  SpanIndex(const SpanIndex&) = delete;
  SpanIndex& operator=(const SpanIndex&) = delete;

  // The spans on either side of a key: the one with the greatest key <= key
  // and the one with the smallest key > key.
  using Near = SpanNear;
  Near Around(int64_t key) {
    if (list_.m_pTail == nullptr) return {false, false, {}, {}};
    const SpanEntry last = EndEntry(list_.m_pTail, &last_);
    if (key >= last.key) return {true, false, last, {}};
    const SpanEntry first = EndEntry(list_.m_pHead, &first_);
    if (key < first.key) return {false, true, {}, first};
    return AroundInside(key);
  }

  // Records a span whose node has just been linked into the list.
  void Insert(const SpanEntry& e) {
    if (e.node == list_.m_pTail) last_ = e;
    if (e.node == list_.m_pHead) first_ = e;
    if (e.node == list_.m_pTail && e.node != list_.m_pHead) {
      ++high_;
    } else if (e.node == list_.m_pHead) {
      ++low_;
    } else {
      InsertInside(e);
    }
  }
  // Forgets a span whose node is about to leave the list.
  void Erase(const SpanEntry& e);
  // Takes the whole list, in start order, as one run: constant time.
  void TakeList() {
    Clear();
    high_ = list_.m_nCount;
  }
  // Forgets every span and gives back the storage.
  void Clear();

 private:
  // The entry of the list's first or last node, remembered by node so that
  // merges at that end need not read the span again (a node that leaves the
  // list is forgotten, as the pool may hand it out again).
  SpanEntry EndEntry(RangeNode* n, SpanEntry* remembered) const {
    if (remembered->node != n) *remembered = EntryOf(n);
    return *remembered;
  }
  void Forget(const RangeNode* n) {
    if (first_.node == n) first_.node = nullptr;
    if (last_.node == n) last_.node = nullptr;
  }
  SpanEntry EntryOf(RangeNode* n) const {
    if (n->pData == nullptr) return {0, 0, n};  // only a caller's stray edit leaves a node without its span
    return {keys_.KeyOf(n->pData->m_start), n->pData->m_tick, n};
  }
  Near AroundInside(int64_t key) {
    if (low_ > 0 || high_ > 0) MoveRunsToTree();
    return tree_.Around(key);
  }
  void InsertInside(const SpanEntry& e) {
    if (low_ > 0 || high_ > 0) MoveRunsToTree();
    tree_.Insert(e);
  }
  void MoveRunsToTree();

  const CKWListP<CKWTimeRange>& list_;
  TimeKeys& keys_;
  SpanEntry first_ = {0, 0, nullptr};  // the head's entry, when node is the head
  SpanEntry last_ = {0, 0, nullptr};   // the tail's entry, when node is the tail
  uint32_t low_ = 0;                   // the list's first nodes that stand outside the tree
  uint32_t high_ = 0;                  // the list's last nodes that stand outside the tree
  SpanTree tree_;
};

}  // namespace kwtr
