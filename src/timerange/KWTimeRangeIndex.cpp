// KWTimeRangeIndex.cpp
#include "timerange/KWTimeRangeIndex.h"

namespace kwtr {

void SpanIndex::Erase(const SpanEntry& e) {
  Forget(e.node);
  if (tree_.Erase(e.key, e.node)) return;
  // In a run: at an end of the list a run only shrinks. The tail belongs to
  // the low run only when that run is the whole list, and the head to the
  // high run likewise.
  if (e.node == list_.m_pTail && (high_ > 0 || low_ > 0)) {
    --(high_ > 0 ? high_ : low_);
  } else if (e.node == list_.m_pHead && (low_ > 0 || high_ > 0)) {
    --(low_ > 0 ? low_ : high_);
  } else {
    MoveRunsToTree();
    tree_.Erase(e.key, e.node);
  }
}

void SpanIndex::Clear() {
  first_.node = last_.node = nullptr;
  low_ = high_ = 0;
  tree_.Clear();
}

void SpanIndex::MoveRunsToTree() {
  RangeNode* n = list_.m_pHead;
  for (; low_ > 0 && n != nullptr; --low_, n = n->pNext) tree_.Insert(EntryOf(n));
  low_ = 0;
  n = list_.m_pTail;
  for (; high_ > 0 && n != nullptr; --high_, n = n->pPrev) tree_.Insert(EntryOf(n));
  high_ = 0;
}

}  // namespace kwtr
