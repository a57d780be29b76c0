// Recover.cpp: the reference, the damaged file read through a window, and
// the rebuilt file written by the MP4 muxer through the whole-file writer.
#include "recover/Recover.h"

#include "recover/Mp4Index.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/AtomicFile.h"
#include "fs/Interrupt.h"
#include "media/Av.h"
#include "media/MediaLog.h"
#include "media/Mp4Writer.h"
#include "media/Sha256.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace kwfs::recover {
namespace {

using media::AvError;

std::string WithLog(std::string what, const media::LogCapture& log) {
  std::string lines = log.Summary();
  if (!lines.empty()) what += " (" + lines + ")";
  return what;
}

// Opens a path for reading without waiting on it (a FIFO with no writer
// would block an ordinary open) and takes it only when it is a regular file.
int OpenRegular(const std::string& path, struct stat* st, std::string* why) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *why = strerror(errno);
    return -1;
  }
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    *why = S_ISREG(st->st_mode) ? strerror(errno) : "not a regular file";
    close(fd);
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The damaged file, read with pread through a window of bounded size. Its
// digest is taken on a thread of its own from the moment it is opened,
// through the same open file (the page cache serves both readers); the
// file's identity, size and times are compared with those at the open when
// both are done, so the digest is of the bytes the walk read.
class FileSource : public ByteSource {
 public:
  static constexpr size_t kWindow = 4 << 20;

  ~FileSource() override {
    sha_.reset();
    if (fd_ >= 0) close(fd_);
  }

  bool Open(const std::string& path, std::string* why) {
    fd_ = OpenRegular(path, &st_, why);
    if (fd_ < 0) return false;
    sha_ = std::make_unique<Sha256Job>(fd_);
    return true;
  }

  uint64_t Size() const override { return (uint64_t)st_.st_size; }
  int fd() const { return fd_; }

  const uint8_t* Get(uint64_t offset, size_t n, size_t* got) override {
    *got = 0;
    if (offset >= Size()) return nullptr;
    const uint64_t end = offset + std::min<uint64_t>(n, Size() - offset);
    if (offset < at_ || end > at_ + filled_) Fill(offset, n);  // a short read leaves less in the window
    if (offset < at_ || offset >= at_ + filled_) return nullptr;
    *got = (size_t)(std::min<uint64_t>(end, at_ + filled_) - offset);
    return buf_.data() + (offset - at_);
  }

