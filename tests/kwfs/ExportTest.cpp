// kwfs export, end to end on generated recordings whose frames carry their
// own wall-clock time: which frames come out, in which order, in which
// files, and that nothing partial is ever left behind.
#if defined(KWFS_HAVE_MEDIA)

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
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

// Everything is measured from this instant: Make places recordings at offsets from it, and the
// tests expect stamps of kT0 plus milliseconds. At() and the literal times in the expectations
// spell out the same 14:00:00 UTC, so they must change together with it.
const int64_t kT0 = recgen::UtcMs(2020, 3, 5, 14, 0, 0);
// Also the distance from the last frame to an exclusive end: a window ending at 47 s has its last
// frame at 46.8 s.
constexpr int64_t kFrameMs = 200;  // 5 frames a second
// Bounds how far before the asked start an export may begin, since a cut can only start at a
// keyframe.
constexpr int64_t kGopMs = 2000;   // a keyframe every 10 frames

// One recording of channel 3, stream 1 in a tree, `at_s` seconds after kT0.
struct Piece {
  int at_s;
  int secs;
  recgen::Recording shape;  // start and duration are set from at_s and secs
};

// Gives a fresh default recording by value, so a test can change one property of its copy without
// touching the pieces made from another.
recgen::Recording Shape() { return recgen::Recording{}; }

std::string Make(const std::string& root, const Piece& p, int channel = 3) {
  recgen::Recording r = p.shape;
  r.start_ms = kT0 + p.at_s * 1000LL;
  r.duration_s = p.secs;
  std::string path = root + "/" + recgen::RecordingName(channel, 1, r.start_ms, p.secs, 'T', true);
  fs::create_directories(fs::path(path).parent_path());
  std::string err;
  EXPECT_TRUE(recgen::WriteRecording(path, r, &err)) << err;
  return path;
}

// Holds for 0 to 3599 only, as the hour is fixed: 80 gives 14:01:20, but 3600 would give 14:60:00.
std::string At(int s) {  // "2020-03-05T14:00:05" for 5 s after kT0
  char buf[32];
  snprintf(buf, sizeof buf, "2020-03-05T14:%02d:%02d", s / 60, s % 60);
  return buf;
}

std::vector<std::string> ExportArgs(const std::string& root, int from_s, int to_s, const std::string& out,
                                    const std::vector<std::string>& more = {}) {
  std::vector<std::string> args{"export", root,       "--channel", "3",      "--stream", "1",
                                "--from", At(from_s), "--to",      At(to_s), "-o",       out};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Decoding times of the video packets, in stream order.
std::vector<int64_t> VideoDts(const std::string& path) {
  std::vector<int64_t> out;
  AVFormatContext* ic = nullptr;
  // A file that cannot be opened gives an empty list, which passes the rising check unseen;
  // PlayableStamps reports that case through ReadStamps instead.
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return out;
  int vi = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVPacket* p = av_packet_alloc();
  while (av_read_frame(ic, p) >= 0) {
    if (p->stream_index == vi) out.push_back(p->dts);
    // av_read_frame hands over a reference with each packet, so it has to be dropped before the
    // next read or the buffers leak.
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
      // The exact step catches both faults: a missing frame shows as 400 ms, a doubled one as 0.
      // For the same reason this helper cannot be used on an output that keeps a gap inside one
      // file.
      EXPECT_EQ(f.stamp_ms - out.back(), kFrameMs) << path << ": after " << out.back();
    }
    out.push_back(f.stamp_ms);
  }
  // Decoding times are read from the packets, not the decoded frames: with B-frames packets are
  // stored in another order than the pictures are shown, so good stamps say nothing about them.
  std::vector<int64_t> dts = VideoDts(path);
  for (size_t i = 1; i < dts.size(); ++i) EXPECT_GT(dts[i], dts[i - 1]) << path << " packet " << i;
  return out;
}

