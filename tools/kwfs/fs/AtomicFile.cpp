// AtomicFile.cpp: temporary file, flush to the disk, rename.
#include "fs/AtomicFile.h"
#include "cli/TextEscape.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace kwfs {
namespace {

#if defined(_WIN32)
int OpenNew(const char* p) { return _open(p, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, 0644); }
long WriteSome(int fd, const char* d, size_t n) { return _write(fd, d, (unsigned)std::min<size_t>(n, 1u << 30)); }
int SyncFile(int fd) { return _commit(fd); }
int CloseFile(int fd) { return _close(fd); }
int Pid() { return _getpid(); }
#else
int OpenNew(const char* p) { return open(p, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); }
long WriteSome(int fd, const char* d, size_t n) { return (long)write(fd, d, n); }
int SyncFile(int fd) { return fsync(fd); }
int CloseFile(int fd) { return close(fd); }
int Pid() { return (int)getpid(); }
#endif

}  // namespace

PendingFile::PendingFile(std::string path) : path_(std::move(path)) {}

PendingFile::~PendingFile() {
  if (!committed_) Discard();
}

void PendingFile::Discard() {
  if (fd_ >= 0) CloseFile(fd_);
  fd_ = -1;
  if (!temp_.empty()) std::remove(temp_.c_str());
  temp_.clear();
}

bool PendingFile::Open(std::string& why) {
  Discard();
  // The pid and a counter make the name unique among kwfs runs; O_EXCL makes
  // sure no file already there is taken over.
  static std::atomic<int> counter{0};  // writers on several threads (a bundle's remuxes)
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string t = path_ + "." + std::to_string(Pid()) + "-" + std::to_string(++counter) + ".part";
    int fd = OpenNew(t.c_str());
    if (fd >= 0) {
      fd_ = fd;
      temp_ = t;
      return true;
    }
    if (errno != EEXIST) {
      why = strerror(errno);
      return false;
    }
  }
  why = "no free temporary name beside it";
  return false;
}

bool PendingFile::Write(const std::string& data, std::string& why) {
  if (fd_ < 0) {
    why = "not open";
    return false;
  }
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    long n = WriteSome(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = n < 0 ? strerror(errno) : "nothing written";
      return false;
    }
    p += n;
    left -= (size_t)n;
  }
  return true;
}

bool PendingFile::Commit(std::string& why) {
  if (temp_.empty()) {
    why = "not open";
    return false;
  }
  // A writer that wrote the temporary file by name has closed its own
  // handle; ours still holds the file, and flushing it flushes the file.
  int err = SyncFile(fd_) != 0 ? errno : 0;
  if (CloseFile(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  if (err) {
    why = strerror(err);
    Discard();
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp_, path_, ec);  // replaces an older file on every host
  if (ec) {
    why = ec.message();
    Discard();
    return false;
  }
  committed_ = true;
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& data, std::string& why) {
  PendingFile f(path);
  return f.Open(why) && f.Write(data, why) && f.Commit(why);
}

const std::string* TreeHolding(const std::string& path, const std::vector<std::string>& roots) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(fs::path(path), ec), ec);
  if (ec) return nullptr;
  for (const std::string& root : roots) {
    fs::path r = fs::weakly_canonical(fs::absolute(fs::path(root), ec), ec);
    if (ec) continue;
    bool inside = true;
    auto pi = p.begin();
    for (auto ri = r.begin(); ri != r.end() && inside; ++ri) {
      if (ri->empty()) continue;  // the empty last part of "a/b/"
      inside = pi != p.end() && *ri == *pi;
      if (pi != p.end()) ++pi;
    }
    if (inside) return &root;
  }
  return nullptr;
}

std::string InsideTreeMessage(const std::string& option, const std::string& path, const std::string& root) {
  return option + " '" + TerminalText(path) + "' lies inside " + TerminalText(root) +
         ", a tree being read; kwfs never writes into a tree it reads";
}

bool WriteReportFile(const std::string& path, const std::string& data, const char* what) {
  std::string why;
  if (!WriteWholeFile(path, data, why)) {
    fprintf(stderr, "kwfs: cannot write %s: %s\n", TerminalText(path).c_str(), why.c_str());
    return false;
  }
  fprintf(stderr, "kwfs: %s written to %s\n", what, TerminalText(path).c_str());
  return true;
}

}  // namespace kwfs
