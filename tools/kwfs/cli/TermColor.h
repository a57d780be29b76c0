// TermColor.h
//
// Colour in the text reports, so that gaps, overlaps and damaged files stand
// out on a terminal. Colour is decided once, in main, from --color and the
// environment; the writers then mark the lines that matter and get plain
// text back whenever colour is off (always in pipes and files, unless
// --color always):
//
//   size_t at = out.size();
//   Appendf(out, "  gap  %s  %s\n", ...);
//   Paint(out, at, Hue::kGap);
#pragma once

#include <cstddef>
#include <string>

namespace kwfs {

enum class ColorMode { kAuto, kAlways, kNever };

// What a marked line shows.
enum class Hue {
  kGap,      // time with no recording
  kOverlap,  // two files covering the same time
  kDamaged,  // a file that cannot be read whole
};

// "auto", "always" or "never"; false for anything else.
bool ParseColorMode(const std::string& text, ColorMode& mode);

// Whether a report should be coloured. never: no; always: yes, whatever the
// environment says (NO_COLOR included: the command line is the more specific
// wish); auto: only when `is_terminal`, NO_COLOR is unset or empty and TERM
// is not "dumb". `no_color` and `term` are the variables' values, nullptr
// when unset.
bool WantColor(ColorMode mode, bool is_terminal, const char* no_color, const char* term);

// Decides for this process: WantColor with the standard output and the
// environment. On Windows a console is switched to take escape sequences;
// under auto colour stays off where it cannot be. Until this is called,
// Paint leaves every text plain.
void SetupColor(ColorMode mode);

// Wraps each line of `out` from `from` to its end in the escape sequences
// of `hue`, leaving leading blanks and line feeds outside; nothing when
// colour is off.
void Paint(std::string& out, size_t from, Hue hue);

}  // namespace kwfs
