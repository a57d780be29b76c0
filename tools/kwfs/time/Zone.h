// Zone.h
//
// Times of the scan report and the time zone they are shown in. Recording
// names carry UTC; every instant inside the tool is a count of milliseconds
// since 1970-01-01 UTC (`Ms`). A `Zone` turns instants into local clock text
// and local days and hours, the buckets of the summaries:
//
//   Zone z;
//   std::string err;
//   if (!z.Parse("Europe/Berlin", err)) { ... }       // or "UTC", "+08:00"
//   Ms day = z.DayStart(t), next = z.NextDayStart(t);  // 23 h or 25 h at clock changes
//   std::string text = z.Format(t);                    // "2020-03-29T03:00:00+02:00"
//
// Zone names are looked up in the system's tz database. A build without one
// (Windows) accepts UTC and fixed offsets and refuses names with a message.
#pragma once

#include <cstdint>
#include <string>

namespace kwfs {

using Ms = int64_t;
constexpr Ms kSecond = 1000;
constexpr Ms kHour = 3600 * kSecond;
constexpr Ms kDay = 24 * kHour;

// Milliseconds since 1970 of a UTC calendar date and time. Fields out of range
// are normalised by the calendar arithmetic, never rejected.
Ms FromCivil(int year, int month, int day, int hour, int minute, int second, int ms = 0);

// "01:02:03" or "2d 01:02:03" for a duration of whole seconds (rounded down).
std::string FormatDuration(Ms d);

class Zone {
 public:
  Zone();  // UTC

  // "UTC", "Z", a fixed offset ("+08:00", "-0330", "+05") or a zone name.
  // False with a reason in `err` for anything else; the zone is unchanged.
  bool Parse(const std::string& text, std::string& err);

  const std::string& Name() const { return name_; }
  bool IsUtc() const { return zone_ == nullptr && offset_ == 0; }

  // Offset of local clock time from UTC at instant `t`, in milliseconds.
  Ms OffsetAt(Ms t) const;

  // "2020-03-05T14:07:09Z" in UTC, else "2020-03-05T15:07:09+01:00".
  std::string Format(Ms t) const;

  // Start of the local day (hour) holding `t`, and of the day (hour) after it.
  // Every summary row comes from these, for the rows and for the files
  // counted in them alike. Where the offset changes by less than an hour,
  // the local hour in which it changes is cut in two at the change.
  Ms DayStart(Ms t) const;
  Ms NextDayStart(Ms t) const;
  Ms HourStart(Ms t) const;
  Ms NextHourStart(Ms t) const;

  // A local clock time as an instant: exactly "2020-03-05T14:00:00",
  // "2020-03-05T14:00" (seconds :00) or "2020-03-05" (every field of its full
  // width in digits, a space allowed for the T), optionally followed by "Z"
  // or an offset ("+08:00", "+0800", "+08"), which then wins over the zone.
  // False for any other text (blanks, signs, short fields, a day the
  // calendar has not).
  //
  // A clock time the zone shows twice (the hour repeated when clocks go
  // back) is the earlier instant; one it skips (the hour lost when clocks go
  // forward) is the instant of the jump, the first at which the clock reads
  // that time or later. In both cases `note`, when given, says so with both
  // readings and the one taken; otherwise it is emptied.
  bool ParseLocal(const std::string& text, Ms& out, std::string* note = nullptr) const;

 private:
  // The instant of a local clock time; the earlier one when the clock shows
  // it twice, the end of the jump when it skips it.
  Ms LocalToUtc(Ms local) const;
  // LocalToUtc, with the note of ParseLocal for a clock time `text`.
  Ms LocalReading(Ms local, const std::string& text, std::string* note) const;
  // The instants [begin, end) over which the offset at `t` holds.
  void Period(Ms t, Ms& begin, Ms& end) const;

  std::string name_;
  Ms offset_ = 0;               // fixed offset, when zone_ is null
  const void* zone_ = nullptr;  // a tz database zone
};

}  // namespace kwfs
