// The POSIX host layer: access, mkdir, statvfs.
#include "platform/Platform.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "platform/FreeBytes.h"

namespace kwplat {

int Access(const char* path) { return path != nullptr && ::access(path, F_OK) == 0 ? 0 : -1; }

// A folder chain's levels end in a separator; one that names an existing
// file still counts as existing, so the separators are not part of the test.
int LevelExists(const char* prefix) {
  if (prefix == nullptr) return -1;
  std::string bare(prefix);
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  return Access(bare.c_str());
}

int MakeDir(const char* path) { return ::mkdir(path, 0777) == 0 ? 0 : -1; }

// The volume is that of the nearest existing folder: a recording root that is
// about to be created still answers for the disk it will live on.
bool detail::HostFreeBytes(const char* /*root*/, const char* path, uint64_t* free_for_caller) {
  std::string probe(path);
  for (;;) {
    struct statvfs vfs {};
    if (!probe.empty() && ::statvfs(probe.c_str(), &vfs) == 0) {
      *free_for_caller = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
      return true;
    }
    while (!probe.empty() && probe.back() == '/') probe.pop_back();
    const auto slash = probe.find_last_of('/');
    if (slash == std::string::npos) {
      if (probe == ".") return false;
      probe = ".";
    } else {
      probe.resize(slash == 0 ? 1 : slash);
    }
  }
}

FILE* OpenFile(const char* path, const char* mode) { return std::fopen(path, mode); }

int SocketsStartup() { return 0; }
void SocketsCleanup() {}

}  // namespace kwplat
