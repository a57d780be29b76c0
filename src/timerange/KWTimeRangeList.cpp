// KWTimeRangeList.cpp
//
// The spans live in m_pRanges, in start order. Beside it an ordered index
// (KWTimeRangeIndex.h) holds each span's start as a key (milliseconds from
// the earliest representable instant, so that differences of keys are
// CKWTime::GetTimeSpan differences), its tick and its list node. A merge
// looks up the first span it overlaps in the index instead of walking the
// list, absorbs spans one level at a time in a loop, and inserts the covering
// span where the index says; the results are those of walking the list from
// its head at every level.
//
// Spans are made and deleted through a small stash of pool chunks that the
// index keeps: it is filled and emptied under one lock of the pool for many
// chunks, the chunk of a span that a merge absorbs is used again for the next
// covering span, and the spans of a list that is cleared or goes are given
// back together. A span the list did not make itself (a caller's, or of a
// derived class) is deleted as usual.
//
// Why two candidates are enough: the spans are disjoint, do not touch and
// stand in start order, so of the spans that start at or before a range only
// the last can reach it, and the first span the range overlaps is that one
// or, failing it, the first span that starts after the range.
#include <zeravure/KWTimeRangeList.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <typeinfo>

#include "foundation/ChunkPool.h"
#include "timerange/KWTimeRangeIndex.h"
#include "timerange/KWTimeRangeKeys.h"
#include "timerange/KWTimeRangeMath.h"
#include "timerange/KWTimeRangePool.h"

namespace {

int64_t KeyOf(const CKWTime& t) { return CKWTime::GetTimeSpan(t, CKWTime()); }

// A time's key, remembered with the value it belongs to, so that the overall
// times are converted again only when someone else has changed them.
struct Stamp {
  PKTIME time = 0;
  uint16_t ms = 0;
  int64_t key = 0;
  bool set = false;

  int64_t KeyOf(const CKWTime& t, kwtr::TimeKeys& keys) {
    if (!set || time != t.m_time || ms != t.m_ms) Set(t, keys.KeyOf(t));
    return key;
  }
  void Set(const CKWTime& t, int64_t k) {
    time = t.m_time;
    ms = t.m_ms;
    key = k;
    set = true;
  }
};

using kwtr::RangeNode;

// A range whose chunk may be handled here: one of this very class, which its
// own operator new took from the pool, as every span the list makes is.
bool IsPooledRange(const CKWTimeRange* r) { return typeid(*r) == typeid(CKWTimeRange); }

// Pool chunks held for the list's next spans. Taking one is a pop; the stash
// refills half its room at a time.
class ChunkStash {
 public:
  ChunkStash() = default;
  ChunkStash(const ChunkStash&) = delete;
  ChunkStash& operator=(const ChunkStash&) = delete;
  ~ChunkStash() { Release(); }

  // A chunk for a range, or null when the pool has none.
  void* Take() {
    if (count_ == 0) {
      count_ = kwtr::PoolAllocateMany(chunks_, kRoom / 2);
      for (std::size_t i = 0; i < count_; ++i) KWPOOL_POISON(chunks_[i], kwtr::kPoolChunk);
    }
    if (count_ == 0) return nullptr;
    void* c = chunks_[--count_];
    KWPOOL_UNPOISON(c, kwtr::kPoolChunk);
    if (count_ > 0) __builtin_prefetch(chunks_[count_ - 1], 1);
    return c;
  }
  // Keeps the chunk of a destroyed range; false when the stash is full.
  bool Keep(void* chunk) {
    if (count_ == kRoom) return false;
    KWPOOL_POISON(chunk, kwtr::kPoolChunk);  // a span used after its delete is caught
    chunks_[count_++] = chunk;
    return true;
  }
  // Gives every chunk held back to the pool.
  void Release() {
    for (std::size_t i = 0; i < count_; ++i) KWPOOL_UNPOISON(chunks_[i], kwtr::kPoolChunk);
    kwtr::PoolFreeMany(chunks_, count_);
    count_ = 0;
  }

 private:
  static constexpr std::size_t kRoom = 32;
  void* chunks_[kRoom];
  std::size_t count_ = 0;
};

}  // namespace

struct kwtr::ListIndex {
  static constexpr uint64_t kStale = UINT64_MAX;  // never equals a list's change count

  explicit ListIndex(const CKWListP<CKWTimeRange>& list) : spans(list, keys) {}

  kwtr::TimeKeys keys;  // declared before the index, which uses it
  kwtr::SpanIndex spans;
  ChunkStash stash;           // chunks for the next spans
  Stamp start, end;           // keys of the overall times
  uint64_t changes = kStale;  // the list's change count when the index was last in step
  bool ordered = false;       // the list held disjoint spans in start order then

