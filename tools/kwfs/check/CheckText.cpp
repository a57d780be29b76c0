// CheckText.cpp: the check report for people (per stream: files by verdict,
// named beside playable time, the playable spans and gaps, every file that
// is not ok), as JSON (schema kwfs-check/1, docs/schema-kwfs-check.md), and
// the timeline with the damaged files marked.
#include <cinttypes>
#include <cstdio>

#include "cli/Appendf.h"
#include "check/CheckReport.h"
#include "cli/Json.h"
#include "cli/TermColor.h"
#include "cli/TextEscape.h"

namespace kwfs {
namespace {

using media::Verdict;

// The returned words go into both the text report and the "level" member of the JSON document, so
// changing one changes the JSON output too. A level other than decode or read comes out as
// "default".
const char* LevelName(media::Level l) {
  return l == media::Level::kDecode ? "decode" : l == media::Level::kRead ? "read" : "default";
}

// One decimal, rounded by printf: 2 gives "2.0" and 59.96 gives "60.0".
std::string Secs1(double s) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.1f", s);
  return buf;
}

// Merges the spans and gaps of one stream into a single list in time order. Both vectors must
// already be sorted by start, since each is walked once from the front. With spans 0-10 and 20-30
// and a gap 10-20, the gap waits while the first span is printed, then goes out before the second
// because 10 < 20. Gaps after the last span are printed by the closing loop.
void Spans(const Zone& z, const StreamReport& s, std::string& out) {
  size_t g = 0;
  auto line = [&](const char* what, const Span& x) {
    // The offset is taken before the append, so that Paint starts at this line and leaves the text
    // already in the report uncoloured.
    size_t at = out.size();
    Appendf(out, "  %-9s %s  %s  %s\n", what, z.Format(x.start).c_str(), z.Format(x.end).c_str(),
            FormatDuration(x.Length()).c_str());
    // Made a std::string so that the characters are compared and not the two pointers.
    if (std::string(what) == "gap") Paint(out, at, Hue::kGap);
  };
  for (const Span& x : s.spans) {
    while (g < s.gaps.size() && s.gaps[g].start < x.start) line("gap", s.gaps[g++]);
    line("playable", x);
  }
  while (g < s.gaps.size()) line("gap", s.gaps[g++]);
}

// Prints one file that is not ok; i is an index into r.files, not into r.slots. Streams and
// pictures both use it for their not_ok lists.
void NotOk(const CheckReport& r, size_t i, std::string& out) {
  const CheckedFile& c = r.files[i];
  // Names and the libraries' lines are bytes of the files: shown escaped.
  const std::string path = TerminalText(c.file.path);
  size_t at = out.size();
  // A picture has no duration, so its line shows the verdict and path only. For a recording the
  // playable time has one decimal, while the named length is an integer division by kSecond and
  // drops any part of a second.
  if (c.file.picture)
    Appendf(out, "  %-10s %s\n", media::VerdictName(c.facts.verdict), path.c_str());
  else
    Appendf(out, "  %-10s %7s s of %5" PRId64 " s  %s\n", media::VerdictName(c.facts.verdict),
            Secs1(c.facts.playable_s).c_str(), c.NamedLength() / kSecond, path.c_str());
  if (!c.facts.reason.empty()) Appendf(out, "             %s\n", TerminalText(c.facts.reason).c_str());
  if (c.facts.verdict == Verdict::kNoIndex) Appendf(out, "             kwfs recover can rebuild it\n");
  // Painted last, from the offset saved at the top, so the reason and the recover hint get the
  // same colour as the file's own line.
  Paint(out, at, Hue::kDamaged);
}

void Stream(const CheckOptions& opt, const CheckReport& r, const CheckStream& s, std::string& out) {
  Appendf(out, "%s  channel %d stream %d: %" PRIu64 " files, %s\n", s.Name().c_str(), s.channel, s.stream,
          s.playable.files, CountsText(s.counts).c_str());
  // A stream may have no named report; the line is then left out, and the playable line below
  // stands alone.
  if (s.named)
    Appendf(out, "  named     recorded %s, gaps %s (%zu)\n", FormatDuration(s.named->recorded).c_str(),
            FormatDuration(s.named->gap_total).c_str(), s.named->gaps.size());
  Appendf(out, "  playable  recorded %s, gaps %s (%zu)\n", FormatDuration(s.playable.recorded).c_str(),
          FormatDuration(s.playable.gap_total).c_str(), s.playable.gaps.size());
  Spans(opt.scan.zone, s.playable, out);
  for (size_t i : s.not_ok) NotOk(r, i, out);
  // The entries are indexes into r.files, so a file whose format changed must have its full record
  // there, with the earlier format in `was`.
  for (size_t i : s.changes)
    Appendf(out, "  format    %s from %s (was %s)\n", TerminalText(FormatText(r.files[i].facts)).c_str(),
            TerminalText(r.files[i].file.path).c_str(), TerminalText(r.files[i].was).c_str());
}

// Every verdict gets a key, also when its count is 0, so a reader of the JSON can rely on all of
// them. The loop needs the enum values to run from 0 to kVerdicts - 1.
Json Counts(const VerdictCounts& c) {
  Json j = Json::object();
  for (int v = 0; v < kVerdicts; ++v) j[media::VerdictName((Verdict)v)] = c[v];
  return j;
}

Json SpanJson(const Zone& z, const Span& s) {
  return Json{{"start", z.Format(s.start)}, {"end", z.Format(s.end)}, {"duration_s", s.Length() / kSecond}};
}

// Rounds to milliseconds, halves away from zero. The cast truncates toward zero, so the half must
// carry the sign of s: 12.3456 becomes 12346.1, then 12346, then 12.346; -1.2346 becomes -1235.1,
// then -1235, then -1.235.
Json Seconds(double s) { return Json((double)(int64_t)(s * 1000 + (s >= 0 ? 0.5 : -0.5)) / 1000); }

}  // namespace

