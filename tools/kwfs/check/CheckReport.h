// CheckReport.h
//
// What `kwfs check` found: the scan's report of the named times, and beside
// it every selected recording opened and judged (media/MediaCheck.h), with
// the playable time of each stream merged into spans the way the scan merges
// named times. The text, JSON and SVG writers read this model.
//
//   CheckOptions opt;  opt.scan.roots = {"disk1"};
//   CheckReport r;  std::string err;
//   if (!RunCheck(opt, r, err)) fail(err);           // a root cannot be read
//   print(WriteCheckText(opt, r));
//   return r.AllOk() ? 0 : 3;
//
// Files are judged on as many threads as the process may use; the report is
// in the scan's sorted order whatever the threads did.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "media/MediaCheck.h"
#include "scan/ScanReport.h"

namespace kwfs {

constexpr int kVerdicts = 7;  // the values of media::Verdict
using VerdictCounts = std::array<uint64_t, kVerdicts>;

struct CheckedFile {
  ScannedFile file;         // as the scan met it
  media::MediaFacts facts;  // the judgement
  std::string was;          // the stream's previous picture format when it changed here ("160x90 h264 5 fps")
  Ms NamedLength() const { return file.end - file.start; }
  Ms PlayableLength() const { return (Ms)(facts.playable_s * kSecond + 0.5); }
};

struct CheckStream {
  int channel = 0, stream = 0;
  VerdictCounts counts{};
  const StreamReport* named = nullptr;  // the scan's report of the stream
  StreamReport playable;                // spans, gaps and totals of the playable time
  std::vector<size_t> not_ok;           // into CheckReport::files, in walk order
  std::vector<size_t> changes;          // files whose picture format differs from the one before
  std::string Name() const { return playable.Name(); }
};

struct CheckPictures {
  int channel = 0;
  VerdictCounts counts{};
  std::vector<size_t> not_ok;
};

struct CheckOptions {
  ScanOptions scan;           // roots, selection, zone, --min-gap
  media::JudgeOptions judge;  // level, tolerance
  bool json = false;
  std::string svg;
  bool progress = false;  // a progress line on standard error when it is a terminal
  unsigned threads = 0;   // 0: the cores this process may use
};

struct CheckReport {
  ScanReport scan;
  std::vector<CheckedFile> files;    // every file checked, in the scan's order
  std::vector<CheckStream> streams;  // by channel, then stream
  std::vector<CheckPictures> pictures;
  VerdictCounts counts{};      // every file, pictures included
  Ms named = 0, playable = 0;  // recorded time over every stream
  bool AllOk() const { return counts[(int)media::Verdict::kOk] == files.size(); }
};

// Scans the roots, judges every file taken and fills the report. False (with
// `err`) only when a root cannot be read; every file, however damaged, is a
// verdict.
bool RunCheck(const CheckOptions& opt, CheckReport& r, std::string& err);

std::string WriteCheckText(const CheckOptions& opt, const CheckReport& r);
std::string WriteCheckJson(const CheckOptions& opt, const CheckReport& r);  // schema kwfs-check/1
std::string WriteCheckSvg(const CheckOptions& opt, CheckReport& r);         // the timeline, damaged files marked

// "h264 160x90 5 fps": codec, picture size and frame rate.
std::string FormatText(const media::MediaFacts& f);

// "3 ok, 1 no-index" for the verdicts that occur, in verdict order.
std::string CountsText(const VerdictCounts& c);

}  // namespace kwfs
