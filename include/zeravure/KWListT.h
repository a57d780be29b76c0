// KWListT.h
//
// A doubly linked list of element pointers whose nodes come from a pool of
// node blocks, so that a list of n elements costs about n / block-size heap
// allocations and a node that leaves the list is reused before any new block
// is allocated. CKWListT<T*> only links; CKWListP<T> can also delete or free
// the elements it drops.
//
//   CKWListP<CKWTimeRange>* ranges = new CKWListP<CKWTimeRange>(16, true, 1);
//   ranges->AddTail(new CKWTimeRange(start, 1000));
//   for (auto* n = ranges->m_pHead; n != nullptr; n = n->pNext) n->pData->Dump();
//   delete ranges;  // deletes the ranges it still holds (owns, free mode 1)
//
// The members are public so that owners and callers can walk the list
// directly: m_pHead, m_pTail, m_nCount, and each node's pNext, pPrev, pData.
// Change the list only through the member functions.
//
// Pool rules, as seen from outside:
//   - A block holds m_nBlockSize nodes; the first node of a new block is taken
//     first, then the next one, and so on.
//   - A node that leaves the list goes to the front of the free list: the most
//     recently freed node is the next one taken.
//   - When the count drops to 0 every block is released at once (also on
//     RemoveAll() and destruction).
//
// When no node can be had (a block allocation fails, or a block size of 0) the
// list prints "<file>====>(Func = <function>, line = <line>)\n" with KWPrintf,
// where <file> is this header's path, <function> names the template and the
// failing step ("CKWListT<class CKWTimeRange *>::AllocFreeNode" or
// "...::NewNode"), and <line> the line of the report; the inserting operation
// then returns null and leaves the list and the element untouched.
//
// Not thread-safe: a list is used by one thread at a time.
#pragma once

#include <deruze/deruze.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

class CKWTimeRange;
class CKWFileDesc;

#if defined(__GNUC__) || defined(__clang__)
#define KWLISTT_NOINLINE __attribute__((noinline))
#else
#define KWLISTT_NOINLINE
#endif

// The function names that the failure message shows for a list of T*.
// Lists of element types not named here show "CKWListT<T *>".
template <class T>
struct KWListTNames {
  static constexpr const char* kAllocFreeNode = "CKWListT<T *>::AllocFreeNode";
  static constexpr const char* kNewNode = "CKWListT<T *>::NewNode";
};
template <>
struct KWListTNames<CKWTimeRange> {
  static constexpr const char* kAllocFreeNode = "CKWListT<class CKWTimeRange *>::AllocFreeNode";
  static constexpr const char* kNewNode = "CKWListT<class CKWTimeRange *>::NewNode";
};
template <>
struct KWListTNames<CKWFileDesc> {
  static constexpr const char* kAllocFreeNode = "CKWListT<class CKWFileDesc *>::AllocFreeNode";
  static constexpr const char* kNewNode = "CKWListT<class CKWFileDesc *>::NewNode";
};

template <class P>
class CKWListT;

// The linking list. Virtual operations, in slot order: the destructor,
// RemoveAll(), OnDataFree().
template <class T>
class CKWListT<T*> : public CKWObject {
 public:
  // Three pointers, in this order.
  struct Node {
    Node* pNext;  // null on the last node
    Node* pPrev;  // null on the first node
    T* pData;     // the element
  };
  // One heap allocation: the link to the block allocated before it, followed
  // by m_nBlockSize nodes.
  struct Block {
    Block* pNext;                                                // the block allocated before this one, or null
    Node* Nodes() { return reinterpret_cast<Node*>(this + 1); }  // the first of the block's nodes
  };
  static_assert(sizeof(Node) == 3 * sizeof(void*), "a node is three pointers");
  static_assert(sizeof(Block) % alignof(Node) == 0, "nodes follow the block link aligned");

  // An empty list that takes its nodes nBlockSize at a time. Allocates nothing.
  explicit CKWListT(uint32_t nBlockSize = 16) : m_nBlockSize(nBlockSize) {}
  CKWListT(const CKWListT&) = delete;  // two lists must never share nodes
  CKWListT& operator=(const CKWListT&) = delete;

  // RemoveAll(). In this class the elements are left alone; CKWListP's
  // destructor drops them through its own OnDataFree first.
  virtual ~CKWListT() { CKWListT::RemoveAll(); }

  // Hands every element, from the head, to OnDataFree, empties the list and
  // releases every block. Linear in the count.
  virtual void RemoveAll() {
    for (Node* n = m_pHead; n != nullptr; n = n->pNext) OnDataFree(&n->pData);
    m_nCount = 0;
    m_pHead = m_pTail = m_pFree = nullptr;
    while (m_pBlocks != nullptr) {
      Block* next = m_pBlocks->pNext;
      std::free(m_pBlocks);
      m_pBlocks = next;
    }
    ++m_nChanges;
  }

  // Called for each element that RemoveAll drops; this class does nothing.
  virtual void OnDataFree(T** slot) { (void)slot; }

  // Takes a free node (allocating a block when none is free), links it to
  // prev and next, and counts it; the caller stores the element and links the
  // neighbours. Null, after the failure message, when no node can be had.
  Node* NewNode(Node* prev, Node* next) {
    if (m_pFree == nullptr) AllocFreeNode();
    if (m_pFree == nullptr) {
      KWListTReport(KWListTNames<T>::kNewNode, __LINE__);
      return nullptr;
    }
    Node* node = m_pFree;
    m_pFree = node->pNext;
    node->pPrev = prev;
    node->pNext = next;
    node->pData = nullptr;
    ++m_nCount;
    ++m_nChanges;
    return node;
  }

