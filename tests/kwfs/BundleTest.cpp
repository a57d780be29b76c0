// kwfs bundle and kwfs verify, end to end on generated recordings whose
// frames carry their own wall-clock time: the originals come out byte for
// byte, the playable footage is continuous, the rebuilt file names what it
// was made from, any change to the bundle is found and named, and a bundle
// that could not be finished leaves nothing.
#if defined(KWFS_HAVE_MEDIA)

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Recgen.h"
#include "kwfs/Run.h"
#include "kwfs/SchemaCheck.h"

namespace fs = std::filesystem;
using kwtest::Kwfs;
using kwtest::Result;
using Json = nlohmann::json;

namespace {

const int64_t kT0 = recgen::UtcMs(2020, 3, 5, 14, 0, 0);
constexpr int64_t kFrameMs = 200;  // 5 frames a second

// Two disks: channels 1 and 2 on the first, 3 on the second, three minutes
// from 14:00 each. Channel 1's second minute lost its index (a power cut),
// channel 2's second minute is cut short, channel 3 has no second minute.
// Channel 1 has a picture at 14:00:30.
struct Tree {
  std::string root, disk1, disk2;
  std::string no_index, truncated;
  Tree() {
    root = kwtest::TempDir("bundle-tree");
    disk1 = root + "/disk1", disk2 = root + "/disk2";
    for (int ch = 1; ch <= 3; ++ch)
      for (int m = 0; m < 3; ++m) {
        if (ch == 3 && m == 1) continue;
        recgen::Recording r;
        r.start_ms = kT0 + m * 60000;
        r.duration_s = 60;
        if (ch == 2) r.layout = recgen::Layout::kIndexAtFront;  // a cut leaves it playable up to the cut
        std::string path = (ch == 3 ? disk2 : disk1) + "/" + recgen::RecordingName(ch, 1, r.start_ms, 60, 'T', true);
        fs::create_directories(fs::path(path).parent_path());
        std::string err;
        EXPECT_TRUE(recgen::WriteRecording(path, r, &err)) << err;
        uint64_t size = fs::file_size(path);
        if (ch == 1 && m == 1) {
          EXPECT_TRUE(recgen::KillWriter(path, size * 3 / 4, &err)) << err;
          no_index = path;
        }
        if (ch == 2 && m == 1) {
          EXPECT_TRUE(recgen::CutAt(path, size / 2, &err)) << err;
          truncated = path;
        }
      }
    std::string pic = disk1 + "/" + recgen::PictureName(1, 1, kT0 + 30000, 'A', true);
    fs::create_directories(fs::path(pic).parent_path());
    EXPECT_TRUE(recgen::WritePicture(pic, 160, 90, kT0 + 30000));
  }
};

const Tree& TheTree() {
  static Tree t;
  return t;
}

// The bundle of the tree (or of a copy of it at `root`) into `out`.
std::vector<std::string> BundleArgs(const std::string& out, const std::string& channels = "1-3",
                                    const std::string& root = "") {
  const Tree& t = TheTree();
  return {"bundle",
          root.empty() ? t.disk1 : root + "/disk1",
          root.empty() ? t.disk2 : root + "/disk2",
          "--channel",
          channels,
          "--from",
          "2020-03-05T14:00:00",
          "--to",
          "2020-03-05T14:03:00",
          "-o",
          out,
          "--recover",
          "--case",
          "K-17/2020",
          "--operator",
          "J. Doe",
          "--note",
          "window of the incident"};
}

// One bundle of the whole tree, shared by the tests that only read it.
struct Made {
  std::string dir;
  Result r;
  Json manifest;
  Made() {
    dir = kwtest::TempDir("bundle-made") + "/b";
    r = Kwfs(BundleArgs(dir));
    manifest = Json::parse(kwtest::ReadAll(dir + "/manifest.json"), nullptr, false);
  }
};

const Made& TheBundle() {
  static Made m;
  return m;
}

std::string Sh(const std::string& cmd, int* rc = nullptr) {
  FILE* f = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  int status = f ? pclose(f) : -1;
  if (rc) *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::string Sha256Of(const std::string& path) { return Sh("sha256sum '" + path + "'").substr(0, 64); }

// A copy of the shared bundle to change.
std::string CopyOfBundle(const std::string& name) {
  std::string dir = kwtest::TempDir("bundle-" + name) + "/b";
  fs::copy(TheBundle().dir, dir, fs::copy_options::recursive);
  return dir;
}

const Json* Original(const Json& m, const std::string& source) {
  for (const Json& o : m["originals"])
    if (source.size() >= o["tree_path"].get<std::string>().size() &&
        source.compare(source.size() - o["tree_path"].get<std::string>().size(), std::string::npos,
                       o["tree_path"].get<std::string>()) == 0)
      return &o;
  return nullptr;
}

TEST(KwfsBundle, OriginalsAreTheTreesBytesWithTheirTimes) {
  const Made& b = TheBundle();
  ASSERT_EQ(b.r.code, 3) << b.r.err;  // damaged originals in the window
  ASSERT_TRUE(b.manifest.is_object());
  const Tree& t = TheTree();
  std::set<std::string> seen;
  for (const std::string& disk : {t.disk1, t.disk2})
    for (auto& e : fs::recursive_directory_iterator(disk)) {
      if (!e.is_regular_file()) continue;
      std::string rel = fs::relative(e.path(), disk).generic_string();
      std::string copy = b.dir + "/originals/" + fs::path(disk).filename().string() + "/" + rel;
      ASSERT_TRUE(fs::exists(copy)) << rel;
      EXPECT_EQ(kwtest::ReadAll(copy), kwtest::ReadAll(e.path().string())) << rel;
      struct stat a {
      }, c{};
      stat(e.path().c_str(), &a), stat(copy.c_str(), &c);
      EXPECT_EQ(a.st_mtim.tv_sec, c.st_mtim.tv_sec) << rel;
      EXPECT_EQ(a.st_mtim.tv_nsec, c.st_mtim.tv_nsec) << rel;
      const Json* o = Original(b.manifest, e.path().string());
      ASSERT_NE(o, nullptr) << rel;
      EXPECT_EQ((*o)["sha256"], Sha256Of(e.path().string())) << rel;
      EXPECT_EQ((*o)["size"], fs::file_size(e.path())) << rel;
      seen.insert(rel);
    }
  EXPECT_EQ(seen.size(), 9u);  // 8 recordings and the picture
  EXPECT_EQ((*Original(b.manifest, t.no_index))["verdict"], "no-index");
  EXPECT_EQ((*Original(b.manifest, t.truncated))["verdict"], "truncated");
}

TEST(KwfsBundle, ChecksumsManifestAndVerifyAgree) {
  const Made& b = TheBundle();
  int rc = -1;
  std::string out = Sh("cd '" + b.dir + "' && sha256sum -c --strict SHA256SUMS 2>&1", &rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(kwtest::Count(out, ": OK"), kwtest::Lines(kwtest::ReadAll(b.dir + "/SHA256SUMS")).size());
  EXPECT_EQ(kwtest::SchemaErrors("kwfs-bundle-1.json", kwtest::ReadAll(b.dir + "/manifest.json")), "");
  Result v = Kwfs({"verify", b.dir});
  EXPECT_EQ(v.code, 0) << v.out << v.err;
  Result j = Kwfs({"verify", b.dir, "--json"});
  EXPECT_EQ(j.code, 0);
  EXPECT_EQ(kwtest::SchemaErrors("kwfs-verify-1.json", j.out), "");
  const Json& m = b.manifest;
  EXPECT_EQ(m["case"], "K-17/2020");
  EXPECT_EQ(m["operator"], "J. Doe");
  EXPECT_EQ(m["command"][1], "bundle");
  EXPECT_EQ(m["command"].back(), "window of the incident");
  EXPECT_EQ(m["signature"], nullptr);
}

// Every part plays its frames one after the other, and each stream's parts
// together hold every frame the window has on the disks: channel 1 all three
// minutes (the middle one rebuilt), channel 2 up to the cut and from the
// third minute, channel 3 the first and third minutes.
TEST(KwfsBundle, PlayableFootageIsContinuousAndWhole) {
  const Made& b = TheBundle();
  std::map<int, std::vector<int64_t>> stamps;
  std::map<int, int> parts;
  for (const Json& d : b.manifest["derived"]) {
    if (d["role"] != "playable") continue;
    recgen::Stamps s = recgen::ReadStamps(b.dir + "/" + d["path"].get<std::string>());
    ASSERT_TRUE(s.opened) << d["path"] << s.error;
    EXPECT_EQ(s.decode_errors, 0) << d["path"];
    EXPECT_EQ((uint64_t)s.frames.size(), d["frames"].get<uint64_t>()) << d["path"];
    for (size_t i = 1; i < s.frames.size(); ++i)
      EXPECT_EQ(s.frames[i].stamp_ms - s.frames[i - 1].stamp_ms, kFrameMs) << d["path"] << " frame " << i;
    int ch = d["channel"];
    ++parts[ch];
    for (const recgen::Frame& f : s.frames) stamps[ch].push_back(f.stamp_ms);
  }
  auto covers = [&](int ch, int64_t from_s, int64_t to_s) {
    std::set<int64_t> have(stamps[ch].begin(), stamps[ch].end());
    for (int64_t t = kT0 + from_s * 1000; t < kT0 + to_s * 1000; t += kFrameMs)
      if (!have.count(t)) return false;
    return true;
  };
  // Channel 1's rebuilt minute plays up to where its writer was stopped.
  EXPECT_EQ(parts[1], 2);
  EXPECT_TRUE(covers(1, 0, 90));
  EXPECT_TRUE(covers(1, 120, 180));
  EXPECT_EQ(parts[2], 2);
  EXPECT_TRUE(covers(2, 0, 61));
  EXPECT_TRUE(covers(2, 120, 180));
  EXPECT_EQ(parts[3], 2);
  EXPECT_TRUE(covers(3, 0, 60));
  EXPECT_TRUE(covers(3, 120, 180));
  EXPECT_FALSE(covers(3, 60, 61));
  // The gap is in the manifest.
  bool gap = false;
  for (const Json& s : b.manifest["streams"])
    if (s["channel"] == 3)
      for (const Json& g : s["gaps"])
        gap = gap || (g["start"] == "2020-03-05T14:01:00Z" && g["end"] == "2020-03-05T14:02:00Z");
  EXPECT_TRUE(gap) << b.manifest["streams"].dump();
}

TEST(KwfsBundle, TheRebuiltFileNamesItsOriginalAndReference) {
  const Made& b = TheBundle();
  const Tree& t = TheTree();
  const Json* rebuilt = nullptr;
  for (const Json& d : b.manifest["derived"])
    if (d["role"] == "recovered") rebuilt = &d;
  ASSERT_NE(rebuilt, nullptr) << b.manifest["derived"].dump();
  EXPECT_EQ((*rebuilt)["derived_from"], Json::array({Sha256Of(t.no_index)}));
  std::string ref = (*rebuilt)["reference"]["path"];
  EXPECT_EQ((*rebuilt)["reference"]["sha256"], Sha256Of(b.dir + "/" + ref));
  // The nearest healthy recording of the same stream.
  EXPECT_NE(ref.find("/C01S01-20200305T14"), std::string::npos) << ref;
  EXPECT_NE(ref, "originals/disk1/" + fs::relative(t.no_index, t.disk1).generic_string());
  // The damaged original is left out of the remux in favour of its rebuilt file.
  bool replaced = false;
  for (const Json& st : b.manifest["streams"])
    for (const Json& l : st["left_out"]) replaced = replaced || (l["rebuilt_as"] == (*rebuilt)["path"]);
  EXPECT_TRUE(replaced) << b.manifest["streams"].dump();
  recgen::Stamps s = recgen::ReadStamps(b.dir + "/" + (*rebuilt)["path"].get<std::string>());
  ASSERT_FALSE(s.frames.empty());
  EXPECT_EQ(s.frames.front().stamp_ms, kT0 + 60000);
  // Channel 1's first playable part holds the first minute and the rebuilt
  // one, and names both originals.
  std::string first = Sha256Of(t.disk1 + "/" + recgen::RecordingName(1, 1, kT0, 60, 'T', true));
  for (const Json& d : b.manifest["derived"])
    if (d["role"] == "playable" && d["channel"] == 1 && d["start"] == "2020-03-05T14:00:00Z") {
      std::set<std::string> from(d["derived_from"].begin(), d["derived_from"].end());
      EXPECT_EQ(from, (std::set<std::string>{first, Sha256Of(t.no_index)})) << d.dump();
    }
}

// One change of any kind, anywhere: verify fails (exit 3) and names the file.
TEST(KwfsBundle, VerifyFindsEveryChangeAndNamesIt) {
  const Made& b = TheBundle();
  std::string original = b.manifest["originals"][0]["path"], playable, recovered;
  for (const Json& d : b.manifest["derived"]) (d["role"] == "playable" ? playable : recovered) = d["path"];
  auto flip = [](const std::string& path) {
    std::string data = kwtest::ReadAll(path);
    data[data.size() / 2] ^= 0x01;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
  };
  struct Case {
    const char* name;
    std::string path;  // the file the finding must name
    std::function<void(const std::string& dir)> change;
    const char* kind;
  };
  std::vector<Case> cases = {
      {"original", original, [&](const std::string& d) { flip(d + "/" + original); }, "changed"},
      {"playable", playable, [&](const std::string& d) { flip(d + "/" + playable); }, "changed"},
      {"recovered", recovered, [&](const std::string& d) { flip(d + "/" + recovered); }, "changed"},
      {"manifest", "manifest.json", [&](const std::string& d) { flip(d + "/manifest.json"); }, "changed"},
      {"viewer", "index.html", [&](const std::string& d) { flip(d + "/index.html"); }, "changed"},
      {"sums", "SHA256SUMS",
       [&](const std::string& d) {
         std::string s = kwtest::ReadAll(d + "/SHA256SUMS");
         size_t at = s.find("  " + original) - 1;  // the last hex digit of the original's line
         s[at] = s[at] == 'a' ? 'b' : 'a';
         std::ofstream(d + "/SHA256SUMS", std::ios::trunc) << s;
       },
       "changed"},
      {"removed", original, [&](const std::string& d) { fs::remove(d + "/" + original); }, "missing"},
      {"added", "playable/extra.mp4", [&](const std::string& d) { std::ofstream(d + "/playable/extra.mp4") << "x"; },
       "extra"},
  };
  for (const Case& c : cases) {
    std::string dir = CopyOfBundle(std::string("change-") + c.name);
    c.change(dir);
    Result v = Kwfs({"verify", dir, "--json"});
    EXPECT_EQ(v.code, 3) << c.name << v.out;
    Json j = Json::parse(v.out, nullptr, false);
    bool named = false;
    for (const Json& f : j["findings"]) named = named || (f["path"] == c.path && f["kind"] == c.kind);
    EXPECT_TRUE(named) << c.name << ": " << v.out;
    Result text = Kwfs({"verify", dir});
    EXPECT_EQ(text.code, 3);
    EXPECT_NE(text.out.find(c.path), std::string::npos) << c.name << text.out;
  }
  EXPECT_EQ(Kwfs({"verify", kwtest::TempDir("bundle-none")}).code, 2);
}

TEST(KwfsBundle, SignatureHoldsForItsKeyAndNoOther) {
  std::string keys = kwtest::TempDir("bundle-keys");
  int rc = -1;
  Sh("cd '" + keys +
         "' && openssl genpkey -algorithm ed25519 -out a.pem && openssl pkey -in a.pem -pubout -out a.pub && "
         "openssl genpkey -algorithm ed25519 -out b.pem && openssl pkey -in b.pem -pubout -out b.pub && echo ok",
     &rc);
  ASSERT_EQ(rc, 0);
  std::string dir = kwtest::TempDir("bundle-signed") + "/b";
  std::vector<std::string> args = BundleArgs(dir, "3");
  args.push_back("--sign");
  args.push_back(keys + "/a.pem");
  Result r = Kwfs(args);
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_TRUE(fs::exists(dir + "/SHA256SUMS.sig"));
  // The private key is nowhere: not printed, not in any file.
  std::string body = kwtest::Lines(kwtest::ReadAll(keys + "/a.pem"))[1];
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) {
      EXPECT_EQ(kwtest::ReadAll(e.path().string()).find(body), std::string::npos) << e.path();
    }
  EXPECT_EQ((r.out + r.err).find(body), std::string::npos);
  Json m = Json::parse(kwtest::ReadAll(dir + "/manifest.json"));
  std::string fp = Sh("openssl pkey -pubin -in '" + keys + "/a.pub' -outform DER | sha256sum").substr(0, 64);
  EXPECT_EQ(m["signature"]["public_key_sha256"], fp);

  EXPECT_EQ(Kwfs({"verify", dir, "--key", keys + "/a.pub"}).code, 0);
  EXPECT_EQ(Kwfs({"verify", dir}).code, 0);  // by the key the manifest names
  Result other = Kwfs({"verify", dir, "--key", keys + "/b.pub", "--json"});
  EXPECT_EQ(other.code, 3);
  EXPECT_NE(other.out.find("\"signature\""), std::string::npos) << other.out;
  // SHA256SUMS changed to match a changed file: the signature fails.
  std::string forged = CopyOfBundle("forged");
  fs::remove_all(forged);
  fs::copy(dir, forged, fs::copy_options::recursive);
  std::ofstream(forged + "/index.html", std::ios::app) << "<!-- -->";
  std::string sums = kwtest::ReadAll(forged + "/SHA256SUMS");
  std::string old = Sha256Of(dir + "/index.html"), now = Sha256Of(forged + "/index.html");
  sums.replace(sums.find(old), 64, now);
  std::ofstream(forged + "/SHA256SUMS", std::ios::trunc) << sums;
  Result f = Kwfs({"verify", forged, "--key", keys + "/a.pub"});
  EXPECT_EQ(f.code, 3);
  EXPECT_NE(f.out.find("bad signature"), std::string::npos) << f.out;
  // A key that cannot sign fails the bundle before it is renamed: another
  // kind of key, a FIFO under the key's name (never waited on).
  Sh("cd '" + keys +
     "' && openssl genpkey -algorithm rsa -pkeyopt rsa_keygen_bits:1024 -out rsa.pem 2>/dev/null && mkfifo fifo.pem");
  for (const auto& [key, says] : std::vector<std::pair<std::string, std::string>>{
           {"rsa.pem", "not an Ed25519 key"}, {"fifo.pem", "not a regular file"}, {"none.pem", "No such file"}}) {
    std::string out = kwtest::TempDir("bundle-badkey") + "/b";
    std::vector<std::string> bad = BundleArgs(out, "3");
    bad.push_back("--sign");
    bad.push_back(keys + "/" + key);
    Result k = Kwfs(bad);
    EXPECT_EQ(k.code, 2) << key << k.err;
    EXPECT_NE(k.err.find(says), std::string::npos) << key << k.err;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out + ".part"));
  }
  // Unsigned, with a key asked for: not what was expected.
  EXPECT_EQ(Kwfs({"verify", TheBundle().dir, "--key", keys + "/a.pub"}).code, 3);
}