  // Reads `n` bytes at `offset` into `out`. False on a short read.
  bool ReadAt(uint64_t offset, size_t n, std::vector<uint8_t>* out) {
    out->resize(n);
    size_t done = 0;
    while (done < n) {
      ssize_t r = pread(fd_, out->data() + done, n - done, (off_t)(offset + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      done += (size_t)r;
    }
    return true;
  }

  // Waits for the digest of the whole file, then judges the file again.
  // False when it could not be read or is not what was opened.
  bool Finish(std::string* sha256, std::string* why) {
    if (Interrupted()) return false;
    uint64_t length = 0;
    std::string err;
    if (!sha_->Get(*sha256, length, err) || length != Size()) {
      *why = "it could not be read to its end";
      return false;
    }
    struct stat now;
    if (fstat(fd_, &now) != 0 || !SameFile(st_, now)) {
      *why = "the file changed while it was read";
      return false;
    }
    return true;
  }

  bool ChangedSinceOpen(std::string* why) {
    struct stat now;
    if (fstat(fd_, &now) != 0 || !SameFile(st_, now)) {
      *why = "the file changed while it was read";
      return true;
    }
    return false;
  }

 private:
  // Makes the window hold [offset, offset + n).
  bool Fill(uint64_t offset, size_t n) { return Load(offset, std::max(n, kWindow)); }

  bool Load(uint64_t offset, size_t n) {
    if (Interrupted()) {  // the walk ends as at a read error; the caller says why
      filled_ = 0;
      return false;
    }
    n = (size_t)std::min<uint64_t>(n, Size() - std::min(offset, Size()));
    buf_.resize(std::max(buf_.size(), n));
    size_t done = 0;
    while (done < n) {
      ssize_t r = pread(fd_, buf_.data() + done, n - done, (off_t)(offset + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += (size_t)r;
    }
    at_ = offset;
    filled_ = done;
    if (done == 0) return false;
    return done == n;
  }

  int fd_ = -1;
  struct stat st_ = {};
  std::unique_ptr<Sha256Job> sha_;  // of the whole file, from the open
  std::vector<uint8_t> buf_;
  uint64_t at_ = 0;
  size_t filled_ = 0;
};

// A frame as it is written: where its bytes are and its times in frames.
struct Timed {
  const WalkFrame* frame;
  int64_t dts, pts;
};

// The frames in decoding order with their times: each shown where its
// picture order count puts it; the decoding times run one frame apart,
// early enough that none comes after its presentation. A frame that would
// be shown where another is (counts that do not fit the stream) is left
// out.
std::vector<Timed> TimeFrames(const std::vector<WalkFrame>& frames, uint64_t* collided) {
  std::vector<int64_t> shown = DisplayIndices(frames);
  std::vector<Timed> out;
  std::vector<int64_t> taken;
  int64_t delay = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (std::find(taken.end() - std::min<size_t>(taken.size(), 64), taken.end(), shown[i]) != taken.end()) {
      ++*collided;
      continue;
    }
    taken.push_back(shown[i]);
    out.push_back({&frames[i], (int64_t)frames[i].decode, shown[i]});
    delay = std::max(delay, (int64_t)frames[i].decode - shown[i]);
  }
  for (Timed& t : out) t.dts -= delay;
  return out;
}

// The rebuilt file's one track, written by the tool's MP4 writer.
class Muxer {
 public:
  bool Open(const std::string& temp, const Reference& ref, int64_t start_ms, std::string* why) {
    media::Mp4Options o;
    o.layout = media::Mp4Layout::kIndexAtFront;
    o.SetCreation(start_ms);
    o.interrupted = InterruptCallback;
    tb_ = AVRational{ref.tb_num, ref.tb_den};
    duration_ = ref.frame_duration;
    if (!w_.Open(temp, o, *why) || !(st_ = w_.AddStream(ref.par.get(), tb_, *why)) || !w_.Start(*why)) return false;
    pkt_.reset(av_packet_alloc());
    if (!pkt_) *why = "out of memory";
    return pkt_ != nullptr;
  }

  bool Write(std::vector<uint8_t>& bytes, const Timed& t, std::string* why) {
    pkt_->data = bytes.data();
    pkt_->size = (int)bytes.size();
    pkt_->stream_index = st_->index;
    pkt_->flags = t.frame->key ? AV_PKT_FLAG_KEY : 0;
    pkt_->dts = av_rescale_q(t.dts * duration_, tb_, st_->time_base);
    pkt_->pts = av_rescale_q(t.pts * duration_, tb_, st_->time_base);
    pkt_->duration = av_rescale_q(duration_, tb_, st_->time_base);
    return w_.Write(pkt_.get(), *why);
  }

  bool Finish(std::string* why) { return w_.Finish(*why); }

 private:
  media::Mp4Writer w_;
  AVStream* st_ = nullptr;
  AVRational tb_{1, 1};
  int64_t duration_ = 1;
  media::PacketPtr pkt_;
};

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The reference's first frames that must decode for it to be used.
constexpr size_t kCheckedFrames = 5;

// What the reference's first frames tell: their durations and sizes.
struct Timing {
  std::vector<int64_t> steps;  // between decoding times that grow
  bool pts_before_dts = false;
  int64_t first_dts = AV_NOPTS_VALUE, min_pts = AV_NOPTS_VALUE;  // of the first frames
};

// Reads the timing of the first frames of the reference's video track and
// keeps the first few of them for the decoding check.
void ReadFrames(AVFormatContext* fc, int vi, Reference* r, Timing* timing,
                std::vector<std::shared_ptr<AVPacket>>* first) {
  media::PacketPtr pkt(av_packet_alloc());
  if (!pkt) return;
  constexpr int kTimed = 300;
  int packets = 0;
  int64_t last_dts = AV_NOPTS_VALUE;
  constexpr int64_t kSane = (int64_t)1 << 60;  // differences of times within it cannot overflow
  while (packets < kTimed && av_read_frame(fc, pkt.get()) >= 0) {
    if (pkt->stream_index == vi) {
      ++packets;
      r->largest_packet = std::max<uint64_t>(r->largest_packet, (uint64_t)std::max(pkt->size, 0));
      const int64_t dts = pkt->dts;
      if (dts != AV_NOPTS_VALUE && std::llabs(dts) < kSane) {
        if (last_dts != AV_NOPTS_VALUE && dts > last_dts) timing->steps.push_back(dts - last_dts);
        last_dts = dts;
      }
      if (pkt->pts != AV_NOPTS_VALUE && dts != AV_NOPTS_VALUE && pkt->pts < dts) timing->pts_before_dts = true;
      if (packets == 1) timing->first_dts = dts;
      if (pkt->pts != AV_NOPTS_VALUE && std::llabs(pkt->pts) < kSane &&
          (timing->min_pts == AV_NOPTS_VALUE || pkt->pts < timing->min_pts))
        timing->min_pts = pkt->pts;
      if (first->size() < kCheckedFrames)
        if (AVPacket* kept = av_packet_clone(pkt.get()))
          first->emplace_back(kept, [](AVPacket* p) { av_packet_free(&p); });
    }
    av_packet_unref(pkt.get());
  }
}

// Decodes the reference's first frames on one thread: empty when every one
// decodes, else why not.
std::string DecodeFrames(const AVCodecParameters* par, const std::vector<std::shared_ptr<AVPacket>>& packets) {
  media::LogCapture log;  // the decoder's lines are not the reason
  const AVCodec* dec = avcodec_find_decoder(par->codec_id);
  media::CodecPtr cc(dec ? avcodec_alloc_context3(dec) : nullptr);
  if (cc) cc->thread_count = 1;  // five frames: threads would cost more than they save
  if (!cc || avcodec_parameters_to_context(cc.get(), par) < 0 || avcodec_open2(cc.get(), dec, nullptr) < 0)
    return "has codec parameters no decoder takes";
  media::FramePtr frame(av_frame_alloc());
  if (!frame) return "out of memory";
  int decoded = 0, errors = 0;
  auto receive = [&] {
    while (avcodec_receive_frame(cc.get(), frame.get()) >= 0) {
      ++decoded;
      if (frame->decode_error_flags) ++errors;
    }
  };
  for (const std::shared_ptr<AVPacket>& p : packets) {
    if (avcodec_send_packet(cc.get(), p.get()) < 0) ++errors;
    receive();
  }
  avcodec_send_packet(cc.get(), nullptr);
  receive();
  if (decoded == 0) return "has no frame that decodes";
  if (errors > 0) return "has frames that decode with errors";
  return "";
}

// The audio track's parameters and the sizes of its frames, when it is AAC.
void TakeAudio(AVStream* as, Reference* r) {
  const AVCodecParameters* cp = as->codecpar;
  if (cp->codec_id != AV_CODEC_ID_AAC || cp->sample_rate <= 0 || cp->ch_layout.nb_channels <= 0 ||
      cp->extradata_size <= 0)
    return;
  AudioTrack& a = r->audio_track;
  a.sample_rate = cp->sample_rate;
  a.channels = cp->ch_layout.nb_channels;
  a.frame_size = cp->frame_size > 0 ? cp->frame_size : 1024;
  a.bit_rate = cp->bit_rate;
  for (int i = 0, n = avformat_index_get_entries_count(as); i < n; ++i)
    if (const AVIndexEntry* e = avformat_index_get_entry(as, i)) {
      const uint64_t size = (uint64_t)std::max(e->size, 0);
      a.min_packet = a.min_packet == 0 ? size : std::min(a.min_packet, size);
      a.max_packet = std::max(a.max_packet, size);
    }
  if (a.max_packet == 0) return;
  AVCodecParameters* par = avcodec_parameters_alloc();
  if (!par || avcodec_parameters_copy(par, cp) < 0) {
    avcodec_parameters_free(&par);
    return;
  }
  a.par.reset(par, [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
}

// Where the audio's frames fall against the video's first time shown: its
// first frame's time, in samples from it, modulo the frame length (the
// encoder's priming puts it before).
void TakeAudioPhase(AVStream* as, const AVStream* vs, const Timing& timing, Reference* r) {
  AudioTrack& a = r->audio_track;
  const AVIndexEntry* first = avformat_index_get_entry(as, 0);
  if (!first || timing.min_pts == AV_NOPTS_VALUE || a.frame_size <= 0 || as->time_base.num <= 0 ||
      as->time_base.den <= 0)
    return;
  const int64_t audio = av_rescale_q(first->timestamp, as->time_base, AVRational{1, a.sample_rate});
  const int64_t video = av_rescale_q(timing.min_pts, vs->time_base, AVRational{1, a.sample_rate});
  const int64_t f = a.frame_size;
  a.phase = (((audio - video) % f) + f) % f;
}

bool TakeCodec(const AVCodecParameters* cp, Reference* r, std::string* err) {
  if (cp->codec_id == AV_CODEC_ID_H264) {
    r->codec = Codec::kH264;
    r->codec_name = "h264";
  } else if (cp->codec_id == AV_CODEC_ID_HEVC) {
    r->codec = Codec::kH265;
    r->codec_name = "hevc";
  } else {
    *err = std::string("holds ") + avcodec_get_name(cp->codec_id) + " video, not H.264 or H.265";
    return false;
  }
  const size_t n = (size_t)std::max(cp->extradata_size, 0);
  r->length_size = LengthSizeOf(r->codec, cp->extradata, n);
  if (r->length_size != 1 && r->length_size != 2 && r->length_size != 4) {
    *err = "has no usable codec parameters (avcC / hvcC) in its video track";
    return false;
  }
  r->parameter_sets = ParameterSetsOf(r->codec, cp->extradata, n);
  if (r->parameter_sets.size() < 2) {
    *err = "has codec parameters without their parameter sets";
    return false;
  }
  if (cp->width <= 0 || cp->height <= 0) {
    *err = "has a video track without a picture size";
    return false;
  }
  r->width = cp->width;
  r->height = cp->height;
  AVCodecParameters* par = avcodec_parameters_alloc();
  if (!par || avcodec_parameters_copy(par, cp) < 0) {
    avcodec_parameters_free(&par);
    *err = "out of memory";
    return false;
  }
  r->par.reset(par, [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
  return true;
}

// The frame duration: the median step of the first decoding times, from a
// millisecond to a minute (a recording of one picture a minute); a rate
// varies when steps differ from it by more than a tenth.
bool TakeTiming(const AVStream* vs, Timing& timing, Reference* r, std::string* err) {
  std::vector<int64_t>& steps = timing.steps;
  if (!steps.empty()) {
    std::vector<int64_t> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    r->frame_duration = sorted[sorted.size() / 2];
    size_t off = 0;
    for (int64_t s : steps) off += std::llabs(s - r->frame_duration) * 10 > r->frame_duration;
    r->variable_rate = off * 10 > steps.size();
  } else if (vs->avg_frame_rate.num > 0 && vs->avg_frame_rate.den > 0) {
    r->frame_duration = av_rescale_q(1, av_inv_q(vs->avg_frame_rate), vs->time_base);
  }
  const double seconds = (double)r->frame_duration * r->tb_num / r->tb_den;
  if (r->frame_duration <= 0 || !(seconds >= 0.001 && seconds <= 60)) {
    *err = r->frame_duration <= 0
               ? "has no frame rate to give"
               : "has a frame duration of " + std::to_string(r->frame_duration) + " ticks, no camera's frame rate";
    return false;
  }
  if (timing.pts_before_dts) {
    *err = "has frames shown before they are decoded (impossible times)";
    return false;
  }
  // How many frames its first frame is decoded before the first is shown.
  if (timing.first_dts != AV_NOPTS_VALUE && std::llabs(timing.first_dts) < ((int64_t)1 << 60) &&
      timing.min_pts != AV_NOPTS_VALUE && timing.min_pts >= timing.first_dts) {
    const int64_t frames = (timing.min_pts - timing.first_dts + r->frame_duration / 2) / r->frame_duration;
    if (frames <= 64) r->reorder_frames = frames;
  }
  return true;
}

}  // namespace

std::string Reference::Sha256() const { return digest ? digest->Get() : ""; }

bool Reference::Decodes(std::string* err) const {
  if (!decoding) return true;
  const std::string& why = decoding->get();
  if (why.empty()) return true;
  if (err) *err = why;
  return false;
}

double Reference::Fps() const {
  // A step of 3600 in a 1/90000 time base gives 25; an unset duration gives 0 rather than a
  // division by zero.
  return frame_duration > 0 ? (double)tb_den / ((double)tb_num * (double)frame_duration) : 0;
}

WalkParams ParamsOf(const Reference& ref) {
  WalkParams p;
  p.codec = ref.codec;
  p.length_size = ref.length_size;
  p.parameter_sets = ref.parameter_sets;
  if (ref.codec == Codec::kH264 && ref.width > 0 && ref.height > 0)
    p.max_mbs = (uint32_t)(((ref.width + 15) / 16) * ((ref.height + 15) / 16));
  p.interleaved = ref.audio;
  if (ref.audio) p.max_unit = std::max<uint64_t>(4 * ref.largest_packet, 256 * 1024);
  return p;
}

bool LoadReference(const std::string& path, Reference* ref, std::string* err) {
  media::InstallMediaLog();
  struct stat st;
  std::string why;
  int fd = OpenRegular(path, &st, &why);
  if (fd < 0) {
    *err = "cannot be read: " + why;
    return false;
  }
  // Its digest, on a thread of its own while its frames are checked and
  // beyond, for whoever asks.
  auto sha = std::make_shared<Sha256Job>(fd);
  close(fd);
  media::LogCapture log;
  int rc = 0;
  media::InputPtr fc = media::OpenInput(path, &rc);
  if (!fc) {
    *err = WithLog("does not open: " + AvError(rc), log);
    return false;
  }

  // The MP4 demuxer takes the codec parameters from the index: no probing.
  int vi = av_find_best_stream(fc.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (vi < 0) {
    *err = "has no video track";
    return false;
  }
  AVStream* vs = fc.get()->streams[vi];
  Reference r;
  r.path = path;
  r.tb_num = vs->time_base.num;
  r.tb_den = vs->time_base.den;
  if (r.tb_num <= 0 || r.tb_den <= 0) {
    *err = "has a video track without a time base";
    return false;
  }
  if (!TakeCodec(vs->codecpar, &r, err)) return false;
  for (unsigned i = 0; i < fc.get()->nb_streams; ++i) {
    if (fc.get()->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !r.audio) {
      r.audio = true;
      TakeAudio(fc.get()->streams[i], &r);
    }
    if ((int)i != vi) fc.get()->streams[i]->discard = AVDISCARD_ALL;
  }
  Timing timing;
  std::vector<std::shared_ptr<AVPacket>> first;
  ReadFrames(fc.get(), vi, &r, &timing, &first);
  for (int i = 0, n = avformat_index_get_entries_count(vs); i < n; ++i)
    if (const AVIndexEntry* e = avformat_index_get_entry(vs, i))
      r.largest_packet = std::max<uint64_t>(r.largest_packet, (uint64_t)std::max(e->size, 0));
  if (!TakeTiming(vs, timing, &r, err)) return false;
  for (unsigned i = 0; i < fc.get()->nb_streams && r.audio_track.par; ++i)
    if (fc.get()->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      TakeAudioPhase(fc.get()->streams[i], vs, timing, &r);
      break;
    }
  r.digest = std::move(sha);
  // Whether its first frames decode, on a thread of its own beside the
  // work that uses the reference; Decodes() waits for the answer.
  r.decoding = std::make_shared<std::shared_future<std::string>>(std::async(
      std::launch::async, [par = r.par, first = std::move(first)] { return DecodeFrames(par.get(), first); }));
  *ref = std::move(r);
  return true;
}

namespace {

// The stages of a recovery, one per function.
struct Recovery {
  Recovery(const std::string& in, const Reference& reference, const std::string& out, const RecoverOptions& opts)
      : input(in), ref(reference), output(out), options(opts) {}

  const std::string& input;
  const Reference& ref;
  const std::string& output;
  const RecoverOptions& options;
  RecoverResult r;
  FileSource src;
  std::vector<Timed> timed;
  std::vector<AudioFrame> audio;
  std::unique_ptr<AudioTeller> teller;

  bool Fail(Outcome outcome, std::string reason) {
    r.outcome = Interrupted() ? Outcome::kInterrupted : outcome;
    r.reason = Interrupted() ? "interrupted" : std::move(reason);
    return false;
  }

  bool Read() {
    std::string why;
    if (!src.Open(input, &why)) return Fail(Outcome::kUnreadable, "cannot read " + input + ": " + why);
    if (src.Size() == 0) return Fail(Outcome::kRefused, "the file is empty");
    if (!FindMediaData(src, &r.media, &why)) return Fail(Outcome::kRefused, why);
    return true;
  }

  bool Walk() {
    WalkParams params = ParamsOf(ref);
    r.walk = WalkNalUnits(src, r.media.Spans(), params);
    if (TellsAudio()) {
      // The audio is told apart: a stretch that does not begin with it is
      // damage, and the walk again takes it so.
      params.other_data = [this](uint64_t offset, uint64_t size) { return teller->BeginsWithFrame(offset, size); };
      r.walk = WalkNalUnits(src, r.media.Spans(), params);
    }
    if (r.walk.end == WalkEnd::kReadError) {
      // A read that falls short of the length the file had when it was
      // opened: most often the file was cut meanwhile, and that is the
      // reason to give.
      std::string changed;
      return Fail(Outcome::kUnreadable,
                  "cannot read " + input + ": " + (src.ChangedSinceOpen(&changed) ? changed : r.walk.why));
    }
    // A sample the muxer cannot take (over 2 GiB) ends what is kept.
    std::vector<WalkFrame>& frames = r.walk.frames;
    for (size_t i = 0; i < frames.size(); ++i)
      if (frames[i].size > (uint64_t)INT32_MAX) {
        frames.resize(i);
        break;
      }
    uint64_t collided = 0;
    timed = TimeFrames(frames, &collided);
    r.walk.dropped += collided;
    for (const Timed& t : timed) r.keyframes += t.frame->key;
    r.frames = timed.size();
    r.seconds = (double)timed.size() * (double)ref.frame_duration * ref.tb_num / ref.tb_den;
    r.estimated_times = ref.variable_rate;
    r.reason =
        std::string("the walk ended: ") + WalkEndName(r.walk.end) + (r.walk.why.empty() ? "" : " (" + r.walk.why + ")");
    if (timed.empty())
      return Fail(Outcome::kRefused, "no frame could be recovered with the reference's codec parameters: " + r.reason);
    FindAudioFrames();
    return true;
  }

  // Whether the stretches the first walk stepped over are told apart as
  // the reference's audio: nine in ten of them at least (a stretch that is
  // not is then damage, not audio of a kind the decoder does not know).
  bool TellsAudio() {
    if (!ref.audio_track.par || !CopyFits() || r.walk.stretches.empty()) return false;
    const uint64_t base = r.media.offset;
    teller = std::make_unique<AudioTeller>(ref.audio_track,
                                           [this, base](uint64_t offset, size_t n, std::vector<uint8_t>* out) {
                                             return src.ReadAt(base + offset, n, out);
                                           });
    if (!teller->usable()) return false;
    // The stretches are told apart on several cores (the reads are plain
    // preads, safe from any thread).
    teller->TellAhead(r.walk.stretches, std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
    uint64_t runs = 0, audio_runs = 0;
    for (const WalkStretch& s : r.walk.stretches) {
      if (Interrupted()) return false;
      const std::vector<uint32_t>* sizes = nullptr;
      const AudioTeller::Told told = teller->Tell(s.offset, s.size, s.tail, &sizes);
      runs += told != AudioTeller::Told::kNothing && !s.tail;
      audio_runs += told == AudioTeller::Told::kAudio && !s.tail;
    }
    return audio_runs > 0 && audio_runs * 10 >= runs * 9;
  }

  // The audio in the stretches the walk stepped over, for the index of our
  // own (the MP4 writer's files leave it out).
  void FindAudioFrames() {
    if (!teller || !teller->usable() || r.walk.stretches.empty()) return;
    VideoClock clock;
    clock.frame_s = (double)ref.frame_duration * ref.tb_num / ref.tb_den;
    // The interleaving follows the original's decoding times: the
    // reference says how far they run before the times shown, else the
    // least that fits the frames found.
    clock.delay =
        ref.reorder_frames >= 0 ? ref.reorder_frames : (int64_t)timed.front().frame->decode - timed.front().dts;
    audio = FindAudio(*teller, r.walk.stretches, clock, &r.audio);
  }

  bool Judge() {
    if (!options.force && Exists(output)) return Fail(Outcome::kUnwritable, output + " exists (--force replaces it)");
    return true;
  }

  // The index of our own over the media data copied as it is: for a time
  // base of whole ticks a second, as recorders write.
  bool CopyFits() const {
    return ref.tb_num == 1 && ref.tb_den > 0 && ref.frame_duration > 0 && ref.frame_duration <= INT32_MAX &&
           ref.width > 0 && ref.height > 0 && ref.width <= 65535 && ref.height <= 65535 && ref.par &&
           ref.par->extradata_size > 0;
  }

  bool WriteCopy(const std::string& path) {
    Mp4Track track;
    track.hevc = ref.codec == Codec::kH265;
    track.width = ref.width;
    track.height = ref.height;
    track.timescale = (uint32_t)ref.tb_den;
    track.frame_duration = (uint32_t)ref.frame_duration;
    track.codec_record.assign(reinterpret_cast<const char*>(ref.par->extradata), (size_t)ref.par->extradata_size);
    track.creation_ms = options.start_ms;
    std::vector<Mp4Sample> samples;
    samples.reserve(timed.size());
    for (const Timed& t : timed)
      samples.push_back({r.media.offset + t.frame->offset, (uint32_t)t.frame->size, t.frame->key, t.pts});
    uint64_t from = samples.front().offset, to = samples.back().offset + samples.back().size;
    Mp4Audio a;
    if (!audio.empty()) {
      const AudioTrack& at = ref.audio_track;
      a.sample_rate = (uint32_t)at.sample_rate;
      a.channels = (uint32_t)at.channels;
      a.frame_size = (uint32_t)at.frame_size;
      a.bit_rate = (uint32_t)std::clamp<int64_t>(at.bit_rate, 0, UINT32_MAX);
      a.config.assign(reinterpret_cast<const char*>(at.par->extradata), (size_t)at.par->extradata_size);
      for (const AudioFrame& f : audio) {
        a.samples.push_back({r.media.offset + f.offset, f.size, f.time});
        from = std::min(from, a.samples.back().offset);
        to = std::max(to, a.samples.back().offset + f.size);
      }
    }
    // The writer's file was just made, empty. Truncating it anyway would
    // make the file system write the whole copy back when it is closed
    // (its guard for files rewritten in place), which costs a tenth of the
    // rebuild's time: only a file that is not empty is cut.
    int out = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (out < 0) return Fail(Outcome::kUnwritable, "cannot write " + output + ": " + strerror(errno));
    struct stat ost;
    if (fstat(out, &ost) != 0 || (ost.st_size != 0 && ftruncate(out, 0) != 0)) {
      const int e = errno;
      close(out);
      return Fail(Outcome::kUnwritable, "cannot write " + output + ": " + strerror(e));
    }
    std::string why;
    const bool ok = WriteIndexedCopy(out, src.fd(), from, to, track, samples, &why, audio.empty() ? nullptr : &a);
    if (ok) r.audio_frames = audio.size();
    if (close(out) != 0 && ok) return Fail(Outcome::kUnwritable, "cannot write " + output + ": " + strerror(errno));
    if (ok) return true;
    if (why == "the file changed while it was read")
      return Fail(Outcome::kUnreadable, "cannot read " + input + ": " + why);
    return Fail(Outcome::kUnwritable, "cannot write " + output + ": " + why);
  }

  bool WriteMuxed(const std::string& path) {
    std::string why;
    Muxer mux;
    if (!mux.Open(path, ref, options.start_ms, &why)) return Fail(Outcome::kUnwritable, why);
    std::vector<uint8_t> bytes;
    for (const Timed& t : timed) {
      if (Interrupted()) return Fail(Outcome::kInterrupted, "interrupted");
      if (!src.ReadAt(r.media.offset + t.frame->offset, (size_t)t.frame->size, &bytes))
        return Fail(Outcome::kUnreadable, "cannot read " + input + ": the file changed while it was read");
      if (!mux.Write(bytes, t, &why)) return Fail(Outcome::kUnwritable, why);
    }
    return mux.Finish(&why) ? true : Fail(Outcome::kUnwritable, why);
  }

  bool Write() {
    PendingFile file(output, options.force ? Existing::kReplace : Existing::kKeep);
    std::string why;
    if (!file.Open(why)) return Fail(Outcome::kUnwritable, "cannot write " + output + ": " + why);
    // The copy's digest is taken as it is written; the muxer moves its
    // index when it finishes, so its file is hashed whole afterwards.
    const bool copy = CopyFits();
    std::unique_ptr<Sha256Job> sha;
    if (copy) sha = std::make_unique<Sha256Job>(file.WriterPath(), Sha256Job::kGrowing);
    if (!(copy ? WriteCopy(file.WriterPath()) : WriteMuxed(file.WriterPath()))) return false;
    if (src.ChangedSinceOpen(&why)) return Fail(Outcome::kUnreadable, "cannot read " + input + ": " + why);
    if (Interrupted()) return Fail(Outcome::kInterrupted, "interrupted");
    if (sha) sha->WriterDone();
    r.output_sha256 = sha ? sha->Get() : Sha256File(file.WriterPath());
    // The input's digest, taken beside the walk and the copy.
    if (!src.Finish(&r.input_sha256, &why)) return Fail(Outcome::kUnreadable, "cannot read " + input + ": " + why);
    // The reference's frames were decoded meanwhile: one that does not
    // decode rebuilds nothing, and the output is discarded.
    if (!ref.Decodes(&why)) return false;
    if (!file.Commit(why)) {
      if (!options.force && Exists(output)) return Fail(Outcome::kUnwritable, output + " exists (--force replaces it)");
      return Fail(Outcome::kUnwritable, "cannot put " + output + " in place: " + why);
    }
    return true;
  }
};

}  // namespace

RecoverResult RecoverFile(const std::string& input, const Reference& ref, const std::string& output,
                          const RecoverOptions& options) {
  media::InstallMediaLog();
  media::LogCapture log;
  Recovery job(input, ref, output, options);
  if (job.Read() && job.Walk() && job.Judge() && job.Write()) job.r.outcome = Outcome::kRecovered;
  // A reference that does not decode takes the place of whatever else
  // happened: nothing is written with it.
  std::string why;
  if (!ref.Decodes(&why)) {
    job.r.outcome = Outcome::kRefused;
    job.r.reference_error = why;
    job.r.reason = "the reference " + why;
  }
  job.r.walk.frames.clear();
  job.r.walk.frames.shrink_to_fit();
  job.r.walk.stretches.clear();
  job.r.walk.stretches.shrink_to_fit();
  return std::move(job.r);
}

}  // namespace kwfs::recover
