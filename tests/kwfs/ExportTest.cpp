// kwfs export, end to end on generated recordings whose frames carry their
// own wall-clock time: which frames come out, in which order, in which
// files, and that nothing partial is ever left behind.
#if defined(KWFS_HAVE_MEDIA)

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "Recgen.h"
#include "kwfs/Run.h"
#include "kwfs/SchemaCheck.h"

namespace fs = std::filesystem;
using kwtest::Kwfs;
using kwtest::Result;

namespace {

const int64_t kT0 = recgen::UtcMs(2020, 3, 5, 14, 0, 0);
constexpr int64_t kFrameMs = 200;  // 5 frames a second
constexpr int64_t kGopMs = 2000;   // a keyframe every 10 frames

// One recording of channel 3, stream 1 in a tree, `at_s` seconds after kT0.
struct Piece {
  int at_s;
  int secs;
  recgen::Recording shape;  // start and duration are set from at_s and secs
};

recgen::Recording Shape() { return recgen::Recording{}; }

std::string Make(const std::string& root, const Piece& p) {
  recgen::Recording r = p.shape;
  r.start_ms = kT0 + p.at_s * 1000LL;
  r.duration_s = p.secs;
  std::string path = root + "/" + recgen::RecordingName(3, 1, r.start_ms, p.secs, 'T', true);
  fs::create_directories(fs::path(path).parent_path());
  std::string err;
  EXPECT_TRUE(recgen::WriteRecording(path, r, &err)) << err;
  return path;
}

std::string At(int s) {  // "2020-03-05T14:00:05" for 5 s after kT0
  char buf[32];
  snprintf(buf, sizeof buf, "2020-03-05T14:%02d:%02d", s / 60, s % 60);
  return buf;
}

std::vector<std::string> ExportArgs(const std::string& root, int from_s, int to_s, const std::string& out) {
  return {"export", root, "--channel", "3", "--stream", "1", "--from", At(from_s), "--to", At(to_s), "-o", out};
}

// Decoding times of the video packets, in stream order.
std::vector<int64_t> VideoDts(const std::string& path) {
  std::vector<int64_t> out;
  AVFormatContext* ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return out;
  int vi = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVPacket* p = av_packet_alloc();
  while (av_read_frame(ic, p) >= 0) {
    if (p->stream_index == vi) out.push_back(p->dts);
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&ic);
  return out;
}

// The stamps of an output, checked for what every export must give: it
// decodes without an error, its frames are consecutive (none missing, none
// doubled) and its decoding times rise strictly.
std::vector<int64_t> PlayableStamps(const std::string& path) {
  recgen::Stamps s = recgen::ReadStamps(path);
  EXPECT_TRUE(s.opened) << path << ": " << s.error;
  EXPECT_EQ(s.decode_errors, 0) << path << ": " << s.error;
  std::vector<int64_t> out;
  for (const recgen::Frame& f : s.frames) {
    EXPECT_GE(f.stamp_ms, 0) << path << ": a frame without its stamp at " << f.pts_ms << " ms";
    if (!out.empty()) {
      EXPECT_EQ(f.stamp_ms - out.back(), kFrameMs) << path << ": after " << out.back();
    }
    out.push_back(f.stamp_ms);
  }
  std::vector<int64_t> dts = VideoDts(path);
  for (size_t i = 1; i < dts.size(); ++i) EXPECT_GT(dts[i], dts[i - 1]) << path << " packet " << i;
  return out;
}

std::string Sha256Of(const std::string& path) {
  std::string cmd = "sha256sum '" + path + "'";
  FILE* f = popen(cmd.c_str(), "r");
  char buf[128] = {0};
  if (f) {
    if (!fgets(buf, sizeof buf, f)) buf[0] = 0;
    pclose(f);
  }
  return std::string(buf).substr(0, 64);
}

std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kwtest::TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    root_ = dir_ + "/disk1";
    out_ = dir_ + "/out";
    fs::create_directories(root_);
    fs::create_directories(out_);
  }
  std::string dir_, root_, out_;
};

