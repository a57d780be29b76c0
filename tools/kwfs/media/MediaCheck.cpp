#include "media/MediaCheck.h"

#include "media/Av.h"
#include "media/Boxes.h"
#include "media/MediaLog.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace kwfs::media {
namespace {

constexpr int kIoBuffer = 32 * 1024;
// Enough for the format to be told from its first boxes; random bytes are
// not read on and on looking for a format.
constexpr int kProbeBytes = 64 * 1024;
constexpr uint64_t kMaxPictureBytes = 64ull << 20;

std::string Seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", s);
  return buf;
}

// The file being judged: an open descriptor read with pread (so that the
// demuxer's position is ours), or bytes in memory. Every read goes through
// ReadAt, which never reads past `size` and keeps the furthest byte read.
struct Source {
  int fd = -1;
  const uint8_t* data = nullptr;  // instead of `fd`
  uint64_t size = 0;
  uint64_t pos = 0;
  uint64_t furthest = 0;  // the end of the furthest read
};

ssize_t ReadAt(Source& s, void* buf, size_t n, uint64_t at) {
  if (at >= s.size) return 0;
  n = (size_t)std::min<uint64_t>(n, s.size - at);
  ssize_t got;
  if (s.data) {
    memcpy(buf, s.data + at, n);
    got = (ssize_t)n;
  } else {
    do got = pread(s.fd, buf, n, static_cast<off_t>(at));
    while (got < 0 && errno == EINTR);
  }
  if (got > 0) s.furthest = std::max(s.furthest, at + (uint64_t)got);
  return got;
}

int ReadPacket(void* opaque, uint8_t* buf, int n) {
  Source* s = static_cast<Source*>(opaque);
  if (s->pos >= s->size) return AVERROR_EOF;
  const ssize_t got = ReadAt(*s, buf, static_cast<size_t>(n), s->pos);
  if (got < 0) return AVERROR(errno);
  if (got == 0) return AVERROR_EOF;
  s->pos += static_cast<uint64_t>(got);
  return static_cast<int>(got);
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
  Source* s = static_cast<Source*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return static_cast<int64_t>(s->size);
  int64_t base = 0;
  if (whence == SEEK_CUR)
    base = static_cast<int64_t>(s->pos);
  else if (whence == SEEK_END)
    base = static_cast<int64_t>(s->size);
  else if (whence != SEEK_SET)
    return AVERROR(EINVAL);
  int64_t to;
  if (__builtin_add_overflow(base, offset, &to) || to < 0) return AVERROR(EINVAL);
  s->pos = static_cast<uint64_t>(to);
  return to;
}

// Owns the demuxer, its I/O context and the file descriptor.
class Demuxer {
 public:
  explicit Demuxer(Source* src) : src_(src) {}
  ~Demuxer() {
    if (fmt_) avformat_close_input(&fmt_);
    if (io_) {
      av_freep(&io_->buffer);
      avio_context_free(&io_);
    }
  }
  int Open(const std::string& path) {
    uint8_t* buf = static_cast<uint8_t*>(av_malloc(kIoBuffer));
    if (!buf) return AVERROR(ENOMEM);
    io_ = avio_alloc_context(buf, kIoBuffer, 0, src_, ReadPacket, nullptr, Seek);
    if (!io_) {
      av_free(buf);
      return AVERROR(ENOMEM);
    }
    fmt_ = avformat_alloc_context();
    if (!fmt_) return AVERROR(ENOMEM);
    fmt_->pb = io_;
    fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
    fmt_->format_probesize = kProbeBytes;
    // On failure the library frees the context (not our I/O).
    return avformat_open_input(&fmt_, path.c_str(), nullptr, nullptr);
  }
  AVFormatContext* fmt_ = nullptr;

 private:
  Source* src_;
  AVIOContext* io_ = nullptr;
};

using Layout = BoxLayout;

Layout ReadLayout(Source& src) {
  return WalkBoxes(src.size, [&src](void* buf, size_t n, uint64_t at) { return ReadAt(src, buf, n, at); });
}

double ToSeconds(int64_t ts, AVRational tb) { return static_cast<double>(ts) * av_q2d(tb); }

