// Recording file names: the two builders and the parser of CKWFSMp4File.
//
// The builders format their digits by hand: path names are built for every
// file of a search result, and the C library's formatted output costs more
// than the rest of the work. The output is that of the printf patterns
//   "/video/%04d%02d%02d/%02d/" "C%02dS%02d-%04d%02d%02dT%02d%02d%02dZ%04dS-"
//   "/pic/%04d%02d%02d/%02d/"   "C%02dS%02d-%04d%02d%02dT%02d%02d%02dZ-"
// followed by the type letter and the extension.
#include <zeravure/KWFSMp4File.h>

#include "foundation/PackedTime.h"

namespace {

// Room for the longest name: every number at its widest (a 32-bit duration
// of 11 characters) stays well inside.
constexpr int kNameRoom = 128;

using kwpt::Unpack;
using TimeFields = kwpt::Fields;

// Writes `value` as "%0<width>d" does: the sign counts toward the width,
// zeros pad after it, and a wider number is written whole.
char* PutDecimal(char* p, int64_t value, int width) {
  uint64_t magnitude = value < 0 ? 0 - (uint64_t)value : (uint64_t)value;
  if (value < 0) {
    *p++ = '-';
    --width;
  }
  char digits[20];
  int n = 0;
  do {
    digits[n++] = (char)('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  for (; width > n; --width) *p++ = '0';
  while (n > 0) *p++ = digits[--n];
  return p;
}

char* PutText(char* p, const char* text) {
  while (*text != '\0') *p++ = *text++;
  return p;
}

// "/<kind>/YYYYMMDD/HH/"
char* PutFolder(char* p, const char* kind, const TimeFields& t) {
  *p++ = '/';
  p = PutText(p, kind);
  *p++ = '/';
  p = PutDecimal(p, t.year, 4);
  p = PutDecimal(p, t.month, 2);
  p = PutDecimal(p, t.day, 2);
  *p++ = '/';
  p = PutDecimal(p, t.hour, 2);
  *p++ = '/';
  return p;
}

// "CccSss-YYYYMMDDThhmmssZ"
char* PutStem(char* p, const tag_KWFILEAVID& id, const TimeFields& t) {
  *p++ = 'C';
  p = PutDecimal(p, id.IDC + 1, 2);
  *p++ = 'S';
  p = PutDecimal(p, id.IDS + 1, 2);
  *p++ = '-';
  p = PutDecimal(p, t.year, 4);
  p = PutDecimal(p, t.month, 2);
  p = PutDecimal(p, t.day, 2);
  *p++ = 'T';
  p = PutDecimal(p, t.hour, 2);
  p = PutDecimal(p, t.minute, 2);
  p = PutDecimal(p, t.second, 2);
  *p++ = 'Z';
  return p;
}

char TypeLetter(uint16_t type) {
  switch (type) {
    case 1: return 'T';
    case 2: return 'A';
    case 4: return 'M';
    case 16: return 'H';
    default: return 'N';
  }
}

// "<letter>.<ext>" and the terminating zero; returns the name's length.
int Finish(char* name, char* p, uint16_t type, const char* ext) {
  *p++ = TypeLetter(type);
  *p++ = '.';
  p = PutText(p, ext);
  *p = '\0';
  return (int)(p - name);
}

void SetName(CKWString& out, const char* name, int length) {
  out.Empty(false);
  out.AppendSTR(name, (uint32_t)length);
}

bool SameAsciiNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    const char x = (*a >= 'A' && *a <= 'Z') ? (char)(*a - 'A' + 'a') : *a;
    if (x != *b) return false;
  }
  return *a == *b;
}

uint16_t MediaTypeOf(const char* ext) {
  if (SameAsciiNoCase(ext, "mp4")) return 1;
  if (SameAsciiNoCase(ext, "jpg")) return 2;
  return 0;
}

// The fields a name carries.
struct NameFields {
  int chn, stream, year, month, day, hour, minute, second, duration;
  char letter;
  // Four characters and the zero: a fourth character means the extension is
  // longer than "mp4" or "jpg", whatever its length.
  char ext[5];
};

// The names are read in fixed steps that do what the C library's scanf does
// with the patterns
//   "C%02dS%02d-%04d%02d%02dT%02d%02d%02dZ%04dS-%c.%4s"   (video)
//   "C%02dS%02d-%04d%02d%02dT%02d%02d%02dZ-%c.%4s"        (picture)
// at a fraction of its cost (a directory of recordings is parsed name by
// name): a number skips white space first, then takes an optional sign and
// at most its width of characters, sign included, and needs one digit; %c
// takes any one character; %4s skips white space and takes up to four other
// characters. A name that fails the video pattern is read again as a picture.

bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// "%0<width>d" with width 2 or 4.
bool ReadNumber(const unsigned char*& p, int width, int& out) {
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
    --width;
  }
  int value = 0;
  const unsigned char* first = p;
  for (; width > 0 && IsDigit(*p); --width) value = value * 10 + (*p++ - '0');
  if (p == first) return false;
  out = negative ? -value : value;
  return true;
}

