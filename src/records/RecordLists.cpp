// RecordLists.cpp
//
// The ten typed record lists. What sets one apart from the others is written
// here once per class: its record's key comparison, the rule its sort order
// picks, its default order and whether it owns its records. The insertion
// walk and the copying are shared (ListInsert.h); so is the framing of the
// dumps.
#include <zeravure/KWRecordLists.h>
#include <zeravure/KWResult.h>

#include "records/ListInsert.h"
#include "records/RecordText.h"

namespace {

// Nodes per pool block of every typed list.
constexpr uint32_t kBlockSize = 10;

template <class R>
const R& As(const void* p) {
  return *static_cast<const R*>(p);
}

// Packed times compare to the second; their milliseconds take no part.
template <class R, PKTIME R::*key>
int ComparePacked(const void* fresh, const void* listed) {
  return CKWTime::Compare(As<R>(fresh).*key, As<R>(listed).*key, 5);
}

int ComparePicture(const void* fresh, const void* listed) {
  const tag_KWPIC& a = As<tag_KWPIC>(fresh);
  const tag_KWPIC& b = As<tag_KWPIC>(listed);
  return CKWTime(&a.Time, a.MS).Compare(CKWTime(&b.Time, b.MS), 6);
}

int CompareBirthDate(const void* fresh, const void* listed) {
  return CKWTime::CompareBirth(As<tag_FACEINFO>(fresh).Time, As<tag_FACEINFO>(listed).Time);
}

// The face list's descending rule passes over equal dates, so that a new
// entry goes after its equals.
kwrec::Rule FaceRule(uint32_t sort_order) {
  kwrec::Rule rule = kwrec::StandardRule(sort_order);
  if (rule.walk == kwrec::Walk::FromHead) rule.threshold = 1;
  return rule;
}

// The log list stops at a time not earlier than the new one: sort order 2
// walks from the tail (latest first, a new item after its equals), any other
// non-zero order from the head (earliest first, a new item before its equals).
kwrec::Rule LogRule(uint32_t sort_order) {
  if (sort_order == 0) return {kwrec::Walk::Append, 1, 0};
  if (sort_order == 2) return {kwrec::Walk::FromTail, -1, 0};
  return {kwrec::Walk::FromHead, -1, 0};
}

template <class R, class F>
void ForEachRecord(const CKWList& list, F&& each) {
  for (const CKWListNode* n = list.m_pHead; n; n = n->pNext) each(static_cast<R*>(n->pData));
}

// The enter line with the count, every record, the leave line.
struct DumpFrame {
  const char* prefix;  // class name as the lines show it
  const char* func;
  int enter_line;
  int leave_line;
};

template <class R, class F>
void DumpFramed(const CKWList& list, const DumpFrame& frame, F&& print_one) {
  KWPrintf("%s::%s(%d)--------------->Enter(%d).\n", frame.prefix, frame.func, frame.enter_line, (int)list.m_nCount);
  ForEachRecord<R>(list, print_one);
  KWPrintf("%s::%s(%d)--------------->Leave.\n", frame.prefix, frame.func, frame.leave_line);
}

// The count line, then every record.
template <class R, class F>
void DumpCounted(const CKWList& list, const char* name, F&& print_one) {
  KWPrintf("<------------%s::Count = %d-------------->\n", name, (int)list.m_nCount);
  ForEachRecord<R>(list, print_one);
}

}  // namespace

// Construction and copying are alike for every list. Copies start with an
// unknown order state: the first Add checks the copied order once.
#define KW_RECORD_LIST_COPYING(List, Record, default_order, owns)                         \
  List::List() : CKWList(kBlockSize), m_nSortOrder(default_order) {                       \
    if (owns) m_bOwns = 1;                                                                \
  }                                                                                       \
  List::List(const List& other) : CKWList(kBlockSize), m_nSortOrder(other.m_nSortOrder) { \
    m_order.count = kwrec::kOrderUnknown;                                                 \
    kwrec::CopyRecords(*this, other, sizeof(Record));                                     \
  }                                                                                       \
  List& List::operator=(const List& other) {                                              \
    if (this != &other) {                                                                 \
      m_nSortOrder = other.m_nSortOrder;                                                  \
      m_order.count = kwrec::kOrderUnknown;                                               \
      kwrec::ReplaceRecords(*this, other, sizeof(Record));                                \
    }                                                                                     \
    return *this;                                                                         \
  }

