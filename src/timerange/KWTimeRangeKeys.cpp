// KWTimeRangeKeys.cpp
#include "timerange/KWTimeRangeKeys.h"

#include <zeravure/KWTimeRange.h>

namespace kwtr {

namespace {

int64_t BaseKey(const CKWTime& t) { return CKWTime::GetTimeSpan(t, CKWTime()); }

}  // namespace

TimeKeys::TimeKeys() {
  const PKTIME last = KWMakePKTime(2063, 12, 31, 23, 59, 59);
  last_key_ = BaseKey(CKWTime(&last, 999));
  // A remembered midnight must leave room for the largest time of day
  // before the end of the range.
  safe_until_ = last_key_ - 2 * kMsPerDay;
}

void TimeKeys::RememberNormal(int64_t midnight_key, PKTIME date) {
  if (midnight_key < 0 || midnight_key % kMsPerDay != 0 || midnight_key / kMsPerDay >= kNone) return;
  const uint16_t number = static_cast<uint16_t>(midnight_key / kMsPerDay);
  ByNumber& slot = by_number_[number % kDays];
  slot.number = number;
  slot.date = static_cast<uint16_t>(date >> kwpt::kDayShift);
}

int64_t TimeKeys::KeyOfNewDay(const CKWTime& t) {
  if (t.m_time == 0) return BaseKey(t);
  const PKTIME date = t.m_time & kDateMask;
  const int64_t tod = TimeOfDay(t.m_time, t.m_ms);
  ByDate& slot = by_date_[DateSlot(date >> kwpt::kDayShift)];
  const int64_t key = BaseKey(t);
  // A midnight at key 0 may be clamped (dates before 2000 count as the
  // earliest instant) and a late one may saturate: neither is remembered,
  // nor one that the base library does not confirm.
  const CKWTime midnight(&date, 0);
  const int64_t midnight_key = BaseKey(midnight);
  if (midnight_key > 0 && midnight_key <= safe_until_ && midnight_key % kMsPerDay == 0 && midnight_key + tod == key) {
    slot.date = static_cast<uint16_t>(date >> kwpt::kDayShift);
    slot.day = static_cast<uint16_t>(midnight_key / kMsPerDay);
    // The date is in normal form when the base library writes it back.
    CKWTime probe = midnight;
    probe.Add(1);
    if ((probe.m_time & kDateMask) == date) RememberNormal(midnight_key, date);
  }
  return key;
}

void TimeKeys::EndOnNewDay(const CKWTime& start, int64_t tick, int64_t key, CKWTime* end) {
  CKWTimeRange(start, tick).GetTimeE(*end);
  // The base library writes each end in normal form.
  RememberNormal(key - TimeOfDay(end->m_time, end->m_ms), end->m_time & kDateMask);
}

}  // namespace kwtr
