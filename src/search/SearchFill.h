// SearchFill.h
//
// What the search parameter classes write alike into their structures, and
// the owned tables of 128-channel mask objects that three of them hold. Each
// structure places these fields differently, so the helpers take the places.
#pragma once

#include <cstdint>

#include <zeravure/KWFSSearchParam.h>

namespace kwsearch {

// The places of a structure's leading fields. `fixed` may be null where a
// structure has no pair of 32-bit fixed fields.
struct Head {
  uint64_t* words;  // mask words 0 .. nwords - 1
  uint32_t nwords;
  PKTIME* start;
  PKTIME* stop;
  uint32_t* fixed;  // two fields, written 0xFFFFFFFF
};

// Writes the mask words, the fixed fields, and start and stop for the times
// that are not empty (an empty time leaves its field as it was).
void PutHead(const IKWFSSearchParam& p, const Head& h);

// An owned table of `n` mask objects of 128 channels. The table pointer is
// null when memory ran out; every function here accepts that.
tag_KWMASK** MaskTableNew(uint32_t n);
void MaskTableFree(tag_KWMASK**& table, uint32_t n);
// A new table with the contents of `src`.
tag_KWMASK** MaskTableClone(tag_KWMASK* const* src, uint32_t n);
// Copies the contents of every mask of `src` into `dst`, mask 0 first.
void MaskTableCopy(tag_KWMASK* const* dst, tag_KWMASK* const* src, uint32_t n);
// Mask `i`, or null for an index of `n` or more.
tag_KWMASK* MaskTableAt(tag_KWMASK* const* table, uint32_t n, uint32_t i);
// Copies `m` into mask `i`: 0, or KWFS_ERR_PARAM for a bad index, a null mask or no table.
int32_t MaskTableSet(tag_KWMASK* const* table, uint32_t n, uint32_t i, const tag_KWMASK* m);
// Copies the table's masks into the structure's `n` mask objects.
void MaskTablePut(tag_KWMASK* const* table, uint32_t n, tag_KWMASK* out);

}  // namespace kwsearch
