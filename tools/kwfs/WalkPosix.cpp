// WalkPosix.cpp: folder listing on POSIX hosts. Each folder is opened once;
// its entries are read through a duplicate of that descriptor, and file
// lengths are asked relative to it (fstatat), so a folder renamed meanwhile
// still answers for what was listed.
#include "Walk.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kwfs {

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
      t = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_FIFO;
    }
    if (t == DT_DIR) f.folders.push_back(n);
    else if (t == DT_REG) f.files.push_back({n, false});
    else if (t == DT_LNK) f.files.push_back({n, true});
    else f.files.push_back({n, false, true});  // FIFOs, devices, sockets: listed, never opened
  }
  if (errno != 0) f.warning = "cannot read all of folder " + path + ": " + strerror(errno);
  closedir(d);
  SortAll(f);
  return true;
}

}  // namespace kwfs
