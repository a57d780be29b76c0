// Watching a recorder: kwfs scan and check with expectations (--expect,
// --expect-file, --now), metrics (--metrics, read back by promtool and
// compared with --json) and the state between runs (--state), over trees
// that change between the runs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include "kwfs/Run.h"
#include "kwfs/SchemaCheck.h"

#if defined(KWFS_HAVE_MEDIA)
#include "Recgen.h"
#endif

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr int64_t kMin = 60000, kHour = 60 * kMin, kDay = 24 * kHour;
const int64_t kT0 = 1577836800000;  // 2020-01-01T00:00:00Z

// "20200101T000000" of an instant.
std::string Stamp(int64_t ms) {
  time_t t = (time_t)(ms / 1000);
  struct tm tm {};
#if defined(_WIN32)
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  char b[32];
  strftime(b, sizeof b, "%Y%m%dT%H%M%S", &tm);
  return b;
}

std::string Iso(int64_t ms) {
  std::string s = Stamp(ms);
  return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2) + "T" + s.substr(9, 2) + ":" + s.substr(11, 2) +
         ":" + s.substr(13, 2);
}

std::string Put(const std::string& root, int ch, int st, int64_t start, int secs, uint64_t size = 100) {
  std::string p = root + "/" + kwtest::VideoPath(ch, st, Stamp(start), secs);
  kwtest::WriteFile(p, size);
  return p;
}

// Now is 90 days and 10 minutes after the first recording:
//   C01S01  [T0, T0+10m] and [T0+90d-10m, T0+90d]: retention exactly 90 days,
//           last end 10 minutes before now
//   C02S01  the 3 hours up to now, with a gap of exactly 5 minutes
const int64_t kNow = kT0 + 90 * kDay + 10 * kMin;

const std::string& RuleTree() {
  static const std::string root = [] {
    std::string r = kwtest::TempDir("watch-rules");
    Put(r, 1, 1, kT0, 600);
    Put(r, 1, 1, kT0 + 90 * kDay - 10 * kMin, 600);
    Put(r, 2, 1, kNow - 3 * kHour, 3600);
    Put(r, 2, 1, kNow - 2 * kHour + 5 * kMin, 3300);
    Put(r, 2, 1, kNow - kHour, 3600);
    return r;
  }();
  return root;
}

kwtest::Result ScanWith(const std::vector<std::string>& extra) {
  std::vector<std::string> a = {"scan", RuleTree(), "--now", Iso(kNow)};
  a.insert(a.end(), extra.begin(), extra.end());
  return kwtest::Kwfs(a);
}

