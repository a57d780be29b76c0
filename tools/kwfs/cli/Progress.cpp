// Progress.cpp: the throttled progress line on a terminal.
#include "cli/Progress.h"

#include <cmath>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "cli/Appendf.h"
#include "cli/Diagnostics.h"

namespace kwfs {
namespace {

// One line is on the terminal at a time; messages clear it through the
// function given to Diagnostics, which may run on any thread.
std::mutex g_mu;
bool* g_drawn = nullptr;  // the active line's "drawn" flag

constexpr double kRedrawSeconds = 0.2;

bool StderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(2) != 0;
#else
  return isatty(2) != 0;
#endif
}

// "312 KiB", "4.7 MiB", "1.25 GiB": bytes in the unit that shows them best.
std::string Bytes(double n) {
  std::string out;
  if (n < 1048576.0)
    Appendf(out, "%.0f KiB", n / 1024.0);
  else if (n < 1073741824.0)
    Appendf(out, "%.1f MiB", n / 1048576.0);
  else
    Appendf(out, "%.2f GiB", n / 1073741824.0);
  return out;
}

}  // namespace

std::string ProgressLine::Left(double secs) {
  long s = (long)std::ceil(secs < 0 ? 0 : secs);
  std::string out;
  if (s >= 3600)
    Appendf(out, "%ld h %ld min", s / 3600, (s % 3600) / 60);
  else if (s >= 60)
    Appendf(out, "%ld min %ld s", s / 60, s % 60);
  else
    Appendf(out, "%ld s", s);
  return out;
}

std::string ProgressLine::Text(const char* what, Unit unit, uint64_t done, uint64_t total, double secs) {
  double rate = secs > 0 ? (double)done / secs : 0;
  std::string out = std::string(what) + ": ";
  if (unit == kBytes) {
    out += Bytes((double)done);
    if (total > 0) out += " of " + Bytes((double)total);
    out += ", " + Bytes(rate) + "/s";
  } else {
    Appendf(out, "%llu", (unsigned long long)done);
    if (total > 0) Appendf(out, " of %llu", (unsigned long long)total);
    Appendf(out, " files, %.0f files/s", rate);
  }
  if (total > 0 && done <= total && rate > 0) out += ", " + Left((double)(total - done) / rate) + " left";
  return out;
}

ProgressLine::ProgressLine(const char* what, Unit unit, uint64_t total, bool wanted)
    : what_(what), unit_(unit), total_(total) {
  t0_ = std::chrono::steady_clock::now();
  last_ = t0_;
  if (!wanted || !StderrIsTerminal()) return;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_drawn) return;  // another line is showing: this one stays silent
    g_drawn = &drawn_;
  }
  active_ = true;
  SetProgressClear(&ProgressLine::ClearActive);
}

ProgressLine::~ProgressLine() { Done(); }

void ProgressLine::ClearActive() {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_drawn && *g_drawn) {
    fputs("\r\033[K", stderr);
    fflush(stderr);
    *g_drawn = false;
  }
}

void ProgressLine::SetTotal(uint64_t total) { total_ = total; }

void ProgressLine::Update(uint64_t done) {
  if (!active_) return;
  auto now = std::chrono::steady_clock::now();
  // The first drawing waits as long as a redraw does: work that ends
  // within it shows no line at all.
  if (std::chrono::duration<double>(now - last_).count() < kRedrawSeconds) return;
  last_ = now;
  std::string line = Text(what_.c_str(), unit_, done, total_, std::chrono::duration<double>(now - t0_).count());
  std::lock_guard<std::mutex> lock(g_mu);
  fprintf(stderr, "\r%s\033[K", line.c_str());
  fflush(stderr);
  drawn_ = true;
}

void ProgressLine::Done() {
  if (!active_) return;
  SetProgressClear(nullptr);
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (drawn_) {
      fputs("\r\033[K", stderr);
      fflush(stderr);
    }
    drawn_ = false;
    g_drawn = nullptr;
  }
  active_ = false;
}

}  // namespace kwfs
