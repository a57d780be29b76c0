#include "recover/Recover.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "media/MediaLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace kwfs::recover {
namespace {

std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

std::string WithLog(std::string what, const media::LogCapture& log) {
  std::string lines = log.Summary();
  if (!lines.empty()) what += " (" + lines + ")";
  return what;
}

struct InputCloser {
  AVFormatContext* fc = nullptr;
  ~InputCloser() { avformat_close_input(&fc); }
};

struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// The damaged file, mapped read-only.
class Mapped {
 public:
  ~Mapped() {
    if (data_) munmap(data_, size_);
    if (fd_ >= 0) close(fd_);
  }
  bool Open(const std::string& path, std::string* why) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return Fail(why, strerror(errno));
    struct stat st;
    if (fstat(fd_, &st) != 0) return Fail(why, strerror(errno));
    if (!S_ISREG(st.st_mode)) return Fail(why, "not a regular file");
    size_ = (size_t)st.st_size;
    if (size_ == 0) return true;
    void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (p == MAP_FAILED) return Fail(why, strerror(errno));
    data_ = p;
    return true;
  }
  const uint8_t* data() const { return static_cast<const uint8_t*>(data_); }
  size_t size() const { return size_; }

 private:
  static bool Fail(std::string* why, const std::string& w) {
    *why = w;
    return false;
  }
  int fd_ = -1;
  void* data_ = nullptr;
  size_t size_ = 0;
};

std::string CreationTime(int64_t ms) {
  time_t t = (time_t)(ms / 1000);
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[64];
  snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
           tm.tm_hour, tm.tm_min, tm.tm_sec, (int)(ms % 1000));
  return buf;
}

// Presentation times in frames for frames in decoding order, from the
// reference's pattern after each keyframe; and how many frames from the
// start show without a hole (a frame shown after one that was cut off
// is left out with those after it).
size_t Presentation(const std::vector<WalkFrame>& frames, const Reference& ref, std::vector<int64_t>* pts) {
  const int base = ref.pts_offsets.empty() ? 0 : ref.pts_offsets[0];
  pts->resize(frames.size());
  std::vector<bool> seen(frames.size(), false);
  size_t contiguous = 0, keep = 0;
  int64_t since_key = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    since_key = frames[i].key ? 0 : since_key + 1;
    int off = since_key < (int64_t)ref.pts_offsets.size() ? ref.pts_offsets[(size_t)since_key] : base;
    int64_t p = (int64_t)i + off - base;
    (*pts)[i] = p;
    if (p < 0 || p >= (int64_t)frames.size() || seen[(size_t)p]) break;
    seen[(size_t)p] = true;
    while (contiguous < frames.size() && seen[contiguous]) ++contiguous;
    if (contiguous == i + 1) keep = i + 1;
  }
  return keep;
}

// Writes `frames` (the first `keep`) of `map` to `tmp` as an MP4 with its
// index at the front.
bool Mux(const std::string& tmp, const Reference& ref, const uint8_t* media, const std::vector<WalkFrame>& frames,
         const std::vector<int64_t>& pts, size_t keep, int64_t start_ms, std::string* why) {
  media::LogCapture log;
  AVFormatContext* oc = nullptr;
  int rc = avformat_alloc_output_context2(&oc, nullptr, "mp4", tmp.c_str());
  if (rc < 0 || !oc) {
    *why = WithLog("cannot set up the MP4 writer: " + AvError(rc), log);
    return false;
  }
  struct OutCloser {
    AVFormatContext* oc;
    ~OutCloser() {
      if (oc->pb) avio_closep(&oc->pb);
      avformat_free_context(oc);
    }
  } closer{oc};
  AVStream* st = avformat_new_stream(oc, nullptr);
  if (!st || avcodec_parameters_copy(st->codecpar, ref.par.get()) < 0) {
    *why = "out of memory";
    return false;
  }
  st->codecpar->codec_tag = 0;
  const AVRational tb{ref.tb_num, ref.tb_den};
  st->time_base = tb;
  av_dict_set(&oc->metadata, "creation_time", CreationTime(start_ms).c_str(), 0);
  rc = avio_open(&oc->pb, tmp.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) {
    *why = "cannot create " + tmp + ": " + AvError(rc);
    return false;
  }
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "movflags", "+faststart", 0);
  rc = avformat_write_header(oc, &opts);
  av_dict_free(&opts);
  if (rc < 0) {
    *why = WithLog("cannot write the MP4 header: " + AvError(rc), log);
    return false;
  }
  const int base = ref.pts_offsets.empty() ? 0 : ref.pts_offsets[0];
  Packet pkt(av_packet_alloc());
  if (!pkt) {
    *why = "out of memory";
    return false;
  }
  for (size_t i = 0; i < keep; ++i) {
    pkt->data = const_cast<uint8_t*>(media + frames[i].offset);
    pkt->size = (int)frames[i].size;
    pkt->stream_index = 0;
    pkt->flags = frames[i].key ? AV_PKT_FLAG_KEY : 0;
    pkt->dts = av_rescale_q(((int64_t)i - base) * ref.frame_duration, tb, st->time_base);
    pkt->pts = av_rescale_q(pts[i] * ref.frame_duration, tb, st->time_base);
    pkt->duration = av_rescale_q(ref.frame_duration, tb, st->time_base);
    rc = av_write_frame(oc, pkt.get());
    if (rc < 0) {
      *why = WithLog("cannot write frame " + std::to_string(i) + ": " + AvError(rc), log);
      return false;
    }
  }
  rc = av_write_trailer(oc);
  if (rc < 0) {
    *why = WithLog("cannot finish the MP4 file: " + AvError(rc), log);
    return false;
  }
  rc = avio_closep(&oc->pb);
  if (rc < 0) {
    *why = "cannot write " + tmp + ": " + AvError(rc);
    return false;
  }
  return true;
}

