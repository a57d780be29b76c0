#include "media/MediaCheck.h"

#include "media/Av.h"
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

// The open file, read with pread so that the demuxer's position is ours.
struct Source {
  int fd = -1;
  uint64_t size = 0;
  uint64_t pos = 0;
};

int ReadPacket(void* opaque, uint8_t* buf, int n) {
  Source* s = static_cast<Source*>(opaque);
  if (s->pos >= s->size) return AVERROR_EOF;
  for (;;) {
    const ssize_t got = pread(s->fd, buf, static_cast<size_t>(n), static_cast<off_t>(s->pos));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return AVERROR(errno);
    if (got == 0) return AVERROR_EOF;
    s->pos += static_cast<uint64_t>(got);
    return static_cast<int>(got);
  }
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
  const int64_t to = base + offset;
  if (to < 0) return AVERROR(EINVAL);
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

uint64_t BigEndian(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// What the top-level boxes say when the demuxer refuses a file: whether
// media data is there, and whether the index is whole. Reads box headers
// only (16 bytes each, a bounded number of them).
struct Layout {
  bool ftyp = false, mdat = false, moov_whole = false, moov_cut = false;
  bool boxes = false;  // the file begins as a run of plausible boxes
  bool moof = false;   // fragments
  // Where the run of boxes stops being boxes, short of the end (zeros where
  // fragments should follow); the file's length when the run reaches it.
  uint64_t junk_from = 0;
};

bool PlausibleType(const unsigned char* t) {
  for (int i = 0; i < 4; ++i)
    if (t[i] < 0x20 || t[i] > 0x7e) return false;
  return true;
}

Layout ReadLayout(const Source& src) {
  Layout l;
  uint64_t at = 0;
  l.junk_from = src.size;
  for (int n = 0; n < 4096 && at < src.size; ++n) {
    unsigned char h[16];
    const ssize_t got = pread(src.fd, h, sizeof h, static_cast<off_t>(at));
    if (got < 8 || !PlausibleType(h + 4)) {
      if (l.boxes) l.junk_from = at;
      break;
    }
    uint64_t size = BigEndian(h, 4);
    uint64_t header = 8;
    if (size == 1) {
      if (got < 16) break;
      size = BigEndian(h + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = src.size - at;  // the box runs to the end (a writer that never closed it)
    }
    if (size < header) break;
    if (n == 0) l.boxes = true;
    const std::string type(reinterpret_cast<char*>(h + 4), 4);
    const bool whole = size <= src.size - at;
    if (type == "ftyp") l.ftyp = true;
    if (type == "moof") l.moof = true;
    if (type == "mdat" && at + header <= src.size) l.mdat = true;
    if (type == "moov") (whole ? l.moov_whole : l.moov_cut) = true;
    if (!whole) break;
    at += size;
  }
  return l;
}

double ToSeconds(int64_t ts, AVRational tb) { return static_cast<double>(ts) * av_q2d(tb); }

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
    first = std::min(first, e->timestamp);
    last = std::max(last, e->timestamp);
    if (e->pos < 0 || static_cast<uint64_t>(e->pos) + static_cast<uint64_t>(e->size) > file_size) {
      w.cut = true;
      first_cut = std::min(first_cut, e->timestamp);
    }
  }
  w.duration_s = ToSeconds(last - first, st->time_base) + frame_s;
  w.whole_s = w.cut ? ToSeconds(first_cut - first, st->time_base) : w.duration_s;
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
    if (a && b && b->timestamp > a->timestamp) steps.push_back(b->timestamp - a->timestamp);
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
  av_reduce(&r.num, &r.den, st->time_base.den, best * st->time_base.num, 1 << 30);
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

// Reads (and at kDecode decodes) every packet; returns the seconds from the
// first video packet to the first damaged one, or -1 when none is damaged.
double ReadPackets(AVFormatContext* fmt, int vi, Level level, LogCapture& log, std::string* why) {
  AVStream* st = fmt->streams[vi];
  CodecPtr dec;
  if (level == Level::kDecode) {
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
      *why = "no decoder for " + std::string(avcodec_get_name(st->codecpar->codec_id));
      return 0;
    }
    dec.reset(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0) {
      *why = "cannot set up the decoder";
      return 0;
    }
    dec->thread_count = 1;
    dec->err_recognition |= AV_EF_EXPLODE;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0) {
      *why = "cannot open the decoder";
      return 0;
    }
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int64_t first = AV_NOPTS_VALUE;
  double damaged = -1;
  auto at = [&](int64_t ts) {
    if (ts == AV_NOPTS_VALUE || first == AV_NOPTS_VALUE) return 0.0;
    return std::max(0.0, ToSeconds(ts - first, st->time_base));
  };
  int rc;
  int read_errors = log.ErrorCount();
  while ((rc = av_read_frame(fmt, pkt)) >= 0) {
    if (pkt->stream_index != vi) {
      av_packet_unref(pkt);
      continue;
    }
    if (first == AV_NOPTS_VALUE) first = pkt->dts;
    const int64_t ts = pkt->dts;
    // The parser checks each packet's NAL units as it is read: an error it
    // logs is damage at this packet (zeros where data should be).
    const bool parse_error = log.ErrorCount() > read_errors;
    if ((pkt->flags & AV_PKT_FLAG_CORRUPT) || parse_error) {
      damaged = at(ts);
      *why = "packet at " + Seconds(damaged) + (parse_error ? " is damaged" : " is flagged corrupt");
      av_packet_unref(pkt);
      break;
    }
    if (dec) {
      const int errors = log.ErrorCount();
      int d = avcodec_send_packet(dec.get(), pkt);
      while (d >= 0) {
        d = avcodec_receive_frame(dec.get(), frame);
        if (d >= 0 && (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT))) d = AVERROR_INVALIDDATA;
        av_frame_unref(frame);
      }
      if ((d < 0 && d != AVERROR(EAGAIN) && d != AVERROR_EOF) || log.ErrorCount() > errors) {
        damaged = at(ts);
        *why = "frame at " + Seconds(damaged) + " does not decode";
        av_packet_unref(pkt);
        break;
      }
    }
    read_errors = log.ErrorCount();
    av_packet_unref(pkt);
  }
  if (damaged < 0 && rc < 0 && rc != AVERROR_EOF) {
    damaged = 0;
    *why = "reading failed: " + AvError(rc);
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  return damaged;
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

void JudgeVideo(const std::string& path, Source& src, double named_s, const JudgeOptions& opt, MediaFacts& f) {
  LogCapture log;
  Demuxer dmx(&src);
  const int rc = dmx.Open(path);
  // The demuxer opens some files whose index is cut short (it reads what
  // there is); the top-level boxes tell those apart, at a few headers' cost.
  const Layout l = ReadLayout(src);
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

  if (opt.level != Level::kDefault) {
    std::string why;
    const double damaged = ReadPackets(fmt, vi, opt.level, log, &why);
    if (damaged >= 0 && (!cut || damaged < f.playable_s)) {
      f.verdict = Verdict::kTruncated;
      f.playable_s = std::min(damaged, duration);
      f.reason = why;
    }
  }
  if (f.verdict != Verdict::kOk || log.HasErrors()) f.reason = Join(f.reason, log.Summary());
  JudgeAgainstName(f, named_s, opt.tolerance_s);
}

void JudgePicture(Source& src, MediaFacts& f) {
  LogCapture log;
  if (src.size > kMaxPictureBytes) {
    f.verdict = Verdict::kUnreadable;
    f.reason = "too large for a picture (" + std::to_string(src.size) + " bytes)";
    return;
  }
  std::vector<uint8_t> data(static_cast<size_t>(src.size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  size_t have = 0;
  while (have < src.size) {
    const ssize_t got = pread(src.fd, data.data() + have, src.size - have, static_cast<off_t>(have));
    if (got < 0 && errno == EINTR) continue;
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
  return "not a regular file";
}

}  // namespace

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
    f.reason = std::string(FileKind(st.st_mode)) + ", not opened";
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
  if (src.size == 0) {
    f.verdict = Verdict::kEmpty;
    f.reason = "0 bytes";
    return f;
  }
  if (is_picture)
    JudgePicture(src, f);
  else
    JudgeVideo(path, src, named_s, options, f);
  return f;
}

}  // namespace kwfs::media
