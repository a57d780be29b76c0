// kwfs scan --summary and the timeline picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "Run.h"

using kwtest::Count;
using kwtest::Kwfs;
using kwtest::ReadAll;
using kwtest::VideoPath;
using kwtest::WriteFile;
using Json = nlohmann::json;

namespace {

// Hour files from `from` for `hours` hours, skipping the hours in `skip`.
void Hours(const std::string& root, const std::string& day, int from, int hours, std::vector<int> skip = {}) {
  // day is "YYYYMMDD"; hours may run into the next days.
  int y = std::stoi(day.substr(0, 4)), m = std::stoi(day.substr(4, 2)), d = std::stoi(day.substr(6, 2));
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int h = from; h < from + hours; ++h) {
    if (std::find(skip.begin(), skip.end(), h) != skip.end()) continue;
    int dd = d + h / 24, mm = m, hh = h % 24;
    while (dd > mdays[mm - 1]) {
      dd -= mdays[mm - 1];
      ++mm;
    }
    char start[32];
    snprintf(start, sizeof start, "%04d%02d%02dT%02d0000", y, mm, dd, hh);
    WriteFile(root + "/" + VideoPath(1, 1, start, 3600), 100);
  }
}

// The Windows build has no tz database: it refuses zone names and says why.
bool NoZoneNames() {
#if defined(_WIN32)
  kwtest::Result r = Kwfs({"scan", ".", "--tz", "Europe/Berlin"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("need a tz database"), std::string::npos) << r.err;
  return true;
#else
  return false;
#endif
}

Json Summary(const std::string& root, const std::string& kind, const std::string& tz) {
  kwtest::Result r = Kwfs({"scan", root, "--json", "--summary", kind, "--tz", tz});
  EXPECT_EQ(r.code, 0) << r.err;
  Json doc = Json::parse(r.out);
  EXPECT_EQ(doc["summary"], kind);
  EXPECT_EQ(doc["tz"], tz);
  return doc["streams"][0]["summary"];
}

// Berlin moves its clocks forward on 2021-03-28 (01:00 UTC) and back on
// 2021-10-31; Sydney moves back on 2021-04-04 (16:00 UTC the day before) and
// forward on 2021-10-03.
TEST(KwfsSummary, DaysOfTwentyThreeAndTwentyFiveHours) {
  if (NoZoneNames()) return;
  std::string spring = kwtest::TempDir("berlin");
  // 2021-03-26 23:00 UTC (27th 00:00 in Berlin) for 71 hours, less one hour.
  Hours(spring, "20210326", 23, 71, {23 + 30});
  Json rows = Summary(spring, "day", "Europe/Berlin");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["start"], "2021-03-27T00:00:00+01:00");
  EXPECT_EQ(rows[0]["duration_s"], 24 * 3600);
  EXPECT_EQ(rows[1]["start"], "2021-03-28T00:00:00+01:00");
  EXPECT_EQ(rows[1]["end"], "2021-03-29T00:00:00+02:00");
  EXPECT_EQ(rows[1]["duration_s"], 23 * 3600);
  EXPECT_EQ(rows[1]["recorded_s"], 22 * 3600);  // one hour missing
  EXPECT_EQ(rows[1]["files"], 22);
  EXPECT_EQ(rows[1]["bytes"], 2200);
  EXPECT_NEAR(rows[1]["share"].get<double>(), 22.0 / 23.0, 1e-9);
  EXPECT_EQ(rows[2]["duration_s"], 24 * 3600);
  EXPECT_EQ(rows[2]["recorded_s"], 24 * 3600);
  EXPECT_DOUBLE_EQ(rows[2]["share"].get<double>(), 1.0);

  std::string autumn = kwtest::TempDir("sydney");
  // 2021-04-02 13:00 UTC (3rd 00:00 in Sydney, +11:00) for 72 hours.
  Hours(autumn, "20210402", 13, 72);
  rows = Summary(autumn, "day", "Australia/Sydney");
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0]["start"], "2021-04-03T00:00:00+11:00");
  EXPECT_EQ(rows[1]["start"], "2021-04-04T00:00:00+11:00");
  EXPECT_EQ(rows[1]["end"], "2021-04-05T00:00:00+10:00");
  EXPECT_EQ(rows[1]["duration_s"], 25 * 3600);
  EXPECT_EQ(rows[1]["recorded_s"], 25 * 3600);
}

