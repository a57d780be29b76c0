// FolderCache.h
//
// What the scan and the check ask of a state kept between runs (State.h
// opens one): the classified files of a folder that has not changed, and
// the judgement of a recording that has not changed. The state only saves
// time: whatever it cannot vouch for is read again, and a run with it
// reports what a run without it reports.
//
// The scan walks the tree from the state where it has one for the root: a
// folder that is the same folder as last time (device and inode) with the
// same last change holds the same names, so it is not listed and its
// sub-folders come from the state; its files are taken in by their summary
// (per stream their count, bytes and spans), their records read back only
// where the overlaps or the report need them. A folder changed is listed
// and its names read as ever. Folders that were changing when they were
// kept (their change within a few seconds of the run) and those that hold
// the newest footage of their disk, where files still grow, are always read
// again. A file changed in place changes no folder: the kept files of the
// folders with their disk's newest six hours, where a recorder closes and repairs
// its files, are stat'ed every run (and in the check, which stats every
// recording anyway, those of every folder), and a file whose kind or length
// changed makes its folder be read again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kwfs {

struct Job;
struct StoredFile;
class Collector;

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

  // Walks the tree below `root` (disk number `disk`) into `c` as the scan's
  // walk does, taking unchanged folders from the state. 1: done; 0: the root
  // cannot be read (the reason in `why`); -1: the state holds nothing of this
  // root, walk it as ever (Keep then hears of every folder).
  virtual int Walk(const std::string& root, int disk, Collector& c, std::string& why) = 0;

  // Keeps the classified items of a job, on the walk's own thread, in walk
  // order (a folder's jobs one after the other).
  virtual void Keep(int disk, const Job& job) = 0;

  // The files of a folder the walk took by its summary (Collector::
  // TakeSummary), in the folder's order. False when they cannot be read back.
  virtual bool StoredFiles(uint32_t token, std::vector<StoredFile>& out) = 0;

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
