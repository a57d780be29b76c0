// TimeRangeSupport.h: what the time range and list template tests share.
#pragma once

#include <deruze/deruze.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/PrintCapture.h"

namespace trtest {

// 2020-03-05 00:00:00.000, the origin of the times the tests use.
inline CKWTime Origin() {
  const PKTIME t = KWMakePKTime(2020, 3, 5, 0, 0, 0);
  return CKWTime(&t, 0);
}

// The origin moved on by ms milliseconds (ms >= 0).
inline CKWTime At(int64_t ms) {
  CKWTime t = Origin();
  while (ms > 0) {
    const uint32_t step = ms > 0x7fffffff ? 0x7fffffffu : static_cast<uint32_t>(ms);
    t.Add(step);
    ms -= step;
  }
  return t;
}

// Milliseconds from the origin to t.
inline int64_t MsOf(const CKWTime& t) { return CKWTime::GetTimeSpan(t, Origin()); }

inline std::string Text(const CKWTime& t) {
  CKWString s(0, 5);
  t.ToString(s, true);
  return s.GetString() != nullptr ? s.GetString() : "";
}

// A span as milliseconds from the origin: start and tick.
using Span = std::pair<int64_t, int64_t>;

// The union of closed spans [start, start + tick] that share an instant, the
// plain way: sort, then one sweep. Empty spans (tick 0 or less) take no part.
inline std::vector<Span> SweepUnion(std::vector<Span> spans) {
  spans.erase(std::remove_if(spans.begin(), spans.end(), [](const Span& s) { return s.second <= 0; }), spans.end());
  std::sort(spans.begin(), spans.end());
  std::vector<Span> out;
  for (const Span& s : spans) {
    if (!out.empty() && s.first <= out.back().first + out.back().second)
      out.back().second = std::max(out.back().second, s.first + s.second - out.back().first);
    else
      out.push_back(s);
  }
  return out;
}

}  // namespace trtest
