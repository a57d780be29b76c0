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
    while (dd > mdays[mm - 1]) { dd -= mdays[mm - 1]; ++mm; }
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

// A small checker of XML well-formedness: balanced tags, quoted attributes,
// known entities. Returns the count of elements opened.
size_t CheckXml(const std::string& x, std::string& err) {
  std::vector<std::string> stack;
  size_t opened = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] == '&') {
      size_t e = x.find(';', i);
      std::string ent = e == std::string::npos ? "" : x.substr(i, e - i + 1);
      if (ent != "&amp;" && ent != "&lt;" && ent != "&gt;" && ent != "&quot;") {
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
  std::string x = DrawnBy({"scan", d}, d + "/days.svg");
  EXPECT_EQ(Count(x, "<rect class=\"row\""), 3u);  // three days of one stream
  EXPECT_NE(x.find(">C01S01  2020-03-06</text>"), std::string::npos);
  // Two spans, each crossing one midnight: a bar per day that a span touches.
  EXPECT_EQ(Count(x, "<rect class=\"span\""), 2u + 2u);
  EXPECT_NE(x.find(">24:00</text>"), std::string::npos);
}

#if !defined(_WIN32)
// Overlap tooltips carry file paths, which are bytes: the picture stays
// well-formed XML with markup characters and bytes that are not UTF-8.
TEST(KwfsSvg, PathsInTooltips) {
  std::string base = kwtest::TempDir("svg-paths");
  std::string d = base + "/<a&b>\xff";
  WriteFile(d + "/" + VideoPath(1, 1, "20200305T140000", 600), 1);
  WriteFile(d + "/" + VideoPath(1, 1, "20200305T140500", 600), 1);
  std::string x = DrawnBy({"scan", d}, base + "/paths.svg");
  EXPECT_EQ(Count(x, "<rect class=\"overlap\""), 1u);
  EXPECT_NE(x.find("&lt;a&amp;b&gt;?"), std::string::npos);
}
#endif

TEST(KwfsSvg, UnwritableFileIsAnError) {
  std::string d = kwtest::TempDir("svg-bad");
  WriteFile(d + "/" + VideoPath(1, 1, "20200305T140000", 600), 1);
  kwtest::Result r = Kwfs({"scan", d, "--svg", d + "/no/such/folder/x.svg"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("cannot write"), std::string::npos);
}

}  // namespace
