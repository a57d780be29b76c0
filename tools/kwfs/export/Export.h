// Export.h
//
// `kwfs export`: the footage of one channel and stream over a time window,
// out of one or more recording trees as playable MP4 files, remuxed without
// re-encoding, with a record of where every part came from.
//
//   ExportOptions opt;  // roots, channel, stream, window, output
//   ExportResult r;
//   std::vector<ExportSource> sources;
//   if (!FindExportSources(opt, sources, err)) fail(err);      // the library finds the files
//   int status = RunExport(opt, sources, r);                   // writes the files
//   puts(ExportText(opt, sources, r).c_str());
//
// Several streams in one export: FindExportStreams walks the roots once and
// gives each stream of the selection its sources; each is then run as above
// with its own options (StreamOutput names its files), and ExportJson of the
// list makes the one manifest.
//
// How the remux keeps the window whole and every output playable:
// - It begins at the last keyframe at or before the window's start, so
//   nothing of the window is missing, and ends before the first packet whose
//   decoding time reaches the window's end.
// - Every source is placed on the output's timeline by the wall-clock start
//   in its name, its packets rescaled from its own time base; decoding times
//   rise strictly.
// - A gap longer than `min_gap` starts a new output (`--gaps split`), or is
//   kept as a jump in the timestamps (`--gaps keep`, video only); a change
//   of codec parameters always starts a new output.
// - Where files overlap (a clock jump), packets at or before the output's
//   current end are skipped, and writing resumes at a keyframe.
// - Corrupt-flagged packets and the audio priming packet of every source are
//   dropped; sources that cannot be opened, or whose footage the MP4 writer
//   refuses, are left out and named, and the export goes on with the next.
// - Every source is opened once; the same open file is judged, remuxed and
//   hashed (on another thread, while the remux reads it), and a source whose
//   identity, size or time of change differs at the end from what it was when
//   opened is reported as changed while it was read.
// - Each output is written under a temporary name beside its target and
//   given its name when complete, never over a file that exists unless
//   `force` says so; a failure or an interrupt (fs/Interrupt.h: SIGINT,
//   SIGTERM, SIGHUP, SIGPIPE) removes it.
#pragma once

#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/ExitStatus.h"
#include "cli/NumberSet.h"
#include "time/Zone.h"

namespace kwfs {

struct ExportOptions {
  std::vector<std::string> roots;
  int channel = 0, stream = 0;  // as in the names (C01 is 1)
  Ms from = 0, to = 0;          // the window, [from, to)
  Zone zone;                    // of the times shown
  std::string out;              // OUT.mp4; further files OUT-2.mp4, OUT-3.mp4, ...
  bool keep_gaps = false;       // --gaps keep
  bool force = false;           // replace existing outputs
  Ms min_gap = 2000;            // a longer stretch without footage is a gap
  bool progress = false;        // a progress line on a terminal (the command's)
  // Called with the bytes of the sources read so far (of `total`), at
  // least once per source; null: none. The command's progress line.
  std::function<void(uint64_t done, uint64_t total)> on_progress;
};

// The name of the `index`th output (0 first) of an export to `out`:
// "OUT.mp4", then "OUT-2.mp4", "OUT-3.mp4", ...
std::string OutputName(const std::string& out, size_t index);

// The `out` of one stream's export among several: "OUT-C03S01-20200305T140000Z.mp4"
// for channel 3, stream 1 and a window that starts at 14:00:00 UTC (parts
// then "...Z-2.mp4").
std::string StreamOutput(const std::string& out, int channel, int stream, Ms from);

// One recording of the stream that reaches into the window.
struct ExportSource {
  std::string path;
  Ms start = 0, end = 0;  // as its name says
  uint64_t length = 0;
  // Filled by the export:
  std::string verdict;            // "ok", "truncated", "no-index", "unreadable", "empty"
  std::string reason;             // why it was left out or cut short, for people
  bool used = false;              // some of its packets are in an output
  Ms used_from = 0, used_to = 0;  // wall-clock span of the packets taken
  std::string sha256;             // of what was read, hashed while it was read
  bool changed = false;           // its identity, size or time changed while it was read
  bool left_out = false;          // footage of it in the window is not in the outputs
};

struct ExportOutput {
  std::string path;
  Ms start = 0, end = 0;  // wall-clock time of its first frame and of its end
  uint64_t bytes = 0;
  uint64_t frames = 0;
  int width = 0, height = 0;
  std::string codec;
  bool audio = false;
  std::string sha256;
};

struct ExportGap {
  Ms start = 0, end = 0;
};

struct ExportOverlap {
  Ms start = 0, end = 0;  // the time written once, though two files hold it
  std::string kept;       // the file whose packets were written
  std::string skipped;    // the file whose packets were skipped
};

// Footage that the names of the sources promise inside the window and the
// outputs do not hold (damaged, unreadable or refused files).
struct ExportMissing {
  Ms start = 0, end = 0;
  std::string path;    // the source that names it
  std::string reason;  // why it is not in the outputs
};

struct ExportResult {
  std::vector<ExportOutput> outputs;
  std::vector<ExportMissing> missing;
  std::vector<ExportGap> gaps;  // inside the window, without playable footage
  std::vector<ExportOverlap> overlaps;
  Ms lead = 0;        // how far before the window's start the first frame lies
  std::string error;  // why the export failed, when it did
};

// Finds the recordings of the stream that reach into the window, across
// every root, in time order: names parsed into records, the records through
// a typed list and the descriptor list. False (with `err`) when a root
// cannot be read.
bool FindExportSources(const ExportOptions& opt, std::vector<ExportSource>& out, std::string& err);

// One stream's sources, as FindExportStreams gives them.
struct StreamSources {
  int channel = 0, stream = 0;
  std::vector<ExportSource> sources;
};

// Finds, in one walk of the roots, the sources of every stream of
// `channels` x `streams` that reaches into the window (`opt.channel` and
// `opt.stream` are not used), streams in ascending order. False (with
// `err`) when a root cannot be read.
bool FindExportStreams(const ExportOptions& opt, const NumberSet& channels, const NumberSet& streams,
                       std::vector<StreamSources>& out, std::string& err);

// Writes the outputs. Returns kExitOk when everything the sources' names
// promise inside the window is in the outputs; kExitFindings when nothing
// of the window could be written, or footage of it was left out (damaged,
// unreadable, refused by the writer, changed while read: `r.missing`);
// kExitUsage when `--gaps keep` meets a stream with audio (before anything
// is written); kExitFailed when an output could not be written or the
// export was interrupted (`r.error` says why, "interrupted" for a signal;
// no partial file is left, and the outputs listed are complete).
int RunExport(const ExportOptions& opt, std::vector<ExportSource>& sources, ExportResult& r);

// One stream's export as the manifest and the report see it.
struct StreamExport {
  ExportOptions opt;
  std::vector<ExportSource> sources;
  ExportResult result;
};

// The report for people, and the manifest (schema "kwfs-export/1"), of one
// stream or of several (the window, zone and gaps mode from `window`).
std::string ExportText(const ExportOptions& opt, const std::vector<ExportSource>& sources, const ExportResult& r);
std::string ExportJson(const ExportOptions& opt, const std::vector<ExportSource>& sources, const ExportResult& r);
std::string ExportJson(const std::vector<StreamExport>& streams, const ExportOptions& window);

}  // namespace kwfs