#define KW_RECORD_LIST_SORT_ORDER(List) \
  void List::SetSortOrder(unsigned int order) { m_nSortOrder = order; }

KW_RECORD_LIST_COPYING(IKWFileAVList, tag_KWFILEAVINFO, 1, false)
KW_RECORD_LIST_COPYING(IKWFilePICList, tag_KWPIC, 1, false)
KW_RECORD_LIST_COPYING(IKWFileSmartList, tag_KWFILESMARTINFO, 1, false)
KW_RECORD_LIST_COPYING(IKWMarkList, tag_KWMARK, 1, false)
KW_RECORD_LIST_COPYING(IKWEventList, tag_KWEVT, 1, true)
KW_RECORD_LIST_COPYING(IKWCurrCList, tag_KWCURRC, 1, true)
KW_RECORD_LIST_COPYING(CKWFSLogList, LOG_ITEM, 0, false)
KW_RECORD_LIST_COPYING(IKWFaceList, tag_FACEINFO, 0, false)
KW_RECORD_LIST_COPYING(CKWFSTimeList, tag_KWFILETIMEINFO, 1, false)
KW_RECORD_LIST_COPYING(CKWFSBlockList, tag_KWBLOCKINFO, 1, false)

KW_RECORD_LIST_SORT_ORDER(IKWFileAVList)
KW_RECORD_LIST_SORT_ORDER(IKWFilePICList)
KW_RECORD_LIST_SORT_ORDER(IKWFileSmartList)
KW_RECORD_LIST_SORT_ORDER(IKWMarkList)
KW_RECORD_LIST_SORT_ORDER(CKWFSLogList)
KW_RECORD_LIST_SORT_ORDER(IKWFaceList)
KW_RECORD_LIST_SORT_ORDER(CKWFSTimeList)
KW_RECORD_LIST_SORT_ORDER(CKWFSBlockList)

// ---- Recorded files ---------------------------------------------------------

IKWFileAVList::~IKWFileAVList() { RemoveAll(); }

void* IKWFileAVList::Add(tag_KWFILEAVINFO* rec) {
  return kwrec::Insert(*this, m_order, rec, ComparePacked<tag_KWFILEAVINFO, &tag_KWFILEAVINFO::TimeStart>,
                       kwrec::StandardRule(m_nSortOrder));
}

void IKWFileAVList::Dump() {
  DumpFramed<tag_KWFILEAVINFO>(*this, {"IKWFileAVList", "IKWFileAVList::Dump", 48, 55},
                               [](tag_KWFILEAVINFO* rec) { Dump(rec); });
}

// ---- Pictures ---------------------------------------------------------------

IKWFilePICList::~IKWFilePICList() { RemoveAll(); }

void* IKWFilePICList::Add(tag_KWPIC* rec) {
  return kwrec::Insert(*this, m_order, rec, ComparePicture, kwrec::StandardRule(m_nSortOrder));
}

void IKWFilePICList::Dump() {
  DumpFramed<tag_KWPIC>(*this, {"IKWFilePICList", "IKWFilePICList::Dump", 175, 182},
                        [this](tag_KWPIC* rec) { Dump(rec); });
}

// ---- Smart-analysis files ---------------------------------------------------

IKWFileSmartList::~IKWFileSmartList() { RemoveAll(); }

void* IKWFileSmartList::Add(tag_KWFILESMARTINFO* rec) {
  return kwrec::Insert(*this, m_order, rec, ComparePacked<tag_KWFILESMARTINFO, &tag_KWFILESMARTINFO::TimeStart>,
                       kwrec::StandardRule(m_nSortOrder));
}

void IKWFileSmartList::Dump() {
  DumpFramed<tag_KWFILESMARTINFO>(*this, {"IKWFileSmartList", "IKWFileSmartList::Dump", 230, 237},
                                  [](tag_KWFILESMARTINFO* rec) { Dump(rec); });
}

// ---- Marks ------------------------------------------------------------------

IKWMarkList::~IKWMarkList() { RemoveAll(); }

int32_t IKWMarkList::Add(tag_KWMARK* rec) {
  if (!rec) return KWFS_ERR_FAIL;
  CKWListNode* node = kwrec::Insert(*this, m_order, rec, ComparePacked<tag_KWMARK, &tag_KWMARK::Time>,
                                    kwrec::StandardRule(m_nSortOrder));
  return node ? KWFS_OK : KWFS_ERR_NOMEM;
}

