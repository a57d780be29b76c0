// ExportReport.cpp: what an export says of itself: the text for people and
// the manifest, schema "kwfs-export/1" (docs/schema-kwfs-export.md). Keys
// keep the order written here; new keys may be added, none renamed or
// removed.
#include "cli/Appendf.h"
#include "export/Export.h"
#include "cli/Json.h"
#include "cli/TermColor.h"

namespace kwfs {
namespace {

double Secs(Ms d) { return (double)d / (double)kSecond; }

}  // namespace

std::string ExportText(const ExportOptions& opt, const std::vector<ExportSource>& sources, const ExportResult& r) {
  const Zone& z = opt.zone;
  std::string out;
  Appendf(out, "C%02dS%02d  %s to %s\n", opt.channel, opt.stream, z.Format(opt.from).c_str(), z.Format(opt.to).c_str());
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
    unread += s.verdict.empty();
  }
  Appendf(out, "  %zu source files, %zu used\n", sources.size(), used);
  if (unread) Appendf(out, "  %zu source files not read: the export stopped before them\n", unread);
  for (const ExportSource& s : sources) {
    if (s.verdict.empty() || (s.verdict == "ok" && s.reason.empty())) continue;
    at = out.size();
    Appendf(out, "  %-10s %s: %s%s\n", s.verdict.c_str(), s.path.c_str(), s.reason.c_str(),
            s.used ? "" : " (left out)");
    if (s.verdict != "ok") Paint(out, at, Hue::kDamaged);
  }
  if (!r.error.empty())
    Appendf(out, "  stopped: %s\n", r.error.c_str());
  else if (r.outputs.empty())
    Appendf(out, "  nothing of the window can be played: no file written\n");
  return out;
}

std::string ExportJson(const ExportOptions& opt, const std::vector<ExportSource>& sources, const ExportResult& r) {
  const Zone& z = opt.zone;
  Json outputs = Json::array(), used = Json::array(), gaps = Json::array(), overlaps = Json::array();
  for (const ExportOutput& o : r.outputs)
    outputs.push_back(Json{{"path", o.path},
                           {"start", z.Format(o.start)},
                           {"end", z.Format(o.end)},
                           {"duration_s", Secs(o.end - o.start)},
                           {"bytes", o.bytes},
                           {"sha256", o.sha256},
                           {"frames", o.frames},
                           {"codec", o.codec},
                           {"width", o.width},
                           {"height", o.height},
                           {"audio", o.audio}});
  for (const ExportSource& s : sources) {
    Json j{{"path", s.path},
           {"bytes", s.length},
           {"sha256", s.sha256.empty() ? Json(nullptr) : Json(s.sha256)},
           {"verdict", s.verdict},
           {"named_start", z.Format(s.start)},
           {"named_end", z.Format(s.end)},
           {"used", s.used}};
    j["used_from"] = s.used ? Json(z.Format(s.used_from)) : Json(nullptr);
    j["used_to"] = s.used ? Json(z.Format(s.used_to)) : Json(nullptr);
    j["reason"] = s.reason;
    used.push_back(j);
  }
  for (const ExportGap& g : r.gaps)
    gaps.push_back(Json{{"start", z.Format(g.start)}, {"end", z.Format(g.end)}, {"duration_s", Secs(g.end - g.start)}});
  for (const ExportOverlap& o : r.overlaps)
    overlaps.push_back(Json{{"start", z.Format(o.start)},
                            {"end", z.Format(o.end)},
                            {"duration_s", Secs(o.end - o.start)},
                            {"written_from", o.kept},
                            {"skipped_in", o.skipped}});
  Json doc{{"schema", "kwfs-export/1"},
           {"channel", opt.channel},
           {"stream", opt.stream},
           {"window", Json{{"from", z.Format(opt.from)}, {"to", z.Format(opt.to)}, {"time_zone", z.Name()}}},
           {"gaps_mode", opt.keep_gaps ? "keep" : "split"},
           {"lead_s", Secs(r.lead)},
           {"outputs", outputs},
           {"sources", used},
           {"gaps", gaps},
           {"overlaps", overlaps},
           {"error", r.error.empty() ? Json(nullptr) : Json(r.error)}};
  return JsonText(doc);
}

}  // namespace kwfs
