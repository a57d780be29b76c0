// ScanCollector.h
//
// The scan's collector: what happens to the files of each folder the walk
// (ScanWalk.cpp, WalkTree below) meets. Workers classify a job's names into
// records (`Classify`, on any thread); the walk's own thread then takes the
// jobs in, in tree order (`Consume`), so that every stream's records reach
// its lists in time order. `Finish` turns what was collected into the
// report.
//
// A stream's files meet the collector in time order: each file that
// starts inside the run of time the files before it cover lengthens that
// run, and a run is merged into the stream's time range list when a file
// starts past it (and at the end), so that the list merges once a run, not
// once a file. What stays per file is its FileSpan, 24 bytes, for the
// overlaps found at the end. Pictures go through the library's typed list
// and descriptor list in batches.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <zeravure/zeravure.h>

#include "cli/Progress.h"
#include "decode/RecordingName.h"
#include "scan/ScanReport.h"
#include "fs/Walk.h"

namespace kwfs {

// A stream's file as its overlaps need it: the time it covers, where it is,
// and its place in the walk (for ties in start order). A name as the
// builders write it is rebuilt from the rest when an overlap is shown.
struct FileSpan {
  Ms start;
  uint32_t length;  // milliseconds
  uint32_t folder;  // into the collector's folders
  uint32_t name;    // kPlainName with the type letter, or the offset of the
                    // zero-terminated name in StreamState::names
  uint32_t seq;     // files of the stream before it in the walk
  static constexpr uint32_t kPlainName = 0x80000000u;
};
static_assert(sizeof(FileSpan) == 24, "a file's overlap record stays small");

struct Files {
  uint64_t files = 0;
  uint64_t bytes = 0;
};

// What the walk keeps per stream, on the thread that takes folders in.
struct StreamState {
  int channel = 0, stream = 0;
  uint64_t files = 0, bytes = 0;
  CKWTimeRangeList ranges;
  // The run of time the latest files cover, not merged into `ranges` yet.
  bool in_run = false;
  Ms run_start = 0, run_end = 0;
  // Every file, for the overlaps: a disk of one day may come after a disk of
  // the next, so overlaps are found once the walk is done. Blocks, not one
  // array: growing never copies.
  std::deque<FileSpan> spans;
  std::string names;
  // Files and bytes by summary bucket, with the bucket last used.
  std::map<Ms, Files> buckets;
  Ms bucket_lo = 1, bucket_hi = 0;
  Files* bucket = nullptr;
  // Spans of folders taken from a state kept between runs (TakeStored),
  // merged into `ranges` at the end.
  std::vector<Span> stored;
  // Folders taken by their summary (TakeSummary): their files come back
  // only when their time meets another file's, for the overlaps.
  struct Deferred {
    Span extent;
    uint32_t seq, folder, token;
    bool overlaps;
  };
  std::vector<Deferred> deferred;
  uint32_t seq = 0;  // files of the stream met in the walk
};

struct PictureState {
  int channel = 0;
  IKWFilePICList list;
  std::vector<std::unique_ptr<tag_KWPIC>> batch;
  uint64_t files = 0, bytes = 0;
  bool have_time = false;
  Ms first = 0, last = 0;
};

// One file of a folder, classified by a worker.
struct Item {
  enum Kind : uint8_t {
    kSkip,     // not taken: outside the selection, or no regular file
    kForeign,  // no recording name
    kVideo,
    kPicture,
    kUnreadable,  // its length could not be read (the reason is in the job)
  };
  Kind kind = kSkip;
  uint8_t letter = 0;  // a name as the builders write it: its type letter; else 0
  uint32_t index = 0;  // into the folder's files
  Ms start = 0, end = 0;
  uint64_t length = 0;
  int channel = 0, stream = 0;
  // False: a recording name on no regular file (a FIFO, a device, a link to
  // neither), which only the file hook hears of.
  bool regular = true;
  tag_KWPIC pic;  // a picture's record, for the library's picture list
  Item() { std::memset(&pic, 0, sizeof pic); }
};

// A file of a folder as a state kept between runs holds it: what
// Classify made of it, without the record (watch/FolderCache.h).
struct StoredFile {
  Item::Kind kind = Item::kSkip;  // kVideo, kPicture or kForeign
  uint8_t letter = 0;             // as Item::letter: the name is rebuilt from the rest
  bool regular = true;
  int channel = 0, stream = 0;
  Ms start = 0, end = 0;
  uint64_t length = 0;
  std::string name;  // when `letter` is 0
};

// A folder as a state kept between runs sums it up, for a run that needs no
// record of each of its files: per stream its files, bytes and the spans
// they cover, per channel its pictures, and how many have other names.
struct StoredSummary {
  struct Stream {
    int channel = 0, stream = 0;
    uint64_t files = 0, bytes = 0;
    Span extent;              // the earliest start to the latest end
    bool overlaps = false;    // two of its files cover the same time
    std::vector<Span> spans;  // joined where its files follow one another
  };
  struct Pictures {
    int channel = 0;
    uint64_t files = 0, bytes = 0;
    Ms first = 0, last = 0;
  };
  std::vector<Stream> streams;
  std::vector<Pictures> pictures;
  uint64_t foreign = 0;
};

// Some files of one folder (a large folder is split into several jobs):
// classified by a worker, taken in by the walk's own thread in tree order
// (a folder's files, then each sub-folder in turn).
struct Job {
  std::shared_ptr<Folder> folder;
  uint32_t begin = 0, end = 0;          // the folder's files this job holds
  std::vector<Item> items;              // for those files, in order (Classify)
  std::vector<std::string> unreadable;  // reasons of the kUnreadable items, in order
  bool first = true;                    // the folder's first job: its warning goes with it
  bool listed = false;                  // false: the folder could not be read at all
};

// Walks the tree below `root`, listing folders and running `classify` on
// `workers` threads besides the caller's, which runs `consume` on every job
// in tree order (depth first, names sorted). The folders read ahead of
// `consume` are bounded, and so is memory. False, with the reason in `why`,
// when the root itself cannot be read.
bool WalkTree(const std::string& root, unsigned workers, const std::function<void(Job&)>& classify,
              const std::function<void(Job&)>& consume, std::string& why);

// Threads WalkTree should be given on this machine besides the caller's.
unsigned WalkWorkers();

// Calls `take` with the folder, the name and the length of every regular
// file of the tree below `root`, in the walk's order, for a command that
// looks at files itself (export, recover); a folder that cannot be read, or a
// length that cannot be read, goes into `warnings`. False, with the reason in
// `why`, when the root itself cannot be read.
bool ForEachFile(const std::string& root,
                 const std::function<void(const std::string& folder, const char* name, uint64_t length)>& take,
                 std::vector<std::string>& warnings, std::string& why);

// Classifies the job's files for a walk that reads each one's length:
// `regular` is handed the item, the entry and the length of every regular
// file (the item's kind is kSkip until it sets one); a length that cannot be
// read makes the item kUnreadable with its reason in the job, and a
// recording name on no regular file makes it kForeign.
void ClassifyByLength(Job& job, const std::function<void(Item&, const FileEntry&, uint64_t)>& regular);

// Cores this process may run on (a CPU set or container may allow fewer
// than the machine has).
unsigned Cores();

// The spans of a time range list, in its order.
std::vector<Span> SpansOfRanges(CKWTimeRangeList& ranges);

class Collector {
 public:
  Collector(const ScanOptions& opt, ScanReport& r);
  ~Collector();

