// kwfs scan, run as a program on small trees made here and on the sample tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <nlohmann/json.hpp>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "Run.h"
#include "decode/RecordingName.h"

using kwtest::Count;
using kwtest::Kwfs;
using kwtest::Lines;
using kwtest::PicturePath;
using kwtest::VideoPath;
using kwtest::WriteFile;
using Json = nlohmann::json;

namespace {

// Two disks of a quarter hour's recording:
//   C01S01  14:00-14:20 on disk 1 (two touching files), gap, 14:30-14:50
//           (14:30 on disk 1, 14:40 on disk 2)
//   C01S02  14:00 and 14:04, five minutes each: one minute of overlap
//   C02S01  two 599-second files a second apart
// plus two pictures and one foreign name.
struct Known {
  std::string d1, d2;
  Known() {
    d1 = kwtest::TempDir("known1");
    d2 = kwtest::TempDir("known2");
    // Sizes differ, so a wrong byte total points at the file left out or counted twice: C01S01
    // sums to 10000, C01S02 to 300, C02S01 to 30. Changing a size, time or type letter here
    // changes figures expected in several tests below.
    WriteFile(d1 + "/" + VideoPath(1, 1, "20200305T140000", 600), 1000);
    WriteFile(d1 + "/" + VideoPath(1, 1, "20200305T141000", 600), 2000);
    WriteFile(d1 + "/" + VideoPath(1, 1, "20200305T143000", 600), 3000);
    WriteFile(d2 + "/" + VideoPath(1, 1, "20200305T144000", 600), 4000);
    WriteFile(d1 + "/" + VideoPath(1, 2, "20200305T140000", 300, 'M'), 100);
    WriteFile(d1 + "/" + VideoPath(1, 2, "20200305T140400", 300, 'M'), 200);
    // 599 seconds from 14:00:00 end at 14:09:59, so the next file at 14:10:00 leaves a gap of
    // exactly one second, which the --min-gap tests join or keep.
    WriteFile(d1 + "/" + VideoPath(2, 1, "20200305T140000", 599, 'A'), 10);
    WriteFile(d1 + "/" + VideoPath(2, 1, "20200305T141000", 599, 'A'), 20);
    WriteFile(d1 + "/" + PicturePath(1, 1, "20200305T140500", 'A'), 50);
    WriteFile(d2 + "/" + PicturePath(2, 1, "20200305T141500", 'H'), 70);
    WriteFile(d1 + "/video/notes.txt", 5);
  }
};

// The trees are made on the first call and then shared by the tests that ask for them, in whatever
// order they run. Tests must not add or change files under these roots, or the counts of the
// others would depend on test order.
const Known& Tree() {
  static Known k;
  return k;
}

// Scans both known disks with the extra options put after --json. The exit code is checked with
// EXPECT, since an ASSERT macro returns without a value and would not compile here.
Json ScanJson(std::vector<std::string> extra) {
  std::vector<std::string> args = {"scan", Tree().d1, Tree().d2, "--json"};
  args.insert(args.end(), extra.begin(), extra.end());
  kwtest::Result r = Kwfs(args);
  EXPECT_EQ(r.code, 0) << r.err;
  return Json::parse(r.out);
}

// Returns a reference into doc, so doc must stay alive and unassigned while the result is used. An
// unknown name records a failure and yields a null value, whose lookup by key then throws, so the
// test ends there instead of comparing fields of nothing.
const Json& StreamOf(const Json& doc, const std::string& name) {
  for (const Json& s : doc["streams"])
    if (s["name"] == name) return s;
  static Json none;
  ADD_FAILURE() << "no stream " << name;
  return none;
}

// Json compares objects by value, so key order does not matter here, but an extra or missing key
// in a printed span does.
Json Span(const char* a, const char* b, int secs) { return Json{{"start", a}, {"end", b}, {"duration_s", secs}}; }

TEST(KwfsScan, JsonSchemaFieldByField) {
  Json doc = ScanJson({"--min-gap", "0"});
  EXPECT_EQ(doc["schema"], "kwfs-scan/1");
  EXPECT_EQ(doc["tz"], "UTC");
  EXPECT_EQ(doc["filters"], (Json{{"channel", nullptr},
                                  {"stream", nullptr},
                                  {"from", nullptr},
                                  {"to", nullptr},
                                  {"type", nullptr},
                                  {"min_gap_s", 0}}));
  EXPECT_TRUE(doc["summary"].is_null());

  ASSERT_EQ(doc["disks"].size(), 2u);
  const Json& d1 = doc["disks"][0];
  EXPECT_EQ(d1["disk"], 1);
  EXPECT_EQ(d1["root"], Tree().d1);
  EXPECT_EQ(d1["files"], 8);  // seven videos and a picture
  EXPECT_EQ(d1["bytes"], 1000 + 2000 + 3000 + 100 + 200 + 10 + 20 + 50);
  EXPECT_EQ(d1["first_start"], "2020-03-05T14:00:00Z");
  EXPECT_EQ(d1["last_end"], "2020-03-05T14:40:00Z");
  EXPECT_TRUE(d1["fs_size"].is_number_unsigned());
  EXPECT_TRUE(d1["fs_free"].is_number_unsigned());
  EXPECT_LE(d1["fs_free"].get<uint64_t>(), d1["fs_size"].get<uint64_t>());
  const Json& d2 = doc["disks"][1];
  EXPECT_EQ(d2["disk"], 2);
  EXPECT_EQ(d2["files"], 2);
  EXPECT_EQ(d2["bytes"], 4070);
  EXPECT_EQ(d2["first_start"], "2020-03-05T14:15:00Z");
  EXPECT_EQ(d2["last_end"], "2020-03-05T14:50:00Z");

  ASSERT_EQ(doc["streams"].size(), 3u);
  const Json& a = StreamOf(doc, "C01S01");
  EXPECT_EQ(a["channel"], 1);
  EXPECT_EQ(a["stream"], 1);
  EXPECT_EQ(a["files"], 4);
  EXPECT_EQ(a["bytes"], 10000);
  EXPECT_EQ(a["first_start"], "2020-03-05T14:00:00Z");
  EXPECT_EQ(a["last_end"], "2020-03-05T14:50:00Z");
  EXPECT_EQ(a["recorded_s"], 2400);
  EXPECT_EQ(a["gap_s"], 600);
  EXPECT_EQ(a["overlap_s"], 0);
  EXPECT_NEAR(a["retained_days"].get<double>(), 3000.0 / 86400, 1e-9);
  EXPECT_EQ(a["spans"], Json::array({Span("2020-03-05T14:00:00Z", "2020-03-05T14:20:00Z", 1200),
                                     Span("2020-03-05T14:30:00Z", "2020-03-05T14:50:00Z", 1200)}));
  EXPECT_EQ(a["gaps"], Json::array({Span("2020-03-05T14:20:00Z", "2020-03-05T14:30:00Z", 600)}));
  EXPECT_EQ(a["overlaps"], Json::array());
  EXPECT_FALSE(a.contains("summary"));

  const Json& b = StreamOf(doc, "C01S02");
  EXPECT_EQ(b["spans"], Json::array({Span("2020-03-05T14:00:00Z", "2020-03-05T14:09:00Z", 540)}));
  ASSERT_EQ(b["overlaps"].size(), 1u);
  const Json& o = b["overlaps"][0];
  EXPECT_EQ(o["start"], "2020-03-05T14:04:00Z");
  EXPECT_EQ(o["end"], "2020-03-05T14:05:00Z");
  EXPECT_EQ(o["duration_s"], 60);
  ASSERT_EQ(o["files"].size(), 2u);
  EXPECT_NE(o["files"][0].get<std::string>().find("C01S02-20200305T140000Z0300S-M.mp4"), std::string::npos);
  EXPECT_NE(o["files"][1].get<std::string>().find("C01S02-20200305T140400Z0300S-M.mp4"), std::string::npos);
  EXPECT_EQ(b["overlap_s"], 60);

  const Json& c = StreamOf(doc, "C02S01");
  EXPECT_EQ(c["spans"].size(), 2u);
  EXPECT_EQ(c["gaps"], Json::array({Span("2020-03-05T14:09:59Z", "2020-03-05T14:10:00Z", 1)}));

  EXPECT_EQ(doc["pictures"], (Json{{{"channel", 1},
                                    {"files", 1},
                                    {"bytes", 50},
                                    {"first", "2020-03-05T14:05:00Z"},
                                    {"last", "2020-03-05T14:05:00Z"}},
                                   {{"channel", 2},
                                    {"files", 1},
                                    {"bytes", 70},
                                    {"first", "2020-03-05T14:15:00Z"},
                                    {"last", "2020-03-05T14:15:00Z"}}}));
  EXPECT_EQ(doc["unparsed"]["count"], 1);
  ASSERT_EQ(doc["unparsed"]["first"].size(), 1u);
  EXPECT_NE(doc["unparsed"]["first"][0].get<std::string>().find("notes.txt"), std::string::npos);
  EXPECT_EQ(doc["warnings"], Json::array());
  const Json& t = doc["totals"];
  EXPECT_EQ(t["streams"], 3);
  EXPECT_EQ(t["files"], 8);
  EXPECT_EQ(t["bytes"], 10000 + 300 + 30);
  EXPECT_EQ(t["first_start"], "2020-03-05T14:00:00Z");
  EXPECT_EQ(t["last_end"], "2020-03-05T14:50:00Z");
  EXPECT_EQ(t["recorded_s"], 2400 + 540 + 1198);
  EXPECT_EQ(t["gap_s"], 601);
  EXPECT_EQ(t["overlap_s"], 60);
  EXPECT_EQ(t["pictures"], 2);
  EXPECT_EQ(t["picture_bytes"], 120);
  EXPECT_EQ(t["unparsed"], 1);
}

TEST(KwfsScan, MinGapJoinsHandOvers) {
  Json doc = ScanJson({"--min-gap", "2"});
  EXPECT_EQ(doc["filters"]["min_gap_s"], 2);
  const Json& c = StreamOf(doc, "C02S01");
  // The one-second gap is shorter than 2, so both files become one span, and the joined second
  // counts as recorded: 599 + 1 + 599 = 1199.
  EXPECT_EQ(c["spans"], Json::array({Span("2020-03-05T14:00:00Z", "2020-03-05T14:19:59Z", 1199)}));
  EXPECT_EQ(c["gaps"], Json::array());
  // The ten-minute gap of C01S01 stays a gap.
  EXPECT_EQ(StreamOf(doc, "C01S01")["gaps"].size(), 1u);

  // A fraction of a second joins the one-second gap and is shown as given.
  doc = ScanJson({"--min-gap", "1.5"});
  EXPECT_EQ(doc["filters"]["min_gap_s"], 1.5);
  // The stream is looked up again, since c referred into the document that the assignment to doc
  // replaced.
  EXPECT_EQ(StreamOf(doc, "C02S01")["gaps"], Json::array());
}

// Which streams a filter leaves, and their file counts.
TEST(KwfsScan, Filters) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, int> files;
    int pictures;
  };
  // The window 14:15 to 14:35 keeps the C01S01 files of 14:10 and 14:30, the C02S01 file that runs
  // to 14:19:59, and the picture taken at 14:15 exactly; C01S02 ends at 14:09 and drops out. In
  // the last case 15:35 at +01:00 is 14:35 UTC, which the file from 14:30 to 14:40 still reaches
  // past. The type filter applies to pictures as well.
  const Case cases[] = {
      {"channel", {"--channel", "1"}, {{"C01S01", 4}, {"C01S02", 2}}, 1},
      {"stream", {"--stream", "2"}, {{"C01S02", 2}}, 0},
      {"type letter", {"--type", "A"}, {{"C02S01", 2}}, 1},
      {"type N matches no letter's type", {"--type", "N"}, {}, 0},
      {"window keeps files that reach into it",
       {"--from", "2020-03-05T14:15:00", "--to", "2020-03-05T14:35:00"},
       {{"C01S01", 2}, {"C02S01", 1}},
       1},
      {"window with an offset", {"--from", "2020-03-05T15:35:00+01:00"}, {{"C01S01", 2}}, 0},
  };
  for (const Case& c : cases) {
    Json doc = ScanJson(c.args);
    std::map<std::string, int> got;
    for (const Json& s : doc["streams"]) got[s["name"]] = s["files"];
    EXPECT_EQ(got, c.files) << c.what;
    EXPECT_EQ(doc["totals"]["pictures"], c.pictures) << c.what;
  }
}