// A damaged index or fragment header can give any time at all (a `tfdt` near
// the lowest 64-bit value). Differences are taken only between sane times:
// within 2^53 ticks of zero (centuries at any time base), where no
// difference overflows.
constexpr int64_t kSaneTicks = int64_t(1) << 53;
bool Sane(int64_t ts) { return ts != AV_NOPTS_VALUE && ts > -kSaneTicks && ts < kSaneTicks; }

// The seconds of a stream's samples that lie wholly inside the file, from
// the index loaded at open; `cut` is set when some sample lies past the end.
struct IndexWalk {
  bool cut = false;
  double whole_s = 0;     // from the first sample to the first one cut (or the end)
  double duration_s = 0;  // the whole index's span
  int64_t entries = 0;
};

IndexWalk WalkIndex(AVStream* st, uint64_t file_size, double frame_s) {
  IndexWalk w;
  const int n = avformat_index_get_entries_count(st);
  w.entries = n;
  if (n <= 0) return w;
  int64_t first = INT64_MAX, last = INT64_MIN, first_cut = INT64_MAX;
  for (int i = 0; i < n; ++i) {
    const AVIndexEntry* e = avformat_index_get_entry(st, i);
    if (!e) continue;
    const bool sane = Sane(e->timestamp);
    if (sane) {
      first = std::min(first, e->timestamp);
      last = std::max(last, e->timestamp);
    }
    if (e->pos < 0 || static_cast<uint64_t>(e->pos) + static_cast<uint64_t>(e->size) > file_size) {
      w.cut = true;
      if (sane) first_cut = std::min(first_cut, e->timestamp);
    }
  }
  if (first > last) return w;  // no sample with a time that can be placed: nothing to count
  w.duration_s = ToSeconds(last - first, st->time_base) + frame_s;
  // A cut sample with no sane time of its own cannot place the cut: nothing
  // is counted as whole.
  w.whole_s = !w.cut ? w.duration_s : first_cut == INT64_MAX ? 0 : ToSeconds(first_cut - first, st->time_base);
  return w;
}

double FrameSeconds(const MediaFacts& f) { return f.fps_num > 0 ? (double)f.fps_den / f.fps_num : 0; }

// The frame rate from the index: the most common step between samples in
// the first hundred (the average over the file is off when the last frame
// is shorter); the demuxer's average when the index says nothing.
AVRational IndexFrameRate(AVStream* st) {
  const int n = std::min(avformat_index_get_entries_count(st), 101);
  std::vector<int64_t> steps;
  for (int i = 1; i < n; ++i) {
    const AVIndexEntry* a = avformat_index_get_entry(st, i - 1);
    const AVIndexEntry* b = avformat_index_get_entry(st, i);
    if (a && b && Sane(a->timestamp) && Sane(b->timestamp) && b->timestamp > a->timestamp)
      steps.push_back(b->timestamp - a->timestamp);
  }
  if (steps.empty()) return st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
  std::sort(steps.begin(), steps.end());
  int64_t best = steps[0];
  size_t best_run = 0;
  for (size_t i = 0, j; i < steps.size(); i = j) {
    for (j = i; j < steps.size() && steps[j] == steps[i]; ++j) {
    }
    if (j - i > best_run) best_run = j - i, best = steps[i];
  }
  AVRational r{0, 1};
  int64_t ticks;
  if (st->time_base.num <= 0 || st->time_base.den <= 0 ||
      __builtin_mul_overflow(best, (int64_t)st->time_base.num, &ticks))
    return r;
  av_reduce(&r.num, &r.den, st->time_base.den, ticks, 1 << 30);
  return r;
}

void NoteFormat(AVStream* st, MediaFacts& f) {
  f.codec = avcodec_get_name(st->codecpar->codec_id);
  f.width = st->codecpar->width;
  f.height = st->codecpar->height;
  const AVRational r = IndexFrameRate(st);
  if (r.num > 0 && r.den > 0) av_reduce(&f.fps_num, &f.fps_den, r.num, r.den, 1 << 20);
}

std::string Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "; " + b;
}

// Frames decoded after a damaged one but shown before it (B-frames) are lost
// with it: a few packets past the damage are read for their times. More than
// any codec read here reorders.
constexpr size_t kReorderLookahead = 16;