std::string WriteCheckText(const CheckOptions& opt, const CheckReport& r) {
  std::string out;
  for (const CheckStream& s : r.streams) {
    Stream(opt, r, s, out);
    out += "\n";
  }
  if (!r.pictures.empty()) {
    out += "pictures\n";
    for (const CheckPictures& p : r.pictures) {
      // The counts hold one number per verdict, so their sum is the number of pictures on the
      // channel.
      uint64_t n = 0;
      for (uint64_t c : p.counts) n += c;
      Appendf(out, "  C%02d  %" PRIu64 " pictures, %s\n", p.channel, n, CountsText(p.counts).c_str());
      for (size_t i : p.not_ok) NotOk(r, i, out);
    }
    out += "\n";
  }
  out += "totals\n";
  Appendf(out, "  checked %zu files: %s\n", r.Checked(), CountsText(r.counts).c_str());
  Appendf(out, "  named recorded %s, playable recorded %s\n", FormatDuration(r.named).c_str(),
          FormatDuration(r.playable).c_str());
  Appendf(out, "  level %s, tolerance %s s\n", LevelName(opt.judge.level), Secs1(opt.judge.tolerance_s).c_str());
  return out;
}

std::string WriteCheckJson(const CheckOptions& opt, const CheckReport& r) {
  const Zone& z = opt.scan.zone;
  Json files = Json::array();
  size_t next = 0;  // into r.files, the files with their full record
  // Lists every slot in order, although r.files holds full records for only some of them. This
  // needs r.files sorted by slot: `next` only moves forward. With full records for slots 2 and 5,
  // slots 0 and 1 are expanded, slot 2 uses r.files[0], slots 3 and 4 are expanded, and slot 5
  // uses r.files[1].
  for (size_t i = 0; i < r.slots.size(); ++i) {
    while (next < r.files.size() && r.files[next].slot < i) ++next;
    const bool full = next < r.files.size() && r.files[next].slot == i;
    // A named local, so that the reference below stays valid for the whole pass; it is left empty
    // when the full record is used instead.
    const CheckedFile expanded = full ? CheckedFile{} : ExpandSlot(r, i);
    const CheckedFile& c = full ? r.files[next] : expanded;
    const media::MediaFacts& f = c.facts;
    // Path and reason go in as they are, without the TerminalText escaping of the text report. An
    // unknown codec or frame rate is null, not an empty string or 0.
    Json j{{"path", c.file.path},
           {"verdict", media::VerdictName(f.verdict)},
           {"named_s", c.file.picture ? 0 : c.NamedLength() / kSecond},
           {"playable_s", Seconds(f.playable_s)},
           {"reason", f.reason},
           {"disk", c.file.disk},
           {"channel", c.file.channel},
           {"stream", c.file.stream},
           {"picture", c.file.picture},
           {"start", z.Format(c.file.start)},
           {"bytes", c.file.length},
           {"codec", f.codec.empty() ? Json(nullptr) : Json(f.codec)},
           {"width", f.width},
           {"height", f.height},
           {"fps", f.fps_num > 0 ? Json((double)f.fps_num / f.fps_den) : Json(nullptr)},
           {"audio", f.audio},
           {"format_changed", !c.was.empty()}};
    files.push_back(j);
  }
  Json streams = Json::array();
  // A stream without a named report gives 0 for both named numbers. Here format_changes is only a
  // count; which files changed is told by format_changed in the files array.
  for (const CheckStream& s : r.streams) {
    Json j{{"name", s.Name()},
           {"channel", s.channel},
           {"stream", s.stream},
           {"files", s.playable.files},
           {"named_s", s.named ? s.named->recorded / kSecond : 0},
           {"playable_s", s.playable.recorded / kSecond},
           {"named_gap_s", s.named ? s.named->gap_total / kSecond : 0},
           {"playable_gap_s", s.playable.gap_total / kSecond},
           {"verdicts", Counts(s.counts)}};
    Json spans = Json::array(), gaps = Json::array();
    for (const Span& x : s.playable.spans) spans.push_back(SpanJson(z, x));
    for (const Span& x : s.playable.gaps) gaps.push_back(SpanJson(z, x));
    j["playable_spans"] = spans;
    j["playable_gaps"] = gaps;
    j["format_changes"] = s.changes.size();
    streams.push_back(j);
  }
  Json pictures = Json::array();
  for (const CheckPictures& p : r.pictures)
    pictures.push_back(Json{{"channel", p.channel}, {"verdicts", Counts(p.counts)}});
  // Level and tolerance are part of the document because the verdicts depend on them.
  Json doc{{"schema", "kwfs-check/1"},
           {"level", LevelName(opt.judge.level)},
           {"tolerance_s", opt.judge.tolerance_s},
           {"tz", z.Name()},
           {"files", files},
           {"streams", streams},
           {"pictures", pictures},
           {"totals", Json{{"files", r.Checked()},
                           {"named_s", r.named / kSecond},
                           {"playable_s", r.playable / kSecond},
                           {"verdicts", Counts(r.counts)},
                           {"all_ok", r.AllOk()}}}};
  return JsonText(doc);
}

