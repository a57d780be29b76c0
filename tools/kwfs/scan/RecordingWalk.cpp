// RecordingWalk.cpp: the recordings of the trees with their places, walked
// here or ahead in a process of its own (RecordingWalk.h).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "decode/RecordingName.h"
#include "fs/Walk.h"
#include "scan/RecordingWalk.h"
#include "scan/ScanCollector.h"

#if defined(__linux__)
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kwfs {

void WalkStore::Take(WalkStore& other) {
  for (auto& p : other.paths) paths.push_back(std::move(p));
  for (auto& b : other.blocks) blocks.push_back(std::move(b));
  for (auto& m : other.maps) maps.push_back(std::move(m));
  other.paths.clear();
  other.blocks.clear();
  other.maps.clear();
}

void WalkBatch::Clear() {
  files.clear();
  warnings.clear();
  store.paths.clear();
  store.blocks.clear();
  store.maps.clear();
}

void WalkRecordings(const std::vector<std::string>& roots, const WalkSelect& selected,
                    const std::function<void(WalkBatch&)>& take) {
  for (size_t i = 0; i < roots.size(); ++i) {
    const int disk = (int)i + 1;
    // The walk's workers read each file's length and parse its name while
    // its folder is open; the walk's own thread only takes the recordings
    // in, in tree order.
    auto classify = [&](Job& job) {
      ClassifyByLength(job, [&](Item& it, const FileEntry& e, uint64_t length) {
        CKWFSMp4File mp4;
        RecordingName rn;
        if (!ParseRecordingName(e.name, e.size, length, disk, mp4, rn) || !rn.video) return;
        if (!selected(rn.channel, rn.stream)) return;
        it.kind = Item::kVideo;
        it.channel = rn.channel;
        it.stream = rn.stream;
        it.start = rn.start;
        it.end = rn.end;
        it.letter = (uint8_t)RecordTypeLetter(mp4.GetRecType());
        it.length = length;
      });
    };
    // Names are copied into blocks of the walk's own, folder paths made
    // once a folder; a CatFile-like record with strings of its own took
    // twice the walk's time to keep.
    WalkBatch batch;
    char* at = nullptr;
    size_t left = 0;
    const Folder* last_folder = nullptr;
    const std::string* folder_path = nullptr;
    auto consume = [&](Job& job) {
      const Folder& folder = *job.folder;
      if (job.first && !folder.warning.empty()) batch.warnings.push_back(folder.warning);
      size_t unreadable = 0;
      for (const Item& it : job.items) {
        const FileEntry& e = folder.files[it.index];
        if (it.kind == Item::kUnreadable)
          batch.warnings.push_back("cannot read file " + JoinPath(folder.path, e.name) + ": " +
                                   job.unreadable[unreadable++]);
        if (it.kind == Item::kForeign)
          batch.warnings.push_back(NotRegularFileText(JoinPath(folder.path, e.name)) + "; not read");
        if (it.kind != Item::kVideo) continue;
        if (&folder != last_folder || !folder_path) {
          batch.store.paths.push_back(std::make_unique<std::string>(folder.path));
          folder_path = batch.store.paths.back().get();
          last_folder = &folder;
        }
        const size_t n = e.size;
        if (n + 1 > left) {
          left = std::max<size_t>(n + 1, 256 * 1024);
          batch.store.blocks.push_back(std::make_unique<char[]>(left));
          at = batch.store.blocks.back().get();
        }
        memcpy(at, e.name, n);
        at[n] = 0;
        WalkedFile f{};
        f.folder = folder_path;
        f.name = at;
        f.name_len = (uint32_t)n;
        at += n + 1;
        left -= n + 1;
        f.channel = it.channel;
        f.stream = it.stream;
        f.start = it.start;
        f.end = it.end;
        f.type = (char)it.letter;
        f.bytes = it.length;
        batch.files.push_back(f);
      }
      if (batch.files.size() >= 4096) {
        take(batch);
        // The folder's path went with the batch; the next file of it makes
        // another.
        batch.Clear();
        folder_path = nullptr;
        left = 0;
      }
    };
    std::string why;
    if (!WalkTree(roots[i], WalkWorkers(), classify, consume, why))
      batch.warnings.push_back("cannot read " + roots[i] + ": " + why);
    take(batch);
    batch.Clear();
  }
}

#if defined(__linux__)
namespace {

constexpr const char kAheadVariable[] = "KWFS_WALK_AHEAD";
constexpr char kMagic[8] = {'K', 'W', 'F', 'S', 'W', 'A', 'L', 'K'};
constexpr uint32_t kVersion = 1;

// The walk's file: the magic, the version, the roots; then records: 'D' a
// folder (the files after it are in it), 'F' a file, 'W' a warning; 'Z' and
// the count of files at the end, written last.
class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) {}
  void Bytes(const void* p, size_t n) {
    if (buf_.size() + n > (1u << 20)) Flush();
    buf_.append(static_cast<const char*>(p), n);
  }
  template <typename T>
  void Put(T v) {
    Bytes(&v, sizeof v);
  }
  void Text(const std::string& s) {
    Put<uint32_t>((uint32_t)s.size());
    Bytes(s.data(), s.size());
  }
  bool Flush() {
    size_t done = 0;
    while (ok_ && done < buf_.size()) {
      ssize_t n = write(fd_, buf_.data() + done, buf_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        ok_ = false;
      else
        done += (size_t)n;
    }
    buf_.clear();
    return ok_;
  }

 private:
  int fd_;
  bool ok_ = true;
  std::string buf_;
};

class Reader {
 public:
  Reader(const char* p, size_t n) : p_(p), end_(p + n) {}
  template <typename T>
  bool Get(T& v) {
    if ((size_t)(end_ - p_) < sizeof v) return false;
    memcpy(&v, p_, sizeof v);
    p_ += sizeof v;
    return true;
  }
  // `n` bytes and the zero after them, in place.
  const char* Run(size_t n, bool zero) {
    if ((size_t)(end_ - p_) < n + (zero ? 1 : 0)) return nullptr;
    const char* at = p_;
    if (zero && at[n] != 0) return nullptr;
    p_ += n + (zero ? 1 : 0);
    return at;
  }
  bool Text(std::string& s) {
    uint32_t n;
    const char* at;
    if (!Get(n) || !(at = Run(n, false))) return false;
    s.assign(at, n);
    return true;
  }
  bool AtEnd() const { return p_ == end_; }

 private:
  const char* p_;
  const char* end_;
};

// The roots of `serve` on this line, told apart from its options: those
// that take a value, the flags, and "--" (after it, roots only). Anything
// else (an option this does not know) and the walk ahead is not tried.
bool ServeRoots(int argc, char** argv, int command, std::vector<std::string>& roots) {
  static const char* const kValued[] = {"--channel", "--stream", "--tz",       "--bind",
                                        "--port",    "--out",    "--cache-mb", "--color"};
  static const char* const kFlags[] = {"--open"};
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    if (i == command) continue;
    const char* a = argv[i];
    if (options && strcmp(a, "--") == 0) {
      options = false;
      continue;
    }
    if (!options || a[0] != '-') {
      if (i > command) roots.push_back(a);
      continue;
    }
    const char* eq = strchr(a, '=');
    const size_t name = eq ? (size_t)(eq - a) : strlen(a);
    bool known = false;
    for (const char* v : kValued)
      if (strlen(v) == name && strncmp(a, v, name) == 0) {
        known = true;
        if (!eq) ++i;  // its value
      }
    for (const char* f : kFlags)
      if (!eq && strcmp(a, f) == 0) known = true;
    if (!known) return false;
  }
  return !roots.empty();
}

}  // namespace

