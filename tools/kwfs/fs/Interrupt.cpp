// Interrupt.cpp: the signals that stop a command that writes.
#include "fs/Interrupt.h"

#include <atomic>
#include <csignal>

namespace kwfs {
namespace {

// One atomic number holds the whole state: 0 for no signal, else the first that arrived. OnSignal,
// installed by InterruptScope or called through RaiseInterrupt, sets it, and the other functions
// read or clear it. Ending a scope restores the handlers but not the number, so an interrupt stays
// visible until ResetInterrupt.
std::atomic<int> g_signal{0};

void OnSignal(int sig) {
  // Swaps only from 0, so SIGINT followed by SIGTERM still reports SIGINT.
  int none = 0;
  g_signal.compare_exchange_strong(none, sig);
}

#if defined(_WIN32)
constexpr int kSignals[] = {SIGINT, SIGTERM};
#else
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
#endif
constexpr int kCount = (int)(sizeof kSignals / sizeof kSignals[0]);

}  // namespace

bool Interrupted() { return g_signal.load() != 0; }
int InterruptSignal() { return g_signal.load(); }
void ResetInterrupt() { g_signal = 0; }
void RaiseInterrupt(int sig) { OnSignal(sig); }
int InterruptCallback(void*) { return Interrupted() ? 1 : 0; }

#if defined(_WIN32)
struct InterruptScope::Saved {
  void (*old[kCount])(int);
};

InterruptScope::InterruptScope() : saved_(new Saved) {
  for (int i = 0; i < kCount; ++i) saved_->old[i] = std::signal(kSignals[i], OnSignal);
}

InterruptScope::~InterruptScope() {
  for (int i = 0; i < kCount; ++i) std::signal(kSignals[i], saved_->old[i]);
  delete saved_;
}
#else
struct InterruptScope::Saved {
  struct sigaction old[kCount];
};

InterruptScope::InterruptScope() : saved_(new Saved) {
  // sa_flags stays 0, without SA_RESTART, so a blocked call can return EINTR and its loop can look
  // at the flag.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &sa, &saved_->old[i]);
}

InterruptScope::~InterruptScope() {
  for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &saved_->old[i], nullptr);
  delete saved_;
}
#endif

}  // namespace kwfs
