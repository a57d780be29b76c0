// KWTimeRangeList.h
//
// A list of disjoint time spans, kept in start order. Merging a range either
// joins the spans it overlaps or touches into one, or inserts it where it
// belongs; between two spans of the list lies at least 1 ms. The list also
// keeps the overall start and end of everything merged. Typical use: merge
// the start and stop times of every recorded file of a channel, then walk
// m_pRanges to show what was recorded and the gaps.
//
//   CKWTimeRangeList spans;
//   for (auto& file : files) { CKWTimeRange r(file.start, file.stop); spans.Merge(&r); }
//   for (auto* n = spans.m_pRanges->m_pHead; n != nullptr; n = n->pNext) n->pData->Dump();
//
// Cost: merging in time order (either direction: after the last span or
// before the first) takes constant time per range; a merge anywhere else
// takes amortised logarithmic time, plus constant time for each span it
// absorbs. An ordered index of the spans by start is kept beside m_pRanges
// for this; it copies nothing for spans merged at either end.
//
// m_pRanges is there to be read. A caller that inserts or removes nodes
// through it directly is noticed on the next Merge, which then works from the
// list as it finds it (a walk from the head, linear in its length) until the
// list holds disjoint ranges in start order again. Changing a span's times in
// place through pData is not noticed: merges after that may join or place
// spans wrongly (though never unsafely) until Clear() or an assignment.
//
// Not thread-safe: a list is used by one thread at a time.
#pragma once

#include <deruze/deruze.h>
#include <zeravure/KWExport.h>
#include <zeravure/KWListT.h>
#include <zeravure/KWTimeRange.h>

#include <cstdint>

namespace kwtr {
struct ListIndex;  // private to the implementation
}

// Disjoint time spans in start order, with their overall start and end; see KWTimeRangeList.h.
class ZERAVURE_API CKWTimeRangeList : public CKWObject {
 public:
  // Both overall times empty, no span.
  CKWTimeRangeList();
  // An independent list with copies of the other's spans and overall times.
  CKWTimeRangeList(const CKWTimeRangeList& other);
  // Deletes every span and the template object.
  ~CKWTimeRangeList() override;

  // Virtual slots after the destructor, in this order.
  // Prints ToString's text with "%s\n" through KWPrintf.
  virtual void Dump() const;
  // Appends "tms = <overall start> tme = <overall end>\n", then each span's
  // CKWTimeRange::ToString text followed by "\n", from the first.
  virtual void ToString(CKWString& s) const;

  // Deletes every span and empties both overall times.
  void Clear();

  // Merges a copy of the range; the range itself stays the caller's and is
  // neither changed nor kept. Every span that the range overlaps or touches is
  // absorbed (deleted), and one new span covering them all is inserted in
  // start order; the overall start and end widen to cover that span. A null
  // or empty range (tick 0 or less) changes nothing. Always 0.
  int Merge(const CKWTimeRange* range);

  CKWTime* GetTimeS();                // the overall start member
  CKWTime* GetTimeE();                // the overall end member
  void GetTimeS(CKWTime& out) const;  // copies the overall start
  void GetTimeE(CKWTime& out) const;  // copies the overall end

  // Replaces this list's spans and overall times by copies of the other's,
  // in the other's order. Assigning a list to itself changes nothing.
  CKWTimeRangeList& operator=(const CKWTimeRangeList& other);

  CKWTime m_start;  // earliest start merged since construction, Clear() or assignment; empty when none
  CKWTime m_end;    // latest end of those; empty when none
  // The spans: block size 16, owning them (free mode 1, deleted through the
  // virtual destructor). Made in the constructor, deleted in the destructor.
  CKWListP<CKWTimeRange>* m_pRanges;

 private:
  kwtr::ListIndex* m_pIndex;  // ordered index of m_pRanges by start, kept in step with it
};
