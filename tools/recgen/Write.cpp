// Writes recordings with libx264 (through libavcodec) and the MP4 muxer.
#include "Recgen.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <unistd.h>

#include "media/Av.h"
#include "media/Mp4Writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace recgen {
namespace {

using kwfs::media::AvError;
using kwfs::media::CodecPtr;
using kwfs::media::FramePtr;
using kwfs::media::PacketPtr;

// Drains every packet the encoder has ready into the muxer. The packet of
// frame `last` (when given) lasts `last_ms`, so that the track ends where
// the recording's duration says, not on a whole frame.
int Drain(AVCodecContext* enc, AVStream* st, kwfs::media::Mp4Writer& out, AVPacket* pkt, int64_t last = -1,
          int64_t last_ms = 0) {
  // EAGAIN means the encoder wants another frame first and EOF means it has been flushed, so both
  // end the loop as success; other negative codes go back to the caller.
  for (;;) {
    int rc = avcodec_receive_packet(enc, pkt);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
    if (rc < 0) return rc;
    // Compared before the rescale, while pts is still in the encoder's time base. For video that
    // base counts one tick per frame, so pts equals the frame index.
    const bool is_last = last >= 0 && pkt->pts == last;
    av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
    if (is_last) pkt->duration = std::max<int64_t>(1, av_rescale_q(last_ms, AVRational{1, 1000}, st->time_base));
    pkt->stream_index = st->index;
    std::string why;
    if (!out.Write(pkt, why)) return AVERROR(EIO);
  }
}

// Expects a planar 4:2:0 frame whose buffers are already allocated and writable. Rows are stepped
// by linesize, which may be larger than the width. The bar moves 4 pixels a frame and wraps: at
// width 640, frame 170 puts it at 680 % 640 = 40.
void FillPicture(AVFrame* f, const Recording& r, int64_t index) {
  // A grey field with a bar that moves, so frames differ as a camera's do.
  const int bar = static_cast<int>((index * 4) % r.width);
  for (int y = 0; y < r.height; ++y) {
    uint8_t* row = f->data[0] + y * f->linesize[0];
    for (int x = 0; x < r.width; ++x) row[x] = (x >= bar && x < bar + 8) ? 200 : static_cast<uint8_t>(90 + (y & 31));
  }
  // The two chroma planes are half size in both directions, hence the callers' demand for even
  // dimensions; 128 is neutral, so the picture has no colour.
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < r.height / 2; ++y) std::fill_n(f->data[p] + y * f->linesize[p], r.width / 2, 128);
  // Drawn last, since the luma loop above would overwrite it.
  DrawStamp(f->data[0], f->linesize[0], r.width, r.height, FrameTimeMs(r, index));
}

// Always returns false, so a caller can report and leave in one statement; a null `error` just
// drops the text.
bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

const AVCodec* VideoEncoder() {
  if (const AVCodec* c = avcodec_find_encoder_by_name("libx264")) return c;
  return avcodec_find_encoder(AV_CODEC_ID_H264);
}

}  // namespace

void QuietLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    // INFO is the library's default level, so a level the program has already changed is kept.
    // Running once also means a level set later is not overridden by the next recording.
    if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_QUIET);
  });
}

// Reads the fields as UTC through timegm, so the machine's time zone has no effect: 1970, 1, 2, 0,
// 0, 0 gives 86400000.
int64_t UtcMs(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<int64_t>(timegm(&tm)) * 1000;
}

// Works from the index each time, so rounding errors do not add up over a recording. Adding num /
// 2 rounds to the nearest millisecond: at 30000/1001, frame 2 is (2002000 + 15000) / 30000 = 67 ms
// after the start. The rate must be positive, which Plan checks for recordings.
int64_t FrameTimeMs(const Recording& r, int64_t index) {
  const int64_t num = r.fps_num, den = r.fps_den;
  return r.start_ms + (index * 1000 * den + num / 2) / num;
}

