// Recover.h
//
// Rebuilds a recording whose index was never written (a power cut, a crash)
// from its media data and the codec parameters of a healthy recording of the
// same stream, the reference:
//
//   Reference ref;
//   std::string err;
//   if (!LoadReference("C01S01-20200305T135900Z0060S-T.mp4", &ref, &err)) fail(err);
//   RecoverResult r = RecoverFile(damaged, ref, start_ms, "recovered/C01S01-...mp4", false);
//   if (r.outcome == Outcome::kRecovered) print(r.seconds);
//
// The reference gives the codec parameters (H.264 avcC or H.265 hvcC: the
// parameter sets and the length prefix size), the frame duration and the
// pattern of its presentation times after each keyframe (so B-frames come
// back in their order). The damaged file is walked with NalWalk.h; its
// frames get the reference's frame duration from the file's start, and are
// written by libavformat's MP4 muxer with the index at the front. Audio
// interleaved with the video is stepped over and left out: without the
// index its frames cannot be told apart.
//
// The input is opened read-only and never changed. The output is written
// to a temporary name beside it and appears under its own name only when
// complete; on any failure nothing is left. Safe to call from several
// threads on different files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recover/NalWalk.h"

struct AVCodecParameters;

namespace kwfs::recover {

struct Reference {
  std::string path;
  Codec codec = Codec::kH264;
  std::string codec_name;  // "h264", "hevc"
  int length_size = 4;
  int width = 0, height = 0;
  int tb_num = 1, tb_den = 1;  // the reference's track time base
  int64_t frame_duration = 0;  // in that time base
  // Presentation minus decoding time, in frames, by position after a
  // keyframe (from the reference's first whole group of pictures).
  std::vector<int> pts_offsets;
  bool audio = false;                      // the reference interleaves an audio track
  uint64_t largest_packet = 0;             // bytes of its largest video packet
  std::shared_ptr<AVCodecParameters> par;  // the video track's, extradata included
  double Fps() const;
};

// Opens `path` with libavformat and takes what a recovery needs from its
// video track; reads its first groups of pictures for the timing. False with the
// reason in `err` when the file does not open, has no H.264 or H.265 video
// track, or no codec parameters in it.
bool LoadReference(const std::string& path, Reference* ref, std::string* err);

enum class Outcome {
  kRecovered,   // the output holds at least one frame
  kRefused,     // nothing in the file could be recovered with this reference
  kUnreadable,  // the input could not be read
  kUnwritable,  // the output could not be written (or exists, without force)
};

struct RecoverResult {
  Outcome outcome = Outcome::kRefused;
  std::string reason;  // why not recovered, or where and why the walk ended
  uint64_t frames = 0, keyframes = 0;
  double seconds = 0;  // of the rebuilt file
  WalkResult walk;     // frames are released; the counts and ends stay
  MediaData media;
  uint64_t tail_dropped = 0;  // frames whose pictures follow frames that were cut off
};

// Walks `input` and writes the frames found to `output`. `start_ms` (ms since
// 1970 UTC, from the file's name) becomes the file's creation time. An
// existing `output` is refused unless `force`.
RecoverResult RecoverFile(const std::string& input, const Reference& ref, int64_t start_ms, const std::string& output,
                          bool force);

// Makes an interrupt (SIGINT, SIGTERM, SIGHUP) remove the temporary file
// being written before the process ends as the signal would end it. For a
// process that recovers on one thread.
void RemoveTemporaryOnInterrupt();

// The walk's parameters for frames of `ref`.
WalkParams ParamsOf(const Reference& ref);

}  // namespace kwfs::recover
