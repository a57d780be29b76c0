// The Windows host layer: the runtime's _access, _mkdir and fopen, the
// volume query GetDiskFreeSpaceExA and the socket layer.
#include "platform/Platform.h"

#include <winsock2.h>
#include <windows.h>
#include <direct.h>
#include <io.h>

#include <string>

#include "platform/FreeBytes.h"

namespace kwplat {

int Access(const char* path) { return path != nullptr && ::_access(path, 0) == 0 ? 0 : -1; }

// A folder chain's levels end in a separator; one that names an existing
// file still counts as existing, so the final separators are not part of the
// test (a drive root such as "C:\\" keeps its own).
int LevelExists(const char* prefix) {
  if (prefix == nullptr) return -1;
  std::string bare(prefix);
  while (bare.size() > 1 && (bare.back() == '\\' || bare.back() == '/') && bare[bare.size() - 2] != ':')
    bare.pop_back();
  return Access(bare.c_str());
}

int MakeDir(const char* path) { return ::_mkdir(path) == 0 ? 0 : -1; }

bool detail::HostFreeBytes(const char* root, const char* /*path*/, uint64_t* free_for_caller) {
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
