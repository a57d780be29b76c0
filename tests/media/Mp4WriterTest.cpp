// The media toolbox: the MP4 writer that export, recover and the generator
// share, and the creation_time text.
#include <fstream>
#include <iterator>

extern "C" {
#include <libavformat/avformat.h>
}

#include "MediaSupport.h"
#include "media/Av.h"
#include "media/Mp4Writer.h"

using kwfs::media::Mp4Layout;
using kwfs::media::Mp4Options;
using kwfs::media::Mp4Writer;

namespace {

// Exercises Mp4Writer through its order of calls: Open, AddStream for each stream, Start, Write
// for each packet, Finish. CopyThrough runs that whole sequence from a generated source, and the
// tests then judge the output, read its tags back and look at the order of its boxes. Others stop
// the sequence early, by an interrupt, by dropping the writer or by a header the muxer refuses.
// The last tests check the text made for times and library errors.
std::string Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// ok turns true only when Finish succeeds; on an earlier return why holds the cause and packets
// the number written so far.
struct Copied {
  bool ok = false;
  std::string why;
  int packets = 0;
};

// Copies every packet of `src` through a writer into `dst`.
Copied CopyThrough(const std::string& src, const std::string& dst, const Mp4Options& o) {
  Copied c;
  int rc = 0;
  kwfs::media::InputPtr in = kwfs::media::OpenInput(src, &rc);
  if (!in || avformat_find_stream_info(in.get(), nullptr) < 0) {
    c.why = "cannot open the source";
    return c;
  }
  Mp4Writer w;
  if (!w.Open(dst, o, c.why)) return c;
  std::vector<AVStream*> map;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    AVStream* st = w.AddStream(in->streams[i]->codecpar, in->streams[i]->time_base, c.why);
    if (!st) return c;
    // Indexed by the source's stream index, so streams must be added in source order without gaps.
    map.push_back(st);
  }
  if (!w.Start(c.why)) return c;
  kwfs::media::PacketPtr p(av_packet_alloc());
  while (av_read_frame(in.get(), p.get()) >= 0) {
    AVStream* from = in->streams[p->stream_index];
    AVStream* to = map[(size_t)p->stream_index];
    // Timestamps count in units of the stream's time base. The target's is read here, after Start,
    // because a muxer may replace the requested time base when it writes the header.
    av_packet_rescale_ts(p.get(), from->time_base, to->time_base);
    p->stream_index = to->index;
    if (!w.Write(p.get(), c.why)) return c;
    ++c.packets;
  }
  c.ok = w.Finish(c.why);
  return c;
}

