// Zone.cpp: the time zones of the report: UTC, fixed offsets and, where the
// host has a tz database, named zones through the date/tz library; local
// clock text, day and hour starts across clock changes.
#include "time/Zone.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <date/date.h>
#if !defined(KWFS_NO_TZDB)
#include <date/tz.h>
#endif

namespace kwfs {
namespace {

using std::chrono::milliseconds;

Ms FloorTo(Ms t, Ms unit) {
  Ms q = t / unit;
  if (t % unit < 0) --q;
  return q * unit;
}

// "+08:00", "-0330", "+05": sign, two hour digits, optional colon and two
// minute digits, nothing after. Offsets beyond 18 hours are no offsets.
bool ParseOffset(const char* s, Ms& out, size_t* used = nullptr) {
  if (*s != '+' && *s != '-') return false;
  int sign = *s == '-' ? -1 : 1;
  const char* p = s + 1;
  if (!isdigit((unsigned char)p[0]) || !isdigit((unsigned char)p[1])) return false;
  int h = (p[0] - '0') * 10 + (p[1] - '0');
  p += 2;
  int m = 0;
  if (*p == ':') ++p;
  if (isdigit((unsigned char)p[0]) && isdigit((unsigned char)p[1])) {
    m = (p[0] - '0') * 10 + (p[1] - '0');
    p += 2;
  } else if (p[-1] == ':') {
    return false;
  }
  if (h > 18 || m > 59) return false;
  if (used)
    *used = (size_t)(p - s);
  else if (*p)
    return false;
  out = sign * (h * kHour + m * 60 * kSecond);
  return true;
}

std::string OffsetText(Ms off) {
  char buf[16];
  Ms a = off < 0 ? -off : off;
  snprintf(buf, sizeof buf, "%c%02d:%02d", off < 0 ? '-' : '+', (int)(a / kHour), (int)(a % kHour / 60000));
  return buf;
}

}  // namespace

Ms FromCivil(int year, int month, int day, int hour, int minute, int second, int ms) {
  // Month and day normalise through the calendar: month 0 is December of the
  // year before, day 0 the last day of the month before.
  int y = year + (month - 1) / 12;
  int mo = (month - 1) % 12;
  if (mo < 0) {
    mo += 12;
    --y;
  }
  date::sys_days d = date::sys_days{date::year{y} / date::month{(unsigned)mo + 1} / date::day{1}} + date::days{day - 1};
  Ms days = d.time_since_epoch().count();
  return days * kDay + (Ms)hour * kHour + (Ms)minute * 60 * kSecond + (Ms)second * kSecond + ms;
}

std::string FormatDuration(Ms d) {
  bool neg = d < 0;
  Ms s = (neg ? -d : d) / kSecond;
  char buf[48];
  if (s >= 86400)
    snprintf(buf, sizeof buf, "%s%lldd %02lld:%02lld:%02lld", neg ? "-" : "", (long long)(s / 86400),
             (long long)(s % 86400 / 3600), (long long)(s % 3600 / 60), (long long)(s % 60));
  else
    snprintf(buf, sizeof buf, "%s%02lld:%02lld:%02lld", neg ? "-" : "", (long long)(s / 3600),
             (long long)(s % 3600 / 60), (long long)(s % 60));
  return buf;
}

Zone::Zone() : name_("UTC") {}

bool Zone::Parse(const std::string& text, std::string& err) {
  if (text == "UTC" || text == "Z" || text == "utc") {
    name_ = "UTC";
    offset_ = 0;
    zone_ = nullptr;
    return true;
  }
  Ms off = 0;
  if (ParseOffset(text.c_str(), off)) {
    name_ = OffsetText(off);
    offset_ = off;
    zone_ = nullptr;
    return true;
  }
  if (text.empty() || text[0] == '+' || text[0] == '-') {
    err = "'" + text + "' is not a time zone: give a name such as Europe/Berlin, UTC, or an offset such as +08:00";
    return false;
  }
#if defined(KWFS_NO_TZDB)
  err = "time zone names need a tz database, which this build has not: use UTC or a fixed offset such as +08:00";
  return false;
#else
  try {
    const date::time_zone* z = date::locate_zone(text);
    name_ = text;
    offset_ = 0;
    zone_ = z;
    return true;
  } catch (const std::exception&) {
    err = "unknown time zone '" + text + "'";
    return false;
  }
#endif
}

Ms Zone::OffsetAt(Ms t) const {
#if defined(KWFS_NO_TZDB)
  (void)t;  // fixed offsets only: the same at every instant
#else
  if (zone_) {
    auto z = static_cast<const date::time_zone*>(zone_);
    date::sys_seconds s{std::chrono::seconds{FloorTo(t, kSecond) / kSecond}};
    return z->get_info(s).offset.count() * kSecond;
  }
#endif
  return offset_;
}

Ms Zone::LocalToUtc(Ms local) const {
#if !defined(KWFS_NO_TZDB)
  if (zone_) {
    auto z = static_cast<const date::time_zone*>(zone_);
    date::local_seconds l{std::chrono::seconds{FloorTo(local, kSecond) / kSecond}};
    auto s = z->to_sys(l, date::choose::earliest);
    return s.time_since_epoch().count() * kSecond + (local - FloorTo(local, kSecond));
  }
#endif
  return local - offset_;
}

std::string Zone::Format(Ms t) const {
  Ms off = OffsetAt(t);
  Ms local = t + off;
  Ms days = FloorTo(local, kDay);
  date::year_month_day ymd{date::sys_days{date::days{days / kDay}}};
  Ms in = (local - days) / kSecond;
  char buf[64];
  snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", (int)ymd.year(), (unsigned)ymd.month(),
           (unsigned)ymd.day(), (int)(in / 3600), (int)(in % 3600 / 60), (int)(in % 60));
  std::string s = buf;
  s += IsUtc() ? std::string("Z") : OffsetText(off);
  return s;
}

