// ListInsert.h
//
// The near-end sorted insertion shared by the ten typed record lists and the
// file descriptor list, and the copying of the typed lists. A list supplies
// only what sets it apart: how two of its elements compare and which rule
// its sort order picks (Rule).
//
// The walk starts at the end where elements arriving in the rule's order
// belong, so those cost one comparison. Elements arriving in the opposite
// order belong at the far end, which a plain walk reaches only after
// visiting every element. OrderState says whether the list is in key order;
// when it is, an element that qualifies neither against the near end's
// element nor against the far end's cannot qualify against any element
// between them, so it goes to the far end at once.
//
//   kwrec::OrderState order;                       // kept beside the list
//   kwrec::InsertNearEnd(list, order, rec, compare, kwrec::StandardRule(1));
#pragma once

#include <cstddef>

#include <deruze/deruze.h>
#include <zeravure/KWRecordLists.h>

namespace kwrec {

// Element count of an OrderState whose flags are not known to hold: the next
// Insert checks the order first.
inline constexpr uint32_t kOrderUnknown = ~0u;

// -1, 0 or 1 as the new record's key is earlier than, equal to or later
// than the listed record's key. Neither pointer is null.
typedef int (*KeyCompare)(const void* fresh, const void* listed);

enum class Walk : unsigned char {
  Append,    // order of addition: straight to the tail, no key read
  Prepend,   // straight to the head, no key read
  FromTail,  // visit tail to head, insert after the first record that qualifies, else at the head
  FromHead,  // visit head to tail, insert before the first record that qualifies, else at the tail
};

// A listed record qualifies when sign * compare(new, listed) >= threshold.
struct Rule {
  Walk walk;
  int sign;       // +1, or -1 for rules that stop at a key not earlier than the new one
  int threshold;  // 0, or 1 to pass over equal keys
};

// The rules most lists use: 0 appends, 1 is the ascending rule, any other
// value the descending rule.
Rule StandardRule(uint32_t sort_order);

namespace detail {

inline int Sign(int v) { return (v > 0) - (v < 0); }

// Nodes inserted through the base list may hold no element: they never
// qualify and break the known order.
template <class Node, class Elem, class Compare>
bool Qualifies(const Node* node, const Elem* rec, Compare& compare, Rule rule) {
  return node->pData && rule.sign * Sign(compare(rec, node->pData)) >= rule.threshold;
}

// Folds the pair (earlier, later) of neighbouring nodes into the order flags.
template <class Node, class Compare>
void NotePair(OrderState& order, const Node* earlier, const Node* later, Compare& compare) {
  if (!earlier || !later) return;
  if (!earlier->pData || !later->pData) {
    order.rising = order.falling = 0;
    return;
  }
  const int c = Sign(compare(later->pData, earlier->pData));
  if (c < 0) order.rising = 0;
  if (c > 0) order.falling = 0;
}

// Brings the flags up to date when the list was changed other than by an
// insertion through here (the base list's own insertions and removals): one
// linear pass.
template <class List, class Compare>
void Refresh(OrderState& order, const List& list, Compare& compare) {
  if (order.count == list.m_nCount && order.count != kOrderUnknown) return;
  order.rising = order.falling = 1;
  for (auto* n = list.m_pHead; n && (order.rising || order.falling); n = n->pNext)
    NotePair(order, n->pPrev, n, compare);
  order.count = list.m_nCount;
}

// Whether the list order that `rule` keeps is known to hold: a walk from the
// tail with sign +1 keeps keys rising head to tail, a walk from the head
// with sign +1 keeps them falling, and sign -1 turns both round.
inline bool KeptOrderHolds(const OrderState& order, Rule rule) {
  const bool rising = (rule.walk == Walk::FromTail) == (rule.sign > 0);
  return rising ? order.rising : order.falling;
}

template <class List, class Elem, class Compare>
auto Place(List& list, const OrderState& order, Elem* rec, Compare& compare, Rule rule) -> decltype(list.m_pHead) {
  const bool ordered = KeptOrderHolds(order, rule);
  if (rule.walk == Walk::FromTail) {
    for (auto* n = list.m_pTail; n; n = n->pPrev) {
      if (Qualifies(n, rec, compare, rule)) return list.InsertNext(n, rec);
      if (ordered && n == list.m_pTail && !Qualifies(list.m_pHead, rec, compare, rule)) break;
    }
    return list.AddHead(rec);
  }
  if (rule.walk == Walk::FromHead) {
    for (auto* n = list.m_pHead; n; n = n->pNext) {
      if (Qualifies(n, rec, compare, rule)) return list.InsertPrev(n, rec);
      if (ordered && n == list.m_pHead && !Qualifies(list.m_pTail, rec, compare, rule)) break;
    }
  }
  return list.AddTail(rec);
}

}  // namespace detail

// Inserts `rec` into `list` by `rule` and returns its node; null, with the
// list unchanged, for a null element or when no node could be had. Elements
// arriving in key order cost constant time (see OrderState). Walk::Append
// and Walk::Prepend read no key of any element. `compare(fresh, listed)`
// gives -1, 0 or 1 (any sign will do) as KeyCompare does; `List` is the base
// list or the template list, whose nodes and insertions are alike.
template <class List, class Elem, class Compare>
auto InsertNearEnd(List& list, OrderState& order, Elem* rec, Compare compare, Rule rule) -> decltype(list.m_pHead) {
  if (!rec) return nullptr;
  if (rule.walk == Walk::Append || rule.walk == Walk::Prepend) {
    // No key is read, not even the new element's: the order is checked
    // afresh when a sorting insertion next needs it.
    order.count = kOrderUnknown;
    return rule.walk == Walk::Append ? list.AddTail(rec) : list.AddHead(rec);
  }
  detail::Refresh(order, list, compare);
  auto* node = detail::Place(list, order, rec, compare, rule);
  if (node) {
    // The list was in order before; it still is when the new element sits
    // in order beside both its neighbours.
    detail::NotePair(order, node->pPrev, node, compare);
    detail::NotePair(order, node, node->pNext, compare);
  }
  order.count = list.m_nCount;
  return node;
}

// InsertNearEnd for the typed record lists.
CKWListNode* Insert(CKWList& list, OrderState& order, void* rec, KeyCompare compare, Rule rule);

// Appends the records of `src` to `dst` (which takes over src's flag byte):
// the same pointers when src leaves its records to the caller, malloc
// duplicates of `record_size` bytes when it owns them. A record that cannot be
// duplicated or linked is left out, and a duplicate left out is freed.
void CopyRecords(CKWList& dst, const CKWList& src, size_t record_size);

// Empties `dst` (releasing what it owns), then CopyRecords.
void ReplaceRecords(CKWList& dst, const CKWList& src, size_t record_size);

}  // namespace kwrec