// Only builds a relative name and creates no folders. Channel 1, stream 2, start 0, named_s 60 and
// type A with folders give video/19700101/00/C01S02-19700101T000000Z0060S-A.mp4. The length in the
// name is `named_s` as passed, not a measured duration.
std::string RecordingName(int channel, int stream, int64_t start_ms, int named_s, char type, bool folders) {
  // Rounds down for times before 1970 too: -1 ms becomes second -1, where plain division would
  // give 0.
  std::time_t t = static_cast<std::time_t>(start_ms >= 0 ? start_ms / 1000 : (start_ms - 999) / 1000);
  std::tm tm = {};
  gmtime_r(&t, &tm);
  char buf[128];
  std::string out;
  if (folders) {
    std::snprintf(buf, sizeof buf, "video/%04d%02d%02d/%02d/", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour);
    out = buf;
  }
  std::snprintf(buf, sizeof buf, "C%02dS%02d-%04d%02d%02dT%02d%02d%02dZ%04dS-%c.mp4", channel, stream,
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, named_s, type);
  return out + buf;
}

// Same scheme as RecordingName, but under pic/ and without a length, since a picture covers a
// single moment.
std::string PictureName(int channel, int stream, int64_t time_ms, char type, bool folders) {
  std::time_t t = static_cast<std::time_t>(time_ms >= 0 ? time_ms / 1000 : (time_ms - 999) / 1000);
  std::tm tm = {};
  gmtime_r(&t, &tm);
  char buf[128];
  std::string out;
  if (folders) {
    std::snprintf(buf, sizeof buf, "pic/%04d%02d%02d/%02d/", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour);
    out = buf;
  }
  std::snprintf(buf, sizeof buf, "C%02dS%02d-%04d%02d%02dT%02d%02d%02dZ-%c.jpg", channel, stream, tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, type);
  return out + buf;
}

bool WritePicture(const std::string& path, int width, int height, int64_t stamp_ms, std::string* error) {
  QuietLibraryLog();
  if (width < 32 || height < 32 || (width & 1) || (height & 1))
    return Fail(error, "picture size must be even and at least 32 x 32");
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!codec) return Fail(error, "no JPEG encoder in this libavcodec");
  CodecPtr enc(avcodec_alloc_context3(codec));
  enc->width = width;
  enc->height = height;
  // The full-range variant has the same plane layout as the YUV420P used for video, so FillPicture
  // serves both.
  enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
  enc->time_base = AVRational{1, 1};
  enc->thread_count = 1;
  int rc = avcodec_open2(enc.get(), codec, nullptr);
  if (rc < 0) return Fail(error, "cannot open the JPEG encoder: " + AvError(rc));
  FramePtr frame(av_frame_alloc());
  frame->format = enc->pix_fmt;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return Fail(error, "out of memory");
  Recording r;
  r.width = width;
  r.height = height;
  r.start_ms = stamp_ms;
  // Index 0 adds nothing to start_ms for any positive frame rate, so the stamp shows exactly
  // `stamp_ms`.
  FillPicture(frame.get(), r, 0);
  frame->pts = 0;
  PacketPtr pkt(av_packet_alloc());
  rc = avcodec_send_frame(enc.get(), frame.get());
  // One frame in gives one packet out without a flush, because MJPEG codes each picture by itself
  // and a single thread adds no delay.
  if (rc >= 0) rc = avcodec_receive_packet(enc.get(), pkt.get());
  if (rc < 0) return Fail(error, "encoding failed: " + AvError(rc));
  // Written beside the target and renamed at the end, so `path` never holds a half-written
  // picture.
  const std::string tmp = path + ".recgen-tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return Fail(error, "cannot create " + tmp);
  const bool wrote = std::fwrite(pkt->data, 1, pkt->size, f) == static_cast<size_t>(pkt->size);
  // fclose comes first so that the file is closed even after a short write, and because buffered
  // data may fail only there. The rename is reached only when both succeeded.
  if (std::fclose(f) != 0 || !wrote || std::rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return Fail(error, "cannot write " + path);
  }
  return true;
}

