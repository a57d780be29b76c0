// The owning, sorted list of file descriptors.
//
// The node list is a heap object of its own (the class keeps a pointer to
// it). When memory for it runs out, a list starts with a shared node list
// that stays empty for good, and takes one of its own at its first insertion;
// until then it reads as empty and insertions report no memory, so that no
// allocation failure escapes as an exception.
#include <zeravure/KWFileDescList.h>
#include <zeravure/KWResult.h>
#include <zeravure/KWTimeRange.h>

#include "records/ListInsert.h"
#include "timerange/KWTimeRangeKeys.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace {

constexpr uint32_t kBlockSize = 16;
using DescNodes = CKWListP<CKWFileDesc>;

// Never written and never destroyed, so that it outlives every list, static
// ones included.
DescNodes* SharedEmptyNodes() {
  alignas(DescNodes) static unsigned char room[sizeof(DescNodes)];
  static DescNodes* nodes = ::new (room) DescNodes(kBlockSize, false, 0);
  return nodes;
}

DescNodes* NewNodes() {
  DescNodes* nodes = new (std::nothrow) DescNodes(kBlockSize, false, 0);
  return nodes != nullptr ? nodes : SharedEmptyNodes();
}

// Gives the list a node list of its own when it has the shared one; false
// when memory for it runs out.
bool OwnNodes(DescNodes*& nodes) {
  if (nodes != SharedEmptyNodes()) return true;
  DescNodes* own = new (std::nothrow) DescNodes(kBlockSize, false, 0);
  if (own == nullptr) return false;
  nodes = own;
  return true;
}

// Ascending order walks from the tail and passes over equal starts, so a
// descriptor stands before earlier-added ones of its start; descending
// stops at the first start not earlier than its own, standing after them.
kwrec::Rule RuleOf(uint32_t order) {
  if (order == 0) return {kwrec::Walk::Append, 1, 0};
  if (order == 1) return {kwrec::Walk::FromTail, 1, 1};
  if (order == 2) return {kwrec::Walk::FromTail, -1, 0};
  return {kwrec::Walk::Prepend, 1, 0};
}

int CompareStarts(const CKWFileDesc* fresh, const CKWFileDesc* listed) {
  return fresh->GetTimeS()->Compare(*listed->GetTimeS(), 6);
}

}  // namespace

CKWFileDescList::CKWFileDescList(uint32_t order) : m_nOrder(order), m_pList(NewNodes()) {}

CKWFileDescList::CKWFileDescList(const CKWFileDescList& other)
    : CKWObject(other), m_nOrder(other.m_nOrder), m_pList(NewNodes()) {
  *this = other;
}

CKWFileDescList::~CKWFileDescList() {
  RemoveAll();
  if (m_pList != SharedEmptyNodes()) delete m_pList;
}

CKWFileDescList::Node* CKWFileDescList::InsertSorted(CKWFileDesc* desc) {
  if (!OwnNodes(m_pList)) return nullptr;
  // The list is taken to be in its order, as the contract asks of callers
  // that change a start time while a descriptor is listed.
  kwrec::OrderState order;
  order.count = m_pList->m_nCount;
  return kwrec::InsertNearEnd(*m_pList, order, desc, CompareStarts, RuleOf(m_nOrder));
}

int32_t CKWFileDescList::Add(CKWFileDesc* desc) {
  if (desc == nullptr) return KWFS_ERR_PARAM;
  if (desc->m_pOwner != nullptr) return KWFS_ERR_FAIL;
  Node* node = InsertSorted(desc);
  if (node == nullptr) return KWFS_ERR_NOMEM;
  desc->m_pOwner = this;
  desc->m_pNode = node;
  m_nTotalSize += desc->m_len;
  return KWFS_OK;
}

void CKWFileDescList::Unlink(CKWFileDesc* desc) {
  m_pList->RemoveAt(desc->m_pNode);
  desc->m_pOwner = nullptr;
  desc->m_pNode = nullptr;
}

int32_t CKWFileDescList::Del(CKWFileDesc* desc) {
  if (desc == nullptr) return KWFS_OK;
  if (desc->m_pOwner != this) return KWFS_ERR_FAIL;
  Unlink(desc);
  return KWFS_OK;
}

void CKWFileDescList::RemoveAll() {
  while (m_pList->m_pHead != nullptr) {
    CKWFileDesc* desc = m_pList->m_pHead->pData;
    // Unlinked before the deletion, so that its destructor finds it free.
    Unlink(desc);
    delete desc;
  }
  m_nTotalSize = 0;
}

CKWFileDesc* CKWFileDescList::GetHead() const { return m_pList->m_pHead ? m_pList->m_pHead->pData : nullptr; }

CKWFileDesc* CKWFileDescList::GetTail() const { return m_pList->m_pTail ? m_pList->m_pTail->pData : nullptr; }

CKWFileDesc* CKWFileDescList::GetNext(CKWFileDesc* desc) const {
  if (desc == nullptr || desc->m_pOwner != this) return nullptr;
  Node* next = desc->m_pNode->pNext;
  return next ? next->pData : nullptr;
}

CKWFileDesc* CKWFileDescList::GetPrev(CKWFileDesc* desc) const {
  if (desc == nullptr || desc->m_pOwner != this) return nullptr;
  Node* prev = desc->m_pNode->pPrev;
  return prev ? prev->pData : nullptr;
}

