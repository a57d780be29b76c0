// ExportRemux.cpp: the remux of an export (Export.h), with libavformat.
// Sources are remuxed one at a time, in time order, while the next few are
// opened and judged on other threads, so what is kept of the sources does
// not grow with the window; each output file is open while its stretch of
// footage lasts, and the MP4 writer's table of that file's samples grows
// with it (about 64 bytes a frame, audio frames counted).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include "export/Export.h"
#include "export/SourceFile.h"
#include "fs/AtomicFile.h"
#include "fs/Interrupt.h"
#include "fs/Outputs.h"
#include "media/Av.h"
#include "media/MediaCheck.h"
#include "media/MediaLog.h"
#include "media/Mp4Writer.h"
#include "media/Sha256.h"

namespace kwfs {

std::string OutputName(const std::string& out, size_t index) {
  if (index == 0) return out;
  size_t slash = out.find_last_of('/');
  size_t dot = out.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = out.size();
  return out.substr(0, dot) + "-" + std::to_string(index + 1) + out.substr(dot);
}

std::string StreamOutput(const std::string& out, int channel, int stream, Ms from) {
  size_t slash = out.find_last_of('/');
  size_t dot = out.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = out.size();
  std::string utc = Zone().Format(from);  // "2020-03-05T14:00:00Z"
  std::string stamp;
  for (char c : utc)
    if (c != '-' && c != ':') stamp += c;
  char tag[16];
  snprintf(tag, sizeof tag, "-C%02dS%02d-", channel, stream);
  return out.substr(0, dot) + tag + stamp + out.substr(dot);
}

namespace {

const AVRational kMsBase{1, 1000};

// The library's text, or "interrupted" when a signal stopped the call.
std::string AvError(int code) { return Interrupted() ? "interrupted" : media::AvError(code); }

using Input = media::InputPtr;
using Packet = media::PacketPtr;

// What an output needs to know of its codec, to tell when a source cannot go
// on in the same track.
bool SameVideo(const AVCodecParameters* a, const AVCodecParameters* b) {
  return a->codec_id == b->codec_id && a->width == b->width && a->height == b->height &&
         a->extradata_size == b->extradata_size &&
         (a->extradata_size == 0 || memcmp(a->extradata, b->extradata, (size_t)a->extradata_size) == 0);
}

// Why the MP4 writer cannot take a video track with these parameters, or
// empty when it can.
std::string UnwritableVideo(const AVCodecParameters* v) {
  if (v->codec_id == AV_CODEC_ID_NONE) return "its video track names no codec";
  if (v->width <= 0 || v->height <= 0) return "its video track has no picture size";
  return "";
}

// Why the MP4 writer cannot take an audio track with these parameters (its
// header would be refused, or its sound would not play), or empty when it
// can.
std::string UnwritableAudio(const AVCodecParameters* a) {
  if (a->sample_rate <= 0) return "its audio track has no sample rate";
  if (a->ch_layout.nb_channels <= 0) return "its audio track has no channels";
  return "";
}

// How a write went: a source's footage the writer refuses is left out; an
// output that cannot be written stops the export.
enum class Wrote { kOk, kRefused, kFailed };

// One output file while it is written.
class Output {
 public:
  ~Output() { Abandon(); }

