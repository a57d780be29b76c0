// RecordingName.cpp: a file name read as a recording, with the fast
// confirmation of names exactly as the builders write them.
#include "decode/RecordingName.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <date/date.h>

#include "decode/NameCheck.h"

namespace kwfs {
namespace {

// Writes from the right with leading zeros and no terminator. Digits that do not fit are dropped,
// 123 in width 2 giving "23", so PlainName checks the ranges first.
void Digits(char* out, int64_t value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = (char)('0' + value % 10);
}

bool DigitsAre(const char* p, int64_t value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10)
    if (p[i] != (char)('0' + value % 10)) return false;
  // What is left over must be 0, or 123 would match "23".
  return value == 0;
}

// The type letter of a name that PlainName rebuilds exactly from the
// record (its start `st`, channel, stream and duration); 0 for any other.
uint8_t PlainLetter(const char* n, size_t size, const RecordingName& it, const CKWTime& st) {
  static const int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  Ms length = it.end - it.start;
  int y = st.GetYear(), mo = st.GetMonth(), d = st.GetDay();
  bool real_day = mo >= 1 && mo <= 12 && d >= 1 && d <= kMonthDays[mo - 1] &&
                  (mo != 2 || d < 29 || (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)));
  // The size is tested first, and && stops there, so a shorter name is not read past its end. The
  // digits are compared with the values the library parsed, so a field it took differently from
  // how it is written does not pass.
  bool plain = size == kPlainSize && real_day && n[0] == 'C' && n[3] == 'S' && n[6] == '-' && n[15] == 'T' &&
               n[22] == 'Z' && n[27] == 'S' && n[28] == '-' && n[29] >= 'A' && n[29] <= 'Z' &&
               memcmp(n + 30, ".mp4", 4) == 0 && DigitsAre(n + 1, it.channel, 2) && DigitsAre(n + 4, it.stream, 2) &&
               DigitsAre(n + 7, y, 4) && DigitsAre(n + 11, mo, 2) && DigitsAre(n + 13, d, 2) && st.GetHour() < 24 &&
               DigitsAre(n + 16, st.GetHour(), 2) && st.GetMinute() < 60 && DigitsAre(n + 18, st.GetMinute(), 2) &&
               st.GetSecond() < 60 && DigitsAre(n + 20, st.GetSecond(), 2) && st.GetMS() == 0 && it.start >= 0 &&
               length % kSecond == 0 && DigitsAre(n + 23, length / kSecond, 4);
  return plain ? (uint8_t)n[29] : 0;
}

}  // namespace

// Writes 34 characters to `o` and no terminator; `o` is untouched when false is returned. The
// letter is taken as given.
bool PlainName(char* o, int channel, int stream, Ms start, Ms length, char letter) {
  if (channel < 0 || channel > 99 || stream < 0 || stream > 99 || start < 0 || length < 0 || length % kSecond != 0 ||
      length / kSecond > 9999)
    return false;
  auto day = date::floor<date::days>(date::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(start)));
  date::year_month_day ymd(day);
  // For 2020-03-05T14:07:09Z `start` is 1,583,417,229,000; taking off 18,326 whole days leaves
  // 50,829,000 ms, which splits into 14, 07 and 09. The name has no place for a fraction of a
  // second, so one is refused.
  Ms in_day = start - (Ms)day.time_since_epoch().count() * kDay;
  if (in_day % kSecond != 0 || (int)ymd.year() > 9999) return false;
  o[0] = 'C';
  Digits(o + 1, channel, 2);
  o[3] = 'S';
  Digits(o + 4, stream, 2);
  o[6] = '-';
  Digits(o + 7, (int)ymd.year(), 4);
  Digits(o + 11, (unsigned)ymd.month(), 2);
  Digits(o + 13, (unsigned)ymd.day(), 2);
  o[15] = 'T';
  Digits(o + 16, in_day / kHour, 2);
  Digits(o + 18, in_day / 60000 % 60, 2);
  Digits(o + 20, in_day / kSecond % 60, 2);
  o[22] = 'Z';
  Digits(o + 23, length / kSecond, 4);
  o[27] = 'S';
  o[28] = '-';
  o[29] = letter;
  memcpy(o + 30, ".mp4", 4);
  return true;
}

