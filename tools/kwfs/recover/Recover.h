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
// parameter sets and the length prefix size) and the frame duration; it is
// checked when loaded (parameters complete, a sane frame duration), and its
// first frames are decoded on a thread of its own meanwhile: a recovery
// waits for that before its output is put in place, and one whose
// reference does not decode writes nothing. The damaged file is walked with NalWalk.h; each frame is
// shown where its picture order count puts it, at the reference's frame
// duration (exact for a fixed frame rate; for a varying one the order is
// right and the times are estimates, which the result says). The rebuilt
// file is an index of our own at the front with the damaged file's media
// data copied behind it as it is (Mp4Index.h); the tool's MP4 writer only
// serves a time base of fractional ticks. AAC audio interleaved with the
// video is told apart in the stretches the walk steps over (Audio.h) and
// becomes the rebuilt file's second track; what cannot be told apart, and
// any audio in a file the MP4 writer rebuilds, is left out.
//
// The input is opened read-only, never mapped, and read through a bounded
// window; it is judged again at the end, and one that changed while it was
// read is reported and nothing is written. The output goes through the
// shared whole-file writer: complete under its own name or not there at all.
// A signal (fs/Interrupt.h) stops the work between frames with the outcome
// kInterrupted. Safe to call from several threads on different files.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "recover/Audio.h"
#include "recover/NalWalk.h"

struct AVCodecParameters;

namespace kwfs {
class Sha256Job;
}

namespace kwfs::recover {

struct Reference {
  std::string path;
  // The digest of the whole file, taken on a thread of its own from the
  // load on, beside the work that reads the file; Sha256() waits for it
  // (empty when the file could not be read to its end).
  std::shared_ptr<Sha256Job> digest;
  std::string Sha256() const;
  // Whether its first frames decode, checked on a thread of its own from
  // the load on: waits for the answer; false with the reason in `err`
  // ("has frames that decode with errors"). True when nothing was checked.
  std::shared_ptr<std::shared_future<std::string>> decoding;
  bool Decodes(std::string* err = nullptr) const;
  Codec codec = Codec::kH264;
  std::string codec_name;  // "h264", "hevc"
  int length_size = 4;
  std::vector<std::string> parameter_sets;  // from its avcC / hvcC
  int width = 0, height = 0;
  int tb_num = 1, tb_den = 1;              // the reference's track time base
  int64_t frame_duration = 0;              // in that time base: the median step of its first frames
  bool variable_rate = false;              // its frames' durations differ: rebuilt times are estimates
  int64_t reorder_frames = -1;             // frames its first is decoded before the first is shown (-1: unknown)
  bool audio = false;                      // the reference interleaves an audio track
  AudioTrack audio_track;                  // its parameters, when it is AAC (par is null otherwise)
  uint64_t largest_packet = 0;             // bytes of its largest video packet
  std::shared_ptr<AVCodecParameters> par;  // the video track's, extradata included
  double Fps() const;
};

// Opens `path` (a regular file; a FIFO or device is refused without
// blocking) with libavformat, takes what a recovery needs from its video
// track and checks it. False with the reason in `err`, worded as what the
// file "does" or "has" ("has no video track", "has a frame duration of 0
// ticks"); whether its first frames decode is told by Decodes().
bool LoadReference(const std::string& path, Reference* ref, std::string* err);

enum class Outcome {
  kRecovered,    // the output holds at least one frame
  kRefused,      // nothing in the file could be recovered with this reference
  kUnreadable,   // the input could not be read, or changed while it was read
  kUnwritable,   // the output could not be written (or exists, without force)
  kInterrupted,  // a signal stopped the work; nothing was written
};

struct RecoverResult {
  Outcome outcome = Outcome::kRefused;
  std::string reason;  // why not recovered, or where and why the walk ended
  uint64_t frames = 0, keyframes = 0;
  double seconds = 0;            // of the rebuilt file
  bool estimated_times = false;  // the reference's frame rate varies
  std::string input_sha256, output_sha256;
  // Set when the reference's first frames do not decode (as Decodes()
  // words it): nothing was written, whatever the walk found.
  std::string reference_error;
  // The reference's audio told apart between the video frames, rebuilt as
  // a second track: frames, and the stretches looked at and taken whole.
  uint64_t audio_frames = 0;
  AudioStats audio;
  WalkResult walk;  // frames are released; the counts and ends stay
  MediaData media;
};

struct RecoverOptions {
  int64_t start_ms = 0;  // ms since 1970 UTC, from the file's name: the output's creation time
  bool force = false;    // replace an existing output
};

// Walks `input` and writes the frames found to `output`.
RecoverResult RecoverFile(const std::string& input, const Reference& ref, const std::string& output,
                          const RecoverOptions& options);

// The walk's parameters for frames of `ref`.
WalkParams ParamsOf(const Reference& ref);

}  // namespace kwfs::recover