CKWFileDesc* CKWFileDescList::Find(const char* uri) const {
  if (CKWString::IsEmpty(uri)) return nullptr;
  for (Node* n = m_pList->m_pHead; n != nullptr; n = n->pNext)
    if (*n->pData == uri) return n->pData;
  return nullptr;
}

CKWFileDesc* CKWFileDescList::RemoveHead() {
  CKWFileDesc* desc = GetHead();
  if (desc != nullptr) Unlink(desc);
  return desc;
}

CKWFileDesc* CKWFileDescList::RemoveTail() {
  CKWFileDesc* desc = GetTail();
  if (desc != nullptr) Unlink(desc);
  return desc;
}

namespace {

bool SameTime(const CKWTime& a, const CKWTime& b) { return a.m_time == b.m_time && a.m_ms == b.m_ms; }

}  // namespace

int32_t CKWFileDescList::GetTimeRange(CKWTimeRangeList* out) const {
  if (out == nullptr) return KWFS_ERR_FAIL;
  // Neighbours that overlap or touch are joined here into one run and merged
  // as one range: the spans come out as from merging each descriptor's
  // range, and the dearer list merge runs once per run. Recordings mostly
  // start where the one before stopped; such a file lengthens the run by its
  // own length, which needs no other time arithmetic.
  CKWTimeRange run;
  CKWTime run_end;  // the run's end, when it is known as a stop time
  bool end_known = false;
  // The length of each file from the keys of its times, whose difference
  // is GetTimeSpan's: most files start and stop on a day seen before.
  kwtr::TimeKeys keys;
  for (Node* n = m_pList->m_pHead; n != nullptr;) {
    const CKWFileDesc* desc = n->pData;
    if (desc->m_pOwner != this) break;
    n = n->pNext;  // the descriptor's own node, as it belongs to this list
    const int64_t tick = keys.KeyOf(desc->m_tme) - keys.KeyOf(desc->m_tms);
    if (tick <= 0) continue;  // an empty range, which the list merge ignores
    if (end_known && SameTime(desc->m_tms, run_end)) {
      run.SetTime(*run.GetTimeS(), run.GetTickMS() + tick);
      run_end = desc->m_tme;
      continue;
    }
    const CKWTimeRange range(desc->m_tms, tick);
    if (!run.IsEmpty() && run.IsOverlapped(range)) {
      run.Merge(range);
      end_known = false;
    } else {
      out->Merge(&run);
      run = range;
      run_end = desc->m_tme;
      end_known = true;
    }
  }
  out->Merge(&run);
  return KWFS_OK;
}

CKWFileDescList& CKWFileDescList::operator=(const CKWFileDescList& other) {
  if (this == &other) return *this;
  RemoveAll();
  m_nOrder = other.m_nOrder;
  if (other.m_pList->m_nCount != 0 && !OwnNodes(m_pList)) return *this;
  // The copies keep the other's order as it stands: re-inserting them by
  // start time would turn runs of equal starts (and, for orders other than
  // 0, 1 and 2, the whole list) around.
  for (Node* n = other.m_pList->m_pHead; n != nullptr; n = n->pNext) {
    CKWFileDesc* copy = new (std::nothrow) CKWFileDesc(*n->pData);
    if (copy == nullptr) break;
    Node* node = m_pList->AddTail(copy);
    if (node == nullptr) {
      delete copy;
      break;
    }
    copy->m_pOwner = this;
    copy->m_pNode = node;
    m_nTotalSize += copy->m_len;
  }
  return *this;
}

template <class Record>
int32_t CKWFileDescList::AddRecord(Record* record, const char* base) {
  if (record == nullptr || CKWString::IsEmpty(base)) return KWFS_ERR_FAIL;
  // A CKWFileDesc of the pool, so its URI can share its chunk.
  CKWFileDesc* desc = new (std::nothrow) CKWFileDesc;
  if (desc == nullptr) return KWFS_ERR_NOMEM;
  int32_t set;
  if constexpr (std::is_same_v<Record, tag_KWPIC>) {
    set = desc->SetupPicture(record, base, true);
  } else {
    set = desc->SetupFile(record, base, true);
  }
  if (set != KWFS_OK) {
    delete desc;
    return KWFS_ERR_FAIL;
  }
  int32_t rc = Add(desc);
  if (rc != KWFS_OK) delete desc;
  return rc;
}

template <class Record>
void CKWFileDescList::AddRecords(const CKWList& list, const char* base) {
  if (CKWString::IsEmpty(base)) return;  // no record could be set up
  for (const CKWListNode* n = list.m_pHead; n != nullptr; n = n->pNext) AddRecord(static_cast<Record*>(n->pData), base);
}

int32_t CKWFileDescList::Add(tag_KWFILEAVINFO* info, const char* base) { return AddRecord(info, base); }

int32_t CKWFileDescList::Add(tag_KWPIC* pic, const char* base) { return AddRecord(pic, base); }

int32_t CKWFileDescList::Add(IKWFileAVList* list, const char* base) {
  if (list == nullptr || base == nullptr) return KWFS_ERR_PARAM;
  AddRecords<tag_KWFILEAVINFO>(*list, base);
  return KWFS_OK;
}

int32_t CKWFileDescList::Add(IKWFilePICList* list, const char* base) {
  if (list == nullptr || base == nullptr) return KWFS_ERR_PARAM;
  AddRecords<tag_KWPIC>(*list, base);
  return KWFS_OK;
}
