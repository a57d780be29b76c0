// TimeRangeSupport.h: what the time range and list template tests share.
#pragma once

#include <deruze/deruze.h>

#include <cstdint>
#include <string>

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

}  // namespace trtest
