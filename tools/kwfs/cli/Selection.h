// Selection.h
//
// The options that choose what a command reads from recording trees, the
// same for every command that walks them (scan, check, export, recover and
// the commands built on them): the roots, the channels and streams, the
// window, the record type, the time zone and the shortest gap. They are
// registered, checked and refused in one place, so every command takes the
// same values and says the same thing, escaped, about a bad one.
//
//   Selection sel;
//   sel.Add(app, SelectionSpec{});   // when the command is made
//   ScanOptions o;
//   sel.Apply(o, app);               // after parsing; UsageError on a bad value
//
// Channel and stream lists: "3", "1,3,4", "1-4,9", "all" (numbers from 1 to
// 256, as in the names: C01 is channel 1).
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/NumberSet.h"
#include "scan/ScanReport.h"
#include "time/Zone.h"

namespace kwfs {

// What a command takes of the selection options. The defaults are the
// scan's: every option, none required.
struct SelectionSpec {
  const char* roots_name = "ROOT";
  const char* roots_help = "a disk's root folder; disk numbers follow the order given (default: .)";
  bool roots_required = false;
  bool channel_required = false;  // --channel must be given (export, bundle)
  bool stream_option = true;      // --stream is offered
  bool stream_required = false;   // --stream must be given
  bool window_required = false;   // --from and --to must both be given
  bool window_option = true;      // --from and --to are offered
  bool type_option = true;        // --type is offered
  bool min_gap_option = true;     // --min-gap is offered
  const char* tz_help = "time zone of --from, --to and the times shown: a name (Europe/Berlin), UTC, or +08:00";
  const char* prefix = "";  // put before each option's help ("ROOTs: " where FILEs may be named instead)
};

// The window after parsing: instants in ms since 1970 UTC.
struct Window {
  bool have_from = false, have_to = false;
  Ms from = 0, to = 0;
};

struct Selection {
  std::vector<std::string> roots;
  std::string channels, streams;  // as typed; empty: all
  std::string from, to, type, tz = "UTC";
  // What counts as a gap: footage missing for longer than this. Recorders
  // hand over from one file to the next with up to a second or two between
  // them, so 2 s is the default everywhere; 0 is the strict view.
  double min_gap = 2;

  // Registers ROOT..., --channel, --stream, --from, --to, --type, --tz and
  // --min-gap on `app` as `takes` says, in that order.
  void Add(CLI::App* app, const SelectionSpec& takes);

  // True when the user gave any of --channel, --stream, --from, --to (for a
  // command that takes them only with ROOTs).
  bool NarrowsFiles() const { return !channels.empty() || !streams.empty() || !from.empty() || !to.empty(); }

  // The zone and the window. Throws UsageError (for `app`) for a zone or a
  // time that is not one, or a window that ends before it starts.
  void ApplyWindow(Zone& zone, Window& w, const CLI::App* app) const;

  // Fills the selection part of `o` (roots, channels, streams, window, type,
  // zone, minimum gap). Throws UsageError as ApplyWindow does, and for a
  // list or a gap that is not one.
  void Apply(ScanOptions& o, const CLI::App* app) const;

  // The channel and stream sets alone; throws UsageError for a bad list.
  NumberSet ChannelSet(const CLI::App* app) const;
  NumberSet StreamSet(const CLI::App* app) const;
  // The minimum gap in ms; throws UsageError when it is not a number.
  Ms MinGap(const CLI::App* app) const;
};

}  // namespace kwfs
