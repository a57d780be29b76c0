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

#include <cstdint>

#include "timerange/KWTimeRangeEntry.h"

namespace kwtr {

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
  Near Around(int64_t key) const;
  // Adds an entry whose key is not in the tree yet (a key already there is
  // left as it is).
  void Insert(const SpanEntry& e);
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
      for (int i = 0; i < leaf->n; ++i) __builtin_prefetch(leaf->nodes[i]);
      for (int i = 0; i < leaf->n; ++i) __builtin_prefetch(leaf->nodes[i]->pData);
      for (int i = 0; i < leaf->n; ++i) visit(leaf->nodes[i]);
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
    int64_t keys[kLeafSlots];  // ascending; entry i is keys[i], ticks[i], nodes[i]
    int64_t ticks[kLeafSlots];
    RangeNode* nodes[kLeafSlots];
    SpanEntry Entry(int i) const { return {keys[i], ticks[i], nodes[i]}; }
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

  static void LeafInsert(Leaf* leaf, int at, const SpanEntry& e);
  static void LeafRemove(Leaf* leaf, int at);
  static void LeafCopy(Leaf* to, int to_at, const Leaf* from, int from_at, int count);
  Leaf* Descend(int64_t key, Path* path) const;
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
