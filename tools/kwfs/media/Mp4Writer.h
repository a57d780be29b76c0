// Mp4Writer.h
//
// The one way the tool writes an MP4 file (export's outputs, recover's
// rebuilds, the test generator's recordings): a context with the muxer
// options of each layout, the tracks, the header, packets, the trailer, or
// the abandon of an unfinished file.
//
//   media::Mp4Options o;
//   o.creation_ms = start_ms;                      // "creation_time"
//   o.tags = {{"title", "C01S01"}};                // custom keys are kept
//   media::Mp4Writer w;
//   std::string why;
//   if (!w.Open(pending.TempPath(), o, why)) ...
//   AVStream* v = w.AddStream(par, AVRational{1, 90000}, why);
//   if (!v || !w.Start(why)) ...
//   pkt->stream_index = v->index; ... w.Write(pkt, why) ...
//   if (!w.Finish(why)) ...                        // the file at the path is whole
//
// The writer names the file by path (the muxer reopens it by name to move
// the index to the front), so the caller makes the path safe first: a
// temporary file created exclusively (PendingFile), renamed when whole. The
// writer never removes a file: an unfinished one is the caller's to drop.
// The library's log lines during a failing call are part of its reason.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media/Av.h"

namespace kwfs::media {

enum class Mp4Layout {
  kIndexAtEnd,    // the muxer's default: media data, then the index
  kIndexAtFront,  // the index moved before the media data when finished (plays while copied)
  kFragmented,    // an empty index, then a fragment per keyframe
};

struct Mp4Options {
  Mp4Layout layout = Mp4Layout::kIndexAtFront;
  // The file's `creation_time` (ms since 1970 UTC); none when unset.
  bool has_creation_time = false;
  int64_t creation_ms = 0;
  // Metadata written into the file, every key kept as it is (keys the
  // format does not know are written as custom tags).
  std::vector<std::pair<std::string, std::string>> tags;
  // The video tracks' time scale in the file; 0: the muxer's choice.
  int video_track_timescale = 0;
  // Polled by the library while it writes: nonzero stops the write with
  // AVERROR_EXIT (an interrupted command).
  int (*interrupted)(void*) = nullptr;
  void* interrupted_arg = nullptr;

  void SetCreation(int64_t ms) {
    has_creation_time = true;
    creation_ms = ms;
  }
};

class Mp4Writer {
 public:
  Mp4Writer() = default;
  ~Mp4Writer() { Abandon(); }
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

  // Makes the MP4 context for a file at `path` (not yet opened).
  bool Open(const std::string& path, const Mp4Options& options, std::string& why);

  // A track with the codec parameters `par` (copied; the codec tag is left
  // to the muxer) and the time base `time_base`, which the muxer may change
  // at Start: rescale packets to the stream's `time_base` after Start.
  AVStream* AddStream(const AVCodecParameters* par, AVRational time_base, std::string& why);

  // Opens the file and writes the header.
  bool Start(std::string& why);

  // One packet, its times in its stream's time base, `stream_index` set;
  // interleaved across the tracks by the muxer. The packet's data is taken
  // (it is unreferenced afterwards).
  bool Write(AVPacket* packet, std::string& why);

  // Writes the trailer and closes the file; true when all of it reached the
  // file.
  bool Finish(std::string& why);

  // Closes and frees what is open; the file written so far stays at the
  // path for the caller to remove. Safe to call at any time, again.
  void Abandon();

  AVFormatContext* context() const { return oc_.get(); }
  const std::string& path() const { return path_; }
  bool started() const { return started_; }

 private:
  bool Fail(std::string& why, const std::string& what, int rc);

  OutputPtr oc_;
  Mp4Options options_;
  std::string path_;
  bool started_ = false;
};

}  // namespace kwfs::media
