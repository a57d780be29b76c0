// A folder's own files are handed over before its sub-folders, which follow
// in sorted order.
#include "Walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <filesystem>
#include <system_error>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kwfs {
namespace {

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool ByName(const FileEntry& a, const FileEntry& b) { return a.name < b.name; }

}  // namespace

Folder::Folder(Folder&& o) noexcept
    : path(std::move(o.path)), files(std::move(o.files)), warning(std::move(o.warning)), fd(o.fd) {
  o.fd = -1;
}

Folder& Folder::operator=(Folder&& o) noexcept {
  if (this != &o) {
    this->~Folder();
    path = std::move(o.path);
    files = std::move(o.files);
    warning = std::move(o.warning);
    fd = o.fd;
    o.fd = -1;
  }
  return *this;
}

#if defined(_WIN32)

namespace fs = std::filesystem;

Folder::~Folder() {}

bool Length(const Folder& f, const FileEntry& e, uint64_t* length) {
  std::error_code ec;
  fs::path p = fs::path(f.path) / e.name;
  if (!fs::is_regular_file(e.link ? fs::status(p, ec) : fs::symlink_status(p, ec))) return false;
  uint64_t n = fs::file_size(p, ec);
  if (ec) return false;
  *length = n;
  return true;
}

namespace {

void WalkFolder(const std::string& path, const std::function<void(Folder&&)>& emit, bool is_root, std::string* why) {
  std::error_code ec;
  Folder f;
  f.path = path;
  std::vector<std::string> subs;
  fs::directory_iterator it(fs::path(path), ec);
  if (ec) {
    if (is_root) {
      *why = ec.message();
      return;
    }
    f.warning = "cannot read folder " + path + ": " + ec.message();
    emit(std::move(f));
    return;
  }
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code e2;
    auto st = it->symlink_status(e2);
    std::string name = it->path().filename().string();
    if (fs::is_symlink(st)) f.files.push_back({name, true});
    else if (fs::is_directory(st)) subs.push_back(name);
    else if (fs::is_regular_file(st)) f.files.push_back({name, false});
  }
  if (ec) f.warning = "cannot read all of folder " + path + ": " + ec.message();
  std::sort(f.files.begin(), f.files.end(), ByName);
  std::sort(subs.begin(), subs.end());
  emit(std::move(f));
  for (const std::string& s : subs) WalkFolder(Join(path, s), emit, false, why);
}

}  // namespace

bool WalkTree(const std::string& root, const std::function<void(Folder&&)>& emit, std::string& why) {
  std::error_code ec;
  if (!fs::is_directory(fs::path(root), ec)) {
    why = ec ? ec.message() : std::string("not a folder");
    return false;
  }
  why.clear();
  WalkFolder(root, emit, true, &why);
  return why.empty();
}

#else

Folder::~Folder() {
  if (fd >= 0) close(fd);
}

bool Length(const Folder& f, const FileEntry& e, uint64_t* length) {
  struct stat st;
  if (fstatat(f.fd, e.name.c_str(), &st, e.link ? 0 : AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return false;
  *length = (uint64_t)st.st_size;
  return true;
}

namespace {

// Walks the open folder `fd` (taken over) named `path`. The folder handed
// over gets a handle of its own; this one stays to open the sub-folders.
void WalkFd(int fd, const std::string& path, const std::function<void(Folder&&)>& emit) {
  Folder f;
  f.path = path;
  f.fd = dup(fd);
  int list_fd = dup(fd);  // closedir closes the descriptor it reads
  DIR* d = list_fd >= 0 ? fdopendir(list_fd) : nullptr;
  if (!d || f.fd < 0) {
    f.warning = "cannot read folder " + path + ": " + strerror(errno);
    if (d) closedir(d);
    else if (list_fd >= 0) close(list_fd);
    close(fd);
    emit(std::move(f));
    return;
  }
  std::vector<std::string> subs;
  errno = 0;
  while (struct dirent* de = readdir(d)) {
    const char* n = de->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    unsigned char t = de->d_type;
    if (t == DT_UNKNOWN) {  // some file systems do not say: ask
      struct stat st;
      if (fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      t = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (t == DT_DIR) subs.push_back(n);
    else if (t == DT_REG) f.files.push_back({n, false});
    else if (t == DT_LNK) f.files.push_back({n, true});
  }
  if (errno != 0) f.warning = "cannot read all of folder " + path + ": " + strerror(errno);
  closedir(d);
  std::sort(f.files.begin(), f.files.end(), ByName);
  std::sort(subs.begin(), subs.end());
  emit(std::move(f));
  for (const std::string& s : subs) {
    std::string sub = Join(path, s);
    int sfd = openat(fd, s.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sfd >= 0) {
      WalkFd(sfd, sub, emit);
      continue;
    }
    Folder bad;
    bad.path = sub;
    bad.warning = "cannot read folder " + sub + ": " + strerror(errno);
    emit(std::move(bad));
  }
  close(fd);
}

}  // namespace

bool WalkTree(const std::string& root, const std::function<void(Folder&&)>& emit, std::string& why) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    why = strerror(errno);
    return false;
  }
  WalkFd(fd, root, emit);
  return true;
}

#endif

}  // namespace kwfs
