// Export's judge of a source, on any bytes: a source it calls playable opens
// again with a video track that a new MP4 file takes (the muxer writes its
// header), so one damaged source can never stop an export at its output;
// the judge reads nothing past the file's end. The sound is the export's
// own choice, outside the verdict: an AAC track is taken beside the video
// only when its parameters are whole (a sample rate and channels), as an
// export must check. The first byte gives the seconds its name says; the
// rest is the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "media/Av.h"
#include "media/MediaCheck.h"
#include "MediaFuzz.h"
#include "media/MediaLog.h"

namespace {

using namespace kwfs::media;
using kwfs::fuzz::Check;

struct Memory {
  const uint8_t* data;
  size_t size, pos = 0;
};

int Read(void* opaque, uint8_t* buf, int n) {
  Memory* m = static_cast<Memory*>(opaque);
  if (m->pos >= m->size) return AVERROR_EOF;
  const size_t k = std::min((size_t)n, m->size - m->pos);
  memcpy(buf, m->data + m->pos, k);
  m->pos += k;
  return (int)k;
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
  Memory* m = static_cast<Memory*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return (int64_t)m->size;
  int64_t base = whence == SEEK_CUR ? (int64_t)m->pos : whence == SEEK_END ? (int64_t)m->size : 0;
  int64_t to;
  if (__builtin_add_overflow(base, offset, &to) || to < 0) return AVERROR(EINVAL);
  m->pos = (size_t)to;
  return to;
}

// The header of an MP4 file with the source's video track (and its AAC
// track, as export takes it), written to memory.
bool HeaderTakes(const uint8_t* data, size_t size) {
  Memory m{data, size};
  const int kBuf = 32 * 1024;
  uint8_t* buf = static_cast<uint8_t*>(av_malloc(kBuf));
  AVIOContext* io = avio_alloc_context(buf, kBuf, 0, &m, Read, nullptr, Seek);
  AVFormatContext* in = avformat_alloc_context();
  in->pb = io;
  in->flags |= AVFMT_FLAG_CUSTOM_IO;
  bool ok = false;
  if (avformat_open_input(&in, "memory", nullptr, nullptr) >= 0) {
    InputPtr hold(in);
    const int vi = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVFormatContext* oc = nullptr;
    if (vi >= 0 && avformat_alloc_output_context2(&oc, nullptr, "mp4", nullptr) >= 0) {
      OutputPtr out(oc);
      AVStream* v = avformat_new_stream(oc, nullptr);
      avcodec_parameters_copy(v->codecpar, in->streams[vi]->codecpar);
      v->codecpar->codec_tag = 0;
      v->time_base = AVRational{1, 90000};
      for (unsigned k = 0; k < in->nb_streams; ++k)
        if (in->streams[k]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
            in->streams[k]->codecpar->codec_id == AV_CODEC_ID_AAC && in->streams[k]->codecpar->sample_rate > 0 &&
            in->streams[k]->codecpar->ch_layout.nb_channels > 0) {
          AVStream* a = avformat_new_stream(oc, nullptr);
          avcodec_parameters_copy(a->codecpar, in->streams[k]->codecpar);
          a->codecpar->codec_tag = 0;
          a->time_base = AVRational{1, 48000};
          break;
        }
      if (avio_open_dyn_buf(&oc->pb) >= 0) {
        ok = avformat_write_header(oc, nullptr) >= 0;
        uint8_t* bytes = nullptr;
        avio_close_dyn_buf(oc->pb, &bytes);
        oc->pb = nullptr;
        av_free(bytes);
      }
    }
  } else {
    in = nullptr;  // freed by the failed open
  }
  av_freep(&io->buffer);
  avio_context_free(&io);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return kwfs::fuzz::SetUpMedia(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const double named = (double)data[0];
  JudgeStats stats;
  const MediaFacts f = JudgeBytes(data + 1, size - 1, named, JudgeOptions{}, false, &stats);
  Check(stats.furthest_read <= size - 1);
  if (Playable(f.verdict)) {
    LogCapture quiet;
    Check(HeaderTakes(data + 1, size - 1));
  }
  return 0;
}
