// KWList.h
//
// CKWList, a doubly linked list of element pointers whose nodes come from a
// pool: nodes are allocated in blocks of `block size` nodes, a removed node
// goes back to a free list and is reused (the most recently freed first)
// before any new block is allocated, and all blocks are released together
// when the count reaches 0. A list of n elements thus makes about
// n / block size heap allocations; every insertion and removal below costs
// constant time.
//
//   CKWList list(10);
//   CKWListNode* n = list.AddTail(rec);          // never copies `rec`
//   for (CKWListNode* p = list.m_pHead; p; p = p->pNext) use(p->pData);
//   list.RemoveAt(n);                            // hands `rec` back
//
// Ownership: with m_bOwns 0 (the default) the list never frees an element;
// with m_bOwns 1 it releases every element it drops (RemoveAll, destruction)
// with `free`, so such elements must come from malloc/calloc. A class that
// overrides OnDataFree must call RemoveAll in its own destructor: the base
// destructor can only reach the base OnDataFree.
//
// Copying: a list cannot be copied or assigned (both are deleted), so no two
// lists ever share a node, a block or an element they would release twice.
// A derived class that offers copies builds a new, empty base list and adds
// the elements itself, deciding what each copy owns.
//
// Layout, read directly by the lists built on this one: m_pHead, m_pTail,
// m_pFree, m_pBlocks, m_nBlockSize, m_nCount, then the flag byte m_bOwns.
// Virtual slots: the destructor, then OnDataFree. RemoveAll is not virtual:
// the lists built on this one put their own operations right after
// OnDataFree, and none of them replaces RemoveAll.
#pragma once

#include <cstdint>

#include <deruze/DRExport.h>
#include <deruze/KWObject.h>

// One node: next node, previous node, element. The chain ends in null at
// both ends.
struct CKWListNode {
  CKWListNode* pNext;  // the next node, or null
  CKWListNode* pPrev;  // the previous node, or null
  void* pData;         // the element
};

// One pool allocation: the link to the block allocated before it, followed
// by the list's block size of nodes.
struct CKWListBlock {
  CKWListBlock* pNext;  // the block allocated before this one, or null
                        // CKWListNode nodes[block size] follow.
};

// A doubly linked list of element pointers with pooled nodes; see KWList.h.
class DERUZE_API CKWList : public CKWObject {
 public:
  // An empty list whose pool allocates `block_size` nodes at a time. A block
  // size of 0 gives a list into which nothing can be inserted.
  explicit CKWList(uint32_t block_size = 10);
  // RemoveAll(), with the base OnDataFree.
  ~CKWList() override;

  CKWList(const CKWList&) = delete;
  CKWList& operator=(const CKWList&) = delete;

  // Insert `e` at the front / the back; return the new node, or null when
  // no node could be had (block size 0 or no memory; the list is unchanged).
  // Never copies the element.
  CKWListNode* AddHead(void* e);
  CKWListNode* AddTail(void* e);
  // Insert `e` just before / just after `node`, which must be a node of this
  // list; the new node becomes the head / tail when `node` was. Return the
  // new node, or null for a null `node` or when no node could be had.
  CKWListNode* InsertPrev(CKWListNode* node, void* e);
  CKWListNode* InsertNext(CKWListNode* node, void* e);

  // Unlinks `node` (a node of this list) and returns its element; frees
  // nothing and does not call OnDataFree. The node is reused by the next
  // insertion; when it was the last one, every block is released. Null for
  // a null node.
  void* RemoveAt(CKWListNode* node);
  // RemoveAt of the head / the tail; null when the list is empty.
  void* RemoveHead();
  void* RemoveTail();

  uint32_t GetCount() const { return m_nCount; }  // elements in the list
  bool IsEmpty() const { return m_nCount == 0; }  // no element

  // Hands every element, head to tail, to OnDataFree, empties the list and
  // releases every block. Linear in the count.
  void RemoveAll();
  // Called with each element the list drops in RemoveAll. The base version
  // frees the element with `free` when m_bOwns is 1 and leaves it alone
  // otherwise.
  virtual void OnDataFree(void* e);

  CKWListNode* m_pHead;     // first node, or null
  CKWListNode* m_pTail;     // last node, or null
  CKWListNode* m_pFree;     // free nodes, chained through pNext
  CKWListBlock* m_pBlocks;  // the block allocated last, chained through pNext
  uint32_t m_nBlockSize;    // nodes per block
  uint32_t m_nCount;        // nodes in the list
  uint8_t m_bOwns;          // 1: dropped elements are released with free

 protected:
  // A node from the free list (after allocating a block when it is empty),
  // linked to `prev` and `next` on its own side only, count + 1; the caller
  // stores the element and links the neighbours. Null when no node could be had.
  CKWListNode* NewNode(CKWListNode* prev, CKWListNode* next);
  // Allocates one block and pushes its nodes onto the free list so that the
  // block's first node is taken first. False when no block could be allocated.
  bool AllocFreeNode();

 private:
  void ReleaseBlocks();
};
