// ExportRemux.cpp: the remux of an export (Export.h), with libavformat.
// Sources are read one at a time, in time order, so memory does not grow
// with the window; each output file is open while its stretch of footage
// lasts.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include "fs/AtomicFile.h"
#include "export/Export.h"
#include "media/Sha256.h"
#include "media/MediaCheck.h"
#include "media/MediaLog.h"

namespace kwfs {

std::atomic<bool> g_export_interrupted{false};

namespace {

const AVRational kMsBase{1, 1000};

std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

int Interrupted(void*) { return g_export_interrupted.load() ? 1 : 0; }

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// "OUT.mp4" for the first file of an export, "OUT-2.mp4" for the second...
std::string OutputName(const std::string& out, size_t index) {
  if (index == 0) return out;
  size_t slash = out.find_last_of('/');
  size_t dot = out.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = out.size();
  return out.substr(0, dot) + "-" + std::to_string(index + 1) + out.substr(dot);
}

std::string IsoUtc(Ms t) {
  Zone utc;
  std::string text = utc.Format(t);  // "2020-03-05T14:02:00Z"
  char ms[8];
  snprintf(ms, sizeof ms, ".%03d", (int)(((t % 1000) + 1000) % 1000));
  return text.substr(0, text.size() - 1) + ms + "000Z";
}

// What an output needs to know of its codec, to tell when a source cannot go
// on in the same track.
bool SameVideo(const AVCodecParameters* a, const AVCodecParameters* b) {
  return a->codec_id == b->codec_id && a->width == b->width && a->height == b->height &&
         a->extradata_size == b->extradata_size &&
         (a->extradata_size == 0 || memcmp(a->extradata, b->extradata, (size_t)a->extradata_size) == 0);
}

// One output file while it is written.
class Output {
 public:
  ~Output() { Abandon(); }

  bool Open(const ExportOptions& opt, const std::string& target, const AVCodecParameters* video,
            const AVCodecParameters* audio, Ms origin, std::string& err) {
    target_ = target;
    file_ = std::make_unique<PendingFile>(target, opt.force ? Existing::kReplace : Existing::kKeep);
    std::string why;
    if (!file_->Open(why)) {
      err = "cannot write " + target + ": " + why;
      return false;
    }
    temp_ = file_->TempPath();
    origin_ = origin;
    if (avformat_alloc_output_context2(&oc_, nullptr, "mp4", file_->WriterPath().c_str()) < 0 || !oc_) {
      err = "cannot make an MP4 writer";
      return false;
    }
    vs_ = avformat_new_stream(oc_, nullptr);
    if (!vs_ || avcodec_parameters_copy(vs_->codecpar, video) < 0) {
      err = "cannot set up the video track";
      return false;
    }
    vs_->codecpar->codec_tag = 0;
    vs_->time_base = AVRational{1, 90000};
    if (audio) {
      as_ = avformat_new_stream(oc_, nullptr);
      if (!as_ || avcodec_parameters_copy(as_->codecpar, audio) < 0) {
        err = "cannot set up the audio track";
        return false;
      }
      as_->codecpar->codec_tag = 0;
      as_->time_base = AVRational{1, audio->sample_rate > 0 ? audio->sample_rate : 48000};
    }
    char tag[64];
    snprintf(tag, sizeof tag, "C%02dS%02d", opt.channel, opt.stream);
    av_dict_set(&oc_->metadata, "creation_time", IsoUtc(origin).c_str(), 0);
    av_dict_set(&oc_->metadata, "title", tag, 0);
    av_dict_set(&oc_->metadata, "kwfs_channel", std::to_string(opt.channel).c_str(), 0);
    av_dict_set(&oc_->metadata, "kwfs_stream", std::to_string(opt.stream).c_str(), 0);
    AVIOInterruptCB cb{Interrupted, nullptr};
    int rc = avio_open2(&oc_->pb, file_->WriterPath().c_str(), AVIO_FLAG_WRITE, &cb, nullptr);
    if (rc < 0) {
      err = "cannot write " + temp_ + ": " + AvError(rc);
      return false;
    }
    opened_ = true;
    AVDictionary* mux = nullptr;
    // The index goes to the front (plays while still being copied); every
    // metadata key is kept.
    av_dict_set(&mux, "movflags", "+faststart+use_metadata_tags", 0);
    rc = avformat_write_header(oc_, &mux);
    av_dict_free(&mux);
    if (rc < 0) {
      err = "cannot write " + temp_ + ": " + AvError(rc);
      return false;
    }
    info_.path = target;
    info_.start = origin;
    info_.width = video->width;
    info_.height = video->height;
    info_.codec = avcodec_get_name(video->codec_id);
    info_.audio = audio != nullptr;
    return true;
  }

