// MediaLog.h
//
// Captures what libavformat / libavcodec log, per file. The libraries log
// through one process-wide callback; once `InstallMediaLog` has run, every
// line (warnings and errors; the rest is dropped) goes to the `LogCapture`
// open on the calling thread, and nothing reaches the terminal. A message
// that arrives in pieces is joined up to its newline; the same line logged
// again and again is kept once with a count. Lines are attributed to the file
// being read on this thread, not to the library context that logged them (a
// parser logs through a context of its own).
//
//   InstallMediaLog();                 // once, before any thread reads media
//   LogCapture log;                    // on the thread that reads the file
//   ... avformat_open_input(...) ...
//   std::string why = log.Summary();   // "moov atom not found"
//
// Lines logged on a thread with no capture open are dropped.
#pragma once

#include <string>
#include <vector>

namespace kwfs::media {

// Routes the libraries' log to the captures. Idempotent, thread-safe.
void InstallMediaLog();

struct LogLine {
  std::string text;  // without the newline or the "[mov,mp4 @ 0x...]" prefix
  int repeats = 1;   // how many times it came in a row, or in all
  int level = 0;     // the library's level (AV_LOG_ERROR = 16, AV_LOG_WARNING = 24)
};

// Collects the lines logged on this thread while it lives. Captures nest:
// the inner one takes the lines until it closes. Not to be shared between
// threads. Keeps at most `kMaxLines` distinct lines (the count of the rest
// is kept in `dropped`), so a hostile file cannot fill memory.
class LogCapture {
 public:
  static constexpr size_t kMaxLines = 32;

  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogLine>& Lines() const { return lines_; }
  bool HasErrors() const { return errors_ > 0; }  // any line at error level or worse
  int ErrorCount() const { return errors_; }      // error lines so far, repeats included
  // At most `max_lines` lines joined with "; ", errors first, repeats as
  // "TEXT (N times)", then how many more there were.
  std::string Summary(size_t max_lines = 4) const;

  // Called by the log callback; public for it only.
  void Add(int level, const std::string& text);
  std::string pending;  // the start of a line that has not seen its newline
  int pending_level = 0;
  size_t dropped = 0;

 private:
  std::vector<LogLine> lines_;
  int errors_ = 0;
  LogCapture* outer_;
};

}  // namespace kwfs::media
