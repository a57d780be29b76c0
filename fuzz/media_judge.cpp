// The judge of one recording, on any bytes, through the same custom I/O as a
// file on disk: it ends with one of the seven verdicts whose facts agree
// with it, and reads nothing past the file's end. The first byte picks the
// level, picture or video, and the seconds the name gives; the rest is the
// file.
#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" {
#include <libavutil/mem.h>
}

#include "media/MediaCheck.h"
#include "MediaFuzz.h"
#include "media/MediaLog.h"

using namespace kwfs::media;
using kwfs::fuzz::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***) { return kwfs::fuzz::SetUpMedia(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  JudgeOptions opt;
  opt.level = (pick & 3) == 1 ? Level::kRead : (pick & 3) == 2 ? Level::kDecode : Level::kDefault;
  const bool picture = (pick & 3) == 3;
  const double named = picture ? 0 : (double)(pick >> 2) * 2;  // 0..126 s
  JudgeStats stats;
  const MediaFacts f = JudgeBytes(data + 1, size - 1, named, opt, picture, &stats);

  Check((int)f.verdict >= 0 && (int)f.verdict <= (int)Verdict::kEmpty);
  Check(stats.furthest_read <= size - 1 && f.bytes == size - 1);
  Check(std::isfinite(f.playable_s) && f.playable_s >= 0);
  Check((f.verdict == Verdict::kEmpty) == (size == 1));
  if (!Playable(f.verdict)) Check(f.playable_s == 0);
  if (f.verdict != Verdict::kOk) Check(!f.reason.empty());
  if (!picture && named > 0) {
    const double diff = f.playable_s - named;
    if (f.verdict == Verdict::kOk) Check(std::fabs(diff) <= opt.tolerance_s);
    if (f.verdict == Verdict::kShort) Check(diff < -opt.tolerance_s);
    if (f.verdict == Verdict::kLong) Check(diff > opt.tolerance_s);
  }
  if (Playable(f.verdict)) Check(f.width > 0 && f.height > 0 && !f.codec.empty());
  Check(f.fps_num >= 0 && f.fps_den > 0);
  return 0;
}