TEST(KwfsSummary, HoursAcrossTheChange) {
  std::string spring = kwtest::TempDir("berlin-hours");
  Hours(spring, "20210327", 23, 3);  // 23:00 to 02:00 UTC
  Json rows;
  if (!NoZoneNames()) {
    rows = Summary(spring, "hour", "Europe/Berlin");
    ASSERT_EQ(rows.size(), 3u);
    // 00:00+01:00, 01:00+01:00, then 03:00+02:00: 02:00 never happens.
    EXPECT_EQ(rows[0]["start"], "2021-03-28T00:00:00+01:00");
    EXPECT_EQ(rows[1]["start"], "2021-03-28T01:00:00+01:00");
    EXPECT_EQ(rows[2]["start"], "2021-03-28T03:00:00+02:00");
    for (const Json& r : rows) EXPECT_EQ(r["recorded_s"], 3600);
  }

  // A fixed offset and UTC take the names' hours as they are.
  rows = Summary(spring, "hour", "UTC");
  EXPECT_EQ(rows[0]["start"], "2021-03-27T23:00:00Z");
  rows = Summary(spring, "hour", "+05:30");
  EXPECT_EQ(rows[0]["start"], "2021-03-28T04:00:00+05:30");
  EXPECT_EQ(rows[0]["recorded_s"], 1800);  // 04:30 to 05:00 local
}

TEST(KwfsSummary, TextRowsShowShares) {
  std::string d = kwtest::TempDir("text-summary");
  Hours(d, "20200305", 0, 6, {2, 3});
  kwtest::Result r = Kwfs({"scan", d, "--summary", "day"});
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("  day summary (UTC):\n"
                       "    2020-03-05T00:00:00Z  1d 00:00:00 recorded 04:00:00     16.7%       4 files  400 B\n"),
            std::string::npos)
      << r.out;
}

// Lord Howe Island moves its clocks by half an hour: forward on 2020-10-04
// at 02:00 (+10:30, 15:30 UTC the day before) to 02:30 (+11:00), back on
// 2020-04-05 at 02:00 (+11:00, 15:00 UTC the day before) to 01:30 (+10:30).
// The hour in which the clock moves is two rows, cut at the change, and a
// file is counted in the row that holds its recorded minute.
TEST(KwfsSummary, HalfHourClockChanges) {
  if (NoZoneNames()) return;
  struct Case {
    const char* start;  // UTC, as in the name
    const char* row;    // its row's start and end
    const char* row_end;
  };
  const Case cases[] = {
      {"20201003T154000", "2020-10-04T02:30:00+11:00", "2020-10-04T03:00:00+11:00"},  // 02:40+11:00
      {"20201003T151000", "2020-10-04T01:00:00+10:30", "2020-10-04T02:30:00+11:00"},  // 01:40+10:30
      {"20200404T151000", "2020-04-05T01:30:00+10:30", "2020-04-05T02:00:00+10:30"},  // 01:40+10:30
      {"20200404T144000", "2020-04-05T01:00:00+11:00", "2020-04-05T01:30:00+10:30"},  // 01:40+11:00
  };
  for (const Case& c : cases) {
    std::string d = kwtest::TempDir(std::string("lord-howe-") + c.start);
    WriteFile(d + "/" + VideoPath(1, 1, c.start, 60), 100);
    Json rows = Summary(d, "hour", "Australia/Lord_Howe");
    ASSERT_EQ(rows.size(), 1u) << c.start << rows.dump();
    EXPECT_EQ(rows[0]["start"], c.row) << c.start;
    EXPECT_EQ(rows[0]["end"], c.row_end) << c.start;
    EXPECT_EQ(rows[0]["files"], 1) << c.start;
    EXPECT_EQ(rows[0]["recorded_s"], 60) << c.start;
  }
}