// A bundle that is not finished (a signal, an input that changed, a full
// disk) leaves neither DIR nor DIR.part, and says why.
TEST(KwfsBundle, InterruptChangeOrFullDiskLeavesNothing) {
  std::string parent = kwtest::TempDir("bundle-unfinished");
  struct Case {
    const char* name;
    std::vector<std::string> launcher;
    const char* says;
  };
  std::vector<Case> cases = {
      // SIGINT, SIGHUP and SIGTERM when the first original is copied.
      {"sigint",
       {"env", "LD_PRELOAD=" KWFS_INTERPOSE, "KWFS_SIGNAL_AT_SIGNAL=2", "ASAN_OPTIONS=verify_asan_link_order=0"},
       "interrupted"},
      {"sighup",
       {"env", "LD_PRELOAD=" KWFS_INTERPOSE, "KWFS_SIGNAL_AT_SIGNAL=1", "ASAN_OPTIONS=verify_asan_link_order=0"},
       "interrupted"},
      // An original grows while it is copied.
      {"changed",
       {"env", "LD_PRELOAD=" KWFS_INTERPOSE, "KWFS_GROW_AT=C02S01-20200305T140200Z0060S-T.mp4",
        "ASAN_OPTIONS=verify_asan_link_order=0"},
       "changed while it was read"},
      // Writes beyond 64 KiB fail, as on a full disk.
      {"full", {"sh", "-c", "trap '' XFSZ; ulimit -f 128; exec \"$0\" \"$@\""}, "File too large"},
  };
  for (const Case& c : cases) {
    std::string out = parent + "/" + c.name;
    // A tree of its own, which the case may change.
    std::string tree = kwtest::TempDir(std::string("bundle-tree-") + c.name);
    fs::copy(TheTree().root, tree, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    Result r = Kwfs(BundleArgs(out, "1-3", tree), c.launcher);
    EXPECT_EQ(r.code, 2) << c.name << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.name;
    EXPECT_FALSE(fs::exists(out + ".part")) << c.name;
  }
}

// Two bundles into one DIR at once: one is written, the other refused,
// whichever comes first.
TEST(KwfsBundle, TwoRunsAtOnceGiveOneBundle) {
  std::string dir = kwtest::TempDir("bundle-twice") + "/b";
  // Both started together by one shell, which prints their statuses.
  Result r = Kwfs(BundleArgs(dir, "3"), {"sh", "-c",
                                         "\"$0\" \"$@\" >/dev/null 2>&1 & p=$!; \"$0\" \"$@\" >/dev/null; a=$?; "
                                         "wait $p; b=$?; echo $a $b"});
  EXPECT_TRUE(r.out == "0 2\n" || r.out == "2 0\n") << r.out << r.err;
  EXPECT_EQ(Kwfs({"verify", dir}).code, 0);
  EXPECT_FALSE(fs::exists(dir + ".part"));
}

TEST(KwfsBundle, RefusesAnOutputInsideATreeOrThatExists) {
  const Tree& t = TheTree();
  Result inside = Kwfs(BundleArgs(t.disk2 + "/video/b"));
  EXPECT_EQ(inside.code, 1) << inside.err;
  EXPECT_NE(inside.err.find("a tree being read"), std::string::npos) << inside.err;
  EXPECT_FALSE(fs::exists(t.disk2 + "/video/b.part"));
  std::string dir = kwtest::TempDir("bundle-exists");
  Result exists = Kwfs(BundleArgs(dir));
  EXPECT_EQ(exists.code, 2) << exists.err;
  EXPECT_NE(exists.err.find("exists"), std::string::npos) << exists.err;
  // Someone else's DIR.part (a run in progress, or a link planted there) is
  // left as it is.
  std::string planted = kwtest::TempDir("bundle-planted");
  fs::create_directories(planted + "/target");
  std::ofstream(planted + "/target/keep") << "keep";
  fs::create_directory_symlink(planted + "/target", planted + "/b.part");
  fs::create_directories(planted + "/c.part");
  std::ofstream(planted + "/c.part/keep") << "keep";
  for (const char* name : {"b", "c"}) {
    Result r = Kwfs(BundleArgs(planted + "/" + name, "3"));
    EXPECT_EQ(r.code, 2) << name << r.err;
    EXPECT_NE(r.err.find("cannot write " + planted + "/" + name + ": " + planted + "/" + name + ".part exists"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(planted + "/" + name));
  }
  EXPECT_EQ(kwtest::ReadAll(planted + "/target/keep"), "keep");
  EXPECT_EQ(kwtest::ReadAll(planted + "/c.part/keep"), "keep");
  EXPECT_TRUE(fs::is_symlink(planted + "/b.part"));
  Result none =
      Kwfs({"bundle", t.disk1, "--from", "2020-03-05T14:00:00", "--to", "2020-03-05T14:03:00", "-o", dir + "/x"});
  EXPECT_EQ(none.code, 1) << "--channel is required";
}

// On a terminal the bundle shows the one progress line of every command:
// bytes copied and written against the estimate, a few redraws a second,
// cleared before anything else is printed.
TEST(KwfsBundle, TheProgressLineCountsBytesAndIsClearedBeforeTheSummary) {
  std::string tree = kwtest::TempDir("bundle-tree-progress");
  fs::copy(TheTree().root, tree, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::string out = kwtest::TempDir("bundle-progress") + "/b";
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << strerror(errno);
  auto began = std::chrono::steady_clock::now();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(master);
    if (dup2(slave, 1) < 0 || dup2(slave, 2) < 0) _exit(127);
    // Stopped by itself once the first original is copied (SIGSTOP, 19).
    std::vector<std::string> args = {"env", "LD_PRELOAD=" KWFS_INTERPOSE, "KWFS_SIGNAL_AT_SIGNAL=19",
                                     "ASAN_OPTIONS=verify_asan_link_order=0", KWFS_EXE};
    for (const std::string& a : BundleArgs(out, "1-3", tree)) args.push_back(a);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("env", argv.data());
    _exit(127);
  }
  close(slave);
  // Held there for longer than a redraw takes: the next update draws the
  // line, with at least that original counted.
  int stopped = 0;
  ASSERT_EQ(waitpid(child, &stopped, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(stopped)) << stopped;
  usleep(300 * 1000);
  kill(child, SIGCONT);
  int status = 0;
  const std::string tty = kwtest::TerminalUntilExit(master, child, &status);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << tty;  // damaged originals in the window
  size_t draws = kwtest::Count(tty, "\rbundling: ");
  EXPECT_GE(draws, 1u) << tty;
  EXPECT_LE((double)draws, 2 + secs / 0.2) << tty;
  // "bundling: 1.2 MiB of 2.9 MiB, ...": bytes with the estimate beside them.
  size_t at = tty.find("\rbundling: ");
  ASSERT_NE(at, std::string::npos) << tty;
  EXPECT_NE(tty.find(" of ", at), std::string::npos) << tty;
  EXPECT_NE(tty.find("/s", at), std::string::npos) << tty;
  // Drawn as the shared line is (no prefix, no share of its own), and cleared
  // before the first message or summary after the last drawing.
  EXPECT_EQ(tty.find("kwfs: bundle: "), std::string::npos) << tty;
  size_t last = tty.rfind("\rbundling: ");
  size_t clear = tty.find("\r\x1b[K", last + 1);
  ASSERT_NE(clear, std::string::npos) << tty;
  size_t next_text = std::min(tty.find("kwfs: ", last), tty.find(out + ": ", last));
  ASSERT_NE(next_text, std::string::npos) << tty;
  EXPECT_LT(clear, next_text) << tty;
  EXPECT_TRUE(fs::exists(out + "/manifest.json"));
}

}  // namespace

#endif
