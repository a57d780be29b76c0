// FolderCache.h
//
// What the scan and the check ask of a state kept between runs (State.h
// opens one): the classified files of a folder that has not changed, and
// the judgement of a recording that has not changed. The state only saves
// time: whatever it cannot vouch for is read again, and a run with it
// reports what a run without it reports.
//
// The scan lists every folder as ever; when a folder is the same folder as
// last time (device and inode), its last change is the same and it holds
// as many names, its names are the same, and their records come from the
// state instead of a length asked per file and a name parsed. Folders that
// were changing when they were kept (their change within a few seconds of
// the run) and those that hold the newest footage of their disk, where
// files still grow, are always read again.
#pragma once

#include <cstdint>
#include <string>

namespace kwfs {

struct Job;

// A recording's judgement as the check keeps it (media::MediaFacts, without
// the media libraries' types).
struct FileMemo {
  int verdict = 0;
  double playable_s = 0, duration_s = 0;
  uint64_t bytes = 0;
  std::string reason, codec;
  int width = 0, height = 0, fps_num = 0, fps_den = 1;
  bool audio = false;
};

class ScanState {
 public:
  virtual ~ScanState() = default;

  // Fills `job.items` from the state when its folder may be taken as it was
  // kept. Safe on several threads at once (the state is only read).
  virtual bool Recall(int disk, Job& job) const = 0;

  // Keeps the classified items of a job, on the walk's own thread, in walk
  // order (a folder's jobs one after the other).
  virtual void Keep(int disk, const Job& job) = 0;

  // The check: room for `n` files, then, for file `i` at `path` (its named
  // length `named_ms`, judged at `level` with `tolerance_s`), the judgement
  // kept for the same file (device, inode, length, last change) or false.
  // Safe on several threads at once for different `i`.
  virtual void BeginFiles(size_t n) = 0;
  virtual bool RecallFile(size_t i, const std::string& path, int64_t named_ms, int level, double tolerance_s,
                          FileMemo& out) = 0;
  // Keeps the judgement of file `i` (after RecallFile gave false).
  virtual void KeepFile(size_t i, const FileMemo& memo) = 0;

  // Folders read and recalled, files judged and recalled in this run.
  virtual void Counts(uint64_t& folders_read, uint64_t& folders_recalled, uint64_t& files_judged,
                      uint64_t& files_recalled) const = 0;

  // Writes what this run learnt, in one transaction. False with the reason.
  virtual bool Save(std::string& why) = 0;
};

}  // namespace kwfs
