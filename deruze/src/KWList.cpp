// KWList.cpp
//
// CKWList's node pool and links. Nodes come from blocks of the list's block
// size; removed nodes go onto a free list and are taken again before a new
// block is allocated, and every block goes when the count falls to zero, so
// a list costs about one heap allocation per block and constant time per
// insertion or removal.

#include <deruze/KWList.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

CKWListNode* NodesOf(CKWListBlock* block) { return reinterpret_cast<CKWListNode*>(block + 1); }

}  // namespace

static_assert(sizeof(CKWListBlock) % alignof(CKWListNode) == 0, "nodes follow the block link aligned");

CKWList::CKWList(uint32_t block_size)
    : m_pHead(nullptr),
      m_pTail(nullptr),
      m_pFree(nullptr),
      m_pBlocks(nullptr),
      m_nBlockSize(block_size),
      m_nCount(0),
      m_bOwns(0) {}

CKWList::~CKWList() { CKWList::RemoveAll(); }

bool CKWList::AllocFreeNode() {
  uint64_t bytes = sizeof(CKWListBlock) + uint64_t{m_nBlockSize} * sizeof(CKWListNode);
  if (m_nBlockSize == 0 || static_cast<size_t>(bytes) != bytes)  // too large for a 32-bit address space
    return false;
  auto* block = static_cast<CKWListBlock*>(malloc(static_cast<size_t>(bytes)));
  if (block == nullptr) return false;
  block->pNext = m_pBlocks;
  m_pBlocks = block;
  // Pushed last to first, so that the block's first node is taken first.
  CKWListNode* nodes = NodesOf(block);
  for (uint32_t i = m_nBlockSize; i-- > 0;) {
    nodes[i].pNext = m_pFree;
    nodes[i].pPrev = nullptr;
    nodes[i].pData = nullptr;
    m_pFree = &nodes[i];
  }
  return true;
}

CKWListNode* CKWList::NewNode(CKWListNode* prev, CKWListNode* next) {
  if (m_pFree == nullptr && !AllocFreeNode()) return nullptr;
  CKWListNode* node = m_pFree;
  m_pFree = node->pNext;
  node->pPrev = prev;
  node->pNext = next;
  node->pData = nullptr;
  ++m_nCount;
  return node;
}

CKWListNode* CKWList::AddHead(void* e) {
  CKWListNode* node = NewNode(nullptr, m_pHead);
  if (node == nullptr) return nullptr;
  node->pData = e;
  if (m_pHead != nullptr)
    m_pHead->pPrev = node;
  else
    m_pTail = node;
  m_pHead = node;
  return node;
}

CKWListNode* CKWList::AddTail(void* e) {
  CKWListNode* node = NewNode(m_pTail, nullptr);
  if (node == nullptr) return nullptr;
  node->pData = e;
  if (m_pTail != nullptr)
    m_pTail->pNext = node;
  else
    m_pHead = node;
  m_pTail = node;
  return node;
}

CKWListNode* CKWList::InsertPrev(CKWListNode* node, void* e) {
  if (node == nullptr) return nullptr;
  if (node == m_pHead) return AddHead(e);
  CKWListNode* added = NewNode(node->pPrev, node);
  if (added == nullptr) return nullptr;
  added->pData = e;
  node->pPrev->pNext = added;
  node->pPrev = added;
  return added;
}

CKWListNode* CKWList::InsertNext(CKWListNode* node, void* e) {
  if (node == nullptr) return nullptr;
  if (node == m_pTail) return AddTail(e);
  CKWListNode* added = NewNode(node, node->pNext);
  if (added == nullptr) return nullptr;
  added->pData = e;
  node->pNext->pPrev = added;
  node->pNext = added;
  return added;
}

void* CKWList::RemoveAt(CKWListNode* node) {
  if (node == nullptr || m_nCount == 0) return nullptr;
  if (node == m_pHead)
    m_pHead = node->pNext;
  else
    node->pPrev->pNext = node->pNext;
  if (node == m_pTail)
    m_pTail = node->pPrev;
  else
    node->pNext->pPrev = node->pPrev;
  void* e = node->pData;
  node->pData = nullptr;
  node->pPrev = nullptr;
  node->pNext = m_pFree;
  m_pFree = node;
  if (--m_nCount == 0) ReleaseBlocks();  // no element is left to hand to OnDataFree
  return e;
}

void* CKWList::RemoveHead() { return RemoveAt(m_pHead); }

void* CKWList::RemoveTail() { return RemoveAt(m_pTail); }

void CKWList::OnDataFree(void* e) {
  if (m_bOwns == 1) free(e);
}

void CKWList::RemoveAll() {
  // Unlinked before the elements go, so that an OnDataFree that looks at the
  // list sees it empty.
  CKWListNode* node = m_pHead;
  m_pHead = nullptr;
  m_pTail = nullptr;
  m_nCount = 0;
  while (node != nullptr) {
    CKWListNode* next = node->pNext;
    OnDataFree(node->pData);
    node = next;
  }
  ReleaseBlocks();
}

void CKWList::ReleaseBlocks() {
  m_pHead = nullptr;
  m_pTail = nullptr;
  m_pFree = nullptr;
  m_nCount = 0;
  while (m_pBlocks != nullptr) {
    CKWListBlock* next = m_pBlocks->pNext;
    free(m_pBlocks);
    m_pBlocks = next;
  }
}