  AVStream* video() const { return vs_; }
  AVStream* audio() const { return as_; }
  Ms origin() const { return origin_; }
  const AVCodecParameters* params() const { return vs_->codecpar; }

  // The packet with its times already in the output's time base of `st`.
  bool Write(AVPacket* p, AVStream* st, std::string& err) {
    p->stream_index = st->index;
    p->pos = -1;
    if (st == vs_) {
      ++info_.frames;
      last_video_dts_ = p->dts;
    }
    int rc = av_interleaved_write_frame(oc_, p);
    if (rc < 0) {
      err = "cannot write " + temp_ + ": " + AvError(rc);
      return false;
    }
    return true;
  }

  // Finishes the file and gives it its name; the output's description
  // goes to `out`.
  bool Finish(Ms end, ExportOutput& out, std::string& err) {
    int rc = av_write_trailer(oc_);
    if (rc >= 0)
      rc = avio_closep(&oc_->pb);
    else
      avio_closep(&oc_->pb);
    opened_ = false;
    if (rc < 0) {
      err = "cannot write " + temp_ + ": " + AvError(rc);
      return false;
    }
    std::string why;
    if (!file_->Commit(why)) {
      err = "cannot write " + target_ + ": " + why;
      return false;
    }
    file_.reset();
    temp_.clear();
    struct stat st;
    info_.bytes = stat(target_.c_str(), &st) == 0 ? (uint64_t)st.st_size : 0;
    info_.end = end;
    info_.sha256 = Sha256File(target_);
    out = info_;
    return true;
  }

  // Drops what was written (a failure or an interrupt): no partial file.
  void Abandon() {
    if (oc_) {
      if (opened_) avio_closep(&oc_->pb);
      avformat_free_context(oc_);
      oc_ = nullptr;
    }
    opened_ = false;
    file_.reset();  // removes the temporary file of an unfinished output
    temp_.clear();
  }

  int64_t last_video_dts() const { return last_video_dts_; }

 private:
  AVFormatContext* oc_ = nullptr;
  AVStream* vs_ = nullptr;
  AVStream* as_ = nullptr;
  bool opened_ = false;
  std::string target_, temp_;
  std::unique_ptr<PendingFile> file_;  // the temporary file, renamed onto target_ when complete
  Ms origin_ = 0;
  int64_t last_video_dts_ = INT64_MIN;
  ExportOutput info_;
};

class Remux {
 public:
  Remux(const ExportOptions& opt, std::vector<ExportSource>& sources, ExportResult& r)
      : opt_(opt), sources_(sources), r_(r) {}

  int Run() {
    packet_.reset(av_packet_alloc());
    if (!packet_) return Fail("out of memory");
    for (size_t i = 0; i < sources_.size() && !done_; ++i) {
      if (g_export_interrupted) return Fail("interrupted");
      if (!Source(i)) return r_.error.empty() ? Fail("interrupted") : kExitFailed;
      Progress(false);
    }
    if (g_export_interrupted) return Fail("interrupted");
    if (out_ && !Close()) return kExitFailed;
    Progress(true);
    // An uncovered end of the window is a gap like any other.
    if (r_.outputs.empty()) {
      r_.gaps.assign(1, ExportGap{opt_.from, opt_.to});
      return kExitFindings;
    }
    if (opt_.to - written_end_ > opt_.min_gap) r_.gaps.push_back({written_end_, opt_.to});
    if (r_.outputs.front().start > opt_.from) {
      if (r_.outputs.front().start - opt_.from > opt_.min_gap)
        r_.gaps.insert(r_.gaps.begin(), ExportGap{opt_.from, r_.outputs.front().start});
      r_.lead = 0;
    } else {
      r_.lead = opt_.from - r_.outputs.front().start;
    }
    return kExitOk;
  }