  Wrote Open(const ExportOptions& opt, const std::string& target, const AVCodecParameters* video,
             const AVCodecParameters* audio, Ms origin, std::string& err) {
    target_ = target;
    file_ = std::make_unique<PendingFile>(target, opt.force ? Existing::kReplace : Existing::kKeep);
    std::string why;
    if (!file_->Open(why)) {
      err = "cannot write " + target + ": " + why;
      return Wrote::kFailed;
    }
    temp_ = file_->TempPath();
    origin_ = origin;
    char tag[16];
    snprintf(tag, sizeof tag, "C%02dS%02d", opt.channel, opt.stream);
    media::Mp4Options mo;
    mo.layout = media::Mp4Layout::kIndexAtFront;  // plays while still being copied
    mo.SetCreation(origin);
    mo.tags = {
        {"title", tag}, {"kwfs_channel", std::to_string(opt.channel)}, {"kwfs_stream", std::to_string(opt.stream)}};
    mo.interrupted = InterruptCallback;
    if (!writer_.Open(file_->WriterPath(), mo, err)) return Wrote::kFailed;
    vs_ = writer_.AddStream(video, AVRational{1, 90000}, err);
    if (!vs_) return Wrote::kFailed;
    if (audio) {
      as_ = writer_.AddStream(audio, AVRational{1, audio->sample_rate > 0 ? audio->sample_rate : 48000}, err);
      if (!as_) return Wrote::kFailed;
    }
    if (!writer_.Start(err)) {
      // The writer's refusal of a track is the source's fault; a file that
      // cannot be opened or written is the output's.
      const AVFormatContext* c = writer_.context();
      bool refused = !Interrupted() && c && c->pb && c->pb->error == 0;
      if (Interrupted()) err = "interrupted";
      if (refused) err = "the MP4 writer refuses its footage: " + err;
      return refused ? Wrote::kRefused : Wrote::kFailed;
    }
    info_.path = target;
    info_.start = origin;
    info_.width = video->width;
    info_.height = video->height;
    info_.codec = avcodec_get_name(video->codec_id);
    info_.audio = audio != nullptr;
    return Wrote::kOk;
  }

  AVStream* video() const { return vs_; }
  AVStream* audio() const { return as_; }
  Ms origin() const { return origin_; }
  const AVCodecParameters* params() const { return vs_->codecpar; }

  // The packet with its times already in the output's time base of `st`.
  bool Write(AVPacket* p, AVStream* st, std::string& err) {
    p->stream_index = st->index;
    if (st == vs_) {
      ++info_.frames;
      last_video_dts_ = p->dts;
    }
    if (writer_.Write(p, err)) return true;
    if (Interrupted()) err = "interrupted";
    return false;
  }

  // Finishes the file and gives it its name; the output's description
  // goes to `out`.
  bool Finish(Ms end, ExportOutput& out, std::string& err) {
    if (!writer_.Finish(err) || Interrupted()) {
      if (Interrupted()) err = "interrupted";
      return false;
    }
    // Without --force a name another run took meanwhile stays as it is.
    std::string why;
    if (!file_->Commit(why)) {
      err = why == "exists" ? target_ + " exists (--force replaces it)" : "cannot write " + target_ + ": " + why;
      if (Interrupted()) err = "interrupted";
      return false;
    }
    file_.reset();
    temp_.clear();
    struct stat st;
    info_.bytes = stat(target_.c_str(), &st) == 0 ? (uint64_t)st.st_size : 0;
    info_.end = end;
    out = info_;
    return true;
  }

  // Drops what was written (a failure or an interrupt): no partial file.
  void Abandon() {
    writer_.Abandon();
    file_.reset();  // removes the temporary file of an unfinished output
    temp_.clear();
  }

  int64_t last_video_dts() const { return last_video_dts_; }

 private:
  media::Mp4Writer writer_;
  AVStream* vs_ = nullptr;
  AVStream* as_ = nullptr;
  std::string target_, temp_;
  std::unique_ptr<PendingFile> file_;  // the temporary file, named target_ when complete
  Ms origin_ = 0;
  int64_t last_video_dts_ = INT64_MIN;
  ExportOutput info_;
};

// What becomes of one packet of a source.
enum class Sort {
  kSkip,  // not wanted (another track, corrupt, priming, before the group of pictures of the window's start)
  kHold,  // before the window, but in the group of pictures that holds its start
  kTake,  // in the window: written (after what was held)
  kStop,  // the window's end is reached
};

// What reading a source came to.
enum class Step { kNext, kDone, kStop };

// A source while it is read.
struct Reader {
  explicit Reader(ExportSource& source) : s(source) {}
  ExportSource& s;
  AVStream* vst = nullptr;
  AVStream* ast = nullptr;
  int vi = -1, ai = -1;
  int64_t zero = 0;  // the file's video start, which the name's start stands for
  Ms before = 0;     // the end of what earlier sources wrote
  bool first_audio = true;
  bool need_key = true;  // a source's packets are written from a keyframe on
  bool in_window = false;
  std::vector<Packet> held;
};

class Remux {
 public:
  Remux(const ExportOptions& opt, std::vector<ExportSource>& sources, ExportResult& r)
      : opt_(opt), sources_(sources), earliest_from_(sources.size() + 1, INT64_MAX), r_(r) {
    // The earliest start from each source on, once for the whole remux.
    for (size_t i = sources.size(); i-- > 0;) earliest_from_[i] = std::min(earliest_from_[i + 1], sources[i].start);
  }