// The frames read, in presentation order: where the footage from the first
// frame shown ends, each frame's own duration included, up to the first
// frame shown that is lost.
class Shown {
 public:
  void Good(int64_t pts, int64_t duration) {
    if (Sane(pts)) frames_.push_back({pts, Sane(duration) && duration > 0 ? duration : 0});
  }
  void Lost(int64_t pts) {
    if (Sane(pts)) lost_ = std::min(lost_, pts);
  }
  // The file ends before its last samples: frames decoded after the last
  // one read are lost, whatever their times.
  void Cut() { cut_ = true; }
  bool AnyLost() const { return cut_ || lost_ != INT64_MAX; }

  // Seconds from the first frame shown to the end of the last one shown
  // before the first loss (of all when none is lost).
  double Seconds(AVRational tb) {
    std::sort(frames_.begin(), frames_.end(), [](const Frame& a, const Frame& b) { return a.pts < b.pts; });
    if (frames_.empty() || frames_[0].pts >= lost_) return 0;
    size_t n = 0;
    while (n < frames_.size() && frames_[n].pts < lost_) ++n;
    if (AnyLost()) n = FirstHole(n);
    const Frame& last = frames_[n - 1];
    // A frame without a duration of its own lasts to the next one shown;
    // the last one of all as long as the one before it.
    int64_t duration = last.duration;
    if (duration == 0 && n < frames_.size()) duration = frames_[n].pts - last.pts;
    if (duration == 0 && n >= 2) duration = last.pts - frames_[n - 2].pts;
    int64_t end = last.pts + duration;
    if (AnyLost()) end = std::min(end, lost_);
    return std::max(0.0, ToSeconds(end - frames_[0].pts, tb));
  }

 private:
  // Frames lost at the end whose times were never read (a cut, or beyond
  // the look past the damage) leave a hole among the last frames shown:
  // a step of more than one and a half times the usual one. Looked for only
  // as deep as frames are reordered, so that a gap in a variable frame rate
  // earlier on is not taken for one.
  size_t FirstHole(size_t n) const;

  struct Frame {
    int64_t pts, duration;
  };
  std::vector<Frame> frames_;
  int64_t lost_ = INT64_MAX;
  bool cut_ = false;
};

size_t Shown::FirstHole(size_t n) const {
  if (n < 3) return n;
  std::vector<int64_t> steps;
  steps.reserve(n - 1);
  for (size_t i = 1; i < n; ++i) steps.push_back(frames_[i].pts - frames_[i - 1].pts);
  std::nth_element(steps.begin(), steps.begin() + (long)steps.size() / 2, steps.end());
  const int64_t usual = steps[steps.size() / 2];
  if (usual <= 0) return n;
  for (size_t i = n > kReorderLookahead ? n - kReorderLookahead : 1; i < n; ++i)
    if ((frames_[i].pts - frames_[i - 1].pts) * 2 > usual * 3) return i;
  return n;
}

struct PacketRead {
  bool damaged = false;
  double playable_s = 0;  // from the first frame shown to the first one lost, or to the end
};

