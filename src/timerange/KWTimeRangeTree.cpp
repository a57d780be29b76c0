// KWTimeRangeTree.cpp
#include "timerange/KWTimeRangeTree.h"

#include <cstring>
#include <new>

namespace kwtr {

namespace {

using keysearch::CountBelow;
using keysearch::InsertAt;

template <class T>
void RemoveAt(T* array, int n, int at) {
  std::memmove(array + at, array + at + 1, sizeof(T) * static_cast<size_t>(n - at - 1));
}

}  // namespace

// Entries of a leaf: taken out at `at`, and copied between leaves.
void SpanTree::LeafRemove(Leaf* leaf, int at) {
  RemoveAt(leaf->keys, leaf->n, at);
  RemoveAt(leaf->rest, leaf->n, at);
  --leaf->n;
  leaf->keys[leaf->n] = kNoKey;
}

void SpanTree::LeafCopy(Leaf* to, int to_at, const Leaf* from, int from_at, int count) {
  const size_t n = static_cast<size_t>(count);
  std::memcpy(to->keys + to_at, from->keys + from_at, sizeof(int64_t) * n);
  std::memcpy(to->rest + to_at, from->rest + from_at, sizeof(Leaf::Rest) * n);
}

void SpanTree::InsertFirst(const SpanEntry& e) {
  Leaf* leaf = new Leaf;
  leaf->n = 0;
  leaf->prev = leaf->next = nullptr;
  LeafInsert(leaf, 0, e);
  root_ = leaf;
  height_ = 0;
}

void SpanTree::Split(const SpanEntry& e, Leaf* leaf, int at) {
  Path& path = last_path_;
  // The leaf splits, and so may every full inner node above it, and the
  // root: all nodes needed are allocated before anything changes.
  int full = 0;
  while (full < height_ && path.node[height_ - 1 - full]->n == kInnerSlots) ++full;
  Inner* spare[kMaxDepth + 1] = {};
  Leaf* right = nullptr;
  const int inners = full + (full == height_ ? 1 : 0);
  try {
    right = new Leaf;
    for (int i = 0; i < inners; ++i) spare[i] = new Inner;
  } catch (const std::bad_alloc&) {
    delete right;
    for (Inner* p : spare) delete p;
    throw;
  }
  constexpr int kHalf = kLeafSlots / 2;
  right->n = kLeafSlots - kHalf;
  LeafCopy(right, 0, leaf, kHalf, right->n);
  leaf->n = kHalf;
  for (int k = kHalf; k < kLeafSlots; ++k) leaf->keys[k] = kNoKey;
  if (at <= kHalf) {
    LeafInsert(leaf, at, e);
  } else {
    LeafInsert(right, at - kHalf, e);
  }
  right->next = leaf->next;
  if (right->next != nullptr) right->next->prev = right;
  right->prev = leaf;
  leaf->next = right;
  InsertUp(path, height_ - 1, right->keys[0], right, spare);
}

// Puts the separator key and the new right node into the inner node at
// `level` of the path (a new root above it when level is -1), splitting full
// nodes upwards with the spare nodes.
void SpanTree::InsertUp(Path& path, int level, int64_t key, void* right, Inner** spare) {
  for (; level >= 0; --level) {
    Inner* in = path.node[level];
    const int i = path.index[level];
    if (in->n < kInnerSlots) {
      InsertAt(in->keys, in->n - 1, i, key);
      InsertAt(in->child, in->n, i + 1, right);
      ++in->n;
      return;
    }
    // All 33 children and 32 keys in order; the middle key goes up.
    int64_t keys[kInnerSlots];
    void* child[kInnerSlots + 1];
    std::memcpy(keys, in->keys, sizeof(in->keys));
    std::memcpy(child, in->child, sizeof(in->child));
    InsertAt(keys, kInnerSlots - 1, i, key);
    InsertAt(child, kInnerSlots, i + 1, right);
    constexpr int kLeft = (kInnerSlots + 1) / 2;  // children staying
    Inner* r = *spare++;
    in->n = kLeft;
    std::memcpy(in->keys, keys, sizeof(int64_t) * (kLeft - 1));
    for (int k = kLeft - 1; k < kInnerSlots - 1; ++k) in->keys[k] = kNoKey;
    std::memcpy(in->child, child, sizeof(void*) * kLeft);
    r->n = kInnerSlots + 1 - kLeft;
    std::memcpy(r->keys, keys + kLeft, sizeof(int64_t) * static_cast<size_t>(r->n - 1));
    std::memcpy(r->child, child + kLeft, sizeof(void*) * static_cast<size_t>(r->n));
    key = keys[kLeft - 1];
    right = r;
  }
  Inner* root = *spare;
  root->n = 2;
  root->keys[0] = key;
  root->child[0] = root_;
  root->child[1] = right;
  root_ = root;
  ++height_;
}

bool SpanTree::Erase(int64_t key, const RangeNode* node) {
  last_leaf_ = nullptr;
  if (root_ == nullptr) return false;
  Path path;
  Leaf* leaf = Descend(key, &path);
  const int at = CountBelow<kLeafSlots>(leaf->keys, leaf->n, key);
  if (at == leaf->n || leaf->keys[at] != key || leaf->rest[at].node != node) return false;
  LeafRemove(leaf, at);
  if (height_ == 0) {
    if (leaf->n == 0) {
      delete leaf;
      root_ = nullptr;
    }
  } else if (leaf->n < kLeafMin) {
    FixLeaf(path, leaf);
  }
  return true;
}

// A leaf below a quarter full takes an entry from a sibling that can spare
// one, or joins a sibling.
void SpanTree::FixLeaf(Path& path, Leaf* leaf) {
  Inner* parent = path.node[height_ - 1];
  const int i = path.index[height_ - 1];
  Leaf* left = i > 0 ? static_cast<Leaf*>(parent->child[i - 1]) : nullptr;
  Leaf* right = i + 1 < parent->n ? static_cast<Leaf*>(parent->child[i + 1]) : nullptr;
  if (left != nullptr && left->n > kLeafMin) {
    LeafInsert(leaf, 0, left->Entry(left->n - 1));
    --left->n;
    left->keys[left->n] = kNoKey;
    parent->keys[i - 1] = leaf->keys[0];
    return;
  }
  if (right != nullptr && right->n > kLeafMin) {
    LeafInsert(leaf, leaf->n, right->Entry(0));
    LeafRemove(right, 0);
    parent->keys[i] = right->keys[0];
    return;
  }
  // Join: the right one of the pair moves into the left one and goes.
  Leaf* into = left != nullptr ? left : leaf;
  Leaf* gone = left != nullptr ? leaf : right;
  const int gone_index = left != nullptr ? i : i + 1;
  LeafCopy(into, into->n, gone, 0, gone->n);
  into->n += gone->n;
  into->next = gone->next;
  if (gone->next != nullptr) gone->next->prev = into;
  delete gone;
  RemoveAt(parent->keys, parent->n - 1, gone_index - 1);
  RemoveAt(parent->child, parent->n, gone_index);
  --parent->n;
  parent->keys[parent->n - 1] = kNoKey;
  FixInner(path, height_ - 1);
}

// The same for inner nodes, from `level` up to the root, rotating keys
// through the parent; a root left with one child gives way to it.
void SpanTree::FixInner(Path& path, int level) {
  for (; level >= 0; --level) {
    Inner* node = path.node[level];
    if (level == 0) {
      if (node->n == 1) {
        root_ = node->child[0];
        --height_;
        delete node;
      }
      return;
    }
    if (node->n >= kInnerMin) return;
    Inner* parent = path.node[level - 1];
    const int i = path.index[level - 1];
    Inner* left = i > 0 ? static_cast<Inner*>(parent->child[i - 1]) : nullptr;
    Inner* right = i + 1 < parent->n ? static_cast<Inner*>(parent->child[i + 1]) : nullptr;
    if (left != nullptr && left->n > kInnerMin) {
      InsertAt(node->keys, node->n - 1, 0, parent->keys[i - 1]);
      InsertAt(node->child, node->n, 0, left->child[left->n - 1]);
      ++node->n;
      parent->keys[i - 1] = left->keys[left->n - 2];
      --left->n;
      left->keys[left->n - 1] = kNoKey;
      return;
    }
    if (right != nullptr && right->n > kInnerMin) {
      node->keys[node->n - 1] = parent->keys[i];
      node->child[node->n] = right->child[0];
      ++node->n;
      parent->keys[i] = right->keys[0];
      RemoveAt(right->keys, right->n - 1, 0);
      RemoveAt(right->child, right->n, 0);
      --right->n;
      right->keys[right->n - 1] = kNoKey;
      return;
    }
    Inner* into = left != nullptr ? left : node;
    Inner* gone = left != nullptr ? node : right;
    const int gone_index = left != nullptr ? i : i + 1;
    into->keys[into->n - 1] = parent->keys[gone_index - 1];
    std::memcpy(into->keys + into->n, gone->keys, sizeof(int64_t) * static_cast<size_t>(gone->n - 1));
    std::memcpy(into->child + into->n, gone->child, sizeof(void*) * static_cast<size_t>(gone->n));
    into->n += gone->n;
    delete gone;
    RemoveAt(parent->keys, parent->n - 1, gone_index - 1);
    RemoveAt(parent->child, parent->n, gone_index);
    --parent->n;
    parent->keys[parent->n - 1] = kNoKey;
  }
}

void SpanTree::FreeNode(void* node, int height) {
  if (height == 0) {
    delete static_cast<Leaf*>(node);
    return;
  }
  Inner* in = static_cast<Inner*>(node);
  for (int i = 0; i < in->n; ++i) FreeNode(in->child[i], height - 1);
  delete in;
}

void SpanTree::Clear() {
  last_leaf_ = nullptr;
  if (root_ != nullptr) FreeNode(root_, height_);
  root_ = nullptr;
  height_ = 0;
}

}  // namespace kwtr
