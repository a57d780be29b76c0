// Interrupt.h
//
// How a command that writes files stops on a signal: SIGINT, SIGTERM,
// SIGHUP (the terminal closed) and SIGPIPE (the reader of its output went
// away) only set a flag; the work checks it between packets, blocks or
// files, removes what it was writing, says "interrupted" and exits with
// kExitFailed. Nothing is left half-written, and no signal kills the
// process between a write and its rename.
//
//   InterruptScope scope;                       // handlers in, for this scope
//   while (more && !Interrupted()) WriteNext();
//   if (Interrupted()) { Abandon(); Error("interrupted"); }
//
// The media libraries ask through InterruptCallback (an AVIOInterruptCB
// function), so a blocked read or write returns too.
#pragma once

namespace kwfs {

// True once one of the four signals arrived while a scope was active (and
// until Reset). Safe to call from any thread.
bool Interrupted();
// The signal that set the flag (0 when none did).
int InterruptSignal();
// Clears the flag (tests run several commands in one process).
void ResetInterrupt();

// Sets the flag as the signal would (for tests and for a worker that wants
// every other one to stop).
void RaiseInterrupt(int sig);

// 1 when interrupted, else 0: the shape of the media libraries' callback.
int InterruptCallback(void*);

// Installs the handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE while it
// lives and puts the earlier ones back when it ends. On Windows, where the
// two POSIX-only signals do not exist, SIGINT and SIGTERM.
class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  struct Saved;
  Saved* saved_;
};

}  // namespace kwfs
