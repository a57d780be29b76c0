// Diagnostics.cpp: the prefixed, escaped lines on standard error.
#include "cli/Diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "cli/TextEscape.h"

namespace kwfs {
namespace {

std::mutex g_mu;
void (*g_clear)() = nullptr;

std::string Format(const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string s((size_t)n, '\0');
  vsnprintf(&s[0], (size_t)n + 1, fmt, ap);
  return s;
}

// Writes `text` as one line after `lead`, escaped whole: a line end in a
// file name shows as \n and cannot start a line of its own.
void Emit(const char* lead, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_clear) g_clear();
  fprintf(stderr, "%s%s\n", lead, TerminalText(text).c_str());
  fflush(stderr);
}

}  // namespace

#define KWFS_EMIT(lead)               \
  va_list ap;                         \
  va_start(ap, fmt);                  \
  std::string text = Format(fmt, ap); \
  va_end(ap);                         \
  Emit(lead, text)

void Error(const char* fmt, ...) { KWFS_EMIT("kwfs: "); }
void Warning(const char* fmt, ...) { KWFS_EMIT("kwfs: warning: "); }
void Note(const char* fmt, ...) { KWFS_EMIT("kwfs: "); }
void Detail(const char* fmt, ...) { KWFS_EMIT("  "); }
void Hint(const char* fmt, ...) { KWFS_EMIT(""); }
#undef KWFS_EMIT

void ErrorText(const std::string& text) { Emit("kwfs: ", text); }
void WarningText(const std::string& text) { Emit("kwfs: warning: ", text); }

void SetProgressClear(void (*clear)()) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_clear = clear;
}

}  // namespace kwfs