// Hashes with the system's sha256sum, so the manifest is checked against an independent
// implementation. The path is put in single quotes and must not contain one itself. A failed
// command gives an empty string, which matches no digest.
std::string Sha256Of(const std::string& path) {
  std::string cmd = "sha256sum '" + path + "'";
  FILE* f = popen(cmd.c_str(), "r");
  char buf[128] = {0};
  if (f) {
    if (!fgets(buf, sizeof buf, f)) buf[0] = 0;
    pclose(f);
  }
  // The tool prints the digest and then the file name; a SHA-256 in hex is 64 characters.
  return std::string(buf).substr(0, 64);
}

// Lists one level, in no defined order, so callers compare it with a single name or with nothing,
// or check each name alone.
std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

// Gives each test a tree to read and a separate folder to write to. They are siblings because kwfs
// refuses an output inside a tree it reads, and because Leftovers(out_) then shows just what the
// export left.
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
  // Three touching files cover 0 to 60 s, so the window from 13 to 47 cuts into the first and the
  // last and takes the middle one whole.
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
  // The exact list rules out a temporary file as well as a needless w-2.mp4.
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
  // With audio, a gap cannot be kept as a jump in one file: a usage error,
  // before anything is written.
  Result keep = Kwfs({"export", root_, "--channel", "3", "--stream", "1", "--from", At(0), "--to", At(80), "-o",
                      out_ + "/k.mp4", "--gaps", "keep"});
  EXPECT_EQ(keep.code, 1) << keep.out << keep.err;
  EXPECT_NE(keep.err.find("--gaps keep cannot be used for a stream with audio"), std::string::npos) << keep.err;
  EXPECT_FALSE(fs::exists(out_ + "/k.mp4"));
}

// A source whose sound the MP4 writer cannot take (its AAC track names no
// channels, or no sample rate) goes out as video without the sound and says
// why, instead of stopping the export at its output's header or writing a
// sound track that cannot play; the sources after it follow.
TEST_F(Export, ASourceWithIncompleteAudioGivesItsVideoWithoutTheSound) {
  for (const char* lacks : {"channels", "sample rate"}) {
    SCOPED_TRACE(lacks);
    std::string root = dir_ + "/" + lacks, out = dir_ + "/out-" + lacks;
    fs::create_directories(out);
    recgen::Recording shape = Shape();
    shape.audio = true;
    std::string bad = Make(root, {0, 10, shape});
    Make(root, {10, 10, shape});
    bool no_rate = std::string(lacks) == "sample rate";
    // The sample entry: size, "mp4a", 6 reserved, data reference, version,
    // revision, vendor, channels (2 bytes), sample size, compression, packet
    // size, then the rate (4 bytes, 16.16).
    std::string bytes = kwtest::ReadAll(bad);
    size_t entry = bytes.find("mp4a");
    ASSERT_NE(entry, std::string::npos);
    bytes.replace(no_rate ? entry + 28 : entry + 20, no_rate ? 4 : 2, std::string(no_rate ? 4 : 2, '\0'));
    // Without a rate there, the library takes the track's time scale (the
    // sound's media header, the last one before the entry): zeroed too.
    if (no_rate) {
      size_t mdhd = bytes.rfind("mdhd", entry);
      ASSERT_NE(mdhd, std::string::npos);
      size_t scale = mdhd + 4 + 4 + (bytes[mdhd + 4] == 1 ? 16 : 8);
      bytes.replace(scale, 4, std::string(4, '\0'));
    }
    // esds: version and flags, then the ES descriptor (tag 3: id, flags),
    // the decoder configuration (tag 4: 13 bytes) and its specific info (tag
    // 5): after the 5-bit object type, the 4-bit rate index becomes 13, a
    // rate that does not exist (so nothing decodes to fill it in), and for
    // "channels" the 4-bit channel configuration 0.
    size_t at = bytes.find("esds", entry);
    ASSERT_NE(at, std::string::npos);
    at += 8;
    auto descriptor = [&](int tag, size_t skip) {
      EXPECT_EQ((unsigned char)bytes[at], tag) << at;
      ++at;
      while ((unsigned char)bytes[at] & 0x80) ++at;
      at += 1 + skip;
    };
    descriptor(3, 3);
    descriptor(4, 13);
    descriptor(5, 0);
    unsigned config = (unsigned char)bytes[at] << 8 | (unsigned char)bytes[at + 1];
    config = (config & ~(no_rate ? 0x0780u : 0x07f8u)) | 13u << 7;
    bytes[at] = (char)(config >> 8), bytes[at + 1] = (char)config;
    {
      std::ofstream f(bad, std::ios::binary | std::ios::trunc);
      f.write(bytes.data(), (std::streamsize)bytes.size());
    }
    Result r = Kwfs(ExportArgs(root, 0, 20, out + "/a.mp4", {"--manifest", out + "/a.json"}));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    std::vector<int64_t> stamps = PlayableStamps(out + "/a.mp4");
    ASSERT_FALSE(stamps.empty());
    EXPECT_EQ(stamps.front(), kT0);
    EXPECT_EQ(stamps.back(), kT0 + 20000 - kFrameMs);
    // No sound track in it that names no channels or no rate.
    AVFormatContext* ic = nullptr;
    ASSERT_EQ(avformat_open_input(&ic, (out + "/a.mp4").c_str(), nullptr, nullptr), 0);
    for (unsigned k = 0; k < ic->nb_streams; ++k)
      if (ic->streams[k]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        EXPECT_GT(ic->streams[k]->codecpar->ch_layout.nb_channels, 0);
        EXPECT_GT(ic->streams[k]->codecpar->sample_rate, 0);
      }
    avformat_close_input(&ic);
    std::string why = std::string("its audio track has no ") + lacks;
    size_t line = r.out.find(bad + ": ");
    ASSERT_NE(line, std::string::npos) << r.out;
    EXPECT_NE(r.out.substr(line, r.out.find('\n', line) - line).find(why + "; its video is used without sound"),
              std::string::npos)
        << r.out;
    nlohmann::json m = nlohmann::json::parse(kwtest::ReadAll(out + "/a.json"), nullptr, false);
    bool said = false;
    for (const auto& src : m["sources"])
      if (src["path"] == bad) {
        said = src["reason"].get<std::string>().find(why) != std::string::npos;
        EXPECT_TRUE(src["used"].get<bool>());
      }
    EXPECT_TRUE(said) << m.dump(1);
  }
}

