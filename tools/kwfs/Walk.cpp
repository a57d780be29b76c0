// Walk.cpp: what both hosts' folder listings share: the joined path and the
// byte-wise sorting of names. The listing itself is WalkPosix.cpp
// (descriptors, fstatat) or WalkWin32.cpp (std::filesystem).
#include "Walk.h"

#include <algorithm>

namespace kwfs {

namespace {

bool ByName(const FileEntry& a, const FileEntry& b) { return a.name < b.name; }

}  // namespace

void SortAll(Folder& f) {
  std::sort(f.files.begin(), f.files.end(), ByName);
  std::sort(f.folders.begin(), f.folders.end());
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace kwfs
