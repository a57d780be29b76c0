/*
 * Adapts libav's C conventions to C++ values: the deleters run when a smart pointer lets go, and a
 * failed OpenInput leaves a code that AvError can turn into text.
 */
#include "media/Av.h"

#include <cstdio>
#include <ctime>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace kwfs::media {

std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  // An unknown code also returns negative but usually with generic text filled in, so the number
  // is written only when the buffer stayed empty.
  if (av_strerror(code, buf, sizeof buf) < 0 && buf[0] == 0) snprintf(buf, sizeof buf, "error %d", code);
  return buf;
}

void InputClose::operator()(AVFormatContext* c) const { avformat_close_input(&c); }

void OutputFree::operator()(AVFormatContext* c) const {
  if (!c) return;
  // Freeing the context does not close its file, so this must come first.
  if (c->pb && !(c->oformat && (c->oformat->flags & AVFMT_NOFILE))) avio_closep(&c->pb);
  avformat_free_context(c);
}

void PacketFree::operator()(AVPacket* p) const { av_packet_free(&p); }
void CodecFree::operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
void FrameFree::operator()(AVFrame* f) const { av_frame_free(&f); }
void DictFree::operator()(AVDictionary* d) const { av_dict_free(&d); }

InputPtr OpenInput(const std::string& path, int* rc) {
  AVFormatContext* fc = nullptr;
  int r = avformat_open_input(&fc, path.c_str(), nullptr, nullptr);
  if (rc) *rc = r;
  // The library has already freed the context on failure.
  if (r < 0) return InputPtr();
  return InputPtr(fc);
}

std::string CreationTime(int64_t ms) {
  // Floor division: -1 ms is 23:59:59.999 of the day before.
  int64_t secs = ms / 1000, frac = ms % 1000;
  // Division truncates toward zero: -1500 gives -1 and -500, corrected to -2 and 500.
  if (frac < 0) {
    frac += 1000;
    secs -= 1;
  }
  time_t t = (time_t)secs;
  struct tm tm = {};
  if (!gmtime_r(&t, &tm)) return "1970-01-01T00:00:00.000000Z";
  char buf[64];
  snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d000Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
           tm.tm_hour, tm.tm_min, tm.tm_sec, (int)frac);
  return buf;
}

}  // namespace kwfs::media
