// Colour for the text reports: the decision and the escape sequences.
#include "cli/TermColor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace kwfs {
namespace {

bool g_color = false;  // off until SetupColor

// Select Graphic Rendition codes: bold yellow, bold magenta, bold red.
const char* Sgr(Hue hue) {
  switch (hue) {
    case Hue::kGap: return "\x1b[1;33m";
    case Hue::kOverlap: return "\x1b[1;35m";
    case Hue::kDamaged: return "\x1b[1;31m";
  }
  return "";
}

bool StdoutIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stdout)) != 0;
#else
  return isatty(STDOUT_FILENO) != 0;
#endif
}

// A Windows console shows escape sequences only once asked to; false when
// it cannot (an old console, or no console at all).
bool ConsoleTakesEscapes() {
#if defined(_WIN32)
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
  return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
  return true;
#endif
}

}  // namespace

bool ParseColorMode(const std::string& text, ColorMode& mode) {
  if (text == "auto")
    mode = ColorMode::kAuto;
  else if (text == "always")
    mode = ColorMode::kAlways;
  else if (text == "never")
    mode = ColorMode::kNever;
  else
    return false;
  return true;
}

bool WantColor(ColorMode mode, bool is_terminal, const char* no_color, const char* term) {
  switch (mode) {
    case ColorMode::kNever: return false;
    case ColorMode::kAlways: return true;
    case ColorMode::kAuto: break;
  }
  if (!is_terminal) return false;
  if (no_color && *no_color) return false;
  return !(term && strcmp(term, "dumb") == 0);
}

void SetupColor(ColorMode mode) {
  bool terminal = StdoutIsTerminal();
  g_color = WantColor(mode, terminal, getenv("NO_COLOR"), getenv("TERM"));
  // A console must be asked to take the sequences; where it will not, auto
  // stays plain (always writes them all the same).
  if (g_color && terminal && !ConsoleTakesEscapes() && mode == ColorMode::kAuto) g_color = false;
}

void Paint(std::string& out, size_t from, Hue hue) {
  if (!g_color) return;
  std::string painted;
  const char* sgr = Sgr(hue);
  // Line by line, leading blanks and line feeds outside the colour, so that
  // the indentation stays plain and no line ends inside a sequence.
  size_t at = from;
  while (at < out.size()) {
    size_t nl = out.find('\n', at);
    size_t end = nl == std::string::npos ? out.size() : nl;
    size_t start = out.find_first_not_of(' ', at);
    if (start < end) {
      painted.append(out, at, start - at);
      painted += sgr;
      painted.append(out, start, end - start);
      painted += "\x1b[0m";
    } else {
      painted.append(out, at, end - at);
    }
    if (nl == std::string::npos) break;
    painted += '\n';
    at = nl + 1;
  }
  if (from < out.size()) out.replace(from, std::string::npos, painted);
}

}  // namespace kwfs