  void BeginDisk(DiskReport* d) { disk_ = d; }

  // Parses the names of a job's files into records: the part of the scan
  // that runs on several threads. Only names that begin like a recording
  // name are measured.
  void Classify(Job& job) const;

  // Takes a classified folder into the lists, in walk order.
  void Consume(Job& job);

  // Takes in a folder as a state kept it (its files, in the folder's order),
  // in walk order, as Consume takes a folder read: the same report.
  void TakeStored(const std::string& folder, const std::vector<StoredFile>& files);

  // Whether a folder's summary may stand for its files in this run: no file
  // hook and no summary rows need each file, nor do the first names of
  // files with other names when the folder holds `foreign` of them.
  bool TakesSummaries(uint64_t foreign) const;
  // Takes in a folder by its summary, as TakeStored would take its files;
  // the state brings its files back by `token` (ScanState::StoredFiles)
  // when the overlaps need them.
  void TakeSummary(const std::string& folder, const StoredSummary& sum, uint32_t token);

  // Merges what is left and fills the report's streams and pictures.
  void Finish();

 private:
  bool Selected(int channel, int stream, int rec_type) const;
  bool InWindow(Ms s, Ms e) const;
  void Foreign(const std::string& folder, const FileEntry& name);
  void AddVideo(const Item& it, uint32_t folder, const FileEntry& name);
  StreamState& Stream(int channel, int stream);
  void AddPicture(const Item& it);
  void CountInBucket(StreamState& s, Ms t, uint64_t length);
  void MergeRun(StreamState& s);
  void Flush(PictureState& p);
  std::vector<Overlap> Overlaps(StreamState& s) const;
  void TakeDeferred(StreamState& s);
  void Tick();

  const ScanOptions& opt_;
  ScanReport& r_;
  DiskReport* disk_ = nullptr;
  std::map<int, std::unique_ptr<StreamState>> streams_;  // by StreamKey
  std::map<int, std::unique_ptr<PictureState>> pictures_;
  std::vector<std::string> folders_;  // the folders that hold videos, for overlap paths
  // The progress line, drawn on a terminal only.
  std::unique_ptr<ProgressLine> progress_;
  uint64_t seen_ = 0;
};

}  // namespace kwfs
