// The owning, sorted list of file descriptors.
#include <zeravure/KWFileDescList.h>
#include <zeravure/KWResult.h>
#include <zeravure/KWTimeRange.h>

#include <cstring>
#include <new>

namespace {
constexpr uint32_t kBlockSize = 16;
}  // namespace

CKWFileDescList::CKWFileDescList(uint32_t order)
    : m_nOrder(order), m_pList(new CKWListP<CKWFileDesc>(kBlockSize, false, 0)) {}

CKWFileDescList::CKWFileDescList(const CKWFileDescList& other)
    : CKWObject(other), m_nOrder(other.m_nOrder), m_pList(new CKWListP<CKWFileDesc>(kBlockSize, false, 0)) {
  *this = other;
}

CKWFileDescList::~CKWFileDescList() {
  RemoveAll();
  delete m_pList;
}

CKWFileDescList::Node* CKWFileDescList::InsertSorted(CKWFileDesc* desc) {
  if (m_nOrder == 0) return m_pList->AddTail(desc);
  // No descriptor is ever "after" for other orders: the walk would always
  // end at the head.
  if (m_nOrder != 1 && m_nOrder != 2) return m_pList->AddHead(desc);
  const bool ascending = m_nOrder == 1;
  auto goes_after = [&](const CKWFileDesc* e) {
    bool later = desc->m_tms > e->m_tms;
    return ascending ? later : !later;
  };
  Node* tail = m_pList->m_pTail;
  if (tail == nullptr) return m_pList->AddHead(desc);
  if (goes_after(tail->pData)) return m_pList->InsertNext(tail, desc);
  // The head holds the earliest (latest) start of a sorted list: a
  // descriptor that does not go after it goes after no one, and the walk
  // from the tail would end at the head.
  if (!goes_after(m_pList->m_pHead->pData)) return m_pList->AddHead(desc);
  for (Node* n = tail->pPrev; n != nullptr; n = n->pPrev)
    if (goes_after(n->pData)) return m_pList->InsertNext(n, desc);
  return m_pList->AddHead(desc);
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

CKWFileDesc* CKWFileDescList::GetHead() const {
  return m_pList->m_pHead ? m_pList->m_pHead->pData : nullptr;
}

CKWFileDesc* CKWFileDescList::GetTail() const {
  return m_pList->m_pTail ? m_pList->m_pTail->pData : nullptr;
}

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
  CKWTime run_end;         // the run's end, when it is known as a stop time
  bool end_known = false;
  for (Node* n = m_pList->m_pHead; n != nullptr;) {
    const CKWFileDesc* desc = n->pData;
    if (desc->m_pOwner != this) break;
    n = n->pNext;  // the descriptor's own node, as it belongs to this list
    const int64_t tick = CKWTime::GetTimeSpan(desc->m_tme, desc->m_tms);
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
  CKWFileDesc* desc = new (std::nothrow) CKWFileDesc;
  if (desc == nullptr) return KWFS_ERR_NOMEM;
  if (desc->Setup(record, base) != KWFS_OK) {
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
  for (const CKWListNode* n = list.m_pHead; n != nullptr; n = n->pNext)
    AddRecord(static_cast<Record*>(n->pData), base);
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