// One stray file far from the rest (dated 2000 beside recordings of 2063):
// the empty hours between are one folded row, in text and in JSON.
TEST(KwfsSummary, EmptyRowsAreFolded) {
  std::string d = kwtest::TempDir("stray");
  WriteFile(d + "/" + VideoPath(1, 1, "20000101T000000", 0), 0);
  Hours(d, "20630101", 0, 2);
  kwtest::Result r = Kwfs({"scan", d, "--summary", "hour"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("  hour summary (UTC):\n"
                       "    2000-01-01T00:00:00Z  01:00:00  recorded 00:00:00      0.0%       1 files  0 B\n"
                       "    no recording from 2000-01-01T01:00:00Z to 2063-01-01T00:00:00Z\n"
                       "    2063-01-01T00:00:00Z  01:00:00  recorded 01:00:00    100.0%       1 files  100 B\n"
                       "    2063-01-01T01:00:00Z  01:00:00  recorded 01:00:00    100.0%       1 files  100 B\n\n"),
            std::string::npos)
      << r.out;
  Json rows = Summary(d, "hour", "UTC");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1]["folded"], true);
  EXPECT_EQ(rows[1]["start"], "2000-01-01T01:00:00Z");
  EXPECT_EQ(rows[1]["end"], "2063-01-01T00:00:00Z");
  EXPECT_EQ(rows[1]["recorded_s"], 0);
  EXPECT_EQ(rows[1]["files"], 0);
  for (size_t i : {0, 2, 3}) EXPECT_EQ(rows[i]["folded"], false) << i;
}

// --from and --to as people type them: minutes without seconds, a space for
// the T. A clock time a zone skips or shows twice is taken one way and said
// on standard error with both readings; anything else unclear is refused.
TEST(KwfsTimes, TypedTimesAndClockChanges) {
  const std::string d = kwtest::TempDir("typed-times");
  struct Case {
    const char* tz;
    const char* from;
    const char* taken;  // nullptr: a usage error
    const char* note;   // on standard error, "" for none
  };
  const Case cases[] = {
    {"UTC", "2020-03-05T14:05", "2020-03-05T14:05:00Z", ""},
    {"UTC", "2020-03-05 14:05", "2020-03-05T14:05:00Z", ""},
    {"UTC", "2020-03-05 14:05:07", "2020-03-05T14:05:07Z", ""},
    {"+08:00", "2020-03-05 14:05+01:00", "2020-03-05T21:05:00+08:00", ""},
    {"UTC", "2020-03-05T1405", nullptr, ""},
    {"UTC", "2020-03-05T14:5", nullptr, ""},
    {"UTC", "2020-03-05T14", nullptr, ""},
    {"UTC", "2020-03-05  14:05", nullptr, ""},
    {"UTC", "2020-03-05T14:05:", nullptr, ""},
    {"UTC", "2020-03-05 ", nullptr, ""},
#if !defined(_WIN32)
    {"Europe/Berlin", "2020-03-29T02:30", "2020-03-29T03:00:00+02:00",
     "kwfs: warning: --from: 2020-03-29T02:30:00 does not exist in Europe/Berlin (the clock skips it): "
     "2020-03-29T02:30:00+01:00 is 2020-03-29T03:30:00+02:00, 2020-03-29T02:30:00+02:00 is "
     "2020-03-29T01:30:00+01:00; taken: 2020-03-29T03:00:00+02:00, when the clock jumps (give an offset to "
     "choose)\n"},
    {"Europe/Berlin", "2020-10-25 02:30", "2020-10-25T02:30:00+02:00",
     "kwfs: warning: --from: 2020-10-25T02:30:00 occurs twice in Europe/Berlin: 2020-10-25T02:30:00+02:00 and "
     "2020-10-25T02:30:00+01:00; taken: the earlier, 2020-10-25T02:30:00+02:00 (give an offset to choose)\n"},
    {"Europe/Berlin", "2020-10-25T02:30+01:00", "2020-10-25T02:30:00+01:00", ""},
    {"Europe/Berlin", "2020-10-25T03:30", "2020-10-25T03:30:00+01:00", ""},
#endif
  };
  for (const Case& c : cases) {
    kwtest::Result r = Kwfs({"scan", d, "--json", "--tz", c.tz, "--from", c.from});
    if (!c.taken) {
      EXPECT_EQ(r.code, 1) << c.from;
      EXPECT_NE(r.err.find("--from: '" + std::string(c.from) + "' is not a time"), std::string::npos) << r.err;
      continue;
    }
    ASSERT_EQ(r.code, 0) << c.from << r.err;
    EXPECT_EQ(Json::parse(r.out)["filters"]["from"], c.taken) << c.from;
    EXPECT_EQ(r.err, c.note) << c.from;
  }
}