// Frames 0 to 49 come from the first 10 s, so frame 50 is the first after the gap. The step there
// is 30000 - 9800 = 20200 ms, which is why the stamps are read directly and not through
// PlayableStamps.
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
  // The first file ends at 9.8 s and the second starts at 10 s, so the switch loses no frame and
  // repeats none.
  EXPECT_EQ(a.back() + kFrameMs, b.front());
  EXPECT_EQ(recgen::ReadStamps(out_ + "/s-2.mp4").width, 320);
  EXPECT_EQ(recgen::ReadStamps(out_ + "/s.mp4").width, 160);
}

TEST_F(Export, SegmentsWithDifferentTimeBasesMakeOneContinuousFile) {
  // One 200 ms frame is 2048, 18000 or 200 ticks in these scales, so times copied without
  // rescaling would be far off after the first join.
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
  // The stamps travel inside the pictures and stay right even when the container's times are
  // wrong, so the file's own clock is checked too: 150 frames span 29800 ms.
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
  Result r = Kwfs(ExportArgs(root_, 0, 50, out_ + "/c.mp4", {"--manifest", out_ + "/c.json"}));
  // Footage the names promise is missing: the tree is not what it should be.
  ASSERT_EQ(r.code, 3) << r.out << r.err;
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
  // What is missing is listed on standard error and in the manifest, and
  // every source read has its hash, the one left out too.
  EXPECT_NE(r.err.find("footage of the window left out"), std::string::npos) << r.err;
  nlohmann::json m = nlohmann::json::parse(kwtest::ReadAll(out_ + "/c.json"));
  EXPECT_EQ(kwtest::SchemaErrors("kwfs-export-1.json", m.dump()), "");
  std::set<std::string> missing;
  for (auto& l : m["left_out"]) missing.insert(l["path"].get<std::string>());
  EXPECT_EQ(missing, (std::set<std::string>{cut, lost, last})) << m["left_out"].dump();
  for (auto& src : m["sources"]) EXPECT_EQ(src["sha256"], Sha256Of(src["path"].get<std::string>())) << src.dump();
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
  // With the consecutive steps checked in PlayableStamps, these two ends mean 150 frames from 0 to
  // 29.8 s, although the files hold 40 s between them.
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
  EXPECT_EQ(m["outputs"][0]["start"], "2020-03-05T14:00:04.000Z");
  EXPECT_EQ(m["outputs"][0]["end"], "2020-03-05T14:00:15.000Z");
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

// Holds a write lease on a file: a process that opens the file waits until
// the lease is given up, and the holder learns of the open by a signal. An
// export is so held, deterministically, between two sources.
class Lease {
 public:
  explicit Lease(const std::string& path) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGIO);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    held_ = fd_ >= 0 && fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
  }
  ~Lease() {
    Release();
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  bool held() const { return held_; }
  // Waits until another process tries to open the file (a minute at most).
  bool WaitForOpen() {
    timespec limit{60, 0};
    return sigtimedwait(&set_, nullptr, &limit) == SIGIO;
  }
  void Release() {
    if (fd_ >= 0) close(fd_);  // gives the lease up
    fd_ = -1;
  }

 private:
  sigset_t set_, old_;
  int fd_ = -1;
  bool held_ = false;
};