  // Indexes the list as it stands; not ordered when it is not a set of
  // disjoint spans of at least 1 ms in start order.
  void Reset(const CKWListP<CKWTimeRange>& list) {
    spans.Clear();
    changes = list.m_nChanges;
    ordered = true;
    int64_t last_key = 0, last_tick = 0;
    for (RangeNode* n = list.m_pHead; n != nullptr && ordered; n = n->pNext) {
      const CKWTimeRange* r = n->pData;
      ordered = r != nullptr && r->m_tick >= 1;
      const int64_t key = ordered ? keys.KeyOf(r->m_start) : 0;
      if (ordered && n != list.m_pHead)
        ordered = key > last_key && !kwtr::Overlaps(key - last_key, last_tick, r->m_tick);
      last_key = key;
      last_tick = ordered ? r->m_tick : 0;
    }
    if (ordered) spans.TakeList();
  }

  // The first span, in start order, that [key, key + tick] overlaps, or
  // null; then *before is the last span that starts at or before key and
  // *after the first one that starts later (null: none), neighbours in the
  // list.
  bool FirstOverlap(int64_t key, int64_t tick, kwtr::SpanEntry* hit, RangeNode** before, RangeNode** after) {
    const kwtr::SpanIndex::Near near = spans.Around(key);
    *before = near.has_pred ? near.pred.node : nullptr;
    *after = near.has_succ ? near.succ.node : nullptr;
    // The new span is linked between these two nodes: fetched now, they are
    // there by the time the overall times are settled.
    if (near.has_succ) __builtin_prefetch(near.succ.node, 1);
    if (near.has_pred) __builtin_prefetch(near.pred.node, 1);
    if (near.has_pred && kwtr::Overlaps(key - near.pred.key, near.pred.tick, tick)) {
      *hit = near.pred;
      return true;
    }
    if (near.has_succ && kwtr::Overlaps(key - near.succ.key, near.succ.tick, tick)) {
      *hit = near.succ;
      return true;
    }
    return false;
  }
};