// A file that ends exactly where the window starts holds nothing of it and
// is not selected; the one that starts there is.
TEST(KwfsWindow, AFileEndingAtTheStartIsNotSelected) {
  const std::string d = kwtest::TempDir("window-touch");
  WriteFile(d + "/" + VideoPath(1, 1, "20200305T140000", 300), 10);  // 14:00 to 14:05
  WriteFile(d + "/" + VideoPath(1, 1, "20200305T140500", 300), 20);  // 14:05 to 14:10
  kwtest::Result r = Kwfs({"scan", d, "--json", "--from", "2020-03-05T14:05:00Z", "--to", "2020-03-05T14:05:01Z"});
  ASSERT_EQ(r.code, 0) << r.err;
  Json doc = Json::parse(r.out);
  EXPECT_EQ(doc["totals"]["files"], 1);
  EXPECT_EQ(doc["totals"]["bytes"], 20);
}

// The rows follow the --from/--to window, and reach the row of every file
// counted: one that starts at --to, or after the last recorded moment.
TEST(KwfsSummary, RowsFollowTheWindowAndEveryFile) {
  std::string d = kwtest::TempDir("window-rows");
  WriteFile(d + "/" + VideoPath(1, 1, "20200305T100000", 3600), 100);  // 10:00 to 11:00
  WriteFile(d + "/" + VideoPath(1, 1, "20200305T114500", 0), 10);      // nothing recorded
  WriteFile(d + "/" + VideoPath(1, 1, "20200305T140000", 600), 1);     // starts at --to
  kwtest::Result r = Kwfs(
      {"scan", d, "--json", "--summary", "hour", "--from", "2020-03-05T08:00:00Z", "--to", "2020-03-05T14:00:00Z"});
  ASSERT_EQ(r.code, 0) << r.err;
  Json rows = Json::parse(r.out)["streams"][0]["summary"];
  struct Row {
    const char* start;
    const char* end;
    bool folded;
    int files, recorded_s;
  };
  const Row want[] = {
      {"2020-03-05T08:00:00Z", "2020-03-05T10:00:00Z", true, 0, 0},
      {"2020-03-05T10:00:00Z", "2020-03-05T11:00:00Z", false, 1, 3600},
      {"2020-03-05T11:00:00Z", "2020-03-05T12:00:00Z", false, 1, 0},
      {"2020-03-05T12:00:00Z", "2020-03-05T14:00:00Z", true, 0, 0},
      {"2020-03-05T14:00:00Z", "2020-03-05T15:00:00Z", false, 1, 0},
  };
  ASSERT_EQ(rows.size(), std::size(want)) << rows.dump(1);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]["start"], want[i].start) << i;
    EXPECT_EQ(rows[i]["end"], want[i].end) << i;
    EXPECT_EQ(rows[i]["folded"], want[i].folded) << i;
    EXPECT_EQ(rows[i]["files"], want[i].files) << i;
    EXPECT_EQ(rows[i]["recorded_s"], want[i].recorded_s) << i;
  }
  // Without a window: from the first to the last file's row.
  rows = Summary(d, "hour", "UTC");
  ASSERT_EQ(rows.size(), 4u) << rows.dump(1);
  EXPECT_EQ(rows[0]["start"], "2020-03-05T10:00:00Z");
  EXPECT_EQ(rows[2]["start"], "2020-03-05T12:00:00Z");
  EXPECT_EQ(rows[2]["end"], "2020-03-05T14:00:00Z");
  EXPECT_EQ(rows[3]["start"], "2020-03-05T14:00:00Z");
  EXPECT_EQ(rows[3]["recorded_s"], 600);
}