// kwfs with `args`, started in the background; its exit status by Wait.
struct Child {
  explicit Child(const std::vector<std::string>& args, const std::string& err_file) {
    pid = fork();
    if (pid != 0) return;
    if (!freopen("/dev/null", "w", stdout) || !freopen(err_file.c_str(), "w", stderr)) _exit(127);
    std::vector<std::string> copy = args;
    std::vector<char*> argv{(char*)KWFS_EXE};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(KWFS_EXE, argv.data());
    _exit(127);
  }
  int Wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_t pid = -1;
};

bool AnyPart(const std::string& dir) {
  for (const std::string& name : Leftovers(dir))
    if (name.find(".part") != std::string::npos) return true;
  return false;
}

TEST_F(Export, EverySignalThatStopsAWriterLeavesNoPartialFileAndTheManifestOfWhatWasDone) {
  Make(root_, {0, 10, Shape()});
  std::string second = Make(root_, {10, 10, Shape()});
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(strsignal(sig));
    std::string out = out_ + "/" + std::to_string(sig);
    fs::create_directories(out);
    Lease lease(second);
    if (!lease.held()) GTEST_SKIP() << "no file leases here: " << strerror(errno);
    Child export_run(
        ExportArgs(root_, 0, 20, out + "/i.mp4", {"--manifest", out_ + "/i" + std::to_string(sig) + ".json"}),
        out_ + "/err");
    // The export has tried to open the second source (it opens the next
    // ones while it reads the first) and, held there by the lease, goes no
    // further than writing the first output.
    ASSERT_TRUE(lease.WaitForOpen());
    for (int i = 0; i < 6000 && !AnyPart(out); ++i) usleep(10000);
    EXPECT_TRUE(AnyPart(out)) << "the first output is being written";
    kill(export_run.pid, sig);
    lease.Release();
    EXPECT_EQ(export_run.Wait(), 2);
    EXPECT_EQ(Leftovers(out), std::vector<std::string>{});
    std::string err = kwtest::ReadAll(out_ + "/err");
    EXPECT_NE(err.find("kwfs: export failed: interrupted"), std::string::npos) << err;
    std::string manifest = kwtest::ReadAll(out_ + "/i" + std::to_string(sig) + ".json");
    ASSERT_FALSE(manifest.empty());
    EXPECT_EQ(kwtest::SchemaErrors("kwfs-export-1.json", manifest), "");
    nlohmann::json m = nlohmann::json::parse(manifest);
    EXPECT_EQ(m["error"], "interrupted");
    EXPECT_EQ(m["outputs"].size(), 0u);
  }
}

