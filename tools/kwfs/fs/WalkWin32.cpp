// WalkWin32.cpp: folder listing on Windows, through std::filesystem (the
// mingw runtime has no folder descriptors): a place is its full path. Links
// are listed as files and count only when they name a regular file.
#include "fs/Walk.h"

#include <filesystem>
#include <system_error>

namespace kwfs {

namespace fs = std::filesystem;

class Place {
 public:
  explicit Place(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::shared_ptr<Place> Folder::Root(const std::string& path) { return std::make_shared<Place>(path); }

std::shared_ptr<Place> Folder::Sub(size_t i) const {
  return std::make_shared<Place>(JoinPath(path, std::string(folders[i].name, folders[i].size)));
}

Folder::~Folder() = default;

void Folder::ReleaseFiles() { holds_files_ = false; }

std::string NotRegularFileText(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(fs::path(path), ec);
  std::string text = path + " is not a regular file";
  if (ec || !fs::exists(st) || fs::is_regular_file(st)) return "";
  if (fs::is_directory(st)) return text + " (a folder)";
  return text;
}

bool Folder::Length(const FileEntry& e, uint64_t* length, std::string* why) const {
  if (why) why->clear();
  std::error_code ec;
  fs::path p = fs::path(path) / e.name;
  fs::file_status st = e.link ? fs::status(p, ec) : fs::symlink_status(p, ec);
  if (!ec && !fs::is_regular_file(st)) return false;
  uint64_t n = ec ? 0 : fs::file_size(p, ec);
  if (ec) {
    // Gone meanwhile, or a link to no file: nothing to report.
    if (why && ec != std::errc::no_such_file_or_directory) *why = ec.message();
    return false;
  }
  *length = n;
  return true;
}

bool Folder::List(std::shared_ptr<Place> at) {
  place_ = std::move(at);
  path = place_->Path();
  holds_files_ = true;
  std::error_code ec;
  fs::directory_iterator it(fs::path(path), ec);
  if (ec) {
    std::error_code e2;
    // A disk image is no tree until it is mounted.
    warning = "cannot read folder " + path + ": " +
              (fs::is_regular_file(fs::path(path), e2)
                   ? "a file, not a folder; kwfs reads a mounted recording tree: mount a disk image read-only first"
                   : ec.message());
    return false;
  }
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code e2;
    auto st = it->symlink_status(e2);
    std::string name = it->path().filename().string();
    if (fs::is_symlink(st))
      files.push_back(Keep(name.data(), name.size(), true));
    else if (fs::is_directory(st))
      folders.push_back(Keep(name.data(), name.size(), false));
    else if (fs::is_regular_file(st))
      files.push_back(Keep(name.data(), name.size(), false));
  }
  if (ec) warning = "cannot read all of folder " + path + ": " + ec.message();
  SortAll();
  return true;
}

}  // namespace kwfs
