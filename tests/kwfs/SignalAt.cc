// Preloaded into kwfs (LD_PRELOAD) by tests that interrupt a writer at a
// fixed point of its work: the first futimens call (a copied file getting
// its original time) is carried out, then the signal named by
// KWFS_SIGNAL_AT_SIGNAL (a number, SIGINT by default) is raised.
#include <dlfcn.h>

#include <atomic>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

extern "C" __attribute__((visibility("default"))) int futimens(int fd, const struct timespec times[2]) {
  using Fn = int (*)(int, const struct timespec*);
  static Fn real = (Fn)dlsym(RTLD_NEXT, "futimens");
  static std::atomic<bool> raised{false};
  int rc = real(fd, times);
  if (!raised.exchange(true)) {
    const char* s = getenv("KWFS_SIGNAL_AT_SIGNAL");
    raise(s ? atoi(s) : SIGINT);
  }
  return rc;
}
