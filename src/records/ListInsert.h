// ListInsert.h
//
// The insertion walk and the copying shared by the ten typed record lists.
// A list class supplies only what sets it apart: how two of its records
// compare (KeyCompare) and which rule its sort order picks (Rule).
#pragma once

#include <cstddef>

#include <deruze/deruze.h>
#include <zeravure/KWRecordLists.h>

namespace kwrec {

// Element count of an OrderState whose flags are not known to hold: the next
// Insert checks the order first.
inline constexpr uint32_t kOrderUnknown = ~0u;

// -1, 0 or 1 as the new record's key is earlier than, equal to or later
// than the listed record's key. Neither pointer is null.
typedef int (*KeyCompare)(const void* fresh, const void* listed);

enum class Walk : unsigned char {
  Append,    // order of addition: straight to the tail, no key read
  FromTail,  // visit tail to head, insert after the first record that qualifies, else at the head
  FromHead,  // visit head to tail, insert before the first record that qualifies, else at the tail
};

// A listed record qualifies when sign * compare(new, listed) >= threshold.
struct Rule {
  Walk walk;
  int sign;       // +1, or -1 for rules that stop at a key not earlier than the new one
  int threshold;  // 0, or 1 to pass over equal keys
};

// The rules most lists use: 0 appends, 1 is the ascending rule, any other
// value the descending rule.
Rule StandardRule(uint32_t sort_order);

// Inserts `rec` into `list` by `rule` and returns its node; null, with the
// list unchanged, for a null record or when no node could be had. Records
// arriving in key order cost constant time (see OrderState). Walk::Append
// reads no key of any record.
CKWListNode* Insert(CKWList& list, OrderState& order, void* rec, KeyCompare compare, Rule rule);

// Appends the records of `src` to `dst` (which takes over src's flag byte):
// the same pointers when src leaves its records to the caller, malloc
// duplicates of `record_size` bytes when it owns them. A record that cannot be
// duplicated or linked is left out, and a duplicate left out is freed.
void CopyRecords(CKWList& dst, const CKWList& src, size_t record_size);

// Empties `dst` (releasing what it owns), then CopyRecords.
void ReplaceRecords(CKWList& dst, const CKWList& src, size_t record_size);

}  // namespace kwrec
