// The scan report for people: per disk, per stream (spans, gaps, overlaps,
// summary), pictures per channel, totals.
#include <cinttypes>
#include <cstdio>

#include "scan/ScanReport.h"
#include "cli/Appendf.h"
#include "cli/TermColor.h"
#include "cli/TextEscape.h"

namespace kwfs {
namespace {

// Padded to five characters before the sign so that the column lines up: a quarter gives " 25.0%",
// the whole "100.0%". A period of no length gives 0.0%.
std::string Share(Ms part, Ms whole) {
  char buf[16];
  snprintf(buf, sizeof buf, "%5.1f%%", whole > 0 ? 100.0 * (double)part / (double)whole : 0.0);
  return buf;
}

void Disks(const ScanOptions& opt, const ScanReport& r, std::string& out) {
  for (const DiskReport& d : r.disks) {
    // The root is passed through TerminalText, as the file names of overlaps are in Stream; a path
    // added to this report needs the same.
    Appendf(out, "disk %d  %s\n", d.number, TerminalText(d.root).c_str());
    // The line stays open because the time range is added only for a disk that has files; the
    // newline follows in either case.
    Appendf(out, "  %" PRIu64 " files, %s", d.files, HumanBytes(d.bytes).c_str());
    if (d.files)
      Appendf(out, ", %s to %s", opt.zone.Format(d.first_start).c_str(), opt.zone.Format(d.last_end).c_str());
    out += "\n";
    if (d.have_fs)
      Appendf(out, "  file system %s, %s free\n", HumanBytes(d.fs_size).c_str(), HumanBytes(d.fs_free).c_str());
  }
}

void Summary(const ScanOptions& opt, const StreamReport& s, std::string& out) {
  if (s.summary.empty()) return;
  // Any kind but kDay is headed "hour", so this relies on the rows being empty when no summary was
  // asked for.
  Appendf(out, "  %s summary (%s):\n", opt.summary == SummaryKind::kDay ? "day" : "hour", opt.zone.Name().c_str());
  for (const Bucket& b : s.summary) {
    // A folded bucket is one line giving its start and end, without the length, share and counts
    // of the other rows.
    if (b.folded) {
      Appendf(out, "    no recording from %s to %s\n", opt.zone.Format(b.span.start).c_str(),
              opt.zone.Format(b.span.end).c_str());
      continue;
    }
    // The share is measured against the bucket's own length, printed beside it, so a local day of
    // 23 hours recorded throughout still shows 100.0%.
    Appendf(out, "    %s  %-9s recorded %-11s %s  %6" PRIu64 " files  %s\n", opt.zone.Format(b.span.start).c_str(),
            FormatDuration(b.span.Length()).c_str(), FormatDuration(b.recorded).c_str(),
            Share(b.recorded, b.span.Length()).c_str(), b.files, HumanBytes(b.bytes).c_str());
  }
}

void Stream(const ScanOptions& opt, const StreamReport& s, std::string& out) {
  const Zone& z = opt.zone;
  Appendf(out, "%s  channel %d stream %d: %" PRIu64 " files, %s\n", s.Name().c_str(), s.channel, s.stream, s.files,
          HumanBytes(s.bytes).c_str());
  // Spans and the gaps between them, in time order.
  size_t g = 0;
  auto gap = [&](const Span& x) {
    // The offset has to be taken before the line is appended, since Paint is told by it where the
    // text to colour begins.
    size_t at = out.size();
    Appendf(out, "  gap       %s  %s  %s\n", z.Format(x.start).c_str(), z.Format(x.end).c_str(),
            FormatDuration(x.Length()).c_str());
    Paint(out, at, Hue::kGap);
  };
  // Merges two lists, each of which must be sorted by start. With spans at 0 and 100 and gaps at
  // 60 and 150, this prints 0, 60, 100, and the loop after it prints the gap at 150. That second
  // loop also serves a stream with gaps but no spans.
  for (const Span& x : s.spans) {
    while (g < s.gaps.size() && s.gaps[g].start < x.start) gap(s.gaps[g++]);
    Appendf(out, "  recorded  %s  %s  %s\n", z.Format(x.start).c_str(), z.Format(x.end).c_str(),
            FormatDuration(x.Length()).c_str());
  }
  while (g < s.gaps.size()) gap(s.gaps[g++]);
  for (const Overlap& o : s.overlaps) {
    // Taken before both appends, so the coloured entry starts at the overlap line and the two file
    // names belong to it.
    size_t at = out.size();
    Appendf(out, "  overlap   %s  %s  %s\n", z.Format(o.span.start).c_str(), z.Format(o.span.end).c_str(),
            FormatDuration(o.span.Length()).c_str());
    Appendf(out, "            %s\n            %s\n", TerminalText(o.first).c_str(), TerminalText(o.second).c_str());
    Paint(out, at, Hue::kOverlap);
  }
  // Without spans the first start and last end mean nothing, so the line is left out. Retained
  // time includes the gaps: 36 hours print as 1.50 days.
  if (!s.spans.empty()) {
    Appendf(out, "  first start %s, last end %s, retained %.2f days\n", z.Format(s.first_start).c_str(),
            z.Format(s.last_end).c_str(), (double)(s.last_end - s.first_start) / (double)kDay);
  }
  // The durations are the report's own totals; the numbers in brackets count the entries listed
  // above.
  Appendf(out, "  recorded %s, gaps %s (%zu), overlaps %s (%zu)\n", FormatDuration(s.recorded).c_str(),
          FormatDuration(s.gap_total).c_str(), s.gaps.size(), FormatDuration(s.overlap_total).c_str(),
          s.overlaps.size());
  Summary(opt, s, out);
}

}  // namespace

std::string WriteText(const ScanOptions& opt, const ScanReport& r) {
  std::string out;
  Disks(opt, r, out);
  for (const StreamReport& s : r.streams) {
    out += "\n";
    Stream(opt, s, out);
  }
  // The pictures section disappears when there are none, while the totals below are printed even
  // for an empty report.
  if (!r.pictures.empty()) {
    out += "\npictures\n";
    for (const PictureReport& p : r.pictures)
      Appendf(out, "  C%02d  %" PRIu64 " pictures, %s, %s to %s\n", p.channel, p.files, HumanBytes(p.bytes).c_str(),
              opt.zone.Format(p.first).c_str(), opt.zone.Format(p.last).c_str());
  }
  out += "\ntotals\n";
  Appendf(out, "  %zu streams, %" PRIu64 " files, %s; recorded %s, gaps %s, overlaps %s\n", r.streams.size(), r.files,
          HumanBytes(r.bytes).c_str(), FormatDuration(r.recorded).c_str(), FormatDuration(r.gap_total).c_str(),
          FormatDuration(r.overlap_total).c_str());
  Appendf(out, "  %" PRIu64 " pictures, %s\n", r.picture_files, HumanBytes(r.picture_bytes).c_str());
  Appendf(out, "  %" PRIu64 " files with other names\n", r.unparsed);
  return out;
}

// One line per gap with no heading or colour, so a report without gaps gives an empty string.
// Lines are grouped by stream, not sorted by time across streams.
std::string WriteGaps(const ScanOptions& opt, const ScanReport& r) {
  std::string out;
  for (const StreamReport& s : r.streams)
    for (const Span& g : s.gaps)
      Appendf(out, "%s  %s  %s  %s\n", s.Name().c_str(), opt.zone.Format(g.start).c_str(),
              opt.zone.Format(g.end).c_str(), FormatDuration(g.Length()).c_str());
  return out;
}

}  // namespace kwfs
