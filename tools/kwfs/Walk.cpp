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

bool ByName(const FileEntry& a, const FileEntry& b) { return a.name < b.name; }

void SortAll(Folder& f) {
  std::sort(f.files.begin(), f.files.end(), ByName);
  std::sort(f.folders.begin(), f.folders.end());
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

#if defined(_WIN32)

namespace fs = std::filesystem;

void Folder::Close() {}

bool Length(const Folder& f, const FileEntry& e, uint64_t* length) {
  std::error_code ec;
  fs::path p = fs::path(f.path) / e.name;
  if (!fs::is_regular_file(e.link ? fs::status(p, ec) : fs::symlink_status(p, ec))) return false;
  uint64_t n = fs::file_size(p, ec);
  if (ec) return false;
  *length = n;
  return true;
}

bool ListFolder(const std::string& path, Folder& f) {
  f.path = path;
  std::error_code ec;
  fs::directory_iterator it(fs::path(path), ec);
  if (ec) {
    f.warning = "cannot read folder " + path + ": " + ec.message();
    return false;
  }
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code e2;
    auto st = it->symlink_status(e2);
    std::string name = it->path().filename().string();
    if (fs::is_symlink(st)) f.files.push_back({name, true});
    else if (fs::is_directory(st)) f.folders.push_back(name);
    else if (fs::is_regular_file(st)) f.files.push_back({name, false});
  }
  if (ec) f.warning = "cannot read all of folder " + path + ": " + ec.message();
  SortAll(f);
  return true;
}

#else

void Folder::Close() {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool Length(const Folder& f, const FileEntry& e, uint64_t* length) {
  struct stat st;
  if (f.fd < 0 || fstatat(f.fd, e.name.c_str(), &st, e.link ? 0 : AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode))
    return false;
  *length = (uint64_t)st.st_size;
  return true;
}

bool ListFolder(const std::string& path, Folder& f) {
  f.path = path;
  f.fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int list_fd = f.fd >= 0 ? dup(f.fd) : -1;  // closedir closes the descriptor it reads
  DIR* d = list_fd >= 0 ? fdopendir(list_fd) : nullptr;
  if (!d) {
    f.warning = "cannot read folder " + path + ": " + strerror(errno);
    if (list_fd >= 0) close(list_fd);
    f.Close();
    return false;
  }
  errno = 0;
  while (struct dirent* de = readdir(d)) {
    const char* n = de->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    unsigned char t = de->d_type;
    if (t == DT_UNKNOWN) {  // some file systems do not say: ask
      struct stat st;
      if (fstatat(f.fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      t = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (t == DT_DIR) f.folders.push_back(n);
    else if (t == DT_REG) f.files.push_back({n, false});
    else if (t == DT_LNK) f.files.push_back({n, true});
  }
  if (errno != 0) f.warning = "cannot read all of folder " + path + ": " + strerror(errno);
  closedir(d);
  SortAll(f);
  return true;
}

#endif

}  // namespace kwfs
