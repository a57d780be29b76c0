// KWFSFaceInfo.cpp
#include <zeravure/KWFSFaceInfo.h>

#include <cstdlib>
#include <cstring>

namespace {

// A malloc duplicate of `bytes` bytes; null for no table or no memory.
uint8_t* Duplicate(const uint8_t* table, size_t bytes) {
  if (!table) return nullptr;
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(bytes));
  if (copy) std::memcpy(copy, table, bytes);
  return copy;
}

}  // namespace

// The table pointer and entry size are set here because Clear leaves both alone; it resets just
// the versions, the count and the state words.
CKWFSFaceInfo::CKWFSFaceInfo() : m_facelib(nullptr), m_entrySize(0) { Clear(); }

CKWFSFaceInfo::CKWFSFaceInfo(const CKWFSFaceInfo& other) : CKWFSFaceInfo() { *this = other; }

CKWFSFaceInfo& CKWFSFaceInfo::operator=(const CKWFSFaceInfo& other) {
  if (this == &other) return *this;
  std::memcpy(m_faceVersion, other.m_faceVersion, sizeof m_faceVersion);
  std::memcpy(m_faceFeatVersion, other.m_faceFeatVersion, sizeof m_faceFeatVersion);
  m_facelibNum = other.m_facelibNum;
  std::memcpy(m_faceState, other.m_faceState, sizeof m_faceState);
  std::free(m_facelib);
  m_facelib = Duplicate(other.m_facelib, (size_t)kFacelibEntries * other.m_entrySize);
  // The size follows the copy: with no source table, or no memory for the duplicate, it drops to
  // 0, and the next SetFacelibInfo may start a table of another entry size.
  m_entrySize = m_facelib ? other.m_entrySize : 0;
  return *this;
}

CKWFSFaceInfo::~CKWFSFaceInfo() { std::free(m_facelib); }

int32_t CKWFSFaceInfo::Clear() {
  m_faceVersion[0] = m_faceVersion[1] = 0;
  m_faceFeatVersion[0] = m_faceFeatVersion[1] = 0;
  m_facelibNum = 0;
  std::memset(m_faceState, 0, sizeof m_faceState);
  return 0;
}

void CKWFSFaceInfo::SetFaceVersion(uint32_t first, uint32_t second) {
  m_faceVersion[0] = first;
  m_faceVersion[1] = second;
}

int32_t CKWFSFaceInfo::GetFaceVersion(uint32_t* first, uint32_t* second) {
  *first = m_faceVersion[0];
  *second = m_faceVersion[1];
  return 0;
}

void CKWFSFaceInfo::SetFaceFeatVersion(uint32_t first, uint32_t second) {
  m_faceFeatVersion[0] = first;
  m_faceFeatVersion[1] = second;
}

int32_t CKWFSFaceInfo::GetFaceFeatVersion(uint32_t* first, uint32_t* second) {
  *first = m_faceFeatVersion[0];
  *second = m_faceFeatVersion[1];
  return 0;
}

void CKWFSFaceInfo::SetFacelibNum(uint32_t n) { m_facelibNum = n; }

int32_t CKWFSFaceInfo::GetFacelibNum() { return (int32_t)m_facelibNum; }

// The last two arguments are stored crosswise, c in slot 3 and d in slot 2. GetFaceState reads
// them back the same way, so a change to one must be made in the other.
void CKWFSFaceInfo::SetFaceInfo(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  m_faceState[0] = a;
  m_faceState[1] = b;
  m_faceState[2] = d;
  m_faceState[3] = c;
}

void CKWFSFaceInfo::GetFaceState(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) {
  if (!a || !b || !c || !d) return;
  *a = m_faceState[0];
  *b = m_faceState[1];
  *c = m_faceState[3];
  *d = m_faceState[2];
}

// The size must match the table's exactly. With 64-byte entries, index 3 starts at byte 192; the
// cast widens the product before it is multiplied.
uint8_t* CKWFSFaceInfo::Entry(uint32_t index, uint32_t size) const {
  if (!m_facelib || index >= kFacelibEntries || size != m_entrySize) return nullptr;
  return m_facelib + (size_t)index * m_entrySize;
}

// The first successful store fixes the entry size for the whole table; a later one of a different
// size is dropped silently. The table is zero-filled, so entries not yet written read as zeros.
void CKWFSFaceInfo::SetFacelibInfo(uint32_t index, const void* data, uint32_t size) {
  if (index >= kFacelibEntries || !data || size == 0) return;
  if (!m_facelib) {
    m_facelib = static_cast<uint8_t*>(std::calloc(kFacelibEntries, size));
    if (!m_facelib) return;
    m_entrySize = size;
  }
  if (uint8_t* entry = Entry(index, size)) std::memcpy(entry, data, size);
}

// The buffer is left untouched when there is no table, the index is out of range or the size
// differs, and the caller is not told.
void CKWFSFaceInfo::GetFacelibInfo(uint32_t index, char* buffer, uint32_t size) {
  if (!buffer) return;
  if (const uint8_t* entry = Entry(index, size)) std::memcpy(buffer, entry, size);
}
