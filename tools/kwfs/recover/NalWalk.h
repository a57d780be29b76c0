// NalWalk.h
//
// Finds the frames in the media data of a recording that lost its index.
// The media data box of an H.264 or H.265 recording is a run of samples, each
// a run of NAL units with a big-endian length prefix; without the index the
// sample boundaries are gone, so they are found again from the units
// themselves: a frame begins at a parameter set, access unit delimiter or
// prefix SEI that follows a picture's slices, or at a slice whose header
// says it is its picture's first (H.264 first_mb_in_slice 0, H.265
// first_slice_segment_in_pic_flag). A frame with an IDR slice (H.265: any
// random access picture) is a keyframe.
//
//   MediaData md;
//   std::string why;
//   if (!FindMediaData(bytes, size, &md, &why)) refuse(why);
//   WalkParams p;                      // from the reference: codec, length size, picture size
//   WalkResult w = WalkNalUnits(bytes + md.offset, md.size, p);
//   for (const WalkFrame& f : w.frames) mux(bytes + md.offset + f.offset, f.size, f.key);
//
// Both functions take bytes of any kind (they are hostile input): they read
// nothing outside [data, data + size), allocate nothing but the list of
// frames found (at most one per 5 bytes of data), and end on any input after
// at most a bounded amount of work per byte. No library is used here, so
// that the fuzz target can build this file alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kwfs::recover {

enum class Codec { kH264, kH265 };

// Where the media data lies in the file.
struct MediaData {
  uint64_t offset = 0;    // of the first byte after the box header
  uint64_t size = 0;      // bytes of media data present in the file
  uint64_t declared = 0;  // what the box header declares (0: "to the end of the file")
  bool to_end = false;    // the size field was 0: the writer never closed the file
  bool cut = false;       // the box declares more bytes than the file holds
  bool index = false;     // an index box (moov) came before the media data
};

// Walks the top-level boxes of an MP4 file (32-bit sizes, 64-bit sizes,
// size 0 meaning "to the end of the file") up to the first media data box.
// False, with the reason in `why`, when the bytes are not such a file (a
// box type that is not four printable characters, a size smaller than its
// header) or hold no media data box.
bool FindMediaData(const uint8_t* data, size_t size, MediaData* out, std::string* why);

struct WalkParams {
  Codec codec = Codec::kH264;
  int length_size = 4;   // bytes of each unit's length prefix: 1, 2 or 4 (from avcC / hvcC)
  uint32_t max_mbs = 0;  // H.264: macroblocks of a frame; a slice starting past it is no slice. 0: no bound
  // Other data (audio) is interleaved with the video: a unit that cannot be
  // one is taken for the start of such data and the walk resynchronises at
  // the next place where whole video units begin a frame, at most
  // `max_skip` bytes further.
  bool interleaved = false;
  uint64_t max_skip = 1 << 20;
  // A unit longer than this is not one of the stream (the reference's
  // largest picture, with room to spare); 0: no bound. With interleaved
  // data this is what keeps foreign bytes from passing for a unit.
  uint64_t max_unit = 0;
};

struct WalkFrame {
  uint64_t offset = 0;  // into the data given, of the frame's first length prefix
  uint64_t size = 0;    // length prefixes included: the frame as an MP4 sample
  bool key = false;
};

enum class WalkEnd {
  kEndOfData,  // every byte was walked
  kCut,        // a unit's length (or its prefix) runs past the end of the data
  kNotNal,     // a unit that cannot be a NAL unit of the codec (zeros, foreign bytes)
};

// "end-of-data", "cut", "not-nal" (as the JSON report writes them).
const char* WalkEndName(WalkEnd e);

struct WalkResult {
  std::vector<WalkFrame> frames;  // in file (decoding) order, starting at a keyframe
  WalkEnd end = WalkEnd::kEndOfData;
  uint64_t end_offset = 0;       // where the walk stopped, into the data
  std::string why;               // what was found there, for people
  uint64_t skipped_bytes = 0;    // interleaved bytes stepped over (audio)
  uint64_t skips = 0;            // how many runs of them
  uint64_t leading_dropped = 0;  // frames before the first keyframe (they cannot be decoded)
  bool last_dropped = false;     // the frame the cut ran through was left out
};

// Walks `data` (the media data) into frames. Everything before the point
// where the walk ended is kept, except frames that cannot be decoded: those
// before the first keyframe, and a frame whose remaining units were cut
// off. Never fails: an empty result says why in `why`.
WalkResult WalkNalUnits(const uint8_t* data, size_t size, const WalkParams& params);

// The length prefix size an avcC or hvcC record gives, or 0 when the
// record is too short or not one.
int LengthSizeOf(Codec codec, const uint8_t* record, size_t size);

}  // namespace kwfs::recover
