// NameCheck.cpp: the tool's own acceptance of recording names, on top of
// the library's parse: the name must be the one the builders write.
#include "decode/NameCheck.h"

#include <cstring>

#include <date/date.h>

namespace kwfs {
namespace {

void Digits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = (char)('0' + value % 10);
}

// The start's date and time against what the name says, for a reason that
// names the field rather than the whole name.
std::string DateProblem(const char* name, const CKWTime& t) {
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
  date::year_month_day ymd{date::year{t.GetYear()}, date::month{(unsigned)t.GetMonth()},
                           date::day{(unsigned)t.GetDay()}};
  if (!ymd.ok()) return "the date '" + written.substr(0, 8) + "' is not a day of the calendar";
  return "";
}

// The file part of the name the builders write for f's fields.
std::string BuiltName(CKWFSMp4File& f) {
  CKWString built;
  if (f.IsAvfile()) {
    tag_KWFILEAVINFO rec;
    std::memset(&rec, 0, sizeof rec);
    f.Setup(&rec);
    CKWFSMp4File::BuildMp4AVFileName(built, &rec, false);
  } else {
    tag_KWPIC rec;
    std::memset(&rec, 0, sizeof rec);
    f.Setup(&rec);
    CKWFSMp4File::BuildMp4JpgFilename(built, &rec, false);
  }
  return built.GetString() ? built.GetString() : "";
}

}  // namespace

std::string NameProblem(const char* name, CKWFSMp4File& f) {
  CKWTime st, ed;
  f.GetTimeSt(st);
  f.GetTimeEd(ed);
  std::string why = DateProblem(name, st);
  if (!why.empty()) return why;
  // The builders write such a name for a record whose stop lies before its
  // start; no recording covers negative time, and taking it as one would
  // give a span that ends before it begins.
  if (ed - st < 0) return "the duration is negative: the stop would lie before the start";
  std::string want = BuiltName(f);
  size_t n = strlen(name);
  if (want.size() < n && strncmp(name, want.c_str(), want.size()) == 0)
    return "text after the extension: '" + std::string(name + want.size()) + "' (a recording name ends with '" +
           want.substr(want.size() - 6) + "')";
  if (want != name) return "not written as a recording name: the builders write '" + want + "' for these fields";
  return "";
}

}  // namespace kwfs
