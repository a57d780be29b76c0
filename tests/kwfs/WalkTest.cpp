// kwfs scan's walk and collector on trees made here: deep trees, large
// folders, files whose length cannot be read, overlaps under a window, and
// the threaded walk against the walk on one core.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "Run.h"
#include "fs/Walk.h"

using kwtest::Kwfs;
using kwtest::VideoPath;
using kwtest::WriteFile;
using Json = nlohmann::json;

namespace {

// A file of the tree, below its root.
struct File {
  std::string path;
  uint64_t size;
};

std::string MakeTree(const std::string& name, const std::vector<File>& files) {
  std::string d = kwtest::TempDir(name);
  for (const File& f : files) WriteFile(d + "/" + f.path, f.size);
  return d;
}

Json ScanJson(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"scan", "--json"};
  all.insert(all.end(), args.begin(), args.end());
  kwtest::Result r = Kwfs(all);
  EXPECT_EQ(r.code, 0) << r.err;
  return r.code == 0 ? Json::parse(r.out) : Json();
}

// --- Sorted names ---------------------------------------------------------------

// The walk meets a folder's names in byte order; the first ten foreign names
// of a scan show that order. Each set is one folder: names that are
// prefixes of others, that differ only past 8 or 16 shared bytes, that
// differ in their last byte, and bytes above 0x7f (UTF-8), which sort after
// every ASCII byte. (No two names of a set differ only in case or in
// trailing blanks, which some file systems do not tell apart.)
TEST(KwfsWalk, NamesAreMetInByteOrder) {
  const std::vector<std::vector<std::string>> sets = {
    {"a", "ab", "abc", "abcdefgh", "abcdefghi", "abcdefgg", "abcdefgh0", "b", "abcdefghijklmnop", "abcdefghijklmnopq"},
    {"same-prefix-of-20-b-1", "same-prefix-of-20-b-0", "same-prefix-of-20-a", "same-prefix-of-20-", "same-prefix-of-20",
     "same-prefix-of-2", "same-prefix-of-20-a-", "same-prefix-of-20-b", "same-prefix-of-20-b-10",
     "same-prefix-of-20-b-00"},
    {"z", "y-z", "yz", "y~", "y-", "y!", "Y", "~", "y0", "x"},
#if !defined(_WIN32)  // names are bytes here, not text in a code page
    {"z", "\xc3\xa9", "y\xc3\xa9", "yz", "y~", "y-", "y!", "Y", "~", "\xc3\xa9\xc3\xa9"},
#endif
  };
  for (size_t k = 0; k < sets.size(); ++k) {
    SCOPED_TRACE(k);
    std::vector<File> files;
    for (const std::string& n : sets[k]) files.push_back({n, 1});
    std::string d = MakeTree("sorted-" + std::to_string(k), files);
    Json doc = ScanJson({d});
    std::vector<std::string> want = sets[k];
    std::sort(want.begin(), want.end());
    for (std::string& n : want) n = d + "/" + n;
    EXPECT_EQ(doc["unparsed"]["first"], Json(want));
  }
}