TEST(KwfsScan, WindowClipsSpansAndShowsMissingEnds) {
  Json doc =
      ScanJson({"--channel", "1", "--stream", "1", "--from", "2020-03-05T13:50:00", "--to", "2020-03-05T14:15:00"});
  const Json& a = StreamOf(doc, "C01S01");
  EXPECT_EQ(a["spans"], Json::array({Span("2020-03-05T14:00:00Z", "2020-03-05T14:15:00Z", 900)}));
  // The ten minutes before the first file are a gap because --from makes them part of the window.
  // The gap at 14:20 lies outside and is not shown.
  EXPECT_EQ(a["gaps"], Json::array({Span("2020-03-05T13:50:00Z", "2020-03-05T14:00:00Z", 600)}));
}

// Disks need not come in time order: here disk 1 holds the later day, with
// more files than the scan takes in one go, and nothing overlaps.
TEST(KwfsScan, DisksInAnyOrder) {
  std::string later = kwtest::TempDir("order-later"), earlier = kwtest::TempDir("order-earlier");
  for (int m = 0; m < 1100; ++m) {
    char start[32];
    snprintf(start, sizeof start, "20200306T%02d%02d00", m / 60, m % 60);
    WriteFile(later + "/" + VideoPath(1, 1, start, 60), 1);
  }
  WriteFile(earlier + "/" + VideoPath(1, 1, "20200305T100000", 600), 1);
  WriteFile(earlier + "/" + VideoPath(1, 1, "20200305T101000", 600), 1);
  WriteFile(earlier + "/" + VideoPath(1, 1, "20200305T101500", 60), 1);  // inside the one before
  kwtest::Result r = Kwfs({"scan", later, earlier, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  Json doc = Json::parse(r.out);
  const Json& s = doc["streams"][0];
  EXPECT_EQ(s["files"], 1103);
  // Spans come out in time order whatever the order of the roots. The short file at 10:15 lies
  // inside another and neither lengthens nor splits the first span.
  EXPECT_EQ(s["spans"], Json::array({Span("2020-03-05T10:00:00Z", "2020-03-05T10:20:00Z", 1200),
                                     Span("2020-03-06T00:00:00Z", "2020-03-06T18:20:00Z", 1100 * 60)}));
  ASSERT_EQ(s["overlaps"].size(), 1u);
  EXPECT_EQ(s["overlaps"][0]["start"], "2020-03-05T10:15:00Z");
  EXPECT_EQ(s["overlaps"][0]["duration_s"], 60);
}

TEST(KwfsScan, GapsOnlyOutputWhole) {
  kwtest::Result r = Kwfs({"scan", Tree().d1, Tree().d2, "--gaps-only", "--min-gap", "0"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "C01S01  2020-03-05T14:20:00Z  2020-03-05T14:30:00Z  00:10:00\n"
            "C02S01  2020-03-05T14:09:59Z  2020-03-05T14:10:00Z  00:00:01\n");
  // By default a hand-over of a second between two files is no gap.
  r = Kwfs({"scan", Tree().d1, Tree().d2, "--gaps-only"});
  EXPECT_EQ(r.out, "C01S01  2020-03-05T14:20:00Z  2020-03-05T14:30:00Z  00:10:00\n");
  r = Kwfs({"scan", Tree().d1, Tree().d2, "--gaps-only", "--min-gap", "60", "--tz", "+08:00"});
  EXPECT_EQ(r.out, "C01S01  2020-03-05T22:20:00+08:00  2020-03-05T22:30:00+08:00  00:10:00\n");
}

TEST(KwfsScan, TextReportOfSampleTree) {
  std::string s = kwtest::SampleTree();
  kwtest::Result r = Kwfs({"scan", s + "/disk1", s + "/disk2", "--min-gap", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("  gap       2020-03-05T03:00:00Z  2020-03-05T04:30:00Z  01:30:00\n"), std::string::npos);
  EXPECT_NE(r.out.find("  recorded  2020-03-05T06:00:00Z  2020-03-05T19:59:59Z  13:59:59\n"), std::string::npos);
  EXPECT_NE(r.out.find("  overlap   2020-03-05T10:04:00Z  2020-03-05T10:05:00Z  00:01:00\n"), std::string::npos);
  EXPECT_NE(r.out.find("  C04  2 pictures"), std::string::npos);
  EXPECT_NE(r.out.find("  5 files with other names\n"), std::string::npos);
  // The foreign names go to standard error, never into the report.
  EXPECT_NE(r.err.find("kwfs: 5 files with other names:"), std::string::npos);
  EXPECT_NE(r.err.find("Thumbs.db"), std::string::npos);
  EXPECT_EQ(r.out.find("Thumbs.db"), std::string::npos);
  // No progress line when standard error is not a terminal.
  EXPECT_EQ(r.err.find("scanning:"), std::string::npos);
}

TEST(KwfsScan, FirstTenForeignNamesOnly) {
  std::string d = kwtest::TempDir("foreign");
  for (int i = 0; i < 14; ++i) WriteFile(d + "/x" + std::to_string(10 + i) + ".bin", 1);
  WriteFile(d + "/" + VideoPath(1, 1, "20200305T140000", 600), 1);
  kwtest::Result r = Kwfs({"scan", d, "--json"});
  ASSERT_EQ(r.code, 0);
  Json doc = Json::parse(r.out);
  EXPECT_EQ(doc["unparsed"]["count"], 14);
  EXPECT_EQ(doc["unparsed"]["first"].size(), 10u);
  EXPECT_EQ(Count(r.err, "x1"), 10u);  // x10 .. x19, in sorted order
  EXPECT_EQ(Count(r.err, "x2"), 0u);
}

TEST(KwfsScan, NamesThatAlmostParseAreForeign) {
  std::string d = kwtest::TempDir("almost");
  // Each name departs from the valid form in a small way: a length of five digits, a channel of
  // three, a wrong or missing extension, a leading space, or a month, day or hour that does not
  // exist. The scan must refuse these, not roll 30 February over into March.
  for (const char* n :
       {"C01S01-20200305T140000Z12000S-T.mp4", "C001S01-20200305T140000Z0600S-T.mp4",
        "C01S01-20200305T140000Z0600S-T.avi", "C01S01-20200305T140000Z0600S-T", " C01S01-20200305T140000Z0600S-T.mp4",
        "C01S01-20201305T140000Z0600S-T.mp4", "C01S01-20200230T140000Z0600S-T.mp4",
        "C01S01-20200305T250000Z0600S-T.mp4",
        // The library parses these; no builder writes them.
        "C01S01-20200305T140000Z0600S-T.mp4 (copy)", "C1S1-20200305T140000Z0600S-T.mp4",
        "C01S01-20200305T140000Z600S-T.mp4", "C01S01-20200305T140000Z0600S-T.MP4", "C01S01-20200305T140000Z0601S-t.mp4",
        "C01S01-20200305T140000Z-T.mp4", "C01S01-20200305T140000Z-005S-T.mp4"})
    WriteFile(d + "/" + n, 1);
#if !defined(_WIN32)
  // Windows allows no tab in a file name, so this one is made only elsewhere and the expected
  // count differs by one: 15 names above, 16 with it.
  WriteFile(d + "/C01S01-20200305T140000Z0600S-T.mp4\t.part", 1);
#endif
  kwtest::Result r = Kwfs({"scan", d, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  Json doc = Json::parse(r.out);
#if !defined(_WIN32)
  EXPECT_EQ(doc["unparsed"]["count"], 16);
#else
  EXPECT_EQ(doc["unparsed"]["count"], 15);
#endif
  EXPECT_EQ(doc["streams"], Json::array());
}

TEST(KwfsScan, LengthsOfFourGibAndMore) {
  std::string d = kwtest::TempDir("big");
  // 4294967301 bytes, just past what 32 bits hold: a length kept in 32 bits would come out as 5.
  const uint64_t big = (4ull << 30) + 5;
  WriteFile(d + "/" + VideoPath(1, 1, "20200305T140000", 3600), big);
  Json doc = Json::parse(Kwfs({"scan", d, "--json"}).out);
  EXPECT_EQ(doc["streams"][0]["bytes"].get<uint64_t>(), big);
  EXPECT_EQ(doc["disks"][0]["bytes"].get<uint64_t>(), big);
  std::error_code ec;
  std::filesystem::remove_all(d, ec);
}

TEST(KwfsScan, NoRootScansTheCurrentFolder) {
  // Run from the sample tree's disk 1 through a root of ".": same counts.
  std::string s = kwtest::SampleTree() + "/disk1";
  Json a = Json::parse(Kwfs({"scan", s, "--json"}).out);
  std::error_code ec;
  // The child inherits the working folder, which belongs to the whole test process. It is put back
  // before the ASSERT on the exit code, since a failing ASSERT leaves the test at once and later
  // tests would run from the sample tree.
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(s, ec);
  ASSERT_FALSE(ec);
  kwtest::Result r = Kwfs({"scan", "--json"});
  std::filesystem::current_path(cwd);
  ASSERT_EQ(r.code, 0);
  Json b = Json::parse(r.out);
  EXPECT_EQ(b["disks"][0]["root"], ".");
  EXPECT_EQ(a["totals"], b["totals"]);
}

#if !defined(_WIN32)
// A folder that cannot be read is a warning; the scan goes on. Root reads
// every folder, so the scan then runs as an unprivileged user.
TEST(KwfsScan, UnreadableFolderIsAWarning) {
  kwtest::Unprivileged user;
  if (user.skip) GTEST_SKIP() << "no setpriv to drop root";
  char tmpl[] = "/tmp/kwfs-unreadable.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string d = tmpl;
  // mkdtemp makes the folder with mode 0700, which would shut the unprivileged user out of the
  // whole tree.
  chmod(d.c_str(), 0755);
  // Folders a and c stay readable on either side of b by name; both of their files must be counted
  // for the scan to have gone on.
  WriteFile(d + "/a/" + VideoPath(1, 1, "20200305T140000", 600), 1);
  WriteFile(d + "/b/" + VideoPath(1, 1, "20200305T150000", 600), 1);
  WriteFile(d + "/c/" + VideoPath(1, 1, "20200305T160000", 600), 1);
  for (const char* sub : {"/a", "/a/video", "/a/video/20200305", "/a/video/20200305/14", "/c", "/c/video",
                          "/c/video/20200305", "/c/video/20200305/16"})
    chmod((d + sub).c_str(), 0755);
  chmod((d + "/b").c_str(), 0);
  kwtest::Result r = Kwfs({"scan", d, "--json"}, user.launcher);
  // Access comes back before remove_all, which has to read b to empty it and throws on failure.
  // Both come before the ASSERT, so a failed run leaves no folder behind.
  chmod((d + "/b").c_str(), 0755);
  std::filesystem::remove_all(d);
  ASSERT_EQ(r.code, 0) << r.err;
  Json doc = Json::parse(r.out);
  EXPECT_EQ(doc["totals"]["files"], 2);
  ASSERT_EQ(doc["warnings"].size(), 1u);
  EXPECT_EQ(doc["warnings"][0], "cannot read folder " + d + "/b: Permission denied");
  EXPECT_NE(r.err.find("kwfs: warning: cannot read folder " + d + "/b"), std::string::npos);
}

// File names are bytes: JSON gets U+FFFD for what is not UTF-8.
TEST(KwfsScan, NamesThatAreNotUtf8) {
  std::string d = kwtest::TempDir("bytes");
  WriteFile(d + "/\xff\xfe.bin", 1);
  kwtest::Result r = Kwfs({"scan", d, "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  Json doc = Json::parse(r.out);
  EXPECT_EQ(doc["unparsed"]["count"], 1);
  EXPECT_NE(doc["unparsed"]["first"][0].get<std::string>().find("\xef\xbf\xbd"), std::string::npos);
  // The name command gets such bytes as an argument instead of from a folder; it still prints JSON
  // that parses, marks the name as not ok and exits with 2.
  r = Kwfs({"name", "--json", "C01S01-\xff.mp4"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(Json::parse(r.out)[0]["ok"], false);
}

TEST(KwfsScan, LinksToFoldersAreNotFollowed) {
  std::string d = kwtest::TempDir("links");
  WriteFile(d + "/real/" + VideoPath(1, 1, "20200305T140000", 600), 1);
  // Following this link would find the same recording a second time and raise the total to 3.
  std::filesystem::create_directory_symlink(d + "/real", d + "/again");
  // The link to a file carries a valid name of its own, an hour later than its target, so it
  // counts as a separate recording.
  std::filesystem::create_symlink(d + "/real/" + VideoPath(1, 1, "20200305T140000", 600),
                                  d + "/C01S01-20200305T150000Z0600S-T.mp4");
  Json doc = Json::parse(Kwfs({"scan", d, "--json"}).out);
  // The file once through its folder, once through the link that names a file.
  EXPECT_EQ(doc["totals"]["files"], 2);
}
#endif

#if !defined(_WIN32)
// Folder and file names are bytes: a line end in one must not forge report
// lines, and an escape sequence must not reach the terminal.
TEST(KwfsScan, NamesAreEscapedInText) {
  std::string base = kwtest::TempDir("escaped");
  // The root's name holds a line end followed by text shaped like a stream heading; printed as it
  // is, it would start a line that looks like a stream of channel 9.
  std::string root = base + "/disk\nC09S09  channel 9 stream 9: 1 files, 1 B";
  std::string d = root + "/red\x1b[31m\xff";
  WriteFile(d + "/" + VideoPath(1, 1, "20200305T140000", 600), 1);
  // This file overlaps the one before from 14:05 to 14:10, which makes the report print both
  // paths, folder name included.
  WriteFile(d + "/" + VideoPath(1, 1, "20200305T140500", 600), 1);
  WriteFile(d + "/notes\n  forged.txt", 1);
  kwtest::Result r = Kwfs({"scan", root});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const std::string& text : {r.out, r.err}) {
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find('\xff'), std::string::npos) << text;
  }
  for (const std::string& line : Lines(r.out)) EXPECT_NE(line.substr(0, 6), "C09S09") << r.out;
  EXPECT_NE(r.out.find("disk 1  " + base + "/disk\\nC09S09  channel 9"), std::string::npos) << r.out;
  EXPECT_EQ(Count(r.out, "/red\\x1b[31m\\xff/video/20200305/14/C01S01-"), 2u) << r.out;  // the overlap's two paths
  EXPECT_NE(r.err.find("/red\\x1b[31m\\xff/notes\\n  forged.txt\n"), std::string::npos) << r.err;
  for (const std::string& line : Lines(r.err)) EXPECT_NE(line, "  forged.txt") << r.err;

  // JSON keeps its own escaping: the names as they are.
  Json doc = Json::parse(Kwfs({"scan", root, "--json"}).out);
  // Parsing undoes the JSON escapes, so the root compares equal with its real line end. The byte
  // that is not UTF-8 lies below the root and does not touch this value.
  EXPECT_EQ(doc["disks"][0]["root"], root);
}
#endif

TEST(KwfsScan, FromAndToInExactlyTheDocumentedForms) {
  std::string d = kwtest::TempDir("iso");
  WriteFile(d + "/" + VideoPath(1, 1, "20200305T010203", 600), 1);
  for (const char* good :
       {"2020-03-05", "2020-03-05T01:02:03", "2020-03-05T01:02:03Z", "2020-03-05T01:02:03+01:00",
        "2020-03-05T01:02:03-0330", "2020-03-05T01:02:03+05", "2020-03-05 01:02:03", "2020-03-05T01:02"}) {
    kwtest::Result r = Kwfs({"scan", d, "--from", good});
    EXPECT_EQ(r.code, 0) << good << ": " << r.err;
  }
  for (const char* bad : {"2020- 3- 5", "+020-03-05", "2020-03-05T 1: 2: 3", "2020-3-5", "20200305",
                          "2020-03-05T01:02:03.5", "2020-03-05T01:02:03 ", " 2020-03-05", "2020-03-05T01:02:03+1",
                          "2020-03-05T24:00:00", "2020-02-30", "2020-03-05x"}) {
    for (const char* which : {"--from", "--to"}) {
      kwtest::Result r = Kwfs({"scan", d, which, bad});
      EXPECT_EQ(r.code, 1) << which << " '" << bad << "'";
      EXPECT_NE(r.err.find(std::string(which) + ": '" + bad + "' is not a time"), std::string::npos) << r.err;
    }
  }
}

// An uncovered start or end of the window is a gap like any other: shorter
// than --min-gap it counts as recorded. Short gaps are joined before the
// spans are clipped, so a hand-over just before --from still joins.
TEST(KwfsScan, WindowEdgesFollowMinGap) {
  std::string one = kwtest::TempDir("edges");
  WriteFile(one + "/" + VideoPath(1, 1, "20200305T100000", 600), 1);  // 10:00 to 10:10
  std::string handover = kwtest::TempDir("edges-handover");
  WriteFile(handover + "/" + VideoPath(1, 1, "20200305T095000", 600), 1);  // to 10:00:00
  WriteFile(handover + "/" + VideoPath(1, 1, "20200305T100001", 599), 1);  // 10:00:01 to 10:10
  std::string empty = kwtest::TempDir("edges-empty");
  WriteFile(empty + "/" + VideoPath(1, 1, "20200305T103000", 0), 1);  // no recorded time
  struct Case {
    std::string root, from, to, min_gap;
    Json spans, gaps;
    int64_t window_s;
  };
  // The uncovered second at each end is shorter than 2 and joins, giving 602 seconds; with
  // --min-gap 1 it is not shorter, so both stay gaps. In the third case the 60 seconds at the
  // start stay a gap while the last second joins: 601 + 60 = 661. The first hand-over file ends
  // exactly at --from and has no time inside the window, yet it joins the file a second later. The
  // zero-length file brings its stream into the report, but the whole hour is a gap.
  const Case cases[] = {
      {one, "2020-03-05T09:59:59Z", "2020-03-05T10:10:01Z", "2",
       Json::array({Span("2020-03-05T09:59:59Z", "2020-03-05T10:10:01Z", 602)}), Json::array(), 602},
      {one, "2020-03-05T09:59:59Z", "2020-03-05T10:10:01Z", "1",
       Json::array({Span("2020-03-05T10:00:00Z", "2020-03-05T10:10:00Z", 600)}),
       Json::array({Span("2020-03-05T09:59:59Z", "2020-03-05T10:00:00Z", 1),
                    Span("2020-03-05T10:10:00Z", "2020-03-05T10:10:01Z", 1)}),
       602},
      {one, "2020-03-05T09:59:00Z", "2020-03-05T10:10:01Z", "2",
       Json::array({Span("2020-03-05T10:00:00Z", "2020-03-05T10:10:01Z", 601)}),
       Json::array({Span("2020-03-05T09:59:00Z", "2020-03-05T10:00:00Z", 60)}), 661},
      {handover, "2020-03-05T10:00:00Z", "2020-03-05T10:10:00Z", "2",
       Json::array({Span("2020-03-05T10:00:00Z", "2020-03-05T10:10:00Z", 600)}), Json::array(), 600},
      {empty, "2020-03-05T10:00:00Z", "2020-03-05T11:00:00Z", "2", Json::array(),
       Json::array({Span("2020-03-05T10:00:00Z", "2020-03-05T11:00:00Z", 3600)}), 3600},
  };
  for (const Case& c : cases) {
    kwtest::Result r = Kwfs({"scan", c.root, "--json", "--from", c.from, "--to", c.to, "--min-gap", c.min_gap});
    ASSERT_EQ(r.code, 0) << r.err;
    Json doc = Json::parse(r.out);
    const Json& s = doc["streams"][0];
    std::string what = c.from + " " + c.to + " --min-gap " + c.min_gap;
    EXPECT_EQ(s["spans"], c.spans) << what;
    EXPECT_EQ(s["gaps"], c.gaps) << what;
    // Every second of the window is either recorded or a gap.
    EXPECT_EQ(s["recorded_s"].get<int64_t>() + s["gap_s"].get<int64_t>(), c.window_s) << what;
  }
}

}  // namespace

namespace {

// The fixed-step reading of names as the builders write them against the
// library's parse, which the scan falls back to: on every name the fixed
// steps take, both give the same fields, and the fixed steps take every
// name the library's parse confirms as written so. Names near the edges the
// library's times hold (2000 and 2063, a stop past the last instant, days
// that are no date, hours, minutes and seconds past their ends, letters
// that are no type), then names with random digits and letters in the
// places of the fields.
TEST(KwfsScanNames, FixedStepsReadNamesAsTheLibrary) {
  std::vector<std::string> names = {
      "C01S01-20200101T000000Z0060S-T.mp4", "C00S00-20000101T000000Z0000S-A.mp4", "C99S99-20631231T235959Z0000S-M.mp4",
      "C01S01-20631231T235959Z0001S-H.mp4", "C01S01-20631231T235000Z0600S-N.mp4", "C01S01-20631231T234959Z0600S-T.mp4",
      "C01S01-19991231T235959Z0060S-T.mp4", "C01S01-20640101T000000Z0060S-T.mp4", "C01S01-20200229T120000Z0060S-T.mp4",
      "C01S01-20210229T120000Z0060S-T.mp4", "C01S01-20000229T120000Z0060S-T.mp4", "C01S01-20200431T120000Z0060S-T.mp4",
      "C01S01-20201301T120000Z0060S-T.mp4", "C01S01-20200001T120000Z0060S-T.mp4", "C01S01-20200100T120000Z0060S-T.mp4",
      "C01S01-20200101T240000Z0060S-T.mp4", "C01S01-20200101T006000Z0060S-T.mp4", "C01S01-20200101T000060Z0060S-T.mp4",
      "C01S01-20200101T000000Z9999S-T.mp4", "C01S01-20200101T000000Z0060S-X.mp4", "C01S01-20200101T000000Z0060S-t.mp4",
      "C01S01-20200101T000000Z0060S-T.MP4", "C01S01-20200101T000000Z0060S-T.jpg", "C0xS01-20200101T000000Z0060S-T.mp4",
      "C01S01-2020010 T000000Z0060S-T.mp4", "C+1S01-20200101T000000Z0060S-T.mp4", "C01S01-20200101T000000Z0060S-T.mp4x",
      "C01S01-20200101T000000Z060S-T.mp4",
  };
  std::mt19937 rng(11);
  // The places of the date's and time's digits, and the channel's and stream's.
  const size_t digits_at[] = {1, 2, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21};
  for (int i = 0; i < 20000; ++i) {
    std::string n = "C01S01-20200101T000000Z0060S-T.mp4";
    for (size_t at : digits_at)
      if (rng() % 3 == 0) n[at] = (char)('0' + rng() % 10);
    if (rng() % 4 == 0) n[7] = '2', n[8] = '0', n[9] = (char)('0' + rng() % 7);  // years 2000 to 2069
    if (rng() % 8 == 0) n[29] = "TAMHNXt"[rng() % 7];
    for (size_t at : {23u, 24u, 25u, 26u})
      if (rng() % 2) n[at] = (char)('0' + rng() % 10);
    names.push_back(n);
  }
  size_t fixed = 0;
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    kwfs::RecordingName quick, full;
    CKWFSMp4File f;
    const bool by_steps = kwfs::ParsePlainVideoName(n.c_str(), n.size(), quick);
    const bool by_library = kwfs::ParseRecordingName(n.c_str(), n.size(), 1234, 1, f, full);
    const bool confirmed = by_library && full.video && full.letter != 0;
    ASSERT_EQ(by_steps, confirmed);
    if (!by_steps) continue;
    ++fixed;
    EXPECT_EQ(quick.channel, full.channel);
    EXPECT_EQ(quick.stream, full.stream);
    EXPECT_EQ(quick.start, full.start);
    EXPECT_EQ(quick.end, full.end);
    EXPECT_EQ(quick.letter, full.letter);
    EXPECT_EQ(kwfs::RecordTypeOfLetter((char)quick.letter), f.GetRecType());
  }
  // Both kinds of name are among the cases.
  EXPECT_GT(fixed, names.size() / 10);
  EXPECT_LT(fixed, names.size() - names.size() / 10);
}

}  // namespace
