// RecordingWalk.h
//
// The walk that lists every video recording of the trees with its place:
// the folder and name where the walk met it, its channel, stream, named
// time, record type letter and length, handed over in batches as the walk
// goes (kwfs serve's catalogue). The same walk can run ahead in a process of
// its own, started by the program without the media libraries before it
// hands the command to the media program: the walk and the media program's
// start (its libraries' loading, tens of milliseconds) then take their time
// side by side, and the media program takes the result from a memory file.
//
//   WalkRecordings(roots, selected, [&](WalkBatch& b) { ... take b ... });
//
//   // kwfs, before the exec of the media program:
//   StartWalkAhead(argc, argv, CommandIndex(argc, argv));
//   // kwfs-media, before it starts any other program:
//   WalkAhead ahead = ClaimWalkAhead();
//   // ... later, on the catalogue's thread:
//   if (!TakeWalkAhead(ahead, roots, selected, batch)) WalkRecordings(...);
//
// The walk ahead is an optimisation only: anything that does not match
// (other roots, a process that failed or was stopped, a file that does not
// read back whole) is thrown away and the media program walks itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "time/Zone.h"

namespace kwfs {

struct WalkedFile {
  const std::string* folder;  // the whole path when `name_len` is 0
  const char* name;           // zero-terminated
  uint32_t name_len;
  int channel, stream;
  Ms start, end;
  uint64_t bytes;
  char type;  // the record type letter: T, A, M, H or N
};

// What walked files point into; nothing in it moves once made.
struct WalkStore {
  std::vector<std::unique_ptr<std::string>> paths;
  std::vector<std::unique_ptr<char[]>> blocks;
  std::vector<std::shared_ptr<const void>> maps;
  void Take(WalkStore& other);
};

struct WalkBatch {
  std::vector<WalkedFile> files;
  WalkStore store;
  std::vector<std::string> warnings;  // unreadable files and folders, names on no regular file
  void Clear();
};

using WalkSelect = std::function<bool(int channel, int stream)>;

// Walks the roots in order (disk 1, 2, ...) and hands `take` what was found
// so far every few thousand files and at the end of each root; `take` may
// move everything out of the batch. A root that cannot be read is a warning.
void WalkRecordings(const std::vector<std::string>& roots, const WalkSelect& selected,
                    const std::function<void(WalkBatch&)>& take);

// When `argv[command]` is "serve" and its roots can be told from the rest
// of the line, forks a process that walks them into a memory file and names
// the file and the process in the environment for the media program; else,
// or when a step fails, leaves nothing behind. Any such name inherited from
// elsewhere is removed either way.
void StartWalkAhead(int argc, char** argv, int command);

// The walk ahead named in the environment, taken out of it (and its file
// kept from every program this one starts).
struct WalkAhead {
  int fd = -1;
  int pid = -1;
  std::shared_ptr<std::mutex> m = std::make_shared<std::mutex>();
  std::shared_ptr<bool> ended = std::make_shared<bool>(false);
};
WalkAhead ClaimWalkAhead();

// Waits for the walk ahead and reads its files, those `selected` alone,
// into `out`; false when there is none, when it was not a walk of `roots`
// or when it did not end well. The file is closed either way.
bool TakeWalkAhead(WalkAhead& ahead, const std::vector<std::string>& roots, const WalkSelect& selected, WalkBatch& out);

// The walk of `roots` (every channel and stream) written into the file
// `fd` as the walk ahead writes it; false when the file cannot be written.
bool WalkIntoFile(int fd, const std::vector<std::string>& roots);

// Ends a walk ahead still running (a stop before it was taken).
void StopWalkAhead(WalkAhead& ahead);

}  // namespace kwfs