TEST_F(Export, AReaderGoneFromTheReportCostsTheReportNotTheFilesOrTheManifest) {
  Make(root_, {0, 10, Shape()});
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);  // nobody will read the report
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (dup2(fds[1], 1) < 0 || !freopen((out_ + "/err").c_str(), "w", stderr)) _exit(127);
    std::vector<std::string> args =
        ExportArgs(root_, 0, 10, out_ + "/r.mp4", {"--json", "--manifest", out_ + "/r.json"});
    std::vector<char*> argv{(char*)KWFS_EXE};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(KWFS_EXE, argv.data());
    _exit(127);
  }
  close(fds[1]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  std::string err = kwtest::ReadAll(out_ + "/err");
  EXPECT_NE(err.find("cannot write the report to standard output"), std::string::npos) << err;
  nlohmann::json m = nlohmann::json::parse(kwtest::ReadAll(out_ + "/r.json"));
  ASSERT_EQ(m["outputs"].size(), 1u);
  EXPECT_EQ(m["outputs"][0]["sha256"], Sha256Of(out_ + "/r.mp4"));
}

TEST_F(Export, TwoExportsToOneNameNeverMixTheirFootage) {
  // Two trees of different footage; the first export is held between its
  // sources while the second writes the same name.
  std::string other = dir_ + "/disk2";
  Make(root_, {0, 10, Shape()});
  std::string held = Make(root_, {10, 10, Shape()});
  recgen::Recording big = Shape();
  big.width = 320;
  big.height = 180;
  Make(other, {0, 10, big});
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "no --force");
    std::string target = out_ + (force ? "/f.mp4" : "/n.mp4");
    std::vector<std::string> more{"--manifest", out_ + (force ? "/f1.json" : "/n1.json")};
    if (force) more.push_back("--force");
    Lease lease(held);
    if (!lease.held()) GTEST_SKIP() << "no file leases here: " << strerror(errno);
    Child first(ExportArgs(root_, 0, 20, target, more), out_ + "/err1");
    ASSERT_TRUE(lease.WaitForOpen());
    std::vector<std::string> second = ExportArgs(other, 0, 10, target, {"--json"});
    if (force) second.push_back("--force");
    Result r = Kwfs(second);
    ASSERT_EQ(r.code, 0) << r.err;
    std::string second_sha = nlohmann::json::parse(r.out)["outputs"][0]["sha256"];
    lease.Release();
    int code = first.Wait();
    std::string err = kwtest::ReadAll(out_ + "/err1");
    nlohmann::json m = nlohmann::json::parse(kwtest::ReadAll(out_ + (force ? "/f1.json" : "/n1.json")));
    if (!force) {
      // The second one's file stays whole; the first fails and says why.
      EXPECT_EQ(code, 2) << err;
      EXPECT_NE(err.find("exists"), std::string::npos) << err;
      EXPECT_EQ(Sha256Of(target), second_sha);
      EXPECT_EQ(m["outputs"].size(), 0u);
    } else {
      // The last one to finish wins, whole, and its manifest says so.
      EXPECT_EQ(code, 0) << err;
      ASSERT_EQ(m["outputs"].size(), 1u);
      EXPECT_EQ(m["outputs"][0]["sha256"], Sha256Of(target));
      EXPECT_EQ(recgen::ReadStamps(target).width, 160);
    }
    EXPECT_FALSE(AnyPart(out_));
  }
}