// The sort of a folder's names against a plain sort of strings, on sets
// shaped as folders are: recording names that differ in a few places
// (channel, minute), names that differ in more than 8 places, names that
// share more than 64 bytes and differ past them, prefixes of one another,
// and names of random bytes (1 to 255) and lengths.
TEST(KwfsWalk, SortNamesOrdersAsBytes) {
  std::mt19937 rng(7);
  auto random_name = [&](size_t size) {
    std::string n;
    for (size_t i = 0; i < size; ++i) n += (char)(1 + rng() % 255);
    return n;
  };
  std::vector<std::vector<std::string>> sets;
  std::vector<std::string> plain, many, long_shared, prefixes, random;
  for (int ch = 16; ch >= 1; --ch)
    for (int m = 0; m < 60; m += 7) {
      char n[64];
      snprintf(n, sizeof n, "C%02dS0%d-20200101T10%02d00Z0060S-%c.mp4", ch, 1 + m % 2, m, "TAM"[m % 3]);
      plain.push_back(n);
    }
  for (int i = 0; i < 300; ++i) many.push_back(std::to_string(rng()) + "-" + std::to_string(rng() % 1000));
  const std::string shared(70, 'x');
  for (int i = 0; i < 200; ++i) long_shared.push_back(shared + random_name(rng() % 12));
  long_shared.push_back(shared);
  for (size_t i = 0; i < 90; ++i) prefixes.push_back(std::string(1 + i, (char)('a' + i % 3)));
  for (int i = 0; i < 500; ++i) random.push_back(random_name(1 + rng() % 100));
  for (auto* set : {&plain, &many, &long_shared, &prefixes, &random}) {
    std::vector<std::string> want(set->begin(), set->end());
    std::sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                          [](char x, char y) { return (unsigned char)x < (unsigned char)y; });
    });
    want.erase(std::unique(want.begin(), want.end()), want.end());
    std::shuffle(want.begin(), want.end(), rng);
    std::vector<kwfs::FileEntry> entries;
    for (const std::string& n : want) entries.push_back({n.c_str(), (uint32_t)n.size()});
    kwfs::SortNames(entries.data(), entries.data() + entries.size());
    std::vector<std::string> got;
    for (const kwfs::FileEntry& e : entries) got.emplace_back(e.name, e.size);
    std::sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                          [](char x, char y) { return (unsigned char)x < (unsigned char)y; });
    });
    EXPECT_EQ(got, want) << "set of " << want.size() << " names from " << want[0];
  }
}

// --- Overlaps under a window -------------------------------------------------

