// The scan report as a self-contained HTML page (TimelineHtml.h). The C++
// side only gathers the report into the page's JSON document and fills the
// page template; all drawing and interaction is the page's script
// (the timeline, html/timeline.js, then html/report.js, as one script).
#include "report/TimelineHtml.h"

#include <cstdio>
#include <random>

#include "HtmlAssets.h"
#include "cli/Json.h"
#include "report/ScanJson.h"
#if defined(KWFS_HAVE_MEDIA)
#include <algorithm>

#include "check/CheckReport.h"
#endif

namespace kwfs {
namespace {

// The unit of the page's times: a second when every instant falls on one.
struct Units {
  Ms base = 0;
  Ms unit = kSecond;
  void See(Ms t) {
    if ((t - base) % kSecond != 0) unit = 1;
  }
  void See(const std::vector<Span>& v) {
    for (const Span& s : v) See(s.start), See(s.end);
  }
};

// [start - end of the one before, length] for each span, in units.
Json Pairs(const Units& u, const std::vector<Span>& v) {
  Json out = Json::array();
  Ms prev = u.base;
  for (const Span& s : v) {
    out.push_back((s.start - prev) / u.unit);
    out.push_back(s.Length() / u.unit);
    prev = s.end;
  }
  return out;
}

Json StreamJson(const Zone& z, const Units& u, const StreamReport& s) {
  std::vector<Span> over;
  Json files = Json::array();
  for (const Overlap& o : s.overlaps) {
    over.push_back(o.span);
    files.push_back(Json::array({o.first, o.second}));
  }
  Json j = StreamFacts(z, s);
  j["spans"] = Pairs(u, s.spans);
  j["gaps"] = Pairs(u, s.gaps);
  j["overlaps"] = Pairs(u, over);
  j["overlap_files"] = files;
  return j;
}

// The zone's offsets over [t0, t1] as [[from, offset], ...] in milliseconds,
// the first valid from any time before. Offsets are sampled every hour (or
// finer than a hundred thousandth of the range) and each change is narrowed
// to its second, so the page formats local times exactly as the text report.
Json Offsets(const Zone& z, Ms t0, Ms t1) {
  Json out = Json::array();
  Ms off = z.OffsetAt(t0);
  out.push_back(Json::array({-8640000000000000LL, off}));
  Ms step = std::max<Ms>(kHour, (t1 - t0) / 100000);
  for (Ms t = t0; t < t1; t += step) {
    Ms next = std::min(t + step, t1);
    Ms now = z.OffsetAt(next);
    if (now == off) continue;
    // In whole seconds: offset(lo) == off, offset(hi) == now.
    Ms lo = t / kSecond - (t % kSecond < 0), hi = next / kSecond + (next % kSecond > 0);
    while (hi - lo > 1) {
      Ms mid = lo + (hi - lo) / 2;
      (z.OffsetAt(mid * kSecond) == off ? lo : hi) = mid;
    }
    out.push_back(Json::array({hi * kSecond, now}));
    off = now;
  }
  return out;
}

// The local days of [t0, t1), for the page's day picker; none for one day.
Json Days(const Zone& z, Ms t0, Ms t1) {
  Json out = Json::array();
  if (t1 <= t0 || z.DayStart(t0) == z.DayStart(t1 - 1)) return out;
  for (Ms d = z.DayStart(t0); d < t1; d = z.NextDayStart(d))
    out.push_back(Json{{"label", z.Format(d).substr(0, 10)}, {"start", d}, {"end", z.NextDayStart(d)}});
  return out;
}

// The times the page shows: the window, else first start to last end.
Span PageRange(const ScanOptions& opt, const ScanReport& r) {
  Span w{opt.have_from ? opt.from : r.first_start, opt.have_to ? opt.to : r.last_end};
  if (r.last_end == 0 && !opt.have_from) w = Span{};
  if (w.end <= w.start) w.end = w.start + kHour;
  return w;
}

// The unit of a page of `r`, whose range starts at `base`, that also shows
// the instants of `more`.
Units PageUnits(Ms base, const ScanReport& r, const std::vector<Span>& more) {
  Units u;
  u.base = base;
  for (const StreamReport& s : r.streams) {
    u.See(s.spans);
    u.See(s.gaps);
    for (const Overlap& o : s.overlaps) u.See(o.span.start), u.See(o.span.end);
  }
  u.See(more);
  return u;
}

Json PageData(const ScanOptions& opt, const ScanReport& r, const Units& u) {
  const Zone& z = opt.zone;
  Span range = PageRange(opt, r);
  Ms t0 = range.start, t1 = range.end;

  Json streams = Json::array(), disks = Json::array(), pictures = Json::array();
  for (const StreamReport& s : r.streams) streams.push_back(StreamJson(z, u, s));
  for (const DiskReport& d : r.disks) disks.push_back(DiskJson(z, d));
  for (const PictureReport& p : r.pictures) pictures.push_back(PictureJson(z, p));
  return Json{
      {"schema", "kwfs-html/1"},
      {"kind", "scan"},
      {"tz", TimelineZone(z, t0, t1)},
      {"base", t0},
      {"unit", u.unit},
      {"start", t0},
      {"end", t1},
      {"window", Json{{"from", TimeOrNull(z, opt.have_from, opt.from)}, {"to", TimeOrNull(z, opt.have_to, opt.to)}}},
      {"min_gap_s", (double)opt.min_gap / kSecond},
      {"days", Days(z, t0, t1)},
      {"streams", streams},
      {"disks", disks},
      {"pictures", pictures},
      {"unparsed", r.unparsed},
      {"unparsed_first", r.unparsed_first},
      {"warnings", r.warnings},
      {"totals", TotalsJson(z, r)}};
}

std::string Nonce() {
  std::random_device rd;
  std::string s;
  for (int i = 0; i < 4; ++i) {
    char buf[9];
    snprintf(buf, sizeof buf, "%08x", (unsigned)rd());
    s += buf;
  }
  return s;
}

// The template with each @NAME@ replaced once; replacements are not scanned
// again, so nothing inside them is taken for a placeholder.
std::string Fill(const std::string& tmpl, const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  size_t at = 0;
  while (at < tmpl.size()) {
    size_t open = tmpl.find('@', at);
    if (open == std::string::npos) break;
    size_t close = tmpl.find('@', open + 1);
    if (close == std::string::npos) break;
    std::string key = tmpl.substr(open + 1, close - open - 1);
    const std::string* value = nullptr;
    for (const auto& kv : values)
      if (kv.first == key) value = &kv.second;
    if (!value) {
      out.append(tmpl, at, open + 1 - at);
      at = open + 1;
      continue;
    }
    out.append(tmpl, at, open - at);
    out += *value;
    at = close + 1;
  }
  out.append(tmpl, at, std::string::npos);
  return out;
}

std::string Page(const Json& data) {
  return Fill(kHtmlPage, {{"NONCE", Nonce()},
                          {"STYLE", kHtmlStyle},
                          {"SCRIPT", std::string(kHtmlTimeline) + "\n" + kHtmlScript},
                          {"DATA", ScriptSafeJson(data)}});
}

}  // namespace

Json TimelineZone(const Zone& z, Ms t0, Ms t1) {
  Ms margin = (t1 - t0) / 10 + 2 * kDay;
  return Json{{"name", z.Name()}, {"utc", z.IsUtc()}, {"offsets", Offsets(z, t0 - margin, t1 + margin)}};
}

std::string WriteHtml(const ScanOptions& opt, const ScanReport& r) {
  Span range = PageRange(opt, r);
  return Page(PageData(opt, r, PageUnits(range.start, r, {range})));
}

#if defined(KWFS_HAVE_MEDIA)
namespace {

// The verdict, then its reason when it has one.
std::string Problem(const CheckedFile& c) {
  std::string s = media::VerdictName(c.facts.verdict);
  if (!c.facts.reason.empty()) s += ": " + c.facts.reason;
  return s;
}

Json DamagedFile(const Zone& z, const CheckedFile& c) {
  return Json{{"path", c.file.path},
              {"reason", Problem(c)},
              {"verdict", media::VerdictName(c.facts.verdict)},
              {"start", z.Format(c.file.start)},
              {"named_s", c.NamedLength() / kSecond},
              {"playable_s", c.facts.playable_s}};
}

}  // namespace

std::string WriteCheckHtml(const CheckOptions& opt, const CheckReport& r) {
  const Zone& z = opt.scan.zone;
  // Each stream's damaged files over their named time, in time order.
  std::vector<std::vector<size_t>> damaged(r.streams.size());
  std::vector<Span> marks;
  for (size_t k = 0; k < r.streams.size(); ++k) {
    damaged[k] = r.streams[k].not_ok;
    std::stable_sort(damaged[k].begin(), damaged[k].end(),
                     [&](size_t a, size_t b) { return r.files[a].file.start < r.files[b].file.start; });
    for (size_t i : damaged[k]) marks.push_back({r.files[i].file.start, r.files[i].file.end});
    marks.insert(marks.end(), r.streams[k].playable.spans.begin(), r.streams[k].playable.spans.end());
    marks.insert(marks.end(), r.streams[k].playable.gaps.begin(), r.streams[k].playable.gaps.end());
  }
  Span range = PageRange(opt.scan, r.scan);
  marks.push_back(range);
  Units u = PageUnits(range.start, r.scan, marks);
  Json data = PageData(opt.scan, r.scan, u);
  data["kind"] = "check";

  // Damaged files of a stream the scan has no row for, and damaged pictures,
  // are listed without a place on the timeline.
  Json unplaced = Json::array();
  for (size_t k = 0; k < r.streams.size(); ++k) {
    const CheckStream& cs = r.streams[k];
    Json* row = nullptr;
    for (Json& s : data["streams"])
      if (s["channel"] == cs.channel && s["stream"] == cs.stream) row = &s;
    std::vector<Span> spans, none;
    Json files = Json::array();
    for (size_t i : damaged[k]) {
      spans.push_back({r.files[i].file.start, r.files[i].file.end});
      if (r.files[i].PlayableLength() == 0) none.push_back(spans.back());
      files.push_back(DamagedFile(z, r.files[i]));
    }
    if (!row) {
      for (Json& f : files) f["stream"] = cs.Name(), unplaced.push_back(f);
      continue;
    }
    // The bar is the time that plays, and the gaps are where nothing
    // plays; the names' spans and gaps stay beside them.
    (*row)["named_spans"] = (*row)["spans"];
    (*row)["named_gaps"] = (*row)["gaps"];
    (*row)["named_gap_s"] = (*row)["gap_s"];
    (*row)["spans"] = Pairs(u, cs.playable.spans);
    (*row)["gaps"] = Pairs(u, cs.playable.gaps);
    (*row)["gap_s"] = cs.playable.gap_total / kSecond;
    (*row)["playable_s"] = cs.playable.recorded / kSecond;
    (*row)["verdicts"] = CountsText(cs.counts);
    // Every damaged file, and of them those of which nothing plays.
    (*row)["damaged"] = Pairs(u, spans);
    (*row)["damaged_none"] = Pairs(u, none);
    (*row)["damaged_files"] = files;
  }
  for (const CheckPictures& p : r.pictures)
    for (size_t i : p.not_ok) {
      Json f = DamagedFile(z, r.files[i]);
      char name[16];
      snprintf(name, sizeof name, "C%02d picture", p.channel);
      f["stream"] = name;
      unplaced.push_back(f);
    }
  data["damaged_unplaced"] = unplaced;
  Ms playable_gaps = 0;
  for (const CheckStream& cs : r.streams) playable_gaps += cs.playable.gap_total;
  data["totals"]["named_gap_s"] = data["totals"]["gap_s"];
  data["totals"]["gap_s"] = playable_gaps / kSecond;
  data["totals"]["playable_s"] = r.playable / kSecond;
  data["totals"]["checked"] = r.Checked();
  data["totals"]["verdicts"] = CountsText(r.counts);
  return Page(data);
}
#endif

}  // namespace kwfs