// Takes the report non-const because the marks are written into r.scan, which WriteSvg then draws.
std::string WriteCheckSvg(const CheckOptions& opt, CheckReport& r) {
  // The scan's timeline of named time, each damaged file marked over its
  // named span: "damaged" where part of it plays, "lost" where none does.
  for (const CheckStream& s : r.streams) {
    StreamReport* named = nullptr;
    for (StreamReport& n : r.scan.streams)
      if (n.channel == s.channel && n.stream == s.stream) named = &n;
    // Marks need a row of the scan's timeline to sit on; a stream with no matching channel and
    // stream number there is skipped.
    if (!named) continue;
    // Cleared first, so that a second call on the same report does not double the marks.
    named->marks.clear();
    for (size_t i : s.not_ok) {
      const CheckedFile& c = r.files[i];
      // Both tests are needed: a file with a playable verdict but 0 s of playable time still
      // counts as lost.
      const bool some = media::Playable(c.facts.verdict) && c.facts.playable_s > 0;
      named->marks.push_back(
          {{c.file.start, c.file.end},
           some ? "damaged" : "lost",
           std::string(media::VerdictName(c.facts.verdict)) + " " + c.file.path + ": " + c.facts.reason});
    }
  }
  // A copy, so the title set here does not reach the caller's options.
  ScanOptions so = opt.scan;
  so.title = "kwfs check";
  return WriteSvg(so, r.scan);
}

}  // namespace kwfs
