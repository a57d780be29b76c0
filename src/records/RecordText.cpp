// RecordText.cpp
#include "records/RecordText.h"

#include <cstdio>

namespace kwrec {

TimeFields Unpack(PKTIME v) {
  return {(int)(v >> 26) + 2000, (int)((v >> 22) & 15), (int)((v >> 17) & 31),
          (int)((v >> 12) & 31), (int)((v >> 6) & 63),  (int)(v & 63)};
}

void FormatTime(char (&out)[kDateTextSize], PKTIME v, unsigned ms, TimeText style) {
  TimeFields f = Unpack(v);
  int n = std::snprintf(out, sizeof out, "%04d/%02d/%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour,
                        f.minute, f.second);
  if (n < 0 || (size_t)n >= sizeof out || style == TimeText::NoMs) return;
  std::snprintf(out + n, sizeof out - n, style == TimeText::BlankMs ? ".%3u" : ".%03u", ms);
}

void FormatBirth(char (&out)[kDateTextSize], const tag_BIRTHTIME& b) {
  std::snprintf(out, sizeof out, "%04d/%02d/%02d", b.year + 2000, b.month, b.day);
}

}  // namespace kwrec