 private:
  int Fail(const std::string& why) {
    if (out_) out_->Abandon();
    out_.reset();
    r_.error = why;
    return kExitFailed;
  }

  // Reads one source into the outputs. False on a write failure.
  bool Source(size_t index) {
    ExportSource& s = sources_[index];
    // The check's verdict decides what is read: a file that does not open
    // (no index, not a recording, empty) is left out, and named.
    media::MediaFacts facts = media::JudgeFile(s.path, (double)(s.end - s.start) / 1000.0, media::JudgeOptions{});
    s.verdict = media::VerdictName(facts.verdict);
    s.reason = facts.reason;
    if (facts.verdict == media::Verdict::kNoIndex) s.reason += "; kwfs recover can rebuild it";
    if (facts.verdict == media::Verdict::kNoIndex || facts.verdict == media::Verdict::kUnreadable ||
        facts.verdict == media::Verdict::kEmpty)
      return true;
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return Fail("out of memory"), false;
    raw->interrupt_callback = AVIOInterruptCB{Interrupted, nullptr};
    int rc = avformat_open_input(&raw, s.path.c_str(), nullptr, nullptr);
    if (rc < 0) {
      s.verdict = "unreadable";
      s.reason = "cannot open: " + AvError(rc);
      return true;
    }
    Input in(raw);
    int vi = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vi < 0) {
      s.verdict = "unreadable";
      s.reason = "no video track";
      return true;
    }
    int ai = -1;
    for (unsigned k = 0; k < raw->nb_streams; ++k)
      if (raw->streams[k]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
          raw->streams[k]->codecpar->codec_id == AV_CODEC_ID_AAC) {
        ai = (int)k;
        break;
      }
    if (opt_.keep_gaps && ai >= 0) {
      Fail(
          "--gaps keep cannot be used for a stream with audio: played back to back, the sound would drift "
          "from the picture after every gap (" +
          s.path + " has audio); use --gaps split");
      return false;
    }
    AVStream* vst = raw->streams[vi];
    AVStream* ast = ai >= 0 ? raw->streams[ai] : nullptr;
    // The file's own time zero: its video's first presentation time, which
    // its name's start stands for.
    int64_t zero = vst->start_time != AV_NOPTS_VALUE ? vst->start_time : 0;
    if (s.start < opt_.from) {
      int64_t target = zero + av_rescale_q(opt_.from - s.start, kMsBase, vst->time_base);
      av_seek_frame(raw, vi, target, AVSEEK_FLAG_BACKWARD);  // to the keyframe at or before it
    }
    Reader rd{s, vst, ast, vi, ai, zero, written_end_, true, true, false, {}};
    AVPacket* p = packet_.get();
    for (;;) {
      if (g_export_interrupted) return false;
      rc = av_read_frame(raw, p);
      if (rc < 0) {
        if (rc != AVERROR_EOF) s.reason = "stopped reading: " + AvError(rc);
        break;
      }
      std::unique_ptr<AVPacket, void (*)(AVPacket*)> unref(p, av_packet_unref);
      if (p->flags & AV_PKT_FLAG_CORRUPT) {
        if (s.verdict == "ok") {
          s.verdict = "truncated";
          s.reason = "its data ends early (a packet flagged corrupt); the packets before it are used";
        }
        continue;
      }
      if (p->stream_index == ai &&
          (rd.first_audio || (p->flags & AV_PKT_FLAG_DISCARD) || (p->pts != AV_NOPTS_VALUE && p->pts < 0))) {
        rd.first_audio = false;  // the encoder's priming at the head of every source
        continue;
      }
      if (p->stream_index != vi && p->stream_index != ai) continue;
      if (p->stream_index == vi && Wall(rd, p, true) >= opt_.to) {
        done_ = std::all_of(sources_.begin() + (long)index + 1, sources_.end(),
                            [&](const ExportSource& o) { return o.start >= opt_.to; });
        break;
      }
      // Before the window only the group of pictures that holds its start
      // is wanted: keep the packets since the last keyframe until a packet
      // reaches the window.
      if (!rd.in_window) {
        bool video = p->stream_index == vi;
        if (video && Wall(rd, p, false) >= opt_.from) {
          rd.in_window = true;
        } else {
          if (video && (p->flags & AV_PKT_FLAG_KEY)) rd.pending.clear();
          if (video || !rd.pending.empty()) rd.pending.emplace_back(av_packet_clone(p));
          continue;
        }
        for (Packet& q : rd.pending)
          if (q && !Take(rd, q.get())) return false;
        rd.pending.clear();
      }
      if (!Take(rd, p)) return false;
    }
    return true;
  }

