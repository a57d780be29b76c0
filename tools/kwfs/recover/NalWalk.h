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
// random access picture) is a keyframe. Nothing is assumed of the spacing of
// keyframes or of the order of pictures: each picture's place in the order
// shown is its picture order count, worked out from its slice header with the
// parameter sets (the reference's, and any met in the data).
//
//   MediaData md;
//   std::string why;
//   if (!FindMediaData(bytes, size, &md, &why)) refuse(why);
//   WalkParams p;                      // from the reference: codec, length size, parameter sets
//   WalkResult w = WalkNalUnits(bytes + md.offset, md.size, p);
//   std::vector<int64_t> shown = DisplayIndices(w.frames);
//   for (size_t i = 0; i < w.frames.size(); ++i) mux(w.frames[i], shown[i]);
//
// A stretch that holds no unit of the stream (interleaved audio, zeros,
// foreign bytes) is stepped over to the next place where whole units begin
// a frame. What follows a stretch that may have held video, up to the next
// keyframe, cannot be decoded and is left out, as is every frame that is not
// whole (a unit cut off, or ending in zero bytes, which no NAL unit does).
//
// The walk takes bytes of any kind (they are hostile input): it reads nothing
// outside the data, keeps nothing but the list of frames found, and ends on
// any input after a bounded amount of work per byte. No library is used
// here, so that the fuzz target can build this file alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kwfs::recover {

enum class Codec { kH264, kH265 };

// A run of media data in the file.
struct MediaSpan {
  uint64_t offset = 0, size = 0;
};

// Where the media data lies in the file.
struct MediaData {
  uint64_t offset = 0;    // of the first byte after the box header
  uint64_t size = 0;      // bytes of media data present in the file
  uint64_t declared = 0;  // what the box header declares (0: "to the end of the file")
  bool to_end = false;    // the size field was 0: the writer never closed the file
  bool cut = false;       // the box declares more bytes than the file holds
  bool index = false;     // an index box (moov) came before the media data
  // A fragmented file (a fragment header, moof, came before the media
  // data): the media data box of each later fragment, in file order (the
  // last one may be cut). The first is the box above.
  std::vector<MediaSpan> fragments;
  // Every run of media data: the first box's, then the fragments'.
  std::vector<MediaSpan> Spans() const;
};

// Walks the top-level boxes of an MP4 file (32-bit sizes, 64-bit sizes,
// size 0 meaning "to the end of the file") up to the first media data box.
// False, with the reason in `why`, when the bytes are not such a file (a
// box type that is not four printable characters, a size smaller than its
// header) or hold no media data box.
bool FindMediaData(const uint8_t* data, size_t size, MediaData* out, std::string* why);
class ByteSource;
bool FindMediaData(ByteSource& src, MediaData* out, std::string* why);

// The bytes walked, read on demand: the walk asks for short runs (a length
// prefix, a unit's header, its last byte) at offsets that mostly grow, so a
// file can be read through a small window instead of being held whole.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Up to `n` bytes from `offset` (< Size()), contiguous and valid until the
  // next call; `*got` says how many (fewer only at the end). Null when they
  // cannot be read.
  virtual const uint8_t* Get(uint64_t offset, size_t n, size_t* got) = 0;
};

// Bytes in memory.
class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t Size() const override { return size_; }
  const uint8_t* Get(uint64_t offset, size_t n, size_t* got) override;

 private:
  const uint8_t* data_;
  size_t size_;
};

