// Progress.h
//
// The one progress line of every command that works through many files or
// bytes (scan, check, export, recover): what is done, the rate and the time
// left, on standard error, on a terminal only.
//
//   checking: 120 of 161 files, 300 files/s, 1 s left
//   exporting: 12.3 MiB of 45.0 MiB, 8.1 MiB/s, 4 s left
//   scanning: 52000 files, 91000 files/s
//
// Updates are cheap and may come as often as the work likes: the line is
// drawn again at most five times a second. It is cleared when the work is
// done (Done, or the end of the object), and before every message of
// Diagnostics.h, so a message never lands in the middle of it.
//
//   ProgressLine p("checking", ProgressLine::kFiles, files.size(), opt.progress);
//   for (...) p.Update(++done);
//   p.Done();
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace kwfs {

class ProgressLine {
 public:
  enum Unit { kFiles, kBytes };

  // `total` 0: unknown (no share and no time left is shown). `wanted`
  // false, or standard error not a terminal: nothing is ever drawn.
  ProgressLine(const char* what, Unit unit, uint64_t total, bool wanted);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // How much is done so far; draws when the last drawing is old enough.
  // Safe from any one thread at a time.
  void Update(uint64_t done);
  // The total, when it becomes known or changes.
  void SetTotal(uint64_t total);
  // Clears the line for good.
  void Done();

  bool Shown() const { return active_; }

  // The line's text for `done` of `total` after `secs` seconds.
  static std::string Text(const char* what, Unit unit, uint64_t done, uint64_t total, double secs);
  // "1 s left" style: "1 s", "2 min 5 s", "1 h 3 min".
  static std::string Left(double secs);

 private:
  static void ClearActive();

  std::string what_;
  Unit unit_;
  uint64_t total_;
  bool active_ = false;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point t0_, last_;
};

}  // namespace kwfs
