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

}  // namespace kwtr