// Reads (and at kDecode decodes) every packet: where the footage that plays
// ends, in presentation order.
PacketRead ReadPackets(AVFormatContext* fmt, int vi, Level level, bool cut, LogCapture& log, std::string* why) {
  AVStream* st = fmt->streams[vi];
  PacketRead out;
  CodecPtr dec;
  if (level == Level::kDecode) {
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
      *why = "no decoder for " + std::string(avcodec_get_name(st->codecpar->codec_id));
      out.damaged = true;
      return out;
    }
    dec.reset(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0) {
      *why = "cannot set up the decoder";
      out.damaged = true;
      return out;
    }
    dec->thread_count = 1;
    dec->err_recognition |= AV_EF_EXPLODE;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0) {
      *why = "cannot open the decoder";
      out.damaged = true;
      return out;
    }
  }
  PacketPtr pkt(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!pkt || !frame) {
    *why = "out of memory";
    out.damaged = true;
    return out;
  }
  Shown shown;
  if (cut) shown.Cut();
  int64_t first = AV_NOPTS_VALUE;  // the first frame shown, for the message
  auto at = [&](int64_t ts) {
    if (!Sane(ts) || !Sane(first)) return 0.0;
    return std::max(0.0, ToSeconds(ts - first, st->time_base));
  };
  int rc;
  int read_errors = log.ErrorCount();
  int after = -1;  // packets read past the damage
  while ((rc = av_read_frame(fmt, pkt.get())) >= 0) {
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> unref(pkt.get(), av_packet_unref);
    if (pkt->stream_index != vi) continue;
    // Outside the track's edit: read, never shown.
    if (pkt->flags & AV_PKT_FLAG_DISCARD) continue;
    const int64_t pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (after >= 0) {
      shown.Lost(pts);
      if ((size_t)++after >= kReorderLookahead) break;
      continue;
    }
    if (Sane(pts) && (!Sane(first) || pts < first)) first = pts;
    // The parser checks each packet's NAL units as it is read: an error it
    // logs is damage at this packet (zeros where data should be).
    const bool parse_error = log.ErrorCount() > read_errors;
    bool bad = (pkt->flags & AV_PKT_FLAG_CORRUPT) || parse_error;
    if (bad) *why = " is damaged";
    if (!bad && dec) {
      const int errors = log.ErrorCount();
      int d = avcodec_send_packet(dec.get(), pkt.get());
      while (d >= 0) {
        d = avcodec_receive_frame(dec.get(), frame.get());
        if (d >= 0 && (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT))) d = AVERROR_INVALIDDATA;
        av_frame_unref(frame.get());
      }
      bad = (d < 0 && d != AVERROR(EAGAIN) && d != AVERROR_EOF) || log.ErrorCount() > errors;
      if (bad) *why = " does not decode";
    }
    if (bad) {
      shown.Lost(pts);
      const bool corrupt = (pkt->flags & AV_PKT_FLAG_CORRUPT) && !parse_error && !dec;
      *why = (dec ? "frame at " : "packet at ") + Seconds(at(pts)) + (corrupt ? " is flagged corrupt" : *why);
      after = 0;
      continue;
    }
    shown.Good(pts, pkt->duration);
    read_errors = log.ErrorCount();
  }
  if (after < 0 && rc < 0 && rc != AVERROR_EOF) {
    // The reading stopped short: what follows is lost, from the last frame read on.
    *why = "reading failed: " + AvError(rc);
    out.damaged = true;
    out.playable_s = 0;
    return out;
  }
  out.damaged = shown.AnyLost();
  out.playable_s = shown.Seconds(st->time_base);
  return out;
}

void JudgeAgainstName(MediaFacts& f, double named_s, double tolerance_s) {
  if (f.verdict != Verdict::kOk || named_s <= 0) return;
  const double diff = f.playable_s - named_s;
  if (std::fabs(diff) <= tolerance_s) return;
  f.verdict = diff < 0 ? Verdict::kShort : Verdict::kLong;
  char buf[96];
  std::snprintf(buf, sizeof buf, "plays %.1f s, its name says %.0f s", f.playable_s, named_s);
  f.reason = Join(buf, f.reason);
}

