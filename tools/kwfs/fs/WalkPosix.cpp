// WalkPosix.cpp: folder listing on POSIX hosts. Each folder is opened once,
// relative to its parent's descriptor (openat), so no path grows with the
// tree's depth; its entries are read through a duplicate of that descriptor,
// and file lengths are asked relative to it (fstatat), so a folder renamed
// meanwhile still answers for what was listed.
#include "fs/Walk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kwfs {

namespace {

// Descriptors kept open for sub-folders still to be opened: a quarter of
// what the process may open, and at most 128. Past it the folder kept
// longest is closed (the walk goes depth first: the deepest are needed
// first) and opened again when needed.
int KeptOpen() {
  static const int n = [] {
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 128;
    return (int)std::max<rlim_t>(4, std::min<rlim_t>(128, rl.rlim_cur / 4));
  }();
  return n;
}

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kRootFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;  // a root may be a link

}  // namespace

// A folder's place: its parent's place and its name, and its descriptor
// while it is in use or kept for sub-folders still to be opened. Locks are
// taken child first, then ancestors, never the other way round; the list
// of kept places only with try_lock.
class Place {
 public:
  Place(std::shared_ptr<Place> parent, std::string name) : parent_(std::move(parent)), name_(std::move(name)) {}
  ~Place() {
    {
      std::lock_guard<std::mutex> lk(kept_m_);
      if (kept_) kept_list_.erase(kept_at_);
      kept_ = false;
    }
    if (fd_ >= 0) {
      close(fd_);
      --open_;
    }
  }

  // The place's own descriptor for the listing and the lengths of its
  // files, held until ReleaseFiles; -1 with errno on failure.
  int Hold() {
    std::lock_guard<std::mutex> lk(m_);
    if (!OpenLocked()) return -1;
    holds_files_ = true;
    Unkeep();
    return fd_;
  }

  void Waiting(size_t subs) {
    std::lock_guard<std::mutex> lk(m_);
    subs_left_ = (int)subs;
  }

  void ReleaseFiles() {
    std::lock_guard<std::mutex> lk(m_);
    holds_files_ = false;
    DoneLocked();
  }

  const std::shared_ptr<Place>& Parent() const { return parent_; }
  const std::string& Name() const { return name_; }

 private:
  // Opens the descriptor if it is closed: relative to the parent's when the
  // parent is open, else down from the nearest open ancestor (or the root's
  // path), keeping on the way those ancestors that still wait for
  // sub-folders. m_ is held. False with errno.
  bool OpenLocked() {
    if (fd_ >= 0) return true;
    if (!parent_) {
      fd_ = open(name_.c_str(), kRootFlags);
    } else {
      std::unique_lock<std::mutex> plk(parent_->m_);
      if (parent_->fd_ >= 0) {
        fd_ = openat(parent_->fd_, name_.c_str(), kOpenFlags);
      } else {
        plk.unlock();
        int from = parent_->OpenedCopy();
        fd_ = from >= 0 ? openat(from, name_.c_str(), kOpenFlags) : -1;
        int e = errno;
        if (from >= 0) close(from);
        errno = e;
      }
    }
    if (fd_ < 0) {
      int e = errno;
      Counted();
      errno = e;
      return false;
    }
    ++open_;
    Counted();
    return true;
  }

  // A descriptor of this place for the caller to close, opened down from
  // the nearest open ancestor. Takes no lock of this place's descendants.
  int OpenedCopy() {
    std::vector<Place*> down;  // places to open, nearest the root last
    int cur = -1;
    Place* p = this;
    for (; p; p = p->parent_.get()) {
      std::lock_guard<std::mutex> lk(p->m_);
      if (p->fd_ >= 0) {
        cur = dup(p->fd_);
        if (cur < 0) return -1;
        break;
      }
      down.push_back(p);
    }
    for (size_t i = down.size(); i-- > 0;) {
      Place* q = down[i];
      int next = q->parent_ ? openat(cur, q->name_.c_str(), kOpenFlags) : open(q->name_.c_str(), kRootFlags);
      int e = errno;
      if (cur >= 0) close(cur);
      cur = next;
      if (cur < 0) {
        errno = e;
        return -1;
      }
      std::lock_guard<std::mutex> lk(q->m_);
      if (q->fd_ < 0 && q->subs_left_ > 0) {
        q->fd_ = dup(cur);
        if (q->fd_ >= 0) {
          ++open_;
          q->DoneLocked();
        }
      }
    }
    return cur;
  }

  // The parent counts this place among the sub-folders it waited for, once.
  void Counted() {
    if (counted_ || !parent_) return;
    counted_ = true;
    std::lock_guard<std::mutex> lk(parent_->m_);
    --parent_->subs_left_;
    parent_->DoneLocked();
  }

