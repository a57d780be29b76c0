// KWTimeRangeKeys.h
//
// Times as keys: the instant of a time in milliseconds from the earliest
// representable one (2000-01-01 00:00:00.000), which is
// CKWTime::GetTimeSpan(t, CKWTime()), and back.
//
// Spans merged into one list start and end on few distinct days, so the
// converter remembers days: for a packed date, the key of its midnight (a
// packed time's key is its date's midnight plus
// ((hour * 60 + minute) * 60 + second) * 1000 + ms, out-of-range fields
// carried as a calendar does); and for a day number (key / one day), the
// date the base library writes for it. A day it has not seen yet goes
// through the base library, and only what the base library confirms is
// remembered, so the results are always the base library's.
#pragma once

#include <deruze/deruze.h>

#include "foundation/PackedTime.h"

#include <cstdint>

namespace kwtr {

class TimeKeys {
 public:
  TimeKeys();

  // CKWTime::GetTimeSpan(t, CKWTime()).
  int64_t KeyOf(const CKWTime& t) {
    const uint32_t date15 = t.m_time >> kwpt::kDayShift;
    const ByDate& slot = by_date_[DateSlot(date15)];
    if (date15 != 0 && slot.date == date15) return slot.day * kMsPerDay + TimeOfDay(t.m_time, t.m_ms);
    return KeyOfNewDay(t);
  }

  // The end of a span that starts at `start` (whose key is start_key) and
  // lasts tick >= 1 ms, exactly as CKWTimeRange::GetTimeE makes it; its key
  // is EndKey(start_key, tick).
  void EndOf(const CKWTime& start, int64_t start_key, int64_t tick, CKWTime* end) {
    const int64_t key = EndKey(start_key, tick);
    const int64_t number = key / kMsPerDay;
    const ByNumber& slot = by_number_[static_cast<uint64_t>(number) % kDays];
    if (slot.number != number || number * kMsPerDay > safe_until_) return EndOnNewDay(start, tick, key, end);
    const PKTIME date = static_cast<PKTIME>(slot.date) << kwpt::kDayShift;
    // A day seen before: write the fields the base library would.
    const uint32_t rest = static_cast<uint32_t>(key - number * kMsPerDay);
    const uint32_t seconds = rest / 1000;
    end->m_time = date | (seconds / 3600) << kwpt::kHourShift | (seconds / 60 % 60) << kwpt::kMinuteShift |
                  (seconds % 60) << kwpt::kSecondShift;
    end->m_ms = static_cast<uint16_t>(rest - seconds * 1000);
  }
  int64_t EndKey(int64_t start_key, int64_t tick) const {
    int64_t unbounded;
    if (__builtin_add_overflow(start_key, tick, &unbounded)) unbounded = last_key_;
    return unbounded < last_key_ ? unbounded : last_key_;
  }

 private:
  // Small tables, as the converter lives in every list (2 KiB): 256 days
  // cover the spans of most lists, and a list of one-minute spans merged out
  // of order (100,000 of them are 70 days) does not go back to the base
  // library for days it has seen. Dates are kept as their 15 date bits and
  // days as day numbers, both of which fit 16 bits (64 years are 23,376 days).
  static constexpr int kDays = 256;
  static constexpr uint16_t kNone = 0xFFFF;
  struct ByDate {
    uint16_t date = 0;  // the date bits shifted down; 0: nothing remembered
    uint16_t day = 0;   // key of its midnight, in days
  };
  struct ByNumber {
    uint16_t number = kNone;  // a day number
    uint16_t date = 0;        // the date bits (shifted down) the base library writes for it
  };
  // The day and the low bits of the month: the days of some eight months in
  // a row fall in different slots.
  static int DateSlot(uint32_t date15) {
    static_assert(kDays == 256 && kwpt::kMonthShift - kwpt::kDayShift == 5, "day in bits 0-4, month from bit 5");
    return static_cast<int>(date15 % kDays);
  }
  static constexpr PKTIME kDateMask = kwpt::kDateBits;
  static constexpr int64_t kMsPerDay = 86400000;
  // Milliseconds past midnight that the time-of-day fields name; up to about
  // 1.3 days for fields out of range.
  static int64_t TimeOfDay(PKTIME t, uint16_t ms) {
    const int64_t hour = kwpt::Field(t, kwpt::kHourShift, kwpt::kHourMask),
                  minute = kwpt::Field(t, kwpt::kMinuteShift, kwpt::kMinuteMask),
                  second = kwpt::Field(t, kwpt::kSecondShift, kwpt::kSecondMask);
    return ((hour * 60 + minute) * 60 + second) * 1000 + ms;
  }
  int64_t KeyOfNewDay(const CKWTime& t);
  void EndOnNewDay(const CKWTime& start, int64_t tick, int64_t key, CKWTime* end);
  void RememberNormal(int64_t midnight_key, PKTIME date);

  int64_t last_key_;    // the last representable instant, where times saturate
  int64_t safe_until_;  // later midnights could saturate within their day
  ByDate by_date_[kDays];
  ByNumber by_number_[kDays];
};

}  // namespace kwtr
