// KWTimeRangeTree.h
//
// The ordered tree of the time range index: span entries by unique key, as a
// B+ tree. Wide nodes keep a lookup to a few cache lines per level, where a
// red-black tree touches one node per level (about 17 at 100,000 keys), and
// the leaves are chained, so the neighbours of a key are found from its leaf.
// A node keeps its keys in one array of their own (four cache lines) and is
// searched without jumps: a few keys pick a block of eight, whose keys are
// then counted, so that the loads do not wait on each other as a binary
// search's do.
//
// Lookups, insertions and removals take logarithmic time. Every node but the
// root is at least a quarter full, so the tree's size stays proportional to
// its entries. An insertion that cannot allocate throws std::bad_alloc and
// leaves the tree as it was; a removal never allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "timerange/KWTimeRangeEntry.h"

namespace kwtr {

namespace keysearch {

// Searches of a node's ascending keys without jumps: the number of keys at
// or below key (the first greater one's place), and of keys below it (the
// first one not less). The last keys of the first three eighths-of-32 tell
// which block of 8 holds the answer, and the keys of that block are counted;
// the loads of each step do not wait on each other as a binary search's do.
// Slots past the node's keys hold INT64_MAX, which is below nothing and at
// or below only itself, so every slot may be read.
// found(block) is told the block of 8 as soon as it is known, so that the
// caller can fetch what it will read next of that block while its keys are
// counted.
template <int kSlots, class Before, class Found>
inline int CountBefore(const int64_t* keys, Before before, Found found) {
  static_assert(kSlots > 24 && kSlots <= 32, "four blocks of up to 8 keys");
  const int block = (before(keys[7]) ? 1 : 0) + (before(keys[15]) ? 1 : 0) + (before(keys[23]) ? 1 : 0);
  found(block);
  const int64_t* b = keys + block * 8;
  int count = block * 8;
  if (block < 3 || kSlots == 32) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) count += before(b[i]) ? 1 : 0;
  } else {
#pragma GCC unroll 8
    for (int i = 0; i < kSlots - 24; ++i) count += before(b[i]) ? 1 : 0;
  }
  return count;
}

template <int kSlots, class Found>
inline int CountAtOrBelow(const int64_t* keys, int n, int64_t key, Found found) {
  const int count = CountBefore<kSlots>(
      keys, [key](int64_t k) { return k <= key; }, found);
  return count < n ? count : n;
}

template <int kSlots>
inline int CountBelow(const int64_t* keys, int n, int64_t key) {
  (void)n;
  return CountBefore<kSlots>(
      keys, [key](int64_t k) { return k < key; }, [](int) {});
}

template <class T>
inline void InsertAt(T* array, int n, int at, const T& value) {
  std::memmove(array + at + 1, array + at, sizeof(T) * static_cast<size_t>(n - at));
  array[at] = value;
}

}  // namespace keysearch

class SpanTree {
 public:
  SpanTree() = default;
  SpanTree(const SpanTree&) = delete;
  SpanTree& operator=(const SpanTree&) = delete;
  ~SpanTree() { Clear(); }

  // The entry with the greatest key <= key and the one with the smallest
  // key > key, each where its flag says there is one. An Insert of the same
  // key right after it takes no second search.
  using Near = SpanNear;

  bool Empty() const { return root_ == nullptr; }
  Near Around(int64_t key) const {
    last_leaf_ = nullptr;
    Near near = {false, false, {}, {}};
    if (root_ == nullptr) return near;
    Leaf* leaf = Descend(key, &last_path_);
    last_leaf_ = leaf;
    last_key_ = key;
    // The entries on either side of the key's place: the block's and the one
    // before it.
    const int at = keysearch::CountAtOrBelow<kLeafSlots>(leaf->keys, leaf->n, key, [leaf](int block) {
      const Leaf::Rest* r = leaf->rest + block * 8;
      __builtin_prefetch(r + (block > 0 ? -1 : 0));
      __builtin_prefetch(r + 4);
      __builtin_prefetch(r + 7);
    });
    last_at_ = at;
    if (at > 0) {
      near.has_pred = true;
      near.pred = leaf->Entry(at - 1);
    } else if (leaf->prev != nullptr) {
      near.has_pred = true;
      near.pred = leaf->prev->Entry(leaf->prev->n - 1);
    }
    if (at < leaf->n) {
      near.has_succ = true;
      near.succ = leaf->Entry(at);
    } else if (leaf->next != nullptr) {
      near.has_succ = true;
      near.succ = leaf->next->Entry(0);
    }
    return near;
  }
  // Adds an entry whose key is not in the tree yet (a key already there is
  // left as it is).
  void Insert(const SpanEntry& e) {
    // Right after Around of this key, its path is still the one to take.
    Leaf* leaf = last_leaf_ != nullptr && last_key_ == e.key ? last_leaf_ : nullptr;
    last_leaf_ = nullptr;
    if (root_ == nullptr) return InsertFirst(e);
    int at;
    if (leaf != nullptr) {
      // Around found the first greater key; an equal one stands just before it.
      at = last_at_;
      if (at > 0 && leaf->keys[at - 1] == e.key) return;
    } else {
      leaf = Descend(e.key, &last_path_);
      at = keysearch::CountBelow<kLeafSlots>(leaf->keys, leaf->n, e.key);
      if (at < leaf->n && leaf->keys[at] == e.key) return;
    }
    if (leaf->n < kLeafSlots) {
      LeafInsert(leaf, at, e);
      return;
    }
    Split(e, leaf, at);
  }
  // Removes the entry with this key and node; false when there is none.
  bool Erase(int64_t key, const RangeNode* node);
  void Clear();

