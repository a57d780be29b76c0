// The Windows host layer: the runtime's _access, _mkdir and fopen, the
// volume query GetDiskFreeSpaceExA and the socket layer.
#include "platform/Platform.h"

#include <winsock2.h>
#include <windows.h>
#include <direct.h>
#include <io.h>

#include <cstring>
#include <string>

#include "platform/FreeBytesOverride.h"

namespace kwplat {

// A folder chain's prefixes end in a separator; one that names an existing
// file still counts as existing, so the final separators are not part of the
// test (a drive root such as "C:\\" keeps its own).
int Access(const char* path) {
  if (path == nullptr) return -1;
  const size_t len = std::strlen(path);
  if (len < 2 || (path[len - 1] != '\\' && path[len - 1] != '/')) return ::_access(path, 0) == 0 ? 0 : -1;
  std::string bare(path, len);
  while (bare.size() > 1 && (bare.back() == '\\' || bare.back() == '/') && bare[bare.size() - 2] != ':') bare.pop_back();
  return ::_access(bare.c_str(), 0) == 0 ? 0 : -1;
}

int MakeDir(const char* path) { return ::_mkdir(path) == 0 ? 0 : -1; }

bool FreeBytes(const char* root, const char* /*path*/, uint64_t* free_for_caller) {
  if (root == nullptr || free_for_caller == nullptr) return false;
  uint64_t forced = 0;
  if (detail::FreeBytesForced(&forced)) {
    *free_for_caller = forced;
    return true;
  }
  ULARGE_INTEGER caller{}, total{}, all{};
  if (!::GetDiskFreeSpaceExA(root, &caller, &total, &all)) return false;
  *free_for_caller = caller.QuadPart;
  return true;
}

FILE* OpenFile(const char* path, const char* mode) { return std::fopen(path, mode); }

int SocketsStartup() {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data);
}

void SocketsCleanup() { ::WSACleanup(); }

}  // namespace kwplat