// The characters XML 1.0 allows, decoded from UTF-8 by ranges: false at the
// first byte sequence that is no such character (ill-formed UTF-8, a
// surrogate, beyond U+10FFFF, U+FFFE, U+FFFF, a control character).
bool XmlChars(const std::string& x, std::string& err) {
  for (size_t i = 0; i < x.size();) {
    unsigned c = (unsigned char)x[i];
    size_t n = c < 0x80 ? 1 : c < 0xc0 ? 0 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : c < 0xf8 ? 4 : 0;
    uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
    for (size_t k = 1; n && k < n; ++k) {
      if (i + k >= x.size() || ((unsigned char)x[i + k] & 0xc0) != 0x80)
        n = 0;
      else
        cp = cp << 6 | ((unsigned char)x[i + k] & 0x3f);
    }
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    bool ok = n && cp >= least[n] &&
              (cp == 9 || cp == 10 || cp == 13 || (cp >= 0x20 && cp <= 0xd7ff) || (cp >= 0xe000 && cp <= 0xfffd) ||
               (cp >= 0x10000 && cp <= 0x10ffff));
    if (!ok) {
      err = "no XML character at byte " + std::to_string(i);
      return false;
    }
    i += n;
  }
  return true;
}

// A small checker of XML well-formedness: characters, balanced tags, quoted
// attributes, known entities. Returns the count of elements opened.
size_t CheckXml(const std::string& x, std::string& err) {
  if (!XmlChars(x, err)) return 0;
  std::vector<std::string> stack;
  size_t opened = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] == '&') {
      size_t e = x.find(';', i);
      std::string ent = e == std::string::npos ? "" : x.substr(i, e - i + 1);
      bool ref = ent.size() > 3 && ent[1] == '#' && ent.find_first_not_of("0123456789", 2) == ent.size() - 1;
      if (!ref && ent != "&amp;" && ent != "&lt;" && ent != "&gt;" && ent != "&quot;" && ent != "&apos;") {
        err = "bad entity at " + std::to_string(i);
        return 0;
      }
      continue;
    }
    if (x[i] != '<') continue;
    size_t e = x.find('>', i);
    if (e == std::string::npos) {
      err = "unclosed tag";
      return 0;
    }
    std::string tag = x.substr(i + 1, e - i - 1);
    i = e;
    if (tag[0] == '?') continue;
    if (Count(tag, "\"") % 2) {
      err = "unbalanced quotes in <" + tag + ">";
      return 0;
    }
    if (tag[0] == '/') {
      if (stack.empty() || stack.back() != tag.substr(1)) {
        err = "</" + tag.substr(1) + "> closes nothing open";
        return 0;
      }
      stack.pop_back();
      continue;
    }
    ++opened;
    std::string name = tag.substr(0, tag.find_first_of(" \n/"));
    if (tag.back() != '/') stack.push_back(name);
  }
  if (!stack.empty()) err = "<" + stack.back() + "> never closed";
  return opened;
}

// Renders the picture to PNG beside it, where a person can look at it, when
// the renderer is there (it is on the build machine, not under wine).
void Render(const std::string& svg) {
#if !defined(_WIN32)
  if (system("command -v rsvg-convert >/dev/null 2>&1") != 0) return;
  std::string png = svg.substr(0, svg.size() - 4) + ".png";
  ASSERT_EQ(system(("rsvg-convert -o '" + png + "' '" + svg + "'").c_str()), 0);
  std::string data = ReadAll(png);
  ASSERT_GT(data.size(), 8u);
  EXPECT_EQ(data.substr(1, 3), "PNG");
#else
  (void)svg;
#endif
}

// Runs a scan that draws `svg`, checks that the picture is well-formed and
// renders it; returns its text.
std::string DrawnBy(std::vector<std::string> args, const std::string& svg, kwtest::Result* result = nullptr) {
  args.push_back("--svg");
  args.push_back(svg);
  kwtest::Result r = Kwfs(args);
  EXPECT_EQ(r.code, 0) << r.err;
  if (result) *result = r;
  std::string x = ReadAll(svg);
  std::string err;
  EXPECT_GT(CheckXml(x, err), 0u);
  EXPECT_EQ(err, "");
  Render(svg);
  return x;
}

