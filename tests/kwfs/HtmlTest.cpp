// kwfs scan --html: the page's data agrees with --json, hostile names cannot
// leave the data block, the page grows with spans rather than files, loads
// nothing, and is written whole or not at all. What the page does in a
// browser is tested in tests/browser/.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Run.h"

using kwtest::Count;
using kwtest::Kwfs;
using kwtest::VideoPath;
using kwtest::WriteFile;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::string kOpen = "<script type=\"application/json\" id=\"kwfs-data\">";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The page kwfs writes for `args`, read back.
std::string Page(std::vector<std::string> args, const std::string& out) {
  args.insert(args.begin(), "scan");
  args.push_back("--html");
  args.push_back(out);
  kwtest::Result r = Kwfs(args);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("kwfs: report written to " + out), std::string::npos) << r.err;
  return ReadAll(out);
}

Json Data(const std::string& page) {
  size_t at = page.find(kOpen);
  if (at == std::string::npos) return Json();
  at += kOpen.size();
  return Json::parse(page.substr(at, page.find("</script>", at) - at));
}

// Milliseconds since 1970 of "2020-03-05T03:00:00Z".
int64_t UtcMs(const std::string& text) {
  int y, mo, d, h, mi, s;
  if (sscanf(text.c_str(), "%d-%d-%dT%d:%d:%dZ", &y, &mo, &d, &h, &mi, &s) != 6) return -1;
  y -= mo <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400, yoe = y - era * 400;
  int64_t doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1, doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return ((era * 146097 + doe - 719468) * 86400 + h * 3600 + mi * 60 + s) * 1000;
}

// The page's [start - end before, length] pairs as [start, end] instants.
std::vector<std::pair<int64_t, int64_t>> Decode(const Json& data, const Json& pairs) {
  std::vector<std::pair<int64_t, int64_t>> out;
  int64_t prev = data["base"], unit = data["unit"];
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    int64_t a = prev + pairs[i].get<int64_t>() * unit;
    out.push_back({a, a + pairs[i + 1].get<int64_t>() * unit});
    prev = out.back().second;
  }
  return out;
}

std::vector<std::pair<int64_t, int64_t>> Times(const Json& list) {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const Json& s : list) out.push_back({UtcMs(s["start"]), UtcMs(s["end"])});
  return out;
}

TEST(KwfsHtml, DataOfTheSampleTreeIsThatOfJson) {
  std::string t = kwtest::SampleTree();
  std::vector<std::string> args = {t + "/disk1", t + "/disk2", "--min-gap", "2"};
  std::vector<std::string> json_args = {"scan", t + "/disk1", t + "/disk2", "--min-gap", "2", "--json"};
  kwtest::Result r = Kwfs(json_args);
  ASSERT_EQ(r.code, 0) << r.err;
  Json doc = Json::parse(r.out);
  Json data = Data(Page(args, kwtest::TempDir("html-sample") + "/report.html"));
  ASSERT_TRUE(data.is_object());
  EXPECT_EQ(data["schema"], "kwfs-html/1");
  EXPECT_EQ(data["tz"]["name"], "UTC");
  ASSERT_EQ(data["streams"].size(), doc["streams"].size());
  size_t overlaps = 0;
  for (size_t i = 0; i < doc["streams"].size(); ++i) {
    const Json &s = doc["streams"][i], &p = data["streams"][i];
    SCOPED_TRACE(s["name"].get<std::string>());
    for (const char* key :
         {"name", "files", "bytes", "first_start", "last_end", "recorded_s", "gap_s", "overlap_s", "retained_days"})
      EXPECT_EQ(p[key], s[key]) << key;
    EXPECT_EQ(Decode(data, p["spans"]), Times(s["spans"]));
    EXPECT_EQ(Decode(data, p["gaps"]), Times(s["gaps"]));
    EXPECT_EQ(Decode(data, p["overlaps"]), Times(s["overlaps"]));
    for (size_t k = 0; k < s["overlaps"].size(); ++k) EXPECT_EQ(p["overlap_files"][k], s["overlaps"][k]["files"]);
    overlaps += s["overlaps"].size();
  }
  EXPECT_GT(overlaps, 0u) << "the sample tree has an overlap";
  for (const char* key : {"files", "bytes", "recorded_s", "gap_s", "overlap_s", "first_start", "last_end"})
    EXPECT_EQ(data["totals"][key], doc["totals"][key]) << key;
  ASSERT_EQ(data["disks"].size(), doc["disks"].size());
  EXPECT_EQ(data["disks"][1]["root"], doc["disks"][1]["root"]);
}

