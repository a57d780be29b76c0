// KWTimeRangeEntry.h: one span as the time range index holds it.
#pragma once

#include <zeravure/KWListT.h>
#include <zeravure/KWTimeRange.h>

#include <cstdint>

namespace kwtr {

using RangeNode = CKWListT<CKWTimeRange*>::Node;

struct SpanEntry {
  int64_t key;   // the span's start as a key
  int64_t tick;  // the span's length in milliseconds
  RangeNode* node;
};

// The entries on either side of a key: the one with the greatest key <= key
// (pred) and the one with the smallest key > key (succ), each where its flag
// says there is one.
struct SpanNear {
  bool has_pred, has_succ;
  SpanEntry pred, succ;
};

}  // namespace kwtr