TEST(KwfsWatch, RulesMetAndUnmetAtTheirEdges) {
  struct Case {
    const char* rule;
    bool met;
    const char* unmet;  // the subjects listed, in order
  } cases[] = {
      {"C01S01: retention >= 90d", true, ""},
      {"C01S01: retention > 90d", false, "C01S01"},
      {"C01S01: retention = 2160h", true, ""},
      {"retention >= 90d", false, "C02S01"},
      {"retention >= 3h", true, ""},
      {"C02S01: gap <= 5m within 3h", true, ""},
      {"C02S01: gap < 5m within 3h", false, "C02S01"},
      {"C02S01: gap <= 5m within 4h", false, "C02S01"},  // the hour before its first file
      {"C02S01: gap <= 5m", true, ""},
      {"C01: gap <= 90d", true, ""},
      {"recording within 10m", true, ""},
      {"recording within 9m", false, "C01S01"},
      {"C02S01: recording within 0s", true, ""},
      {"channels 1-2", true, ""},
      {"channels 1-3", false, "C03"},
      {"streams 1", true, ""},
      {"C02: streams 1,2", false, "C02S02"},
      {"C09: retention >= 1d", false, "C09"},
      {"free >= 0%", true, ""},
      {"free > 100%", false, "disk 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    kwtest::Result r = ScanWith({"--expect", c.rule, "--json"});
    EXPECT_EQ(r.code, c.met ? 0 : 3) << r.err;
    const Json doc = Json::parse(r.out);
    ASSERT_EQ(doc["expectations"].size(), 1u);
    const Json& e = doc["expectations"][0];
    EXPECT_EQ(e["rule"], c.rule);
    EXPECT_EQ(e["met"], c.met);
    std::string subjects;
    for (const Json& f : e["unmet"]) subjects += (subjects.empty() ? "" : " ") + f["subject"].get<std::string>();
    EXPECT_EQ(subjects, c.unmet);
  }
}

TEST(KwfsWatch, UnmetRulesListedWithTheirMeasure) {
  kwtest::Result r = ScanWith({"--expect", "retention >= 90d", "--expect", "recording within 10m"});
  EXPECT_EQ(r.code, 3) << r.err;
  const std::string tail = r.out.substr(r.out.find("\nexpectations\n"));
  EXPECT_EQ(tail,
            "\nexpectations\n"
            "  unmet  retention >= 90d\n"
            "         C02S01: retained 03:00:00\n"
            "  met    recording within 10m\n");
  // The JSON form names the stream and the measured value in seconds, and
  // the document stays one of its schema.
  r = ScanWith({"--expect", "retention >= 90d", "--json"});
#if !defined(_WIN32)
  EXPECT_EQ(kwtest::SchemaErrors("kwfs-scan-1.json", r.out), "");
#endif
  const Json f = Json::parse(r.out)["expectations"][0]["unmet"][0];
  EXPECT_EQ(f, (Json{{"subject", "C02S01"},
                     {"channel", 2},
                     {"stream", 1},
                     {"measured", 10800.0},
                     {"unit", "s"},
                     {"text", "retained 03:00:00"}}));
}

TEST(KwfsWatch, RulesThatDoNotParseAreUsageErrorsNamingRuleAndColumn) {
  struct Case {
    const char* rule;
    const char* message;
  } cases[] = {
      {"retention >= 90x", "--expect 'retention >= 90x': at column 14: expected a duration"},
      {"retention 90d", "at column 11: expected a comparison"},
      {"gap <= 5m during 24h", "at column 11: expected 'within'"},
      {"speed >= 3", "at column 1: expected retention, gap"},
      {"channels x", "at column 10: expected channel or stream numbers"},
      {"playable >= 120%", "at column 13: expected a percentage"},
      {"C01S01: free >= 5%", "takes no stream selector"},
      {"damaged <= 0", "only kwfs check opens the files"},
      {"recording within 10m now", "at column 22: unexpected text"},
      {"C01\x1b[31m: gap <= 1m", "'C01\\x1b[31m: gap <= 1m'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    kwtest::Result r = ScanWith({"--expect", c.rule});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(KwfsWatch, ExpectFileTakesOneRuleALineAndNamesTheLineOfABadOne) {
  const std::string dir = kwtest::TempDir("watch-expect-file");
  kwtest::WriteFile(dir + "/good", 0, "# the contract\nretention >= 3h   # every stream\n\n  channels 1-2\n");
  kwtest::WriteFile(dir + "/bad", 0, "retention >= 3h\n# next\ngap <= 5q\n");
  kwtest::Result r = ScanWith({"--expect-file", dir + "/good", "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  const Json e = Json::parse(r.out)["expectations"];
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0]["rule"], "retention >= 3h");
  EXPECT_EQ(e[1]["rule"], "channels 1-2");
  r = ScanWith({"--expect-file", dir + "/bad"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("--expect-file " + dir + "/bad, line 3: 'gap <= 5q': at column 8"), std::string::npos) << r.err;
}

// The samples of a metrics file: "name{labels}" -> value.
std::map<std::string, double> Samples(const std::string& text) {
  std::map<std::string, double> out;
  for (const std::string& line : kwtest::Lines(text)) {
    if (line.empty() || line[0] == '#') continue;
    size_t sp = line.rfind(' ');
    out[line.substr(0, sp)] = std::stod(line.substr(sp + 1));
  }
  return out;
}

std::string Series(const std::string& name, const std::string& labels) {
  return name + "{recorder=\"rec \\\"7\\\"\"" + (labels.empty() ? "" : "," + labels) + "}";
}

#if !defined(_WIN32)
// promtool's verdict on a metrics file: "" when it is well-formed and
// follows the naming conventions.
std::string Promtool(const std::string& args, const std::string& input) {
  // scripts/deps.sh installs it (package prometheus) with the base packages.
  EXPECT_EQ(system("command -v promtool >/dev/null"), 0) << "promtool is missing: run scripts/deps.sh";
  std::string out = input + ".promtool";
  int rc = system(("promtool " + args + " < '" + input + "' > '" + out + "' 2>&1").c_str());
  std::string said = kwtest::ReadAll(out);
  return rc == 0 && said.empty() ? "" : "exit " + std::to_string(rc) + ": " + said;
}
#endif

TEST(KwfsWatch, MetricsFileIsPrometheusTextWithTheValuesOfTheJson) {
  const std::string dir = kwtest::TempDir("watch-metrics");
  const std::string prom = dir + "/kwfs.prom";
  kwtest::Result r = ScanWith({"--json", "--metrics", prom, "--recorder", "rec \"7\"", "--expect", "retention >= 90d",
                               "--expect", "C02S01: gap <= 5m within 3h"});
  EXPECT_EQ(r.code, 3) << r.err;
  const std::string text = kwtest::ReadAll(prom);
#if !defined(_WIN32)
  EXPECT_EQ(Promtool("check metrics", prom), "");
#endif
  const Json doc = Json::parse(r.out);
  auto m = Samples(text);
  for (const Json& s : doc["streams"]) {
    SCOPED_TRACE(s["name"].get<std::string>());
    const std::string l = "channel=\"" + std::to_string(s["channel"].get<int>()) + "\",stream=\"" +
                          std::to_string(s["stream"].get<int>()) + "\"";
    EXPECT_EQ(m[Series("kwfs_stream_recorded_seconds", l)], s["recorded_s"].get<double>());
    EXPECT_EQ(m[Series("kwfs_stream_files", l)], s["files"].get<double>());
    EXPECT_EQ(m[Series("kwfs_stream_bytes", l)], s["bytes"].get<double>());
    EXPECT_NEAR(m[Series("kwfs_stream_retention_seconds", l)], s["retained_days"].get<double>() * 86400, 1e-6);
  }
  const std::string c2 = "channel=\"2\",stream=\"1\"";
  EXPECT_EQ(m[Series("kwfs_stream_last_end_timestamp_seconds", c2)], kNow / 1000.0);
  EXPECT_EQ(m[Series("kwfs_stream_gap_seconds", c2 + ",window=\"3h\"")], 300);
  EXPECT_EQ(m[Series("kwfs_stream_gap_seconds", c2 + ",window=\"24h\"")], 21 * 3600);
  EXPECT_EQ(m[Series("kwfs_expectation_met", "rule=\"retention >= 90d\"")], 0);
  EXPECT_EQ(m[Series("kwfs_expectation_met", "rule=\"C02S01: gap <= 5m within 3h\"")], 1);
  EXPECT_EQ(m[Series("kwfs_last_run_timestamp_seconds", "command=\"scan\"")], kNow / 1000.0);
  const Json& d = doc["disks"][0];
  std::string root;  // as a label value: a backslash (a Windows path) doubled
  for (char ch : RuleTree()) root += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
  EXPECT_EQ(m.count(Series("kwfs_disk_free_bytes", "disk=\"1\",root=\"" + root + "\"")), 1u);
  EXPECT_GT(d["fs_size"].get<double>(), 0);
  // One HELP and one TYPE line a family.
  EXPECT_EQ(kwtest::Count(text, "# TYPE kwfs_stream_files gauge\n"), 1u);
}

#if !defined(_WIN32)
// The example alert rules load, and each alert fires (and keeps quiet) as
// its unit tests over synthetic series say.
TEST(KwfsWatch, AlertRulesPassPromtoolAndTheirUnitTests) {
  const std::string dir = std::string(ZERAVURE_SOURCE_DIR) + "/docs/monitoring";
  const std::string out = kwtest::TempDir("watch-rules-test") + "/said";
  int checked = system(("promtool check rules '" + dir + "/kwfs-rules.yml' > '" + out + "' 2>&1").c_str());
  EXPECT_EQ(checked, 0) << kwtest::ReadAll(out);
  EXPECT_NE(kwtest::ReadAll(out).find("SUCCESS: 5 rules found"), std::string::npos) << kwtest::ReadAll(out);
  int rc = system(("cd '" + dir + "' && promtool test rules kwfs-rules.test.yml > '" + out + "' 2>&1").c_str());
  EXPECT_EQ(rc, 0) << kwtest::ReadAll(out);
  EXPECT_NE(kwtest::ReadAll(out).find("SUCCESS"), std::string::npos) << kwtest::ReadAll(out);
}

// The timer and its service are units systemd accepts (with the built kwfs
// in place of the installed one, and without the manual page, which is not
// installed here).
TEST(KwfsWatch, SystemdUnitsVerify) {
  if (system("command -v systemd-analyze >/dev/null") != 0) GTEST_SKIP() << "no systemd-analyze on this machine";
  const std::string src = std::string(ZERAVURE_SOURCE_DIR) + "/examples/systemd/";
  const std::string dir = kwtest::TempDir("watch-units");
  for (const char* unit : {"kwfs-watch.service", "kwfs-watch.timer"}) {
    std::string text;
    for (const std::string& line : kwtest::Lines(kwtest::ReadAll(src + unit))) {
      if (line.rfind("Documentation=", 0) == 0) continue;
      size_t at = line.find("/usr/bin/kwfs");
      text += (at == std::string::npos ? line : line.substr(0, at) + KWFS_EXE + line.substr(at + 13)) + "\n";
    }
    kwtest::WriteFile(dir + "/" + unit, 0, text);
  }
  const std::string out = dir + "/said";
  int rc = system(
      ("systemd-analyze verify '" + dir + "/kwfs-watch.service' '" + dir + "/kwfs-watch.timer' > '" + out + "' 2>&1")
          .c_str());
  EXPECT_EQ(rc, 0) << kwtest::ReadAll(out);
  EXPECT_EQ(kwtest::ReadAll(out), "");
}
#endif

TEST(KwfsWatch, MetricsAndStateNeverInsideATreeRead) {
  for (const char* option : {"--metrics", "--state"}) {
    SCOPED_TRACE(option);
    kwtest::Result r = ScanWith({option, RuleTree() + "/video/m"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("a tree being read"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(RuleTree() + "/video/m"));
  }
}

#if defined(_WIN32)
// The Windows build keeps no state: it says so and reads everything.
TEST(KwfsWatch, StateIsNotKeptInTheWindowsBuild) {
  const std::string state = kwtest::TempDir("watch-state-windows") + "/state.db";
  kwtest::Result r = ScanWith({"--json", "--state", state});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("kwfs: warning: this build keeps no state"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(state));
}
#endif

#if !defined(_WIN32)

// Sets a folder's last change to a time well in the past, distinct per
// call: the state then takes it as settled, and a later change shows.
void Settle(const std::string& folder) {
  static int64_t at = 1500000000;
  struct timeval tv[2] = {{(time_t)++at, 0}, {(time_t)at, 0}};
  ASSERT_EQ(utimes(folder.c_str(), tv), 0) << folder;
}

void SettleAll(const std::string& root) {
  Settle(root);
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_directory()) Settle(e.path().string());
}

std::map<std::string, double> StateCounts(const std::string& prom) { return Samples(kwtest::ReadAll(prom)); }

// A report without the free space of its disks, which the state's own file
// changes between two runs.
Json Report(const std::string& out) {
  Json doc = Json::parse(out);
  for (Json& d : doc["disks"]) d.erase("fs_free");
  for (Json& d : doc["scan"]["disks"]) d.erase("fs_free");
  return doc;
}

// A run with the state reports what a run without it reports, over a
// sequence of changes to the tree; the rescans take folders from the state.
TEST(KwfsWatch, RescanWithStateEqualsAFullScanAsTheTreeChanges) {
  const std::string root = kwtest::TempDir("watch-state-scan");
  const std::string dir = kwtest::TempDir("watch-state-scan-out");
  const std::string state = dir + "/state.db", prom = dir + "/m.prom";
  // Two channels, a file every 10 minutes for 6 hours.
  for (int ch = 1; ch <= 2; ++ch)
    for (int i = 0; i < 36; ++i) Put(root, ch, 1, kT0 + i * 10 * kMin, 600, 1000 + i);
  SettleAll(root);
  auto folder = [&](int h) { return root + "/video/20200101/0" + std::to_string(h); };
  struct Step {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"first run", [] {}},
      {"nothing changed", [] {}},
      {"a file added in an old folder",
       [&] {
         Put(root, 3, 1, kT0 + 5 * kMin, 60, 7);
         Settle(folder(0));
       }},
      {"a file removed",
       [&] {
         fs::remove(root + "/" + kwtest::VideoPath(1, 1, Stamp(kT0 + 70 * kMin), 600));
         Settle(folder(1));
       }},
      {"a file grown in the newest folder",
       [&] { fs::resize_file(root + "/" + kwtest::VideoPath(2, 1, Stamp(kT0 + 350 * kMin), 600), 99999); }},
      // Its folder does not change: the files of each disk's newest six hours
      // are looked at again.
      {"a file rewritten in place in an older folder",
       [&] { fs::resize_file(root + "/" + kwtest::VideoPath(1, 1, Stamp(kT0 + 80 * kMin), 600), 3); }},
      {"a file replaced with the same name",
       [&] {
         const std::string p = root + "/" + kwtest::VideoPath(2, 1, Stamp(kT0 + 20 * kMin), 600);
         fs::remove(p);
         kwtest::WriteFile(p, 5555);
         Settle(folder(0));
       }},
      // Overlaps, within a folder and across two, once read and then taken
      // from the state.
      {"files that overlap others",
       [&] {
         Put(root, 1, 1, kT0 + 55 * kMin, 1200, 11);
         Put(root, 2, 1, kT0 + 12 * kMin, 60, 12);
         Settle(folder(0));
       }},
      {"nothing changed since", [] {}},
      {"a folder renamed",
       [&] {
         fs::rename(folder(2), root + "/video/20200101/x2");
         Settle(root + "/video/20200101");
       }},
  };
  double recalled = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    kwtest::Result plain = kwtest::Kwfs({"scan", root, "--json"});
    kwtest::Result kept = kwtest::Kwfs({"scan", root, "--json", "--state", state, "--metrics", prom});
    EXPECT_EQ(kept.code, 0) << kept.err;
    EXPECT_EQ(kept.err, plain.err);
    EXPECT_EQ(Report(kept.out), Report(plain.out));
    auto m = StateCounts(prom);
    for (auto& [k, v] : m)
      if (k.find("kwfs_state_folders") == 0 && k.find("from=\"state\"") != std::string::npos) recalled += v;
  }
  EXPECT_GT(recalled, 0) << "no rescan took a folder from the state";
}

// The sample tree (pictures, overlaps, names of other forms, files with
// other names, two disks): every form of the report is the same when its
// folders come from the state.
TEST(KwfsWatch, RescanOfTheSampleTreeGivesEveryFormOfTheReport) {
  const std::string root = kwtest::TempDir("watch-state-sample");
  fs::copy(kwtest::SampleTree(), root, fs::copy_options::recursive);
  SettleAll(root);
  const std::string state = kwtest::TempDir("watch-state-sample-out") + "/state.db";
  const std::vector<std::vector<std::string>> forms = {
      {}, {"--json", "--summary", "day"}, {"--summary", "hour", "--tz", "+05:30"}, {"--gaps-only"}};
  for (const auto& form : forms) {
    SCOPED_TRACE(testing::PrintToString(form));
    std::vector<std::string> a = {"scan", root + "/disk1", root + "/disk2"};
    a.insert(a.end(), form.begin(), form.end());
    kwtest::Result plain = kwtest::Kwfs(a);
    a.insert(a.end(), {"--state", state});
    for (int run = 0; run < 2; ++run) {
      kwtest::Result kept = kwtest::Kwfs(a);
      EXPECT_EQ(kept.code, plain.code);
      EXPECT_EQ(kept.err, plain.err);
      std::string k = kept.out, p = plain.out;
      for (std::string* t : {&k, &p})  // the free space moves with the state's own file
        for (size_t at; (at = t->find(" free")) != std::string::npos;)
          t->erase(t->rfind(',', at), at + 5 - t->rfind(',', at));
      if (form.size() && form[0] == "--json")
        EXPECT_EQ(Report(kept.out), Report(plain.out));
      else
        EXPECT_EQ(k, p);
    }
  }
}

// Two runs at once on one state: both report in full, and the state they
// leave serves the next run.
TEST(KwfsWatch, TwoRunsAtOnceShareAState) {
  const std::string root = kwtest::TempDir("watch-state-twice");
  for (int i = 0; i < 30; ++i) Put(root, 1 + i % 3, 1, kT0 + i * 10 * kMin, 600, 10 + i);
  SettleAll(root);
  const std::string state = kwtest::TempDir("watch-state-twice-out") + "/state.db";
  const kwtest::Result plain = kwtest::Kwfs({"scan", root, "--json"});
  kwtest::Result a, b;
  std::thread one([&] { a = kwtest::Kwfs({"scan", root, "--json", "--state", state}); });
  std::thread two([&] { b = kwtest::Kwfs({"scan", root, "--json", "--state", state}); });
  one.join();
  two.join();
  for (const kwtest::Result* r : {&a, &b}) {
    EXPECT_EQ(r->code, 0) << r->err;
    EXPECT_EQ(Report(r->out), Report(plain.out));
  }
  kwtest::Result next = kwtest::Kwfs({"scan", root, "--json", "--state", state});
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(Report(next.out), Report(plain.out));
}

// A metrics file or a state whose folder is missing is refused before any
// work (exit 2), leaving nothing behind; "-" puts the metrics alone on
// standard output, and is no place for a state.
TEST(KwfsWatch, OutputsThatCannotBeWritten) {
  const std::string dir = kwtest::TempDir("watch-unwritable");
  for (const char* option : {"--metrics", "--state"}) {
    SCOPED_TRACE(option);
    const std::string path = dir + "/no/such/folder/file";
    kwtest::Result r = ScanWith({option, path});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("kwfs: cannot write " + path + ": its folder"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir + "/no"));
  }
  kwtest::Result r = ScanWith({"--metrics", "-", "--recorder", "r"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("# HELP kwfs_stream_recorded_seconds", 0), 0u) << r.out;
  EXPECT_EQ(kwtest::Count(r.out, "totals"), 0u);
  r = ScanWith({"--state", "-"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("--state: a state is a file"), std::string::npos) << r.err;
}

// A link at the metrics file's name is replaced, never written through.
TEST(KwfsWatch, MetricsReplaceALinkAtTheirName) {
  const std::string dir = kwtest::TempDir("watch-metrics-link");
  kwtest::WriteFile(dir + "/precious", 0, "keep me\n");
  fs::create_symlink(dir + "/precious", dir + "/kwfs.prom");
  kwtest::Result r = ScanWith({"--metrics", dir + "/kwfs.prom"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(kwtest::ReadAll(dir + "/precious"), "keep me\n");
  EXPECT_FALSE(fs::is_symlink(dir + "/kwfs.prom"));
  EXPECT_NE(kwtest::ReadAll(dir + "/kwfs.prom").find("# TYPE kwfs_stream_files gauge"), std::string::npos);
}

// Copies a state's log into its file and empties it: the file then holds
// all that was kept.
void Checkpoint(const std::string& state) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(state.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// Writes `bytes` over the state's file at `offset`, with its log copied in.
void Patch(const std::string& path, long offset, const std::string& bytes) {
  Checkpoint(path);
  FILE* f = fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  fseek(f, offset, SEEK_SET);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

TEST(KwfsWatch, DamagedForeignNewerOrOtherTreesStateIsIgnoredWithAWarning) {
  const std::string root = kwtest::TempDir("watch-state-bad");
  const std::string other = kwtest::TempDir("watch-state-bad-other");
  const std::string dir = kwtest::TempDir("watch-state-bad-out");
  for (int i = 0; i < 6; ++i) Put(root, 1, 1, kT0 + i * 10 * kMin, 600, 10 + i);
  Put(other, 1, 1, kT0, 600);
  SettleAll(root);
  const kwtest::Result plain = kwtest::Kwfs({"scan", root, "--json"});
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* warning;
    bool left_alone;  // the file is never written
  } cases[] = {
      {"random bytes", [](const std::string& p) { kwtest::WriteFile(p, 0, std::string(4096, 'x')); },
       "is damaged or no database", true},
      {"another program's database",
       [&](const std::string& p) {
         EXPECT_EQ(kwtest::Kwfs({"scan", root, "--state", p}).code, 0);
         Patch(p, 68, std::string("\0\0\0\1", 4));  // the application id
       },
       "is no state of kwfs", true},
      {"a newer schema",
       [&](const std::string& p) {
         EXPECT_EQ(kwtest::Kwfs({"scan", root, "--state", p}).code, 0);
         Patch(p, 60, std::string("\0\0\0\7", 4));  // the schema version
       },
       "was kept by a newer kwfs (schema 7)", true},
      {"a state of another tree",
       [&](const std::string& p) {
         EXPECT_EQ(kwtest::Kwfs({"scan", other, "--state", p}).code, 0);
       },
       "was kept for another tree: started anew", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string p = dir + "/state" + std::to_string(++n) + ".db";
    c.make(p);
    const std::string before = kwtest::ReadAll(p);
    kwtest::Result r = kwtest::Kwfs({"scan", root, "--json", "--state", p});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Report(r.out), Report(plain.out));
    EXPECT_NE(r.err.find("kwfs: warning: state " + p + " " + c.warning), std::string::npos) << r.err;
    if (c.left_alone) {
      EXPECT_EQ(kwtest::ReadAll(p), before);
    }
  }
  // A link at the state's name is not followed.
  const std::string link = dir + "/link.db";
  fs::create_symlink(dir + "/state1.db", link);
  kwtest::Result r = kwtest::Kwfs({"scan", root, "--state", link});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("cannot be opened"), std::string::npos) << r.err;
}

// A link planted at the name of one of the state's side files (its log, its
// shared memory, the journal of a new state) pointing at another file: that
// file is never written. The run either refuses the state and says which
// name is a link, or drops the stale name and goes on; its report is that of
// a run without the state.
TEST(KwfsWatch, StateSideFilesAreNeverWrittenThroughALink) {
  const std::string root = kwtest::TempDir("watch-state-side");
  for (int i = 0; i < 6; ++i) Put(root, 1, 1, kT0 + i * 10 * kMin, 600, 10 + i);
  SettleAll(root);
  const kwtest::Result plain = kwtest::Kwfs({"scan", root, "--json"});
  int n = 0;
  for (const char* side : {"-wal", "-shm", "-journal"})
    for (bool kept_before : {false, true}) {
      SCOPED_TRACE(std::string(side) + (kept_before ? ", a state kept before" : ", a new state"));
      const std::string dir = kwtest::TempDir("watch-state-side-" + std::to_string(++n));
      const std::string state = dir + "/state.db", victim = dir + "/victim";
      if (kept_before) {
        ASSERT_EQ(kwtest::Kwfs({"scan", root, "--state", state}).code, 0);
        Checkpoint(state);
        fs::remove(state + side);
      }
      kwtest::WriteFile(victim, 0, "keep me\n");
      fs::create_symlink(victim, state + side);
      kwtest::Result r = kwtest::Kwfs({"scan", root, "--json", "--state", state});
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(Report(r.out), Report(plain.out));
      EXPECT_EQ(kwtest::ReadAll(victim), "keep me\n");
      if (!r.err.empty()) {
        EXPECT_EQ(r.err, "kwfs: warning: state " + state + " cannot be opened: " + state + side +
                             " is a link, which is not followed: not used, every folder is read\n");
      } else {
        EXPECT_FALSE(fs::is_symlink(state + side)) << "the run went on with the link in place";
      }
    }
}

#endif  // !_WIN32

#if defined(KWFS_HAVE_MEDIA)

std::string Record(const std::string& root, int minute, double secs = 60) {
  recgen::Recording rec;
  rec.start_ms = kT0 + minute * kMin;
  rec.duration_s = secs;
  rec.width = 64;
  rec.height = 48;
  const std::string path = root + "/" + recgen::RecordingName(1, 1, rec.start_ms, 60, 'T', true);
  kwtest::WriteFile(path, 0);
  std::string err;
  EXPECT_TRUE(recgen::WriteRecording(path, rec, &err)) << err;
  return path;
}

// The check with the state: equal reports, and only new or changed files
// opened; the check's rules and metrics.
TEST(KwfsWatch, RecheckOpensOnlyNewOrChangedFiles) {
  const std::string root = kwtest::TempDir("watch-check");
  const std::string dir = kwtest::TempDir("watch-check-out");
  const std::string state = dir + "/state.db", prom = dir + "/m.prom";
  for (int i = 0; i < 4; ++i) Record(root, i);
  const std::string old = Record(root, -50 * 60);  // two days before the newest
  // Files and folders settled well before the runs.
  for (auto& e : fs::recursive_directory_iterator(root)) {
    struct timeval tv[2] = {{1500000000, 0}, {1500000000, 0}};
    utimes(e.path().c_str(), tv);
  }
  auto opened = [&]() {
    auto m = StateCounts(prom);
    for (auto& [k, v] : m)
      if (k.find("kwfs_state_check_files") == 0 && k.find("from=\"tree\"") != std::string::npos) return v;
    return -1.0;
  };
  const std::vector<std::string> rules = {"--expect", "damaged <= 0", "--expect", "playable >= 99%"};
  auto both = [&](int want_code, double want_opened) {
    std::vector<std::string> a = {"check", root, "--json"};
    a.insert(a.end(), rules.begin(), rules.end());
    kwtest::Result plain = kwtest::Kwfs(a);
    a.insert(a.end(), {"--state", state, "--metrics", prom});
    kwtest::Result kept = kwtest::Kwfs(a);
    EXPECT_EQ(kept.code, want_code) << kept.err;
    EXPECT_EQ(Report(kept.out), Report(plain.out));
    EXPECT_EQ(opened(), want_opened);
    return Json::parse(kept.out);
  };
  both(0, 5);
  both(0, 0);
  // The old recording cut in place (its folder unchanged): the only one
  // opened again, its new length reported, and now unmet.
  ASSERT_TRUE(recgen::CutAt(old, fs::file_size(old) / 2));
  struct timeval tv[2] = {{1500000100, 0}, {1500000100, 0}};
  utimes(old.c_str(), tv);
  Json doc = both(3, 1);
  EXPECT_EQ(doc["expectations"][0]["met"], false);
  EXPECT_EQ(doc["expectations"][0]["unmet"][0]["text"], "1 of 5 files not ok");
  // The check's metrics carry the values of its JSON.
  auto m = Samples(kwtest::ReadAll(prom));
  const std::string rec = "{recorder=\"";
  for (auto& [verdict, count] : doc["totals"]["verdicts"].items()) {
    bool found = false;
    for (auto& [k, v] : m)
      if (k.find("kwfs_check_files" + rec) == 0 && k.find("verdict=\"" + verdict + "\"") != std::string::npos) {
        EXPECT_EQ(v, count.get<double>()) << verdict;
        found = true;
      }

    EXPECT_TRUE(found) << verdict;
  }
  EXPECT_EQ(Promtool("check metrics", prom), "");
}

#endif  // KWFS_HAVE_MEDIA

}  // namespace
