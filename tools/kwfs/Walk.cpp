#include "Walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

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

enum class Kind { kFile, kFolder, kLink, kUnknown, kOther };

struct Entry {
  std::string name;
  Kind kind;
  bool operator<(const Entry& o) const { return name < o.name; }
};

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

#if defined(_WIN32)

namespace fs = std::filesystem;

void WalkFolder(const fs::path& path, const std::string& folder, WalkVisitor& v, bool is_root, std::string* why) {
  std::error_code ec;
  std::vector<Entry> entries;
  fs::directory_iterator it(path, ec);
  if (ec) {
    if (is_root) *why = ec.message();
    else v.Unreadable(folder, ec.message());
    return;
  }
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code e2;
    auto st = it->symlink_status(e2);
    Kind k = Kind::kOther;
    if (fs::is_symlink(st)) k = Kind::kLink;
    else if (fs::is_directory(st)) k = Kind::kFolder;
    else if (fs::is_regular_file(st)) k = Kind::kFile;
    entries.push_back({it->path().filename().string(), k});
  }
  std::sort(entries.begin(), entries.end());
  for (const Entry& e : entries) {
    fs::path p = path / e.name;
    Kind k = e.kind;
    if (k == Kind::kLink) {  // a link counts as the file it names, never as a folder
      std::error_code e3;
      k = fs::is_regular_file(fs::status(p, e3)) ? Kind::kFile : Kind::kOther;
    }
    if (k == Kind::kFolder) {
      WalkFolder(p, Join(folder, e.name), v, false, why);
    } else if (k == Kind::kFile && v.Wants(folder, e.name.c_str())) {
      std::error_code e4;
      uint64_t len = fs::file_size(p, e4);
      v.File(folder, e.name.c_str(), e4 ? 0 : len);
    }
  }
}

}  // namespace

bool WalkTree(const std::string& root, WalkVisitor& visitor, std::string& why) {
  std::error_code ec;
  if (!fs::is_directory(fs::path(root), ec)) {
    why = ec ? ec.message() : std::string("not a folder");
    return false;
  }
  why.clear();
  WalkFolder(fs::path(root), root, visitor, true, &why);
  return why.empty();
}

#else

Kind KindOf(unsigned char t) {
  switch (t) {
    case DT_REG: return Kind::kFile;
    case DT_DIR: return Kind::kFolder;
    case DT_LNK: return Kind::kLink;
    case DT_UNKNOWN: return Kind::kUnknown;
    default: return Kind::kOther;
  }
}

Kind KindOfStat(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return Kind::kFile;
  if (S_ISDIR(st.st_mode)) return Kind::kFolder;
  if (S_ISLNK(st.st_mode)) return Kind::kLink;
  return Kind::kOther;
}

// Reads and sorts the names of an open folder; takes ownership of `fd`.
bool ListFolder(int fd, std::vector<Entry>& entries, DIR** out, std::string& why) {
  DIR* d = fdopendir(fd);
  if (!d) {
    why = strerror(errno);
    close(fd);
    return false;
  }
  errno = 0;
  while (struct dirent* de = readdir(d)) {
    const char* n = de->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    entries.push_back({n, KindOf(de->d_type)});
  }
  if (errno != 0) why = strerror(errno);
  std::sort(entries.begin(), entries.end());
  *out = d;
  return true;
}

void WalkFd(int fd, const std::string& folder, WalkVisitor& v) {
  std::vector<Entry> entries;
  DIR* d = nullptr;
  std::string why;
  if (!ListFolder(fd, entries, &d, why)) {
    v.Unreadable(folder, why);
    return;
  }
  if (!why.empty()) v.Unreadable(folder, why);
  int dfd = dirfd(d);
  for (const Entry& e : entries) {
    Kind k = e.kind;
    struct stat st;
    bool have_stat = false;
    if (k == Kind::kUnknown) {
      if (fstatat(dfd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      k = KindOfStat(st);
      have_stat = true;
    }
    if (k == Kind::kLink) {  // a link counts as the file it names, never as a folder
      if (fstatat(dfd, e.name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      k = Kind::kFile;
      have_stat = true;
    }
    if (k == Kind::kFolder) {
      std::string sub = Join(folder, e.name);
      int sfd = openat(dfd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sfd < 0) v.Unreadable(sub, strerror(errno));
      else WalkFd(sfd, sub, v);
    } else if (k == Kind::kFile && v.Wants(folder, e.name.c_str())) {
      if (!have_stat && fstatat(dfd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) st.st_size = 0;
      v.File(folder, e.name.c_str(), (uint64_t)st.st_size);
    }
  }
  closedir(d);
}

}  // namespace

bool WalkTree(const std::string& root, WalkVisitor& visitor, std::string& why) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    why = strerror(errno);
    return false;
  }
  WalkFd(fd, root, visitor);
  return true;
}

#endif

}  // namespace kwfs