struct WalkParams {
  Codec codec = Codec::kH264;
  int length_size = 4;   // bytes of each unit's length prefix: 1, 2 or 4 (from avcC / hvcC)
  uint32_t max_mbs = 0;  // H.264: macroblocks of a frame; a slice starting past it is no slice. 0: no bound
  // The reference's parameter sets (NAL units without prefix, from its
  // avcC / hvcC). With them every slice header is read to its picture order
  // count and checked against them; without them (or for a slice naming a
  // set never seen) a slice is judged by its first fields only and pictures
  // are shown in decoding order.
  std::vector<std::string> parameter_sets;
  // Other data (audio) is interleaved with the video: a stretch stepped over
  // is taken for it, not for lost video, unless the pictures after it say
  // that pictures are missing (H.264 frame_num) or it is longer than
  // `max_skip` bytes.
  bool interleaved = false;
  uint64_t max_skip = 1 << 20;
  // With interleaved data: whether the stretch of `size` bytes at `offset`
  // (into the data, as frame offsets) begins with that data, told apart by
  // its own structure. When set, a stretch that does not is taken for
  // damage: a hole, and the frame before it is left out (its end may lie in
  // the damage). One that begins with it and holds other bytes after (a
  // picture whose references are lost, stepped over) is no sign of damage.
  std::function<bool(uint64_t offset, uint64_t size)> other_data;
  // A unit longer than this is not one of the stream (the reference's
  // largest picture, with room to spare); 0: no bound. With interleaved
  // data this is what keeps foreign bytes from passing for a unit.
  uint64_t max_unit = 0;
};

struct WalkFrame {
  uint64_t offset = 0;  // into the data given, of the frame's first length prefix
  uint64_t size = 0;    // length prefixes included: the frame as an MP4 sample
  bool key = false;
  uint64_t decode = 0;    // its place among every picture walked, in decoding order
  uint32_t sequence = 0;  // pictures between two resets of the picture order count share it
  int64_t poc = 0;        // picture order count (decoding order when not known)
};

// A stretch the walk stepped over: interleaved data (audio), or damage.
struct WalkStretch {
  uint64_t offset = 0, size = 0;  // into the data given, as frame offsets are
  uint64_t after = 0;             // pictures walked before it: it follows the one of place `after - 1`
  bool tail = false;              // the data ends in it (it is cut); not counted as stepped over
};

enum class WalkEnd {
  kEndOfData,  // every byte was walked
  kCut,        // a unit's length (or its prefix) runs past the end of the data
  kNotNal,     // a unit that cannot be a NAL unit of the codec (zeros, foreign bytes), and no video after it
  kReadError,  // the bytes could not be read
};

// "end-of-data", "cut", "not-nal", "read-error" (as the JSON report writes them).
const char* WalkEndName(WalkEnd e);

struct WalkResult {
  std::vector<WalkFrame> frames;  // in file (decoding) order, each decodable, starting at a keyframe
  WalkEnd end = WalkEnd::kEndOfData;
  uint64_t end_offset = 0;             // where the walk stopped, into the data
  std::string why;                     // what was found there, for people
  uint64_t skipped_bytes = 0;          // bytes stepped over (interleaved audio, damage)
  uint64_t skips = 0;                  // how many runs of them
  uint64_t holes = 0;                  // of those, the runs after which pictures were missing
  uint64_t leading_dropped = 0;        // frames before the first keyframe (they cannot be decoded)
  uint64_t dropped = 0;                // frames left out after the first keyframe: not whole, or their references lost
  bool last_dropped = false;           // the frame the cut ran through was left out
  std::vector<WalkStretch> stretches;  // every stretch stepped over, in file order
};

// Walks `size` bytes of `src` from `begin` (the media data) into frames.
// Never fails: an empty result says why in `why`.
WalkResult WalkNalUnits(ByteSource& src, uint64_t begin, uint64_t size, const WalkParams& params);
// The same over several runs of media data (a fragmented file's), walked as
// one stream; frame offsets count from the first run's start.
WalkResult WalkNalUnits(ByteSource& src, const std::vector<MediaSpan>& spans, const WalkParams& params);
WalkResult WalkNalUnits(const uint8_t* data, size_t size, const WalkParams& params);

// Each frame's place in the order shown, in frame durations from the start
// of the data: its sequence's first picture's decoding place plus the rank
// its picture order count gives it in that sequence (in steps of the
// stream's usual count step, so that a picture lost between two shown keeps
// its gap). Frames in the order walked.
std::vector<int64_t> DisplayIndices(const std::vector<WalkFrame>& frames);

// The length prefix size an avcC or hvcC record gives, or 0 when the
// record is too short or not one.
int LengthSizeOf(Codec codec, const uint8_t* record, size_t size);

// The parameter sets an avcC or hvcC record holds (NAL units, no prefix).
// Stops quietly at the first one that runs past the record's end.
std::vector<std::string> ParameterSetsOf(Codec codec, const uint8_t* record, size_t size);

}  // namespace kwfs::recover