  int Run() {
    int status = Remuxed();
    // The outputs' hashes, made on other threads while the remux went on.
    for (size_t i = 0; i < hashes_.size(); ++i) r_.outputs[i].sha256 = hashes_[i].get();
    return status;
  }

 private:
  int Remuxed() {
    packet_.reset(av_packet_alloc());
    if (!packet_) return Fail("out of memory");
    for (const ExportSource& s : sources_) total_ += s.length;
    if (opt_.keep_gaps) {
      std::string why = AudioAgainstKeptGaps();
      if (!why.empty()) {
        r_.error = why;
        return kExitUsage;
      }
    }
    for (size_t i = 0; i < sources_.size(); ++i) {
      if (Interrupted()) return Fail("interrupted");
      Step step = Source(i);
      if (step == Step::kStop) return kExitFailed;
      if (step == Step::kDone) break;
    }
    if (Interrupted()) return Fail("interrupted");
    if (out_ && !Close()) return kExitFailed;
    NoteChanged();
    NoteGaps();
    NoteMissing();
    bool changed = std::any_of(sources_.begin(), sources_.end(), [](const ExportSource& s) { return s.changed; });
    if (r_.outputs.empty() || !r_.missing.empty() || changed) return kExitFindings;
    return kExitOk;
  }

  int Fail(const std::string& why) {
    if (out_) out_->Abandon();
    out_.reset();
    r_.error = Interrupted() ? "interrupted" : why;
    return kExitFailed;
  }

  // Played back to back, the sound drifts from the picture after every
  // jump: a stream with audio cannot keep its gaps as jumps. Known before
  // anything is written, from the index of the sources alone.
  std::string AudioAgainstKeptGaps() {
    for (const ExportSource& s : sources_) {
      if (Interrupted()) return "";
      media::MediaFacts f = media::JudgeFile(s.path, 0, media::JudgeOptions{});
      if (f.audio)
        return "--gaps keep cannot be used for a stream with audio: played back to back, the sound would drift "
               "from the picture after every gap (" +
               s.path + " has audio); use --gaps split";
    }
    return "";
  }

  // Reads one source into the outputs: opens it once, hashes it while it
  // is judged and remuxed, and tells whether it changed meanwhile. The
  // next sources are opened, judged and their indexes loaded on other
  // threads meanwhile.
  Step Source(size_t index) {
    ExportSource& s = sources_[index];
    Prepared ready;
    if (!ahead_.empty() && ahead_.front().first == index) {
      ready = ahead_.front().second.get();
      ahead_.pop_front();
    }
    // A file another program holds a lease on is waited for here, where a
    // signal stops the wait.
    if (!ready.file && (ready.held || ready.reason.empty())) ready = Prepare(s.path, s.end - s.start, true);
    for (size_t next = ahead_.empty() ? index + 1 : ahead_.back().first + 1;
         ahead_.size() < kAhead && next < sources_.size() && MayRead(next); ++next) {
      const ExportSource& n = sources_[next];
      try {
        ahead_.emplace_back(next, std::async(std::launch::async, Prepare, n.path, n.end - n.start, false));
      } catch (const std::system_error&) {
        break;  // no thread to spare: the source is made ready here when its turn comes
      }
    }
    if (!ready.file) {
      if (Interrupted()) return Fail("interrupted"), Step::kStop;
      s.verdict = "unreadable";
      s.reason = ready.reason;
      return Step::kNext;
    }
    SourceFile& file = *ready.file;
    s.verdict = ready.verdict;
    s.reason = ready.reason;
    Step step = ready.in ? Read(index, file, std::move(ready.in)) : Step::kNext;
    s.sha256 = file.FinishHash();
    std::string what;
    if (step != Step::kStop && file.ChangedSinceOpen(s.path, what)) MarkChanged(s, what);
    opened_.resize(sources_.size());
    opened_[index] = file.Identity();
    read_done_ += s.length;
    Progress(0);
    return step;
  }