namespace {

// One recording being written: its encoders, the MP4 writer and the
// temporary file, removed unless the recording was finished.
struct RecordingWriter {
  explicit RecordingWriter(const Recording& recording) : r(recording) {}
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;

  // A reference, not a copy: the caller's Recording must outlive the writer.
  const Recording& r;
  std::string tmp;
  kwfs::media::Mp4Writer out;
  CodecPtr venc, aenc;
  AVStream* vst = nullptr;
  AVStream* ast = nullptr;
  FramePtr frame, aframe;
  PacketPtr pkt;
  // `frames` is the number of video frames, `last_ms` how long the last one is shown, and `end_ms`
  // the length counted from the start, not a clock time. Plan sets all three.
  int64_t frames = 0, last_ms = 0, end_ms = 0;
  int64_t samples_done = 0, samples_total = 0;
  bool done = false;

  // Runs on success and failure alike, so Abandon is also called after a completed Finish. `tmp`
  // is still empty if Plan refused the recording, and then there is nothing to remove.
  ~RecordingWriter() {
    out.Abandon();
    if (!done && !tmp.empty()) unlink(tmp.c_str());
  }

  bool Plan(std::string* error) {
    if (r.width < 32 || r.height < 32 || (r.width & 1) || (r.height & 1))
      return Fail(error, "picture size must be even and at least 32 x 32");
    if (r.fps_num <= 0 || r.fps_den <= 0 || r.gop <= 0)
      return Fail(error, "frame rate and keyframe interval must be positive");
    // A partly filled last frame still counts: 1.01 s at 25 fps is 25.25, so 26 frames. The small
    // subtraction keeps floating-point noise just above a whole number from adding a frame, and a
    // zero duration still gets one.
    frames = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(r.duration_s * r.fps_num / r.fps_den - 1e-6)));
    // The last frame lasts to the end of the duration (a frame at most).
    end_ms = std::llround(r.duration_s * 1000);
    // FrameTimeMs includes start_ms, so it cancels out here. In the 1.01 s example frame 25 starts
    // at 1000 ms and lasts 1010 - 1000 = 10 ms.
    last_ms = std::max<int64_t>(1, r.start_ms + end_ms - FrameTimeMs(r, frames - 1));
    return true;
  }

  bool OpenFile(const std::string& path, std::string* error) {
    // Set before the file is opened, so the destructor can remove whatever a failed Open or a
    // later stage leaves behind.
    tmp = path + ".recgen-tmp";
    kwfs::media::Mp4Options o;
    o.layout = r.layout == Layout::kIndexAtFront ? kwfs::media::Mp4Layout::kIndexAtFront
               : r.layout == Layout::kFragmented ? kwfs::media::Mp4Layout::kFragmented
                                                 : kwfs::media::Mp4Layout::kIndexAtEnd;
    o.video_track_timescale = r.track_timescale;
    // The file's own start, in whole seconds: players and tools show it as
    // the recording's start.
    o.SetCreation(r.start_ms - ((r.start_ms % 1000) + 1000) % 1000);
    std::string why;
    return out.Open(tmp, o, why) ? true : Fail(error, why);
  }

  // Call this only after avcodec_open2, which fills in the codec header that the parameters carry
  // to the muxer. `par` is freed on every path, so AddStream must have taken what it needs by the
  // time it returns.
  bool AddTrack(AVCodecContext* enc, AVStream** st, std::string* error) {
    AVCodecParameters* par = avcodec_parameters_alloc();
    if (!par || avcodec_parameters_from_context(par, enc) < 0) {
      avcodec_parameters_free(&par);
      return Fail(error, "out of memory");
    }
    std::string why;
    *st = out.AddStream(par, enc->time_base, why);
    avcodec_parameters_free(&par);
    return *st ? true : Fail(error, why);
  }

  bool OpenVideo(std::string* error) {
    const AVCodec* vcodec = VideoEncoder();
    if (!vcodec) return Fail(error, "no H.264 encoder in this libavcodec");
    venc.reset(avcodec_alloc_context3(vcodec));
    venc->width = r.width;
    venc->height = r.height;
    venc->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick per frame: Encode uses the frame index as pts, and Drain recognises the last frame
    // by it.
    venc->time_base = AVRational{r.fps_den, r.fps_num};
    venc->framerate = AVRational{r.fps_num, r.fps_den};
    venc->gop_size = r.gop;
    venc->keyint_min = r.gop;
    venc->max_b_frames = r.bframes ? 2 : 0;
    venc->thread_count = 1;
    // MP4 keeps the H.264 parameter sets in the track header, so the encoder must put them in its
    // extradata instead of in the stream.
    venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* vopts = nullptr;
    av_dict_set(&vopts, "preset", "ultrafast", 0);
    // A fixed keyframe interval (no scene cuts) and B-frames only when asked;
    // ultrafast alone turns B-frames off.
    std::string params = "scenecut=0:bframes=" + std::to_string(r.bframes ? 2 : 0) + ":b-adapt=0";
    av_dict_set(&vopts, "x264-params", params.c_str(), 0);
    // Options the encoder does not know stay in `vopts` rather than failing the call, so a
    // fallback encoder can still open; the dictionary is freed either way.
    int rc = avcodec_open2(venc.get(), vcodec, &vopts);
    av_dict_free(&vopts);
    if (rc < 0) return Fail(error, "cannot open the video encoder: " + AvError(rc));
    if (!AddTrack(venc.get(), &vst, error)) return false;
    vst->avg_frame_rate = venc->framerate;
    frame.reset(av_frame_alloc());
    // This one packet is shared by the video and audio drains, so OpenVideo has to succeed before
    // any encoding.
    pkt.reset(av_packet_alloc());
    if (!frame || !pkt) return Fail(error, "out of memory");
    frame->format = venc->pix_fmt;
    frame->width = r.width;
    frame->height = r.height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return Fail(error, "out of memory");
    return true;
  }

  bool OpenAudio(std::string* error) {
    // `aenc` stays null without audio, and the later stages test it to skip the sound.
    if (!r.audio) return true;
    const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!acodec) return Fail(error, "no AAC encoder in this libavcodec");
    aenc.reset(avcodec_alloc_context3(acodec));
    aenc->sample_rate = 16000;
    aenc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&aenc->ch_layout, 1);
    aenc->bit_rate = 24000;
    // One tick per sample, so the running sample count serves directly as pts.
    aenc->time_base = AVRational{1, aenc->sample_rate};
    aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(aenc.get(), acodec, nullptr);
    if (rc < 0) return Fail(error, "cannot open the audio encoder: " + AvError(rc));
    if (!AddTrack(aenc.get(), &ast, error)) return false;
    // Needs end_ms from Plan: 1010 ms at 16000 Hz is 16160 samples.
    samples_total = av_rescale(end_ms, aenc->sample_rate, 1000);
    aframe.reset(av_frame_alloc());
    if (!aframe) return Fail(error, "out of memory");
    aframe->format = aenc->sample_fmt;
    // The encoder sets frame_size when it is opened, so the buffer cannot be sized earlier.
    aframe->nb_samples = aenc->frame_size;
    aframe->sample_rate = aenc->sample_rate;
    av_channel_layout_copy(&aframe->ch_layout, &aenc->ch_layout);
    if (av_frame_get_buffer(aframe.get(), 0) < 0) return Fail(error, "out of memory");
    return true;
  }

  bool Start(std::string* error) {
    std::string why;
    if (out.Start(why)) return true;
    // The file could not be made: said as this program always has.
    const std::string cannot = "cannot write " + tmp;
    // Only the leading words are swapped; the reason that follows the file name is kept.
    if (why.compare(0, cannot.size(), cannot) == 0) why = "cannot create " + tmp + why.substr(cannot.size());
    return Fail(error, why);
  }

  // A 440 Hz tone up to sample `until`.
  int AudioUpTo(int64_t until) {
    // Sends whole frames, so the count may pass the limit: with 1024-sample frames, 16160 samples
    // take 16 frames, or 16384 samples.
    while (aenc && samples_done < std::min(until, samples_total)) {
      // The encoder may still hold a reference to the last buffer, and this gives a private one
      // before it is overwritten.
      if (av_frame_make_writable(aframe.get()) < 0) return AVERROR(ENOMEM);
      float* s = reinterpret_cast<float*>(aframe->data[0]);
      for (int i = 0; i < aframe->nb_samples; ++i)
        s[i] = 0.2f * static_cast<float>(std::sin(2 * M_PI * 440.0 * (samples_done + i) / aenc->sample_rate));
      aframe->pts = samples_done;
      samples_done += aframe->nb_samples;
      int e = avcodec_send_frame(aenc.get(), aframe.get());
      if (e < 0) return e;
      e = Drain(aenc.get(), ast, out, pkt.get());
      if (e < 0) return e;
    }
    return 0;
  }

  bool Encode(std::string* error) {
    for (int64_t i = 0; i < frames; ++i) {
      if (av_frame_make_writable(frame.get()) < 0) return Fail(error, "out of memory");
      FillPicture(frame.get(), r, i);
      frame->pts = i;
      // A keyframe exactly every `gop` frames, whatever the encoder would pick.
      frame->pict_type = (i % r.gop == 0) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
      int rc = avcodec_send_frame(venc.get(), frame.get());
      if (rc >= 0) rc = Drain(venc.get(), vst, out, pkt.get(), frames - 1, last_ms);
      // Sound follows the picture frame by frame, which keeps the tracks interleaved. At 25 fps
      // the first video frame asks for audio up to sample 640, the second up to 1280.
      if (rc >= 0 && aenc)
        rc = AudioUpTo(av_rescale(i + 1, static_cast<int64_t>(aenc->sample_rate) * r.fps_den, r.fps_num));
      if (rc < 0) return Fail(error, "encoding failed: " + AvError(rc));
    }
    // A null frame flushes the encoder, which then hands over the packets it held back, such as
    // those delayed by B-frames. The last frame may be among them, so this drain gets `last_ms`
    // too.
    int rc = avcodec_send_frame(venc.get(), nullptr);
    if (rc >= 0) rc = Drain(venc.get(), vst, out, pkt.get(), frames - 1, last_ms);
    if (rc >= 0 && aenc) rc = AudioUpTo(samples_total);
    if (rc >= 0 && aenc) rc = avcodec_send_frame(aenc.get(), nullptr);
    if (rc >= 0 && aenc) rc = Drain(aenc.get(), ast, out, pkt.get());
    return rc >= 0 ? true : Fail(error, "encoding failed: " + AvError(rc));
  }

  bool Finish(const std::string& path, std::string* error) {
    std::string why;
    if (!out.Finish(why)) return Fail(error, why);
    if (std::rename(tmp.c_str(), path.c_str()) != 0) return Fail(error, "cannot rename " + tmp + " to " + path);
    // Set only after the rename, so a failure in either step leaves the destructor to delete the
    // temporary file.
    done = true;
    return true;
  }
};

}  // namespace

// The stages of one recording.
bool WriteRecording(const std::string& path, const Recording& r, std::string* error) {
  QuietLibraryLog();
  RecordingWriter w(r);
  // The order matters: Plan supplies the counts, both tracks are added before Start, and the first
  // stage to fail stops the chain with its own message in `error`.
  return w.Plan(error) && w.OpenFile(path, error) && w.OpenVideo(error) && w.OpenAudio(error) && w.Start(error) &&
         w.Encode(error) && w.Finish(path, error);
}

}  // namespace recgen
