// Preloaded into kwfs (LD_PRELOAD) by tests that need the world to change at
// a fixed point of a writer's work, never by a timer:
//   KWFS_SIGNAL_AT_SIGNAL=N  the first futimens call (a copied file getting
//                            its original time) is carried out, then signal
//                            N is raised;
//   KWFS_GROW_AT=SUFFIX      the first read that returns data from a file
//                            whose path ends in SUFFIX appends a byte to that
//                            file (an input that changes while it is read);
//   KWFS_SHRINK_AT=SUFFIX    the first large pread from such a file first
//                            cuts it to half its length (one that shrinks).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#define KWFS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The path of open file `fd` into `path` when it ends in `suffix`.
bool PathEndsWith(int fd, const char* suffix, char (&path)[4096]) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t len = readlink(link, path, sizeof path - 1);
  size_t k = strlen(suffix);
  if (len < (ssize_t)k || memcmp(path + len - k, suffix, k) != 0) return false;
  path[len] = 0;
  return true;
}

}  // namespace

KWFS_EXPORT int futimens(int fd, const struct timespec times[2]) {
  using Fn = int (*)(int, const struct timespec*);
  static Fn real = (Fn)dlsym(RTLD_NEXT, "futimens");
  static std::atomic<bool> raised{false};
  int rc = real(fd, times);
  const char* s = getenv("KWFS_SIGNAL_AT_SIGNAL");
  if (s && !raised.exchange(true)) raise(atoi(s));
  return rc;
}

KWFS_EXPORT ssize_t read(int fd, void* buf, size_t n) {
  using Fn = ssize_t (*)(int, void*, size_t);
  static Fn real = (Fn)dlsym(RTLD_NEXT, "read");
  static std::atomic<bool> grown{false};
  ssize_t rc = real(fd, buf, n);
  const char* suffix = getenv("KWFS_GROW_AT");
  char path[4096];
  if (rc > 0 && suffix && !grown.load()) {
    if (PathEndsWith(fd, suffix, path) && !grown.exchange(true)) {
      int w = open(path, O_WRONLY | O_APPEND);
      if (w >= 0) {
        (void)!write(w, "", 1);
        close(w);
      }
    }
  }
  return rc;
}

// KWFS_SHRINK_AT=SUFFIX: the first pread of more than 64 KiB from a file
// whose path ends in SUFFIX (a reader's large block, not a format probe's
// small ones) first cuts that file to half its length (an input that shrinks
// while it is read).
namespace {

std::atomic<bool> g_shrunk{false};

void ShrinkOnce(int fd, size_t n) {
  const char* suffix = getenv("KWFS_SHRINK_AT");
  char path[4096];
  if (suffix && n > 65536 && !g_shrunk.load()) {
    if (PathEndsWith(fd, suffix, path) && !g_shrunk.exchange(true)) {
      struct stat st;
      int w = open(path, O_WRONLY);
      if (w >= 0 && fstat(w, &st) == 0) (void)!ftruncate(w, st.st_size / 2);
      if (w >= 0) close(w);
    }
  }
}

}  // namespace

KWFS_EXPORT ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
  using Fn = ssize_t (*)(int, void*, size_t, off_t);
  static Fn real = (Fn)dlsym(RTLD_NEXT, "pread");
  ShrinkOnce(fd, n);
  return real(fd, buf, n, offset);
}

KWFS_EXPORT ssize_t pread64(int fd, void* buf, size_t n, off_t offset) {
  using Fn = ssize_t (*)(int, void*, size_t, off_t);
  static Fn real = (Fn)dlsym(RTLD_NEXT, "pread64");
  ShrinkOnce(fd, n);
  return real(fd, buf, n, offset);
}
