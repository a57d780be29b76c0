// NameCheck.cpp: the tool's own acceptance of recording names, on top of
// the library's parse: the start must be a real date and time, written as
// the builders write it.
#include "NameCheck.h"

#include <cstring>

#include <date/date.h>

namespace kwfs {
namespace {

void Digits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = (char)('0' + value % 10);
}

}  // namespace

std::string TimeProblem(const char* name, const CKWTime& t) {
  const char* p = strchr(name, '-');
  if (!p) return "no date and time";
  ++p;
  // "YYYYMMDDTHHMMSS", as the builders write the start.
  char want[16];
  Digits(want, t.GetYear(), 4);
  Digits(want + 4, t.GetMonth(), 2);
  Digits(want + 6, t.GetDay(), 2);
  want[8] = 'T';
  Digits(want + 9, t.GetHour(), 2);
  Digits(want + 11, t.GetMinute(), 2);
  Digits(want + 13, t.GetSecond(), 2);
  want[15] = 0;
  std::string written(p, strnlen(p, 15));
  if (written != want)
    return "the date and time '" + written + "' are no real date and time (YYYYMMDDTHHMMSS, years 2000 to 2063)";
  date::year_month_day ymd{date::year{t.GetYear()}, date::month{(unsigned)t.GetMonth()}, date::day{(unsigned)t.GetDay()}};
  if (!ymd.ok()) return "the date '" + written.substr(0, 8) + "' is not a day of the calendar";
  return "";
}

}  // namespace kwfs