TEST_F(Export, ASourceThatChangesDuringTheExportIsReportedWithTheHashOfWhatWasRead) {
  // The export is held at its open of the second file (later sources are
  // opened while earlier ones are read), and the first, opened before,
  // changes meanwhile: another file takes its name, or it grows.
  struct Case {
    const char* what;
    // Looked at just as it changes, the file may be seen written to: a
    // file that grows changes its time before its size, and the file whose
    // name another takes changes its time as it loses the name.
    const char* or_what;
    bool replace;
  };
  for (const Case& c : {Case{"another file took its name", "it was written to", true},
                        Case{"its size changed", "it was written to", false}}) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_);
    fs::remove_all(out_);
    fs::create_directories(out_);
    std::string first = Make(root_, {0, 10, Shape()});
    std::string second = Make(root_, {10, 10, Shape()});
    std::string before = Sha256Of(first);
    Lease lease(second);
    if (!lease.held()) GTEST_SKIP() << "no file leases here: " << strerror(errno);
    Child run(ExportArgs(root_, 0, 20, out_ + "/c.mp4", {"--manifest", out_ + "/c.json"}), out_ + "/err");
    ASSERT_TRUE(lease.WaitForOpen());
    if (c.replace) {
      // Written afresh, not copied: a copy may share the file's blocks and
      // so change it.
      std::ofstream(first + ".new", std::ios::binary) << kwtest::ReadAll(first);
      fs::rename(first + ".new", first);
    } else {
      std::ofstream(first, std::ios::app) << "appended while the export runs";
    }
    lease.Release();
    EXPECT_EQ(run.Wait(), 3);
    std::string err = kwtest::ReadAll(out_ + "/err");
    EXPECT_NE(err.find(first + " changed while it was read"), std::string::npos) << err;
    nlohmann::json m = nlohmann::json::parse(kwtest::ReadAll(out_ + "/c.json"));
    ASSERT_EQ(m["sources"].size(), 2u);
    EXPECT_EQ(m["sources"][0]["changed"], true);
    std::string reason = m["sources"][0]["reason"];
    EXPECT_TRUE(reason.find(c.what) != std::string::npos || reason.find(c.or_what) != std::string::npos) << reason;
    // What the export read, not what is there now: the file it opened. (A
    // file that grows while it is hashed may be hashed with what it grew.)
    if (c.replace) {
      EXPECT_EQ(m["sources"][0]["sha256"], before);
    }
    EXPECT_EQ(m["sources"][1]["changed"], false);
  }
}

// A video packet of a file: when it is shown (ms after the file's first
// frame shown), for how long, and its bytes.
struct Shown {
  int64_t at_ms, for_ms;
  bool key;
  std::string data;
};

std::vector<Shown> ShownPackets(const std::string& path) {
  std::vector<Shown> out;
  AVFormatContext* ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return out;
  int vi = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVStream* st = ic->streams[vi];
  int64_t zero = AV_NOPTS_VALUE;  // the first keyframe's presentation time
  AVPacket* p = av_packet_alloc();
  while (av_read_frame(ic, p) >= 0) {
    if (p->stream_index == vi && zero == AV_NOPTS_VALUE) zero = p->pts;
    if (p->stream_index == vi)
      out.push_back({av_rescale_q(p->pts - zero, st->time_base, AVRational{1, 1000}),
                     av_rescale_q(p->duration, st->time_base, AVRational{1, 1000}), (p->flags & AV_PKT_FLAG_KEY) != 0,
                     std::string((const char*)p->data, (size_t)p->size)});
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&ic);
  return out;
}

