// RecordText.cpp
#include "records/RecordText.h"

#include "foundation/PackedTime.h"

#include <cstdio>

namespace kwrec {

TimeFields Unpack(PKTIME v) {
  const kwpt::Fields f = kwpt::Unpack(v);
  // Filled by position, so this order must match the member order of TimeFields.
  return {f.year, f.month, f.day, f.hour, f.minute, f.second};
}

void FormatTime(char (&out)[kDateTextSize], PKTIME v, unsigned ms, TimeText style) {
  TimeFields f = Unpack(v);
  int n = std::snprintf(out, sizeof out, "%04d/%02d/%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                        f.second);
  // snprintf returns the length it needed, so a cut text would put out + n past the buffer. The
  // usual 19 characters leave 21 bytes for the milliseconds.
  if (n < 0 || (size_t)n >= sizeof out || style == TimeText::NoMs) return;
  std::snprintf(out + n, sizeof out - n, style == TimeText::BlankMs ? ".%3u" : ".%03u", ms);
}

void FormatBirth(char (&out)[kDateTextSize], const tag_BIRTHTIME& b) {
  // Nothing is range-checked: an all-zero birth date prints as 2000/00/00.
  std::snprintf(out, sizeof out, "%04d/%02d/%02d", b.year + 2000, b.month, b.day);
}

}  // namespace kwrec
