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
  if (low_ > 0 || high_ > 0) MoveRunsToTree();
  Near near = {false, false, {}, {}};
  const Tree::iterator after = tree().upper_bound(key);
  hint_ = after;
  hint_key_ = key;
  hint_valid_ = true;
  if (after != tree().begin()) near = {true, false, std::prev(after)->second, {}};
  if (after != tree().end()) {
    near.has_succ = true;
    near.succ = after->second;
  }
  return near;
}

void SpanIndex::InsertInside(const SpanEntry& e) {
  if (low_ > 0 || high_ > 0) MoveRunsToTree();
  if (hint_valid_ && hint_key_ == e.key) {
    tree().emplace_hint(hint_, e.key, e);
  } else {
    tree().emplace(e.key, e);
  }
  hint_valid_ = false;
}

void SpanIndex::Erase(const SpanEntry& e) {
  hint_valid_ = false;
  Forget(e.node);
  const Tree::iterator it = tree().find(e.key);
  if (it != tree().end() && it->second.node == e.node) {
    tree().erase(it);
    return;
  }
  // In a run: at an end of the list a run only shrinks. The tail belongs to
  // the low run only when that run is the whole list, and the head to the
  // high run likewise.
  if (e.node == list_.m_pTail && (high_ > 0 || low_ > 0)) {
    --(high_ > 0 ? high_ : low_);
  } else if (e.node == list_.m_pHead && (low_ > 0 || high_ > 0)) {
    --(low_ > 0 ? low_ : high_);
  } else {
    MoveRunsToTree();
    tree().erase(e.key);
  }
}

void SpanIndex::Clear() {
  hint_valid_ = false;
  first_.node = last_.node = nullptr;
  low_ = high_ = 0;
  pool_.Release();
  MakeTree();
}

void SpanIndex::MoveRunsToTree() {
  // Each run goes in from its inner end outwards, every span next to the one
  // before it, so that each insertion takes constant time.
  Tree::iterator at = tree().begin();
  RangeNode* n = list_.m_pHead;
  for (; low_ > 0 && n != nullptr; --low_, n = n->pNext) {
    const SpanEntry e = EntryOf(n);
    tree().emplace_hint(at, e.key, e);
  }
  low_ = 0;
  at = tree().end();
  n = list_.m_pTail;
  for (; high_ > 0 && n != nullptr; --high_, n = n->pPrev) {
    const SpanEntry e = EntryOf(n);
    at = tree().emplace_hint(at, e.key, e);
  }
  high_ = 0;
  hint_valid_ = false;
}

}  // namespace kwtr
