// Audio.h
//
// The audio interleaved with the video of a recording that lost its index.
// The walk (NalWalk.h) steps over the runs of bytes between video frames;
// with AAC audio those runs are the audio chunks, each a run of raw AAC
// frames. Raw AAC has no sync word and no length field, so a frame's end is
// found by the decoder itself: a run cut short of the frame's end never
// decodes (the element that ends a frame is missing), a run as long as the
// frame or longer decodes its first frame the same, so the shortest run
// whose first frame decodes cleanly is the frame. A chunk is kept only when
// such frames, each of a size the reference's audio has, fill it exactly
// (the run the data ends in: up to less than a frame, the one the cut ran
// through); anything else is not told apart and left out.
//
// Times: the frames of a chunk follow each other at the codec's frame
// length. The muxers that interleave put after a video frame the audio that
// starts from its decoding time on, so a chunk's first frame starts within
// one audio frame after the decoding time of the video frame it follows (a
// chunk before the first video frame ends before it): the first such frame
// on the grid of frames the reference's audio keeps, or within a frame of
// it when that is not known. Once a chunk is placed, a later one is placed
// on the same grid, the frames lost between them counted whole.
//
//   AudioTrack a;                           // from the reference's audio track
//   AudioTeller teller(a, read);            // read: bytes of the media data
//   std::vector<AudioFrame> f = FindAudio(teller, walk.stretches, clock, &stats);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "recover/NalWalk.h"

struct AVCodecParameters;

namespace kwfs::recover {

// What the reference says of its audio.
struct AudioTrack {
  std::shared_ptr<AVCodecParameters> par;  // AAC, with its AudioSpecificConfig
  int sample_rate = 0, channels = 0;
  int frame_size = 1024;                    // samples a frame
  uint64_t min_packet = 0, max_packet = 0;  // bytes of its smallest and largest frame
  int64_t bit_rate = 0;
  // Its frames start at this many samples after a multiple of the frame
  // length, counted from the video's first time shown (-1: unknown).
  int64_t phase = -1;
};

struct AudioFrame {
  uint64_t offset = 0;  // into the media data, as the walk's offsets
  uint32_t size = 0;
  int64_t time = 0;  // in samples, from the time the video's first shown frame is shown
};

// Where the video frames lie in time: the frame of decoding place `j` is
// decoded at (j - delay) frame durations of `frame_s` seconds.
struct VideoClock {
  double frame_s = 0;
  int64_t delay = 0;
};

struct AudioStats {
  uint64_t runs = 0;        // stretches looked at
  uint64_t told_apart = 0;  // of those, the ones taken for audio whole
};

// Reads `n` bytes at `offset` of the media data into `out`; false when they
// cannot be read.
using ReadBytes = std::function<bool(uint64_t offset, size_t n, std::vector<uint8_t>* out)>;

class FrameFinder;

// Tells whether runs of the media data are whole AAC frames of the
// reference's audio; each run is read and judged once.
class AudioTeller {
 public:
  AudioTeller(const AudioTrack& track, ReadBytes read);
  ~AudioTeller();
  // The reference's audio is AAC that the decoder takes.
  bool usable() const { return finder_ != nullptr; }
  const AudioTrack& track() const { return track_; }

  enum class Told {
    kAudio,    // whole frames, their sizes in *sizes
    kNot,      // not audio
    kNothing,  // the run the data ends in, cut inside its first frame
  };
  // The run of `size` bytes at `offset`; `tail`: the data ends in it.
  Told Tell(uint64_t offset, uint64_t size, bool tail, const std::vector<uint32_t>** sizes);
  // Tells every stretch at once, on up to `threads` threads of their own
  // (each with its own decoder; `read` must then be safe to call from
  // several threads), so that Tell() of them finds its answer ready.
  void TellAhead(const std::vector<WalkStretch>& stretches, unsigned threads);
  // Whether the run of `size` bytes at `offset` begins with a whole frame
  // of any size AAC allows (what follows it may be other bytes).
  bool BeginsWithFrame(uint64_t offset, uint64_t size);

 private:
  struct Entry {
    Told told = Told::kNot;
    std::vector<uint32_t> sizes;
  };
  const AudioTrack& track_;
  ReadBytes read_;
  std::unique_ptr<FrameFinder> finder_;
  std::map<std::pair<uint64_t, uint64_t>, Entry> cache_;
  std::vector<uint8_t> bytes_;
};

// The frames of audio found in the stretches, in file order, with their
// times. Empty when the reference's audio is not AAC or none is told apart.
// Polls the interrupt flag between stretches.
std::vector<AudioFrame> FindAudio(AudioTeller& teller, const std::vector<WalkStretch>& stretches,
                                  const VideoClock& clock, AudioStats* stats);

}  // namespace kwfs::recover
