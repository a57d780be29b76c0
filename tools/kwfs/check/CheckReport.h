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

#include <algorithm>
#include <array>
#include <deque>
#include <tuple>
#include <cstdint>
#include <string>
#include <vector>

#include "media/MediaCheck.h"
#include "scan/ScanReport.h"

namespace kwfs {

constexpr int kVerdicts = 7;  // the values of media::Verdict
using VerdictCounts = std::array<uint64_t, kVerdicts>;

// A file in full: what the scan met and the whole judgement. Kept only for
// the files that are not ok or whose picture format changed (the report
// names them); every other file is a CheckSlot.
struct CheckedFile {
  ScannedFile file;         // as the scan met it
  media::MediaFacts facts;  // the judgement
  std::string was;          // the stream's previous picture format when it changed here ("160x90 h264 5 fps")
  size_t slot = 0;          // its place in CheckReport::slots
  Ms NamedLength() const { return file.end - file.start; }
  Ms PlayableLength() const { return (Ms)(facts.playable_s * kSecond + 0.5); }
};

// What picture a file holds, kept once for all files that share it.
struct CheckFormat {
  std::string codec;
  int width = 0, height = 0, fps_num = 0, fps_den = 1;
  bool audio = false;
  bool operator<(const CheckFormat& o) const {
    return std::tie(codec, width, height, fps_num, fps_den, audio) <
           std::tie(o.codec, o.width, o.height, o.fps_num, o.fps_den, o.audio);
  }
};

// What files that follow one another in the scan's order share: their
// folder, disk, channel and stream, kind, the top of their lengths and a
// start their own starts count from. A folder's files of one stream are
// most often one group.
struct CheckGroup {
  Ms base = 0;          // the starts of the group's files count from it
  uint32_t folder = 0;  // into CheckReport::folders
  uint16_t disk = 0, channel = 0, stream = 0;
  uint16_t bytes_high = 0;  // bits 32 to 47 of the files' lengths
  uint8_t flags = 0;        // CheckSlot::kPicture, kIrregular
};

// Every file checked, in 20 bytes (and its playable time in 4 more, kept
// apart once the scan is done): its group, what its name says (the name
// itself rebuilt from its fields when it is written as the builders write
// names), and the judgement without the reason. A million files cost
// 24 MB beside the scan.
struct CheckSlot {
  static constexpr uint8_t kPicture = 1, kIrregular = 2;
  uint32_t group = 0;      // into CheckReport::groups
  uint32_t start = 0;      // ms from the group's base
  uint32_t named_ms = 0;   // end - start; 0 for a picture
  uint32_t bytes_low = 0;  // the file's length, with the group's top bits: 48 bits, 256 TB
  uint16_t format = 0;     // into CheckReport::formats; 0: unknown
  char letter = 0;         // the record type of a rebuilt name; 0: the name is in CheckReport::names
  uint8_t verdict = 0;     // media::Verdict
  media::Verdict Verdict() const { return (media::Verdict)verdict; }
};
static_assert(sizeof(CheckSlot) == 20, "a slot is 20 bytes: a million files, 20 MB");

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
  std::deque<CheckSlot> slots;        // every file checked, in the scan's order
  std::deque<CheckGroup> groups;      // of the slots
  std::vector<uint32_t> playable_ms;  // of each slot, in ms (the judgement's playable seconds); filled by the judging
  std::vector<std::string> folders;   // of the slots, each ending in '/'
  // Names not rebuilt from their fields, each ending in a 0 byte, with the
  // slot each belongs to and its offset, in slot order.
  std::string names;
  std::vector<std::pair<size_t, uint32_t>> named_at;
  std::vector<CheckFormat> formats;  // [0] is the unknown format
  std::vector<CheckedFile> files;    // the files named in the report (not ok, or format changed), in the scan's order
  std::vector<CheckStream> streams;  // by channel, then stream
  std::vector<CheckPictures> pictures;
  VerdictCounts counts{};      // every file, pictures included
  Ms named = 0, playable = 0;  // recorded time over every stream
  size_t Checked() const { return slots.size(); }
  bool AllOk() const { return counts[(int)media::Verdict::kOk] == slots.size(); }
  // The path of slot `i`, as the scan gave it.
  std::string Path(size_t i) const;
  // Slot `i`'s start, length in bytes, and group.
  Ms Start(size_t i) const { return groups[slots[i].group].base + slots[i].start; }
  uint64_t Bytes(size_t i) const { return (uint64_t)groups[slots[i].group].bytes_high << 32 | slots[i].bytes_low; }
  const CheckGroup& Group(size_t i) const { return groups[slots[i].group]; }
};

// The full record of slot `i` of `r` (its reason is in `r.files` when it
// has one).
CheckedFile ExpandSlot(const CheckReport& r, size_t i);

// The full record of file `i` of the check (a slot): its entry in `r.files`
// when it has one, with the reason; else made from the slot.
CheckedFile FileOf(const CheckReport& r, size_t i);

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
