// CheckWatch.cpp: what a watched run of kwfs check adds (CheckWatch.h).
#include "watch/CheckWatch.h"

#include "watch/Metrics.h"

namespace kwfs {

// The result holds a pointer to `r.scan`, not a copy, so the report must outlive the Measures and
// whatever Evaluate does with them.
Measures CheckMeasures(const CheckReport& r, Ms now) {
  Measures m;
  m.scan = &r.scan;
  m.now = now;
  m.checked = true;
  for (const CheckStream& s : r.streams) {
    CheckedStream c;
    c.channel = s.channel;
    c.stream = s.stream;
    c.files = s.playable.files;
    // Whatever verdict is not kOk counts here: 10 files with 8 ok give 2.
    c.not_ok = c.files - s.counts[(int)media::Verdict::kOk];
    // `named` may be null; the 0 then makes Evaluate take the playable share as 1.0 instead of
    // dividing by it.
    c.named = s.named ? s.named->recorded : 0;
    c.playable = s.playable.recorded;
    m.check.push_back(c);
  }
  return m;
}

void CheckMetrics(MetricsText& m, const CheckReport& r) {
  auto labels = [](const CheckStream& s) {
    return Labels{{"channel", std::to_string(s.channel)}, {"stream", std::to_string(s.stream)}};
  };
  m.Family("kwfs_check_files", "Files checked (videos and pictures), by verdict.");
  for (int v = 0; v < kVerdicts; ++v)
    m.Sample({{"verdict", media::VerdictName((media::Verdict)v)}}, (double)r.counts[v]);
  m.Family("kwfs_check_stream_files", "Recording files of the stream checked, by verdict.");
  for (const CheckStream& s : r.streams)
    for (int v = 0; v < kVerdicts; ++v) {
      Labels l = labels(s);
      l.push_back({"verdict", media::VerdictName((media::Verdict)v)});
      m.Sample(l, (double)s.counts[v]);
    }
  m.Family("kwfs_check_named_seconds", "Recorded time of the stream as its file names say.");
  // The division is in whole numbers, before the cast, so a started second is dropped: 1999 ms is
  // written as 1.
  for (const CheckStream& s : r.streams) m.Sample(labels(s), (double)((s.named ? s.named->recorded : 0) / kSecond));
  m.Family("kwfs_check_playable_seconds", "Recorded time of the stream that really plays.");
  for (const CheckStream& s : r.streams) m.Sample(labels(s), (double)(s.playable.recorded / kSecond));
}

// Asks the state first and judges only when it has no answer; KeepFile then follows RecallFile for
// the same `i`, as the state expects. Without a state each call judges the file.
media::MediaFacts JudgeRemembered(ScanState* state, size_t i, const CheckedFile& c, double named_s,
                                  const media::JudgeOptions& judge) {
  FileMemo memo;
  const int64_t named_ms = c.file.picture ? 0 : c.NamedLength();
  media::MediaFacts f;
  if (state && state->RecallFile(i, c.file.path, named_ms, (int)judge.level, judge.tolerance_s, memo)) {
    // These copies mirror the ones into `memo` below. A field carried in one direction only would
    // make a recalled judgement differ from a fresh one.
    f.verdict = (media::Verdict)memo.verdict;
    f.playable_s = memo.playable_s;
    f.duration_s = memo.duration_s;
    f.bytes = memo.bytes;
    f.reason = memo.reason;
    f.codec = memo.codec;
    f.width = memo.width;
    f.height = memo.height;
    f.fps_num = memo.fps_num;
    f.fps_den = memo.fps_den;
    f.audio = memo.audio;
    return f;
  }
  // The file is judged with `named_s`, while the state is asked with the length in milliseconds
  // from NamedLength.
  f = media::JudgeFile(c.file.path, named_s, judge, c.file.picture);
  if (state) {
    memo.verdict = (int)f.verdict;
    memo.playable_s = f.playable_s;
    memo.duration_s = f.duration_s;
    memo.bytes = f.bytes;
    memo.reason = f.reason;
    memo.codec = f.codec;
    memo.width = f.width;
    memo.height = f.height;
    memo.fps_num = f.fps_num;
    memo.fps_den = f.fps_den;
    memo.audio = f.audio;
    state->KeepFile(i, memo);
  }
  return f;
}

}  // namespace kwfs
