// KWTimeRangeIndex.h
//
// The ordered index beside a time range list: one entry per span (its start
// key, its tick and its list node), found by key in logarithmic time and in
// constant time at either end.
//
// Spans mostly arrive in time order, one direction or the other, so the
// entries live in three parts: the smallest keys in a run in descending
// order (the smallest last), the largest keys in a run in ascending order
// (the largest last), and the rest in a balanced tree. Adding or removing the
// smallest or largest entry is a push or pop on its run. Anything else in
// a run first moves that run's entries into the tree, each entry at most
// once in its life, so the cost stays amortised logarithmic. The runs are
// double-ended queues: they grow in blocks and never move their entries. Every key
// in the first run is below every key of the tree, which are all below every
// key of the last run.
//
// Entries are copied in and out; pointers returned stay valid until the next
// change. Operations that grow storage throw std::bad_alloc.
#pragma once

#include <zeravure/KWListT.h>
#include <zeravure/KWTimeRange.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <deque>
#include <map>

namespace kwtr {

struct SpanEntry {
  int64_t key;   // the span's start as a key
  int64_t tick;  // the span's length in milliseconds
  CKWListT<CKWTimeRange*>::Node* node;
};

// Fixed-size slots for the tree's nodes, reused most recently freed first,
// so that tree updates cost no heap call in the steady state. The slot size
// is fixed by the first request.
class SlotPool {
 public:
  SlotPool() = default;
  SlotPool(const SlotPool&) = delete;
  SlotPool& operator=(const SlotPool&) = delete;
  ~SlotPool() { Release(); }

  bool Fits(size_t size, size_t align);
  void* Take();  // throws std::bad_alloc
  void Give(void* p);
  void Release();  // frees every chunk; only while no slot is in use

 private:
  struct Slot { Slot* next; };
  struct Chunk { Chunk* next; };
  void Grow();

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
    if (n == 1 && pool->Fits(sizeof(U), alignof(U))) {
      pool->Give(p);
    } else {
      ::operator delete(p);
    }
  }
  template <class V>
  bool operator==(const PoolAlloc<V>& other) const { return pool == other.pool; }
  template <class V>
  bool operator!=(const PoolAlloc<V>& other) const { return pool != other.pool; }
};

class SpanIndex {
 public:
  SpanIndex() = default;
  SpanIndex(const SpanIndex&) = delete;
  SpanIndex& operator=(const SpanIndex&) = delete;

  bool Empty() const { return low_.empty() && tree_.empty() && high_.empty(); }
  // The entries on either side of a key: the one with the greatest key <=
  // key and the one with the smallest key > key; null where there is none.
  struct Near {
    const SpanEntry* pred;
    const SpanEntry* succ;
  };
  Near Around(int64_t key) {
    hint_valid_ = false;
    if (!high_.empty() && key >= high_.back().key) return {&high_.back(), nullptr};
    if (!low_.empty() && key < low_.back().key) return {nullptr, &low_.back()};
    return AroundInside(key);
  }
  // Adds an entry whose key is not in the index yet; right after Around of
  // the same key it takes no further search.
  void Insert(const SpanEntry& e) {
    if (!high_.empty() && e.key > high_.back().key) return high_.push_back(e);
    if (!low_.empty() && e.key < low_.back().key) return low_.push_back(e);
    InsertInside(e);
  }
  // Removes the entry with this key, which must be in the index.
  void Erase(int64_t key) {
    hint_valid_ = false;
    if (!high_.empty() && key == high_.back().key) return high_.pop_back();
    if (!low_.empty() && key == low_.back().key) return low_.pop_back();
    EraseInside(key);
  }
  // Adds an entry above every key in the index, in constant time.
  void Append(const SpanEntry& e) { high_.push_back(e); }
  // Removes every entry and gives back the storage.
  void Clear();

 private:
  using Tree = std::map<int64_t, SpanEntry, std::less<int64_t>, PoolAlloc<std::pair<const int64_t, SpanEntry>>>;
  Near AroundInside(int64_t key);
  void InsertInside(const SpanEntry& e);
  void EraseInside(int64_t key);
  void MoveLowToTree();
  void MoveHighToTree();

  SlotPool pool_;                 // declared before the tree, which gives its slots back first
  std::deque<SpanEntry> low_;     // smallest keys, descending
  Tree tree_{std::less<int64_t>(), Tree::allocator_type(&pool_)};
  std::deque<SpanEntry> high_;    // largest keys, ascending
  // Where Around last looked in the tree, for the Insert that follows it.
  Tree::iterator hint_;
  int64_t hint_key_ = 0;
  bool hint_valid_ = false;
};

}  // namespace kwtr
