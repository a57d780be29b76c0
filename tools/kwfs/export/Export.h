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
//   puts(ExportText(opt, r).c_str());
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
//   dropped; sources that cannot be opened are left out and named.
// - Each output is written under a temporary name beside its target and
//   renamed when complete; a failure or an interrupt removes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/ExitStatus.h"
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
  bool progress = false;        // a progress bar on a terminal
};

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
  std::string sha256;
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

struct ExportResult {
  std::vector<ExportOutput> outputs;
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

// Writes the outputs. Returns kExitOk, kExitFindings when nothing of the
// window could be written, or kExitFailed when an output could not be written or the export
// was interrupted (`r.error` says why; no partial file is left).
int RunExport(const ExportOptions& opt, std::vector<ExportSource>& sources, ExportResult& r);

// Set by SIGINT or SIGTERM while an export runs: it stops at the next
// packet and removes the file it was writing.
extern std::atomic<bool> g_export_interrupted;

// The report for people, and the manifest (schema "kwfs-export/1").
std::string ExportText(const ExportOptions& opt, const std::vector<ExportSource>& sources, const ExportResult& r);
std::string ExportJson(const ExportOptions& opt, const std::vector<ExportSource>& sources, const ExportResult& r);

}  // namespace kwfs