TEST_F(Export, AFragmentedEncoderSourceStartsAtTheKeyframeShownAtOrBeforeTheWindow) {
  // As the encoder writes it: fragmented, no edit list, adaptive B-frames,
  // so every frame is shown 80 ms after it is decoded; a keyframe every
  // 1.04 s puts one decoded at 14:00:02.000 but shown after it.
  std::string path = root_ + "/" + recgen::RecordingName(3, 1, kT0, 6, 'T', true);
  fs::create_directories(fs::path(path).parent_path());
  std::string cmd =
      "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=160x90:rate=25 -t 6 -c:v libx264 "
      "-preset ultrafast -x264-params bframes=3:b-adapt=2 -g 26 -pix_fmt yuv420p -threads 1 "
      "-movflags frag_keyframe+empty_moov '" +
      path + "'";
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  std::vector<Shown> source = ShownPackets(path);
  ASSERT_GT(source.size(), 100u);
  bool reordered = false;
  for (size_t i = 1; i < source.size(); ++i) reordered |= source[i].at_ms < source[i - 1].at_ms;
  ASSERT_TRUE(reordered) << "no B-frames in the source";
  Result r = Kwfs(ExportArgs(root_, 2, 4, out_ + "/p.mp4", {"--json"}));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::vector<Shown> out = ShownPackets(out_ + "/p.mp4");
  ASSERT_FALSE(out.empty());
  // The first frame is the last keyframe shown at or before 14:00:02.
  const Shown* start = nullptr;
  for (const Shown& p : source)
    if (p.key && p.at_ms <= 2000 && (!start || p.at_ms > start->at_ms)) start = &p;
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(out.front().data == start->data)
      << "the output starts elsewhere than at the keyframe shown at " << start->at_ms << " ms";
  // Every frame shown in the window is in the output.
  std::set<std::string> written;
  for (const Shown& p : out) written.insert(p.data);
  int shown = 0;
  for (const Shown& p : source)
    if (p.at_ms + p.for_ms > 2000 && p.at_ms < 4000) {
      ++shown;
      EXPECT_EQ(written.count(p.data), 1u) << "the frame shown at " << p.at_ms << " ms is missing";
    }
  EXPECT_EQ(shown, 50);
  // The manifest and the file say when the first frame is shown, to the
  // millisecond: 14:00:01.040.
  nlohmann::json m = nlohmann::json::parse(r.out);
  EXPECT_EQ(m["outputs"][0]["start"], "2020-03-05T14:00:01.040Z");
  EXPECT_DOUBLE_EQ(m["lead_s"].get<double>(), 0.96);
  AVFormatContext* ic = nullptr;
  ASSERT_EQ(avformat_open_input(&ic, (out_ + "/p.mp4").c_str(), nullptr, nullptr), 0);
  AVDictionaryEntry* t = av_dict_get(ic->metadata, "creation_time", nullptr, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->value, "2020-03-05T14:00:01.040000Z");
  avformat_close_input(&ic);
}

TEST_F(Export, SeveralStreamsAreNamedByStreamAndStartWithOneManifest) {
  for (int ch : {1, 3}) Make(root_, {0, 10, Shape()}, ch);
  Make(root_, {0, 10, Shape()}, 2);  // not asked for
  std::vector<std::string> args = ExportArgs(root_, 0, 10, out_ + "/s.mp4", {"--json"});
  args[3] = "1,3";
  Result r = Kwfs(args);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(kwtest::SchemaErrors("kwfs-export-1.json", r.out), "");
  nlohmann::json m = nlohmann::json::parse(r.out);
  EXPECT_EQ(m["channel"], nullptr);
  ASSERT_EQ(m["streams"].size(), 2u);
  ASSERT_EQ(m["outputs"].size(), 2u);
  for (int i : {0, 1}) {
    int ch = i == 0 ? 1 : 3;
    std::string name = out_ + "/s-C0" + std::to_string(ch) + "S01-20200305T140000Z.mp4";
    EXPECT_EQ(m["outputs"][i]["path"], name);
    EXPECT_EQ(m["outputs"][i]["channel"], ch);
    EXPECT_EQ(m["outputs"][i]["sha256"], Sha256Of(name));
    std::vector<int64_t> st = PlayableStamps(name);
    ASSERT_EQ(st.size(), 50u);
  }
  EXPECT_EQ(Leftovers(out_).size(), 2u);
  // `all` takes every stream; an output name that exists is refused before
  // anything is read.
  args[3] = "all";
  Result again = Kwfs(args);
  EXPECT_EQ(again.code, 2) << again.err;
  EXPECT_NE(again.err.find("s-C01S01-20200305T140000Z.mp4 exists"), std::string::npos) << again.err;
  EXPECT_EQ(again.out, "");
  args.push_back("--force");
  Result all = Kwfs(args);
  ASSERT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(nlohmann::json::parse(all.out)["outputs"].size(), 3u);
  // No stream of the selection in the window: nothing to play.
  std::vector<std::string> none = ExportArgs(root_, 30, 40, out_ + "/none.mp4", {"--json"});
  none[3] = "all";
  Result empty = Kwfs(none);
  EXPECT_EQ(empty.code, 3) << empty.out << empty.err;
  EXPECT_EQ(kwtest::SchemaErrors("kwfs-export-1.json", empty.out), "");
  EXPECT_EQ(nlohmann::json::parse(empty.out)["window"]["from"], "2020-03-05T14:00:30Z");
}

