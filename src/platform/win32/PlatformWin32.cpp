// The Windows host layer: the runtime's _access, _mkdir and fopen, the
// volume query GetDiskFreeSpaceExA and the socket layer.
#include "platform/Platform.h"

#include <winsock2.h>
#include <windows.h>
#include <direct.h>
#include <io.h>

#include "platform/FreeBytesOverride.h"

namespace kwplat {

int Access(const char* path) { return ::_access(path, 0) == 0 ? 0 : -1; }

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
