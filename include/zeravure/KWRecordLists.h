// KWRecordLists.h
//
// The ten typed lists that carry search results: recorded files, pictures,
// smart-analysis files, marks, events, event counts, log items, face entries,
// time spans and storage blocks. Each derives from the base library's
// CKWList, holds pointers to records of one type (KWFileRecords.h,
// KWSearchRecords.h), keeps them in the order its sort order asks for, and
// prints itself to the console (KWPrintf) for diagnosis. Callers walk a list
// through the base members: m_pHead, each node's pNext / pPrev / pData, and
// m_nCount.
//
//   IKWFileAVList files;                 // sort order 1: earliest start first
//   for (tag_KWFILEAVINFO* rec : results) files.Add(rec);
//   for (auto* n = files.m_pHead; n; n = n->pNext) use((tag_KWFILEAVINFO*)n->pData);
//   files.Dump();
//
// Sort orders. 0 keeps the order of addition for every list and reads no
// record's key. Otherwise:
//   - ascending rule (sort order 1): earliest key first; a record goes after
//     the records whose key equals its own;
//   - descending rule (any other value): latest key first; a record goes
//     before the records whose key equals its own (IKWFaceList: after them);
//   - CKWFSLogList: sort order 2 puts the latest time first, a new item after
//     its equals; any other non-zero value the earliest first, a new item
//     before its equals.
// Keys are compared to the second (only the packed time); the picture list
// compares to the millisecond and the face list by birth date. Changing the
// sort order affects later insertions only.
//
// Cost. Add places a record arriving in key order (either direction) in
// constant time: besides walking from the end that its rule starts at, it
// knows when the list is in key order and then places a record that belongs
// at the far end without a walk. Any other record costs a walk over the
// records it passes. This assumes what the lists need anyway: a record's key
// does not change while it is listed. The base list's own insertions and
// removals may be used too: the next Add sees the changed element count and
// checks the order once, in linear time. (Removing and inserting the same
// number of records that way between two Adds goes unseen; rearrange a list
// only through Add.)
//
// Ownership. Add stores the caller's pointer and never copies the record.
// Eight lists leave their records to the caller: emptying or destroying the
// list releases only its nodes. IKWEventList and IKWCurrCList own theirs:
// they set the base list's flag byte m_bOwns to 1, so emptying or destroying
// them releases every record with free. Their records must come from malloc
// or calloc and must not be released by the caller while listed.
//
// Copies. A copy (copy constructor or assignment) has nodes of its own and
// the source's sort order and flag byte. A list that leaves its records to
// the caller shares the record pointers with its copy; neither ever releases
// them. A list that owns its records gives its copy duplicates of them
// (malloc, sizeof the record type), which the copy owns, so that no record
// is ever released by two lists; a record that cannot be duplicated for want
// of memory is left out of the copy. Assignment first empties the target
// (releasing what it owns); assigning a list to itself changes nothing.
#pragma once

#include <cstdint>

#include <deruze/deruze.h>
#include <zeravure/KWExport.h>
#include <zeravure/KWFileRecords.h>
#include <zeravure/KWSearchRecords.h>

namespace kwrec {
// Whether a typed list is known to be in key order, kept by Add so that
// records arriving in order are placed in constant time. Not for callers.
struct OrderState {
  uint32_t count = 0;   // element count when last checked; ~0: unknown
  uint8_t rising = 1;   // keys never fall from head to tail
  uint8_t falling = 1;  // keys never rise from head to tail
};
}  // namespace kwrec

// Recorded files (tag_KWFILEAVINFO), keyed by start time. Default order 1.
class ZERAVURE_API IKWFileAVList : public CKWList {
 public:
  IKWFileAVList();
  // Both copy as the opening comment says under Copies.
  IKWFileAVList(const IKWFileAVList& other);
  IKWFileAVList& operator=(const IKWFileAVList& other);
  virtual ~IKWFileAVList();

  // Prints the enter line with the count, each record's block from head to
  // tail, then the leave line.
  virtual void Dump();
  // Stores the sort order for later insertions; moves nothing.
  virtual void SetSortOrder(unsigned int order);  // for later insertions; moves nothing
  // Inserts `rec` by the sort order. Returns the new node, or null for a
  // null record (nothing added) or when no node could be had.
  virtual void* Add(tag_KWFILEAVINFO* rec);

