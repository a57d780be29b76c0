// ListInsert.cpp
//
// One walk serves every typed list. The walk starts at the end where records
// arriving in the rule's order belong, so those cost one comparison. Records
// arriving in the opposite order belong at the far end, which a plain walk
// reaches only after visiting every record. OrderState records whether the
// list is in key order; when it is, a record that qualifies neither against
// the near end's record nor against the far end's cannot qualify against any
// record between them, so it goes to the far end at once.
#include "records/ListInsert.h"

#include <cstdlib>
#include <cstring>

namespace kwrec {
namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

// Nodes inserted through the base list may hold no record: they never
// qualify and break the known order.
bool Qualifies(const CKWListNode* node, const void* rec, KeyCompare compare, Rule rule) {
  return node->pData && rule.sign * Sign(compare(rec, node->pData)) >= rule.threshold;
}

// Folds the pair (earlier, later) of neighbouring nodes into the order flags.
void NotePair(OrderState& order, const CKWListNode* earlier, const CKWListNode* later, KeyCompare compare) {
  if (!earlier || !later) return;
  if (!earlier->pData || !later->pData) {
    order.rising = order.falling = 0;
    return;
  }
  int c = Sign(compare(later->pData, earlier->pData));
  if (c < 0) order.rising = 0;
  if (c > 0) order.falling = 0;
}

// Brings the flags up to date when the list was changed other than by
// Insert (the base list's own insertions and removals): one linear pass.
void Refresh(OrderState& order, const CKWList& list, KeyCompare compare) {
  if (order.count == list.m_nCount && order.count != kOrderUnknown) return;
  order.rising = order.falling = 1;
  for (const CKWListNode* n = list.m_pHead; n && (order.rising || order.falling); n = n->pNext)
    NotePair(order, n->pPrev, n, compare);
  order.count = list.m_nCount;
}

// Whether the list order that `rule` keeps is known to hold: a walk from the
// tail with sign +1 keeps keys rising head to tail, a walk from the head
// with sign +1 keeps them falling, and sign -1 turns both round.
bool KeptOrderHolds(const OrderState& order, Rule rule) {
  bool rising = (rule.walk == Walk::FromTail) == (rule.sign > 0);
  return rising ? order.rising : order.falling;
}

CKWListNode* Place(CKWList& list, const OrderState& order, void* rec, KeyCompare compare, Rule rule) {
  bool ordered = KeptOrderHolds(order, rule);
  if (rule.walk == Walk::FromTail) {
    for (CKWListNode* n = list.m_pTail; n; n = n->pPrev) {
      if (Qualifies(n, rec, compare, rule)) return list.InsertNext(n, rec);
      if (ordered && n == list.m_pTail && !Qualifies(list.m_pHead, rec, compare, rule)) break;
    }
    return list.AddHead(rec);
  }
  if (rule.walk == Walk::FromHead) {
    for (CKWListNode* n = list.m_pHead; n; n = n->pNext) {
      if (Qualifies(n, rec, compare, rule)) return list.InsertPrev(n, rec);
      if (ordered && n == list.m_pHead && !Qualifies(list.m_pTail, rec, compare, rule)) break;
    }
  }
  return list.AddTail(rec);
}

}  // namespace

Rule StandardRule(uint32_t sort_order) {
  if (sort_order == 0) return {Walk::Append, 1, 0};
  if (sort_order == 1) return {Walk::FromTail, 1, 0};
  return {Walk::FromHead, 1, 0};
}

CKWListNode* Insert(CKWList& list, OrderState& order, void* rec, KeyCompare compare, Rule rule) {
  if (!rec) return nullptr;
  if (rule.walk == Walk::Append) {
    // The order of addition reads no key, not even the new record's: the
    // order is checked afresh when a sorting insertion next needs it.
    order.count = kOrderUnknown;
    return list.AddTail(rec);
  }
  Refresh(order, list, compare);
  CKWListNode* node = Place(list, order, rec, compare, rule);
  if (node) {
    // The list was in order before; it still is when the new record sits in
    // order beside both its neighbours.
    NotePair(order, node->pPrev, node, compare);
    NotePair(order, node, node->pNext, compare);
  }
  order.count = list.m_nCount;
  return node;
}

void CopyRecords(CKWList& dst, const CKWList& src, size_t record_size) {
  dst.m_bOwns = src.m_bOwns;
  bool duplicate = src.m_bOwns == 1;
  for (const CKWListNode* n = src.m_pHead; n; n = n->pNext) {
    void* rec = n->pData;
    if (duplicate && rec) {
      rec = std::malloc(record_size);
      if (!rec) continue;
      std::memcpy(rec, n->pData, record_size);
    }
    if (!dst.AddTail(rec) && rec != n->pData) std::free(rec);
  }
}

void ReplaceRecords(CKWList& dst, const CKWList& src, size_t record_size) {
  dst.RemoveAll();
  CopyRecords(dst, src, record_size);
}

}  // namespace kwrec
