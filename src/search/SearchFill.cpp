// SearchFill.cpp
//
// What the search parameter classes write alike: the head of each search
// structure (masks, fixed fields, start and stop) and the owned tables of
// mask objects. Written once here so the three classes only say where their
// structure keeps each field. A table that could not be allocated is null,
// and every helper takes a null table as empty.

#include "search/SearchFill.h"

#include <new>

namespace kwsearch {

namespace {
constexpr uint32_t kChannels = 128;
}

void PutHead(const IKWFSSearchParam& p, const Head& h) {
  for (uint32_t i = 0; i < h.nwords; ++i) h.words[i] = p.GetChannelMask(i);
  if (!p.GetTimeS()->IsEmpty()) *h.start = p.GetTimeS()->GetTime();
  if (!p.GetTimeE()->IsEmpty()) *h.stop = p.GetTimeE()->GetTime();
  if (h.fixed) h.fixed[0] = h.fixed[1] = 0xFFFFFFFFu;
}

tag_KWMASK** MaskTableNew(uint32_t n) {
  auto** table = new (std::nothrow) tag_KWMASK*[n]();
  if (!table) return nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    if (KWMASK_Alloc(&table[i], kChannels) != 0 || !table[i]) {
      MaskTableFree(table, n);
      return nullptr;
    }
  }
  return table;
}

void MaskTableFree(tag_KWMASK**& table, uint32_t n) {
  if (!table) return;
  for (uint32_t i = 0; i < n; ++i)
    if (table[i]) KWMASK_Free(&table[i]);
  delete[] table;
  table = nullptr;
}

tag_KWMASK** MaskTableClone(tag_KWMASK* const* src, uint32_t n) {
  tag_KWMASK** table = MaskTableNew(n);
  MaskTableCopy(table, src, n);
  return table;
}

void MaskTableCopy(tag_KWMASK* const* dst, tag_KWMASK* const* src, uint32_t n) {
  if (!dst || !src) return;
  for (uint32_t i = 0; i < n; ++i) KWMASK_Copy(dst[i], src[i]);
}

tag_KWMASK* MaskTableAt(tag_KWMASK* const* table, uint32_t n, uint32_t i) {
  return table && i < n ? table[i] : nullptr;
}

int32_t MaskTableSet(tag_KWMASK* const* table, uint32_t n, uint32_t i, const tag_KWMASK* m) {
  tag_KWMASK* slot = MaskTableAt(table, n, i);
  if (!slot || !m) return KWFS_ERR_PARAM;
  KWMASK_Copy(slot, m);
  return KWFS_OK;
}

void MaskTablePut(tag_KWMASK* const* table, uint32_t n, tag_KWMASK* out) {
  if (!table) return;
  for (uint32_t i = 0; i < n; ++i) KWMASK_Copy(&out[i], table[i]);
}

}  // namespace kwsearch