bool WalkIntoFile(int fd, const std::vector<std::string>& roots) {
  Writer w(fd);
  w.Bytes(kMagic, sizeof kMagic);
  w.Put<uint32_t>(kVersion);
  w.Put<uint32_t>((uint32_t)roots.size());
  for (const std::string& r : roots) w.Text(r);
  uint64_t count = 0;
  WalkRecordings(
      roots, [](int, int) { return true; },
      [&](WalkBatch& b) {
        const std::string* folder = nullptr;
        for (const WalkedFile& f : b.files) {
          if (f.folder != folder) {
            folder = f.folder;
            w.Put<char>('D');
            w.Text(*folder);
          }
          w.Put<char>('F');
          w.Put<int32_t>(f.channel);
          w.Put<int32_t>(f.stream);
          w.Put<int64_t>(f.start);
          w.Put<int64_t>(f.end);
          w.Put<uint64_t>(f.bytes);
          w.Put<char>(f.type);
          w.Put<uint32_t>(f.name_len);
          w.Bytes(f.name, f.name_len + 1);
          ++count;
        }
        for (const std::string& s : b.warnings) {
          w.Put<char>('W');
          w.Text(s);
        }
      });
  w.Put<char>('Z');
  w.Put<uint64_t>(count);
  return w.Flush();
}

void StartWalkAhead(int argc, char** argv, int command) {
  unsetenv(kAheadVariable);
  std::vector<std::string> roots;
  if (command >= argc || strcmp(argv[command], "serve") != 0 || !ServeRoots(argc, argv, command, roots)) return;
  const int fd = memfd_create("kwfs-walk", 0);
  if (fd < 0) return;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fd);
    return;
  }
  if (pid == 0) {
    // Gone with the media program, whatever ends it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    _exit(WalkIntoFile(fd, roots) ? 0 : 1);
  }
  char value[64];
  snprintf(value, sizeof value, "%d,%d", fd, (int)pid);
  setenv(kAheadVariable, value, 1);
}