  // Prints one record's text block; nothing for null.
  static void Dump(tag_KWFILEAVINFO* rec);

 private:
  uint32_t m_nSortOrder;
  kwrec::OrderState m_order;
};

// Pictures (tag_KWPIC), keyed by picture time with its milliseconds.
// Default order 1.
class ZERAVURE_API IKWFilePICList : public CKWList {
 public:
  IKWFilePICList();
  // Both copy as the opening comment says under Copies.
  IKWFilePICList(const IKWFilePICList& other);
  IKWFilePICList& operator=(const IKWFilePICList& other);
  virtual ~IKWFilePICList();

  // Prints one record's text block; nothing for null. Dump() prints every
  // record through this, so a derived list may print its own way.
  virtual void Dump(tag_KWPIC* rec);
  // Enter line, each record, leave line.
  virtual void Dump();
  virtual void SetSortOrder(unsigned int order);  // for later insertions; moves nothing
  // As IKWFileAVList::Add.
  virtual void* Add(tag_KWPIC* rec);

 private:
  uint32_t m_nSortOrder;
  kwrec::OrderState m_order;
};

// Smart-analysis files (tag_KWFILESMARTINFO), keyed by start time.
// Default order 1.
class ZERAVURE_API IKWFileSmartList : public CKWList {
 public:
  IKWFileSmartList();
  // Both copy as the opening comment says under Copies.
  IKWFileSmartList(const IKWFileSmartList& other);
  IKWFileSmartList& operator=(const IKWFileSmartList& other);
  virtual ~IKWFileSmartList();

  // Enter line, each record, leave line.
  virtual void Dump();
  virtual void SetSortOrder(unsigned int order);  // for later insertions; moves nothing
  // As IKWFileAVList::Add.
  virtual void* Add(tag_KWFILESMARTINFO* rec);

  // Prints one record's text block; nothing for null.
  static void Dump(tag_KWFILESMARTINFO* rec);

 private:
  uint32_t m_nSortOrder;
  kwrec::OrderState m_order;
};

// Marks (tag_KWMARK), keyed by mark time. Default order 1.
class ZERAVURE_API IKWMarkList : public CKWList {
 public:
  IKWMarkList();
  // Both copy as the opening comment says under Copies.
  IKWMarkList(const IKWMarkList& other);
  IKWMarkList& operator=(const IKWMarkList& other);
  virtual ~IKWMarkList();

  virtual void SetSortOrder(unsigned int order);  // for later insertions; moves nothing
  // Prints the count line and the leave line; no records.
  virtual void Dump();

  // Inserts `rec` by the sort order. Returns 0; KWFS_ERR_FAIL for a
  // null record; KWFS_ERR_NOMEM when no node could be had. Nothing is added
  // on failure.
  int32_t Add(tag_KWMARK* rec);

 private:
  uint32_t m_nSortOrder;
  kwrec::OrderState m_order;
};

// Events (tag_KWEVT), keyed by trigger time, always ascending (order 1).
// Owns its records and releases them with free: add only records from malloc
// or calloc.
class ZERAVURE_API IKWEventList : public CKWList {
 public:
  IKWEventList();
  // Both copy as the opening comment says under Copies.
  IKWEventList(const IKWEventList& other);
  IKWEventList& operator=(const IKWEventList& other);
  virtual ~IKWEventList();

  // Prints the count line, then each record's block.
  virtual void Dump();
  // As IKWFileAVList::Add; on success the list owns `rec`. A refused record
  // stays the caller's.
  virtual void* Add(tag_KWEVT* rec);

  // Prints one record's text block; nothing for null.
  void Dump(tag_KWEVT* rec);

 private:
  uint32_t m_nSortOrder;
  kwrec::OrderState m_order;
};

// Event counts (tag_KWCURRC), keyed by start time, always ascending
// (order 1). Owns its records and releases them with free: add only records
// from malloc or calloc.
class ZERAVURE_API IKWCurrCList : public CKWList {
 public:
  IKWCurrCList();
  // Both copy as the opening comment says under Copies.
  IKWCurrCList(const IKWCurrCList& other);
  IKWCurrCList& operator=(const IKWCurrCList& other);
  virtual ~IKWCurrCList();

  // Prints the count line, then each record's block.
  virtual void Dump();
  // As IKWEventList::Add.
  virtual void* Add(tag_KWCURRC* rec);