  // A source while it is read.
  struct Reader {
    ExportSource& s;
    AVStream* vst;
    AVStream* ast;
    int vi, ai;
    int64_t zero;  // the file's video start, which the name's start stands for
    Ms before;     // the end of what earlier sources wrote
    bool first_audio = true;
    bool need_key = true;  // a source's packets are written from a keyframe on
    bool in_window = false;
    std::vector<Packet> pending;
  };

  // The wall-clock time of a video packet's decoding (`dts`) or presentation.
  Ms Wall(const Reader& rd, const AVPacket* p, bool dts) const {
    int64_t t = dts ? (p->dts != AV_NOPTS_VALUE ? p->dts : p->pts) : (p->pts != AV_NOPTS_VALUE ? p->pts : p->dts);
    if (t == AV_NOPTS_VALUE) return rd.s.start;
    return rd.s.start + av_rescale_q(t - rd.zero, rd.vst->time_base, kMsBase);
  }

  // Writes one packet of the window. False on a write failure.
  bool Take(Reader& rd, AVPacket* p) {
    ExportSource& s = rd.s;
    if (p->stream_index == rd.ai) return WriteAudio(s, rd.ast, rd.zero, rd.vst->time_base, p);
    if (p->dts == AV_NOPTS_VALUE && p->pts == AV_NOPTS_VALUE) return true;
    AVStream* vst = rd.vst;
    Ms wall_pts = Wall(rd, p, false);
    Ms frame = p->duration > 0 ? av_rescale_q(p->duration, vst->time_base, kMsBase) : 0;
    bool key = (p->flags & AV_PKT_FLAG_KEY) != 0;
    if (out_ && !opt_.keep_gaps && key && wall_pts - written_end_ > opt_.min_gap) {
      // A stretch without footage: what follows goes into a file of its own.
      r_.gaps.push_back({written_end_, wall_pts});
      if (!Close()) return false;
    }
    if (out_ && key && !SameVideo(out_->params(), vst->codecpar) && !Close()) return false;
    // Footage already written (files that overlap after a clock jump): a
    // frame shown before the end of what earlier sources wrote is not
    // written again. Half a frame of slack keeps the rounding of two time
    // bases from dropping a frame.
    if (out_ && wall_pts + frame / 2 < rd.before) {
      NoteOverlap(s, wall_pts, frame);
      rd.need_key = true;
      return true;
    }
    if (rd.need_key && !key) return true;
    rd.need_key = false;
    if (!out_) {
      if (!Open(vst->codecpar, rd.ast ? rd.ast->codecpar : nullptr, wall_pts)) return false;
    } else if (opt_.keep_gaps && wall_pts - written_end_ > opt_.min_gap) {
      r_.gaps.push_back({written_end_, wall_pts});
    }
    if (!WriteVideo(s, vst, rd.zero, p)) return false;
    Ms end = wall_pts + frame;
    if (!s.used || wall_pts < s.used_from) s.used_from = wall_pts;
    s.used = true;
    s.used_to = std::max(s.used_to, end);
    written_end_ = std::max(written_end_, end);
    last_source_ = &s;
    return true;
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
    bytes_ += (uint64_t)p->size;
    return true;
  }

