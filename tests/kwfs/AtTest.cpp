// kwfs at, end to end on generated recordings: which file holds a moment,
// the offset in it, whether it plays and the keyframe before it, across
// boundaries, gaps, damage and a clock change.
#if defined(KWFS_HAVE_MEDIA)

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>

#include "Recgen.h"
#include "kwfs/Run.h"
#include "kwfs/SchemaCheck.h"

namespace fs = std::filesystem;
using kwtest::Kwfs;
using kwtest::Result;

namespace {

// Channel 3, stream 1: 14:00:00-14:01:00 and 14:01:00-14:02:00 (back to
// back), nothing until 14:05:00-14:06:00 (cut to half: truncated), then
// 14:10:00-14:11:00 with its index lost; on 2020-03-29 one file of two
// minutes across the clock change of Europe/Berlin (01:00 UTC). Keyframes
// every 2 s (10 frames at 5 a second).
class AtTree : public ::testing::Test {
 protected:
  // GoogleTest runs this once, before the first test of the suite, so the tests share one tree and
  // must only read it. The start times are milliseconds added to 14:00:00 UTC, for example 300000
  // for 14:05:00.
  static void SetUpTestSuite() {
    root_ = kwtest::TempDir("AtTree") + "/disk1";
    const int64_t t0 = recgen::UtcMs(2020, 3, 5, 14, 0, 0);
    Make(t0, 60, recgen::Layout::kIndexAtEnd);
    Make(t0 + 60000, 60, recgen::Layout::kIndexAtEnd);
    // With the index at the front, a cut at half the bytes still leaves the first part playable.
    // The table asks at 10 s and at 50 s of 60, well to either side of the cut.
    std::string cut = Make(t0 + 300000, 60, recgen::Layout::kIndexAtFront);
    ASSERT_TRUE(recgen::CutAt(cut, fs::file_size(cut) / 2));
    std::string lost = Make(t0 + 600000, 60, recgen::Layout::kIndexAtEnd);
    // The index sits at the end here, so dropping the last quarter takes it away and leaves only
    // media data.
    ASSERT_TRUE(recgen::CutAt(lost, fs::file_size(lost) * 3 / 4));
    // Runs from 00:59 to 01:01 UTC, which local clocks show as 01:59 to 02:00 and then 03:00 to
    // 03:01.
    Make(recgen::UtcMs(2020, 3, 29, 0, 59, 0), 120, recgen::Layout::kIndexAtEnd);
  }
  // Returns the path so that the caller can damage the file afterwards. A failed write is reported
  // with EXPECT, since ASSERT needs a function that returns void.
  static std::string Make(int64_t start, int secs, recgen::Layout layout) {
    recgen::Recording r;
    r.start_ms = start;
    r.duration_s = secs;
    r.layout = layout;
    std::string path = root_ + "/" + recgen::RecordingName(3, 1, start, secs, 'T', true);
    fs::create_directories(fs::path(path).parent_path());
    std::string err;
    EXPECT_TRUE(recgen::WriteRecording(path, r, &err)) << err;
    return path;
  }
  static std::string root_;
};
// Static because GoogleTest builds a new fixture object for each test, while the tree is made
// once.
std::string AtTree::root_;

// One row of the table. When file is "", only before, after and code are checked; otherwise before
// and after are ignored.
struct Case {
  const char* name;
  const char* time;
  const char* tz;
  const char* file;  // the bare name expected; "" for none
  int64_t offset_ms;
  const char* verdict;
  bool plays;
  int64_t keyframe_ms;  // -1: none
  const char* before;   // footage before ends, after starts ("" for none)
  const char* after;
  // Exit status: 0 when the moment plays, 3 when nothing is recorded then or the file cannot play
  // it.
  int code;
};

TEST_F(AtTree, EveryKindOfMoment) {
  // Offsets count from the start in the file's name, even where the footage is damaged. 03:00:31
  // in Berlin is 01:00:31 UTC, 91 s after 00:59:00, and the keyframe before it is at 90 s.
  const Case cases[] = {
      {"inside a file, between keyframes", "2020-03-05T14:00:13", "UTC", "C03S01-20200305T140000Z0060S-T.mp4", 13000,
       "ok", true, 12000, "", "", 0},
      {"on a keyframe", "2020-03-05T14:00:14", "UTC", "C03S01-20200305T140000Z0060S-T.mp4", 14000, "ok", true, 14000,
       "", "", 0},
      {"the boundary belongs to the later file", "2020-03-05T14:01:00", "UTC", "C03S01-20200305T140100Z0060S-T.mp4", 0,
       "ok", true, 0, "", "", 0},
      {"in a gap: the nearest footage either side", "2020-03-05T14:03:00", "UTC", "", 0, "", false, -1,
       "2020-03-05T14:02:00Z", "2020-03-05T14:05:00Z", 3},
      {"before all footage", "2020-03-05T13:00:00", "UTC", "", 0, "", false, -1, "", "2020-03-05T14:00:00Z", 3},
      {"truncated file, in its playable part", "2020-03-05T14:05:10", "UTC", "C03S01-20200305T140500Z0060S-T.mp4",
       10000, "truncated", true, 10000, "", "", 0},
      {"truncated file, past its playable part", "2020-03-05T14:05:50", "UTC", "C03S01-20200305T140500Z0060S-T.mp4",
       50000, "truncated", false, -1, "", "", 3},
      {"a file without its index", "2020-03-05T14:10:05", "UTC", "C03S01-20200305T141000Z0060S-T.mp4", 5000, "no-index",
       false, -1, "", "", 3},
      {"local time before the clock change", "2020-03-29T01:59:30", "Europe/Berlin",
       "C03S01-20200329T005900Z0120S-T.mp4", 30000, "ok", true, 30000, "", "", 0},
      {"local time after the clock change", "2020-03-29T03:00:31", "Europe/Berlin",
       "C03S01-20200329T005900Z0120S-T.mp4", 91000, "ok", true, 90000, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = Kwfs({"at", root_, "--channel", "3", "--stream", "1", "--tz", c.tz, "--json", c.time});
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    // Passing false makes bad JSON a discarded value instead of an exception, so the next check
    // can print what the command wrote.
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << r.out << r.err;
    EXPECT_EQ(kwtest::SchemaErrors("kwfs-at-1.json", r.out), "");
    ASSERT_EQ(j["streams"].size(), 1u);
    const auto& s = j["streams"][0];
    EXPECT_EQ(s["name"], "C03S01");
    if (!*c.file) {
      EXPECT_FALSE(s["recorded"]);
      EXPECT_TRUE(s["files"].empty());
      // An empty string in the table stands for JSON null, which means no footage on that side.
      EXPECT_EQ(s["footage_before_ends"], *c.before ? nlohmann::json(c.before) : nlohmann::json(nullptr));
      EXPECT_EQ(s["footage_after_starts"], *c.after ? nlohmann::json(c.after) : nlohmann::json(nullptr));
      continue;
    }
    // Must stop the test on a wrong count, because indexing a const JSON array past its end is
    // undefined.
    ASSERT_EQ(s["files"].size(), 1u) << r.out;
    const auto& f = s["files"][0];
    EXPECT_EQ(fs::path(f["path"].get<std::string>()).filename(), c.file);
    EXPECT_EQ(f["offset_ms"], c.offset_ms);
    EXPECT_EQ(f["verdict"], c.verdict);
    EXPECT_EQ(f["plays"], c.plays);
    // Only a negative value means null; 0 is a real keyframe, as in the boundary row.
    EXPECT_EQ(f["keyframe_ms"], c.keyframe_ms < 0 ? nlohmann::json(nullptr) : nlohmann::json(c.keyframe_ms));
    if (c.plays) {
      char ss[64];
      // The milliseconds are padded to three digits, so 13000 gives 13.000 and 13005 would give
      // 13.005.
      snprintf(ss, sizeof ss, "ffplay -ss %lld.%03lld '", (long long)(c.offset_ms / 1000),
               (long long)(c.offset_ms % 1000));
      // Plain single quotes around the path are enough only while it holds no quote itself;
      // AtQuote covers the harder paths.
      EXPECT_EQ(f["play"], ss + f["path"].get<std::string>() + "'");
    }
  }
}

TEST_F(AtTree, TextNamesTheFileOffsetAndPlayLine) {
  Result r = Kwfs({"at", root_, "--channel", "3", "2020-03-05T14:00:13"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string path = root_ + "/video/20200305/14/C03S01-20200305T140000Z0060S-T.mp4";
  // Compared whole, so spacing and line order count too. Without --tz the times come out in UTC,
  // and 1.000 s before is 13.000 less 12.000.
  EXPECT_EQ(r.out,
            "C03S01 at 2020-03-05T14:00:13Z\n"
            "  file      " +
                path +
                "\n"
                "            2020-03-05T14:00:00Z to 2020-03-05T14:01:00Z, type T\n"
                "  offset    13.000 s\n"
                "  verdict   ok, the moment plays\n"
                "  keyframe  12.000 s (1.000 s before)\n"
                "  play      ffplay -ss 13.000 '" +
                path + "'\n");
  Result none = Kwfs({"at", root_, "--channel", "7", "2020-03-05T14:00:13"});
  EXPECT_EQ(none.code, 3);
  EXPECT_EQ(none.err, "kwfs: no recording of the channels and streams chosen\n");
  // The escape byte must come back as the four visible characters \x1b, not raw, so it cannot act
  // on a terminal.
  Result bad = Kwfs({"at", root_, "--channel", "3", "yesterday\x1b"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("TIME: 'yesterday\\x1b' is not a time"), std::string::npos) << bad.err;
}

// A path with quotes and control bytes gives a play line a shell reads back
// as that one path.
TEST(AtQuote, PlayLineSurvivesAShell) {
  std::string base = kwtest::TempDir("AtQuote");
  // Unquoted, the space would split the path and $(x) would run a command; the apostrophe would
  // end a plain single-quoted string.
  std::string root = base + "/it's \"odd\"\n$(x)";
  recgen::Recording r;
  r.start_ms = recgen::UtcMs(2020, 3, 5, 14, 0, 0);
  r.duration_s = 4;
  std::string path = root + "/" + recgen::RecordingName(1, 1, r.start_ms, 4, 'A', true);
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(recgen::WriteRecording(path, r));
  Result at = Kwfs({"at", root, "--channel", "1", "--json", "2020-03-05T14:00:01"});
  ASSERT_EQ(at.code, 0) << at.err;
  nlohmann::json j = nlohmann::json::parse(at.out);
  std::string line = j["streams"][0]["files"][0]["play"];
  EXPECT_EQ(j["streams"][0]["files"][0]["type"], "A");
  // The prefix has to match before it is cut off by its length below, or the script would get the
  // wrong text.
  ASSERT_EQ(line.rfind("ffplay -ss 1.000 ", 0), 0u) << line;
  // bash prints the one argument it reads from the quoted path.
  std::string script = "printf '%s' " + line.substr(strlen("ffplay -ss 1.000 "));
  // The script goes through a file so that the shell popen starts does not interpret the quoting
  // first. The file lies in base, outside the oddly named root.
  std::string file = base + "/script.sh";
  kwtest::WriteFile(file, 0, script);
  FILE* f = popen(("/bin/bash '" + file + "'").c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string got;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) got.append(buf, n);
  pclose(f);
  // printf adds no newline and joins extra arguments without a space, so a path split into words
  // would differ here.
  EXPECT_EQ(got, path);
}

}  // namespace

#endif  // KWFS_HAVE_MEDIA
