// State.h
//
// The state kept between runs (--state FILE): an SQLite database (WAL
// journal, every save one transaction, so a run stopped anywhere leaves the
// state of the run before it). Per folder of the tree it holds the folder's
// identity, last change and the classified records of its files; per
// recording its identity (device, inode, length, last change) and the
// check's judgement at each level. FolderCache.h says how the scan and the
// check use it.
//
//   std::vector<std::string> warnings;
//   std::unique_ptr<ScanState> s = OpenState(path, roots, key, warnings);
//   if (s) opt.state = s.get();          // null: run without it
//   ...
//   if (s && !s->Save(why)) warn(why);
//
// A file that is no database of kwfs (another program's, or random bytes),
// a state of a newer schema, or a damaged one is never trusted and never
// written: OpenState gives null with a warning, and the run reads everything.
// A state kept for other roots (another tree, other disks) or another
// selection is started anew. The file is opened without following a link.
//
// Built with the system's SQLite; the Windows build has none (Debian ships
// no SQLite for the cross compiler, nor its amalgamated source), so there
// OpenState always gives null and says that this build keeps no state.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "watch/FolderCache.h"

namespace kwfs {

// `key` is what the scan's records depend on (SelectionKey).
std::unique_ptr<ScanState> OpenState(const std::string& path, const std::vector<std::string>& roots,
                                     const std::string& key, std::vector<std::string>& warnings);

}  // namespace kwfs
