// Turning the merged spans of a stream into what the report shows: the
// window, the minimum gap, the gaps, the totals and the summaries.
#include <algorithm>
#include <cstdio>

#include "ScanReport.h"

namespace kwfs {
namespace {

// Cuts each span to the window's set edges. One wholly outside is left with its end before its
// start and dropped: for a window of 100 to 200, [50, 120) becomes [100, 120), while [210, 250)
// becomes [210, 200) and goes.
std::vector<Span> Clip(const ScanOptions& opt, std::vector<Span> spans) {
  std::vector<Span> out;
  for (Span s : spans) {
    if (opt.have_from) s.start = std::max(s.start, opt.from);
    if (opt.have_to) s.end = std::min(s.end, opt.to);
    if (s.end > s.start) out.push_back(s);
  }
  return out;
}

// Consecutive files are often a second or so apart; a gap shorter than the
// minimum counts as recorded.
std::vector<Span> CloseShortGaps(std::vector<Span> spans, Ms min_gap) {
  std::vector<Span> out;
  for (const Span& s : spans) {
    // Needs spans in start order. With a minimum of 2000, [0, 60000) and [61000, 120000) join into
    // [0, 120000); the max keeps a span lying inside the one before from shortening it.
    if (!out.empty() && s.start - out.back().end < min_gap) out.back().end = std::max(out.back().end, s.end);
    else out.push_back(s);
  }
  return out;
}

std::vector<Span> GapsOf(const ScanOptions& opt, const std::vector<Span>& spans) {
  std::vector<Span> gaps;
  if (spans.empty()) return gaps;
  // At least 1, so that with a minimum of 0 a span starting exactly at the window's edge leaves no
  // empty gap there.
  Ms least = std::max<Ms>(opt.min_gap, 1);
  if (opt.have_from && spans.front().start - opt.from >= least) gaps.push_back({opt.from, spans.front().start});
  // Needs no length test: CloseShortGaps has already joined what lay closer than the minimum.
  for (size_t i = 1; i < spans.size(); ++i) gaps.push_back({spans[i - 1].end, spans[i].start});
  if (opt.have_to && opt.to - spans.back().end >= least) gaps.push_back({spans.back().end, opt.to});
  return gaps;
}

Ms BucketStart(const ScanOptions& opt, Ms t) {
  return opt.summary == SummaryKind::kDay ? opt.zone.DayStart(t) : opt.zone.HourStart(t);
}

Ms BucketNext(const ScanOptions& opt, Ms t) {
  return opt.summary == SummaryKind::kDay ? opt.zone.NextDayStart(t) : opt.zone.NextHourStart(t);
}

std::vector<Bucket> Summarise(const ScanOptions& opt, const std::vector<Span>& spans,
                              const std::vector<std::pair<Ms, std::pair<uint64_t, uint64_t>>>& files) {
  std::vector<Bucket> out;
  if (spans.empty() && files.empty()) return out;
  Ms lo = spans.empty() ? files.front().first : spans.front().start;
  Ms hi = spans.empty() ? files.back().first : spans.back().end;
  // Files can lie outside the spans, so they widen the range; they must be sorted by time.
  if (!files.empty()) {
    lo = std::min(lo, files.front().first);
    hi = std::max(hi, files.back().first);
  }
  size_t si = 0, fi = 0;
  // The second condition still makes one bucket when lo and hi are the same instant on a bucket's
  // start.
  for (Ms b = BucketStart(opt, lo); b < hi || (b == hi && out.empty()); b = BucketNext(opt, b)) {
    Bucket k;
    k.span = {b, BucketNext(opt, b)};
    while (si < spans.size() && spans[si].end <= k.span.start) ++si;
    // si stays put while j runs ahead, because a span crossing the bucket's end is needed again:
    // by the hour, 10:50 to 11:20 gives 10 minutes, then 20.
    for (size_t j = si; j < spans.size() && spans[j].start < k.span.end; ++j)
      k.recorded += std::min(spans[j].end, k.span.end) - std::max(spans[j].start, k.span.start);
    while (fi < files.size() && files[fi].first < k.span.end) {
      if (files[fi].first >= k.span.start) {
        k.files += files[fi].second.first;
        k.bytes += files[fi].second.second;
      }
      ++fi;
    }
    out.push_back(k);
  }
  return out;
}

}  // namespace

std::string StreamReport::Name() const {
  char buf[32];
  snprintf(buf, sizeof buf, "C%02dS%02d", channel, stream);
  return buf;
}

// `raw` must be in start order and s.overlaps already filled. The totals restart from zero, so a
// second call does not add to them.
void FinishStream(const ScanOptions& opt, StreamReport& s, std::vector<Span> raw,
                  const std::vector<std::pair<Ms, std::pair<uint64_t, uint64_t>>>& file_buckets) {
  s.spans = CloseShortGaps(Clip(opt, std::move(raw)), opt.min_gap);
  s.gaps = GapsOf(opt, s.spans);
  s.recorded = s.gap_total = s.overlap_total = 0;
  for (const Span& x : s.spans) s.recorded += x.Length();
  for (const Span& x : s.gaps) s.gap_total += x.Length();
  for (const Overlap& o : s.overlaps) s.overlap_total += o.span.Length();
  s.first_start = s.spans.empty() ? 0 : s.spans.front().start;
  s.last_end = s.spans.empty() ? 0 : s.spans.back().end;
  if (opt.summary != SummaryKind::kNone) s.summary = Summarise(opt, s.spans, file_buckets);
}

std::string HumanBytes(uint64_t n) {
  static const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  double v = (double)n;
  int u = 0;
  // Stops at PiB, the last unit, to keep u inside the table; 1536 gives "1.5 KiB".
  while (v >= 1024 && u < 5) { v /= 1024; ++u; }
  char buf[32];
  if (u == 0) snprintf(buf, sizeof buf, "%llu B", (unsigned long long)n);
  else snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
  return buf;
}

}  // namespace kwfs
