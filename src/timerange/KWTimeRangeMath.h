// KWTimeRangeMath.h
//
// Tick arithmetic shared by CKWTimeRange and the index of CKWTimeRangeList:
// additions that saturate at the limits of int64_t instead of overflowing,
// the one overlap rule of two spans, and the shared dump.
#pragma once

#include <deruze/deruze.h>

#include <cstdint>
#include <limits>

namespace kwtr {

inline int64_t SatAdd(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

inline int64_t SatSub(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// Whether a span of length `tick` and a span starting d ms after it with
// length `other_tick` share an instant. Both ends count, so spans that only
// touch overlap; a gap of 1 ms separates them.
inline bool Overlaps(int64_t d, int64_t tick, int64_t other_tick) {
  return d > 0 ? d <= tick : SatAdd(d, other_tick) >= 0;
}

}  // namespace kwtr

namespace kwtr {

// The shared dump: the object's ToString text, printed with "%s\n".
template <class T>
void DumpText(const T& object) {
  CKWString s(0, 5);
  object.ToString(s);
  KWPrintf("%s\n", s.GetString() != nullptr ? s.GetString() : "");
}

}  // namespace kwtr
