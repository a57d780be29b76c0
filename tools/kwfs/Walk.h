// Walk.h
//
// Walks a folder tree in sorted order (folders and names compared byte by
// byte), without following links to folders, and hands over one `Folder` at a
// time, in walk order: its path and the sorted names of the files in it. A
// recording tree is laid out by date and hour, so a sorted walk meets each
// stream's files in time order.
//
//   WalkTree(root, [&](Folder&& f) { for (auto& e : f.files) Length(f, e, &len); }, why);
//
// Reading a file's length is left to the receiver (`Length`), so that it can
// skip foreign names and spread the work over threads; a `Folder` keeps what
// it needs for that until it is destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kwfs {

struct FileEntry {
  std::string name;
  bool link = false;  // a link: it counts only when it names a regular file
};

class Folder {
 public:
  Folder() = default;
  Folder(Folder&& o) noexcept;
  Folder& operator=(Folder&& o) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  std::string path;              // the root joined with the relative folder, '/'-separated
  std::vector<FileEntry> files;  // sorted
  std::string warning;           // set when the folder (or part of it) could not be read
  int fd = -1;                   // the open folder, where the host has folder handles
};

// The length of a regular file of `f`; false when the entry is no regular
// file (a link to something else) or cannot be read. Safe to call from
// several threads at once for different or the same folder.
bool Length(const Folder& f, const FileEntry& e, uint64_t* length);

// Calls `emit` for every folder below and including `root`, in walk order.
// False, with the reason in `why`, when `root` is not a readable folder.
bool WalkTree(const std::string& root, const std::function<void(Folder&&)>& emit, std::string& why);

}  // namespace kwfs