void IKWMarkList::Dump() {
  KWPrintf("IKWMarkList::%s(%d)------------>count = %d\n", "IKWMarkList::Dump", 294, (int)m_nCount);
  KWPrintf("IKWMarkList::%s(%d)------------>Leave\n", "IKWMarkList::Dump", 302);
}

// ---- Events -----------------------------------------------------------------

IKWEventList::~IKWEventList() { RemoveAll(); }

void* IKWEventList::Add(tag_KWEVT* rec) {
  return kwrec::Insert(*this, m_order, rec, ComparePacked<tag_KWEVT, &tag_KWEVT::TimeTrigger>,
                       kwrec::StandardRule(m_nSortOrder));
}

void IKWEventList::Dump() {
  DumpCounted<tag_KWEVT>(*this, "IKWEventList", [this](tag_KWEVT* rec) { Dump(rec); });
}

// ---- Event counts -----------------------------------------------------------

IKWCurrCList::~IKWCurrCList() { RemoveAll(); }

void* IKWCurrCList::Add(tag_KWCURRC* rec) {
  return kwrec::Insert(*this, m_order, rec, ComparePacked<tag_KWCURRC, &tag_KWCURRC::StartTime>,
                       kwrec::StandardRule(m_nSortOrder));
}

void IKWCurrCList::Dump() {
  DumpCounted<tag_KWCURRC>(*this, "IKWCurrCList", [this](tag_KWCURRC* rec) { Dump(rec); });
}

// ---- Log items --------------------------------------------------------------

CKWFSLogList::~CKWFSLogList() { RemoveAll(); }

void* CKWFSLogList::Add(LOG_ITEM* rec) {
  return kwrec::Insert(*this, m_order, rec, ComparePacked<LOG_ITEM, &LOG_ITEM::Time>, LogRule(m_nSortOrder));
}

void CKWFSLogList::ToString(CKWString& out) {
  out.Append("<==============CKWFSLogList(count = %d)===============>\n", (int)m_nCount);
  ForEachRecord<LOG_ITEM>(*this, [&out](LOG_ITEM* item) {
    if (item) kwrec::AppendLogLine(out, *item);
  });
}

void CKWFSLogList::Dump() { kwrec::DumpToString(*this); }

// ---- Face entries -----------------------------------------------------------

IKWFaceList::~IKWFaceList() { RemoveAll(); }

void* IKWFaceList::Add(tag_FACEINFO* rec) {
  return kwrec::Insert(*this, m_order, rec, CompareBirthDate, FaceRule(m_nSortOrder));
}

void IKWFaceList::Dump() {
  DumpFramed<tag_FACEINFO>(*this, {"IKWFileFaceList", "IKWFaceList::Dump", 640, 647},
                           [](tag_FACEINFO* rec) { Dump(rec); });
}

// ---- Time spans -------------------------------------------------------------

// The masks of the records are cleared before the list lets them go.
CKWFSTimeList::~CKWFSTimeList() {
  ForEachRecord<tag_KWFILETIMEINFO>(*this, [](tag_KWFILETIMEINFO* rec) {
    if (!rec) return;
    KWMASK_Clear(&rec->mask1);
    KWMASK_Clear(&rec->mask2);
  });
  RemoveAll();
}

void* CKWFSTimeList::Add(tag_KWFILETIMEINFO* rec) {
  return kwrec::Insert(*this, m_order, rec, ComparePacked<tag_KWFILETIMEINFO, &tag_KWFILETIMEINFO::TimeStart>,
                       kwrec::StandardRule(m_nSortOrder));
}

void CKWFSTimeList::ToString(CKWString& out) {
  out.Append("<==============CKWFSTimeList(count = %d)===============>\n", (int)m_nCount);
  for (const CKWListNode* n = m_pHead; n && n->pData; n = n->pNext)
    kwrec::PrintTimeInfoShort(*static_cast<const tag_KWFILETIMEINFO*>(n->pData));
}

void CKWFSTimeList::Dump() { kwrec::DumpToString(*this); }

// ---- Storage blocks ---------------------------------------------------------

CKWFSBlockList::~CKWFSBlockList() { RemoveAll(); }

void* CKWFSBlockList::Add(tag_KWBLOCKINFO* rec) {
  return kwrec::Insert(*this, m_order, rec, ComparePacked<tag_KWBLOCKINFO, &tag_KWBLOCKINFO::Time>,
                       kwrec::StandardRule(m_nSortOrder));
}

void CKWFSBlockList::ToString(CKWString&) {}

void CKWFSBlockList::Dump() { kwrec::DumpToString(*this); }
