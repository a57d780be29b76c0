// KWTime.cpp
//
// CKWTime: packed times, their arithmetic and their text. Every calculation
// goes through the instant a packed value names (milliseconds from
// 2000-01-01), worked out from the bits with a small table of month starts
// rather than the C library's calendar calls, which cost more than the rest
// of a difference and depend on the host's time zone. The bit layout of a
// packed time is written once, in the constants below.
#include "DRStdio.h"

#include <deruze/KWString.h>
#include <deruze/KWTime.h>

#include <chrono>
#include <ctime>

namespace {

// The packed layout: each field's lowest bit and its mask once shifted down.
constexpr int kYearShift = 26, kMonthShift = 22, kDayShift = 17, kHourShift = 12, kMinuteShift = 6, kSecondShift = 0;
constexpr PKTIME kYearMask = 0x3F, kMonthMask = 0x0F, kDayMask = 0x1F, kHourMask = 0x1F, kMinuteMask = 0x3F,
                 kSecondMask = 0x3F;
constexpr int kFirstYear = 2000;  // the year whose packed year bits are 0

// The header's builder writes the same layout.
static_assert(KWMakePKTime(2063, 15, 31, 31, 63, 63) ==
                  (kYearMask << kYearShift | kMonthMask << kMonthShift | kDayMask << kDayShift |
                   kHourMask << kHourShift | kMinuteMask << kMinuteShift | kSecondMask << kSecondShift),
              "fields cover every bit");
static_assert(KWMakePKTime(2001, 2, 3, 4, 5, 6) ==
                  (PKTIME{1} << kYearShift | PKTIME{2} << kMonthShift | PKTIME{3} << kDayShift |
                   PKTIME{4} << kHourShift | PKTIME{5} << kMinuteShift | PKTIME{6} << kSecondShift),
              "fields in their places");

int Field(PKTIME t, int shift, PKTIME mask) { return static_cast<int>(t >> shift & mask); }

constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kMsPerDay = 86400 * kMsPerSecond;
// 2000-01-01 to 2064-01-01: 64 years with 16 leap days.
constexpr int64_t kDaysInRange = 64 * 365 + 16;
constexpr int64_t kLastInstant = kDaysInRange * kMsPerDay - 1;

int64_t Clamp(int64_t instant) { return instant < 0 ? 0 : instant > kLastInstant ? kLastInstant : instant; }

// Days from January 1 to the first of each month, in a common year and in a
// leap year; the last entry is the length of the year.
constexpr int kMonthStart[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

// Between 2000 and 2099 every fourth year is a leap year, 2000 first.
constexpr int IsLeap(int years_from_2000) { return (years_from_2000 & 3) == 0 ? 1 : 0; }

// Days from 2000-01-01 to January 1 of 2000 + years (years -1 to 64).
constexpr int DaysBeforeYear(int years) { return 365 * years + (years + 3 + 4) / 4 - 1; }

// The instant of a date with years -1 to 64 from 2000 and month 1-12; days
// and the time of day may lie outside their ranges (day 0 is the last day of
// the month before, hour 24 the next day), as far as the packed fields reach
// or a clock reports (second 60). Clamped to the representable range.
int64_t InstantOfDate(int years, int month, int day, int hour, int minute, int second, int64_t ms) {
  const int64_t days = DaysBeforeYear(years) + kMonthStart[IsLeap(years)][month - 1] + day - 1;
  const int64_t seconds = (int64_t{hour} * 60 + minute) * 60 + second;
  return Clamp(days * kMsPerDay + seconds * kMsPerSecond + ms);
}

// The packed fields read straight from their bits: this runs for every
// difference and every move of a time, so it stays free of calls. Every
// packed value is covered: years 2000-2063, months 0-15 (0 is December of
// the year before, 13-15 months of the next year), days 0-31 (0 is the last
// day of the month before), hours 0-31, minutes and seconds 0-63, any
// milliseconds, carried as a calendar carries them.
int64_t InstantOf(const CKWTime& t) {
  const PKTIME p = t.m_time;
  if (p == 0) return 0;
  int years = Field(p, kYearShift, kYearMask);
  int month = Field(p, kMonthShift, kMonthMask);  // 0-15
  if (month == 0) {
    years -= 1;
    month = 12;
  } else if (month > 12) {
    years += 1;
    month -= 12;
  }
  return InstantOfDate(years, month, Field(p, kDayShift, kDayMask), Field(p, kHourShift, kHourMask),
                       Field(p, kMinuteShift, kMinuteMask), Field(p, kSecondShift, kSecondMask), t.m_ms);
}

// The date of day `days` (0 is 2000-01-01, at most kDaysInRange - 1) as
// years from 2000, month 1-12 and day 1-31.
void DateOfDay(int days, int* years, int* month, int* day) {
  // Four-year cycles of 1461 days, each starting with its leap year.
  int y = days / 1461 * 4;
  int rest = days % 1461;
  if (rest >= 366) {
    const int after = (rest - 366) / 365;  // 0-2
    y += 1 + after;
    rest -= 366 + after * 365;
  }
  const int* starts = kMonthStart[IsLeap(y)];
  int m = rest / 32;  // 0-11: at most one month short
  if (rest >= starts[m + 1]) ++m;
  *years = y;
  *month = m + 1;
  *day = rest - starts[m] + 1;
}

void SetInstant(CKWTime& t, int64_t instant) {
  instant = Clamp(instant);
  const int days = static_cast<int>(instant / kMsPerDay);
  const int rest = static_cast<int>(instant - days * kMsPerDay);
  int years, month, day;
  DateOfDay(days, &years, &month, &day);
  const int seconds = rest / 1000;
  t.m_time = static_cast<PKTIME>(years) << kYearShift | static_cast<PKTIME>(month) << kMonthShift |
             static_cast<PKTIME>(day) << kDayShift | static_cast<PKTIME>(seconds / 3600) << kHourShift |
             static_cast<PKTIME>(seconds / 60 % 60) << kMinuteShift | static_cast<PKTIME>(seconds % 60) << kSecondShift;
  t.m_ms = static_cast<uint16_t>(rest - seconds * 1000);
}

int Sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Bit positions of the fields, year first.
constexpr int kFieldShift[] = {kYearShift, kMonthShift, kDayShift, kHourShift, kMinuteShift, kSecondShift};

int StoreField(PKTIME& t, int shift, PKTIME mask, int value, int lo, int hi) {
  if (value < lo || value > hi) return -4;
  t = (t & ~(mask << shift)) | (static_cast<PKTIME>(value) & mask) << shift;
  return 0;
}

}  // namespace

CKWTime::CKWTime(const PKTIME* t, uint16_t ms) : m_time(0), m_ms(0) { SetTime(t, ms); }

void CKWTime::Empty() {
  m_time = 0;
  m_ms = 0;
}

bool CKWTime::IsEmpty() const { return m_time == 0; }

void CKWTime::SetTime(const PKTIME* t, uint16_t ms) {
  if (t == nullptr) {
    Empty();
    return;
  }
  m_time = *t;
  m_ms = ms;
}

int CKWTime::GetYear() const { return kFirstYear + Field(m_time, kYearShift, kYearMask); }
int CKWTime::GetMonth() const { return Field(m_time, kMonthShift, kMonthMask); }
int CKWTime::GetDay() const { return Field(m_time, kDayShift, kDayMask); }
int CKWTime::GetHour() const { return Field(m_time, kHourShift, kHourMask); }
int CKWTime::GetMinute() const { return Field(m_time, kMinuteShift, kMinuteMask); }
int CKWTime::GetSecond() const { return Field(m_time, kSecondShift, kSecondMask); }

int CKWTime::SetYear(int full_year) { return StoreField(m_time, kYearShift, kYearMask, full_year - kFirstYear, 0, 63); }
int CKWTime::SetMonth(int month) { return StoreField(m_time, kMonthShift, kMonthMask, month, 1, 12); }
int CKWTime::SetDay(int day) { return StoreField(m_time, kDayShift, kDayMask, day, 1, 31); }
int CKWTime::SetHour(int hour) { return StoreField(m_time, kHourShift, kHourMask, hour, 0, 23); }
int CKWTime::SetMinute(int minute) { return StoreField(m_time, kMinuteShift, kMinuteMask, minute, 0, 59); }
int CKWTime::SetSecond(int second) { return StoreField(m_time, kSecondShift, kSecondMask, second, 0, 59); }

int64_t CKWTime::GetTimeSpan(const CKWTime& a, const CKWTime& b) { return InstantOf(a) - InstantOf(b); }

int64_t CKWTime::operator-(const CKWTime& b) const { return GetTimeSpan(*this, b) / kMsPerSecond; }

void CKWTime::Add(uint32_t ms) {
  if (ms != 0) SetInstant(*this, InstantOf(*this) + ms);
}

CKWTime& CKWTime::operator+=(int seconds) {
  if (seconds != 0) SetInstant(*this, InstantOf(*this) + int64_t{seconds} * kMsPerSecond);
  return *this;
}

bool CKWTime::operator>(const CKWTime& t) const { return Compare(t, 6) > 0; }
bool CKWTime::operator<(const CKWTime& t) const { return Compare(t, 6) < 0; }

int CKWTime::Compare(const CKWTime& t, int level) const {
  int c = Compare(m_time, t.m_time, level);
  if (c != 0 || level < 6) return c;
  return Sign(int64_t{m_ms} - int64_t{t.m_ms});
}

int CKWTime::Compare(const PKTIME& p, const PKTIME& q, int level) {
  if (level < 0) level = 0;
  if (level > 5) level = 5;
  int shift = kFieldShift[level];
  return Sign(int64_t{p >> shift} - int64_t{q >> shift});
}

int CKWTime::CompareBirth(const tag_BIRTHTIME& a, const tag_BIRTHTIME& b) {
  if (a.year != b.year) return a.year < b.year ? -1 : 1;
  if (a.month != b.month) return a.month < b.month ? -1 : 1;
  return Sign(int64_t{a.day} - int64_t{b.day});
}

void CKWTime::ToString(CKWString& s, bool with_ms) const {
  s.Append("%04d-%02d-%02d %02d:%02d:%02d", GetYear(), GetMonth(), GetDay(), GetHour(), GetMinute(), GetSecond());
  if (with_ms) s.Append(".%03u", static_cast<unsigned>(m_ms));
}

void CKWTime::BuildISO8601(CKWString& s) const {
  s.Append("%04d%02d%02dT%02d%02d%02d", GetYear(), GetMonth(), GetDay(), GetHour(), GetMinute(), GetSecond());
  if (m_ms != 0) s.Append(",%03u", static_cast<unsigned>(m_ms));
  s += "Z";
}

void CKWTime::FillCurrentTime(bool local) {
  using namespace std::chrono;
  int64_t now_ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // Whole seconds rounded down, so that the milliseconds are 0-999 before 1970 too.
  int64_t whole = now_ms / kMsPerSecond - (now_ms % kMsPerSecond < 0 ? 1 : 0);
  time_t secs = static_cast<time_t>(whole);
  int64_t ms = now_ms - whole * kMsPerSecond;
  struct tm parts = {};
#if defined(_WIN32)
  bool ok = (local ? localtime_s(&parts, &secs) : gmtime_s(&parts, &secs)) == 0;
#else
  bool ok = (local ? localtime_r(&secs, &parts) : gmtime_r(&secs, &parts)) != nullptr;
#endif
  if (!ok || parts.tm_mon < 0 || parts.tm_mon > 11) {
    Empty();
    return;
  }
  // A clock before 2000 or after 2063 saturates.
  const int64_t years = int64_t{parts.tm_year} + 1900 - kFirstYear;
  const int64_t instant = years < 0    ? 0
                          : years > 63 ? kLastInstant
                                       : InstantOfDate(static_cast<int>(years), parts.tm_mon + 1, parts.tm_mday,
                                                       parts.tm_hour, parts.tm_min, parts.tm_sec, ms);
  SetInstant(*this, instant);
}