  // Prints one record's text block (types with a count of 0 are left out);
  // nothing for null.
  void Dump(tag_KWCURRC* rec);

 private:
  uint32_t m_nSortOrder;
  kwrec::OrderState m_order;
};

// Log items (LOG_ITEM), keyed by item time. Default order 0 (order of
// addition); see the sort orders above for its own rules.
class ZERAVURE_API CKWFSLogList : public CKWList {
 public:
  CKWFSLogList();
  // Both copy as the opening comment says under Copies.
  CKWFSLogList(const CKWFSLogList& other);
  CKWFSLogList& operator=(const CKWFSLogList& other);
  virtual ~CKWFSLogList();

  // Appends a header line with the count and one line per item to `out`.
  virtual void ToString(CKWString& out);
  // Prints the ToString text.
  virtual void Dump();
  virtual void SetSortOrder(unsigned int order);  // for later insertions; moves nothing
  // As IKWFileAVList::Add.
  virtual void* Add(LOG_ITEM* rec);

 private:
  uint32_t m_nSortOrder;
  kwrec::OrderState m_order;
};

// Face entries (tag_FACEINFO), keyed by birth date. Default order 0 (order
// of addition). Under the descending rule a new entry goes after the entries
// with an equal date.
class ZERAVURE_API IKWFaceList : public CKWList {
 public:
  IKWFaceList();
  // Both copy as the opening comment says under Copies.
  IKWFaceList(const IKWFaceList& other);
  IKWFaceList& operator=(const IKWFaceList& other);
  virtual ~IKWFaceList();

  // Enter line, each record, leave line.
  virtual void Dump();
  virtual void SetSortOrder(unsigned int order);  // for later insertions; moves nothing
  // As IKWFileAVList::Add.
  virtual void* Add(tag_FACEINFO* rec);

  // Prints one record's text block; nothing for null. Each text field is
  // printed at most to the end of its array.
  static void Dump(tag_FACEINFO* rec);

 private:
  uint32_t m_nSortOrder;
  kwrec::OrderState m_order;
};

// Time spans (tag_KWFILETIMEINFO), keyed by start time. Default order 1.
// Destroying the list clears both masks (mask1, then mask2) of every record
// it holds, then releases its nodes; the records stay the caller's. A copy
// shares the records, so destroying either list clears their masks.
class ZERAVURE_API CKWFSTimeList : public CKWList {
 public:
  CKWFSTimeList();
  // Both copy as the opening comment says under Copies.
  CKWFSTimeList(const CKWFSTimeList& other);
  CKWFSTimeList& operator=(const CKWFSTimeList& other);
  virtual ~CKWFSTimeList();

  // Appends only the header line with the count to `out`; prints the short
  // block of each record to the console, from the head up to the first node
  // without a record. Dump() therefore shows the blocks before the header.
  virtual void ToString(CKWString& out);
  // Prints the ToString text.
  virtual void Dump();
  virtual void SetSortOrder(unsigned int order);  // for later insertions; moves nothing
  // As IKWFileAVList::Add.
  virtual void* Add(tag_KWFILETIMEINFO* rec);

  // Prints one record's full text block; nothing for null.
  void Dump(tag_KWFILETIMEINFO* rec);

 private:
  uint32_t m_nSortOrder;
  kwrec::OrderState m_order;
};

// Storage blocks (tag_KWBLOCKINFO), keyed by block time. Default order 1.
// Prints nothing of its records.
class ZERAVURE_API CKWFSBlockList : public CKWList {
 public:
  CKWFSBlockList();
  // Both copy as the opening comment says under Copies.
  CKWFSBlockList(const CKWFSBlockList& other);
  CKWFSBlockList& operator=(const CKWFSBlockList& other);
  virtual ~CKWFSBlockList();

  // Appends nothing.
  virtual void ToString(CKWString& out);
  // Prints one empty line.
  virtual void Dump();
  virtual void SetSortOrder(unsigned int order);  // for later insertions; moves nothing
  // As IKWFileAVList::Add.
  virtual void* Add(tag_KWBLOCKINFO* rec);

  // Prints nothing.
  void Dump(tag_KWBLOCKINFO* rec);

 private:
  uint32_t m_nSortOrder;
  kwrec::OrderState m_order;
};
