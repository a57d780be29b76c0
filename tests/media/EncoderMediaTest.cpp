// The judge on recordings as real encoders write them, made at test time by
// the ffmpeg command line: adaptive B-frames, keyframes at scene changes, a
// variable frame rate. The playable end is where the frames shown stop, in
// presentation order, each frame's own duration included.
#include <algorithm>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "MediaSupport.h"
#include "media/Av.h"

using kwfs::media::Level;
using kwfs::media::MediaFacts;
using kwfs::media::Verdict;

namespace {

bool HaveFfmpeg() { return std::system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") == 0; }

std::string Encode(const TempDir& dir, const std::string& name, const std::string& input, const std::string& options) {
  const std::string path = dir / name;
  const std::string cmd = "ffmpeg -v error -nostdin -y " + input + " -c:v libx264 -pix_fmt yuv420p " + options +
                          " -movflags +faststart '" + path + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return path;
}

struct Packet {
  int64_t pos, size, pts;
  bool discard;
};

struct Track {
  std::vector<Packet> packets;  // video, in decoding order
  AVRational tb{1, 1};
  double Seconds(int64_t ticks) const { return (double)ticks * av_q2d(tb); }
};

Track ReadTrack(const std::string& path) {
  Track t;
  kwfs::media::InstallMediaLog();
  kwfs::media::InputPtr in = kwfs::media::OpenInput(path);
  EXPECT_TRUE(in);
  if (!in) return t;
  const int vi = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  t.tb = in->streams[vi]->time_base;
  kwfs::media::PacketPtr p(av_packet_alloc());
  while (av_read_frame(in.get(), p.get()) >= 0) {
    if (p->stream_index == vi) t.packets.push_back({p->pos, p->size, p->pts, (p->flags & AV_PKT_FLAG_DISCARD) != 0});
    av_packet_unref(p.get());
  }
  return t;
}

// The truth for a file cut at byte `cut`: the frames decoded from the
// first one that is not whole on are lost; the footage plays up to the
// earliest of them shown.
double PlayableAfterCut(const Track& t, int64_t cut) {
  int64_t first = INT64_MAX, lost = INT64_MAX;
  bool losing = false;
  for (const Packet& p : t.packets) {
    if (p.discard) continue;
    first = std::min(first, p.pts);
    losing = losing || p.pos + p.size > cut;
    if (losing) lost = std::min(lost, p.pts);
  }
  return t.Seconds(lost - first);
}

// The truth for a whole file: the end of the last frame shown, lasting as
// long as the step before it.
double PlayableWhole(const Track& t) {
  std::vector<int64_t> pts;
  for (const Packet& p : t.packets)
    if (!p.discard) pts.push_back(p.pts);
  std::sort(pts.begin(), pts.end());
  return t.Seconds(pts.back() + (pts.back() - pts[pts.size() - 2]) - pts.front());
}

TEST(JudgeEncoderOutput, CutFilesEndAtTheFirstFrameShownThatIsLost) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg with libx264";
  TempDir dir;
  const std::string scenes = "-f lavfi -i testsrc2=size=160x90:rate=25 -t 8";
  const struct {
    const char* name;
    std::string options;
    double share;
  } cases[] = {
      {"badapt2.mp4", "-bf 3 -x264-params b-adapt=2", 0.6},
      {"badapt1.mp4", "-bf 3 -x264-params b-adapt=1:keyint=60", 0.85},
      {"pyramid.mp4", "-bf 4 -x264-params b-pyramid=normal:scenecut=40", 0.45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Encode(dir, c.name, scenes, c.options);
    const Track t = ReadTrack(path);
    ASSERT_GT(t.packets.size(), 150u);
    const int64_t cut = (int64_t)((double)mediatest::SizeOf(path) * c.share);
    const double truth = PlayableAfterCut(t, cut);
    std::string err;
    ASSERT_TRUE(recgen::CutAt(path, (uint64_t)cut, &err)) << err;
    for (Level level : {Level::kRead, Level::kDecode}) {
      const MediaFacts f = mediatest::Judge(path, 8, level);
      EXPECT_EQ(f.verdict, Verdict::kTruncated) << f.reason;
      EXPECT_NEAR(f.playable_s, truth, 0.02) << "level " << (int)level << ": " << f.reason;
    }
  }
}

TEST(JudgeEncoderOutput, AVariableFrameRateWithBFramesPlaysToItsLastFramesEnd) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg with libx264";
  TempDir dir;
  // 3 s at 25 frames a second, then 3 s at 10: the last frames last 100 ms.
  const std::string path = Encode(
      dir, "vfr.mp4",
      "-filter_complex 'testsrc2=s=160x90:r=25:d=3[a];testsrc2=s=160x90:r=10:d=3[b];[a][b]concat=n=2:v=1:a=0[v]' "
      "-map '[v]' -fps_mode vfr",
      "-bf 3 -g 50");
  const Track t = ReadTrack(path);
  const double truth = PlayableWhole(t);
  for (Level level : {Level::kRead, Level::kDecode}) {
    const MediaFacts f = mediatest::Judge(path, 6, level);
    EXPECT_EQ(f.verdict, Verdict::kOk) << f.reason;
    EXPECT_NEAR(f.playable_s, truth, 0.1 + 1e-9) << "level " << (int)level;
  }
}

}  // namespace