  // Calls visit(node) for every entry's node in key order, a leaf at a time:
  // the nodes of a leaf and then what they point to are fetched from memory
  // together before the first visit, as nodes made in random order lie apart.
  // visit must not change the tree.
  template <class Visit>
  void ForEachNode(Visit visit) const {
    if (root_ == nullptr) return;
    const void* node = root_;
    for (int level = 0; level < height_; ++level) node = static_cast<const Inner*>(node)->child[0];
    for (const Leaf* leaf = static_cast<const Leaf*>(node); leaf != nullptr; leaf = leaf->next) {
      if (leaf->next != nullptr) __builtin_prefetch(leaf->next);
      for (int i = 0; i < leaf->n; ++i) __builtin_prefetch(leaf->rest[i].node);
      for (int i = 0; i < leaf->n; ++i) __builtin_prefetch(leaf->rest[i].node->pData);
      for (int i = 0; i < leaf->n; ++i) visit(leaf->rest[i].node);
    }
  }

 private:
  static constexpr int kLeafSlots = 32;
  static constexpr int kInnerSlots = 32;  // children of an inner node
  static constexpr int kLeafMin = kLeafSlots / 4;
  static constexpr int kInnerMin = kInnerSlots / 4;
  static constexpr int kMaxDepth = 16;  // inner nodes below the root hold 8 children or more: 2^48 entries

  // Key slots past a node's keys hold this; see CountAtOrBelow.
  static constexpr int64_t kNoKey = INT64_MAX;

  struct Leaf {
    Leaf() {
      for (int64_t& k : keys) k = kNoKey;
    }
    int n;
    Leaf* prev;
    Leaf* next;
    // Entry i is keys[i] with rest[i]: the keys searched stand apart, the
    // rest of each entry together, so that a new entry moves two arrays up.
    struct Rest {
      int64_t tick;
      RangeNode* node;
    };
    int64_t keys[kLeafSlots];  // ascending
    Rest rest[kLeafSlots];
    SpanEntry Entry(int i) const { return {keys[i], rest[i].tick, rest[i].node}; }
  };
  struct Inner {
    Inner() {
      for (int64_t& k : keys) k = kNoKey;
    }
    int n;                          // children
    int64_t keys[kInnerSlots - 1];  // every key under child[i + 1] is >= keys[i] > every key under child[i]
    void* child[kInnerSlots];
  };
  struct Path {
    Inner* node[kMaxDepth];
    int index[kMaxDepth];
  };

  // Entries of a leaf: put in at `at` (the ones from there move up), taken
  // out at `at`, and copied between leaves.
  static void LeafInsert(Leaf* leaf, int at, const SpanEntry& e) {
    keysearch::InsertAt(leaf->keys, leaf->n, at, e.key);
    keysearch::InsertAt(leaf->rest, leaf->n, at, Leaf::Rest{e.tick, e.node});
    ++leaf->n;
  }
  static void LeafRemove(Leaf* leaf, int at);
  static void LeafCopy(Leaf* to, int to_at, const Leaf* from, int from_at, int count);
  Leaf* Descend(int64_t key, Path* path) const {
    void* node = root_;
    for (int level = 0; level < height_; ++level) {
      Inner* in = static_cast<Inner*>(node);
      const int i = keysearch::CountAtOrBelow<kInnerSlots - 1>(in->keys, in->n - 1, key, [in](int block) {
        __builtin_prefetch(in->child + block * 8);
        __builtin_prefetch(in->child + block * 8 + 7);
      });
      path->node[level] = in;
      path->index[level] = i;
      node = in->child[i];
    }
    return static_cast<Leaf*>(node);
  }
  void InsertFirst(const SpanEntry& e);
  // The leaf is full: it splits, and so may the nodes above it.
  void Split(const SpanEntry& e, Leaf* leaf, int at);
  void InsertUp(Path& path, int level, int64_t key, void* right, Inner** spare);
  void FixLeaf(Path& path, Leaf* leaf);
  void FixInner(Path& path, int level);
  static void FreeNode(void* node, int height);

  void* root_ = nullptr;
  int height_ = 0;  // inner levels above the leaves
  // Where the last Around went, until the next change.
  mutable Path last_path_;
  mutable Leaf* last_leaf_ = nullptr;
  mutable int64_t last_key_ = 0;
  mutable int last_at_ = 0;  // in last_leaf_, the first entry whose key is greater than last_key_
};

}  // namespace kwtr