Ms Zone::DayStart(Ms t) const { return LocalToUtc(FloorTo(t + OffsetAt(t), kDay)); }

Ms Zone::NextDayStart(Ms t) const { return LocalToUtc(FloorTo(t + OffsetAt(t), kDay) + kDay); }

void Zone::Period(Ms t, Ms& begin, Ms& end) const {
  begin = INT64_MIN;
  end = INT64_MAX;
#if defined(KWFS_NO_TZDB)
  (void)t;
#else
  if (!zone_) return;
  auto z = static_cast<const date::time_zone*>(zone_);
  date::sys_info i = z->get_info(date::sys_seconds{std::chrono::seconds{FloorTo(t, kSecond) / kSecond}});
  // The first and last periods reach to the ends of the representable
  // seconds, beyond what milliseconds hold.
  constexpr int64_t kLimit = INT64_MAX / kSecond;
  int64_t b = i.begin.time_since_epoch().count(), e = i.end.time_since_epoch().count();
  if (b > -kLimit) begin = b * kSecond;
  if (e < kLimit) end = e * kSecond;
#endif
}

// An hour row runs from a local full hour to the next, cut where the offset
// changes: with a half-hour change (02:00 becoming 02:30) the hour in which
// the clock moves is two rows, 01:00 to the change and the change to 03:00,
// and every instant is in exactly one row.
Ms Zone::HourStart(Ms t) const {
  Ms off = OffsetAt(t), begin, end;
  Period(t, begin, end);
  return std::max(FloorTo(t + off, kHour) - off, begin);
}

Ms Zone::NextHourStart(Ms t) const {
  Ms off = OffsetAt(t), begin, end;
  Period(t, begin, end);
  return std::min(FloorTo(t + off, kHour) + kHour - off, end);
}

namespace {

// `n` decimal digits at `p`, nothing else: no sign, no blank.
bool Fixed(const char* p, int n, int& out) {
  out = 0;
  for (int i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    out = out * 10 + (p[i] - '0');
  }
  return true;
}

}  // namespace

// The one reading of a local clock time that is taken, and when there is
// more than one (or none), what the user is told. `local` has no offset.
Ms Zone::LocalReading(Ms local, const std::string& text, std::string* note) const {
  Ms taken = LocalToUtc(local);
#if !defined(KWFS_NO_TZDB)
  if (zone_ && note) {
    auto z = static_cast<const date::time_zone*>(zone_);
    date::local_seconds l{std::chrono::seconds{FloorTo(local, kSecond) / kSecond}};
    date::local_info i = z->get_info(l);
    const Ms first = i.first.offset.count() * kSecond, second = i.second.offset.count() * kSecond;
    const std::string clock = text.substr(0, 19);
    if (i.result == date::local_info::ambiguous) {
      *note = clock + " occurs twice in " + name_ + ": " + clock + OffsetText(first) + " and " + clock +
              OffsetText(second) + "; taken: the earlier, " + Format(taken) + " (give an offset to choose)";
    } else if (i.result == date::local_info::nonexistent) {
      // Before the jump the offset is `first`, after it `second`.
      *note = clock + " does not exist in " + name_ + " (the clock skips it): " + clock + OffsetText(first) + " is " +
              Format(local - first) + ", " + clock + OffsetText(second) + " is " + Format(local - second) +
              "; taken: " + Format(taken) + ", when the clock jumps (give an offset to choose)";
    }
  }
#else
  (void)text;
  (void)note;
#endif
  return taken;
}

bool Zone::ParseLocal(const std::string& text, Ms& out, std::string* note) const {
  // Exactly "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:SS" (a
  // space for the T as people type it), each field of its full width in
  // digits, then nothing, "Z" or an offset.
  if (note) note->clear();
  int y, mo, d, h = 0, mi = 0, s = 0;
  const char* p = text.c_str();
  if (!Fixed(p, 4, y) || p[4] != '-' || !Fixed(p + 5, 2, mo) || p[7] != '-' || !Fixed(p + 8, 2, d)) return false;
  p += 10;
  if (*p == 'T' || *p == ' ') {
    if (!Fixed(p + 1, 2, h) || p[3] != ':' || !Fixed(p + 4, 2, mi)) return false;
    p += 6;
    if (*p == ':') {
      if (!Fixed(p + 1, 2, s)) return false;
      p += 3;
    }
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
  // 2020-02-30 is no day; the calendar would quietly make it 2020-03-01.
  if (!date::year_month_day{date::year{y} / date::month{(unsigned)mo} / date::day{(unsigned)d}}.ok()) return false;
  Ms local = FromCivil(y, mo, d, h, mi, s);
  if (*p == 0) {
    char clock[32];
    snprintf(clock, sizeof clock, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, s);
    out = LocalReading(local, clock, note);
    return true;
  }
  if (*p == 'Z' && p[1] == 0) {
    out = local;
    return true;
  }
  Ms off = 0;
  if (!ParseOffset(p, off)) return false;
  out = local - off;
  return true;
}

}  // namespace kwfs
