// Turning the merged spans of a stream into what the report shows: the
// window, the minimum gap, the gaps, the totals and the summaries.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "scan/ScanReport.h"

namespace kwfs {
namespace {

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
    if (!out.empty() && s.start - out.back().end < min_gap)
      out.back().end = std::max(out.back().end, s.end);
    else
      out.push_back(s);
  }
  return out;
}

// The uncovered start and end of the window are gaps like the others: one
// shorter than the minimum counts as recorded, and joins the span beside it.
void JoinShortEdges(const ScanOptions& opt, std::vector<Span>& spans) {
  if (spans.empty()) return;
  if (opt.have_from && spans.front().start - opt.from < opt.min_gap) spans.front().start = opt.from;
  if (opt.have_to && opt.to - spans.back().end < opt.min_gap) spans.back().end = opt.to;
}

std::vector<Span> GapsOf(const ScanOptions& opt, const std::vector<Span>& spans) {
  std::vector<Span> gaps;
  if (spans.empty()) {
    // Files that reach into a window but record none of it: the whole
    // window is uncovered.
    if (opt.have_from && opt.have_to && opt.to - opt.from >= std::max<Ms>(opt.min_gap, 1))
      gaps.push_back({opt.from, opt.to});
    return gaps;
  }
  if (opt.have_from && spans.front().start > opt.from) gaps.push_back({opt.from, spans.front().start});
  for (size_t i = 1; i < spans.size(); ++i) gaps.push_back({spans[i - 1].end, spans[i].start});
  if (opt.have_to && opt.to > spans.back().end) gaps.push_back({spans.back().end, opt.to});
  return gaps;
}

// The day or hour rows. They run from the row of the window's start (or of
// the first recorded moment without one) to the row of the window's end (or
// of the last recorded moment), and further where a file counted in a row
// starts outside that stretch. A run of rows with nothing recorded and no
// file starting in them is one folded row, so the number of rows is bounded
// by the rows that hold something, whatever the stretch.
std::vector<Bucket> Summarise(const ScanOptions& opt, const std::vector<Span>& spans,
                              const std::vector<std::pair<Ms, std::pair<uint64_t, uint64_t>>>& files) {
  std::vector<Bucket> out;
  if (spans.empty() && files.empty() && !(opt.have_from && opt.have_to)) return out;
  const Ms kNone = INT64_MAX;
  Ms lo = kNone, hi = INT64_MIN;  // [lo, hi): the stretch the rows cover
  if (!spans.empty()) {
    lo = spans.front().start;
    hi = spans.back().end;
  }
  if (opt.have_from) lo = opt.from;
  if (opt.have_to) hi = opt.to;
  if (!files.empty()) {
    // The keys are the rows' starts, so "+ 1" makes the row of the last
    // file a row of the stretch.
    lo = std::min(lo, files.front().first);
    hi = std::max(hi, files.back().first + 1);
  }
  if (lo == kNone) return out;
  hi = std::max(hi, lo + 1);  // one row at least
  size_t si = 0, fi = 0;
  for (Ms b = RowStart(opt, lo); b < hi;) {
    Bucket k;
    k.span = {b, RowEnd(opt, b)};
    while (si < spans.size() && spans[si].end <= k.span.start) ++si;
    for (size_t j = si; j < spans.size() && spans[j].start < k.span.end; ++j)
      k.recorded += std::min(spans[j].end, k.span.end) - std::max(spans[j].start, k.span.start);
    while (fi < files.size() && files[fi].first < k.span.end) {
      if (files[fi].first >= k.span.start) {
        k.files += files[fi].second.first;
        k.bytes += files[fi].second.second;
      }
      ++fi;
    }
    if (k.recorded > 0 || k.files > 0) {
      out.push_back(k);
      b = k.span.end;
      continue;
    }
    // Nothing here: fold every row up to the one of the next span or file.
    Ms next = hi;
    if (si < spans.size()) next = std::min(next, std::max(spans[si].start, k.span.end));
    if (fi < files.size()) next = std::min(next, std::max(files[fi].first, k.span.end));
    Ms end = next >= hi ? RowEnd(opt, hi - 1) : RowStart(opt, next);
    k.span.end = std::max(end, k.span.end);
    k.folded = true;
    out.push_back(k);
    b = k.span.end;
  }
  return out;
}

}  // namespace

Ms RowStart(const ScanOptions& opt, Ms t) {
  return opt.summary == SummaryKind::kDay ? opt.zone.DayStart(t) : opt.zone.HourStart(t);
}

Ms RowEnd(const ScanOptions& opt, Ms t) {
  return opt.summary == SummaryKind::kDay ? opt.zone.NextDayStart(t) : opt.zone.NextHourStart(t);
}

std::string StreamReport::Name() const {
  char buf[32];
  snprintf(buf, sizeof buf, "C%02dS%02d", channel, stream);
  return buf;
}

void FinishStream(const ScanOptions& opt, StreamReport& s, std::vector<Span> raw,
                  const std::vector<std::pair<Ms, std::pair<uint64_t, uint64_t>>>& file_buckets) {
  // Short gaps are joined before the spans are clipped to the window, so a
  // hand-over just before the window's start still joins its spans.
  s.spans = Clip(opt, CloseShortGaps(std::move(raw), opt.min_gap));
  JoinShortEdges(opt, s.spans);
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
  while (v >= 1024 && u < 5) {
    v /= 1024;
    ++u;
  }
  char buf[32];
  if (u == 0)
    snprintf(buf, sizeof buf, "%llu B", (unsigned long long)n);
  else
    snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
  return buf;
}

}  // namespace kwfs
