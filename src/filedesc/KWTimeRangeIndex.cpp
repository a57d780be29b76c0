// KWTimeRangeIndex.cpp
#include "filedesc/KWTimeRangeIndex.h"

#include <algorithm>
#include <new>

namespace kwtr {

namespace {

constexpr size_t kAlign = alignof(std::max_align_t);
// Chunks stay below the allocator's large-request size (about 1 KiB), whose
// requests make it sort all small freed blocks first.
constexpr size_t kChunkBytes = 960;

size_t RoundUp(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

bool KeyAbove(const SpanEntry& e, int64_t key) { return e.key > key; }

}  // namespace

bool SlotPool::Fits(size_t size, size_t align) {
  if (slot_ == 0) slot_ = RoundUp(size < sizeof(Slot) ? sizeof(Slot) : size);
  return size <= slot_ && align <= kAlign;
}

void* SlotPool::Take() {
  if (free_ == nullptr) Grow();
  Slot* s = free_;
  free_ = s->next;
  return s;
}

void SlotPool::Give(void* p) {
  Slot* s = static_cast<Slot*>(p);
  s->next = free_;
  free_ = s;
}

void SlotPool::Release() {
  while (chunks_ != nullptr) {
    Chunk* next = chunks_->next;
    ::operator delete(chunks_);
    chunks_ = next;
  }
  free_ = nullptr;
}

void SlotPool::Grow() {
  const size_t head = RoundUp(sizeof(Chunk));
  const size_t slots = slot_ < kChunkBytes - head ? (kChunkBytes - head) / slot_ : 1;
  char* mem = static_cast<char*>(::operator new(head + slot_ * slots));
  Chunk* chunk = reinterpret_cast<Chunk*>(mem);
  chunk->next = chunks_;
  chunks_ = chunk;
  for (size_t i = slots; i-- > 0;) Give(mem + head + i * slot_);
}

SpanIndex::Near SpanIndex::AroundInside(int64_t key) {
  const auto above = [](int64_t k, const SpanEntry& e) { return k < e.key; };
  // Keys at or above the last run's first one: both sides are in that run,
  // but for the successor past its end.
  if (!high_.empty() && key >= high_.front().key) {
    if (key >= high_.back().key) return {&high_.back(), nullptr};
    const auto it = std::upper_bound(high_.begin(), high_.end(), key, above);
    return {&*(it - 1), &*it};
  }
  // Keys below the first run's largest one: both sides are in that run, but
  // for the predecessor before its end.
  if (!low_.empty() && key < low_.front().key) {
    if (key < low_.back().key) return {nullptr, &low_.back()};
    const auto it = std::lower_bound(low_.begin(), low_.end(), key, KeyAbove);  // first at or below key
    return {&*it, &*(it - 1)};
  }
  // In between: the tree, with the first run's largest key as predecessor
  // or the last run's smallest as successor where the tree has none.
  Near near = {low_.empty() ? nullptr : &low_.front(), high_.empty() ? nullptr : &high_.front()};
  if (tree_.empty()) return near;
  const Tree::iterator after = tree_.upper_bound(key);
  hint_ = after;
  hint_key_ = key;
  hint_valid_ = true;
  if (after != tree_.begin()) near.pred = &std::prev(after)->second;
  if (after != tree_.end()) near.succ = &after->second;
  return near;
}

void SpanIndex::InsertInside(const SpanEntry& e) {
  const bool above_all = !high_.empty() ? e.key > high_.back().key
                         : !tree_.empty() ? e.key > tree_.rbegin()->first
                         : low_.empty() || e.key > low_.front().key;
  if (above_all) {
    high_.push_back(e);
    return;
  }
  const bool below_all = !low_.empty() ? e.key < low_.back().key
                         : !tree_.empty() ? e.key < tree_.begin()->first
                         : e.key < high_.front().key;
  if (below_all) {
    low_.push_back(e);
    return;
  }
  if (!high_.empty() && e.key > high_.front().key) MoveHighToTree();
  if (!low_.empty() && e.key < low_.front().key) MoveLowToTree();
  if (hint_valid_ && hint_key_ == e.key) {
    tree_.emplace_hint(hint_, e.key, e);
  } else {
    tree_.emplace(e.key, e);
  }
  hint_valid_ = false;
}

void SpanIndex::EraseInside(int64_t key) {
  if (!high_.empty() && key >= high_.front().key) {
    if (key == high_.back().key) {
      high_.pop_back();
      return;
    }
    MoveHighToTree();
  } else if (!low_.empty() && key <= low_.front().key) {
    if (key == low_.back().key) {
      low_.pop_back();
      return;
    }
    MoveLowToTree();
  }
  tree_.erase(key);
}

void SpanIndex::Clear() {
  hint_valid_ = false;
  tree_.clear();
  pool_.Release();
  std::deque<SpanEntry>().swap(low_);
  std::deque<SpanEntry>().swap(high_);
}

void SpanIndex::MoveLowToTree() {
  // Largest first, each one below everything in the tree so far.
  for (const SpanEntry& e : low_) tree_.emplace_hint(tree_.begin(), e.key, e);
  low_.clear();
}

void SpanIndex::MoveHighToTree() {
  for (const SpanEntry& e : high_) tree_.emplace_hint(tree_.end(), e.key, e);
  high_.clear();
}

}  // namespace kwtr