namespace {

using Index = kwtr::ListIndex;

// Deletes a span that has left the list; the chunk of one the list made
// stays with the index for the next span.
void DeleteSpan(Index* index, CKWTimeRange* span) {
  if (index != nullptr && span != nullptr && IsPooledRange(span)) {
    span->~CKWTimeRange();
    if (index->stash.Keep(span)) return;
    kwtr::PoolFree(span);
    return;
  }
  delete span;
}

// Marks a free node of the list while its spans are deleted.
CKWTimeRange* FreeMark() {
  static char mark;
  return reinterpret_cast<CKWTimeRange*>(&mark);
}

// Calls visit(node) for every node in the list, block after block in memory
// order, so that nodes made in random order, and their spans, made along
// with them, are fetched as a stream. The free nodes are marked first; false,
// having visited nothing, when the blocks do not hold exactly the list's
// nodes and its free ones.
template <class Visit>
bool ForEachNodeByBlocks(CKWListP<CKWTimeRange>& ranges, Visit visit) {
  using Block = CKWListT<CKWTimeRange*>::Block;
  const uint64_t size = ranges.m_nBlockSize;
  uint64_t room = 0;
  for (const Block* b = ranges.m_pBlocks; b != nullptr; b = b->pNext) room += size;
  uint64_t free_nodes = 0;
  for (RangeNode* f = ranges.m_pFree; f != nullptr && free_nodes <= room; f = f->pNext, ++free_nodes)
    f->pData = FreeMark();
  if (free_nodes + ranges.m_nCount != room) return false;  // a taken node's mark is cleared when it is taken
  for (Block* b = ranges.m_pBlocks; b != nullptr; b = b->pNext) {
    if (b->pNext != nullptr) __builtin_prefetch(b->pNext);
    RangeNode* nodes = b->Nodes();
    for (uint64_t i = 0; i < size; ++i) {
      if (nodes[i].pData != FreeMark()) visit(&nodes[i]);
    }
  }
  return true;
}

// Deletes every span the list made (when it owns them, to be deleted), with
// one lock of the pool for many; the list's nodes are left for RemoveAll,
// which deletes whatever else they hold. The nodes are visited through their
// blocks where these account for every node (else from the head).
// A range of this very class releases nothing in its destructor (its start is
// a plain value), so its chunk goes straight back to the pool. When every
// node held such a span, the nodes are unlinked here at once, so that
// RemoveAll does not walk them all again only to find nothing left (it still
// releases the node blocks).
void DeleteOwnSpans(CKWListP<CKWTimeRange>& ranges) {
  if (!ranges.m_bOwns || ranges.m_nFreeMode != 1) return;
  void* batch[64] = {};
  std::size_t n = 0;
  bool all_own = true;
  const auto release = [&](RangeNode* node) {
    CKWTimeRange* span = node->pData;
    if (span == nullptr) return;
    if (!IsPooledRange(span)) {
      all_own = false;
      return;
    }
    node->pData = nullptr;
    batch[n++] = span;
    if (n == 64) {
      kwtr::PoolFreeMany(batch, n);
      n = 0;
    }
  };
  if (!ForEachNodeByBlocks(ranges, release)) {
    for (RangeNode* node = ranges.m_pHead; node != nullptr; node = node->pNext) release(node);
  }
  kwtr::PoolFreeMany(batch, n);
  if (all_own) {
    ranges.m_pHead = ranges.m_pTail = nullptr;
    ranges.m_nCount = 0;
  }
}

void Absorb(CKWListP<CKWTimeRange>& ranges, Index* index, CKWTimeRange* cover, RangeNode* node) {
  // The span takes the range of this level in; it leaves the list, and the
  // widened span is the range of the next level.
  CKWTimeRange* span = node->pData;
  span->Merge(*cover);
  *cover = *span;
  ranges.RemoveAt(node);
  DeleteSpan(index, span);
}

// Widens the overall times to cover the span about to be inserted, without
// the index's keys.
void WidenByTimes(CKWTimeRangeList& list, const CKWTimeRange& cover) {
  if (list.m_start.IsEmpty() || CKWTime::GetTimeSpan(list.m_start, cover.m_start) > 0) list.m_start = cover.m_start;
  CKWTime end;
  cover.GetTimeE(end);
  if (list.m_end.IsEmpty() || CKWTime::GetTimeSpan(end, list.m_end) > 0) list.m_end = end;
}

// The same rules on keys: the end's key is known without making the end,
// which is only made when it widens the overall end. Every merge comes here,
// so it is kept inside the merge.
// (An empty time is one whose packed value is 0.)
[[gnu::always_inline]] inline void Widen(CKWTimeRangeList& list, Index* index, const CKWTimeRange& cover, int64_t key) {
  if (index == nullptr) return WidenByTimes(list, cover);
  if (list.m_start.m_time == 0 || index->start.KeyOf(list.m_start, index->keys) > key) {
    list.m_start = cover.m_start;
    index->start.Set(list.m_start, key);
  }
  const int64_t end_key = index->keys.EndKey(key, cover.m_tick);
  if (list.m_end.m_time == 0 || end_key > index->end.KeyOf(list.m_end, index->keys)) {
    index->keys.EndOf(cover.m_start, key, cover.m_tick, &list.m_end);
    index->end.Set(list.m_end, end_key);
  }
}

// The walk from the head at every level, for a list that someone else has
// left out of start order (or when the index could not be had).
void MergeByWalk(CKWTimeRangeList& list, Index* index, CKWTimeRange* cover) {
  CKWListP<CKWTimeRange>& ranges = *list.m_pRanges;
  for (;;) {
    RangeNode* hit = ranges.m_pHead;
    while (hit != nullptr && (hit->pData == nullptr || !hit->pData->IsOverlapped(*cover))) hit = hit->pNext;
    if (hit == nullptr) break;
    Absorb(ranges, index, cover, hit);
  }
  Widen(list, index, *cover, KeyOf(cover->m_start));
  RangeNode* at = ranges.m_pHead;
  while (at != nullptr && (at->pData == nullptr || CKWTime::GetTimeSpan(at->pData->m_start, cover->m_start) <= 0)) {
    at = at->pNext;
  }
  if ((at == nullptr ? ranges.AddTail(cover) : ranges.InsertPrev(at, cover)) == nullptr) DeleteSpan(index, cover);
}

void MergeIndexed(CKWTimeRangeList& list, Index& index, CKWTimeRange* cover) {
  CKWListP<CKWTimeRange>& ranges = *list.m_pRanges;
  int64_t key = index.keys.KeyOf(cover->m_start);
  RangeNode* before = nullptr;
  RangeNode* after = nullptr;
  try {
    kwtr::SpanEntry span;
    while (index.FirstOverlap(key, cover->m_tick, &span, &before, &after)) {
      index.spans.Erase(span);  // first, as it is the step that can fail
      // A span's Merge keeps its own start unless the range begins earlier.
      key = std::min(key, span.key);
      Absorb(ranges, &index, cover, span.node);
    }
  } catch (const std::bad_alloc&) {
    // The list is sound, and the walk carries on from where this left off.
    index.changes = Index::kStale;
    MergeByWalk(list, &index, cover);
    return;
  }
  Widen(list, &index, *cover, key);
  // The index names both neighbours, so the new node is linked between them
  // without reading either (with many spans, each would be a wait on memory).
  RangeNode* node = ranges.NewNode(before, after);
  if (node == nullptr) {
    DeleteSpan(&index, cover);  // the list template has reported the missing node
    index.changes = Index::kStale;
    return;
  }
  node->pData = cover;
  (before != nullptr ? before->pNext : ranges.m_pHead) = node;
  (after != nullptr ? after->pPrev : ranges.m_pTail) = node;
  try {
    index.spans.Insert({key, cover->m_tick, node});
    index.changes = ranges.m_nChanges;
  } catch (const std::bad_alloc&) {
    index.changes = Index::kStale;
  }
}

bool IndexInStep(Index* index, const CKWListP<CKWTimeRange>& ranges) {
  if (index == nullptr) return false;
  if (index->changes != ranges.m_nChanges) index->Reset(ranges);
  return index->ordered;
}

}  // namespace

