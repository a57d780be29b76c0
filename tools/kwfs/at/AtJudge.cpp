// AtJudge.cpp: whether the moment plays in the file that holds it (the
// check's verdict at its default level), and the keyframe at or before it.
#include <algorithm>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
}

#include "at/At.h"
#include "media/MediaCheck.h"
#include "media/MediaLog.h"

namespace kwfs {
namespace {

// The presentation time, from the file's start, of the last keyframe shown
// at or before `offset`. Packets are read in decoding order up to the first
// one decoded after the moment; with B-frames a keyframe's presentation
// time is what counts.
bool KeyframeBefore(const std::string& path, Ms offset, Ms& key) {
  AVFormatContext* ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return false;
  bool found = false;
  int vi = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (vi >= 0) {
    AVStream* st = ic->streams[vi];
    const int64_t first = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    const int64_t target = first + av_rescale_q(offset, AVRational{1, 1000}, st->time_base);
    AVPacket* p = av_packet_alloc();
    int64_t best = 0;
    while (p && av_read_frame(ic, p) >= 0) {
      if (p->stream_index == vi) {
        int64_t dts = p->dts == AV_NOPTS_VALUE ? p->pts : p->dts;
        if (dts != AV_NOPTS_VALUE && dts > target) {
          av_packet_unref(p);
          break;
        }
        int64_t pts = p->pts == AV_NOPTS_VALUE ? dts : p->pts;
        if ((p->flags & AV_PKT_FLAG_KEY) && !(p->flags & AV_PKT_FLAG_CORRUPT) && pts != AV_NOPTS_VALUE &&
            pts <= target && (!found || pts > best)) {
          best = pts;
          found = true;
        }
      }
      av_packet_unref(p);
    }
    av_packet_free(&p);
    if (found) key = std::max<Ms>(0, av_rescale_q(best - first, st->time_base, AVRational{1, 1000}));
  }
  avformat_close_input(&ic);
  return found;
}

}  // namespace

void JudgeAt(std::vector<AtStream>& streams) {
  media::InstallMediaLog();
  media::JudgeOptions opt;
  for (AtStream& s : streams)
    for (AtFile& f : s.files) {
      media::MediaFacts facts = media::JudgeFile(f.path, (f.end - f.start) / 1000.0, opt);
      f.judged = true;
      f.verdict = media::VerdictName(facts.verdict);
      f.reason = facts.reason;
      f.playable_s = facts.playable_s;
      f.plays = media::Playable(facts.verdict) && f.offset < std::llround(facts.playable_s * 1000);
      if (f.plays) f.have_key = KeyframeBefore(f.path, f.offset, f.key_offset);
    }
}

}  // namespace kwfs
