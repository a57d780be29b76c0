// The generator: what it writes is what was asked for, frame by frame, and
// its damage does what it says.
#include "MediaSupport.h"

extern "C" {
#include <libavformat/avformat.h>
}

using recgen::Layout;

namespace {

// Checks the generator that the other media tests rely on. DrawStamp puts a time into the pixels
// of a frame and ReadStamp gets it back, so a written recording can be decoded and each frame
// compared with the time it should carry. Further tests cover refused settings, the functions that
// damage a file, and the names given to recordings and pictures.
TEST(Stamp, RoundTripsAndRefusesPlanesWithoutOne) {
  const int w = 64, h = 48;
  std::vector<uint8_t> plane(w * h, 128);
  // The last value, 2^48 - 1, has all 48 low bits set; 0 has none.
  for (int64_t ms : {int64_t{0}, int64_t{1583416800200}, (int64_t{1} << 48) - 1}) {
    recgen::DrawStamp(plane.data(), w, w, h, ms);
    ASSERT_TRUE(recgen::ReadStamp(plane.data(), w, w, h).has_value());
    EXPECT_EQ(*recgen::ReadStamp(plane.data(), w, w, h), ms);
  }
  // A plane of one even brightness must give no time at all, rather than a stamp of 0.
  for (uint8_t level : {0, 16, 128, 235, 255}) {
    std::fill(plane.begin(), plane.end(), level);
    EXPECT_FALSE(recgen::ReadStamp(plane.data(), w, w, h).has_value()) << int(level);
  }
  EXPECT_FALSE(recgen::ReadStamp(plane.data(), 16, 16, 16).has_value()) << "too small to carry a stamp";
}

// One set of generator settings. A timescale of 0 requests no particular value, and the check on
// the time base is then skipped.
struct Shape {
  const char* what;
  Layout layout;
  int fps_num, fps_den, gop, width, height;
  bool bframes, audio;
  int timescale;
};

TEST(WriteRecording, EveryFrameCarriesItsOwnTime) {
  const Shape shapes[] = {
      {"index at the end, 5 fps", Layout::kIndexAtEnd, 5, 1, 10, 160, 90, false, false, 0},
      {"index at the front, B-frames", Layout::kIndexAtFront, 25, 1, 25, 64, 48, true, false, 0},
      {"fragmented, audio", Layout::kFragmented, 10, 1, 5, 96, 64, false, true, 0},
      {"29.97 fps, B-frames and audio, time scale 90000", Layout::kIndexAtEnd, 30000, 1001, 15, 64, 64, true, true,
       90000},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    TempDir dir;
    recgen::Recording r = mediatest::Short(3, s.layout);
    // The 123 ms put the start off a whole second, so frame times that lost their milliseconds
    // would show.
    r.start_ms = recgen::UtcMs(2021, 10, 31, 1, 59, 58) + 123;
    r.fps_num = s.fps_num;
    r.fps_den = s.fps_den;
    r.gop = s.gop;
    r.width = s.width;
    r.height = s.height;
    r.bframes = s.bframes;
    r.audio = s.audio;
    r.track_timescale = s.timescale;
    const std::string path = mediatest::Make(dir, "r.mp4", r);
    const recgen::Stamps got = recgen::ReadStamps(path);
    ASSERT_TRUE(got.opened) << got.error;
    EXPECT_EQ(got.decode_errors, 0) << got.error;
    EXPECT_EQ(got.width, s.width);
    // Rounded to the nearest frame: 3 s at 30000/1001 is 89.91, so 90 frames; at 5 a second it is
    // 15.
    const size_t frames = static_cast<size_t>(std::llround(3.0 * s.fps_num / s.fps_den));
    ASSERT_EQ(got.frames.size(), frames);
    for (size_t i = 0; i < frames; ++i) {
      EXPECT_EQ(got.frames[i].stamp_ms, recgen::FrameTimeMs(r, static_cast<int64_t>(i))) << "frame " << i;
      // A key frame opens each group: with gop 5 these are frames 0, 5, 10 and so on.
      EXPECT_EQ(got.frames[i].key, i % s.gop == 0) << "frame " << i;
    }
    AVFormatContext* fmt = nullptr;
    ASSERT_EQ(avformat_open_input(&fmt, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
    const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(vi, 0);
    if (s.timescale) {
      EXPECT_EQ(fmt->streams[vi]->time_base.den, s.timescale);
    }
    // video_delay is the number of frames the decoder holds back for reordering, which is above 0
    // only with B-frames.
    EXPECT_EQ(fmt->streams[vi]->codecpar->video_delay > 0, s.bframes);
    EXPECT_EQ(fmt->nb_streams, s.audio ? 2u : 1u);
    avformat_close_input(&fmt);
  }
}

TEST(WriteRecording, RefusesWhatItCannotMakeAndLeavesNothing) {
  TempDir dir;
  recgen::Recording r = mediatest::Short(1);
  r.width = 31;
  std::string err;
  EXPECT_FALSE(recgen::WriteRecording(dir / "r.mp4", r, &err));
  EXPECT_FALSE(err.empty());
  // With a valid width again, the missing folder is the only reason left to fail.
  r.width = 64;
  EXPECT_FALSE(recgen::WriteRecording(dir / "no/such/folder/r.mp4", r, &err));
  EXPECT_NE(err.find("cannot create"), std::string::npos) << err;
  // Neither a partial file nor the missing folders may remain.
  EXPECT_TRUE(std::filesystem::is_empty(dir.str()));
}

TEST(Damage, DoesWhatItSays) {
  TempDir dir;
  const std::string path = mediatest::Make(dir, "r.mp4", mediatest::Short(5));
  const uint64_t size = mediatest::SizeOf(path);
  const std::vector<recgen::Box> boxes = recgen::TopLevelBoxes(path);
  ASSERT_GE(boxes.size(), 3u);
  EXPECT_EQ(boxes.front().type, "ftyp");
  EXPECT_EQ(boxes.back().type, "moov");
  // The last box ends exactly at the end of the file, so no stray bytes follow it.
  EXPECT_EQ(boxes.back().offset + boxes.back().size, size);

  ASSERT_TRUE(recgen::ZeroTail(path, size / 2));
  EXPECT_EQ(mediatest::SizeOf(path), size);
  // Works on the file whose second half was just zeroed; that half is cut away here.
  ASSERT_TRUE(recgen::KillWriter(path, size / 2));
  EXPECT_EQ(mediatest::SizeOf(path), size / 2);
  const std::vector<recgen::Box> killed = recgen::TopLevelBoxes(path);
  EXPECT_EQ(killed.back().type, "mdat");
  EXPECT_EQ(killed.back().offset + killed.back().size, size / 2) << "a size of 0 runs to the end";

  ASSERT_TRUE(recgen::WriteRandom(path, 1000, 1));
  EXPECT_EQ(mediatest::SizeOf(path), 1000u);
  std::string err;
  // Random bytes hold no media data box to work on, so the call must fail and say why.
  EXPECT_FALSE(recgen::KillWriter(path, 500, &err));
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(recgen::CutAt(dir / "missing.mp4", 1, &err));
}

TEST(RecordingName, AsTheTreeNamesFiles) {
  // The extra 500 ms must vanish: names carry whole seconds, 140709Z.
  const int64_t t = recgen::UtcMs(2020, 3, 5, 14, 7, 9) + 500;
  EXPECT_EQ(recgen::RecordingName(1, 2, t, 300, 'A', true), "video/20200305/14/C01S02-20200305T140709Z0300S-A.mp4");
  // Left out, the last two arguments give the letter T and no folders; 60 s is padded to 0060S.
  EXPECT_EQ(recgen::RecordingName(12, 1, t, 60), "C12S01-20200305T140709Z0060S-T.mp4");
  EXPECT_EQ(recgen::PictureName(4, 1, t, 'H', true), "pic/20200305/14/C04S01-20200305T140709Z-H.jpg");
}

}  // namespace