  // False when the window's end is sure to be reached before source
  // `index` (it and every later one start at or after it): it is not read.
  bool MayRead(size_t index) const { return earliest_from_[index] < opt_.to; }

  // A source made ready for the remux: opened, its hash started, judged
  // and, when the judge finds it readable, opened by the demuxer. Without
  // `file`, it could not be opened (`reason`).
  struct Prepared {
    std::unique_ptr<SourceFile> file;
    std::string verdict, reason;
    Input in;           // null: the source is not read (`verdict` and `reason` say why)
    bool held = false;  // not opened: another program holds a lease on it
  };

  // Runs on any thread: touches nothing of the remux. Waits for a file
  // another program holds a lease on only when `wait` says so.
  static Prepared Prepare(const std::string& path, Ms named, bool wait) {
    Prepared p;
    auto file = std::make_unique<SourceFile>();
    if (!file->Open(path, p.reason, wait, &p.held)) return p;
    file->StartHash();
    if (Judge(named, *file, p.verdict, p.reason)) p.in = OpenInput(path, *file, p.verdict, p.reason);
    p.file = std::move(file);
    return p;
  }

  // The check's verdict decides what is read: a file that does not open (no
  // index, not a recording, empty) is left out, and named. False then.
  static bool Judge(Ms named, SourceFile& file, std::string& verdict, std::string& reason) {
    media::MediaFacts facts = media::JudgeFile(file.JudgePath(), (double)named / 1000.0, media::JudgeOptions{});
    verdict = media::VerdictName(facts.verdict);
    reason = facts.reason;
    if (facts.verdict == media::Verdict::kNoIndex) reason += "; kwfs recover can rebuild it";
    return facts.verdict != media::Verdict::kNoIndex && facts.verdict != media::Verdict::kUnreadable &&
           facts.verdict != media::Verdict::kEmpty;
  }

  // Opens the judged file for the remux through its one open handle; null
  // (with the source's verdict and reason set) when it cannot be. The judge
  // has found what the file is; its format is tried first, without the
  // probe of every format the library knows, and the probe comes only when
  // that fails.
  static Input OpenInput(const std::string& path, SourceFile& file, std::string& verdict, std::string& reason) {
    static const AVInputFormat* mp4 = av_find_input_format("mp4");
    int rc = 0;
    for (const AVInputFormat* format : {mp4, (const AVInputFormat*)nullptr}) {
      AVIOContext* io = file.MakeIo();
      AVFormatContext* raw = io ? avformat_alloc_context() : nullptr;
      if (!raw) {
        verdict = "unreadable";
        reason = "out of memory";
        return nullptr;
      }
      avio_seek(io, 0, SEEK_SET);
      io->eof_reached = 0;
      io->error = 0;
      raw->pb = io;
      // The index gives every packet's times, size and keyframe flag: the
      // codec's parser, which would look into each packet again, is not
      // run.
      raw->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_NOPARSE;
      raw->interrupt_callback = AVIOInterruptCB{InterruptCallback, nullptr};
      rc = avformat_open_input(&raw, path.c_str(), format, nullptr);
      if (rc >= 0) return Input(raw);
      if (Interrupted()) break;
    }
    verdict = "unreadable";
    reason = "cannot open: " + AvError(rc);
    return nullptr;
  }

  // Finds the video and AAC audio tracks; false (the source left out) when
  // there is no video track the writer can take.
  bool Tracks(Reader& rd, AVFormatContext* ic) {
    rd.vi = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    std::string why = rd.vi < 0 ? "no video track" : UnwritableVideo(ic->streams[rd.vi]->codecpar);
    if (!why.empty()) {
      rd.s.reason = why;
      rd.s.left_out = true;
      return false;
    }
    // The sound goes with the video only when the writer can take it;
    // otherwise the video goes out without it, and the source says why.
    for (unsigned k = 0; k < ic->nb_streams; ++k)
      if (ic->streams[k]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
          ic->streams[k]->codecpar->codec_id == AV_CODEC_ID_AAC) {
        std::string bad = UnwritableAudio(ic->streams[k]->codecpar);
        if (bad.empty())
          rd.ai = (int)k;
        else
          rd.s.reason += std::string(rd.s.reason.empty() ? "" : "; ") + bad + "; its video is used without sound";
        break;
      }
    rd.vst = ic->streams[rd.vi];
    rd.ast = rd.ai >= 0 ? ic->streams[rd.ai] : nullptr;
    rd.before = written_end_;
    return true;
  }

