// Thumbs.cpp: seek to the keyframe at or before the moment, look it up in
// the cache, else decode that one picture, scale it and encode it.
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "media/MediaLog.h"
#include "serve/Thumbs.h"

namespace kwfs {
namespace {

// Turns one moment of a recording into a JPEG. MakeThumb opens the file, KeyPacket finds the
// compressed keyframe, and that packet's timestamp goes into the cache key, so even a hit costs an
// open and a seek; Decode and Encode run only on a miss. ThumbCache holds its mutex only inside
// its own methods, so slow picture work never blocks other threads' lookups. The deleters here let
// each early return free the libav objects.
struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// The first keyframe packet read after a backward seek to the moment: the
// keyframe at or before it (or the file's first one, for a moment before
// its first frame).
bool KeyPacket(AVFormatContext* ic, int vi, int64_t offset_ms, AVPacket* p) {
  AVStream* st = ic->streams[vi];
  const int64_t first = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
  // Stream timestamps need not begin at zero, so the offset counts from the stream's start. With a
  // 1/90000 time base and a start of 9000, 2000 ms becomes 9000 + 180000 = 189000.
  const int64_t target = first + av_rescale_q(offset_ms, AVRational{1, 1000}, st->time_base);
  if (av_seek_frame(ic, vi, target, AVSEEK_FLAG_BACKWARD) < 0) av_seek_frame(ic, vi, first, AVSEEK_FLAG_BACKWARD);
  while (av_read_frame(ic, p) >= 0) {
    if (p->stream_index == vi && (p->flags & AV_PKT_FLAG_KEY) && !(p->flags & AV_PKT_FLAG_CORRUPT)) return true;
    // Each rejected packet is released before the next read overwrites it. The accepted one keeps
    // its data for the caller.
    av_packet_unref(p);
  }
  return false;
}

bool Decode(AVCodecParameters* par, AVPacket* pkt, AVFrame* frame, std::string& err) {
  const AVCodec* dec = avcodec_find_decoder(par->codec_id);
  std::unique_ptr<AVCodecContext, CodecFree> ctx(avcodec_alloc_context3(dec));
  if (!dec || !ctx || avcodec_parameters_to_context(ctx.get(), par) < 0) {
    err = "no decoder for this video";
    return false;
  }
  ctx->thread_count = 1;
  // A picture of a few hundred pixels shows nothing of the deblocking.
  ctx->skip_loop_filter = AVDISCARD_ALL;
  if (avcodec_open2(ctx.get(), dec, nullptr) < 0 || avcodec_send_packet(ctx.get(), pkt) < 0) {
    err = "the keyframe does not decode";
    return false;
  }
  // A decoder that reorders pictures may hold this one back awaiting more input; the null packet
  // signals the end and releases it.
  avcodec_send_packet(ctx.get(), nullptr);  // one picture: drain it now
  if (avcodec_receive_frame(ctx.get(), frame) < 0) {
    err = "the keyframe does not decode";
    return false;
  }
  return true;
}

bool Encode(const AVFrame* src, int width, std::string& jpeg, std::string& err) {
  // 4:2:0 chroma is halved in both directions, so both sides are made even: a width of 161 gives
  // 160, and 5 is raised to 16. A 352x288 source at 160 gives a height of 130.
  int w = std::max(16, std::min(width, 1920)) & ~1;
  int h = std::max(2, (int)((int64_t)src->height * w / std::max(1, src->width))) & ~1;
  std::unique_ptr<SwsContext, SwsFree> sws(sws_getContext(src->width, src->height, (AVPixelFormat)src->format, w, h,
                                                          AV_PIX_FMT_YUVJ420P, SWS_AREA, nullptr, nullptr, nullptr));
  std::unique_ptr<AVFrame, FrameFree> dst(av_frame_alloc());
  const AVCodec* enc = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  std::unique_ptr<AVCodecContext, CodecFree> ctx(avcodec_alloc_context3(enc));
  if (!sws || !dst || !enc || !ctx) {
    err = "no JPEG encoder";
    return false;
  }
  dst->format = AV_PIX_FMT_YUVJ420P;
  dst->width = w;
  dst->height = h;
  // The buffer is sized from the format, width and height, which must be set first.
  if (av_frame_get_buffer(dst.get(), 0) < 0) {
    err = "out of memory";
    return false;
  }
  sws_scale(sws.get(), src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
  ctx->width = w;
  ctx->height = h;
  ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
  ctx->time_base = AVRational{1, 25};
  ctx->flags |= AV_CODEC_FLAG_QSCALE;
  // Fixed-quantiser mode takes quality in lambda units, hence the factor; a lower number means a
  // finer picture.
  ctx->global_quality = FF_QP2LAMBDA * 4;
  dst->quality = ctx->global_quality;
  dst->pts = 0;
  std::unique_ptr<AVPacket, PacketFree> out(av_packet_alloc());
  if (avcodec_open2(ctx.get(), enc, nullptr) < 0 || avcodec_send_frame(ctx.get(), dst.get()) < 0 ||
      avcodec_receive_packet(ctx.get(), out.get()) < 0) {
    err = "the picture does not encode";
    return false;
  }
  jpeg.assign((const char*)out->data, (size_t)out->size);
  return true;
}

}  // namespace

bool ThumbCache::Get(const std::string& key, std::string& out) {
  std::lock_guard<std::mutex> lock(m_);
  auto it = index_.find(key);
  if (it == index_.end()) return false;
  // Splicing relinks the node without copying it, so the iterator kept in index_ stays valid.
  lru_.splice(lru_.begin(), lru_, it->second);
  out = it->second->second;
  return true;
}

void ThumbCache::Put(const std::string& key, const std::string& jpeg) {
  const size_t cost = key.size() + jpeg.size();
  std::lock_guard<std::mutex> lock(m_);
  // Two threads can miss on the same key and both make the picture. The second Put stops here,
  // otherwise its bytes would be counted twice and the first node would lose its index entry.
  if (cost > max_ || index_.count(key)) return;
  while (bytes_ + cost > max_ && !lru_.empty()) {
    bytes_ -= lru_.back().first.size() + lru_.back().second.size();
    // The index entry goes before the node, because the key being erased lives in that node.
    index_.erase(lru_.back().first);
    lru_.pop_back();
  }
  lru_.emplace_front(key, jpeg);
  index_[key] = lru_.begin();
  bytes_ += cost;
}

size_t ThumbCache::Bytes() const {
  std::lock_guard<std::mutex> lock(m_);
  return bytes_;
}

size_t ThumbCache::Entries() const {
  std::lock_guard<std::mutex> lock(m_);
  return lru_.size();
}

bool MakeThumb(ThumbCache& cache, int64_t id, const std::string& path, int64_t offset_ms, int width, std::string& jpeg,
               std::string& err) {
  media::InstallMediaLog();
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
    err = "the recording does not open";
    return false;
  }
  // Ownership starts only after a successful open, since a failed one frees the context itself.
  std::unique_ptr<AVFormatContext, InputCloser> ic(raw);
  int vi = av_find_best_stream(ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
  if (vi < 0 || !pkt || !KeyPacket(ic.get(), vi, offset_ms, pkt.get())) {
    err = "no keyframe there";
    return false;
  }
  // For example "7/189000/160". The width is the one requested, before Encode adjusts it, so 160
  // and 161 are separate entries.
  std::string key = std::to_string(id) + "/" + std::to_string(pkt->pts) + "/" + std::to_string(width);
  if (cache.Get(key, jpeg)) return true;
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!frame || !Decode(ic->streams[vi]->codecpar, pkt.get(), frame.get(), err) ||
      !Encode(frame.get(), width, jpeg, err))
    return false;
  cache.Put(key, jpeg);
  return true;
}

}  // namespace kwfs
