// ScanReport.h
//
// What `kwfs scan` found, independent of how it is shown: the text, JSON and
// SVG writers all read this model, so the three always agree. Instants are
// milliseconds since 1970 UTC (Zone.h); channels and streams are counted from
// 1, as the recording names show them (C01 is channel 1).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/NumberSet.h"
#include "time/Zone.h"

namespace kwfs {

class ScanState;  // watch/FolderCache.h

struct Span {
  Ms start = 0;
  Ms end = 0;
  Ms Length() const { return end - start; }
};

// Two files of one stream that cover the same time.
struct Overlap {
  Span span;
  std::string first;   // path of the file that reached furthest before
  std::string second;  // path of the file that starts inside it
};

// One day or hour of a summary, or a run of them with nothing in them.
struct Bucket {
  Span span;           // the local day or hour, 23 to 25 hours for a day
  Ms recorded = 0;     // time covered by recorded spans
  uint64_t files = 0;  // files starting in it
  uint64_t bytes = 0;
  bool folded = false;  // `span` is one or more whole rows with nothing recorded and no file
};

// A stretch of a stream drawn over its spans in the timeline (a damaged
// file, for kwfs check): `cls` is its SVG class, `tip` its title.
struct Mark {
  Span span;
  std::string cls;
  std::string tip;
};

struct StreamReport {
  int channel = 0;
  int stream = 0;
  uint64_t files = 0;
  uint64_t bytes = 0;
  std::vector<Span> spans;  // disjoint, in time order, short gaps closed
  std::vector<Span> gaps;   // between spans (and window ends), each >= the minimum gap
  std::vector<Overlap> overlaps;
  std::vector<Bucket> summary;
  std::vector<Mark> marks;  // none from the scan itself
  Ms first_start = 0;
  Ms last_end = 0;
  Ms recorded = 0;
  Ms gap_total = 0;
  Ms overlap_total = 0;
  std::string Name() const;  // "C01S02"
};

struct PictureReport {
  int channel = 0;
  uint64_t files = 0;
  uint64_t bytes = 0;
  Ms first = 0;
  Ms last = 0;
};

struct DiskReport {
  int number = 0;  // counted from 1, in argument order
  std::string root;
  uint64_t files = 0;  // recording files taken (video and pictures)
  uint64_t bytes = 0;
  Ms first_start = 0;  // 0 when the disk holds no recording
  Ms last_end = 0;
  bool have_fs = false;  // the file system answered
  uint64_t fs_size = 0;
  uint64_t fs_free = 0;
};

enum class SummaryKind { kNone, kDay, kHour };

// A recording file the scan took in (selected, in the window), as the walk
// met it.
struct ScannedFile {
  std::string path;
  int disk = 0;  // from 1
  int channel = 0, stream = 0;
  bool picture = false;
  Ms start = 0, end = 0;  // from its name; equal for a picture
  uint64_t length = 0;
  bool regular = true;  // false: a FIFO, device or broken link, which the scan itself leaves out
};

struct ScanOptions {
  std::vector<std::string> roots;
  NumberSet channels;  // every channel unless narrowed
  NumberSet streams;
  // When not empty, only these (channel, stream) pairs of the two sets: a
  // choice of single streams, which the two sets alone can only give as
  // every channel with every stream.
  std::vector<std::pair<int, int>> pairs;
  bool have_from = false, have_to = false;
  Ms from = 0, to = 0;
  char type = 0;  // 0: every type; else T, A, M, H or N
  Ms min_gap = 0;
  SummaryKind summary = SummaryKind::kNone;
  Zone zone;
  bool json = false;
  bool gaps_only = false;
  std::string svg;
  bool progress = false;
  std::string title = "kwfs scan";  // the command named in the timeline's title
  // Called for every recording file taken, on the walk's own thread, in tree
  // order (what kwfs check reads); may be empty.
  std::function<void(const ScannedFile&)> on_file;
  // The records of folders unchanged since the last run (watch/FolderCache.h);
  // null: every folder is read.
  ScanState* state = nullptr;
};

struct ScanReport {
  std::vector<DiskReport> disks;
  std::vector<StreamReport> streams;  // by channel, then stream
  std::vector<PictureReport> pictures;
  uint64_t unparsed = 0;
  std::vector<std::string> unparsed_first;  // at most ten paths
  std::vector<std::string> warnings;
  uint64_t files = 0, bytes = 0;
  uint64_t picture_files = 0, picture_bytes = 0;
  Ms recorded = 0, gap_total = 0, overlap_total = 0;
  Ms first_start = 0, last_end = 0;  // over every stream; 0 when none
};

// Walks every root and fills the report. False (with `err`) only when a root
// cannot be read at all; unreadable folders below a root become warnings.
bool RunScan(const ScanOptions& opt, ScanReport& report, std::string& err);

// Closes gaps shorter than `min_gap`, clips to the window (an uncovered
// window edge shorter than `min_gap` counts as recorded), computes gaps,
// totals and, when asked, the day or hour summary. `file_buckets` holds, in
// time order, the start of each row in which files start (Zone::DayStart or
// HourStart of their start) with their count and bytes. Exposed for the writers'
// tests; RunScan calls it.
void FinishStream(const ScanOptions& opt, StreamReport& s, std::vector<Span> raw,
                  const std::vector<std::pair<Ms, std::pair<uint64_t, uint64_t>>>& file_buckets);

// The start and the end of the summary row (local day or hour, by
// `opt.summary`) that holds instant `t`. The rows and the files counted in
// them both come from these, so a file is always in the row of its start.
Ms RowStart(const ScanOptions& opt, Ms t);
Ms RowEnd(const ScanOptions& opt, Ms t);

std::string WriteText(const ScanOptions& opt, const ScanReport& r);
std::string WriteGaps(const ScanOptions& opt, const ScanReport& r);
std::string WriteJson(const ScanOptions& opt, const ScanReport& r);
std::string WriteSvg(const ScanOptions& opt, const ScanReport& r);

// "1.5 GiB" style sizes for people.
std::string HumanBytes(uint64_t n);

}  // namespace kwfs
