// Loading the DLL starts the socket layer and unloading stops it; loading
// always succeeds, whatever the start-up answers. Nothing else runs at load.
#include <windows.h>

#include "platform/Platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH: (void)kwplat::SocketsStartup(); break;
    case DLL_PROCESS_DETACH: kwplat::SocketsCleanup(); break;
    default: break;
  }
  return TRUE;
}
