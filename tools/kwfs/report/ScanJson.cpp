// The scan report as one JSON document, schema "kwfs-scan/1" (docs/schema-kwfs-scan.md). Keys
// keep the order written here; new keys may be added, none renamed or removed.

#include "report/ScanJson.h"

namespace kwfs {
namespace {

// Division drops the fraction, so 1999 ms is written as 1. Lengths are cut one at a time: two gaps
// of 1500 ms each read 1, while a total of 3000 ms reads 3, so rows need not add up to the totals.
int64_t Secs(Ms d) { return d / kSecond; }

// The --min-gap as given: a whole number of seconds stays an integer, and
// 1.5 is not cut to 1, which would name a filter other than the one applied.
Json MinGap(Ms d) { return d % kSecond == 0 ? Json(Secs(d)) : Json((double)d / kSecond); }

Json SpanJson(const Zone& z, const Span& s) {
  return Json{{"start", z.Format(s.start)}, {"end", z.Format(s.end)}, {"duration_s", Secs(s.Length())}};
}

// Starts from StreamFacts, so a stream's facts come before its lists, and the HTML page, which
// calls the same function, repeats them unchanged.
Json StreamJson(const ScanOptions& opt, const StreamReport& s) {
  const Zone& z = opt.zone;
  Json j = StreamFacts(z, s);
  Json spans = Json::array(), gaps = Json::array(), overlaps = Json::array();
  for (const Span& x : s.spans) spans.push_back(SpanJson(z, x));
  for (const Span& x : s.gaps) gaps.push_back(SpanJson(z, x));
  for (const Overlap& o : s.overlaps) {
    // The overlap reuses the span's three keys and adds the two file names as a pair, in the order
    // first, second.
    Json e = SpanJson(z, o.span);
    e["files"] = Json::array({o.first, o.second});
    overlaps.push_back(e);
  }
  j["spans"] = spans;
  j["gaps"] = gaps;
  j["overlaps"] = overlaps;
  // Without a summary the key is absent from the stream, not null; one that was asked for but has
  // no buckets gives an empty array. The document's own "summary" key, set in WriteJson, is null
  // in the first case.
  if (opt.summary != SummaryKind::kNone) {
    Json rows = Json::array();
    for (const Bucket& b : s.summary) {
      Json e = SpanJson(z, b.span);
      e["recorded_s"] = Secs(b.recorded);
      // A fraction, not a percentage, taken from the milliseconds before they are cut to seconds:
      // 900000 of 3600000 gives 0.25. The casts keep the division from being done in integers, and
      // a bucket of no length gives 0.0 instead of dividing by zero.
      e["share"] = b.span.Length() > 0 ? (double)b.recorded / (double)b.span.Length() : 0.0;
      e["files"] = b.files;
      e["bytes"] = b.bytes;
      e["folded"] = b.folded;
      rows.push_back(e);
    }
    j["summary"] = rows;
  }
  return j;
}

// A channel or stream filter: null for every one, the number for one, the
// list for several.
Json NumbersOrNull(const NumberSet& s) {
  // The order matters: a set that takes every number is settled first, then a zero from Single()
  // means there is no one number to name, and the list is written.
  if (s.All()) return Json(nullptr);
  if (int one = s.Single()) return Json(one);
  return Json(s.List());
}

// Repeats the filters in force, so a reader can tell a stream that was filtered out from one that
// does not exist. An unset type is the zero character and becomes null; a set one is written as a
// string of one character.
Json Filters(const ScanOptions& opt) {
  const Zone& z = opt.zone;
  return Json{{"channel", NumbersOrNull(opt.channels)},
              {"stream", NumbersOrNull(opt.streams)},
              {"from", TimeOrNull(z, opt.have_from, opt.from)},
              {"to", TimeOrNull(z, opt.have_to, opt.to)},
              {"type", opt.type ? Json(std::string(1, opt.type)) : Json(nullptr)},
              {"min_gap_s", MinGap(opt.min_gap)}};
}

}  // namespace

// The flag alone decides; t is not looked at when it is false, so callers may pass a time that was
// never set.
Json TimeOrNull(const Zone& z, bool have, Ms t) { return have ? Json(z.Format(t)) : Json(nullptr); }

Json StreamFacts(const Zone& z, const StreamReport& s) {
  // A stream without spans has no first start or last end to show: both become null and
  // retained_days 0.0. Otherwise retained_days runs from the first start to the last end with the
  // gaps counted in, so 36 hours give 1.5.
  bool any = !s.spans.empty();
  return Json{{"name", s.Name()},
              {"channel", s.channel},
              {"stream", s.stream},
              {"files", s.files},
              {"bytes", s.bytes},
              {"first_start", TimeOrNull(z, any, s.first_start)},
              {"last_end", TimeOrNull(z, any, s.last_end)},
              {"recorded_s", Secs(s.recorded)},
              {"gap_s", Secs(s.gap_total)},
              {"overlap_s", Secs(s.overlap_total)},
              {"retained_days", any ? (double)(s.last_end - s.first_start) / (double)kDay : 0.0}};
}

Json PictureJson(const Zone& z, const PictureReport& p) {
  return Json{{"channel", p.channel},
              {"files", p.files},
              {"bytes", p.bytes},
              {"first", z.Format(p.first)},
              {"last", z.Format(p.last)}};
}

Json TotalsJson(const Zone& z, const ScanReport& r) {
  // Here a last end of 0 stands for no recording at all, where StreamFacts looks at the spans and
  // DiskJson at the file count.
  bool any = r.last_end != 0;
  return Json{{"streams", r.streams.size()},
              {"files", r.files},
              {"bytes", r.bytes},
              {"first_start", TimeOrNull(z, any, r.first_start)},
              {"last_end", TimeOrNull(z, any, r.last_end)},
              {"recorded_s", Secs(r.recorded)},
              {"gap_s", Secs(r.gap_total)},
              {"overlap_s", Secs(r.overlap_total)},
              {"pictures", r.picture_files},
              {"picture_bytes", r.picture_bytes},
              {"unparsed", r.unparsed}};
}

// The sizes are null when the file system was not read, which keeps that apart from a disk with 0
// bytes free.
Json DiskJson(const Zone& z, const DiskReport& d) {
  return Json{{"disk", d.number},
              {"root", d.root},
              {"files", d.files},
              {"bytes", d.bytes},
              {"first_start", TimeOrNull(z, d.files > 0, d.first_start)},
              {"last_end", TimeOrNull(z, d.files > 0, d.last_end)},
              {"fs_size", d.have_fs ? Json(d.fs_size) : Json(nullptr)},
              {"fs_free", d.have_fs ? Json(d.fs_free) : Json(nullptr)}};
}

std::string WriteJson(const ScanOptions& opt, const ScanReport& r) {
  const Zone& z = opt.zone;
  Json doc{{"schema", "kwfs-scan/1"}, {"tz", z.Name()}, {"filters", Filters(opt)}};
  // With gaps only, the document ends here: schema, tz, filters and one flat list over all
  // streams, without disks, streams or totals.
  if (opt.gaps_only) {
    Json gaps = Json::array();
    for (const StreamReport& s : r.streams)
      for (const Span& g : s.gaps) {
        Json e{{"name", s.Name()}, {"channel", s.channel}, {"stream", s.stream}};
        // Merges the span's keys into the same object, so each gap carries its stream's name and
        // numbers beside start, end and duration_s.
        e.update(SpanJson(z, g));
        gaps.push_back(e);
      }
    doc["gaps"] = gaps;
    return JsonText(doc);
  }
  const char* kind = opt.summary == SummaryKind::kDay ? "day" : opt.summary == SummaryKind::kHour ? "hour" : nullptr;
  doc["summary"] = kind ? Json(kind) : Json(nullptr);
  Json disks = Json::array(), streams = Json::array(), pictures = Json::array();
  for (const DiskReport& d : r.disks) disks.push_back(DiskJson(z, d));
  for (const StreamReport& s : r.streams) streams.push_back(StreamJson(opt, s));
  for (const PictureReport& p : r.pictures) pictures.push_back(PictureJson(z, p));
  doc["disks"] = disks;
  doc["streams"] = streams;
  doc["pictures"] = pictures;
  doc["unparsed"] = Json{{"count", r.unparsed}, {"first", r.unparsed_first}};
  doc["warnings"] = r.warnings;
  doc["totals"] = TotalsJson(z, r);
  return JsonText(doc);
}

}  // namespace kwfs
