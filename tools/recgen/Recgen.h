// Recgen.h
//
// Makes real, small H.264 recordings for tests and for the sample tree, reads
// back which frames a file holds, and damages files the way recorders and
// disks do. Every frame carries its own wall-clock time in its pixels (an
// 8 x 8 grid of large black and white blocks in the top-left corner, which
// survives the encoder's loss), so a test of a cut, an export or a recovery
// can tell exactly which frames came out, in which order.
//
//   recgen::Recording r;
//   r.start_ms = recgen::UtcMs(2020, 3, 5, 14, 0, 0);
//   r.duration_s = 60;
//   r.layout = recgen::Layout::kIndexAtEnd;
//   std::string err;
//   if (!recgen::WriteRecording(dir + "/" + recgen::RecordingName(1, 1, r.start_ms, 60), r, &err)) fail(err);
//   recgen::Stamps s = recgen::ReadStamps(path);   // s.frames[i].stamp_ms == r.start_ms + i * 200
//   recgen::CutAt(path, size / 2, &err);            // a power cut
//
// Everything is built on libavcodec / libavformat (x264 through libavcodec).
// Functions are safe to call from several threads on different files. The
// libraries' log is process-wide: when nobody has set its level (it is at
// the libraries' default), the generator's first call turns it off, so that
// tests print nothing of the encoder's chatter or of damaged reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace recgen {

// Where the index (the `moov` box) goes.
enum class Layout {
  kIndexAtEnd,    // as a recorder writes: media data first, index last
  kIndexAtFront,  // "faststart": index first, then the media data
  kFragmented,    // an empty index first, then one fragment per keyframe
};

struct Recording {
  int64_t start_ms = 0;    // wall-clock time of the first frame, ms since 1970 UTC
  double duration_s = 60;  // frames: duration_s * fps rounded up, at least 1; the last one
                           // lasts to the end, so the track is duration_s long
  int fps_num = 5, fps_den = 1;
  int width = 160, height = 90;  // even, at least 32 x 32 (the stamp grid)
  int gop = 10;                  // frames from one keyframe to the next, exactly
  bool bframes = false;          // two B-frames between references
  bool audio = false;            // an AAC track (16 kHz mono tone) beside the video
  Layout layout = Layout::kIndexAtEnd;
  int track_timescale = 0;  // the video track's time scale in the file; 0: the muxer's choice
};

// Writes `r` to `path` through a temporary name beside it, renamed when the
// file is complete; on failure nothing is left at `path` or beside it, the
// result is false and `error` (if given) says why. An existing `path` is
// replaced.
bool WriteRecording(const std::string& path, const Recording& r, std::string* error = nullptr);

// What the generator's first call does to the libraries' log (see above).
void QuietLibraryLog();

// Writes a JPEG picture of `width` x `height` stamped with `stamp_ms` (as a
// frame's stamp), through a temporary name as WriteRecording does.
bool WritePicture(const std::string& path, int width, int height, int64_t stamp_ms, std::string* error = nullptr);

// The bare name of a picture file: "C01S01-20200305T140000Z-T.jpg", with
// `folders` "pic/20200305/14/C01S01-...".
std::string PictureName(int channel, int stream, int64_t time_ms, char type = 'T', bool folders = false);

// Milliseconds since 1970 UTC of a calendar time in UTC.
int64_t UtcMs(int year, int month, int day, int hour, int minute, int second);

// The bare recording name of a video file: "C01S02-20200305T140000Z0060S-T.mp4"
// (channel and stream as in names, from 1; the start is cut to whole
// seconds; `type` is the record type letter). With `folders` the tree's
// folder part comes first: "video/20200305/14/C01S02-...".
std::string RecordingName(int channel, int stream, int64_t start_ms, int named_s, char type = 'T',
                          bool folders = false);

// The time of frame `index` of `r`, in ms since 1970 (exact to the ms).
int64_t FrameTimeMs(const Recording& r, int64_t index);

// --- Stamps -----------------------------------------------------------------

// Draws `stamp_ms` (48 bits, with a 16-bit check) into an 8-bit luma plane of
// at least 32 x 32 pixels.
void DrawStamp(uint8_t* luma, int linesize, int width, int height, int64_t stamp_ms);

// The stamp of a decoded luma plane, or nothing when the plane carries none
// (a zeroed or garbled frame fails the check).
std::optional<int64_t> ReadStamp(const uint8_t* luma, int linesize, int width, int height);

struct Frame {
  int64_t pts_ms = 0;     // presentation time in the file, ms (from the first frame's 0 or the file's own)
  int64_t stamp_ms = -1;  // the frame's own wall-clock time; -1 when it could not be read
  bool key = false;       // a keyframe
};

struct Stamps {
  bool opened = false;        // the file opened and had a video stream
  std::vector<Frame> frames;  // in presentation order
  int decode_errors = 0;      // packets or frames the decoder refused or flagged corrupt
  std::string error;          // why it did not open, or the first decode error
  int width = 0, height = 0;  // of the video stream
};

// Decodes every video frame of `path` and reads its stamp. Library log lines
// are not printed. Never throws; a file that does not open gives opened false.
Stamps ReadStamps(const std::string& path);

// --- Damage (plain file surgery, in place) ----------------------------------
//
// Each returns false with the reason in `error` when the file cannot be
// changed as asked.

// Cuts the file to its first `bytes` bytes (a power cut). `bytes` beyond the
// end leaves the file as it is.
bool CutAt(const std::string& path, uint64_t bytes, std::string* error = nullptr);

// Keeps the first `keep` bytes and zero-fills the rest, length unchanged
// (space the recorder reserved ahead and never filled).
bool ZeroTail(const std::string& path, uint64_t keep, std::string* error = nullptr);

// Empties the file (0 bytes).
bool MakeEmpty(const std::string& path, std::string* error = nullptr);

// Writes `bytes` pseudo-random bytes from `seed` to `path` (replacing it).
bool WriteRandom(const std::string& path, uint64_t bytes, uint32_t seed, std::string* error = nullptr);

// As a writer killed early leaves a file whose index comes last: cut to
// `bytes`, and set the size field of the top-level media data box to 0 (the
// writer fills it in only when it closes the file). False when the file has
// no such box before `bytes`.
bool KillWriter(const std::string& path, uint64_t bytes, std::string* error = nullptr);

// The top-level boxes of an MP4 file as (type, offset, size) in file order,
// for tests that cut at a box boundary. Stops at the end or the first box
// that runs past it (that one is listed with its declared size).
struct Box {
  std::string type;
  uint64_t offset = 0, size = 0;
};
std::vector<Box> TopLevelBoxes(const std::string& path);

}  // namespace recgen
