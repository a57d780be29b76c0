// Selection.h
//
// The options that choose what a command reads from recording trees, the
// same for every command that walks them (scan, check): the roots, the
// channel and stream, the window, the record type, the time zone and the
// shortest gap.
//
//   Selection sel;
//   sel.Add(app, "time zone of shown times: ...");   // when the command is made
//   ScanOptions o;
//   sel.Apply(o, app);                               // after parsing; UsageError on a bad value
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "scan/ScanReport.h"

namespace kwfs {

struct Selection {
  std::vector<std::string> roots;
  int channel = 0, stream = 0;
  std::string from, to, type, tz = "UTC";
  double min_gap = 0;

  // Registers ROOT..., --channel, --stream, --from, --to, --type, --tz (with
  // its help text `tz_help`) and --min-gap on `app`, in that order.
  void Add(CLI::App* app, const char* tz_help);

  // Fills the selection part of `o` (roots, channel, stream, window, type,
  // zone, minimum gap). Throws UsageError (for `app`) for a zone, a time or a
  // gap that is not one, or a window that ends before it starts.
  void Apply(ScanOptions& o, const CLI::App* app) const;
};

}  // namespace kwfs