TEST_F(Export, WindowStartsAtTheKeyframeBeforeItAndEndsBeforeItsEnd) {
  for (int m = 0; m < 3; ++m) Make(root_, {m * 20, 20, Shape()});
  Result r = Kwfs(ExportArgs(root_, 13, 47, out_ + "/w.mp4"));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::vector<int64_t> st = PlayableStamps(out_ + "/w.mp4");
  ASSERT_FALSE(st.empty());
  // 14:00:13 lies in the group of pictures that starts at 14:00:12.
  EXPECT_LE(st.front(), kT0 + 13000);
  EXPECT_GT(st.front(), kT0 + 13000 - kGopMs);
  EXPECT_EQ(st.front(), kT0 + 12000);
  EXPECT_LT(st.back(), kT0 + 47000);
  EXPECT_EQ(st.back(), kT0 + 47000 - kFrameMs);
  EXPECT_NE(r.out.find("first frame 1.000 s before the window's start"), std::string::npos) << r.out;
  EXPECT_EQ(Leftovers(out_), std::vector<std::string>{"w.mp4"});
}

TEST_F(Export, BFramesWithAudioAndAMissingStretchSplitIntoContinuousFiles) {
  recgen::Recording shape = Shape();
  shape.bframes = true;
  shape.audio = true;
  Make(root_, {0, 20, shape});
  Make(root_, {20, 20, shape});
  Make(root_, {60, 20, shape});  // 14:00:40 to 14:01:00 is missing
  Result r = Kwfs(ExportArgs(root_, 0, 80, out_ + "/b.mp4"));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::vector<int64_t> first = PlayableStamps(out_ + "/b.mp4");
  std::vector<int64_t> second = PlayableStamps(out_ + "/b-2.mp4");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(first.front(), kT0);
  EXPECT_EQ(first.back(), kT0 + 40000 - kFrameMs);  // the join at 14:00:20 lost nothing
  EXPECT_EQ(second.front(), kT0 + 60000);
  EXPECT_EQ(second.back(), kT0 + 80000 - kFrameMs);
  EXPECT_NE(r.out.find("gap       2020-03-05T14:00:40Z  2020-03-05T14:01:00Z"), std::string::npos) << r.out;
  // Both files carry their audio, each from its own start.
  AVFormatContext* ic = nullptr;
  ASSERT_EQ(avformat_open_input(&ic, (out_ + "/b-2.mp4").c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(ic, nullptr), 0);
  EXPECT_GE(av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0), 0);
  AVDictionaryEntry* t = av_dict_get(ic->metadata, "creation_time", nullptr, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->value, "2020-03-05T14:01:00.000000Z");
  avformat_close_input(&ic);
  // With audio, a gap cannot be kept as a jump in one file.
  Result keep = Kwfs({"export", root_, "--channel", "3", "--stream", "1", "--from", At(0), "--to", At(80), "-o",
                      out_ + "/k.mp4", "--gaps", "keep"});
  EXPECT_EQ(keep.code, 2) << keep.out << keep.err;
  EXPECT_NE(keep.err.find("--gaps keep cannot be used for a stream with audio"), std::string::npos) << keep.err;
  EXPECT_FALSE(fs::exists(out_ + "/k.mp4"));
}

