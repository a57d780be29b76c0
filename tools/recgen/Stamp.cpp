// The frame stamp: 64 bits in an 8 x 8 grid of blocks, read back by the
// average brightness of each block's inner half.
#include "Recgen.h"

#include <algorithm>
#include <memory>

#include "media/Av.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace recgen {
namespace {

// Writes a time into the corner of a luma plane as black and white blocks, and reads it back from
// decoded video. DrawStamp packs the value and its check into one word and paints a block per bit;
// ReadStamp measures the same blocks and accepts the word only if the check agrees. ReadStamps
// runs a whole file through the decoder, calls ReadStamp on the frames that come out and sorts
// them by time. Both sides derive the block size from the picture size, so a scaled or cropped
// picture may not read back.
constexpr int kGrid = 8;
// Room for 48 bits of milliseconds, about 8900 years from 1970. A negative or larger stamp loses
// its upper bits and reads back as another number.
constexpr uint64_t kValueMask = (uint64_t{1} << 48) - 1;

// The check in the top 16 bits: a frame of any constant value, or the bits
// of another frame shifted about, does not pass.
uint64_t Check(uint64_t value) { return ((value ^ (value >> 16) ^ (value >> 32) ^ 0xA5C3u) * 0x9E37u) & 0xFFFFu; }

// The shorter side sets the size: 160 x 90 gives 90 / 8 = 11, so the grid covers the top-left 88 x
// 88 pixels.
int BlockSize(int width, int height) { return std::min(width, height) / kGrid; }

}  // namespace

void DrawStamp(uint8_t* luma, int linesize, int width, int height, int64_t stamp_ms) {
  const int b = BlockSize(width, height);
  if (b < 4) return;
  const uint64_t value = static_cast<uint64_t>(stamp_ms) & kValueMask;
  const uint64_t word = value | (Check(value) << 48);
  for (int bit = 0; bit < kGrid * kGrid; ++bit) {
    // 235 and 16 are white and black in limited-range video, the widest contrast that range
    // allows.
    const uint8_t level = ((word >> bit) & 1) ? 235 : 16;
    // Bits run along rows from the lowest: bit 10 is column 2, row 1, which with 11-pixel blocks
    // starts at x 22, y 11.
    const int bx = (bit % kGrid) * b, by = (bit / kGrid) * b;
    for (int y = by; y < by + b; ++y) std::fill_n(luma + y * linesize + bx, b, level);
  }
}

std::optional<int64_t> ReadStamp(const uint8_t* luma, int linesize, int width, int height) {
  const int b = BlockSize(width, height);
  if (b < 4) return std::nullopt;
  uint64_t word = 0;
  for (int bit = 0; bit < kGrid * kGrid; ++bit) {
    const int bx = (bit % kGrid) * b, by = (bit / kGrid) * b;
    int sum = 0, n = 0;
    // Skips a quarter of the block on each side, where the encoder blurs neighbours together. A
    // block of 11 is read from 2 to 8, 49 pixels; the minimum of 4 still leaves 2 x 2.
    for (int y = by + b / 4; y < by + b - b / 4; ++y)
      for (int x = bx + b / 4; x < bx + b - b / 4; ++x, ++n) sum += luma[y * linesize + x];
    // Compares the average with 128 without dividing.
    if (sum > 128 * n) word |= uint64_t{1} << bit;
  }
  const uint64_t value = word & kValueMask;
  if ((word >> 48) != Check(value)) return std::nullopt;
  return static_cast<int64_t>(value);
}

Stamps ReadStamps(const std::string& path) {
  QuietLibraryLog();
  Stamps out;
  AVFormatContext* fmt = nullptr;
  // Quiet: a test reads damaged files on purpose.
  AVDictionary* opts = nullptr;
  int rc = avformat_open_input(&fmt, path.c_str(), nullptr, &opts);
  av_dict_free(&opts);
  if (rc < 0) {
    out.error = kwfs::media::AvError(rc);
    return out;
  }
  // Declared before the decoder's holder, so on every return the decoder is freed first and the
  // file closed after it. A failed open needs no cleanup, since the library frees the context
  // itself.
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> hold(
      fmt, [](AVFormatContext* f) { avformat_close_input(&f); });
  const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (vi < 0) {
    out.error = "no video stream";
    return out;
  }
  AVStream* st = fmt->streams[vi];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) {
    out.error = "no decoder";
    return out;
  }
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> dec(avcodec_alloc_context3(codec),
                                                                 [](AVCodecContext* c) { avcodec_free_context(&c); });
  avcodec_parameters_to_context(dec.get(), st->codecpar);
  dec->thread_count = 1;
  // Report damage instead of hiding it.
  dec->err_recognition = AV_EF_EXPLODE;
  if (avcodec_open2(dec.get(), codec, nullptr) < 0) {
    out.error = "cannot open the decoder";
    return out;
  }
  out.opened = true;
  out.width = st->codecpar->width;
  out.height = st->codecpar->height;

  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Counts each error but keeps only the first reason.
  auto note_error = [&](const std::string& why) {
    if (out.decode_errors++ == 0) out.error = why;
  };
  // Takes all frames that are ready. With B-frames a packet may yield none or several, and a
  // decoder left undrained may refuse the next packet.
  auto receive = [&]() {
    while (avcodec_receive_frame(dec.get(), frame) >= 0) {
      Frame f;
      const int64_t ts = frame->best_effort_timestamp;
      // Converts stream ticks to milliseconds: 2560 ticks of 1/12800 s give 200. A frame without a
      // timestamp gets -1 and so sorts ahead of those from 0 on.
      f.pts_ms = ts == AV_NOPTS_VALUE ? -1 : av_rescale_q(ts, st->time_base, AVRational{1, 1000});
      f.key = frame->key_frame;
      if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT))
        note_error("a frame decoded with errors");
      if (auto s = ReadStamp(frame->data[0], frame->linesize[0], frame->width, frame->height)) f.stamp_ms = *s;
      out.frames.push_back(f);
      av_frame_unref(frame);
    }
  };
  for (;;) {
    rc = av_read_frame(fmt, pkt);
    if (rc < 0) break;
    if (pkt->stream_index == vi) {
      if (pkt->flags & AV_PKT_FLAG_CORRUPT) note_error("a packet is flagged corrupt");
      if (avcodec_send_packet(dec.get(), pkt) < 0) note_error("the decoder refused a packet");
      receive();
    }
    av_packet_unref(pkt);
  }
  if (rc != AVERROR_EOF) note_error("reading stopped before the end");
  // A null packet tells the decoder that the input is over, so it releases the frames it still
  // holds for reordering; without it the last ones would be missing.
  avcodec_send_packet(dec.get(), nullptr);
  receive();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  // Stable, so frames with equal times keep the order the decoder gave them.
  std::stable_sort(out.frames.begin(), out.frames.end(),
                   [](const Frame& a, const Frame& b) { return a.pts_ms < b.pts_ms; });
  return out;
}

}  // namespace recgen