TEST_F(Export, ASourceTheWriterCannotTakeIsLeftOutAndTheExportGoesOn) {
  Make(root_, {0, 10, Shape()});
  std::string bad = Make(root_, {10, 10, Shape()});
  Make(root_, {20, 10, Shape()});
  // Its video track's sample entry names a codec nobody knows: the file
  // opens and its index is whole, but no MP4 track can be made of it.
  std::string bytes = kwtest::ReadAll(bad);
  size_t at = bytes.find("avc1", bytes.find("stsd"));
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 4, "zzzz");
  std::ofstream(bad, std::ios::binary | std::ios::trunc) << bytes;
  Result r = Kwfs(ExportArgs(root_, 0, 30, out_ + "/w.mp4", {"--json"}));
  ASSERT_EQ(r.code, 3) << r.out << r.err;
  std::vector<int64_t> a = PlayableStamps(out_ + "/w.mp4"), b = PlayableStamps(out_ + "/w-2.mp4");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(a.back(), kT0 + 10000 - kFrameMs);
  EXPECT_EQ(b.front(), kT0 + 20000);
  EXPECT_EQ(b.back(), kT0 + 30000 - kFrameMs);
  nlohmann::json m = nlohmann::json::parse(r.out);
  ASSERT_EQ(m["left_out"].size(), 1u) << r.out;
  EXPECT_EQ(m["left_out"][0]["path"], bad);
  EXPECT_NE(m["left_out"][0]["reason"].get<std::string>().find("names no codec"), std::string::npos) << r.out;
  EXPECT_EQ(m["sources"][1]["sha256"], Sha256Of(bad));
  EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
}

TEST_F(Export, TheProgressLineCountsTheBytesReadAndRedrawsAFewTimesASecond) {
  std::string first = Make(root_, {0, 10, Shape()});
  std::string second = Make(root_, {10, 10, Shape()});
  Lease lease(second);
  if (!lease.held()) GTEST_SKIP() << "no file leases here: " << strerror(errno);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << strerror(errno);
  auto began = std::chrono::steady_clock::now();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(master);
    if (!freopen("/dev/null", "w", stdout) || dup2(slave, 2) < 0) _exit(127);
    std::vector<std::string> args = ExportArgs(root_, 0, 20, out_ + "/p.mp4", {"--manifest", out_ + "/p.json"});
    std::vector<char*> argv{(char*)KWFS_EXE};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(KWFS_EXE, argv.data());
    _exit(127);
  }
  close(slave);
  // Held after the first source for longer than a redraw takes: the next
  // update draws the line, with what the first source gave.
  ASSERT_TRUE(lease.WaitForOpen());
  usleep(300 * 1000);
  lease.Release();
  int status = 0;
  const std::string tty = kwtest::TerminalUntilExit(master, child, &status);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << tty;
  size_t draws = kwtest::Count(tty, "\rexporting: ");
  EXPECT_GE(draws, 1u) << tty;
  EXPECT_LE((double)draws, 2 + secs / 0.2) << tty;
  // "exporting: 75 KiB of 75 KiB, ...": at least the first source is counted.
  size_t at = tty.find("\rexporting: ");
  ASSERT_NE(at, std::string::npos) << tty;
  uint64_t shown_kib = std::stoull(tty.substr(at + 12));
  EXPECT_GE(shown_kib, fs::file_size(first) / 1024) << tty;
  EXPECT_NE(tty.find(" KiB of " + std::to_string((fs::file_size(first) + fs::file_size(second) + 512) / 1024) + " KiB"),
            std::string::npos)
      << tty;
  // The line is cleared before the message that follows it.
  size_t note = tty.find("kwfs: manifest written");
  ASSERT_NE(note, std::string::npos) << tty;
  EXPECT_EQ(tty.substr(note - 4, 4), "\r\x1b[K") << tty;
}

}  // namespace

#endif  // KWFS_HAVE_MEDIA