bool ReadChar(const unsigned char*& p, unsigned char c) {
  if (*p != c) return false;
  ++p;
  return true;
}

// "C%02dS%02d-%04d%02d%02dT%02d%02d%02dZ": what both patterns start with.
bool ReadStem(const unsigned char*& p, NameFields& f) {
  return ReadChar(p, 'C') && ReadNumber(p, 2, f.chn) && ReadChar(p, 'S') && ReadNumber(p, 2, f.stream) &&
         ReadChar(p, '-') && ReadNumber(p, 4, f.year) && ReadNumber(p, 2, f.month) && ReadNumber(p, 2, f.day) &&
         ReadChar(p, 'T') && ReadNumber(p, 2, f.hour) && ReadNumber(p, 2, f.minute) && ReadNumber(p, 2, f.second) &&
         ReadChar(p, 'Z');
}

// "-%c.%4s": what both patterns end with.
bool ReadTail(const unsigned char* p, NameFields& f) {
  if (!ReadChar(p, '-') || *p == '\0') return false;
  f.letter = (char)*p++;
  if (!ReadChar(p, '.')) return false;
  while (IsSpace(*p)) ++p;
  int n = 0;
  while (n < 4 && *p != '\0' && !IsSpace(*p)) f.ext[n++] = (char)*p++;
  f.ext[n] = '\0';
  return n > 0;
}

bool ScanName(const char* name, NameFields& f) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
  if (!ReadStem(p, f)) return false;  // the picture pattern starts the same way
  const unsigned char* after_stem = p;
  if (ReadNumber(p, 4, f.duration) && ReadChar(p, 'S') && ReadTail(p, f)) return true;
  f.duration = 0;
  return ReadTail(after_stem, f);
}

uint16_t RecTypeOf(char letter, uint16_t unchanged) {
  switch (letter) {
    case 'T': return 1;
    case 'H': return 16;
    case 'A': return 2;
    case 'M': return 4;
    default: return unchanged;
  }
}

}  // namespace

int CKWFSMp4File::BuildMp4AVFileName(CKWString& out, tag_KWFILEAVINFO* record, bool folder) {
  if (record == nullptr) return KWFS_ERR_NULLREC;
  const TimeFields start = Unpack(record->TimeStart);
  const CKWTime from(&record->TimeStart, 0);
  const CKWTime to(&record->TimeStop, 0);
  const int32_t duration = (int32_t)(to - from);

  char name[kNameRoom];
  char* p = name;
  if (folder) p = PutFolder(p, "video", start);
  p = PutStem(p, record->id, start);
  p = PutDecimal(p, duration, 4);
  *p++ = 'S';
  *p++ = '-';
  SetName(out, name, Finish(name, p, record->Type, "mp4"));
  return KWFS_OK;
}

int CKWFSMp4File::BuildMp4JpgFilename(CKWString& out, tag_KWPIC* record, bool folder) {
  if (record == nullptr) return KWFS_ERR_NULLREC;
  const TimeFields time = Unpack(record->Time);

  char name[kNameRoom];
  char* p = name;
  if (folder) p = PutFolder(p, "pic", time);
  p = PutStem(p, record->id, time);
  *p++ = '-';
  SetName(out, name, Finish(name, p, record->Type, "jpg"));
  return KWFS_OK;
}

bool CKWFSMp4File::Init(const char* name) {
  if (name == nullptr) return false;
  NameFields f;
  if (!ScanName(name, f)) return false;
  const uint16_t media = MediaTypeOf(f.ext);
  if (media == 0) return false;

  m_nMediaType = media;
  m_nRecType = RecTypeOf(f.letter, m_nRecType);
  m_nChn = f.chn - 1;
  m_nStream = f.stream - 1;
  // A field the time refuses stays as it was; the name still parses.
  m_tmStart.SetYear(f.year);
  m_tmStart.SetMonth(f.month);
  m_tmStart.SetDay(f.day);
  m_tmStart.SetHour(f.hour);
  m_tmStart.SetMinute(f.minute);
  m_tmStart.SetSecond(f.second);
  const PKTIME start = m_tmStart.GetTime();
  m_tmStop.SetTime(&start, m_tmStart.GetMS());
  if (media == 1) m_tmStop += f.duration;
  return true;
}