  // Allocates one block, puts it at the front of the block list and pushes
  // its nodes onto the free list so that the block's first node is taken
  // first. False, after the failure message, when the allocation fails; a
  // block size of 0 allocates nothing and gives false without a message.
  bool AllocFreeNode() {
    if (m_nBlockSize == 0) return false;
    const size_t room = (SIZE_MAX - sizeof(Block)) / sizeof(Node);
    void* mem = m_nBlockSize <= room ? std::malloc(sizeof(Block) + size_t{m_nBlockSize} * sizeof(Node)) : nullptr;
    if (mem == nullptr) {
      KWListTReport(KWListTNames<T>::kAllocFreeNode, __LINE__);
      return false;
    }
    Block* block = static_cast<Block*>(mem);
    block->pNext = m_pBlocks;
    m_pBlocks = block;
    Node* nodes = block->Nodes();
    for (uint32_t i = m_nBlockSize; i-- > 0;) {
      nodes[i].pNext = m_pFree;
      m_pFree = &nodes[i];
    }
    return true;
  }

  // Each insertion stores the element in a new node and returns the node, in
  // constant time; it never copies the element. Null when no node could be
  // had: the list is then unchanged and the element still the caller's.
  Node* AddHead(T* element) { return Link(NewNode(nullptr, m_pHead), element); }
  Node* AddTail(T* element) { return Link(NewNode(m_pTail, nullptr), element); }
  // Before node (as the new head when node is the head); null node: AddHead.
  Node* InsertPrev(Node* node, T* element) {
    return node == nullptr ? AddHead(element) : Link(NewNode(node->pPrev, node), element);
  }
  // After node (as the new tail when node is the tail); null node: AddTail.
  Node* InsertNext(Node* node, T* element) {
    return node == nullptr ? AddTail(element) : Link(NewNode(node, node->pNext), element);
  }

  // Unlinks a node of this list and returns its element; frees nothing (the
  // element is not handed to OnDataFree). The node goes back to the pool; when
  // it was the last one, every block is released. A null node returns null.
  T* RemoveAt(Node* node) {
    if (node == nullptr) return nullptr;
    if (node == m_pHead)
      m_pHead = node->pNext;
    else
      node->pPrev->pNext = node->pNext;
    if (node == m_pTail)
      m_pTail = node->pPrev;
    else
      node->pNext->pPrev = node->pPrev;
    T* element = node->pData;
    node->pNext = m_pFree;
    node->pPrev = nullptr;
    node->pData = nullptr;
    m_pFree = node;
    --m_nCount;
    ++m_nChanges;
    if (m_nCount == 0) RemoveAll();
    return element;
  }

  Node* m_pHead = nullptr;     // first node, or null
  Node* m_pTail = nullptr;     // last node, or null
  Node* m_pFree = nullptr;     // first free node, chained through pNext
  Block* m_pBlocks = nullptr;  // the block allocated last, chained through pNext
  uint32_t m_nBlockSize;       // nodes per block
  uint32_t m_nCount = 0;       // nodes in the list
  // Grows with every insertion and removal, so that an owner that keeps its
  // own index beside the list can tell whether anyone else changed the list.
  uint64_t m_nChanges = 0;

 private:
  // Stores the element in a fresh node and links the neighbours to it.
  Node* Link(Node* node, T* element) {
    if (node == nullptr) return nullptr;
    node->pData = element;
    if (node->pPrev != nullptr)
      node->pPrev->pNext = node;
    else
      m_pHead = node;
    if (node->pNext != nullptr)
      node->pNext->pPrev = node;
    else
      m_pTail = node;
    return node;
  }

  static void KWListTReport(const char* func, int line) {
    KWPrintf("%s====>(Func = %s, line = %d)\n", __FILE__, func, line);
  }
};

// A list that can also release the elements it drops (on RemoveAll and
// destruction): free mode 1 deletes them through their virtual destructor,
// free mode 2 releases them with free(), any other mode leaves them alone; an
// owns flag of false leaves every element alone whatever the mode.
template <class T>
class CKWListP : public CKWListT<T*> {
 public:
  // An empty list of `nBlockSize` nodes a block, with the owns flag and free mode.
  CKWListP(uint32_t nBlockSize = 16, bool bOwns = false, uint32_t nFreeMode = 0)
      : CKWListT<T*>(nBlockSize), m_bOwns(bOwns), m_nFreeMode(nFreeMode) {}
  // Drops what the list still holds through this class's OnDataFree.
  ~CKWListP() override { this->RemoveAll(); }

  // Releases the element as the owns flag and free mode say, and then sets
  // the slot to null; when it releases nothing the slot stays as it was.
  void OnDataFree(T** slot) override {
    if (slot == nullptr || *slot == nullptr || !m_bOwns) return;
    if (m_nFreeMode == 1) {
      DeleteElement(*slot);
    } else if (m_nFreeMode == 2) {
      FreeElement(*slot);
    } else {
      return;
    }
    *slot = nullptr;
  }

  bool m_bOwns;          // false: dropped elements are left alone
  uint32_t m_nFreeMode;  // 1 delete, 2 free(), other: leave

 private:
  // The free mode is only known at run time. Kept out of line so that the
  // compiler does not pair a release it cannot rule out with an allocation it
  // sees at the caller (and warn about a mismatch that never happens).
  KWLISTT_NOINLINE static void DeleteElement(T* element) { delete element; }
  KWLISTT_NOINLINE static void FreeElement(T* element) { std::free(static_cast<void*>(element)); }
};
