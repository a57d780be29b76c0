// Walk.h
//
// Walks a folder tree in sorted order (folders and names compared byte by
// byte), without following links to folders, and hands every file to a
// visitor. A recording tree is laid out by date and hour, so a sorted walk
// meets each stream's files in time order.
//
//   WalkTree(root, visitor);  // false when the root itself cannot be read
//
// The visitor first sees the bare name; only when it asks for the file
// (`Wants` true) is the file's length read, so foreign files cost no stat.
#pragma once

#include <cstdint>
#include <string>

namespace kwfs {

class WalkVisitor {
 public:
  virtual ~WalkVisitor() = default;
  // A file named `name` in folder `folder` (the root joined with the
  // relative folder, '/'-separated). True to have it measured.
  virtual bool Wants(const std::string& folder, const char* name) = 0;
  // The file's length, for a file that `Wants` took.
  virtual void File(const std::string& folder, const char* name, uint64_t length) = 0;
  // A folder below the root that could not be read, with the reason.
  virtual void Unreadable(const std::string& folder, const std::string& why) = 0;
};

// False, with the reason in `why`, when `root` is not a readable folder.
bool WalkTree(const std::string& root, WalkVisitor& visitor, std::string& why);

}  // namespace kwfs
