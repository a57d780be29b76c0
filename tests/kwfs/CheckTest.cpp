// kwfs check end to end: generated recordings with every kind of damage, the
// sample tree, the report's forms and exit statuses. (The build without the
// media libraries is tested in MediaAbsentTest.cpp.)
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "kwfs/Run.h"
#include "kwfs/SchemaCheck.h"

#if defined(KWFS_HAVE_MEDIA)
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Recgen.h"
#endif

namespace {

#if defined(KWFS_HAVE_MEDIA)

using Json = nlohmann::json;

// This moment, 2020-03-05T14:00:00Z, is the base the tests add minutes to in milliseconds. The
// dates and the folder 20200305/14 in the expected texts follow from it, so changing it means
// changing those strings too.
const int64_t kT0 = recgen::UtcMs(2020, 3, 5, 14, 0, 0);

// Only describes a recording; Put or WriteRecording makes the file. `seconds` is the real footage,
// while Put's name claims 60 s whatever is passed here, so Minute(7, 37) under Put gives a file
// that is 23 s shorter than its name.
recgen::Recording Minute(int minute, double seconds = 60, recgen::Layout layout = recgen::Layout::kIndexAtEnd) {
  recgen::Recording r;
  r.start_ms = kT0 + minute * 60000;
  r.duration_s = seconds;
  r.width = 64;
  r.height = 48;
  r.layout = layout;
  return r;
}

// Writes a recording of channel 1 stream 1 named as starting at `minute`
// and lasting 60 s; gives its path.
std::string Put(const std::string& root, int minute, const recgen::Recording& r) {
  // The name comes from `minute` and the contents from `r`, and nothing ties the two together.
  // Callers pass the same minute to both so that footage and name agree on the start.
  const std::string rel = recgen::RecordingName(1, 1, kT0 + minute * 60000, 60, 'T', true);
  const std::string path = root + "/" + rel;
  kwtest::WriteFile(path, 0);  // makes the folders
  std::string err;
  // A fatal ASSERT needs a function that returns void, so a failed write is recorded here and the
  // path is still returned.
  EXPECT_TRUE(recgen::WriteRecording(path, r, &err)) << err;
  return path;
}

// A file that cannot be examined gives 0, the same as an empty one. Callers take the size after
// Put has written the whole file, so half of it is half of the undamaged length.
uint64_t Size(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? (uint64_t)st.st_size : 0;
}

// Needs a document with a "files" array, since the const operator[] cannot add a missing key. Two
// entries with one path would leave the later one, so the map's size counts distinct paths, not
// entries.
std::map<std::string, Json> ByPath(const Json& doc) {
  std::map<std::string, Json> out;
  for (const Json& f : doc["files"]) out[f["path"].get<std::string>()] = f;
  return out;
}

// One stream of ten minutes, each minute damaged in its own way, judged at
// the level that finds it.
TEST(KwfsCheck, JudgesEveryKindOfDamage) {
  const std::string root = kwtest::TempDir("check-damage");
  struct Case {
    const char* what;
    int minute;
    const char* verdict;
    double playable_min, playable_max;
  };
  // The verdict is what --decode must give. A cut at half the bytes leaves about 30 of 60 s, but
  // bytes and seconds do not divide exactly alike, hence the range of 20 to 40; the other rows
  // have one exact length.
  const Case cases[] = {
      {"whole", 0, "ok", 60, 60},
      {"power cut: no index", 1, "no-index", 0, 0},
      {"index first, cut", 2, "truncated", 20, 40},
      {"fragmented, cut", 3, "truncated", 20, 40},
      {"zero-filled tail", 4, "truncated", 20, 40},
      {"empty", 5, "empty", 0, 0},
      {"random bytes", 6, "unreadable", 0, 0},
      {"37 s under a 60 s name", 7, "short", 37, 37},
      {"a FIFO", 8, "unreadable", 0, 0},
      {"writer killed early", 9, "no-index", 0, 0},
  };
  std::string p;
  Put(root, 0, Minute(0));
  p = Put(root, 1, Minute(1));
  // The default layout has its index at the end, so cutting off the second half takes the index
  // with it and nothing plays. The same cut on minute 2 leaves the index at the front, and the
  // first half still plays.
  ASSERT_TRUE(recgen::CutAt(p, Size(p) / 2));
  p = Put(root, 2, Minute(2, 60, recgen::Layout::kIndexAtFront));
  ASSERT_TRUE(recgen::CutAt(p, Size(p) / 2));
  p = Put(root, 3, Minute(3, 60, recgen::Layout::kFragmented));
  ASSERT_TRUE(recgen::CutAt(p, Size(p) / 2));
  p = Put(root, 4, Minute(4, 60, recgen::Layout::kIndexAtFront));
  // The index at the front survives, so the file looks whole until its media data is read. This
  // row is why the run below needs a deeper level than the default.
  ASSERT_TRUE(recgen::ZeroTail(p, Size(p) / 2));
  p = Put(root, 5, Minute(5));
  ASSERT_TRUE(recgen::MakeEmpty(p));
  p = Put(root, 6, Minute(6));
  ASSERT_TRUE(recgen::WriteRandom(p, 30000, 6));
  Put(root, 7, Minute(7, 37));
  p = Put(root, 8, Minute(8));
  // Put has made the folders and a regular file under the name; mkfifo fails if the path exists,
  // so that file has to go first.
  ASSERT_EQ(unlink(p.c_str()), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here. A
  // check that opened it in the ordinary way would hang instead of reporting it.
  ASSERT_EQ(mkfifo(p.c_str(), 0644), 0);
  p = Put(root, 9, Minute(9));
  ASSERT_TRUE(recgen::KillWriter(p, Size(p) / 3));

  kwtest::Result r = kwtest::Kwfs({"check", root, "--decode", "--json"});
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_EQ(kwtest::SchemaErrors("kwfs-check-1.json", r.out), "");
  const Json doc = Json::parse(r.out);
  EXPECT_EQ(doc["schema"], "kwfs-check/1");
  EXPECT_EQ(doc["level"], "decode");
  const auto files = ByPath(doc);
  ASSERT_EQ(files.size(), 10u);
  double playable = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Must be built with the same arguments as in Put, or the lookup in the report finds nothing.
    const std::string path = root + "/" + recgen::RecordingName(1, 1, kT0 + c.minute * 60000, 60, 'T', true);
    ASSERT_EQ(files.count(path), 1u) << path;
    const Json& f = files.at(path);
    EXPECT_EQ(f["verdict"], c.verdict) << f["reason"];
    EXPECT_EQ(f["named_s"], 60);
    EXPECT_GE(f["playable_s"].get<double>(), c.playable_min - 0.01);
    EXPECT_LE(f["playable_s"].get<double>(), c.playable_max + 0.01);
    // Holds both ways: a damaged file must give a reason, and an ok file must not.
    EXPECT_EQ(f["reason"].get<std::string>().empty(), std::string(c.verdict) == "ok") << f["reason"];
    // No file here plays past its own minute, so the playable spans do not overlap and their plain
    // sum can be compared with the stream's merged total below.
    playable += f["playable_s"].get<double>();
  }
  ASSERT_EQ(doc["streams"].size(), 1u);
  const Json& s = doc["streams"][0];
  EXPECT_EQ(s["channel"], 1);
  EXPECT_EQ(s["stream"], 1);
  // Ten names of 60 s make 600 s, less 60 s for the FIFO. The FIFO still has its own entry in
  // "files" and counts among the verdicts.
  EXPECT_EQ(s["named_s"], 540) << "named as the scan reports it, which leaves the FIFO out";
  // The playable spans merge what each file plays from its own start.
  EXPECT_NEAR(s["playable_s"].get<double>(), playable, 1.0);
  // The counts add up to the ten files: 1 + 3 + 2 + 2 + 1 + 1. The two unreadable ones are the
  // random bytes and the FIFO, the two without an index are the power cut and the killed writer. A
  // verdict that no file got is still present, as 0.
  EXPECT_EQ(s["verdicts"]["ok"], 1);
  EXPECT_EQ(s["verdicts"]["truncated"], 3);
  EXPECT_EQ(s["verdicts"]["no-index"], 2);
  EXPECT_EQ(s["verdicts"]["unreadable"], 2);
  EXPECT_EQ(s["verdicts"]["empty"], 1);
  EXPECT_EQ(s["verdicts"]["short"], 1);
  EXPECT_EQ(s["verdicts"]["long"], 0);
  EXPECT_EQ(r.err.find("moov"), std::string::npos) << "library lines reach the terminal: " << r.err;
}

// The default level opens and walks the index only: the zeros need --read or
// --decode, and the tolerance decides between ok and short.
TEST(KwfsCheck, LevelsAndTolerance) {
  const std::string root = kwtest::TempDir("check-levels");
  const std::string zeroed = Put(root, 0, Minute(0, 60, recgen::Layout::kIndexAtFront));
  ASSERT_TRUE(recgen::ZeroTail(zeroed, Size(zeroed) / 2));
  // Three seconds less than the name claims, which is the amount the tolerances below are set
  // against.
  const std::string short_one = Put(root, 1, Minute(1, 57));
  struct Row {
    std::vector<std::string> args;
    int code;
    const char* zeroed_verdict;
    const char* short_verdict;
  };
  // With 57 of 60 s present, the default tolerance is exceeded, and a tolerance of exactly 3 is
  // enough, so the limit is inclusive. The last row shows that tolerance excuses only a small
  // shortfall: 5 s makes the second file ok, but the zeroed one stays truncated and keeps the
  // status at 3.
  const Row rows[] = {
      {{}, 3, "ok", "short"},
      {{"--tolerance", "3"}, 0, "ok", "ok"},
      {{"--read"}, 3, "truncated", "short"},
      {{"--decode", "--tolerance", "5"}, 3, "truncated", "ok"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    std::vector<std::string> args = {"check", root, "--json"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    kwtest::Result r = kwtest::Kwfs(args);
    EXPECT_EQ(r.code, row.code) << r.err;
    const auto files = ByPath(Json::parse(r.out));
    EXPECT_EQ(files.at(zeroed)["verdict"], row.zeroed_verdict);
    EXPECT_EQ(files.at(short_one)["verdict"], row.short_verdict);
  }
}

TEST(KwfsCheck, TextReportOfTheSampleTree) {
  const std::string s = kwtest::SampleTree();
  kwtest::Result r = kwtest::Kwfs({"check", s + "/disk1", s + "/disk2", "--min-gap", "2"});
  EXPECT_EQ(r.code, 3) << r.err;
  // The two lines of C01S01 cover the same 22 hours: 20:30 + 1:30 named, 20:00 + 2:00 playable.
  // The difference is the 1800 s file at 02:30 that has no index; its half hour joins the named
  // gap from 03:00 to 04:30, so the playable gap starts at 02:30.
  const std::string& o = r.out;
  // Named time beside playable time, stream by stream.
  EXPECT_NE(o.find("C01S01  channel 1 stream 1: 41 files, 40 ok, 1 no-index\n"
                   "  named     recorded 20:30:00, gaps 01:30:00 (1)\n"
                   "  playable  recorded 20:00:00, gaps 02:00:00 (1)\n"
                   "  playable  2020-03-05T00:00:00Z  2020-03-05T02:30:00Z  02:30:00\n"
                   "  gap       2020-03-05T02:30:00Z  2020-03-05T04:30:00Z  02:00:00\n"),
            std::string::npos)
      << o;
  EXPECT_NE(o.find("  no-index       0.0 s of  1800 s  " + s +
                   "/disk1/video/20200305/02/C01S01-20200305T023000Z1800S-T.mp4\n"
                   "             media data without an index; moov atom not found\n"),
            std::string::npos);
  EXPECT_NE(o.find("C02S01  channel 2 stream 1: 84 files, 83 ok, 1 empty\n"), std::string::npos);
  EXPECT_NE(o.find("C03S01  channel 3 stream 1: 20 files, 19 ok, 1 unreadable\n"), std::string::npos);
  EXPECT_NE(o.find("C04S01  channel 4 stream 1: 6 files, 5 ok, 1 truncated\n"), std::string::npos);
  EXPECT_NE(o.find("  gap       2020-03-05T20:47:40Z  2020-03-05T21:00:00Z  00:12:20\n"), std::string::npos)
      << "footage lost at a stream's end is a playable gap";
  EXPECT_NE(o.find("  C03  3 pictures, 3 ok\n"), std::string::npos);
  // The four damaged files are the ones listed for channels 1 to 4 above, one of each kind: 157 +
  // 4 = 161.
  EXPECT_NE(o.find("  checked 161 files: 157 ok, 1 truncated, 1 no-index, 1 unreadable, 1 empty\n"), std::string::npos);
  // Compared whole, so any further warning, progress line or library message on standard error
  // fails the test.
  EXPECT_EQ(r.err, "kwfs: 5 files with other names were not checked\n");
}

TEST(KwfsCheck, JsonOfTheSampleTree) {
  const std::string s = kwtest::SampleTree();
  kwtest::Result r = kwtest::Kwfs({"check", s + "/disk1", s + "/disk2", "--json"});
  EXPECT_EQ(r.code, 3);
  const Json doc = Json::parse(r.out);
  std::map<std::string, int> not_ok;
  for (const Json& f : doc["files"]) {
    for (const char* key : {"path", "verdict", "named_s", "playable_s", "reason"}) EXPECT_TRUE(f.contains(key)) << key;
    if (f["verdict"] != "ok") not_ok[f["verdict"]]++;
  }
  // Comparing whole maps also fails on a verdict that is not listed here, such as an unexpected
  // "short".
  EXPECT_EQ(not_ok, (std::map<std::string, int>{{"empty", 1}, {"no-index", 1}, {"truncated", 1}, {"unreadable", 1}}));
  ASSERT_EQ(doc["streams"].size(), 5u);
  const Json& c1 = doc["streams"][0];
  EXPECT_EQ(c1["name"], "C01S01");
  // 73800 s named against 72000 s playable: the 1800 s between them are the file without an index,
  // as in the text report.
  EXPECT_EQ(c1["named_s"], 20 * 3600 + 30 * 60);
  EXPECT_EQ(c1["playable_s"], 20 * 3600);
  EXPECT_EQ(c1["verdicts"]["no-index"], 1);
  EXPECT_EQ(doc["totals"]["files"], 161);
  EXPECT_EQ(doc["totals"]["all_ok"], false);
  EXPECT_EQ(kwtest::SchemaErrors("kwfs-check-1.json", r.out), "");
}

// Every file keeps its own start and length where files of one folder and
// stream lie further apart than 49 days (2^32 ms) or pass 4 GiB: each
// file's report gives them as its name and its size say.
TEST(KwfsCheck, StartsAndLengthsOfFarApartAndHugeFiles) {
  const std::string root = kwtest::TempDir("check-far-huge");
  // Drops the folders from the generated name, so that files of different days can lie side by
  // side in `root`. The test needs them in one folder and one stream.
  auto bare = [](int64_t start) {
    const std::string n = recgen::RecordingName(1, 1, start, 60, 'T', true);
    return n.substr(n.rfind('/') + 1);
  };
  const int64_t day = 86400000;
  // Sixty days are 5,184,000,000 ms, more than 2^32 = 4,294,967,296. An offset kept in 32 bits
  // would wrap to 889,032,704 ms, and `far` would be reported about ten days after `first` instead
  // of sixty.
  const std::string first = root + "/" + bare(kT0), far = root + "/" + bare(kT0 + 60 * day),
                    huge = root + "/" + bare(kT0 + 60000), after = root + "/" + bare(kT0 + 120000);
  kwtest::WriteFile(first, 0);
  std::string err;
  ASSERT_TRUE(recgen::WriteRecording(first, Minute(0), &err)) << err;
  // The contents are described as starting at minute 0 although the name is sixty days later. The
  // expected start, 2020-05-04, and the verdict ok show that the name decides.
  ASSERT_TRUE(recgen::WriteRecording(far, Minute(0), &err)) << err;
  ASSERT_TRUE(recgen::WriteRecording(after, Minute(2), &err)) << err;
  kwtest::WriteFile(huge, 0);
  // Extends the empty file to 5,000,000,000 bytes without writing them; they read as zeros, and on
  // file systems with sparse files they take up almost no space. There is no recording in it,
  // hence unreadable, but its size must be reported in full, not as the 705,032,704 left in 32
  // bits.
  ASSERT_EQ(truncate(huge.c_str(), 5000000000LL), 0);
  kwtest::Result r = kwtest::Kwfs({"check", root, "--json"});
  ASSERT_EQ(r.code, 3) << r.err;
  const auto files = ByPath(Json::parse(r.out));
  ASSERT_EQ(files.size(), 4u);
  struct Want {
    std::string path, start;
    uint64_t bytes;
  } wants[] = {{first, "2020-03-05T14:00:00Z", Size(first)},
               {huge, "2020-03-05T14:01:00Z", 5000000000ull},
               {after, "2020-03-05T14:02:00Z", Size(after)},
               {far, "2020-05-04T14:00:00Z", Size(far)}};
  for (const Want& w : wants) {
    SCOPED_TRACE(w.path);
    ASSERT_TRUE(files.count(w.path));
    const Json& f = files.at(w.path);
    EXPECT_EQ(f["start"], w.start);
    EXPECT_EQ(f["bytes"], w.bytes);
    EXPECT_EQ(f["named_s"], 60);
    EXPECT_EQ(f["verdict"], w.path == huge ? "unreadable" : "ok");
  }
}

// The same report on one thread as on many: the scan's order, not the
// threads', decides it.
TEST(KwfsCheck, SameReportOnAnyNumberOfCores) {
  const std::string s = kwtest::SampleTree();
  kwtest::Result many = kwtest::Kwfs({"check", s + "/disk1", s + "/disk2", "--json"});
  // The second argument is put in front of the command, so taskset confines this run to processor
  // 0. The outputs are compared byte for byte, which means the JSON may hold nothing that differs
  // from run to run, such as a time taken.
  kwtest::Result one = kwtest::Kwfs({"check", s + "/disk1", s + "/disk2", "--json"}, {"taskset", "-c", "0"});
  ASSERT_EQ(one.code, 3) << one.err;
  EXPECT_EQ(one.out, many.out);
}

TEST(KwfsCheck, ExitStatuses) {
  const std::string root = kwtest::TempDir("check-exit");
  Put(root, 0, Minute(0));
  Put(root, 1, Minute(1));
  kwtest::Result r = kwtest::Kwfs({"check", root});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("checked 2 files: 2 ok\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "") << "no progress line when standard error is not a terminal";

  // Status 2 is for a root that is not there, and 1 for a command line that cannot be accepted:
  // two levels at once, a negative tolerance, or a time that does not parse. Damage found gives 3,
  // as in the tests above.
  EXPECT_EQ(kwtest::Kwfs({"check", root + "/missing"}).code, 2);
  EXPECT_EQ(kwtest::Kwfs({"check", root, "--read", "--decode"}).code, 1);
  EXPECT_EQ(kwtest::Kwfs({"check", root, "--tolerance", "-1"}).code, 1);
  EXPECT_EQ(kwtest::Kwfs({"check", root, "--from", "yesterday"}).code, 1);
  // A selection that leaves nothing is no damage.
  r = kwtest::Kwfs({"check", root, "--channel", "2"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("checked 0 files: none\n"), std::string::npos) << r.out;
}

// A FIFO, a socket and a link to a device under recording names: no
// command opens them, and scan, check and export each name every one of
// them in a warning (check also counts them, as unreadable).
TEST(KwfsCheck, FilesThatAreNotRegularAreNamedByEveryCommand) {
  const std::string root = kwtest::TempDir("check-special");
  Put(root, 0, Minute(0));
  // This is the full path of the recording just written; the next line takes its folder, so that
  // the special files land beside it and are met in the same scan.
  const std::string folder = root + "/" + recgen::RecordingName(1, 1, kT0, 60, 'T', true);
  const std::string dir = folder.substr(0, folder.rfind('/'));
  const std::string fifo = dir + "/" + recgen::RecordingName(1, 1, kT0 + 60000, 60);
  const std::string sock = dir + "/" + recgen::RecordingName(1, 1, kT0 + 120000, 60);
  const std::string dev = dir + "/" + recgen::RecordingName(1, 1, kT0 + 180000, 60);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Makes a socket's directory entry with no process behind it, which on Linux needs no special
  // rights.
  ASSERT_EQ(mknod(sock.c_str(), S_IFSOCK | 0644, 0), 0);
  // The link must be followed to learn what it is: the warning expected below names the device at
  // its end, not the link.
  ASSERT_EQ(symlink("/dev/null", dev.c_str()), 0);
  const std::pair<std::string, const char*> expect[] = {
      {fifo, "(a FIFO)"}, {sock, "(a socket)"}, {dev, "(a character device)"}};

  // The export window of four minutes covers all four names, so the special files are inside the
  // selection. Its output goes to another temporary folder, outside the tree being scanned.
  const std::vector<std::vector<std::string>> commands = {
      {"scan", root},
      {"check", root},
      {"export", root, "--channel", "1", "--stream", "1", "--from", "2020-03-05T14:00:00Z", "--to",
       "2020-03-05T14:04:00Z", "-o", kwtest::TempDir("check-special-out") + "/out.mp4"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    kwtest::Result r = kwtest::Kwfs(args);
    for (const auto& [path, kind] : expect)
      EXPECT_NE(r.err.find("kwfs: warning: " + path + " is not a regular file " + kind), std::string::npos) << r.err;
    if (args[0] == "check") {
      EXPECT_EQ(r.code, 3);
      EXPECT_NE(r.out.find("checked 4 files: 1 ok, 3 unreadable"), std::string::npos) << r.out;
    }
  }
}

// Six small fragmented files whose first run claims 45 million samples:
// each would have the demuxer allocate about a gigabyte. Each is judged
// unreadable, unopened, and check's peak stays within its bound.
TEST(KwfsCheck, FilesThatClaimHugeIndexesCostNoMemory) {
  const std::string root = kwtest::TempDir("check-claims");
  for (int m = 0; m < 6; ++m) {
    const std::string p = Put(root, m, Minute(m, 20, recgen::Layout::kFragmented));
    // Opened for reading as well as writing because output mode alone would empty the file. The
    // stream closes at the end of each pass, so the changed bytes are on file before kwfs runs.
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    // These iterators read from the buffer directly and leave the stream's state alone, so seekp
    // still works after the end has been reached.
    std::string b((std::istreambuf_iterator<char>(f)), {});
    const size_t trun = b.find("trun");  // the first fragment's run (the index holds none)
    ASSERT_NE(trun, std::string::npos);
    const uint32_t count = 45000000 + (uint32_t)m;
    // MP4 numbers are stored with the high byte first: 45,000,000 is 0x02AEA540 and is written as
    // 02 AE A5 40.
    const char bytes[4] = {(char)(count >> 24), (char)(count >> 16), (char)(count >> 8), (char)count};
    // The match is at the box's type. Four bytes of type and four of version and flags come before
    // the sample count, hence 8.
    f.seekp((std::streamoff)trun + 8);
    f.write(bytes, 4);
  }
  kwtest::Result r = kwtest::Kwfs({"check", root, "--json"});
  ASSERT_EQ(r.code, 3) << r.err;
  const Json doc = Json::parse(r.out);
  ASSERT_EQ(doc["files"].size(), 6u);
  for (const Json& f : doc["files"]) {
    EXPECT_EQ(f["verdict"], "unreadable");
    EXPECT_NE(f["reason"].get<std::string>().find("samples, more than its"), std::string::npos) << f["reason"];
  }
  // Gives the peak of the largest child waited for so far, not a sum. Children of earlier tests in
  // the same process count too, so they must also stay under the bound.
  struct rusage ru {};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &ru), 0);
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  // Linux reports ru_maxrss in KB. The bound is 256 MB plus 64 MB for each processor online: with
  // 8 of them 768 MB, or 786432 KB.
  EXPECT_LT(ru.ru_maxrss, (256 + 64 * cores) * 1024) << "KB at the peak";
}

// A folder name is bytes: in the text report it cannot forge lines or reach
// the terminal as a control sequence.
TEST(KwfsCheck, NamesAreShownEscaped) {
  // The name holds a real line feed and a real escape sequence that clears the screen. The hex
  // escape ends at the bracket, which is not a hex digit.
  const std::string root = kwtest::TempDir("check-escape") + "/disk\n\x1b[2J";
  const std::string p = Put(root, 0, Minute(0));
  // The text report prints the path of a damaged file, so emptying this one brings the folder name
  // into the output.
  ASSERT_TRUE(recgen::MakeEmpty(p));
  kwtest::Result r = kwtest::Kwfs({"check", root});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.out.find("/disk\\n\\x1b[2J/video/"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

// Selection as the scan's: only the window's files are opened.
TEST(KwfsCheck, SelectsAsTheScanDoes) {
  const std::string root = kwtest::TempDir("check-select");
  Put(root, 0, Minute(0));
  const std::string bad = Put(root, 5, Minute(5));
  ASSERT_TRUE(recgen::MakeEmpty(bad));
  // The window ends before minute 5 begins, so the empty file is left out and the status is 0
  // despite it.
  kwtest::Result r = kwtest::Kwfs({"check", root, "--to", "2020-03-05T14:02:00", "--json"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(Json::parse(r.out)["files"].size(), 1u);
  // With its offset of one hour this is 14:03 UTC. The file of minute 0 has ended by then, so only
  // the empty one is selected and the status becomes 3.
  r = kwtest::Kwfs({"check", root, "--from", "2020-03-05T15:03:00+01:00", "--json"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(Json::parse(r.out)["files"].size(), 1u);
}

// A new picture size in a stream is noted (an export starts a new file
// there); the timeline marks the damaged file.
TEST(KwfsCheck, FormatChangesAndTimeline) {
  const std::string root = kwtest::TempDir("check-svg");
  Put(root, 0, Minute(0));
  // Only the picture size differs from minute 0, so the format line below must come from that
  // alone; it is expected to name the first file with the new size and the format before it.
  recgen::Recording bigger = Minute(1);
  bigger.width = 96;
  bigger.height = 64;
  Put(root, 1, bigger);
  const std::string cut = Put(root, 2, Minute(2));
  ASSERT_TRUE(recgen::CutAt(cut, Size(cut) / 2));
  const std::string out = kwtest::TempDir("check-svg-out") + "/timeline.svg";
  kwtest::Result r = kwtest::Kwfs({"check", root, "--svg", out});
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.out.find("  format    h264 96x64 5 fps from " + root +
                       "/video/20200305/14/C01S01-20200305T140100Z0060S-T.mp4 (was h264 64x48 5 fps)\n"),
            std::string::npos)
      << r.out;
  std::string svg = kwtest::ReadAll(out);
  // Only the file cut in half is lost; the change of picture size must not be drawn as damage.
  EXPECT_EQ(kwtest::Count(svg, "<rect class=\"lost\""), 1u);
  // The marks are named in the legend, so a reader can tell them apart.
  EXPECT_NE(svg.find(">damaged: part plays</text>"), std::string::npos);
  // The legend is expected to name both kinds of mark, although the one damaged file here plays
  // nothing at all.
  EXPECT_NE(svg.find(">nothing plays</text>"), std::string::npos);
  EXPECT_NE(svg.find("no-index " + cut), std::string::npos);
  EXPECT_NE(svg.find("kwfs check, "), std::string::npos);
}

#endif

}  // namespace
