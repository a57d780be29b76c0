// KWTime.h
//
// Packed times (PKTIME), CKWTime with its millisecond count, and birth dates.
//
// A PKTIME packs a date and time into 32 bits: second in bits 0-5, minute in
// bits 6-11, hour in bits 12-16, day in bits 17-21, month in bits 22-25, year
// minus 2000 in bits 26-31. Packed values compare as unsigned integers in time
// order, to the second. The packed value 0 is the empty time.
//
//   CKWTime t;                  // empty
//   t.SetYear(2020); t.SetMonth(3); t.SetDay(5); t.SetHour(14);
//   t += 3600;                  // one hour later
//   CKWString s(0, 5);
//   t.ToString(s, true);        // "2020-03-05 15:00:00.000"
//
// Arithmetic works on the instant the fields name, in milliseconds from
// 2000-01-01 00:00:00.000 (proleptic Gregorian calendar). It is defined for
// every 32-bit value: fields out of range are normalised the way a calendar
// carries them (month 13 is January of the next year, day 0 the last day of
// the month before, second 61 a minute and a second on, milliseconds of 1000
// or more whole seconds), and any instant before 2000 (the empty time, month 0
// of 2000, ...) counts as the earliest one. Results saturate at the ends of
// the representable range, 2000-01-01 00:00:00.000 and 2063-12-31
// 23:59:59.999; they never wrap.
//
// Comparisons (Compare, operator>, operator<) order by the fields as they
// stand, year first, as the packed values do; for valid dates that is the
// order of the instants.
#pragma once

#include <cstdint>

#include <deruze/DRExport.h>

class CKWString;

// A packed time: year - 2000 in bits 26-31, month 22-25, day 17-21, hour 12-16,
// minute 6-11, second 0-5; 0 is the empty time.
typedef uint32_t PKTIME;

// Builds a packed time from its fields (full year 2000-2063). Fields are
// masked to their bit widths, not checked.
inline constexpr PKTIME KWMakePKTime(int year, int month, int day, int hour, int minute, int second) {
  return (static_cast<PKTIME>(year - 2000) & 0x3Fu) << 26 | (static_cast<PKTIME>(month) & 0x0Fu) << 22 |
         (static_cast<PKTIME>(day) & 0x1Fu) << 17 | (static_cast<PKTIME>(hour) & 0x1Fu) << 12 |
         (static_cast<PKTIME>(minute) & 0x3Fu) << 6 | (static_cast<PKTIME>(second) & 0x3Fu);
}

// A date of birth.
struct tag_BIRTHTIME {
  uint16_t year;  // minus 2000
  uint8_t month;  // 1-12
  uint8_t day;    // 1-31
};
static_assert(sizeof(tag_BIRTHTIME) == 4, "a birth date is 4 bytes");

// A packed time with milliseconds; a plain value of 8 bytes.
class DERUZE_API CKWTime {
 public:
  // `t` null gives the empty time (and milliseconds 0 whatever `ms` says).
  CKWTime(const PKTIME* t = nullptr, uint16_t ms = 0);

  // The value, copied field by field by those who copy times.
  PKTIME m_time;
  uint16_t m_ms;  // milliseconds (0-999 in a valid time)

  void Empty();                                    // the empty time: both members 0
  bool IsEmpty() const;                            // m_time == 0
  void SetTime(const PKTIME* t, uint16_t ms = 0);  // null: Empty()
  PKTIME GetTime() const { return m_time; }        // the packed time
  uint16_t GetMS() const { return m_ms; }          // the milliseconds
  void SetMS(uint16_t ms) { m_ms = ms; }           // stores `ms` unchecked

  // Fields as stored (the year in full: 2000 + bits 26-31).
  int GetYear() const;
  int GetMonth() const;   // the month field (bits 22-25)
  int GetDay() const;     // the day field (bits 17-21)
  int GetHour() const;    // the hour field (bits 12-16)
  int GetMinute() const;  // the minute field (bits 6-11)
  int GetSecond() const;  // the second field (bits 0-5)

  // Each returns 0, or -4 and changes nothing when the value is outside the
  // field's range: year 2000-2063, month 1-12, day 1-31, hour 0-23, minute
  // 0-59, second 0-59. A day is not checked against its month, so fields
  // can be set one at a time in any order.
  int SetYear(int full_year);
  int SetMonth(int month);
  int SetDay(int day);
  int SetHour(int hour);
  int SetMinute(int minute);
  int SetSecond(int second);

  // a - b in milliseconds.
  static int64_t GetTimeSpan(const CKWTime& a, const CKWTime& b);
  // *this - b in whole seconds, truncated toward zero.
  int64_t operator-(const CKWTime& b) const;
  // Moves the time on by `ms` milliseconds. Adding 0 changes nothing.
  void Add(uint32_t ms);
  // Moves the time by `seconds` (negative: back). Adding 0 changes nothing.
  CKWTime& operator+=(int seconds);

  // Later (earlier) than `t`, to the millisecond.
  bool operator>(const CKWTime& t) const;
  bool operator<(const CKWTime& t) const;  // earlier

  // -1, 0 or 1 as this time is earlier than, equal to or later than `t`,
  // counting the fields down to `level`: 0 year, 1 month, 2 day, 3 hour,
  // 4 minute, 5 second, 6 millisecond. Levels below 0 act as 0, above 6 as 6.
  int Compare(const CKWTime& t, int level) const;
  // The same for packed times, which have no milliseconds: level 6 acts as 5.
  static int Compare(const PKTIME& p, const PKTIME& q, int level);
  // -1, 0 or 1 for birth dates: year, then month, then day.
  static int CompareBirth(const tag_BIRTHTIME& a, const tag_BIRTHTIME& b);

  // Appends "2020-03-05 14:07:09.123", or "2020-03-05 14:07:09" when
  // `with_ms` is false. Fields are printed as stored: the empty time gives
  // "2000-00-00 00:00:00.000".
  void ToString(CKWString& s, bool with_ms) const;
  // Appends the basic ISO 8601 form used in file names, "20200305T140709Z",
  // or "20200305T140709,123Z" when the milliseconds are not 0.
  void BuildISO8601(CKWString& s) const;
  // Sets the time to now: UTC when `local` is false, local time when true,
  // milliseconds included. A clock outside 2000-2063 saturates; a clock
  // that cannot be read gives the empty time.
  void FillCurrentTime(bool local);
};
static_assert(sizeof(CKWTime) == 8, "a time is a packed time and 16-bit milliseconds");