TEST(KwfsSvg, OneBarPerSpanOnTheSampleTree) {
  std::string s = kwtest::SampleTree();
  std::string svg = kwtest::TempDir("svg") + "/sample.svg";
  kwtest::Result r;
  std::string x = DrawnBy({"scan", s + "/disk1", s + "/disk2", "--min-gap", "2", "--json"}, svg, &r);
  EXPECT_NE(r.err.find("timeline written to " + svg), std::string::npos);
  Json doc = Json::parse(r.out);
  size_t spans = 0, overlaps = 0;
  for (const Json& st : doc["streams"]) {
    spans += st["spans"].size();
    overlaps += st["overlaps"].size();
  }
  EXPECT_EQ(Count(x, "<rect class=\"span\""), spans);
  EXPECT_EQ(Count(x, "<rect class=\"overlap\""), overlaps);
  EXPECT_EQ(overlaps, 1u);
  EXPECT_EQ(Count(x, "<rect class=\"row\""), doc["streams"].size());
  EXPECT_NE(x.find(">C01S01</text>"), std::string::npos);
  EXPECT_NE(x.find(">12:00</text>"), std::string::npos);  // the time axis
}

TEST(KwfsSvg, ADayPerRowOverSeveralDays) {
  std::string d = kwtest::TempDir("svg-days");
  Hours(d, "20200305", 20, 30, {30});  // 5th 20:00 to 7th 02:00, less 6th 06:00
  std::string x = DrawnBy({"scan", d}, kwtest::TempDir("svg-days-out") + "/days.svg");
  EXPECT_EQ(Count(x, "<rect class=\"row\""), 3u);  // three days of one stream
  EXPECT_NE(x.find(">C01S01  2020-03-06</text>"), std::string::npos);
  // Two spans, each crossing one midnight: a bar per day that a span touches.
  EXPECT_EQ(Count(x, "<rect class=\"span\""), 2u + 2u);
  EXPECT_NE(x.find(">24:00</text>"), std::string::npos);
}

#if !defined(_WIN32)
// Overlap tooltips carry file paths, which are bytes: the picture stays
// well-formed XML with markup characters, control characters and every kind
// of byte sequence that is no XML character, each of these replaced by U+FFFD.
TEST(KwfsSvg, PathsInTooltips) {
  std::string base = kwtest::TempDir("svg-paths");
  const std::vector<std::string> bad = {
      "\xff",              // never in UTF-8
      "\xed\xa0\x80",      // a surrogate, U+D800
      "\xc0\xaf",          // "/" written in two bytes
      "\xe0\x80\xaf",      // and in three
      "\xf5\x80\x80\x80",  // a lead byte beyond U+10FFFF
      "\xf4\x90\x80\x80",  // U+110000
      "\xef\xbf\xbe",      // U+FFFE
      "\xef\xbf\xbf",      // U+FFFF
      "\xe2\x82",          // a sequence cut short
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    std::string d = base + "/roots/<a&b>" + bad[i] + "\x01|";
    int ch = (int)i + 1;
    WriteFile(d + "/" + VideoPath(ch, 1, "20200305T140000", 600), 1);
    WriteFile(d + "/" + VideoPath(ch, 1, "20200305T140500", 600), 1);
  }
  // Well-formed characters of every length stay as they are.
  std::string good = base + "/roots/\xc3\xa9\xe2\x9c\x93\xf0\x9f\x8e\xa5";
  WriteFile(good + "/" + VideoPath(20, 1, "20200305T140000", 600), 1);
  WriteFile(good + "/" + VideoPath(20, 1, "20200305T140500", 600), 1);
  std::string x = DrawnBy({"scan", base + "/roots"}, base + "/paths.svg");
  EXPECT_EQ(Count(x, "<rect class=\"overlap\""), bad.size() + 1);
  // Each bad folder name once per path, two paths per tooltip.
  EXPECT_EQ(Count(x, "&lt;a&amp;b&gt;\xef\xbf\xbd"), 2 * bad.size()) << x;
  EXPECT_EQ(Count(x, "/\xc3\xa9\xe2\x9c\x93\xf0\x9f\x8e\xa5/"), 2u);
  for (const std::string& b : bad) EXPECT_EQ(x.find(b), std::string::npos) << "left in: " << b.size() << " bytes";
}
#endif

}  // namespace
