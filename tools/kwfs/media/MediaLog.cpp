/*
 * Turns the libraries' printf-style log calls into whole lines held by the calling thread's
 * capture. Callback formats each message, gathers the pieces in the capture's pending text and
 * passes finished lines to Add, which merges repeats; Summary renders the result. A thread-local
 * pointer links the two sides, so no lock is taken while logging.
 */
#include "media/MediaLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace kwfs::media {
namespace {

thread_local LogCapture* t_capture = nullptr;

void Trim(std::string& s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
}

void Callback(void* /*avcl*/, int level, const char* fmt, va_list args) {
  LogCapture* cap = t_capture;
  if (!cap || level > AV_LOG_WARNING) return;
  // No prefix: the context pointer says nothing to a reader, and a parser's
  // context differs from its demuxer's for the same file.
  char buf[1024];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(buf, sizeof buf, fmt, copy);
  va_end(copy);
  if (n < 0) return;
  // Lower numbers are more severe: a line built from pieces at 24 and then 16 is filed at 16.
  if (cap->pending.empty())
    cap->pending_level = level;
  else if (level < cap->pending_level)
    cap->pending_level = level;
  // Bound a line: a message without a newline cannot grow without end.
  if (cap->pending.size() < 4096) cap->pending.append(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
  size_t nl;
  while ((nl = cap->pending.find('\n')) != std::string::npos) {
    std::string line = cap->pending.substr(0, nl);
    cap->pending.erase(0, nl + 1);
    Trim(line);
    if (!line.empty()) cap->Add(cap->pending_level, line);
  }
}

}  // namespace

void InstallMediaLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_WARNING);
    av_log_set_callback(Callback);
  });
}

LogCapture::LogCapture() : outer_(t_capture) { t_capture = this; }

// Captures must close in reverse order of opening, on their own thread, or t_capture would point
// at a dead one.
LogCapture::~LogCapture() { t_capture = outer_; }

void LogCapture::Add(int level, const std::string& text) {
  // Counted before the merge and the cap, so repeated and dropped errors count too.
  if (level <= AV_LOG_ERROR) ++errors_;
  for (LogLine& l : lines_) {
    if (l.text == text) {
      ++l.repeats;
      if (level < l.level) l.level = level;
      return;
    }
  }
  if (lines_.size() >= kMaxLines) {
    ++dropped;
    return;
  }
  lines_.push_back(LogLine{text, 1, level});
}

std::string LogCapture::Summary(size_t max_lines) const {
  std::string out;
  std::string tail = pending;
  Trim(tail);
  // With seven stored lines, three dropped and max_lines 4, the text ends in "6 more lines".
  size_t shown = 0, more = dropped;
  for (int pass = 0; pass < 2; ++pass) {
    for (const LogLine& l : lines_) {
      if ((l.level <= AV_LOG_ERROR) != (pass == 0)) continue;
      if (shown == max_lines) {
        ++more;
        continue;
      }
      if (!out.empty()) out += "; ";
      out += l.text;
      if (l.repeats > 1) out += " (" + std::to_string(l.repeats) + " times)";
      ++shown;
    }
  }
  // An unfinished line is appended even when max_lines is already reached.
  if (!tail.empty()) out += (out.empty() ? "" : "; ") + tail;
  if (more) out += "; " + std::to_string(more) + " more lines";
  return out;
}

}  // namespace kwfs::media