  // The file's own time zero: the time its first frame is shown, which its
  // name's start stands for. An encoder's file without an edit list shows
  // its first frame a reorder delay after zero, and the demuxer does not
  // know it before reading: the first keyframe read says it. True when `p`
  // holds the file's first video packet, to go on with; the packets of
  // other tracks read before it are kept in `early`, in their order.
  bool FindZero(Reader& rd, AVFormatContext* ic, AVPacket* p, std::vector<Packet>& early) {
    rd.zero = rd.vst->start_time != AV_NOPTS_VALUE ? rd.vst->start_time : 0;
    int rc;
    while ((rc = av_read_frame(ic, p)) >= 0 && p->stream_index != rd.vi) {
      early.emplace_back(av_packet_clone(p));
      av_packet_unref(p);
    }
    if (rc < 0) return false;
    if ((p->flags & AV_PKT_FLAG_KEY) && p->pts != AV_NOPTS_VALUE) rd.zero = p->pts;
    return true;
  }

  // Reads the source's packets of the window into the outputs.
  Step Read(size_t index, SourceFile& file, Input in) {
    ExportSource& s = sources_[index];
    Reader rd(s);
    if (!Tracks(rd, in.get())) return Step::kNext;
    AVPacket* p = packet_.get();
    std::vector<Packet> early;
    bool have = FindZero(rd, in.get(), p, early);
    if (have && s.start < opt_.from) {
      early.clear();
      av_packet_unref(p);
      have = SeekToWindow(rd, in.get(), p);
    }
    Step step;
    for (Packet& q : early)
      if (q && !Handle(rd, index, q.get(), step)) return step;
    for (;; have = false) {
      if (Interrupted()) return Fail("interrupted"), Step::kStop;
      int rc = have ? 0 : av_read_frame(in.get(), p);
      if (rc < 0) {
        if (rc != AVERROR_EOF && !Interrupted()) s.reason = "stopped reading: " + AvError(rc);
        return Interrupted() ? (Fail("interrupted"), Step::kStop) : Step::kNext;
      }
      std::unique_ptr<AVPacket, void (*)(AVPacket*)> unref(p, av_packet_unref);
      Progress(file.BytesRead());
      if (!Handle(rd, index, p, step)) return step;
    }
  }

  // Sorts one packet and does what its sort says. False when the source's
  // reading ends here, with what comes next in `step`.
  bool Handle(Reader& rd, size_t index, AVPacket* p, Step& step) {
    switch (SortPacket(rd, p)) {
      case Sort::kSkip: return true;
      case Sort::kHold: rd.held.emplace_back(av_packet_clone(p)); return true;
      case Sort::kStop: {
        bool rest_after = std::all_of(sources_.begin() + (long)index + 1, sources_.end(),
                                      [&](const ExportSource& o) { return o.start >= opt_.to; });
        step = rest_after ? Step::kDone : Step::kNext;
        return false;
      }
      case Sort::kTake: break;
    }
    Wrote w = TakeHeld(rd);
    if (w == Wrote::kOk) w = Take(rd, p);
    step = w == Wrote::kFailed ? Step::kStop : Step::kNext;
    return w == Wrote::kOk;
  }

