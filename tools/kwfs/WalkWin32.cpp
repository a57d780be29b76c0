// WalkWin32.cpp: folder listing on Windows, through std::filesystem (the
// mingw runtime has no folder descriptors). Links are listed as files and
// count only when they name a regular file.
#include "Walk.h"

#include <filesystem>
#include <system_error>

namespace kwfs {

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

}  // namespace kwfs