// The reverse of RecordTypeLetter for 1, 2, 4 and 16. Other types become 'N' there, and 'N' gives
// 0 here, so they do not survive the round trip.
int RecordTypeOfLetter(char letter) {
  switch (letter) {
    case 'T': return 1;
    case 'A': return 2;
    case 'M': return 4;
    case 'H': return 16;
    default: return 0;
  }
}

// Reads the fields from their fixed positions without the library, and fills `out` only on
// success.
bool ParsePlainVideoName(const char* n, size_t size, RecordingName& out) {
  static const int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The latest instant the library's times hold: a stop past it would be
  // held as it, not as the name says.
  static const Ms kLast = FromCivil(2063, 12, 31, 23, 59, 59, 999);
  if (size != kPlainSize || n[0] != 'C' || n[3] != 'S' || n[6] != '-' || n[15] != 'T' || n[22] != 'Z' || n[27] != 'S' ||
      n[28] != '-' || memcmp(n + 30, ".mp4", 4) != 0)
    return false;
  const char letter = n[29];
  if (letter != 'T' && letter != 'A' && letter != 'M' && letter != 'H' && letter != 'N') return false;
  bool digits = true;
  auto num = [&](int at, int width) {
    int v = 0;
    for (int i = 0; i < width; ++i) {
      // A character below '0' becomes a huge unsigned number, so one comparison rejects both
      // sides; `num` reads on, and the flag is tested once after all fields.
      const unsigned d = (unsigned char)n[at + i] - '0';
      digits &= d <= 9;
      v = v * 10 + (int)d;
    }
    return v;
  };
  const int channel = num(1, 2), stream = num(4, 2), y = num(7, 4), mo = num(11, 2), d = num(13, 2), h = num(16, 2),
            mi = num(18, 2), sec = num(20, 2), seconds = num(23, 4);
  if (!digits || y < 2000 || y > 2063 || mo < 1 || mo > 12 || d < 1 || d > kMonthDays[mo - 1] ||
      (mo == 2 && d == 29 && !(y % 4 == 0 && (y % 100 != 0 || y % 400 == 0))) || h > 23 || mi > 59 || sec > 59)
    return false;
  const Ms start = FromCivil(y, mo, d, h, mi, sec), end = start + (Ms)seconds * kSecond;
  // A start at 23:59:00 on the last day of 2063 with 0059 seconds is taken; with 0060 the stop
  // would fall in 2064.
  if (end > kLast) return false;
  out.channel = channel;
  out.stream = stream;
  out.start = start;
  out.end = end;
  out.video = true;
  out.letter = (uint8_t)letter;
  return true;
}

char RecordTypeLetter(int rec_type) {
  switch (rec_type) {
    case 1: return 'T';
    case 2: return 'A';
    case 4: return 'M';
    case 16: return 'H';
    default: return 'N';
  }
}

Ms ToMs(const CKWTime& t) {
  return FromCivil(t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(), t.GetMinute(), t.GetSecond(), t.GetMS());
}

bool ParseRecordingName(const char* name, size_t size, uint64_t length, int disk, CKWFSMp4File& file,
                        RecordingName& out) {
  if (size == 0 || name[0] != 'C') return false;
  IRMFileInfo info(name, length);
  CKWTime st, ed;
  // `st` is filled only when Create succeeds, so the test for an empty time below also catches a
  // failed parse.
  if (file.Create(info, disk)) file.GetTimeSt(st);
  if (st.IsEmpty()) return false;
  file.GetTimeEd(ed);
  out.start = ToMs(st);
  // A stop before the start is held at the start, giving length 0. `out` is filled before the
  // verdict, so its fields count only when true is returned.
  out.end = std::max(out.start, ToMs(ed));
  out.channel = file.GetChn() + 1;
  out.stream = file.GetStream() + 1;
  out.video = file.IsAvfile();
  out.letter = out.video ? PlainLetter(name, size, out, st) : 0;
  // The test against 0 is needed because strchr would find the terminator. A plain name with one
  // of these letters skips NameProblem, which builds the name anew; the others go through it.
  bool plain = out.letter != 0 && strchr("TAMHN", out.letter) != nullptr;
  return plain || NameProblem(name, file).empty();
}

}  // namespace kwfs
