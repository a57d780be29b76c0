// KWTimeRangeList.cpp
//
// The spans live in m_pRanges, in start order. Beside it an ordered index maps
// each span's start (as milliseconds from the earliest representable instant,
// so that differences of keys are CKWTime::GetTimeSpan differences) to its
// list node. A merge looks up the first span it overlaps in the index instead
// of walking the list, absorbs spans one level at a time in a loop, and
// inserts the covering span at the place the index gives; the results are
// those of walking the list from its head at every level.
//
// Why only neighbours need looking at: the spans are disjoint, do not touch
// and stand in start order, so of the spans that start at or before a range
// only the last can reach it, and the first span it overlaps is that one or
// the one after. Once a span has been absorbed, the covering range can only
// reach further to the right: the next candidate is the span after it.
#include <zeravure/KWTimeRangeList.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <new>

#include "filedesc/KWTimeRangeMath.h"

namespace {

using RangeNode = CKWListT<CKWTimeRange*>::Node;

int64_t KeyOf(const CKWTime& t) { return CKWTime::GetTimeSpan(t, CKWTime()); }

// Fixed-size slots for the index's tree nodes, handed out from chunks and
// reused most recently freed first, so that index updates cost no heap call
// in the steady state. The slot size is fixed by the first request.
class SlotPool {
 public:
  SlotPool() = default;
  SlotPool(const SlotPool&) = delete;
  SlotPool& operator=(const SlotPool&) = delete;
  ~SlotPool() { Release(); }

  bool Fits(size_t size, size_t align) {
    if (slot_ == 0) slot_ = RoundUp(size < sizeof(Slot) ? sizeof(Slot) : size);
    return size <= slot_ && align <= kAlign;
  }
  void* Take() {
    if (free_ == nullptr) Grow();
    Slot* s = free_;
    free_ = s->next;
    return s;
  }
  void Give(void* p) {
    Slot* s = static_cast<Slot*>(p);
    s->next = free_;
    free_ = s;
  }
  // Frees every chunk; only while no slot is in use.
  void Release() {
    while (chunks_ != nullptr) {
      Chunk* next = chunks_->next;
      ::operator delete(chunks_);
      chunks_ = next;
    }
    free_ = nullptr;
  }

 private:
  struct Slot { Slot* next; };
  struct Chunk { Chunk* next; };
  static constexpr size_t kAlign = alignof(std::max_align_t);
  static constexpr size_t kSlotsPerChunk = 256;
  static size_t RoundUp(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

  // Throws std::bad_alloc, as the tree expects of its allocator.
  void Grow() {
    const size_t head = RoundUp(sizeof(Chunk));
    char* mem = static_cast<char*>(::operator new(head + slot_ * kSlotsPerChunk));
    Chunk* chunk = reinterpret_cast<Chunk*>(mem);
    chunk->next = chunks_;
    chunks_ = chunk;
    for (size_t i = kSlotsPerChunk; i-- > 0;) Give(mem + head + i * slot_);
  }

  size_t slot_ = 0;
  Slot* free_ = nullptr;
  Chunk* chunks_ = nullptr;
};

template <class U>
struct PoolAlloc {
  using value_type = U;
  SlotPool* pool;
  explicit PoolAlloc(SlotPool* p) : pool(p) {}
  template <class V>
  PoolAlloc(const PoolAlloc<V>& other) : pool(other.pool) {}
  U* allocate(size_t n) {
    if (n == 1 && pool->Fits(sizeof(U), alignof(U))) return static_cast<U*>(pool->Take());
    return static_cast<U*>(::operator new(n * sizeof(U)));
  }
  void deallocate(U* p, size_t n) {
    if (n == 1 && pool->Fits(sizeof(U), alignof(U))) pool->Give(p); else ::operator delete(p);
  }
  template <class V>
  bool operator==(const PoolAlloc<V>& other) const { return pool == other.pool; }
  template <class V>
  bool operator!=(const PoolAlloc<V>& other) const { return pool != other.pool; }
};

}  // namespace

struct CKWTimeRangeList::Index {
  using Map = std::map<int64_t, RangeNode*, std::less<int64_t>, PoolAlloc<std::pair<const int64_t, RangeNode*>>>;
  using Iter = Map::iterator;
  static constexpr uint64_t kStale = UINT64_MAX;  // never equals a list's change count