  bool WriteAudio(ExportSource& s, AVStream* st, int64_t zero, AVRational video_base, AVPacket* p) {
    if (!out_ || !out_->audio() || p->pts == AV_NOPTS_VALUE) return true;
    // The file's zero in the audio's time base.
    int64_t zero_a = av_rescale_q(zero, video_base, st->time_base);
    Ms wall = s.start + av_rescale_q(p->pts - zero_a, st->time_base, kMsBase);
    if (wall < out_->origin() || wall >= opt_.to) return true;
    AVRational ob = out_->audio()->time_base;
    int64_t shift = av_rescale_q(s.start - out_->origin(), kMsBase, ob);
    int64_t ts = av_rescale_q(p->pts - zero_a, st->time_base, ob) + shift;
    if (ts <= last_audio_) return true;  // already written (overlapping files)
    last_audio_ = ts;
    p->pts = p->dts = ts;
    p->duration = av_rescale_q(p->duration, st->time_base, ob);
    std::string err;
    if (!out_->Write(p, out_->audio(), err)) return Fail(err), false;
    bytes_ += (uint64_t)p->size;
    return true;
  }

  void NoteOverlap(const ExportSource& s, Ms wall, Ms frame) {
    if (!r_.overlaps.empty() && r_.overlaps.back().skipped == s.path) {
      r_.overlaps.back().end = std::max(r_.overlaps.back().end, wall + frame);
      return;
    }
    r_.overlaps.push_back({wall, wall + frame, last_source_ ? last_source_->path : "", s.path});
  }

  bool Open(const AVCodecParameters* video, const AVCodecParameters* audio, Ms origin) {
    std::string target = OutputName(opt_.out, r_.outputs.size());
    struct stat st;
    if (!opt_.force && lstat(target.c_str(), &st) == 0) return Fail(target + " exists (--force replaces it)"), false;
    out_ = std::make_unique<Output>();
    std::string err;
    if (!out_->Open(opt_, target, video, audio, origin, err)) return Fail(err), false;
    last_audio_ = INT64_MIN;
    return true;
  }

  bool Close() {
    ExportOutput done;
    std::string err;
    if (!out_->Finish(written_end_, done, err)) return Fail(err), false;
    r_.outputs.push_back(done);
    out_.reset();
    return true;
  }

  void Progress(bool last) {
    if (!opt_.progress) return;
    if (total_ == 0)
      for (const ExportSource& s : sources_) total_ += s.length;
    auto now = std::chrono::steady_clock::now();
    if (!started_) {
      t0_ = now;
      started_ = true;
    }
    double secs = std::chrono::duration<double>(now - t0_).count();
    ++sources_done_;
    if (last) {
      fprintf(stderr, "\r\033[K");
      return;
    }
    double share = sources_.empty() ? 1.0 : (double)sources_done_ / (double)sources_.size();
    int width = 30, filled = (int)(share * width);
    double rate = secs > 0 ? (double)bytes_ / secs : 0;
    double left = share > 0 ? secs / share - secs : 0;
    fprintf(stderr, "\rexporting [%.*s%*s] %.1f MiB written, %.1f MiB/s, %.0f s left\033[K", filled,
            "##############################", width - filled, "", (double)bytes_ / 1048576.0, rate / 1048576.0, left);
  }

  const ExportOptions& opt_;
  std::vector<ExportSource>& sources_;
  ExportResult& r_;
  Packet packet_;
  std::unique_ptr<Output> out_;
  Ms written_end_ = 0;
  int64_t last_audio_ = INT64_MIN;
  const ExportSource* last_source_ = nullptr;
  bool done_ = false;
  uint64_t bytes_ = 0, total_ = 0;
  size_t sources_done_ = 0;
  bool started_ = false;
  std::chrono::steady_clock::time_point t0_;
};

}  // namespace

int RunExport(const ExportOptions& opt, std::vector<ExportSource>& sources, ExportResult& r) {
  media::InstallMediaLog();
  Remux remux(opt, sources, r);
  int status = remux.Run();
  if (status == 2) return status;
  for (ExportSource& s : sources)
    if (s.used) s.sha256 = Sha256File(s.path);
  return status;
}

}  // namespace kwfs