// Two files of one stream: 10:00 for 600 s and 10:04 for 300 s, which
// overlap from 10:04 to 10:09.
TEST(KwfsWalk, OverlapsAreClippedToTheWindow) {
  std::string d = MakeTree(
      "overlap-window", {{VideoPath(1, 1, "20200305T100000", 600), 1}, {VideoPath(1, 1, "20200305T100400", 300), 1}});
  struct Case {
    const char* what;
    std::vector<std::string> window;
    std::vector<std::string> overlap;  // start and end; empty: none
  } cases[] = {
      {"no window: the whole overlap", {}, {"2020-03-05T10:04:00Z", "2020-03-05T10:09:00Z"}},
      {"--from inside it cuts its start",
       {"--from", "2020-03-05T10:08:00Z"},
       {"2020-03-05T10:08:00Z", "2020-03-05T10:09:00Z"}},
      {"--to inside it cuts its end",
       {"--to", "2020-03-05T10:06:00Z"},
       {"2020-03-05T10:04:00Z", "2020-03-05T10:06:00Z"}},
      {"both inside it",
       {"--from", "2020-03-05T10:05:00Z", "--to", "2020-03-05T10:07:30Z"},
       {"2020-03-05T10:05:00Z", "2020-03-05T10:07:30Z"}},
      {"--from at its end: none", {"--from", "2020-03-05T10:09:00Z"}, {}},
      {"--to at its start: none", {"--to", "2020-03-05T10:04:00Z"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {d};
    args.insert(args.end(), c.window.begin(), c.window.end());
    Json s = ScanJson(args)["streams"][0];
    if (c.overlap.empty()) {
      EXPECT_EQ(s["overlaps"], Json::array());
      EXPECT_EQ(s["overlap_s"], 0);
      continue;
    }
    ASSERT_EQ(s["overlaps"].size(), 1u);
    EXPECT_EQ(s["overlaps"][0]["start"], c.overlap[0]);
    EXPECT_EQ(s["overlaps"][0]["end"], c.overlap[1]);
    EXPECT_EQ(s["overlap_s"], s["overlaps"][0]["duration_s"]);
  }
}

// The paths of overlapping files are shown as they are on disk (the scan
// rebuilds each name from its record); files that start together on two
// disks pair in the order of the disks.
TEST(KwfsWalk, OverlapPathsAreTheFilesOwn) {
  std::string a = MakeTree("paths-a", {{VideoPath(1, 1, "20200305T100000", 600, 'M'), 1},
                                       {"video/20200305/10/C01S01-20200305T100500Z0300S-T.mp4", 1},
                                       {"video/20200305/10/C01S01-20200305T100800Z0600S-A.mp4", 1}});
  std::string b = MakeTree("paths-b", {{VideoPath(1, 1, "20200305T100000", 600, 'M'), 1}});
  Json s = ScanJson({b, a})["streams"][0];
  ASSERT_EQ(s["overlaps"].size(), 3u) << s.dump(1);
  const std::string in_a = a + "/video/20200305/10/", in_b = b + "/video/20200305/10/";
  struct Row {
    std::string start, first, second;
  } want[] = {
      {"2020-03-05T10:00:00Z", in_b + "C01S01-20200305T100000Z0600S-M.mp4",
       in_a + "C01S01-20200305T100000Z0600S-M.mp4"},
      {"2020-03-05T10:05:00Z", in_b + "C01S01-20200305T100000Z0600S-M.mp4",
       in_a + "C01S01-20200305T100500Z0300S-T.mp4"},
      {"2020-03-05T10:08:00Z", in_b + "C01S01-20200305T100000Z0600S-M.mp4",
       in_a + "C01S01-20200305T100800Z0600S-A.mp4"},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s["overlaps"][i]["start"], want[i].start);
    EXPECT_EQ(s["overlaps"][i]["files"], Json::array({want[i].first, want[i].second}));
  }
}

// --- The threaded walk ---------------------------------------------------------

#if !defined(_WIN32)
// Several thousand files: hour folders and one folder of more names than one
// job holds, with foreign names, an overlap and a gap inside it. The walk on
// every core gives byte for byte what the walk on one core gives (there it
// runs on one thread), and the large folder counts whole. This is also the
// scan the thread sanitizer build watches.
TEST(KwfsWalk, ThreadedWalkEqualsTheWalkOnOneCore) {
  if (system("command -v taskset >/dev/null 2>&1") != 0) GTEST_SKIP() << "no taskset";
  std::vector<File> files;
  char name[96];
  for (int h = 0; h < 6; ++h)
    for (int m = 0; m < 60; ++m)
      for (int ch = 1; ch <= 4; ++ch) {
        snprintf(name, sizeof name, "20200305T%02d%02d00", h, m);
        files.push_back({VideoPath(ch, 1, name, 60), (uint64_t)(ch * 10 + m)});
      }
  // 6,000 names in one folder: three channels a minute for 2,000 minutes,
  // minus a gap, plus an overlap and names the scan does not take.
  for (int i = 0; i < 2000; ++i)
    for (int ch = 5; ch <= 7; ++ch) {
      if (ch == 6 && i >= 700 && i < 710) continue;
      int t = i * 60 + (ch == 7 && i == 1500 ? 30 : 0);
      snprintf(name, sizeof name, "big/C%02dS01-202003%02dT%02d%02d%02dZ0060S-T.mp4", ch, 6 + t / 86400, t / 3600 % 24,
               t / 60 % 60, t % 60);
      files.push_back({name, 1});
    }
  for (int i = 0; i < 30; ++i) files.push_back({"big/notes-" + std::to_string(i) + ".txt", 1});
  std::string d = MakeTree("threaded", files);
  // Text with every report it has; the disk's free space moves on a shared
  // disk between the two runs and is left out of the comparison.
  std::vector<std::string> args = {"scan", d, "--summary", "hour"};
  kwtest::Result many = Kwfs(args);
  kwtest::Result one = Kwfs(args, {"taskset", "-c", "0"});
  ASSERT_EQ(many.code, 0) << many.err;
  ASSERT_EQ(one.code, 0) << one.err;
  EXPECT_EQ(kwtest::WithoutFreeSpace(many.out), kwtest::WithoutFreeSpace(one.out));
  EXPECT_EQ(many.err, one.err);
  Json doc = ScanJson({d});
  EXPECT_EQ(doc["totals"]["files"], 6 * 60 * 4 + 6000 - 10);
  EXPECT_EQ(doc["unparsed"]["count"], 30);
  ASSERT_EQ(doc["streams"].size(), 7u);
  EXPECT_EQ(doc["streams"][5]["gaps"].size(), 1u);  // C06S01: the ten minutes left out
  EXPECT_EQ(doc["streams"][6]["overlap_s"], 30);    // C07S01: the file 30 s late
}

// --- Deep trees and descriptors ---------------------------------------------

// Makes `levels` nested folders "ddd" below `root`, each also holding an
// empty folder "eee" (which waits while the walk goes down "ddd"), and a
// recording at every 250th level; returns how many recordings. Made through
// descriptors: the deepest paths are longer than a path may be.
int MakeDeep(const std::string& root, int levels) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  int made = 0;
  for (int i = 0; i < levels && fd >= 0; ++i) {
    mkdirat(fd, "eee", 0755);
    if (i % 250 == 249) {
      char name[64];
      snprintf(name, sizeof name, "C01S01-20200305T%02d%02d00Z0060S-T.mp4", i / 250 / 60, i / 250 % 60);
      int f = openat(fd, name, O_CREAT | O_WRONLY, 0644);
      if (f >= 0 && write(f, "x", 1) == 1) ++made;
      if (f >= 0) close(f);
    }
    mkdirat(fd, "ddd", 0755);
    int next = openat(fd, "ddd", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  if (fd >= 0) close(fd);
  return made;
}

// A tree deeper than any path may be long is walked whole, with few
// descriptors: the scan runs with a limit of 64 open files, on one core
// and on all.
TEST(KwfsWalk, TreeOfAnyDepth) {
  std::string d = kwtest::TempDir("deep");
  ASSERT_EQ(system(("rm -rf '" + d + "' && mkdir -p '" + d + "'").c_str()), 0);
  int made = MakeDeep(d, 1500);  // 6,000 bytes of path at the bottom
  ASSERT_EQ(made, 6);
  const std::vector<std::string> limited = {"sh", "-c", "ulimit -n 64 && exec \"$@\"", "sh"};
  std::vector<std::string> one_core = {"taskset", "-c", "0"};
  one_core.insert(one_core.end(), limited.begin(), limited.end());
  for (const auto& launcher : {limited, one_core}) {
    SCOPED_TRACE(launcher[0]);
    kwtest::Result r = Kwfs({"scan", d, "--json"}, launcher);
    ASSERT_EQ(r.code, 0) << r.err.substr(0, 500);
    Json doc = Json::parse(r.out);
    EXPECT_EQ(doc["totals"]["files"], made);
    EXPECT_EQ(doc["warnings"], Json::array());
  }
  EXPECT_EQ(system(("rm -rf '" + d + "'").c_str()), 0);
}

// --- Files whose length cannot be read ----------------------------------------

// A folder that can be listed but not searched: its files' lengths cannot
// be read, and each such file is a warning with the reason, not a silent
// loss. A link to no file (a file removed while the tree is read looks the
// same) is no loss and says nothing.
TEST(KwfsWalk, FileWhoseLengthCannotBeReadIsAWarning) {
  kwtest::Unprivileged as;
  if (as.skip) GTEST_SKIP() << "no setpriv to drop root";
  char tmpl[] = "/tmp/kwfs-unsearchable.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string d = tmpl;
  const std::string ok = VideoPath(1, 1, "20200305T140000", 600), hidden = VideoPath(1, 1, "20200305T150000", 600);
  WriteFile(d + "/a/" + ok, 1);
  WriteFile(d + "/b/" + hidden, 1);
  std::filesystem::create_symlink(d + "/gone.mp4", d + "/a/video/20200305/14/C01S01-20200305T145000Z0600S-T.mp4");
  for (const char* sub :
       {"", "/a", "/a/video", "/a/video/20200305", "/a/video/20200305/14", "/b", "/b/video", "/b/video/20200305"})
    chmod((d + sub).c_str(), 0755);
  const std::string folder = d + "/b/video/20200305/15";
  chmod(folder.c_str(), 0444);  // listable, not searchable
  kwtest::Result r = Kwfs({"scan", d, "--json"}, as.launcher);
  chmod(folder.c_str(), 0755);
  std::filesystem::remove_all(d);
  ASSERT_EQ(r.code, 0) << r.err;
  Json doc = Json::parse(r.out);
  EXPECT_EQ(doc["totals"]["files"], 1);
  const std::string want =
      "cannot read file " + folder + "/" + hidden.substr(hidden.rfind('/') + 1) + ": Permission denied";
  EXPECT_EQ(doc["warnings"], Json::array({want}));
  EXPECT_NE(r.err.find("kwfs: warning: " + want), std::string::npos) << r.err;
}
#endif

}  // namespace
