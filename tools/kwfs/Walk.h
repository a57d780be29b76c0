// Walk.h
//
// Reads one folder of a recording tree at a time: the sorted names of its
// files and of its sub-folders (compared byte by byte), without following
// links to folders. A caller walks a tree by listing the root and then each
// sub-folder in the order given; a recording tree is laid out by date and
// hour, so such a walk meets each stream's files in time order. Folders can
// be listed on several threads at once.
//
//   Folder f;
//   if (!ListFolder(root, f)) fail(f.warning);
//   for (const FileEntry& e : f.files) if (Length(f, e, &len)) use(e.name, len);
//   for (const std::string& s : f.folders) walk(JoinPath(f.path, s));
//
// Reading a file's length is left to the caller, so that foreign names cost
// nothing; a `Folder` keeps what it needs for that until `Close` or its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kwfs {

struct FileEntry {
  std::string name;
  bool link = false;  // a link: it counts only when it names a regular file
  bool special = false;  // a FIFO, device node or socket: never opened, no length
};

class Folder {
 public:
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() { Close(); }
  void Close();  // after which Length answers false

  std::string path;                  // as given to ListFolder
  std::vector<FileEntry> files;      // sorted
  std::vector<std::string> folders;  // sub-folders, sorted
  std::string warning;               // why the folder (or part of it) could not be read
  int fd = -1;                       // the open folder, where the host has folder handles
};

// Lists `path` into `out`. False when the folder cannot be read at all (the
// reason is in out.warning); a folder read only in part gives true and a
// warning.
bool ListFolder(const std::string& path, Folder& out);

// The length of a regular file of `f`; false when the entry is no regular
// file (a link to something else) or cannot be read.
bool Length(const Folder& f, const FileEntry& e, uint64_t* length);

// `folder` and `name` joined with '/'.
std::string JoinPath(const std::string& folder, const std::string& name);

// Sorts a listed folder's files and sub-folders byte by byte; each host's
// ListFolder ends with it.
void SortAll(Folder& f);

}  // namespace kwfs