TEST(KwfsHtml, HostileNamesStayInsideTheDataBlock) {
  std::string top = kwtest::TempDir("html-hostile");
#if defined(_WIN32)
  // Windows names cannot hold < > " or stray bytes.
  std::string root = top + "/disk &amp; 'a'";
  std::string folder = "video/&lt;!--'x=1&";
#else
  std::string root = top + "/disk <b>&amp; \"q\" 'a'";
  std::string folder = "video/</script><!--<script>x=1</SCRIPT>&\"'\xff\xfe";
#endif
  // Two overlapping files in the hostile folder: their paths are in the page.
  WriteFile(root + "/" + folder + "/C01S01-20200305T140000Z0600S-T.mp4", 1);
  WriteFile(root + "/" + folder + "/C01S01-20200305T140500Z0600S-T.mp4", 1);
  std::string page = Page({root}, top + "/report.html");
  std::string lower = page;
  for (char& c : lower) c = (char)tolower((unsigned char)c);
  EXPECT_EQ(Count(lower, "</script"), 2u) << "only the data block and the script close a script element";
  EXPECT_EQ(Count(page, "<!--"), 0u);
  Json data = Data(page);
  ASSERT_TRUE(data.is_object());
  EXPECT_EQ(data["disks"][0]["root"], root);
  ASSERT_EQ(data["streams"][0]["overlap_files"].size(), 1u);
  std::string first = data["streams"][0]["overlap_files"][0][0];
  std::string shown = folder;
#if !defined(_WIN32)
  shown.replace(shown.size() - 2, 2, "\xef\xbf\xbd\xef\xbf\xbd");  // each stray byte is U+FFFD
#endif
  EXPECT_EQ(first, root + "/" + shown + "/C01S01-20200305T140000Z0600S-T.mp4");
}

// A page carries spans, gaps and overlaps, never a line per file: ten files
// or a thousand that make one span give the same page, give or take their
// counts; a thousand spans cost a few bytes each.
TEST(KwfsHtml, SizeFollowsSpansNotFiles) {
  auto tree = [](const std::string& name, int files, int step) {
    std::string d = kwtest::TempDir(name);
    for (int i = 0; i < files; ++i) {
      int64_t t = (int64_t)i * step;
      char start[32];
      snprintf(start, sizeof start, "202003%02dT%02d%02d%02d", 5 + (int)(t / 86400), (int)(t % 86400 / 3600),
               (int)(t % 3600 / 60), (int)(t % 60));
      WriteFile(d + "/" + VideoPath(1, 1, start, 60), 1);
    }
    return d;
  };
  std::string out = kwtest::TempDir("html-size") + "/r.html";
  size_t ten = Page({tree("html-ten", 10, 60)}, out).size();
  size_t thousand = Page({tree("html-thousand", 1000, 60)}, out).size();  // touching files: one span
  size_t spans = Page({tree("html-spans", 1000, 61)}, out).size();        // a second apart: 1000 spans, 999 gaps
  EXPECT_LT(thousand > ten ? thousand - ten : ten - thousand, 100u);
  EXPECT_LT(spans - ten, 1000u * 16) << "more than 16 bytes per span and gap";
}

TEST(KwfsHtml, PageLoadsNothing) {
  std::string d = kwtest::TempDir("html-self");
  WriteFile(d + "/" + VideoPath(1, 1, "20200305T140000", 600), 1);
  std::string page = Page({d}, kwtest::TempDir("html-self-out") + "/r.html");
  EXPECT_NE(page.find("Content-Security-Policy\" content=\"default-src 'none';"), std::string::npos);
  for (const char* s : {"http:", "https:", "src=", "<link", "@import", "url("}) EXPECT_EQ(Count(page, s), 0u) << s;
  EXPECT_EQ(Count(page, kOpen), 1u);
}

#if defined(KWFS_HAVE_MEDIA)
// The check's page: every damaged file of --json on its stream's row (or, for
// pictures, listed apart), with its verdict, and each stream's playable time.
TEST(KwfsHtml, CheckPageCarriesTheVerdicts) {
  std::string t = kwtest::SampleTree();
  kwtest::Result r = Kwfs({"check", t + "/disk1", t + "/disk2", "--min-gap", "2", "--json"});
  ASSERT_EQ(r.code, 3) << "the sample tree holds damaged files";
  Json doc = Json::parse(r.out);
  std::string out = kwtest::TempDir("html-check") + "/check.html";
  kwtest::Result h = Kwfs({"check", t + "/disk1", t + "/disk2", "--min-gap", "2", "--html", out});
  EXPECT_EQ(h.code, 3) << h.err;
  Json data = Data(ReadAll(out));
  ASSERT_TRUE(data.is_object()) << h.err;
  EXPECT_EQ(data["kind"], "check");
  std::map<std::string, std::string> want, got;
  for (const Json& f : doc["files"])
    if (f["verdict"] != "ok") want[f["path"]] = f["verdict"];
  ASSERT_FALSE(want.empty());
  for (size_t i = 0; i < data["streams"].size(); ++i) {
    const Json& s = data["streams"][i];
    EXPECT_EQ(s["playable_s"], doc["streams"][i]["playable_s"]) << s["name"];
    ASSERT_EQ(s["damaged"].size(), 2 * s["damaged_files"].size());
    auto at = Decode(data, s["damaged"]);
    for (size_t k = 0; k < at.size(); ++k) {
      const Json& f = s["damaged_files"][k];
      got[f["path"]] = f["verdict"];
      EXPECT_EQ(at[k].first, UtcMs(f["start"])) << f["path"];
      EXPECT_EQ(at[k].second - at[k].first, f["named_s"].get<int64_t>() * 1000) << f["path"];
    }
  }
  for (const Json& f : data["damaged_unplaced"]) got[f["path"]] = f["verdict"];
  EXPECT_EQ(got, want);
  EXPECT_EQ(data["totals"]["playable_s"], doc["totals"]["playable_s"]);
}
#endif

}  // namespace
