// What CKWFSMp4File::Init must do, written with the C library's sscanf and
// the two literal patterns of the names, for tests and the differential fuzz
// target that compare the parser with it.
//
//   CKWFSMp4File f = ...;
//   const Mp4NameState want = ReferenceInit(StateOf(f), name);
//   f.Init(name);
//   if (!(StateOf(f) == want)) ...
#pragma once

#include <zeravure/KWFSMp4File.h>

#include <cstdio>
#include <cstring>

// Everything Init may change, read through the public interface.
struct Mp4NameState {
  bool parsed;
  int chn, stream, rectype, media;
  PKTIME start, stop;
  uint16_t start_ms, stop_ms;

  bool operator==(const Mp4NameState& o) const {
    return parsed == o.parsed && chn == o.chn && stream == o.stream && rectype == o.rectype && media == o.media &&
           start == o.start && stop == o.stop && start_ms == o.start_ms && stop_ms == o.stop_ms;
  }
};

inline Mp4NameState StateOf(CKWFSMp4File& f, bool parsed = false) {
  CKWTime st, ed;
  f.GetTimeSt(st);
  f.GetTimeEd(ed);
  return {parsed,       f.GetChn(),   f.GetStream(), f.GetRecType(), f.GetMediaType(),
          st.GetTime(), ed.GetTime(), st.GetMS(),    ed.GetMS()};
}

// The state after Init(name) on an object in state `before`.
inline Mp4NameState ReferenceInit(Mp4NameState before, const char* name) {
  before.parsed = false;
  int chn, stream, year, month, day, hour, minute, second, duration = 0;
  char letter;
  char ext[5];
  if (std::sscanf(name, "C%02dS%02d-%04d%02d%02dT%02d%02d%02dZ%04dS-%c.%4s", &chn, &stream, &year, &month, &day, &hour,
                  &minute, &second, &duration, &letter, ext) != 11) {
    duration = 0;
    if (std::sscanf(name, "C%02dS%02d-%04d%02d%02dT%02d%02d%02dZ-%c.%4s", &chn, &stream, &year, &month, &day, &hour,
                    &minute, &second, &letter, ext) != 10)
      return before;
  }
  int media = 0;
  char lower[5] = {};
  for (int i = 0; i < 4 && ext[i] != '\0'; ++i)
    lower[i] = (ext[i] >= 'A' && ext[i] <= 'Z') ? (char)(ext[i] - 'A' + 'a') : ext[i];
  if (std::strcmp(lower, "mp4") == 0) media = 1;
  if (std::strcmp(lower, "jpg") == 0) media = 2;
  if (media == 0) return before;

  Mp4NameState after = before;
  after.parsed = true;
  after.media = media;
  switch (letter) {
    case 'T': after.rectype = 1; break;
    case 'A': after.rectype = 2; break;
    case 'M': after.rectype = 4; break;
    case 'H': after.rectype = 16; break;
    default: break;
  }
  after.chn = chn - 1;
  after.stream = stream - 1;
  CKWTime t(&before.start, before.start_ms);
  t.SetYear(year);
  t.SetMonth(month);
  t.SetDay(day);
  t.SetHour(hour);
  t.SetMinute(minute);
  t.SetSecond(second);
  after.start = t.GetTime();
  after.start_ms = t.GetMS();
  if (media == 1) t += duration;
  after.stop = t.GetTime();
  after.stop_ms = t.GetMS();
  return after;
}
