// KWFileDescList.h
//
// CKWFileDescList: an owning list of file descriptors, kept in the order of
// addition or sorted by start time, with the total of their lengths. It
// turns recorded file and picture records, one at a time or whole typed
// lists, into descriptors with file URIs under a base URI, finds a
// descriptor by URI, walks from any descriptor, and reduces its descriptors'
// times to disjoint spans.
//
//   IKWFileAVList files;                      // search results, start order
//   CKWFileDescList descs;                    // sort order 1: ascending start
//   descs.Add(&files, "kwfs://host/x");       // one descriptor per record
//   CKWTimeRangeList spans;
//   descs.GetTimeRange(&spans);               // what is recorded, as spans
//   for (CKWFileDesc* d = descs.GetHead(); d; d = descs.GetNext(d)) d->Dump();
//
// Sort orders: 0 keeps the order of addition; 1 ascending start time, a
// descriptor standing before earlier-added ones of the same start; 2
// descending start time, standing after earlier-added ones of the same
// start; any other value puts every new descriptor at the head.
//
// Ownership: the list owns its descriptors (heap objects). RemoveAll,
// assignment and destruction delete them; Del, RemoveHead and RemoveTail
// hand them back to the caller, free again. A descriptor deleted while in
// the list leaves it on the way.
//
// Cost: Add walks from the tail, so descriptors arriving in the list's order
// cost one comparison each (two when one arrives before the whole list);
// GetNext, GetPrev and Del go straight to the descriptor's node; Find is
// linear. Nodes come 16 to a heap block. Insertion relies on the list being
// in its order: changing the start time of a descriptor while it is in a
// sorted list may put later descriptors out of order (safely).
//
// Memory: no member throws. A list made when memory runs out is empty and
// takes its storage at its first addition; until it has it, additions give
// KWFS_ERR_NOMEM and copies into it stay empty.
//
// The total size sums the lengths of every descriptor added since the list
// was made or last emptied by RemoveAll; removing one descriptor leaves it.
//
// Not thread-safe: a list and its descriptors are used by one thread at a
// time.
#pragma once

#include <deruze/deruze.h>
#include <zeravure/KWExport.h>
#include <zeravure/KWFileDesc.h>
#include <zeravure/KWFileRecords.h>
#include <zeravure/KWListT.h>
#include <zeravure/KWRecordLists.h>
#include <zeravure/KWTimeRangeList.h>

#include <cstdint>

// Descriptors kept in time order; the list owns them and deletes them.
class ZERAVURE_API CKWFileDescList : public CKWObject {
 public:
  // An empty list with sort order `order` and total size 0.
  explicit CKWFileDescList(uint32_t order = 1);
  // An independent list with the other's sort order and copies of its
  // descriptors, in the other's order.
  CKWFileDescList(const CKWFileDescList& other);
  // Deletes every descriptor.
  virtual ~CKWFileDescList();

  uint32_t GetCount() const { return m_pList->m_nCount; }  // descriptors in the list
  bool IsEmpty() const { return m_pList->m_nCount == 0; }  // no descriptor
  uint64_t GetTotalSize() const { return m_nTotalSize; }   // sum of the lengths added (see Add and Del)

  // Takes a free heap descriptor into the list at its sorted place and adds
  // its length to the total size. KWFS_ERR_PARAM for null; KWFS_ERR_FAIL when it already belongs to
  // a list (this one or another); KWFS_ERR_NOMEM when no node could be had. On failure
  // the descriptor stays the caller's, unchanged.
  int32_t Add(CKWFileDesc* desc);
  // Takes a descriptor out without deleting it, in constant time; the total
  // size stays. 0 (also for null), or KWFS_ERR_FAIL when it is not in this list.
  int32_t Del(CKWFileDesc* desc);
  // Deletes every descriptor; the total size becomes 0.
  void RemoveAll();

  CKWFileDesc* GetHead() const;  // the first descriptor, or null
  CKWFileDesc* GetTail() const;  // the last descriptor, or null
  // The descriptor after (before) `desc`; null for null, for a descriptor of
  // no list or another list, and at the end. Constant time.
  CKWFileDesc* GetNext(CKWFileDesc* desc) const;
  CKWFileDesc* GetPrev(CKWFileDesc* desc) const;  // the one before
  // The first descriptor from the head whose URI equals `uri` (case
  // included); null when none does or `uri` is null or empty.
  CKWFileDesc* Find(const char* uri) const;
  // Takes the first (last) descriptor out and returns it, free and the
  // caller's to delete; the total size stays. Null for an empty list.
  CKWFileDesc* RemoveHead();
  CKWFileDesc* RemoveTail();  // the last

  // Merges the span of each descriptor (start to stop time) into `out`,
  // keeping what `out` already held. Descriptors whose stop is not after
  // their start add nothing. 0, or KWFS_ERR_FAIL for a null `out`.
  int32_t GetTimeRange(CKWTimeRangeList* out) const;

  // Deletes this list's descriptors, takes the other's sort order and
  // copies of its descriptors, in the other's order. The other list is not
  // changed; self-assignment changes nothing.
  CKWFileDescList& operator=(const CKWFileDescList& other);

  // A new descriptor set up from the record under `base` (see
  // CKWFileDesc::Setup), added to the list. 0; KWFS_ERR_FAIL for a null record or a
  // null or empty base; KWFS_ERR_NOMEM when no node could be had. Nothing changes on
  // failure.
  int32_t Add(tag_KWFILEAVINFO* info, const char* base);
  int32_t Add(tag_KWPIC* pic, const char* base);  // the same for a picture record
  // One new descriptor per record of a typed list, from its head to its
  // tail; the typed list and its records stay the caller's. KWFS_ERR_PARAM for a null
  // list or base, else 0 whatever the single additions gave: an empty base
  // adds nothing.
  int32_t Add(IKWFileAVList* list, const char* base);
  int32_t Add(IKWFilePICList* list, const char* base);  // the same for a picture list

 private:
  using Node = CKWListT<CKWFileDesc*>::Node;

  Node* InsertSorted(CKWFileDesc* desc);
  void Unlink(CKWFileDesc* desc);
  template <class Record>
  int32_t AddRecord(Record* record, const char* base);
  template <class Record>
  void AddRecords(const CKWList& list, const char* base);

  uint32_t m_nOrder;               // 0 addition, 1 ascending, 2 descending, other: head
  CKWListP<CKWFileDesc>* m_pList;  // block size 16, owns nothing (free mode 0)
  uint64_t m_nTotalSize = 0;
};
