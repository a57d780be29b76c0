// ListInsert.cpp
//
// The typed lists' instance of the shared insertion, and their copying.
#include "records/ListInsert.h"

#include <cstdlib>
#include <cstring>

namespace kwrec {

// Threshold 0 lets equal keys qualify: under order 1, a new 20 joining 10, 20 goes after the
// listed 20; under the descending rule it goes before its equal.
Rule StandardRule(uint32_t sort_order) {
  if (sort_order == 0) return {Walk::Append, 1, 0};
  if (sort_order == 1) return {Walk::FromTail, 1, 0};
  return {Walk::FromHead, 1, 0};
}

CKWListNode* Insert(CKWList& list, OrderState& order, void* rec, KeyCompare compare, Rule rule) {
  return InsertNearEnd(list, order, rec, compare, rule);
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
    // The pointer comparison tells a duplicate from a shared record, so a failed link never frees
    // a record of `src`.
    if (!dst.AddTail(rec) && rec != n->pData) std::free(rec);
  }
}

// `dst` and `src` must be different lists, or RemoveAll would empty the source.
void ReplaceRecords(CKWList& dst, const CKWList& src, size_t record_size) {
  dst.RemoveAll();
  CopyRecords(dst, src, record_size);
}

}  // namespace kwrec