// The temporary file being written, for the signal handler to remove.
char g_writing[4096];
volatile sig_atomic_t g_have_writing = 0;

void OnInterrupt(int sig) {
  if (g_have_writing) unlink(g_writing);
  signal(sig, SIG_DFL);
  raise(sig);
}

struct Writing {
  explicit Writing(const std::string& tmp) {
    if (tmp.size() < sizeof g_writing) {
      memcpy(g_writing, tmp.c_str(), tmp.size() + 1);
      g_have_writing = 1;
    }
  }
  ~Writing() { g_have_writing = 0; }
};

std::string TempBeside(const std::string& output) {
  size_t slash = output.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : output.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
  return dir + "." + name + "." + std::to_string(getpid()) + ".part";
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

void RemoveTemporaryOnInterrupt() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, OnInterrupt);
}

double Reference::Fps() const {
  return frame_duration > 0 ? (double)tb_den / ((double)tb_num * (double)frame_duration) : 0;
}

WalkParams ParamsOf(const Reference& ref) {
  WalkParams p;
  p.codec = ref.codec;
  p.length_size = ref.length_size;
  if (ref.codec == Codec::kH264 && ref.width > 0 && ref.height > 0)
    p.max_mbs = (uint32_t)(((ref.width + 15) / 16) * ((ref.height + 15) / 16));
  p.interleaved = ref.audio;
  if (ref.audio) p.max_unit = std::max<uint64_t>(4 * ref.largest_packet, 64 * 1024);
  return p;
}