WalkAhead ClaimWalkAhead() {
  WalkAhead a;
  const char* v = getenv(kAheadVariable);
  int fd, pid;
  char tail;
  // Only a child of this process is ever waited for or stopped: a number
  // from elsewhere could name anyone's process.
  siginfo_t info{};
  if (v && sscanf(v, "%d,%d%c", &fd, &pid, &tail) == 2 && fd > 2 && pid > 0 &&
      waitid(P_PID, (id_t)pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0) {
    a.fd = fd;
    a.pid = pid;
  }
  unsetenv(kAheadVariable);
  return a;
}

void StopWalkAhead(WalkAhead& ahead) {
  std::lock_guard<std::mutex> lock(*ahead.m);
  // Not reaped yet (TakeWalkAhead reaps under the lock): the number is
  // still that process's.
  if (ahead.pid > 0 && !*ahead.ended) kill(ahead.pid, SIGKILL);
}

bool TakeWalkAhead(WalkAhead& ahead, const std::vector<std::string>& roots, const WalkSelect& selected,
                   WalkBatch& out) {
  if (ahead.fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{ahead.fd};
  ahead.fd = -1;
  // Waited for without being reaped, so that a stop may still end it by
  // its number; a process that is not this one's child is none.
  siginfo_t info{};
  int r;
  do r = waitid(P_PID, (id_t)ahead.pid, &info, WEXITED | WNOWAIT);
  while (r != 0 && errno == EINTR);
  {
    std::lock_guard<std::mutex> lock(*ahead.m);
    *ahead.ended = true;
    if (r == 0) waitpid(ahead.pid, nullptr, 0);
  }
  if (r != 0 || info.si_code != CLD_EXITED || info.si_status != 0) return false;
  struct stat st;
  if (fstat(closer.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 16) return false;
  const size_t size = (size_t)st.st_size;
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, closer.fd, 0);
  if (map == MAP_FAILED) return false;
  std::shared_ptr<const void> keep(map, [size](const void* p) { munmap(const_cast<void*>(p), size); });
  Reader in(static_cast<const char*>(map), size);
  const char* magic = in.Run(sizeof kMagic, false);
  uint32_t version, n;
  if (!magic || memcmp(magic, kMagic, sizeof kMagic) != 0 || !in.Get(version) || version != kVersion || !in.Get(n) ||
      n != roots.size())
    return false;
  for (const std::string& r : roots) {
    std::string s;
    if (!in.Text(s) || s != r) return false;
  }
  WalkBatch b;
  b.files.reserve(size / 56);  // a file's record is some 60 bytes
  const std::string* folder = nullptr;
  uint64_t count = 0;
  for (char kind;;) {
    if (!in.Get(kind)) return false;
    if (kind == 'Z') {
      uint64_t total;
      if (!in.Get(total) || total != count || !in.AtEnd()) return false;
      break;
    }
    if (kind == 'D') {
      auto path = std::make_unique<std::string>();
      if (!in.Text(*path)) return false;
      folder = path.get();
      b.store.paths.push_back(std::move(path));
    } else if (kind == 'W') {
      std::string w;
      if (!in.Text(w)) return false;
      b.warnings.push_back(std::move(w));
    } else if (kind == 'F') {
      WalkedFile f{};
      int32_t channel, stream;
      uint32_t len;
      if (!folder || !in.Get(channel) || !in.Get(stream) || !in.Get(f.start) || !in.Get(f.end) || !in.Get(f.bytes) ||
          !in.Get(f.type) || !in.Get(len) || !(f.name = in.Run(len, true)))
        return false;
      ++count;
      f.folder = folder;
      f.name_len = len;
      f.channel = channel;
      f.stream = stream;
      if (len && selected(channel, stream)) b.files.push_back(f);
    } else {
      return false;
    }
  }
  b.store.maps.push_back(std::move(keep));
  if (out.files.empty())
    out.files = std::move(b.files);
  else
    out.files.insert(out.files.end(), b.files.begin(), b.files.end());
  out.store.Take(b.store);
  for (std::string& w : b.warnings) out.warnings.push_back(std::move(w));
  return true;
}
#else
bool WalkIntoFile(int, const std::vector<std::string>&) { return false; }
void StartWalkAhead(int, char**, int) {}
WalkAhead ClaimWalkAhead() { return {}; }
void StopWalkAhead(WalkAhead&) {}
bool TakeWalkAhead(WalkAhead&, const std::vector<std::string>&, const WalkSelect&, WalkBatch&) { return false; }
#endif

}  // namespace kwfs
