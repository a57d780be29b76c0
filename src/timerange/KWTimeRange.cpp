// KWTimeRange.cpp
#include <zeravure/KWTimeRange.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>

#include "timerange/KWTimeRangeMath.h"
#include "timerange/KWTimeRangePool.h"

namespace {

// Further than any two representable instants lie apart (about 66.5 years);
// a move of more than this saturates anyway, which bounds the loop below.
constexpr int64_t kMaxMoveMS = 2100000000000;

// Moves t by ms milliseconds, exactly for any distance. CKWTime::Add takes 32
// bits at a time; a move back goes through the instant counted from the
// earliest representable one, where the base library saturates.
void MoveBy(CKWTime& t, int64_t ms) {
  if (ms < 0) {
    const int64_t back = ms < -kMaxMoveMS ? kMaxMoveMS : -ms;
    const int64_t target = std::max<int64_t>(CKWTime::GetTimeSpan(t, CKWTime()) - back, 0);
    const PKTIME earliest = KWMakePKTime(2000, 1, 1, 0, 0, 0);
    t.SetTime(&earliest, 0);
    ms = target;
  }
  for (int64_t left = std::min(ms, kMaxMoveMS); left > 0;) {
    const uint32_t step = left > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(left);
    t.Add(step);
    left -= step;
  }
}

}  // namespace

static_assert(sizeof(CKWTimeRange) <= kwtr::kPoolChunk && alignof(CKWTimeRange) <= alignof(std::max_align_t),
              "a range fits a pool chunk");

void* CKWTimeRange::operator new(std::size_t size) {
  void* p = operator new(size, std::nothrow);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* CKWTimeRange::operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (size > kwtr::kPoolChunk) return ::operator new(size, std::nothrow);
  return kwtr::PoolAllocate();
}

void CKWTimeRange::operator delete(void* p, std::size_t size) noexcept {
  if (size > kwtr::kPoolChunk) {
    ::operator delete(p);
  } else {
    kwtr::PoolFree(p);
  }
}

CKWTimeRange::CKWTimeRange() : m_start(), m_tick(0) {}

CKWTimeRange::CKWTimeRange(const CKWTimeRange& other)
    : CKWObject(other), m_start(other.m_start), m_tick(other.m_tick) {}

CKWTimeRange::CKWTimeRange(const CKWTime& start, const CKWTime& end)
    : m_start(start), m_tick(CKWTime::GetTimeSpan(end, start)) {}

CKWTimeRange::CKWTimeRange(const CKWTime& start, int64_t tick) : m_start(start), m_tick(tick) {}

// The start is a plain value: nothing to release. A time range list relies on
// this and gives the chunks of the spans it made back to the pool without
// calling the destructor.
CKWTimeRange::~CKWTimeRange() = default;

void CKWTimeRange::Dump() const { kwtr::DumpText(*this); }

void CKWTimeRange::ToString(CKWString& s) const {
  s += "start = ";
  m_start.ToString(s, true);
  s.Append(" range = %" PRId64, m_tick);
}

void CKWTimeRange::Empty() {
  m_start.Empty();
  m_tick = 0;
}

bool CKWTimeRange::IsEmpty() const { return m_tick <= 0; }

int64_t CKWTimeRange::GetTickMS() const { return m_tick > 0 ? m_tick : 0; }

void CKWTimeRange::SetTickMS(int tick) { m_tick = tick; }

CKWTime* CKWTimeRange::GetTimeS() { return &m_start; }

const CKWTime* CKWTimeRange::GetTimeS() const { return &m_start; }

int CKWTimeRange::GetTimeS(CKWTime& out) const {
  out = m_start;
  return 0;
}

int CKWTimeRange::GetTimeE(CKWTime& out) const {
  out = m_start;
  MoveBy(out, m_tick);
  return 0;
}

int CKWTimeRange::SetTime(const PKTIME* s, uint16_t msS, const PKTIME* e, uint16_t msE) {
  if (s == nullptr || e == nullptr) return -4;
  const CKWTime start(s, msS);
  const CKWTime end(e, msE);
  const int64_t d = CKWTime::GetTimeSpan(end, start);
  if (d == 0) {
    Empty();
  } else if (d > 0) {
    m_start = start;
    m_tick = d;
  } else {
    // Taken in their order in time, whichever was passed first.
    m_start = end;
    m_tick = -d;
  }
  return 0;
}

int CKWTimeRange::SetTime(const CKWTime& start, int64_t tick) {
  m_start = start;
  m_tick = tick;
  return 0;
}

int CKWTimeRange::SetTimeS(const CKWTime& start) {
  m_start = start;
  return 0;
}

int CKWTimeRange::SetTimeE(const CKWTime& end) {
  if (end.IsEmpty()) return -4;
  if (m_start.IsEmpty()) {
    m_start = end;
    m_tick = 0;
    return 0;
  }
  const int64_t d = CKWTime::GetTimeSpan(end, m_start);
  if (d >= 0) {
    m_tick = d;
  } else {
    // The end lies before the start: it becomes the start, the old end stays.
    m_start = end;
    m_tick = kwtr::SatSub(m_tick, d);
  }
  return 0;
}

CKWTimeRange& CKWTimeRange::operator=(const CKWTimeRange& other) {
  m_start = other.m_start;
  m_tick = other.m_tick;
  return *this;
}

CKWTimeRange& CKWTimeRange::operator+=(int n) {
  m_tick = kwtr::SatAdd(m_tick, n);
  return *this;
}

CKWTimeRange& CKWTimeRange::operator-=(int n) {
  m_tick = m_tick >= n ? kwtr::SatSub(m_tick, n) : 0;
  return *this;
}

int CKWTimeRange::Merge(const CKWTimeRange& other) {
  const int64_t d = CKWTime::GetTimeSpan(other.m_start, m_start);
  if (d < 0) {
    // The other begins earlier: take its start and keep the old end.
    m_start = other.m_start;
    m_tick = std::max(kwtr::SatSub(m_tick, d), other.m_tick);
  } else if (d > 0) {
    m_tick = std::max(m_tick, kwtr::SatAdd(d, other.m_tick));
  } else {
    m_tick = std::max(m_tick, other.m_tick);
  }
  return 0;
}

bool CKWTimeRange::IsOverlapped(const CKWTimeRange& other) const {
  return kwtr::Overlaps(CKWTime::GetTimeSpan(other.m_start, m_start), m_tick, other.m_tick);
}

bool CKWTimeRange::IsContain(const CKWTime& t) const {
  const int64_t d = CKWTime::GetTimeSpan(t, m_start);
  return d >= 0 && d <= m_tick;
}

bool CKWTimeRange::operator<(const CKWTime& t) const { return CKWTime::GetTimeSpan(t, m_start) < 0; }
