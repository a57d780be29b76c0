// Diagnostics.h
//
// How kwfs speaks to the user on standard error: one line per message, with
// the "kwfs: " prefix, and every byte that is not printable text escaped as
// TerminalText does (a file name holding an escape sequence or a line end
// cannot forge output or reach the terminal as a control sequence). Our own
// messages hold no control bytes, so escaping the whole message escapes
// exactly the outside text in it. Each call is one line: a list goes out as
// one Detail call per item.
//
//   Error("cannot read %s: %s", path.c_str(), strerror(errno));  // kwfs: cannot read ...
//   Warning("%s is not a regular file", path.c_str());           // kwfs: warning: ...
//   Note("manifest written to %s", path.c_str());                // kwfs: manifest written ...
//
// A progress line on the terminal (Progress.h) is cleared before a message
// and drawn again at its next update.
#pragma once

#include <string>

#if defined(__MINGW32__)
// The C99 forms (%zu, %lld) that the rest of the tool prints with too.
#define KWFS_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#elif defined(__GNUC__)
#define KWFS_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define KWFS_PRINTF(f, a)
#endif

namespace kwfs {

// "kwfs: TEXT": something failed.
void Error(const char* fmt, ...) KWFS_PRINTF(1, 2);
// "kwfs: warning: TEXT": the work goes on, but the user should know.
void Warning(const char* fmt, ...) KWFS_PRINTF(1, 2);
// "kwfs: TEXT": what was done (a file written, a file saved).
void Note(const char* fmt, ...) KWFS_PRINTF(1, 2);
// "  TEXT": a line under the message before it (a list of names).
void Detail(const char* fmt, ...) KWFS_PRINTF(1, 2);
// "TEXT": a line of advice after an error ("Try 'kwfs scan --help'.").
void Hint(const char* fmt, ...) KWFS_PRINTF(1, 2);

// The same, for a text that is already whole.
void ErrorText(const std::string& text);
void WarningText(const std::string& text);

// Called by the progress line: a function that clears it from the terminal
// before a message is printed (nullptr when no progress line is shown).
void SetProgressClear(void (*clear)());

}  // namespace kwfs