CKWTimeRangeList::CKWTimeRangeList()
    : m_start(),
      m_end(),
      m_pRanges(new (std::nothrow) CKWListP<CKWTimeRange>(16, true, 1)),
      m_pIndex(m_pRanges != nullptr ? new (std::nothrow) kwtr::ListIndex(*m_pRanges) : nullptr) {}

CKWTimeRangeList::CKWTimeRangeList(const CKWTimeRangeList& other) : CKWTimeRangeList() { *this = other; }

CKWTimeRangeList::~CKWTimeRangeList() {
  if (m_pRanges != nullptr) DeleteOwnSpans(*m_pRanges);
  delete m_pIndex;
  delete m_pRanges;  // deletes the spans it still holds
  m_start.Empty();
  m_end.Empty();
}

void CKWTimeRangeList::Dump() const { kwtr::DumpText(*this); }

void CKWTimeRangeList::ToString(CKWString& s) const {
  s += "tms = ";
  m_start.ToString(s, true);
  s += " tme = ";
  m_end.ToString(s, true);
  s += "\n";
  if (m_pRanges == nullptr) return;
  for (const RangeNode* n = m_pRanges->m_pHead; n != nullptr; n = n->pNext) {
    if (n->pData == nullptr) continue;
    n->pData->ToString(s);
    s += "\n";
  }
}

void CKWTimeRangeList::Clear() {
  if (m_pRanges != nullptr) {
    DeleteOwnSpans(*m_pRanges);
    m_pRanges->RemoveAll();
    if (m_pIndex != nullptr) {
      m_pIndex->stash.Release();
      m_pIndex->Reset(*m_pRanges);
    }
  }
  m_start.Empty();
  m_end.Empty();
}

CKWTime* CKWTimeRangeList::GetTimeS() { return &m_start; }
CKWTime* CKWTimeRangeList::GetTimeE() { return &m_end; }
void CKWTimeRangeList::GetTimeS(CKWTime& out) const { out = m_start; }
void CKWTimeRangeList::GetTimeE(CKWTime& out) const { out = m_end; }

CKWTimeRangeList& CKWTimeRangeList::operator=(const CKWTimeRangeList& other) {
  if (&other == this) return *this;
  Clear();
  if (m_pRanges != nullptr && other.m_pRanges != nullptr) {
    for (const RangeNode* n = other.m_pRanges->m_pHead; n != nullptr; n = n->pNext) {
      if (n->pData == nullptr) continue;
      CKWTimeRange* copy = new (std::nothrow) CKWTimeRange(*n->pData);
      if (copy == nullptr) break;
      if (m_pRanges->AddTail(copy) == nullptr) {
        delete copy;
        break;
      }
    }
  }
  // The index is rebuilt from the copies on the next merge.
  m_start = other.m_start;
  m_end = other.m_end;
  return *this;
}

int CKWTimeRangeList::Merge(const CKWTimeRange* range) {
  if (range == nullptr || range->m_tick <= 0 || m_pRanges == nullptr) return 0;  // null or empty
  // The covering span is made before anything changes, so that a failed
  // allocation leaves the list as it was.
  // A chunk from the index's stash is one the pool handed out, as operator
  // new would have, so the span is deleted as any other.
  void* chunk = m_pIndex != nullptr ? m_pIndex->stash.Take() : nullptr;
  CKWTimeRange* cover = chunk != nullptr ? new (chunk) CKWTimeRange(*range) : new (std::nothrow) CKWTimeRange(*range);
  if (cover == nullptr) return 0;
  if (IndexInStep(m_pIndex, *m_pRanges)) {
    MergeIndexed(*this, *m_pIndex, cover);
  } else {
    MergeByWalk(*this, m_pIndex, cover);
  }
  return 0;
}