TEST_F(Export, GapsKeptAsAJumpInOneFile) {
  Make(root_, {0, 10, Shape()});
  Make(root_, {30, 10, Shape()});
  Result r = Kwfs({"export", root_, "--channel", "3", "--stream", "1", "--from", At(0), "--to", At(40), "-o",
                   out_ + "/k.mp4", "--gaps", "keep"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  recgen::Stamps s = recgen::ReadStamps(out_ + "/k.mp4");
  EXPECT_EQ(s.decode_errors, 0);
  ASSERT_EQ(s.frames.size(), 100u);
  // The file's own clock jumps over the gap as the stamps do.
  EXPECT_EQ(s.frames[50].stamp_ms, kT0 + 30000);
  EXPECT_EQ(s.frames[50].pts_ms - s.frames[0].pts_ms, 30000);
  EXPECT_FALSE(fs::exists(out_ + "/k-2.mp4"));
}

TEST_F(Export, APictureSizeChangeStartsANewFile) {
  recgen::Recording big = Shape();
  big.width = 320;
  big.height = 180;
  Make(root_, {0, 10, Shape()});
  Make(root_, {10, 10, big});
  Result r = Kwfs(ExportArgs(root_, 0, 20, out_ + "/s.mp4"));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::vector<int64_t> a = PlayableStamps(out_ + "/s.mp4"), b = PlayableStamps(out_ + "/s-2.mp4");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(a.back() + kFrameMs, b.front());
  EXPECT_EQ(recgen::ReadStamps(out_ + "/s-2.mp4").width, 320);
  EXPECT_EQ(recgen::ReadStamps(out_ + "/s.mp4").width, 160);
}

TEST_F(Export, SegmentsWithDifferentTimeBasesMakeOneContinuousFile) {
  int scales[] = {10240, 90000, 1000};
  for (int i = 0; i < 3; ++i) {
    recgen::Recording shape = Shape();
    shape.track_timescale = scales[i];
    Make(root_, {i * 10, 10, shape});
  }
  Result r = Kwfs(ExportArgs(root_, 0, 30, out_ + "/t.mp4"));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::vector<int64_t> st = PlayableStamps(out_ + "/t.mp4");
  EXPECT_EQ(st.size(), 150u);
  recgen::Stamps s = recgen::ReadStamps(out_ + "/t.mp4");
  ASSERT_EQ(s.frames.size(), 150u);
  EXPECT_EQ(s.frames.back().pts_ms - s.frames.front().pts_ms, 30000 - kFrameMs);
  EXPECT_FALSE(fs::exists(out_ + "/t-2.mp4"));
}

TEST_F(Export, CutAndDamagedFilesGiveWhatPlaysAndAreNamed) {
  recgen::Recording frag = Shape();
  frag.layout = recgen::Layout::kFragmented;
  recgen::Recording front = Shape();
  front.layout = recgen::Layout::kIndexAtFront;
  Make(root_, {0, 10, Shape()});
  std::string cut = Make(root_, {10, 10, front});     // cut in its middle: truncated
  std::string lost = Make(root_, {20, 10, Shape()});  // the index never written: no-index
  Make(root_, {30, 10, Shape()});
  std::string last = Make(root_, {40, 10, frag});  // fragmented, cut
  std::string err;
  ASSERT_TRUE(recgen::CutAt(cut, fs::file_size(cut) / 2, &err)) << err;
  ASSERT_TRUE(recgen::CutAt(lost, fs::file_size(lost) * 3 / 4, &err)) << err;
  ASSERT_TRUE(recgen::CutAt(last, fs::file_size(last) * 2 / 3, &err)) << err;
  Result r = Kwfs(ExportArgs(root_, 0, 50, out_ + "/c.mp4"));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::vector<int64_t> a = PlayableStamps(out_ + "/c.mp4");
  std::vector<int64_t> b = PlayableStamps(out_ + "/c-2.mp4");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(a.front(), kT0);
  EXPECT_GT(a.back(), kT0 + 12000);  // the cut file gave its first part
  EXPECT_LT(a.back(), kT0 + 20000);
  EXPECT_EQ(b.front(), kT0 + 30000);
  EXPECT_GT(b.back(), kT0 + 42000);  // the whole fragments of the cut last file
  EXPECT_LT(b.back(), kT0 + 50000);
  EXPECT_NE(r.out.find("no-index"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(lost), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(left out)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("truncated"), std::string::npos) << r.out;
}

TEST_F(Export, OverlappingFilesAreWrittenOnce) {
  Make(root_, {0, 20, Shape()});
  Make(root_, {10, 20, Shape()});  // a clock jump: 14:00:10 to 14:00:20 twice
  Result r = Kwfs(ExportArgs(root_, 0, 30, out_ + "/o.mp4"));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::vector<int64_t> st = PlayableStamps(out_ + "/o.mp4");
  std::set<int64_t> distinct(st.begin(), st.end());
  EXPECT_EQ(distinct.size(), st.size());
  ASSERT_FALSE(st.empty());
  EXPECT_EQ(st.front(), kT0);
  EXPECT_EQ(st.back(), kT0 + 30000 - kFrameMs);
  EXPECT_NE(r.out.find("overlap   2020-03-05T14:00:10Z  2020-03-05T14:00:20Z"), std::string::npos) << r.out;
}

TEST_F(Export, ManifestNamesEveryFileByItsHash) {
  Make(root_, {0, 10, Shape()});
  std::string second = Make(root_, {10, 10, Shape()});
  Result r = Kwfs({"export", root_, "--channel", "3", "--stream", "1", "--from", At(5), "--to", At(15), "-o",
                   out_ + "/m.mp4", "--manifest", out_ + "/m.json", "--json"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::ifstream in(out_ + "/m.json");
  nlohmann::ordered_json m = nlohmann::ordered_json::parse(in);
  EXPECT_EQ(m, nlohmann::ordered_json::parse(r.out));  // the same content on standard output
  EXPECT_EQ(kwtest::SchemaErrors("kwfs-export-1.json", r.out), "");
  EXPECT_EQ(m["schema"], "kwfs-export/1");
  ASSERT_EQ(m["outputs"].size(), 1u);
  EXPECT_EQ(m["outputs"][0]["sha256"], Sha256Of(out_ + "/m.mp4"));
  EXPECT_EQ(m["outputs"][0]["bytes"], fs::file_size(out_ + "/m.mp4"));
  EXPECT_EQ(m["outputs"][0]["start"], "2020-03-05T14:00:04Z");
  ASSERT_EQ(m["sources"].size(), 2u);
  for (auto& s : m["sources"]) {
    EXPECT_EQ(s["sha256"], Sha256Of(s["path"].get<std::string>()));
    EXPECT_EQ(s["verdict"], "ok");
    EXPECT_EQ(s["used"], true);
  }
  EXPECT_EQ(m["sources"][1]["path"], second);
  EXPECT_EQ(m["sources"][1]["used_from"], "2020-03-05T14:00:10Z");
  EXPECT_EQ(m["sources"][1]["used_to"], "2020-03-05T14:00:15Z");
}

TEST_F(Export, RefusesToOverwrite) {
  Make(root_, {0, 10, Shape()});
  std::ofstream(out_ + "/e.mp4") << "mine";
  Result exists = Kwfs(ExportArgs(root_, 0, 10, out_ + "/e.mp4"));
  EXPECT_EQ(exists.code, 2) << exists.err;
  EXPECT_NE(exists.err.find("exists (--force replaces it)"), std::string::npos) << exists.err;
  EXPECT_EQ(exists.out, "");  // refused before anything is read or reported
  EXPECT_EQ(kwtest::ReadAll(out_ + "/e.mp4"), "mine");
  EXPECT_EQ(Kwfs(ExportArgs(root_, 0, 10, out_ + "/e.mp4")).code, 2);
  std::vector<std::string> forced = ExportArgs(root_, 0, 10, out_ + "/e.mp4");
  forced.push_back("--force");
  EXPECT_EQ(Kwfs(forced).code, 0);
  EXPECT_GT(fs::file_size(out_ + "/e.mp4"), 1000u);

  Result nothing = Kwfs(ExportArgs(root_, 30, 40, out_ + "/n.mp4"));
  EXPECT_EQ(nothing.code, 3) << nothing.out;
  EXPECT_FALSE(fs::exists(out_ + "/n.mp4"));
}

TEST_F(Export, AnInterruptLeavesNoPartialFile) {
  // Long enough that the export is still writing when the signal comes.
  recgen::Recording shape = Shape();
  shape.width = 640;
  shape.height = 360;
  for (int m = 0; m < 6; ++m) Make(root_, {m * 10, 10, shape});
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    std::vector<std::string> args = ExportArgs(root_, 0, 60, out_ + "/i.mp4");
    std::vector<char*> argv{(char*)KWFS_EXE};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(KWFS_EXE, argv.data());
    _exit(127);
  }
  // Wait for the temporary file to appear, then interrupt.
  bool writing = false;
  for (int i = 0; i < 2000 && !writing; ++i) {
    for (auto& e : fs::directory_iterator(out_))
      writing |= e.path().filename().string().find(".part") != std::string::npos;
    if (!writing) usleep(1000);
  }
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(writing) << "the export finished before it could be interrupted";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  for (const std::string& name : Leftovers(out_)) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
  EXPECT_FALSE(fs::exists(out_ + "/i.mp4"));
}

}  // namespace

#endif  // KWFS_HAVE_MEDIA
