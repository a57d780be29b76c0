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
//   if (!f.List(Folder::Root(root))) fail(f.warning);
//   for (const FileEntry& e : f.files) if (f.Length(e, &len, &why)) use(e.name, len);
//   f.ReleaseFiles();
//   for (size_t i = 0; i < f.folders.size(); ++i) walk(f.Sub(i));
//
// A folder is opened relative to its parent's descriptor, never by its full
// path, so a tree of any depth can be walked. A parent's descriptor is kept
// while its sub-folders are still to be opened, up to a bound on how many
// are kept at once; past it a parent is opened again, one level at a time,
// from the nearest ancestor still open.
//
// Reading a file's length is left to the caller, so that foreign names cost
// nothing; a `Folder` keeps what it needs for that until `ReleaseFiles`.
// Names are kept in one store per folder: no name has a heap block of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kwfs {

struct FileEntry {
  const char* name = nullptr;  // zero-terminated, in its folder's name store
  uint32_t size = 0;           // bytes of the name
  bool link = false;           // a link: it counts only when it names a regular file
  bool special = false;        // a FIFO, device node or socket: never opened, no length
};

// Where a folder of the tree is, before it is listed: its parent and its
// name (the host's own details are in its half of the walk).
class Place;

class Folder {
 public:
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  // The place of a tree's root folder, `path` as the user gave it.
  static std::shared_ptr<Place> Root(const std::string& path);

  // Lists the folder at `at` into this empty Folder. False when the folder
  // cannot be read at all (the reason is in `warning`); a folder read only
  // in part gives true and a warning.
  bool List(std::shared_ptr<Place> at);

  // The place of sub-folder `i` of a listed folder, to be listed later by
  // any thread; it keeps what it needs of this folder's place.
  std::shared_ptr<Place> Sub(size_t i) const;

  // The length of regular file `e` of this folder. False when it has none:
  // `why` is left empty when the entry is no regular file (a link to
  // something else) or is gone (removed while the tree was read), and says
  // why otherwise. Not after ReleaseFiles.
  bool Length(const FileEntry& e, uint64_t* length, std::string* why) const;

  // No more lengths will be asked: the folder's descriptor may be closed.
  void ReleaseFiles();

  std::string path;                // the folder's path for people, below the root
  std::vector<FileEntry> files;    // sorted
  std::vector<FileEntry> folders;  // sub-folders, sorted
  std::string warning;             // why the folder (or part of it) could not be read
  // The folder's device, inode, last change of its names and of the folder
  // itself (ns since 1970) as the host gave them before its names were
  // read, so that a change made while it was read shows as a later one; all
  // 0 where the host does not say.
  struct Stamp {
    uint64_t dev = 0, ino = 0;
    int64_t mtime_ns = 0, ctime_ns = 0;
  } stamp;

 private:
  // Copies a name into the store, whose blocks never move.
  FileEntry Keep(const char* name, size_t size, bool link);
  void SortAll();

  std::shared_ptr<Place> place_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t block_left_ = 0;
  char* block_at_ = nullptr;
  bool holds_files_ = false;
  int fd_ = -1;  // the open folder, where the host has folder handles
};

// Lists the one folder at `path` (a root of its own) into `out`: for a
// command that looks into a few folders rather than walking a tree.
inline bool ListFolder(const std::string& path, Folder& out) { return out.List(Folder::Root(path)); }

// "PATH is not a regular file (a FIFO)": what every command says of a
// recording name on a FIFO, socket, device node or a link to one, which no
// command opens. Empty when there is nothing to say: the path leads to no
// file (gone meanwhile, or a link to nothing), or to a regular file.
std::string NotRegularFileText(const std::string& path);

// `folder` and `name` joined with '/'.
std::string JoinPath(const std::string& folder, const std::string& name);

// Sorts names byte by byte; compares 8 bytes at a time past what they share.
void SortNames(FileEntry* begin, FileEntry* end);

}  // namespace kwfs
