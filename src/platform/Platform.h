// Platform.h
//
// The host layer. The library was made for Windows; every call it makes to
// the host goes through here, with a Windows implementation (win32/, the
// real calls) and a POSIX one (posix/). Nothing else in src/ calls the OS.
//
// POSIX differences, by design: the separator of folder and stream paths is
// '/', so the root of a path is the text up to its first '/'; free space is
// asked of the file system that holds the path's nearest existing folder.
#pragma once

#include <cstdint>
#include <cstdio>

#include <zeravure/KWExport.h>

namespace kwplat {

#if defined(_WIN32)
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// 0 when the path exists (file or folder), -1 otherwise (`_access` mode 0).
// The path is tested exactly as given: "file/" names no existing path.
int Access(const char* path);

// 0 when a level of a folder chain exists, -1 otherwise. The level's text
// ends in a separator, which is not part of the test, so a level that names
// an existing file counts as existing (a drive root such as "C:\\" keeps its
// own separator).
int LevelExists(const char* prefix);

// 0 when the folder was created, -1 otherwise (`_mkdir`).
int MakeDir(const char* path);

// Free bytes available to the calling user on the volume that holds `path`,
// whose root (the text up to its first separator) is `root`. Windows asks
// GetDiskFreeSpaceExA about the root; POSIX asks statvfs about the path's
// nearest existing folder, since the root '/' is rarely the volume that
// holds a recording. False when the query fails; `*free_for_caller` is then
// untouched. A test can set the figure (SetFreeBytesOverride).
bool FreeBytes(const char* root, const char* path, uint64_t* free_for_caller);

// Makes FreeBytes answer `bytes` for every volume (true) or ask the host
// again (false), so that the free-space threshold is tested on any machine.
// Exported for the test suites only.
ZERAVURE_API void SetFreeBytesOverride(bool active, uint64_t bytes);

// fopen.
FILE* OpenFile(const char* path, const char* mode);

// Socket layer start-up and clean-up at load and unload (Windows only; no-ops
// elsewhere). Startup returns the host's result, which nobody acts on.
int SocketsStartup();
void SocketsCleanup();

}  // namespace kwplat
