// PackedTime.h
//
// The bit layout of a packed time (PKTIME) as this library reads it: where
// each field lies and how wide it is, and the fields taken apart. Code that
// reads the bits directly (names, URIs, record text, time-range keys) uses
// these instead of writing the shifts itself.
//
//   const kwpt::Fields f = kwpt::Unpack(record.TimeStart);   // f.year is 2000-2063
//   const uint32_t day = record.TimeStart >> kwpt::kDayShift;  // the date bits alone
#pragma once

#include <deruze/deruze.h>

#include <cstdint>

namespace kwpt {

// Each field's lowest bit and its mask once shifted down.
constexpr int kYearShift = 26, kMonthShift = 22, kDayShift = 17, kHourShift = 12, kMinuteShift = 6, kSecondShift = 0;
constexpr PKTIME kYearMask = 0x3F, kMonthMask = 0x0F, kDayMask = 0x1F, kHourMask = 0x1F, kMinuteMask = 0x3F,
                 kSecondMask = 0x3F;
constexpr int kFirstYear = 2000;  // the year whose packed year bits are 0

// The year, month and day bits together: the date of a packed time.
constexpr PKTIME kDateBits = ~PKTIME{0} << kDayShift;

static_assert(KWMakePKTime(2001, 2, 3, 4, 5, 6) ==
                  (PKTIME{1} << kYearShift | PKTIME{2} << kMonthShift | PKTIME{3} << kDayShift |
                   PKTIME{4} << kHourShift | PKTIME{5} << kMinuteShift | PKTIME{6} << kSecondShift),
              "the base library packs the same layout");

// The fields as stored (not normalised), the year in full.
struct Fields {
  int year, month, day, hour, minute, second;
};

constexpr int Field(PKTIME v, int shift, PKTIME mask) { return static_cast<int>(v >> shift & mask); }

constexpr Fields Unpack(PKTIME v) {
  return {kFirstYear + Field(v, kYearShift, kYearMask),
          Field(v, kMonthShift, kMonthMask),
          Field(v, kDayShift, kDayMask),
          Field(v, kHourShift, kHourMask),
          Field(v, kMinuteShift, kMinuteMask),
          Field(v, kSecondShift, kSecondMask)};
}

}  // namespace kwpt