TEST(Mp4Writer, EveryLayoutWritesAFileThatPlaysWithItsTags) {
  TempDir dir;
  recgen::Recording r = mediatest::Short(4);
  r.audio = r.bframes = true;
  const std::string src = mediatest::Make(dir, "src.mp4", r);
  const struct {
    Mp4Layout layout;
    const char* name;
  } cases[] = {{Mp4Layout::kIndexAtEnd, "end.mp4"},
               {Mp4Layout::kIndexAtFront, "front.mp4"},
               {Mp4Layout::kFragmented, "frag.mp4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mp4Options o;
    o.layout = c.layout;
    o.SetCreation(recgen::UtcMs(2020, 3, 5, 14, 0, 0) + 250);
    o.tags = {{"title", "C01S02"}, {"kwfs_channel", "1"}};
    const std::string out = dir / c.name;
    Copied done = CopyThrough(src, out, o);
    ASSERT_TRUE(done.ok) << done.why;
    // 4 s at 5 frames a second give 20 video packets, so more than 20 shows that audio was copied
    // too.
    EXPECT_GT(done.packets, 20);

    kwfs::media::MediaFacts f = mediatest::Judge(out, 4, kwfs::media::Level::kDecode);
    EXPECT_EQ(f.verdict, kwfs::media::Verdict::kOk) << f.reason;
    EXPECT_TRUE(f.audio);

    kwfs::media::InputPtr in = kwfs::media::OpenInput(out);
    ASSERT_TRUE(in);
    auto tag = [&](const char* key) {
      const AVDictionaryEntry* e = av_dict_get(in->metadata, key, nullptr, 0);
      return std::string(e ? e->value : "");
    };
    EXPECT_EQ(tag("creation_time"), "2020-03-05T14:00:00.250000Z");
    EXPECT_EQ(tag("title"), "C01S02");
    EXPECT_EQ(tag("kwfs_channel"), "1");

    const std::string bytes = Bytes(out);
    const size_t moov = bytes.find("moov"), mdat = bytes.find("mdat"), moof = bytes.find("moof");
    ASSERT_NE(moov, std::string::npos);
    ASSERT_NE(mdat, std::string::npos);
    // The fragmented layout also has its moov before the media data, so only kIndexAtEnd expects
    // the reverse order.
    EXPECT_EQ(moov < mdat, c.layout != Mp4Layout::kIndexAtEnd);
    EXPECT_EQ(moof != std::string::npos, c.layout == Mp4Layout::kFragmented);
  }
}

// libavformat polls this callback during blocking work; a nonzero result makes it give up with
// AVERROR_EXIT, whose text the next test looks for.
int AlwaysStop(void*) { return 1; }

TEST(Mp4Writer, AnInterruptStopsTheWriteAndAbandonLeavesTheFileToTheCaller) {
  TempDir dir;
  const std::string src = mediatest::Make(dir, "src.mp4", mediatest::Short(2));
  Mp4Options o;
  o.interrupted = AlwaysStop;
  const std::string out = dir / "out.mp4";
  Copied done = CopyThrough(src, out, o);
  EXPECT_FALSE(done.ok);
  EXPECT_NE(done.why.find("Immediate exit requested"), std::string::npos) << done.why;

  // A writer dropped half-way closes its file and removes nothing.
  std::string why;
  {
    Mp4Writer w;
    ASSERT_TRUE(w.Open(dir / "half.mp4", Mp4Options{}, why)) << why;
    kwfs::media::InputPtr in = kwfs::media::OpenInput(src);
    ASSERT_TRUE(in);
    ASSERT_TRUE(w.AddStream(in->streams[0]->codecpar, in->streams[0]->time_base, why)) << why;
    ASSERT_TRUE(w.Start(why)) << why;
    // The set of streams is fixed once Start has succeeded, so a late stream must be refused.
    EXPECT_FALSE(w.AddStream(in->streams[0]->codecpar, in->streams[0]->time_base, why));
  }
  EXPECT_GT(mediatest::SizeOf(dir / "half.mp4"), 0u);
}

TEST(Mp4Writer, RefusesWhatTheMuxerCannotCarry) {
  TempDir dir;
  AVCodecParameters* par = avcodec_parameters_alloc();
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_H264;  // no picture size: the muxer refuses the header
  Mp4Writer w;
  std::string why;
  ASSERT_TRUE(w.Open(dir / "bad.mp4", Mp4Options{}, why)) << why;
  ASSERT_TRUE(w.AddStream(par, AVRational{1, 90000}, why)) << why;
  // Freed before Start on purpose: the writer may not depend on the caller's parameters after
  // AddStream.
  avcodec_parameters_free(&par);
  EXPECT_FALSE(w.Start(why));
  EXPECT_NE(why.find("bad.mp4"), std::string::npos) << why;
  // After a failed Start there is no file to complete, so Finish must report failure as well.
  EXPECT_FALSE(w.Finish(why));
}

// Times before 1970 must round down to the second: -1 ms is second -1 plus 999 ms, hence
// 23:59:59.999, while -1000 ms is exactly second -1 with no fraction.
TEST(CreationTime, MillisecondsAsTheLibraryWritesThem) {
  const struct {
    int64_t ms;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000000Z"},
      {recgen::UtcMs(2020, 3, 5, 14, 2, 0) + 7, "2020-03-05T14:02:00.007000Z"},
      {-1, "1969-12-31T23:59:59.999000Z"},
      {-1000, "1969-12-31T23:59:59.000000Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(kwfs::media::CreationTime(c.ms), c.text) << c.ms;
}

TEST(AvError, GivesTheLibrarysText) {
  // Covers both kinds of code: a negated errno value and one of the library's own.
  EXPECT_EQ(kwfs::media::AvError(AVERROR(ENOENT)), "No such file or directory");
  EXPECT_EQ(kwfs::media::AvError(AVERROR_EXIT), "Immediate exit requested");
}

}  // namespace
