// MediaCheck.h
//
// Judges one recording file by reading it with libavformat / libavcodec:
// whether it opens, whether its index is whole, how many seconds of it play,
// and what it holds (codec, picture size, frame rate). One call per file; the
// judgement never throws and never crashes on any bytes.
//
//   InstallMediaLog();
//   JudgeOptions opt;                       // level kDefault, tolerance 2 s
//   MediaFacts f = JudgeFile(path, 60, opt);
//   if (f.verdict != Verdict::kOk) report(path, VerdictName(f.verdict), f.playable_s, f.reason);
//
// The file type is checked first: anything but a regular file (a FIFO, a
// device node, a folder) is `unreadable` and is never opened. The file is
// opened for reading only, and read no further than the level needs:
//   kDefault  opens the file and walks the index the demuxer loaded (box
//             headers and the index; no media data);
//   kRead     also reads every packet (finds packets flagged corrupt, and
//             packets whose NAL units the parser refuses, as zeros are);
//   kDecode   also decodes every video frame (finds what only the decoder
//             sees; a zero-filled tail for certain).
// The default level also finds fragments that stop short of the file's end
// (a zero-filled tail after the last whole fragment). At kRead and kDecode
// the playable seconds are counted in presentation order, up to the end of
// the last frame shown before the first one lost.
// A picture (`is_picture`) is read whole and decoded at every level.
//
// Before the demuxer sees a file, its box headers are walked (Boxes.h): a
// file whose headers claim more samples than its bytes can hold is
// `unreadable`, unopened; with a MemoryBudget in the options, what the file
// will cost is taken from it first.
//
// Safe to call from several threads at once on different files. The log
// lines of the libraries are captured per call (MediaLog.h) and become the
// reason; call `InstallMediaLog` once first so none reaches the terminal.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace kwfs::media {

enum class Verdict {
  kOk,          // opens, index whole, plays its named duration within the tolerance
  kShort,       // whole, but plays less than its name says (beyond the tolerance)
  kLong,        // whole, but plays more than its name says
  kTruncated,   // opens, but its data ends early; `playable_s` is what plays
  kNoIndex,     // media data without an index (an interrupted recording)
  kUnreadable,  // not a recording that opens, or not readable at all
  kEmpty,       // 0 bytes
};

enum class Level { kDefault, kRead, kDecode };

// "ok", "short", "long", "truncated", "no-index", "unreadable", "empty".
const char* VerdictName(Verdict v);

// True for the verdicts whose playable seconds count as recorded footage.
bool Playable(Verdict v);

// Memory shared by the judges running at once. Each judgement asks for
// what its file will cost the libraries (from what the file's headers claim,
// before the demuxer sees them; and for decoding, from the picture size)
// and waits until that much is free; a file that would cost more than the
// whole budget is judged unreadable with the reason, unopened.
class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t bytes) : total_(bytes), free_(bytes) {}
  // Waits until `bytes` are free and takes them; false (nothing taken) when
  // `bytes` is more than the whole budget.
  bool Acquire(uint64_t bytes);
  void Release(uint64_t bytes);
  uint64_t total() const { return total_; }

 private:
  std::mutex mu_;
  std::condition_variable freed_;
  uint64_t total_, free_;
};

// What check gives its workers' judgements: 64 MB for each, and 128 MB
// more that any of them may take for one large file. The rest of check's
// own 256 MB is what the process holds beside them (the walk, the report).
uint64_t CheckBudgetBytes(unsigned workers);

// Caps every single allocation the libraries make (process-wide), so that
// no header can make them ask for more than `bytes` at once.
void LimitMediaAllocations(uint64_t bytes);

// What a file's headers claiming `samples` samples cost the demuxer, about.
uint64_t IndexCostBytes(uint64_t samples);

struct JudgeOptions {
  Level level = Level::kDefault;
  double tolerance_s = 2;          // ok when |playable - named| <= tolerance
  MemoryBudget* budget = nullptr;  // none: no bound but the file's own claims
};

struct MediaFacts {
  Verdict verdict = Verdict::kUnreadable;
  double playable_s = 0;  // seconds that play from the start; 0 when nothing plays
  double duration_s = 0;  // what the index says (the whole file's), 0 when unknown
  uint64_t bytes = 0;     // the file's length
  std::string reason;     // why it is not ok, with the libraries' own log lines
  std::string codec;      // "h264", "mjpeg", ...; empty when unknown
  int width = 0, height = 0;
  int fps_num = 0, fps_den = 1;  // 0/1 when unknown
  bool audio = false;            // an audio track beside the video
};

// Judges the file at `path`. `named_s` is the duration its name gives (0 for
// a picture, or to skip the comparison); `is_picture` chooses the picture
// reading. A file that vanished or cannot be opened is `unreadable` with the
// system's reason ("No such file or directory", "Permission denied").
MediaFacts JudgeFile(const std::string& path, double named_s, const JudgeOptions& options, bool is_picture = false);

// What a judgement cost, for its callers' bounds and the fuzz targets.
struct JudgeStats {
  uint64_t furthest_read = 0;  // the end of the furthest byte read; never past the file's size
};

// The same judgement of a file's bytes held in memory (the same reading,
// through the same custom I/O as a file on disk).
MediaFacts JudgeBytes(const uint8_t* data, size_t size, double named_s, const JudgeOptions& options,
                      bool is_picture = false, JudgeStats* stats = nullptr);

// True when two files' pictures differ in a way one MP4 track cannot carry
// on (codec or picture size): an export must start a new file there. Facts
// with an unknown codec never count as a change.
bool FormatChanged(const MediaFacts& before, const MediaFacts& after);

}  // namespace kwfs::media
