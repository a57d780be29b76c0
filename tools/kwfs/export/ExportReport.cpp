// ExportReport.cpp: what an export says of itself: the text for people and
// the manifest, schema "kwfs-export/1" (docs/schema-kwfs-export.md). Keys
// keep the order written here; new keys may be added, none renamed or
// removed.
#include <algorithm>
#include <cstdio>

#include "cli/Appendf.h"
#include "export/Export.h"
#include "cli/Json.h"
#include "cli/TermColor.h"

namespace kwfs {
namespace {

// Both operands become double before the division, so fractions of a second survive into the text
// and the manifest.
double Secs(Ms d) { return (double)d / (double)kSecond; }

// "2020-03-05T14:00:29.800Z": a time with its milliseconds, in the zone.
std::string WithMs(const Zone& z, Ms t) {
  // The first 19 characters, as in "2020-03-05T14:00:29", run up to the seconds. What follows them
  // is the zone suffix, and the milliseconds have to go in between.
  std::string text = z.Format(t);
  char ms[8];
  // In C++ the remainder of a negative number is negative or zero, so 1000 is added and the
  // remainder taken again. For t = -200 that gives -200, then 800, and the text is ".800" rather
  // than a signed number.
  snprintf(ms, sizeof ms, ".%03d", (int)(((t % 1000) + 1000) % 1000));
  // A text shorter than 19 characters has no place for the fraction and is returned unchanged; the
  // check also keeps substr(19) from throwing.
  return text.size() >= 19 ? text.substr(0, 19) + ms + text.substr(19) : text;
}

}  // namespace

// Builds the text by appending to one string, from the window down to how the run ended. For
// coloured parts, the length of the string is noted before the lines are added and handed to Paint
// afterwards, so "at" must be taken again before each such part.
std::string ExportText(const ExportOptions& opt, const std::vector<ExportSource>& sources, const ExportResult& r) {
  const Zone& z = opt.zone;
  std::string out;
  Appendf(out, "C%02dS%02d  %s to %s\n", opt.channel, opt.stream, z.Format(opt.from).c_str(), z.Format(opt.to).c_str());
  // The lead describes the first written frame, so it is printed only if there is an output. The
  // manifest gives lead_s in either case.
  if (!r.outputs.empty()) Appendf(out, "  first frame %.3f s before the window's start (its keyframe)\n", Secs(r.lead));
  for (const ExportOutput& o : r.outputs)
    Appendf(out, "  wrote %s  %s  %s  %s, %dx%d %s%s, %llu frames, %llu bytes\n", o.path.c_str(),
            z.Format(o.start).c_str(), z.Format(o.end).c_str(), FormatDuration(o.end - o.start).c_str(), o.width,
            o.height, o.codec.c_str(), o.audio ? " with audio" : "", (unsigned long long)o.frames,
            (unsigned long long)o.bytes);
  size_t at = out.size();
  for (const ExportGap& g : r.gaps)
    Appendf(out, "  gap       %s  %s  %s\n", z.Format(g.start).c_str(), z.Format(g.end).c_str(),
            FormatDuration(g.end - g.start).c_str());
  Paint(out, at, Hue::kGap);
  at = out.size();
  for (const ExportOverlap& o : r.overlaps)
    Appendf(out, "  overlap   %s  %s  %s: written from %s, skipped in %s\n", z.Format(o.start).c_str(),
            z.Format(o.end).c_str(), FormatDuration(o.end - o.start).c_str(), o.kept.c_str(), o.skipped.c_str());
  Paint(out, at, Hue::kOverlap);
  size_t used = 0, unread = 0;
  for (const ExportSource& s : sources) {
    used += s.used;
    // An empty verdict marks a source that was not read; the comparison adds 1 for each of these.
    unread += s.verdict.empty();
  }
  Appendf(out, "  %zu source files, %zu used\n", sources.size(), used);
  if (unread) Appendf(out, "  %zu source files not read: the export stopped before them\n", unread);
  for (const ExportSource& s : sources) {
    // Unread sources are already covered by the count above, and an "ok" without a reason has
    // nothing to tell. An "ok" with a reason is still listed, but not painted as damaged.
    if (s.verdict.empty() || (s.verdict == "ok" && s.reason.empty())) continue;
    at = out.size();
    Appendf(out, "  %-10s %s: %s%s\n", s.verdict.c_str(), s.path.c_str(), s.reason.c_str(),
            s.used ? "" : " (left out)");
    if (s.verdict != "ok") Paint(out, at, Hue::kDamaged);
  }
  at = out.size();
  for (const ExportMissing& m : r.missing)
    Appendf(out, "  left out  %s  %s  %s  %s\n", z.Format(m.start).c_str(), z.Format(m.end).c_str(),
            FormatDuration(m.end - m.start).c_str(), m.path.c_str());
  Paint(out, at, Hue::kDamaged);
  // An error takes precedence over the note that nothing could be played. It can follow "wrote"
  // lines, since outputs finished before the stop are still listed.
  if (!r.error.empty())
    Appendf(out, "  stopped: %s\n", r.error.c_str());
  else if (r.outputs.empty())
    Appendf(out, "  nothing of the window can be played: no file written\n");
  return out;
}

namespace {

// Appends the rows of one stream to arrays shared by all streams. Each row repeats channel and
// stream, because nothing else in the flat arrays tells which stream it came from.
void AddStream(Json& outputs, Json& used, Json& gaps, Json& overlaps, Json& missing, const StreamExport& e) {
  const Zone& z = e.opt.zone;
  const ExportResult& r = e.result;
  for (const ExportOutput& o : r.outputs)
    outputs.push_back(Json{{"path", o.path},
                           {"channel", e.opt.channel},
                           {"stream", e.opt.stream},
                           {"start", WithMs(z, o.start)},
                           {"end", WithMs(z, o.end)},
                           {"duration_s", Secs(o.end - o.start)},
                           {"bytes", o.bytes},
                           {"sha256", o.sha256},
                           {"frames", o.frames},
                           {"codec", o.codec},
                           {"width", o.width},
                           {"height", o.height},
                           {"audio", o.audio}});
  for (const ExportSource& s : e.sources) {
    Json j{{"path", s.path},
           {"channel", e.opt.channel},
           {"stream", e.opt.stream},
           {"bytes", s.length},
           {"sha256", s.sha256.empty() ? Json(nullptr) : Json(s.sha256)},
           {"verdict", s.verdict.empty() ? Json(nullptr) : Json(s.verdict)},
           {"named_start", z.Format(s.start)},
           {"named_end", z.Format(s.end)},
           {"used", s.used}};
    // An unused source has no used range, so both keys stay present with null instead of showing a
    // meaningless time. An empty hash or verdict above is treated the same way, while an empty
    // reason stays an empty string.
    j["used_from"] = s.used ? Json(z.Format(s.used_from)) : Json(nullptr);
    j["used_to"] = s.used ? Json(z.Format(s.used_to)) : Json(nullptr);
    j["reason"] = s.reason;
    j["left_out"] = s.left_out;
    j["changed"] = s.changed;
    used.push_back(j);
  }
  // Gap and overlap bounds go through plain Format, without the milliseconds that outputs and
  // left-out ranges get from WithMs; duration_s still carries the fraction.
  for (const ExportGap& g : r.gaps)
    gaps.push_back(Json{{"channel", e.opt.channel},
                        {"stream", e.opt.stream},
                        {"start", z.Format(g.start)},
                        {"end", z.Format(g.end)},
                        {"duration_s", Secs(g.end - g.start)}});
  for (const ExportOverlap& o : r.overlaps)
    overlaps.push_back(Json{{"channel", e.opt.channel},
                            {"stream", e.opt.stream},
                            {"start", z.Format(o.start)},
                            {"end", z.Format(o.end)},
                            {"duration_s", Secs(o.end - o.start)},
                            {"written_from", o.kept},
                            {"skipped_in", o.skipped}});
  for (const ExportMissing& m : r.missing)
    missing.push_back(Json{{"channel", e.opt.channel},
                           {"stream", e.opt.stream},
                           {"start", WithMs(z, m.start)},
                           {"end", WithMs(z, m.end)},
                           {"duration_s", Secs(m.end - m.start)},
                           {"path", m.path},
                           {"reason", m.reason}});
}

}  // namespace

// The window is passed separately from the streams, so the document can be built even when the
// list is empty: channel and stream are then null and the lists are empty.
std::string ExportJson(const std::vector<StreamExport>& streams, const ExportOptions& window) {
  // Each starts as an explicit array, so a list that receives no rows is still written as an empty
  // list.
  Json outputs = Json::array(), used = Json::array(), gaps = Json::array(), overlaps = Json::array(),
       missing = Json::array(), list = Json::array();
  std::string error;
  Ms lead = 0;
  for (const StreamExport& e : streams) {
    AddStream(outputs, used, gaps, overlaps, missing, e);
    list.push_back(Json{{"channel", e.opt.channel}, {"stream", e.opt.stream}, {"lead_s", Secs(e.result.lead)}});
    // Only the first error in stream order reaches the document: with "", "a" and "b" the result
    // is "a".
    if (error.empty()) error = e.result.error;
    // The top-level lead is the largest of all streams: 400 ms and 1200 ms give 1200 ms. Each
    // stream's own value stays in its "streams" entry.
    lead = std::max(lead, e.result.lead);
  }
  // The window and the choices are the same for every stream.
  const ExportOptions& first = window;
  const Zone& z = first.zone;
  // Top-level channel and stream have a single value only when there is exactly one stream. The
  // test also guards the front() calls below, which must not run on an empty vector.
  bool one = streams.size() == 1;
  Json doc{{"schema", "kwfs-export/1"},
           {"channel", one ? Json(streams.front().opt.channel) : Json(nullptr)},
           {"stream", one ? Json(streams.front().opt.stream) : Json(nullptr)},
           {"streams", list},
           {"window", Json{{"from", z.Format(first.from)}, {"to", z.Format(first.to)}, {"time_zone", z.Name()}}},
           {"gaps_mode", first.keep_gaps ? "keep" : "split"},
           {"lead_s", Secs(lead)},
           {"outputs", outputs},
           {"sources", used},
           {"gaps", gaps},
           {"overlaps", overlaps},
           {"left_out", missing},
           {"error", error.empty() ? Json(nullptr) : Json(error)}};
  return JsonText(doc);
}

// Wraps a single stream in a list of one and uses its options as the window too, so both forms
// share one layout and the top-level channel and stream are filled in.
std::string ExportJson(const ExportOptions& opt, const std::vector<ExportSource>& sources, const ExportResult& r) {
  return ExportJson(std::vector<StreamExport>{StreamExport{opt, sources, r}}, opt);
}

}  // namespace kwfs