// Memory taken from a budget for one judgement, given back at its end.
class Held {
 public:
  explicit Held(MemoryBudget* b) : budget_(b) {}
  ~Held() {
    if (budget_ && bytes_) budget_->Release(bytes_);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  bool Take(uint64_t n) {
    if (!budget_) return true;
    if (!budget_->Acquire(n)) return false;
    bytes_ += n;
    return true;
  }

 private:
  MemoryBudget* budget_;
  uint64_t bytes_ = 0;
};

std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

// The decoder's pictures: the largest reference list of the codecs read
// here, and a few more in flight.
uint64_t DecodeCostBytes(int width, int height) {
  return (uint64_t)std::max(width, 0) * (uint64_t)std::max(height, 0) * 3 / 2 * 20 + (4u << 20);
}

void JudgeVideo(const std::string& path, Source& src, double named_s, const JudgeOptions& opt, MediaFacts& f) {
  LogCapture log;
  // The top-level boxes first: they tell a file whose index is cut short
  // (which the demuxer may open, reading what there is), and what the
  // headers claim, at a few headers' cost.
  const Layout l = ReadLayout(src);
  // Every sample takes at least a byte of the file: headers that claim more
  // are damaged, and the demuxer would make room for all of them.
  if (l.claimed_samples > src.size) {
    f.verdict = Verdict::kUnreadable;
    f.reason = "its headers claim " + std::to_string(l.claimed_samples) + " samples, more than its " +
               std::to_string(src.size) + " bytes can hold; not opened";
    return;
  }
  Held held(opt.budget);
  const uint64_t cost = IndexCostBytes(l.claimed_samples);
  if (!held.Take(cost)) {
    f.verdict = Verdict::kUnreadable;
    f.reason = "opening it would take about " + Megabytes(cost) + " of memory, more than the " +
               Megabytes(opt.budget->total()) + " check may use; not opened";
    return;
  }
  Demuxer dmx(&src);
  const int rc = dmx.Open(path);
  if (rc < 0 || (l.boxes && !l.moov_whole)) {
    const std::string lib = Join(log.Summary(), rc < 0 && log.Lines().empty() ? AvError(rc) : "");
    if (l.boxes && l.mdat && !l.moov_whole) {
      f.verdict = Verdict::kNoIndex;
      f.reason = Join(l.moov_cut ? "media data with an unfinished index" : "media data without an index", lib);
    } else if (l.boxes && l.ftyp && l.moov_cut) {
      f.verdict = Verdict::kUnreadable;
      f.reason = Join("the file ends inside its index, before any media data", lib);
    } else {
      f.verdict = Verdict::kUnreadable;
      f.reason = Join("not a recording that opens", lib);
    }
    return;
  }
  AVFormatContext* fmt = dmx.fmt_;
  const std::string fmt_name = fmt->iformat ? fmt->iformat->name : "";
  if (fmt_name.find("mp4") == std::string::npos && fmt_name.find("mov") == std::string::npos) {
    f.verdict = Verdict::kUnreadable;
    f.reason = "not an MP4 recording (it reads as " + std::string(fmt->iformat ? fmt->iformat->long_name : "?") + ")";
    return;
  }
  const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (vi < 0) {
    f.verdict = Verdict::kUnreadable;
    f.reason = Join("no video track", log.Summary());
    return;
  }
  AVStream* st = fmt->streams[vi];
  NoteFormat(st, f);
  // A track without its codec or picture size cannot be played, nor copied
  // into a new file (the muxer refuses its header).
  if (st->codecpar->codec_id == AV_CODEC_ID_NONE || st->codecpar->width <= 0 || st->codecpar->height <= 0) {
    f.verdict = Verdict::kUnreadable;
    f.reason = Join(st->codecpar->codec_id == AV_CODEC_ID_NONE ? "the video track names no codec the libraries know"
                                                               : "the video track has no picture size",
                    log.Summary());
    return;
  }
  // Nor can a codec that no MP4 file carries (a sample description damaged
  // into another codec's): it is no recording, and no copy of it could be made.
  static const AVOutputFormat* const mp4 = av_guess_format("mp4", nullptr, nullptr);
  if (mp4 && avformat_query_codec(mp4, st->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
    f.verdict = Verdict::kUnreadable;
    f.reason = Join("its video codec (" + f.codec + ") is not one an MP4 file carries", log.Summary());
    return;
  }
  const double frame_s = FrameSeconds(f);
  bool cut = false;
  IndexWalk video;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) f.audio = true;
    const IndexWalk w = WalkIndex(fmt->streams[i], src.size, static_cast<int>(i) == vi ? frame_s : 0);
    cut = cut || w.cut;
    if (static_cast<int>(i) == vi) video = w;
  }
  if (video.entries == 0) {
    f.verdict = Verdict::kNoIndex;
    f.reason = Join("the index lists no video samples", log.Summary());
    return;
  }
  // The track's own duration where the index says it (edit lists
  // included); the span of the samples otherwise (fragments).
  double duration = video.duration_s;
  if (st->duration > 0 && st->duration != AV_NOPTS_VALUE) duration = ToSeconds(st->duration, st->time_base);
  f.duration_s = duration;
  f.playable_s = cut ? std::min(video.whole_s, duration) : duration;
  f.verdict = cut ? Verdict::kTruncated : Verdict::kOk;
  if (cut) f.reason = "the file ends before the last sample its index lists, at " + Seconds(f.playable_s);
  if (!cut && l.moof && l.junk_from < src.size) {
    // The fragments stop short of the end: what follows was never written
    // (a zero-filled tail), so the footage ends early.
    f.verdict = Verdict::kTruncated;
    f.reason = "the fragments end at byte " + std::to_string(l.junk_from) + " of " + std::to_string(src.size) +
               ", at " + Seconds(f.playable_s) + "; the rest is not media data";
  }