  SlotPool pool;  // declared before the map, which gives its slots back first
  Map byStart{std::less<int64_t>(), Map::allocator_type(&pool)};
  uint64_t changes = kStale;  // the list's change count when the index was last in step
  bool ordered = false;       // the list held disjoint spans in start order then

  void Reset(const CKWListP<CKWTimeRange>& list) {
    byStart.clear();
    pool.Release();
    ordered = true;
    changes = list.m_nChanges;
    for (RangeNode* n = list.m_pHead; n != nullptr; n = n->pNext) {
      if (!Append(n)) return;
    }
  }

  // Indexes a node after the last one; false (index cleared, not ordered)
  // when the list is not a set of disjoint spans in start order there.
  bool Append(RangeNode* n) {
    const CKWTimeRange* r = n->pData;
    bool fits = r != nullptr && r->m_tick >= 1;
    const int64_t key = fits ? KeyOf(r->m_start) : 0;
    if (fits && !byStart.empty()) {
      const auto& last = *byStart.rbegin();
      fits = key > last.first && !kwtr::Overlaps(key - last.first, last.second->pData->m_tick, r->m_tick);
    }
    try {
      if (fits) {
        byStart.emplace_hint(byStart.end(), key, n);
        return true;
      }
    } catch (const std::bad_alloc&) {
    }
    byStart.clear();
    ordered = false;
    return false;
  }

  bool Hits(Iter it, int64_t key, int64_t tick) const {
    return kwtr::Overlaps(key - it->first, it->second->pData->m_tick, tick);
  }

  // The first span, in start order, that the range [key, key + tick] overlaps.
  Iter FirstOverlap(int64_t key, int64_t tick) {
    if (byStart.empty()) return byStart.end();
    const Iter last = std::prev(byStart.end());
    if (key > last->first) return Hits(last, key, tick) ? last : byStart.end();
    const Iter first = byStart.begin();
    if (key < first->first) return Hits(first, key, tick) ? first : byStart.end();
    const Iter after = byStart.upper_bound(key);
    return NeighbourOverlap(after, key, tick);
  }

  // The span before `after` or `after` itself, whichever the range overlaps
  // first; end() for neither.
  Iter NeighbourOverlap(Iter after, int64_t key, int64_t tick) {
    if (after != byStart.begin() && Hits(std::prev(after), key, tick)) return std::prev(after);
    if (after != byStart.end() && Hits(after, key, tick)) return after;
    return byStart.end();
  }

