// Av.h
//
// The small things every user of libavformat / libavcodec in the tool needs,
// kept in one place: the library's error text, owning pointers that free each
// library object the way it must be freed, and the `creation_time` text an
// MP4 file carries.
//
//   media::InputPtr in = media::OpenInput(path, &rc);
//   if (!in) Error("cannot open %s: %s", path.c_str(), media::AvError(rc).c_str());
//   media::PacketPtr pkt(av_packet_alloc());
//   av_dict_set(&oc->metadata, "creation_time", media::CreationTime(start_ms).c_str(), 0);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
struct AVFormatContext;
struct AVPacket;
struct AVCodecContext;
struct AVFrame;
struct AVDictionary;
}

namespace kwfs::media {

// The library's text for an error code: "Invalid data found when processing
// input", "No such file or directory", "Immediate exit requested".
std::string AvError(int code);

// An opened input (avformat_open_input): closed with avformat_close_input.
struct InputClose {
  void operator()(AVFormatContext* c) const;
};
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;

// An output context (avformat_alloc_output_context2): its file (when open)
// is closed and the context freed. Nothing is removed from the disk.
struct OutputFree {
  void operator()(AVFormatContext* c) const;
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;

struct PacketFree {
  void operator()(AVPacket* p) const;
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

struct CodecFree {
  void operator()(AVCodecContext* c) const;
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;

struct FrameFree {
  void operator()(AVFrame* f) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

struct DictFree {
  void operator()(AVDictionary* d) const;
};
using DictPtr = std::unique_ptr<AVDictionary, DictFree>;

// Opens `path` for reading with the default demuxer choice; null with the
// library's code in `*rc` (when given) on failure.
InputPtr OpenInput(const std::string& path, int* rc = nullptr);

// The wall-clock instant `ms` (milliseconds since 1970, UTC) as an MP4
// `creation_time` is written: "2020-03-05T14:02:00.250000Z" (microseconds,
// as the library writes them). Instants before 1970 count down correctly.
std::string CreationTime(int64_t ms);

}  // namespace kwfs::media