  if (opt.level == Level::kDecode && !held.Take(DecodeCostBytes(f.width, f.height))) {
    f.verdict = Verdict::kUnreadable;
    f.reason = "decoding its " + std::to_string(f.width) + "x" + std::to_string(f.height) +
               " pictures would take more than the " + Megabytes(opt.budget->total()) + " of memory check may use";
    f.playable_s = 0;
    return;
  }
  if (opt.level != Level::kDefault) {
    // The packets give the truth in presentation order: the end of the
    // last frame shown before the first one lost, each frame's own
    // duration included.
    std::string why;
    const PacketRead read = ReadPackets(fmt, vi, opt.level, cut, log, &why);
    if (read.damaged) {
      // A cut file keeps the index's account of the cut, unless the damage
      // lies well before it (half a second: the cut's own frames are reordered).
      f.verdict = Verdict::kTruncated;
      if (!why.empty() && (!cut || read.playable_s + 0.5 < f.playable_s)) f.reason = why;
      f.playable_s = read.playable_s;
    } else if (!read.damaged && f.verdict == Verdict::kOk) {
      f.playable_s = read.playable_s;
    }
  }
  if (f.verdict != Verdict::kOk || log.HasErrors()) f.reason = Join(f.reason, log.Summary());
  JudgeAgainstName(f, named_s, opt.tolerance_s);
}

void JudgePicture(Source& src, MemoryBudget* budget, MediaFacts& f) {
  LogCapture log;
  if (src.size > kMaxPictureBytes) {
    f.verdict = Verdict::kUnreadable;
    f.reason = "too large for a picture (" + std::to_string(src.size) + " bytes)";
    return;
  }
  // The bytes, and the decoded picture (a JPEG's is at most a few times
  // its bytes, and the decoder's own).
  Held held(budget);
  if (!held.Take(src.size * 4 + (8u << 20))) {
    f.verdict = Verdict::kUnreadable;
    f.reason = "too large for the memory check may use";
    return;
  }
  std::vector<uint8_t> data(static_cast<size_t>(src.size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  size_t have = 0;
  while (have < src.size) {
    const ssize_t got = ReadAt(src, data.data() + have, src.size - have, have);
    if (got <= 0) {
      f.verdict = Verdict::kUnreadable;
      f.reason = got < 0 ? std::strerror(errno) : "the file shrank while it was read";
      return;
    }
    have += static_cast<size_t>(got);
  }
  if (have < 2 || data[0] != 0xFF || data[1] != 0xD8) {
    f.verdict = Verdict::kUnreadable;
    f.reason = "not a JPEG picture";
    return;
  }
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  CodecPtr dec(codec ? avcodec_alloc_context3(codec) : nullptr);
  if (!dec || avcodec_open2(dec.get(), codec, nullptr) < 0) {
    f.verdict = Verdict::kUnreadable;
    f.reason = "no JPEG decoder";
    return;
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  pkt->data = data.data();
  pkt->size = static_cast<int>(have);
  int rc = avcodec_send_packet(dec.get(), pkt);
  if (rc >= 0) rc = avcodec_receive_frame(dec.get(), frame);
  f.codec = "mjpeg";
  if (rc >= 0) {
    f.width = frame->width;
    f.height = frame->height;
  }
  const bool damaged = frame->decode_error_flags || log.HasErrors() || data[have - 2] != 0xFF || data[have - 1] != 0xD9;
  if (rc < 0) {
    f.verdict = Verdict::kUnreadable;
    f.reason = Join("the picture does not decode", Join(log.Summary(), log.Lines().empty() ? AvError(rc) : ""));
  } else if (damaged) {
    f.verdict = Verdict::kTruncated;
    f.reason = Join("the picture is cut or damaged", log.Summary());
  } else {
    f.verdict = Verdict::kOk;
  }
  av_frame_free(&frame);
  pkt->data = nullptr;
  pkt->size = 0;
  av_packet_free(&pkt);
}

const char* FileKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  return "another kind of file";
}

MediaFacts& JudgeSource(const std::string& name, Source& src, double named_s, const JudgeOptions& options,
                        bool is_picture, MediaFacts& f) {
  if (src.size == 0) {
    f.verdict = Verdict::kEmpty;
    f.reason = "0 bytes";
    return f;
  }
  if (is_picture)
    JudgePicture(src, options.budget, f);
  else
    JudgeVideo(name, src, named_s, options, f);
  return f;
}

}  // namespace

bool MemoryBudget::Acquire(uint64_t bytes) {
  if (bytes > total_) return false;
  std::unique_lock<std::mutex> lock(mu_);
  freed_.wait(lock, [&] { return free_ >= bytes; });
  free_ -= bytes;
  return true;
}

void MemoryBudget::Release(uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    free_ = std::min(total_, free_ + bytes);
  }
  freed_.notify_all();
}

