// Mp4Index.h
//
// The rebuilt file written without re-muxing: `ftyp`, a `moov` whose sample
// tables point at the frames the walk found (and at the audio frames told
// apart between them, as a second track), then one media data box that
// holds the damaged file's media data copied byte for byte, in large blocks
// (copy_file_range where the file systems allow). The frames are then the
// original's bytes at offsets shifted by the index's size, memory does not
// grow with the file's length, and the index is at the front.
//
//   Mp4Track t;                        // codec, picture size, time scale, frame duration, codec record
//   std::vector<Mp4Sample> s;          // in decoding order: where, how long, keyframe, place shown
//   std::string why;
//   if (!WriteIndexedCopy(out_fd, in_fd, copy_from, copy_to, t, s, &why)) fail(why);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kwfs::recover {

struct Mp4Track {
  bool hevc = false;
  int width = 0, height = 0;
  uint32_t timescale = 0;       // ticks a second
  uint32_t frame_duration = 0;  // in ticks
  std::string codec_record;     // avcC / hvcC body
  int64_t creation_ms = 0;      // ms since 1970 UTC
};

struct Mp4Sample {
  uint64_t offset = 0;  // in the input file
  uint32_t size = 0;
  bool key = false;
  int64_t shown = 0;  // place in the order shown, in frames
};

// A second track of AAC audio: each frame a sample of its own, at its time.
struct Mp4AudioSample {
  uint64_t offset = 0;  // in the input file
  uint32_t size = 0;
  int64_t time = 0;  // in samples, from the video's time 0 (before it: negative)
};

struct Mp4Audio {
  uint32_t sample_rate = 0;  // the track's time scale
  uint32_t channels = 0;
  uint32_t frame_size = 1024;  // samples a frame
  uint32_t bit_rate = 0;
  std::string config;                   // the AudioSpecificConfig
  std::vector<Mp4AudioSample> samples;  // in file order, times growing
};

// Writes the file to `out` (at its start) from the bytes [from, to) of `in`,
// which hold every sample. Polls the interrupt flag between blocks. False
// with the reason.
bool WriteIndexedCopy(int out, int in, uint64_t from, uint64_t to, const Mp4Track& track,
                      const std::vector<Mp4Sample>& samples, std::string* why, const Mp4Audio* audio = nullptr);

}  // namespace kwfs::recover