  // Puts the source at the last keyframe shown at or before the window's
  // start. A seek finds the last keyframe whose decoding time is at or
  // before a time; without an edit list a keyframe is shown a reorder delay
  // after it is decoded, so that keyframe may be shown after the window's
  // start, and the seek steps back before it until it is not. True when
  // `p` holds the first packet to go on with (read while looking).
  bool SeekToWindow(Reader& rd, AVFormatContext* ic, AVPacket* p) {
    int64_t target = rd.zero + av_rescale_q(opt_.from - rd.s.start, kMsBase, rd.vst->time_base);
    for (int tries = 0;; ++tries) {
      if (av_seek_frame(ic, rd.vi, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
      int rc;
      while ((rc = av_read_frame(ic, p)) >= 0 && p->stream_index != rd.vi) av_packet_unref(p);
      if (rc < 0) return false;
      bool shown_after = (p->flags & AV_PKT_FLAG_KEY) && p->dts != AV_NOPTS_VALUE && Wall(rd, p, false) > opt_.from;
      // No earlier keyframe (the seek came back to the same one): the
      // file's first is the best there is.
      if (!shown_after || p->dts - 1 >= target || tries == 16) return true;
      target = p->dts - 1;
      av_packet_unref(p);
    }
  }

  // Sorts one packet (Sort above).
  Sort SortPacket(Reader& rd, AVPacket* p) {
    ExportSource& s = rd.s;
    if (p->flags & AV_PKT_FLAG_CORRUPT) {
      if (s.verdict == "ok") {
        s.verdict = "truncated";
        s.reason = "its data ends early (a packet flagged corrupt); the packets before it are used";
      }
      return Sort::kSkip;
    }
    bool video = p->stream_index == rd.vi;
    if (p->stream_index == rd.ai &&
        (rd.first_audio || (p->flags & AV_PKT_FLAG_DISCARD) || (p->pts != AV_NOPTS_VALUE && p->pts < 0))) {
      rd.first_audio = false;  // the encoder's priming at the head of every source
      return Sort::kSkip;
    }
    if (!video && p->stream_index != rd.ai) return Sort::kSkip;
    if (video && Wall(rd, p, true) >= opt_.to) return Sort::kStop;
    if (rd.in_window) return Sort::kTake;
    // Before the window only the group of pictures that holds its start is
    // wanted: the packets since the last keyframe shown at or before it,
    // until a frame is shown in the window.
    if (video && Wall(rd, p, false) >= opt_.from) {
      rd.in_window = true;
      return Sort::kTake;
    }
    if (video && (p->flags & AV_PKT_FLAG_KEY)) rd.held.clear();
    return video || !rd.held.empty() ? Sort::kHold : Sort::kSkip;
  }

  Wrote TakeHeld(Reader& rd) {
    for (Packet& q : rd.held) {
      Wrote w = q ? Take(rd, q.get()) : Wrote::kOk;
      if (w != Wrote::kOk) return w;
    }
    rd.held.clear();
    return Wrote::kOk;
  }

  // The wall-clock time of a video packet's decoding (`dts`) or presentation.
  Ms Wall(const Reader& rd, const AVPacket* p, bool dts) const {
    int64_t t = dts ? (p->dts != AV_NOPTS_VALUE ? p->dts : p->pts) : (p->pts != AV_NOPTS_VALUE ? p->pts : p->dts);
    if (t == AV_NOPTS_VALUE) return rd.s.start;
    return rd.s.start + av_rescale_q(t - rd.zero, rd.vst->time_base, kMsBase);
  }

  // Writes one packet of the window.
  Wrote Take(Reader& rd, AVPacket* p) {
    ExportSource& s = rd.s;
    if (p->stream_index == rd.ai) return WriteAudio(s, rd.ast, rd.zero, rd.vst->time_base, p);
    if (p->dts == AV_NOPTS_VALUE && p->pts == AV_NOPTS_VALUE) return Wrote::kOk;
    AVStream* vst = rd.vst;
    Ms wall_pts = Wall(rd, p, false);
    Ms frame = p->duration > 0 ? av_rescale_q(p->duration, vst->time_base, kMsBase) : 0;
    bool key = (p->flags & AV_PKT_FLAG_KEY) != 0;
    if (out_ && !opt_.keep_gaps && key && wall_pts - written_end_ > opt_.min_gap) {
      // A stretch without footage: what follows goes into a file of its own.
      r_.gaps.push_back({written_end_, wall_pts});
      if (!Close()) return Wrote::kFailed;
    }
    if (out_ && key && !SameVideo(out_->params(), vst->codecpar) && !Close()) return Wrote::kFailed;
    // Footage already written (files that overlap after a clock jump): a
    // frame shown before the end of what earlier sources wrote is not
    // written again. Half a frame of slack keeps the rounding of two time
    // bases from dropping a frame.
    if (out_ && wall_pts + frame / 2 < rd.before) {
      NoteOverlap(s, wall_pts, frame);
      rd.need_key = true;
      return Wrote::kOk;
    }
    if (rd.need_key && !key) return Wrote::kOk;
    rd.need_key = false;
    if (!out_) {
      Wrote w = Open(s, vst->codecpar, rd.ast ? rd.ast->codecpar : nullptr, wall_pts);
      if (w != Wrote::kOk) return w;
    } else if (opt_.keep_gaps && wall_pts - written_end_ > opt_.min_gap) {
      r_.gaps.push_back({written_end_, wall_pts});
    }
    if (!WriteVideo(s, vst, rd.zero, p)) return Wrote::kFailed;
    Ms end = wall_pts + frame;
    if (!s.used || wall_pts < s.used_from) s.used_from = wall_pts;
    s.used = true;
    s.used_to = std::max(s.used_to, end);
    written_end_ = std::max(written_end_, end);
    last_source_ = &s;
    return Wrote::kOk;
  }

  int64_t OutDts(const ExportSource& s, AVStream* st, int64_t zero, int64_t ts) const {
    int64_t shift = av_rescale_q(s.start - out_->origin(), kMsBase, out_->video()->time_base);
    return av_rescale_q(ts - zero, st->time_base, out_->video()->time_base) + shift;
  }

  bool WriteVideo(ExportSource& s, AVStream* st, int64_t zero, AVPacket* p) {
    int64_t dts = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
    int64_t pts = p->pts != AV_NOPTS_VALUE ? p->pts : dts;
    int64_t odts = OutDts(s, st, zero, dts);
    int64_t opts = OutDts(s, st, zero, pts);
    // Decoding times rise strictly, whatever the rounding of two time bases.
    if (odts <= out_->last_video_dts()) odts = out_->last_video_dts() + 1;
    if (opts < odts) opts = odts;
    p->dts = odts;
    p->pts = opts;
    p->duration = av_rescale_q(p->duration, st->time_base, out_->video()->time_base);
    std::string err;
    if (!out_->Write(p, out_->video(), err)) return Fail(err), false;
    return true;
  }

  Wrote WriteAudio(ExportSource& s, AVStream* st, int64_t zero, AVRational video_base, AVPacket* p) {
    if (!out_ || !out_->audio() || p->pts == AV_NOPTS_VALUE) return Wrote::kOk;
    // The file's zero in the audio's time base.
    int64_t zero_a = av_rescale_q(zero, video_base, st->time_base);
    Ms wall = s.start + av_rescale_q(p->pts - zero_a, st->time_base, kMsBase);
    if (wall < out_->origin() || wall >= opt_.to) return Wrote::kOk;
    AVRational ob = out_->audio()->time_base;
    int64_t shift = av_rescale_q(s.start - out_->origin(), kMsBase, ob);
    int64_t ts = av_rescale_q(p->pts - zero_a, st->time_base, ob) + shift;
    if (ts <= last_audio_) return Wrote::kOk;  // already written (overlapping files)
    last_audio_ = ts;
    p->pts = p->dts = ts;
    p->duration = av_rescale_q(p->duration, st->time_base, ob);
    std::string err;
    if (!out_->Write(p, out_->audio(), err)) return Fail(err), Wrote::kFailed;
    return Wrote::kOk;
  }

  void NoteOverlap(const ExportSource& s, Ms wall, Ms frame) {
    if (!r_.overlaps.empty() && r_.overlaps.back().skipped == s.path) {
      r_.overlaps.back().end = std::max(r_.overlaps.back().end, wall + frame);
      return;
    }
    r_.overlaps.push_back({wall, wall + frame, last_source_ ? last_source_->path : "", s.path});
  }

  Wrote Open(ExportSource& s, const AVCodecParameters* video, const AVCodecParameters* audio, Ms origin) {
    std::string target = OutputName(opt_.out, r_.outputs.size());
    std::string exists;
    if (OutputExists(target, opt_.force, exists)) return Fail(exists), Wrote::kFailed;
    out_ = std::make_unique<Output>();
    std::string err;
    Wrote w = out_->Open(opt_, target, video, audio, origin, err);
    if (w == Wrote::kRefused) {
      // Nothing of this output was written: the source is left out, and the
      // next one starts the output again.
      out_.reset();
      s.reason = err;
      s.left_out = true;
      return w;
    }
    if (w == Wrote::kFailed) return Fail(err), w;
    last_audio_ = INT64_MIN;
    return w;
  }

  bool Close() {
    ExportOutput done;
    std::string err;
    if (!out_->Finish(written_end_, done, err)) return Fail(err), false;
    r_.outputs.push_back(done);
    hashes_.push_back(std::async(std::launch::async, Sha256File, done.path));
    out_.reset();
    return true;
  }

  void MarkChanged(ExportSource& s, const std::string& what) {
    s.changed = true;
    s.reason += std::string(s.reason.empty() ? "" : "; ") + "the file changed while the export read it: " + what;
  }

  // A source changed after its reading but before the export ended is
  // reported too: what the manifest says of it no longer holds.
  void NoteChanged() {
    for (size_t i = 0; i < sources_.size() && i < opened_.size(); ++i) {
      std::string what;
      if (!sources_[i].changed && opened_[i].st_ino != 0 && SourceFile::Changed(sources_[i].path, opened_[i], what))
        MarkChanged(sources_[i], what);
    }
  }

  // An uncovered start or end of the window is a gap like any other.
  void NoteGaps() {
    if (r_.outputs.empty()) {
      r_.gaps.assign(1, ExportGap{opt_.from, opt_.to});
      return;
    }
    if (opt_.to - written_end_ > opt_.min_gap) r_.gaps.push_back({written_end_, opt_.to});
    if (r_.outputs.front().start > opt_.from) {
      if (r_.outputs.front().start - opt_.from > opt_.min_gap)
        r_.gaps.insert(r_.gaps.begin(), ExportGap{opt_.from, r_.outputs.front().start});
      r_.lead = 0;
    } else {
      r_.lead = opt_.from - r_.outputs.front().start;
    }
  }

  // Footage the names promise in the window that no output holds: each
  // source's named stretch inside the window, less what any source gave,
  // where more than the shortest gap is missing.
  void NoteMissing() {
    std::vector<std::pair<Ms, Ms>> given;
    for (const ExportSource& s : sources_)
      if (s.used) given.push_back({s.used_from, s.used_to});
    std::sort(given.begin(), given.end());
    for (ExportSource& s : sources_) {
      Ms a = std::max(s.start, opt_.from), b = std::min(s.end, opt_.to);
      for (const auto& [from, to] : given) {
        if (to <= a || from >= b) continue;
        if (from - a > opt_.min_gap) break;  // a hole before this piece
        a = std::max(a, to);
      }
      if (b - a <= opt_.min_gap) continue;
      // The end of what is missing: up to the next piece given, or b.
      Ms end = b;
      for (const auto& [from, to] : given)
        if (from > a && from < end) end = from;
      s.left_out = true;
      r_.missing.push_back({a, end, s.path, s.reason.empty() ? "no frame of it there could be read" : s.reason});
    }
  }

  void Progress(uint64_t read_of_this) {
    if (opt_.on_progress) opt_.on_progress(read_done_ + read_of_this, total_);
  }

  const ExportOptions& opt_;
  std::vector<ExportSource>& sources_;
  std::vector<Ms> earliest_from_;  // of sources_[i...]
  ExportResult& r_;
  Packet packet_;
  std::unique_ptr<Output> out_;
  Ms written_end_ = 0;
  int64_t last_audio_ = INT64_MIN;
  const ExportSource* last_source_ = nullptr;
  uint64_t total_ = 0, read_done_ = 0;
  std::vector<struct stat> opened_;               // each source as it was when opened
  std::vector<std::future<std::string>> hashes_;  // of r_.outputs, in order
  // The next sources, made ready on other threads while one is remuxed (a
  // short file is remuxed in less time than the next takes to be judged
  // and opened; a file held by another program's lease is not waited for
  // there). Last: waited for first when the remux ends early.
  static constexpr size_t kAhead = 3;
  std::deque<std::pair<size_t, std::future<Prepared>>> ahead_;  // in the order they will be read
};

}  // namespace

int RunExport(const ExportOptions& opt, std::vector<ExportSource>& sources, ExportResult& r) {
  media::InstallMediaLog();
  Remux remux(opt, sources, r);
  return remux.Run();
}

}  // namespace kwfs
