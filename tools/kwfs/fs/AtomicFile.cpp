// AtomicFile.cpp: a temporary file of its own in a folder opened once, flushed
// to the disk, then given its final name without following anything there.
#if defined(_WIN32)
#define _CRT_RAND_S  // rand_s
#endif
#include "fs/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>

#include "cli/Diagnostics.h"
#include "fs/Interrupt.h"

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kwfs {
namespace {

namespace stdfs = std::filesystem;

// 64 unpredictable bits as 16 hex digits: no other run (or anyone watching
// the folder) can know the temporary name before it exists.
std::string RandomHex() {
  uint64_t v = 0;
#if defined(_WIN32)
  unsigned int a = 0, b = 0;
  rand_s(&a);
  rand_s(&b);
  v = ((uint64_t)a << 32) | b;
#else
  if (getrandom(&v, sizeof v, 0) != (ssize_t)sizeof v) {
    // No entropy call (a very old kernel): the address space layout and the
    // clock still differ between runs; O_EXCL keeps it safe regardless.
    v = (uint64_t)(uintptr_t)&v ^ ((uint64_t)getpid() << 32) ^ (uint64_t)clock();
  }
#endif
  char buf[17];
  snprintf(buf, sizeof buf, "%016llx", (unsigned long long)v);
  return buf;
}

// The folder part and the name part of `path` ("" for the working folder).
bool SplitPath(const std::string& path, std::string& folder, std::string& name) {
#if defined(_WIN32)
  size_t k = path.find_last_of("/\\");
#else
  size_t k = path.rfind('/');
#endif
  folder = k == std::string::npos ? "" : k == 0 ? path.substr(0, 1) : path.substr(0, k);
  name = k == std::string::npos ? path : path.substr(k + 1);
  return !name.empty() && name != "." && name != "..";
}

// A name stays within the 255 bytes file systems allow: the final name's
// first 200 bytes, the random part and the ending.
std::string TempName(const std::string& name) { return "." + name.substr(0, 200) + "." + RandomHex() + ".part"; }

#if defined(_WIN32)
int OpenNew(const std::string& p) {
  return _open(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
long WriteSome(int fd, const char* d, size_t n) { return _write(fd, d, (unsigned)std::min<size_t>(n, 1u << 30)); }
int SyncFile(int fd) { return _commit(fd); }
int CloseFile(int fd) { return _close(fd); }

std::string WinError(DWORD e) {
  char buf[256] = {0};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, e, 0, buf, sizeof buf,
                           nullptr);
  while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r' || buf[n - 1] == '.')) buf[--n] = 0;
  return n ? std::string(buf) : "error " + std::to_string(e);
}
#else
long WriteSome(int fd, const char* d, size_t n) { return (long)write(fd, d, n); }
int SyncFile(int fd) { return fsync(fd); }
int CloseFile(int fd) { return close(fd); }

// "/proc/self/fd/N" when that name reaches the open file itself (Linux with
// /proc mounted), else "".
std::string HandleName(int fd) {
  std::string p = "/proc/self/fd/" + std::to_string(fd);
  struct stat a, b;
  if (stat(p.c_str(), &a) != 0 || fstat(fd, &b) != 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino) return "";
  return p;
}

// The final name without replacing anything there (a link included).
// Renaming with "no replace" where the file system can; else a hard link,
// which fails the same way, and the temporary name removed.
int RenameNoReplace(int dir, const char* from, const char* to) {
  if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  if (linkat(dir, from, dir, to, 0) != 0) return -1;
  unlinkat(dir, from, 0);
  return 0;
}
#endif

}  // namespace

PendingFile::PendingFile(std::string path, Existing existing) : path_(std::move(path)), existing_(existing) {}

PendingFile::~PendingFile() {
  if (!committed_) Discard();
#if !defined(_WIN32)
  if (dir_ >= 0) close(dir_);
#endif
}

void PendingFile::Discard() {
  if (fd_ >= 0) CloseFile(fd_);
  fd_ = -1;
  if (!temp_name_.empty()) {
#if defined(_WIN32)
    std::remove(temp_.c_str());
#else
    unlinkat(dir_, temp_name_.c_str(), 0);
#endif
  }
  temp_.clear();
  temp_name_.clear();
  writer_.clear();
}

bool PendingFile::Open(std::string& why) {
  Discard();
  if (!SplitPath(path_, folder_, name_)) {
    why = "not a file name";
    return false;
  }
#if !defined(_WIN32)
  if (dir_ < 0) {
    dir_ = open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_ < 0) {
      why = strerror(errno);
      return false;
    }
  }
#endif
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string t = TempName(name_);
    std::string full = folder_.empty() ? t : folder_ == "/" ? "/" + t : folder_ + "/" + t;
#if defined(_WIN32)
    int fd = OpenNew(full);
#else
    int fd = openat(dir_, t.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
#endif
    if (fd >= 0) {
      fd_ = fd;
      temp_ = full;
      temp_name_ = t;
#if defined(_WIN32)
      writer_ = full;
#else
      writer_ = HandleName(fd);
      if (writer_.empty()) writer_ = full;
#endif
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
#if !defined(_WIN32)
  struct stat own;
  if (err == 0 && fstat(fd_, &own) != 0) err = errno;
#endif
  if (CloseFile(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  if (err) {
    why = strerror(err);
    Discard();
    return false;
  }
  if (Interrupted()) {
    // A signal came while the file was written: it never gets its name.
    why = "interrupted";
    Discard();
    return false;
  }
#if defined(_WIN32)
  const std::string final_path = folder_.empty() ? name_ : path_;
  DWORD flags = MOVEFILE_WRITE_THROUGH | (existing_ == Existing::kReplace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExA(temp_.c_str(), final_path.c_str(), flags)) {
    DWORD e = GetLastError();
    why = e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ? "exists" : WinError(e);
    Discard();
    return false;
  }
#else
  // The temporary name still holds our file, not one put in its place.
  struct stat there;
  if (fstatat(dir_, temp_name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || there.st_dev != own.st_dev ||
      there.st_ino != own.st_ino) {
    why = "its temporary file " + temp_ + " was replaced while it was written";
    temp_name_.clear();  // not ours to remove
    Discard();
    return false;
  }
  int rc = existing_ == Existing::kReplace ? renameat(dir_, temp_name_.c_str(), dir_, name_.c_str())
                                           : RenameNoReplace(dir_, temp_name_.c_str(), name_.c_str());
  if (rc != 0) {
    why = errno == EEXIST ? "exists" : strerror(errno);
    Discard();
    return false;
  }
  // The new name itself on the disk too, not only the file's bytes.
  fsync(dir_);
#endif
  temp_.clear();
  temp_name_.clear();
  writer_.clear();
  committed_ = true;
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& data, std::string& why, Existing existing) {
  // A signal while the file exists under its temporary name stops nothing
  // half-way: the file is finished, then dropped, and the reason says so.
  InterruptScope signals;
  PendingFile f(path, existing);
  return f.Open(why) && f.Write(data, why) && f.Commit(why);
}

namespace {

// A folder's identity: its device and inode (on Windows its volume and file
// index); false when it cannot be had.
struct Identity {
  uint64_t dev = 0, ino = 0;
  bool operator==(const Identity& o) const { return dev == o.dev && ino == o.ino; }
};

bool IdentityOf(const stdfs::path& p, Identity& id) {
#if defined(_WIN32)
  HANDLE h = CreateFileW(p.wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return false;
  id.dev = info.dwVolumeSerialNumber;
  id.ino = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
  return true;
#else
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return false;
  id.dev = (uint64_t)st.st_dev;
  id.ino = (uint64_t)st.st_ino;
  return true;
#endif
}

// Whether `p` names a place inside `r`, both absolute and normal.
bool Inside(const stdfs::path& p, const stdfs::path& r) {
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri) {
    if (ri->empty()) continue;  // the empty last part of "a/b/"
    if (pi == p.end() || *ri != *pi) return false;
    ++pi;
  }
  return true;
}

}  // namespace

const std::string* TreeHolding(const std::string& path, const std::vector<std::string>& roots) {
  std::error_code ec;
  const stdfs::path abs = stdfs::absolute(stdfs::path(path), ec);
  if (ec) return nullptr;
  const stdfs::path p = stdfs::weakly_canonical(abs, ec);
  if (ec) return nullptr;
  // By name: the message then names the root as the user gave it.
  std::vector<Identity> ids(roots.size());
  std::vector<bool> have(roots.size());
  for (size_t i = 0; i < roots.size(); ++i) {
    stdfs::path r = stdfs::weakly_canonical(stdfs::absolute(stdfs::path(roots[i]), ec), ec);
    if (!ec && Inside(p, r)) return &roots[i];
    have[i] = IdentityOf(roots[i], ids[i]);
  }
  // By identity: every existing folder on the way up from the output, as
  // reached through its links and as named, against every root.
  for (const stdfs::path& start : {p, abs.lexically_normal()}) {
    for (stdfs::path up = start;; up = up.parent_path()) {
      Identity id;
      if (IdentityOf(up, id))
        for (size_t i = 0; i < roots.size(); ++i)
          if (have[i] && id == ids[i]) return &roots[i];
      if (!up.has_relative_path() || up.parent_path() == up) break;
    }
  }
  return nullptr;
}

std::string InsideTreeMessage(const std::string& option, const std::string& path, const std::string& root) {
  return option + " '" + path + "' lies inside " + root + ", a tree being read; kwfs never writes into a tree it reads";
}

bool WriteReportFile(const std::string& path, const std::string& data, const char* what, Existing existing) {
  if (path == "-") {
    // Standard output: main says so when it could not be written whole.
    fwrite(data.data(), 1, data.size(), stdout);
    return true;
  }
  std::string why;
  if (!WriteWholeFile(path, data, why, existing)) {
    Error("cannot write %s: %s", path.c_str(), why.c_str());
    return false;
  }
  Note("%s written to %s", what, path.c_str());
  return true;
}

}  // namespace kwfs