bool LoadReference(const std::string& path, Reference* ref, std::string* err) {
  media::InstallMediaLog();
  media::LogCapture log;
  InputCloser in;
  int rc = avformat_open_input(&in.fc, path.c_str(), nullptr, nullptr);
  if (rc < 0) {
    *err = WithLog("does not open: " + AvError(rc), log);
    return false;
  }
  int vi = av_find_best_stream(in.fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (vi < 0) {
    *err = "has no video track";
    return false;
  }
  AVStream* vs = in.fc->streams[vi];
  const AVCodecParameters* cp = vs->codecpar;
  Reference r;
  r.path = path;
  if (cp->codec_id == AV_CODEC_ID_H264) {
    r.codec = Codec::kH264;
    r.codec_name = "h264";
  } else if (cp->codec_id == AV_CODEC_ID_HEVC) {
    r.codec = Codec::kH265;
    r.codec_name = "hevc";
  } else {
    *err = std::string("holds ") + avcodec_get_name(cp->codec_id) + " video, not H.264 or H.265";
    return false;
  }
  r.length_size = LengthSizeOf(r.codec, cp->extradata, (size_t)std::max(cp->extradata_size, 0));
  if (r.length_size != 1 && r.length_size != 2 && r.length_size != 4) {
    *err = "has no usable codec parameters (avcC / hvcC) in its video track";
    return false;
  }
  r.width = cp->width;
  r.height = cp->height;
  r.tb_num = vs->time_base.num;
  r.tb_den = vs->time_base.den;
  AVCodecParameters* par = avcodec_parameters_alloc();
  if (!par || avcodec_parameters_copy(par, cp) < 0) {
    avcodec_parameters_free(&par);
    *err = "out of memory";
    return false;
  }
  r.par.reset(par, [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
  for (unsigned i = 0; i < in.fc->nb_streams; ++i) {
    if (in.fc->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) r.audio = true;
    if ((int)i != vi) in.fc->streams[i]->discard = AVDISCARD_ALL;
  }

  // The timing: every packet's decoding and presentation time.
  struct Times {
    int64_t dts, pts;
    bool key;
  };
  std::vector<Times> times;
  Packet pkt(av_packet_alloc());
  if (!pkt) {
    *err = "out of memory";
    return false;
  }
  // The first groups of pictures give the timing; the index gives every
  // packet's size without reading the media data.
  constexpr size_t kMaxTimed = 1000;
  int keys = 0;
  while (times.size() < kMaxTimed && keys < 3 && av_read_frame(in.fc, pkt.get()) >= 0) {
    if (pkt->stream_index == vi && pkt->dts != AV_NOPTS_VALUE) {
      const bool key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
      times.push_back({pkt->dts, pkt->pts == AV_NOPTS_VALUE ? pkt->dts : pkt->pts, key});
      keys += key;
      r.largest_packet = std::max<uint64_t>(r.largest_packet, (uint64_t)pkt->size);
    }
    av_packet_unref(pkt.get());
  }
  if (keys == 3) times.pop_back();  // the third group was only begun
  for (int i = 0, n = avformat_index_get_entries_count(vs); i < n; ++i)
    if (const AVIndexEntry* e = avformat_index_get_entry(vs, i))
      r.largest_packet = std::max<uint64_t>(r.largest_packet, (uint64_t)e->size);
  std::vector<int64_t> steps;
  for (size_t i = 1; i < times.size(); ++i)
    if (times[i].dts > times[i - 1].dts) steps.push_back(times[i].dts - times[i - 1].dts);
  if (!steps.empty()) {
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    r.frame_duration = steps[steps.size() / 2];
  } else if (vs->avg_frame_rate.num > 0 && vs->avg_frame_rate.den > 0) {
    r.frame_duration = av_rescale_q(1, av_inv_q(vs->avg_frame_rate), vs->time_base);
  }
  if (r.frame_duration <= 0) {
    *err = "has no frame rate to give";
    return false;
  }
  size_t first_key = 0;
  while (first_key < times.size() && !times[first_key].key) ++first_key;
  for (size_t i = first_key; i < times.size(); ++i) {
    if (i > first_key && times[i].key) break;
    double off = (double)(times[i].pts - times[i].dts) / (double)r.frame_duration;
    r.pts_offsets.push_back(std::max(0, (int)std::lround(off)));
  }
  *ref = std::move(r);
  return true;
}

RecoverResult RecoverFile(const std::string& input, const Reference& ref, int64_t start_ms, const std::string& output,
                          bool force) {
  media::InstallMediaLog();
  RecoverResult r;
  Mapped in;
  std::string why;
  if (!in.Open(input, &why)) {
    r.outcome = Outcome::kUnreadable;
    r.reason = "cannot read " + input + ": " + why;
    return r;
  }
  if (in.size() == 0) {
    r.reason = "the file is empty";
    return r;
  }
  if (!FindMediaData(in.data(), in.size(), &r.media, &why)) {
    r.reason = why;
    return r;
  }
  const uint8_t* media = in.data() + r.media.offset;
  WalkResult w = WalkNalUnits(media, (size_t)r.media.size, ParamsOf(ref));
  // A sample the muxer cannot take (over 2 GiB) ends what is kept.
  for (size_t i = 0; i < w.frames.size(); ++i)
    if (w.frames[i].size > (uint64_t)INT32_MAX) {
      w.frames.resize(i);
      break;
    }
  std::vector<int64_t> pts;
  size_t keep = Presentation(w.frames, ref, &pts);
  r.tail_dropped = w.frames.size() - keep;
  for (size_t i = 0; i < keep; ++i) r.keyframes += w.frames[i].key;
  r.frames = keep;
  r.seconds = (double)keep * (double)ref.frame_duration * ref.tb_num / ref.tb_den;
  r.reason = std::string("the walk ended: ") + WalkEndName(w.end) + (w.why.empty() ? "" : " (" + w.why + ")");
  if (keep == 0) {
    r.reason = "no frame could be recovered with the reference's codec parameters: " + r.reason;
    r.walk = std::move(w);
    r.walk.frames.clear();
    return r;
  }
  if (!force && Exists(output)) {
    r.outcome = Outcome::kUnwritable;
    r.reason = output + " exists (--force replaces it)";
    return r;
  }
  const std::string tmp = TempBeside(output);
  Writing writing(tmp);
  if (!Mux(tmp, ref, media, w.frames, pts, keep, start_ms, &why)) {
    unlink(tmp.c_str());
    r.outcome = Outcome::kUnwritable;
    r.reason = why;
    return r;
  }
  // Without force, link() refuses an output that appeared meanwhile.
  // A file system without hard links (FAT) gets the plain rename after a
  // last look.
  int rc = force ? rename(tmp.c_str(), output.c_str()) : link(tmp.c_str(), output.c_str());
  int e = errno;
  if (!force && rc != 0 && (e == EPERM || e == ENOTSUP || e == EOPNOTSUPP || e == ENOSYS) && !Exists(output)) {
    rc = rename(tmp.c_str(), output.c_str());
    e = errno;
  } else if (!force) {
    unlink(tmp.c_str());
  }
  if (rc != 0) {
    unlink(tmp.c_str());
    r.outcome = Outcome::kUnwritable;
    r.reason = "cannot put " + output + " in place: " + strerror(e);
    return r;
  }
  r.outcome = Outcome::kRecovered;
  r.walk = std::move(w);
  r.walk.frames.clear();
  r.walk.frames.shrink_to_fit();
  return r;
}

}  // namespace kwfs::recover