  // The first span that starts later than key; `guess` when it is that one.
  Iter Place(int64_t key, Iter guess) {
    const bool before_ok = guess == byStart.begin() || std::prev(guess)->first < key;
    const bool after_ok = guess == byStart.end() || guess->first > key;
    if (before_ok && after_ok) return guess;
    if (byStart.empty() || key > byStart.rbegin()->first) return byStart.end();
    if (key < byStart.begin()->first) return byStart.begin();
    return byStart.upper_bound(key);
  }
};

CKWTimeRangeList::CKWTimeRangeList()
    : m_start(),
      m_end(),
      m_pRanges(new (std::nothrow) CKWListP<CKWTimeRange>(16, true, 1)),
      m_pIndex(new (std::nothrow) Index) {}

CKWTimeRangeList::CKWTimeRangeList(const CKWTimeRangeList& other) : CKWTimeRangeList() { *this = other; }

CKWTimeRangeList::~CKWTimeRangeList() {
  delete m_pIndex;
  delete m_pRanges;  // deletes the spans it holds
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
    m_pRanges->RemoveAll();
    if (m_pIndex != nullptr) m_pIndex->Reset(*m_pRanges);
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
  if (range == nullptr || range->IsEmpty() || m_pRanges == nullptr) return 0;
  // The covering span is made before anything changes, so that a failed
  // allocation leaves the list as it was.
  CKWTimeRange* cover = new (std::nothrow) CKWTimeRange(*range);
  if (cover == nullptr) return 0;
  if (IndexInStep()) {
    MergeIndexed(cover);
  } else {
    MergeByWalk(cover);
  }
  return 0;
}

bool CKWTimeRangeList::IndexInStep() {
  if (m_pIndex == nullptr) return false;
  if (m_pIndex->changes != m_pRanges->m_nChanges) m_pIndex->Reset(*m_pRanges);
  return m_pIndex->ordered;
}

void CKWTimeRangeList::Absorb(CKWTimeRange* cover, RangeNode* node) {
  // The span takes the range of this level in; it leaves the list, and the
  // widened span is the range of the next level.
  CKWTimeRange* span = node->pData;
  span->Merge(*cover);
  *cover = *span;
  m_pRanges->RemoveAt(node);
  delete span;
}

void CKWTimeRangeList::Widen(const CKWTimeRange& cover) {
  if (m_start.IsEmpty() || CKWTime::GetTimeSpan(m_start, cover.m_start) > 0) m_start = cover.m_start;
  CKWTime end;
  cover.GetTimeE(end);
  if (m_end.IsEmpty() || CKWTime::GetTimeSpan(end, m_end) > 0) m_end = end;
}

void CKWTimeRangeList::MergeIndexed(CKWTimeRange* cover) {
  Index& index = *m_pIndex;
  int64_t key = KeyOf(cover->m_start);
  Index::Iter after = index.byStart.end();
  for (Index::Iter hit = index.FirstOverlap(key, cover->m_tick); hit != index.byStart.end();
       hit = index.NeighbourOverlap(after, key, cover->m_tick)) {
    // A span's Merge keeps its own start unless the range begins earlier.
    if (hit->first < key) key = hit->first;
    RangeNode* node = hit->second;
    after = index.byStart.erase(hit);
    Absorb(cover, node);
  }
  Widen(*cover);
  const Index::Iter at = index.Place(key, after);
  RangeNode* node = at == index.byStart.end() ? m_pRanges->AddTail(cover) : m_pRanges->InsertPrev(at->second, cover);
  if (node == nullptr) {
    delete cover;  // the list template has reported the missing node
    index.changes = Index::kStale;
    return;
  }
  try {
    if (index.byStart.emplace_hint(at, key, node)->second != node) index.changes = Index::kStale;
  } catch (const std::bad_alloc&) {
    index.changes = Index::kStale;
  }
  if (index.changes != Index::kStale) index.changes = m_pRanges->m_nChanges;
}

// The walk from the head at every level, for a list that someone else has
// left out of start order (or when the index could not be had).
void CKWTimeRangeList::MergeByWalk(CKWTimeRange* cover) {
  for (;;) {
    RangeNode* hit = m_pRanges->m_pHead;
    while (hit != nullptr && (hit->pData == nullptr || !hit->pData->IsOverlapped(*cover))) hit = hit->pNext;
    if (hit == nullptr) break;
    Absorb(cover, hit);
  }
  Widen(*cover);
  RangeNode* at = m_pRanges->m_pHead;
  while (at != nullptr && (at->pData == nullptr || CKWTime::GetTimeSpan(at->pData->m_start, cover->m_start) <= 0)) {
    at = at->pNext;
  }
  if ((at == nullptr ? m_pRanges->AddTail(cover) : m_pRanges->InsertPrev(at, cover)) == nullptr) delete cover;
}
