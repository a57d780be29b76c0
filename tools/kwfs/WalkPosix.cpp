// WalkPosix.cpp: folder listing on POSIX hosts. Each folder is opened once,
// relative to its parent's descriptor (openat), so no path grows with the
// tree's depth; its entries are read through a duplicate of that descriptor,
// and file lengths are asked relative to it (fstatat), so a folder renamed
// meanwhile still answers for what was listed.
#include "Walk.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kwfs {

namespace {

// Descriptors kept open for sub-folders still to be opened, past which a
// parent is closed once it is not in use and opened again when needed.
constexpr int kKeptOpen = 128;
std::atomic<int> g_open{0};

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

class Place {
 public:
  Place(std::shared_ptr<Place> parent, std::string name) : parent_(std::move(parent)), name_(std::move(name)) {}
  ~Place() {
    if (fd_ >= 0) Close();
  }

  // Opens sub-folder `name`; `first` counts it as one of the sub-folders
  // this place was waiting for. -1 with errno on failure.
  int OpenSub(const char* name, bool first) {
    std::lock_guard<std::mutex> lk(m_);
    int fd = -1;
    if (OpenLocked()) fd = openat(fd_, name, kOpenFlags);
    int e = errno;
    if (first) --subs_left_;
    MayCloseLocked();
    errno = e;
    return fd;
  }

  // This place's own descriptor, open, for the listing and the lengths of
  // its files until ReleaseFiles; -1 with errno on failure.
  int Hold() {
    std::lock_guard<std::mutex> lk(m_);
    if (!OpenLocked()) return -1;
    holds_files_ = true;
    return fd_;
  }

  void Waiting(size_t subs) {
    std::lock_guard<std::mutex> lk(m_);
    subs_left_ = (int)subs;
  }

  void ReleaseFiles() {
    std::lock_guard<std::mutex> lk(m_);
    holds_files_ = false;
    MayCloseLocked();
  }

  const std::shared_ptr<Place>& Parent() const { return parent_; }
  const std::string& Name() const { return name_; }

 private:
  bool OpenLocked() {
    if (fd_ >= 0) return true;
    fd_ = parent_ ? parent_->OpenSub(name_.c_str(), !counted_) : open(name_.c_str(), kOpenFlags & ~O_NOFOLLOW);
    counted_ = true;
    if (fd_ < 0) return false;
    ++g_open;
    return true;
  }

  void MayCloseLocked() {
    if (fd_ >= 0 && !holds_files_ && (subs_left_ <= 0 || g_open.load() > kKeptOpen)) Close();
  }

  void Close() {
    close(fd_);
    fd_ = -1;
    --g_open;
  }

  std::shared_ptr<Place> parent_;  // null for a root
  std::string name_;               // the root's path as given, else one name
  std::mutex m_;
  int fd_ = -1;
  int subs_left_ = 0;      // sub-folders not opened yet
  bool holds_files_ = false;
  bool counted_ = false;   // the parent has counted this place as opened
};

std::shared_ptr<Place> Folder::Root(const std::string& path) { return std::make_shared<Place>(nullptr, path); }

std::shared_ptr<Place> Folder::Sub(size_t i) const {
  return std::make_shared<Place>(place_, std::string(folders[i].name, folders[i].size));
}

Folder::~Folder() { ReleaseFiles(); }

void Folder::ReleaseFiles() {
  if (holds_files_) place_->ReleaseFiles();
  holds_files_ = false;
  fd_ = -1;
}

bool Folder::Length(const FileEntry& e, uint64_t* length, std::string* why) const {
  struct stat st;
  if (why) why->clear();
  if (fd_ < 0) return false;
  if (fstatat(fd_, e.name, &st, e.link ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    // Gone meanwhile, or a link to no file: nothing to report.
    if (why && errno != ENOENT) *why = strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) return false;
  *length = (uint64_t)st.st_size;
  return true;
}

namespace {

// The path of a place for people: its root's path and the names below it.
std::string PathOf(const Place& p) {
  std::vector<const std::string*> names;
  size_t size = 0;
  for (const Place* q = &p; q; q = q->Parent().get()) {
    names.push_back(&q->Name());
    size += q->Name().size() + 1;
  }
  std::string out;
  out.reserve(size);
  for (size_t i = names.size(); i-- > 0;) out = i + 1 == names.size() ? *names[i] : JoinPath(out, *names[i]);
  return out;
}

}  // namespace

bool Folder::List(std::shared_ptr<Place> at) {
  place_ = std::move(at);
  path = PathOf(*place_);
  fd_ = place_->Hold();
  holds_files_ = fd_ >= 0;
  int list_fd = fd_ >= 0 ? dup(fd_) : -1;  // closedir closes the descriptor it reads
  DIR* d = list_fd >= 0 ? fdopendir(list_fd) : nullptr;
  if (!d) {
    warning = "cannot read folder " + path + ": " + strerror(errno);
    if (list_fd >= 0) close(list_fd);
    ReleaseFiles();
    return false;
  }
  for (;;) {
    errno = 0;
    struct dirent* de = readdir(d);
    if (!de) break;
    const char* n = de->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    unsigned char t = de->d_type;
    if (t == DT_UNKNOWN) {  // some file systems do not say: ask
      struct stat st;
      if (fstatat(fd_, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      t = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (t == DT_DIR) folders.push_back(Keep(n, strlen(n), false));
    else if (t == DT_REG) files.push_back(Keep(n, strlen(n), false));
    else if (t == DT_LNK) files.push_back(Keep(n, strlen(n), true));
  }
  if (errno != 0) warning = "cannot read all of folder " + path + ": " + strerror(errno);
  closedir(d);
  SortAll();
  place_->Waiting(folders.size());
  return true;
}

}  // namespace kwfs