uint64_t CheckBudgetBytes(unsigned workers) { return (128ull << 20) + (64ull << 20) * std::max(1u, workers); }

void LimitMediaAllocations(uint64_t bytes) { av_max_alloc((size_t)std::min<uint64_t>(bytes, SIZE_MAX)); }

// The demuxer's index entry, its time-to-sample and size tables and the
// doubling of its arrays as they grow, with the I/O buffers and contexts of
// an open file beside them.
uint64_t IndexCostBytes(uint64_t samples) {
  constexpr uint64_t kPerSample = 96, kOpen = 4u << 20;
  return samples > (UINT64_MAX - kOpen) / kPerSample ? UINT64_MAX : kOpen + samples * kPerSample;
}

const char* VerdictName(Verdict v) {
  switch (v) {
    case Verdict::kOk: return "ok";
    case Verdict::kShort: return "short";
    case Verdict::kLong: return "long";
    case Verdict::kTruncated: return "truncated";
    case Verdict::kNoIndex: return "no-index";
    case Verdict::kUnreadable: return "unreadable";
    case Verdict::kEmpty: return "empty";
  }
  return "unreadable";
}

bool Playable(Verdict v) {
  return v == Verdict::kOk || v == Verdict::kShort || v == Verdict::kLong || v == Verdict::kTruncated;
}

bool FormatChanged(const MediaFacts& a, const MediaFacts& b) {
  if (a.codec.empty() || b.codec.empty()) return false;
  return a.codec != b.codec || a.width != b.width || a.height != b.height;
}

MediaFacts JudgeFile(const std::string& path, double named_s, const JudgeOptions& options, bool is_picture) {
  MediaFacts f;
  struct stat st;
  // The type first: a FIFO would block an open, a device node may act on one.
  if (stat(path.c_str(), &st) != 0) {
    f.reason = std::strerror(errno);
    return f;
  }
  if (!S_ISREG(st.st_mode)) {
    f.reason = std::string("not a regular file (") + FileKind(st.st_mode) + "); not opened";
    return f;
  }
  Source src;
  src.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (src.fd < 0) {
    f.reason = std::strerror(errno);
    return f;
  }
  std::unique_ptr<int, void (*)(int*)> closer(&src.fd, [](int* fd) { close(*fd); });
  struct stat now;
  if (fstat(src.fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
    f.reason = "the file changed while it was opened";
    return f;
  }
  src.size = static_cast<uint64_t>(now.st_size);
  f.bytes = src.size;
  return JudgeSource(path, src, named_s, options, is_picture, f);
}

MediaFacts JudgeBytes(const uint8_t* data, size_t size, double named_s, const JudgeOptions& options, bool is_picture,
                      JudgeStats* stats) {
  MediaFacts f;
  Source src;
  src.data = data;
  src.size = size;
  f.bytes = size;
  JudgeSource("memory", src, named_s, options, is_picture, f);
  if (stats) stats->furthest_read = src.furthest;
  return f;
}

}  // namespace kwfs::media
