// Recording file names come from directory listings written by other
// programs: any text must parse or be refused without harm, and a name that
// parses must give records whose built name parses to the same fields and
// the same times.
//
// Names whose times cannot come back, and so are not compared on them:
//   - a duration past four digits once built (a date normalised far apart)
//     does not fit the pattern, so the built name is refused;
//   - a start that the time arithmetic cannot move by the name's span (its
//     fields normalise to an instant before the first or after the last
//     representable one, where times saturate): the stop was cut at that
//     end, the built duration is the cut span, and the stop parsed back from
//     it is another one ("C1S1-0-05T1-09Z-1S-T.mp4": month 0 of 2000, one
//     second back, gives a stop at the first instant and a built "0000S").
// Every other name keeps its start exactly (packed fields and milliseconds)
// and its stop exactly, negative durations included.
#include <zeravure/KWFSMp4File.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Parses(const std::string& name, CKWFSMp4File& f) {
  IRMFileInfo info(name.c_str(), name.size());
  return f.Create(info, 1);
}

bool Same(const CKWTime& a, const CKWTime& b) { return a.m_time == b.m_time && a.m_ms == b.m_ms; }

struct Times {
  CKWTime start, stop;
};

Times TimesOf(CKWFSMp4File& f) {
  Times t;
  f.GetTimeSt(t.start);
  f.GetTimeEd(t.stop);
  return t;
}

// The duration field of a video name, read with the pattern the parser
// reads; false for a name that fits only the picture pattern.
bool Duration(const std::string& name, int& seconds) {
  int f[8];
  char letter = 0;
  return std::sscanf(name.c_str(), "C%02dS%02d-%04d%02d%02dT%02d%02d%02dZ%04dS-%c", &f[0], &f[1], &f[2], &f[3], &f[4],
                     &f[5], &f[6], &f[7], &seconds, &letter) == 10;
}

// The start moved by `seconds` with the time's own arithmetic.
CKWTime Moved(const CKWTime& start, int64_t seconds) {
  CKWTime t = start;
  t += static_cast<int>(seconds);
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);  // stops at an inner zero
  CKWFSMp4File f;
  if (!Parses(name, f)) return 0;
  Check(f.IsAvfile() || f.IsPicFile());
  const Times first = TimesOf(f);

  // The stop is the start plus the name's duration for a video, the start
  // itself for a picture.
  int duration = 0;
  if (f.IsAvfile() && Duration(name, duration)) Check(Same(first.stop, Moved(first.start, duration)));
  if (f.IsPicFile()) Check(Same(first.stop, first.start));

  tag_KWFILEAVINFO av = {};
  tag_KWPIC pic = {};
  f.Setup(&av);
  f.Setup(&pic);
  CKWString built;
  if (f.IsAvfile())
    Check(CKWFSMp4File::BuildMp4AVFileName(built, &av, false) == 0);
  else
    Check(CKWFSMp4File::BuildMp4JpgFilename(built, &pic, false) == 0);

  // Channels and streams of two digits come back; so do the type and kind.
  if (f.GetChn() < 0 || f.GetChn() > 97 || f.GetStream() < 0 || f.GetStream() > 97) return 0;
  CKWFSMp4File again;
  if (!Parses(built.GetString(), again)) {
    Check(f.IsAvfile());  // only a duration too long for the pattern
    return 0;
  }
  Check(again.GetChn() == f.GetChn() && again.GetStream() == f.GetStream());
  Check(again.GetMediaType() == f.GetMediaType());
  Check(f.GetRecType() == 0 || again.GetRecType() == f.GetRecType());

  const Times back = TimesOf(again);
  Check(Same(back.start, first.start));
  const int64_t span_s = CKWTime::GetTimeSpan(first.stop, first.start) / 1000;
  if (!Same(Moved(first.start, span_s), first.stop)) return 0;  // a stop cut where times saturate
  Check(Same(back.stop, first.stop));
  return 0;
}
