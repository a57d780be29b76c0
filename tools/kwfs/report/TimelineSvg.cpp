// The scan report as an SVG timeline: one row per channel and stream, recorded
// spans as bars on a grey row (the gaps show as grey), overlaps in red, and a
// labelled time axis. When the scan covers several local days, each stream
// gets one row per day with the hours of the day across, so a month reads at
// a glance. Every bar is a <rect class="span">, every overlap a
// <rect class="overlap">.
#include <algorithm>
#include <cstdio>

#include "scan/ScanReport.h"
#include "cli/Appendf.h"
#include "cli/TextEscape.h"

namespace kwfs {
namespace {

// Builds the whole drawing as text in two parts. WriteSvg picks the window and lays out the rows
// first, moving y down as Row appends each stream's bars to the body, and then closes them with
// TimeAxis or HourAxis. Only then is the height known, so Head is made last and put in front. An
// Axis ties a stretch of time to the fixed plot width, and rows and tick marks that share one line
// up.
constexpr int kLeft = 190, kWidth = 900, kRow = 18, kRowGap = 4, kTop = 46, kRight = 20;

// Maps instants of [t0, t1) onto the plot's width.
struct Axis {
  Ms t0, t1;
  double X(Ms t) const {
    // An empty range would divide by zero, so all its instants land on the left edge.
    double f = t1 > t0 ? (double)(t - t0) / (double)(t1 - t0) : 0;
    // Instants outside the range stick to the nearer edge, so a span running over midnight is cut
    // at the row's end. On a 24-hour axis noon gives 190 + 0.5 * 900 = 640.
    return kLeft + std::clamp(f, 0.0, 1.0) * kWidth;
  }
};

// The tip is passed as plain text and escaped here, since it can carry file names; cls goes into
// the attribute as it is.
void Bar(std::string& out, const char* cls, const Axis& a, const Span& s, double y, const std::string& tip) {
  double x0 = a.X(s.start), x1 = a.X(s.end);
  // Short bars are widened so they stay visible. Over a 24-hour axis one unit is 96 seconds, so a
  // one-minute span would be 0.63 wide and is drawn at 0.8, while a two-second overlap or mark
  // gets 3.
  Appendf(out, "<rect class=\"%s\" x=\"%.2f\" y=\"%.1f\" width=\"%.2f\" height=\"%d\"><title>%s</title></rect>\n", cls,
          x0, y, std::max(x1 - x0, std::string(cls) != "span" ? 3.0 : 0.8), kRow, XmlText(tip).c_str());
}

std::string Tip(const Zone& z, const Span& s) {
  return z.Format(s.start) + " to " + z.Format(s.end) + " (" + FormatDuration(s.Length()) + ")";
}

// SVG paints in document order, so the grey row must come first, then spans, overlaps and marks,
// each covering what lies beneath it.
void Row(std::string& out, const Zone& z, const Axis& a, const StreamReport& s, const std::string& label, double y) {
  Appendf(out, "<text class=\"label\" x=\"%d\" y=\"%.1f\">%s</text>\n", kLeft - 8, y + kRow - 5,
          XmlText(label).c_str());
  Appendf(out, "<rect class=\"row\" x=\"%d\" y=\"%.1f\" width=\"%d\" height=\"%d\"/>\n", kLeft, y, kWidth, kRow);
  // Spans wholly outside the axis must be skipped here: clamping would otherwise leave them as a
  // minimum-width sliver at an edge. A span that crosses midnight is drawn in both days' rows, and
  // its tip gives the full times in each.
  for (const Span& x : s.spans)
    if (x.end > a.t0 && x.start < a.t1) Bar(out, "span", a, x, y, s.Name() + " recorded " + Tip(z, x));
  for (const Overlap& o : s.overlaps)
    if (o.span.end > a.t0 && o.span.start < a.t1)
      Bar(out, "overlap", a, o.span, y, s.Name() + " overlap " + Tip(z, o.span) + ": " + o.first + ", " + o.second);
  // The class of a mark needs a matching rule in Head's style block, or the bar falls back to
  // SVG's default black.
  for (const Mark& m : s.marks)
    if (m.span.end > a.t0 && m.span.start < a.t1) Bar(out, m.cls.c_str(), a, m.span, y, s.Name() + " " + m.tip);
}

// A tick step that gives at most about a dozen labels.
Ms TickStep(Ms range) {
  static const Ms steps[] = {60 * kSecond, 5 * 60 * kSecond, 15 * 60 * kSecond, 30 * 60 * kSecond, kHour,
                             2 * kHour,    3 * kHour,        6 * kHour,         12 * kHour,        kDay,
                             2 * kDay,     7 * kDay,         14 * kDay,         28 * kDay};
  // Takes the first step that fits, so the list must stay in ascending order. For 24 hours, one
  // hour gives 24 and is refused, two hours gives 12 and is taken. The division drops the
  // remainder.
  for (Ms s : steps)
    if (range / s <= 12) return s;
  return 56 * kDay;
}

void TimeAxis(std::string& out, const Zone& z, const Axis& a, double y) {
  Appendf(out, "<line class=\"axis\" x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\"/>\n", kLeft, y, kLeft + kWidth, y);
  Ms step = TickStep(a.t1 - a.t0);
  // Ticks on local clock boundaries: from the local midnight before t0.
  Ms t = z.DayStart(a.t0);
  while (t < a.t0) t += step;
  t = std::max(t, a.t0);
  int n = 0;
  // The end instant is included, so a tick may fall on the right edge; the count of 40 bounds the
  // loop whatever the range.
  for (; t <= a.t1 && n < 40; t += step, ++n) {
    double x = a.X(t);
    std::string label = z.Format(t);  // "2020-03-05T14:00:00+01:00"
    std::string shown = step >= kDay ? label.substr(0, 10) : label.substr(11, 5);
    // The first label and the one at midnight also carry month and day, as in "03-05 14:00"; the
    // others show the time alone.
    if (step < kDay && (n == 0 || label.substr(11, 5) == "00:00")) shown = label.substr(5, 5) + " " + shown;
    Appendf(out, "<line class=\"tick\" x1=\"%.2f\" y1=\"%d\" x2=\"%.2f\" y2=\"%.1f\"/>\n", x, kTop - 6, x, y + 4);
    Appendf(out, "<text class=\"time\" x=\"%.2f\" y=\"%.1f\">%s</text>\n", x, y + 18, XmlText(shown).c_str());
  }
}

void HourAxis(std::string& out, double y) {
  Appendf(out, "<line class=\"axis\" x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\"/>\n", kLeft, y, kLeft + kWidth, y);
  for (int h = 0; h <= 24; h += 2) {
    double x = kLeft + kWidth * h / 24.0;
    Appendf(out, "<line class=\"tick\" x1=\"%.2f\" y1=\"%d\" x2=\"%.2f\" y2=\"%.1f\"/>\n", x, kTop - 6, x, y + 4);
    Appendf(out, "<text class=\"time\" x=\"%.2f\" y=\"%.1f\">%02d:00</text>\n", x, y + 18, h);
  }
}

// The height has to cover rows already laid out. Both legend lines end above kTop (the second at y
// 40), so adding the marks' legend moves no row.
std::string Head(int height, const std::string& title, bool marked) {
  std::string out;
  Appendf(out,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n"
          "<style>\n"
          "text { font-family: sans-serif; font-size: 12px; fill: #222; }\n"
          ".label { text-anchor: end; } .time { text-anchor: middle; font-size: 11px; }\n"
          ".title { font-size: 14px; font-weight: bold; }\n"
          ".row { fill: #e4e4e4; } .span { fill: #2a7ab9; } .overlap { fill: #d62728; }\n"
          ".damaged { fill: #f39c12; } .lost { fill: #7f3c8d; }\n"
          ".axis { stroke: #444; } .tick { stroke: #bbb; stroke-dasharray: 2,3; }\n"
          "</style>\n"
          "<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n"
          "<text class=\"title\" x=\"%d\" y=\"22\">%s</text>\n"
          "<g class=\"legend\"><rect x=\"%d\" y=\"12\" width=\"12\" height=\"12\" fill=\"#2a7ab9\"/>"
          "<text x=\"%d\" y=\"22\">recorded</text>"
          "<rect x=\"%d\" y=\"12\" width=\"12\" height=\"12\" fill=\"#e4e4e4\"/><text x=\"%d\" y=\"22\">gap</text>"
          "<rect x=\"%d\" y=\"12\" width=\"12\" height=\"12\" fill=\"#d62728\"/>"
          "<text x=\"%d\" y=\"22\">overlap</text></g>\n",
          kLeft + kWidth + kRight, height, kLeft + kWidth + kRight, height, kLeft + kWidth + kRight, height, kLeft,
          XmlText(title).c_str(), kLeft + kWidth - 190, kLeft + kWidth - 174, kLeft + kWidth - 110, kLeft + kWidth - 94,
          kLeft + kWidth - 60, kLeft + kWidth - 44);
  // The check's marks get their own legend line under the first.
  if (marked)
    Appendf(out,
            "<g class=\"legend\"><rect x=\"%d\" y=\"28\" width=\"12\" height=\"12\" fill=\"#f39c12\"/>"
            "<text x=\"%d\" y=\"38\">damaged: part plays</text>"
            "<rect x=\"%d\" y=\"28\" width=\"12\" height=\"12\" fill=\"#7f3c8d\"/>"
            "<text x=\"%d\" y=\"38\">nothing plays</text></g>\n",
            kLeft + kWidth - 300, kLeft + kWidth - 284, kLeft + kWidth - 110, kLeft + kWidth - 94);
  return out;
}

// The end is exclusive, hence t1 - 1: a window from midnight to the next midnight is still one
// day.
bool SeveralDays(const Zone& z, Ms t0, Ms t1) { return t1 > t0 && z.DayStart(t0) != z.DayStart(t1 - 1); }

}  // namespace

std::string WriteSvg(const ScanOptions& opt, const ScanReport& r) {
  const Zone& z = opt.zone;
  Ms t0 = opt.have_from ? opt.from : r.first_start;
  Ms t1 = opt.have_to ? opt.to : r.last_end;
  // A scan that found nothing, or a window that ends before it starts, still gets an axis one hour
  // long.
  if (t1 <= t0) t1 = t0 + kHour;
  std::string body;
  double y = kTop;
  std::string title = opt.title + ", " + z.Format(t0) + " to " + z.Format(t1) + " (" + z.Name() + ")";
  if (!SeveralDays(z, t0, t1)) {
    Axis a{t0, t1};
    for (const StreamReport& s : r.streams) {
      Row(body, z, a, s, s.Name(), y);
      y += kRow + kRowGap;
    }
    TimeAxis(body, z, a, y + 2);
  } else {
    for (const StreamReport& s : r.streams) {
      // Days are stepped through the zone, not by adding 24 hours, so each row starts at local
      // midnight even when clocks change. The first row starts at the midnight before t0.
      for (Ms d = z.DayStart(t0); d < t1; d = z.NextDayStart(d)) {
        Axis a{d, z.NextDayStart(d)};
        Row(body, z, a, s, s.Name() + "  " + z.Format(d).substr(0, 10), y);
        y += kRow + kRowGap;
      }
      y += kRowGap * 2;
    }
    HourAxis(body, y + 2);
  }
  // Leaves room for the axis labels, whose baseline is at y + 20. Two streams on one day end at y
  // = 46 + 2 * 22 = 90, giving a height of 124.
  int height = (int)y + 34;
  bool marked = std::any_of(r.streams.begin(), r.streams.end(), [](const StreamReport& s) { return !s.marks.empty(); });
  return Head(height, title, marked) + body + "</svg>\n";
}

}  // namespace kwfs