  // Closes the descriptor when nothing needs it; keeps it, as the newest
  // kept, while sub-folders are still to be opened. m_ is held.
  void DoneLocked() {
    if (fd_ < 0 || holds_files_) return;
    if (subs_left_ <= 0) {
      Unkeep();
      CloseFd();
      return;
    }
    std::lock_guard<std::mutex> lk(kept_m_);
    if (kept_) kept_list_.erase(kept_at_);
    kept_at_ = kept_list_.insert(kept_list_.end(), this);
    kept_ = true;
    // Too many kept: close the oldest that is not in use now.
    for (auto it = kept_list_.begin(); open_.load() > KeptOpen() && it != kept_list_.end();) {
      Place* v = *it;
      if (v == this || !v->m_.try_lock()) {
        ++it;
        continue;
      }
      it = kept_list_.erase(it);
      v->kept_ = false;
      if (!v->holds_files_ && v->fd_ >= 0) v->CloseFd();
      v->m_.unlock();
    }
  }

  void Unkeep() {
    std::lock_guard<std::mutex> lk(kept_m_);
    if (kept_) kept_list_.erase(kept_at_);
    kept_ = false;
  }

  void CloseFd() {
    close(fd_);
    fd_ = -1;
    --open_;
  }

  std::shared_ptr<Place> parent_;  // null for a root
  std::string name_;               // the root's path as given, else one name
  std::mutex m_;
  int fd_ = -1;
  int subs_left_ = 0;  // sub-folders not opened yet
  bool holds_files_ = false;
  bool counted_ = false;
  bool kept_ = false;  // in kept_list_ (guarded by kept_m_)
  std::list<Place*>::iterator kept_at_;

  static std::atomic<int> open_;  // descriptors of places open now
  static std::mutex kept_m_;
  static std::list<Place*> kept_list_;  // oldest first
};

std::atomic<int> Place::open_{0};
std::mutex Place::kept_m_;
std::list<Place*> Place::kept_list_;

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

std::string NotRegularFileText(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "";  // gone, or a link to nothing: no loss
  const char* kind = S_ISFIFO(st.st_mode)   ? " (a FIFO)"
                     : S_ISSOCK(st.st_mode) ? " (a socket)"
                     : S_ISCHR(st.st_mode)  ? " (a character device)"
                     : S_ISBLK(st.st_mode)  ? " (a block device)"
                     : S_ISDIR(st.st_mode)  ? " (a folder)"
                     : S_ISREG(st.st_mode)  ? nullptr  // it became one meanwhile
                                            : "";
  if (!kind) return "";
  return path + " is not a regular file" + kind;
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
  for (size_t i = names.size(); i-- > 0;) {
    if (i + 1 != names.size() && !out.empty() && out.back() != '/') out += '/';
    out += *names[i];
  }
  return out;
}

// Why a root given to be walked is none, for people: a disk image or a
// disk is no tree until it is mounted.
std::string RootProblem(const std::string& path, int err) {
  struct stat st;
  if (err == ENOTDIR && stat(path.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode))
      return "a file, not a folder; kwfs reads a mounted recording tree: mount a disk image read-only first, "
             "e.g. mount -o ro,loop " +
             path + " /mnt/disk";
    if (S_ISBLK(st.st_mode))
      return "a disk, not a folder; kwfs reads a mounted recording tree: mount it read-only first, e.g. mount -o ro " +
             path + " /mnt/disk";
  }
  return strerror(err);
}

}  // namespace

bool Folder::List(std::shared_ptr<Place> at) {
  place_ = std::move(at);
  path = PathOf(*place_);
  fd_ = place_->Hold();
  struct stat own;
  if (fd_ >= 0 && !place_->Parent() && fstat(fd_, &own) == 0 && own.st_nlink == 0) {
    // A removed folder still opens (a working folder deleted from under a
    // shell) and reads as empty: no tree at all, not an empty one.
    warning = "cannot read folder " + path + ": the folder was removed";
    ReleaseFiles();
    return false;
  }
  holds_files_ = fd_ >= 0;
  if (fd_ >= 0 && fstat(fd_, &own) == 0)
    stamp = {(uint64_t)own.st_dev, (uint64_t)own.st_ino, (int64_t)own.st_mtim.tv_sec * 1000000000 + own.st_mtim.tv_nsec,
             (int64_t)own.st_ctim.tv_sec * 1000000000 + own.st_ctim.tv_nsec};
  int list_fd = fd_ >= 0 ? dup(fd_) : -1;  // closedir closes the descriptor it reads
  DIR* d = list_fd >= 0 ? fdopendir(list_fd) : nullptr;
  if (!d) {
    warning = "cannot read folder " + path + ": " + (place_->Parent() ? strerror(errno) : RootProblem(path, errno));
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
      t = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_FIFO;
    }
    if (t == DT_DIR) {
      folders.push_back(Keep(n, strlen(n), false));
    } else if (t == DT_REG) {
      files.push_back(Keep(n, strlen(n), false));
    } else if (t == DT_LNK) {
      files.push_back(Keep(n, strlen(n), true));
    } else {  // FIFOs, devices, sockets: listed, never opened
      FileEntry e = Keep(n, strlen(n), false);
      e.special = true;
      files.push_back(e);
    }
  }
  if (errno != 0) warning = "cannot read all of folder " + path + ": " + strerror(errno);
  closedir(d);
  SortAll();
  place_->Waiting(folders.size());
  return true;
}

}  // namespace kwfs
