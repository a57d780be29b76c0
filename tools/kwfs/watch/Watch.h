// Watch.h
//
// What kwfs scan and kwfs check offer to a recorder watched from a timer:
// expectations with an exit status (Expect.h), a metrics file for
// Prometheus (Metrics.h) and a state that makes the next run cost what
// changed (State.h). A command registers the options once and hands its
// report over at the end:
//
//   WatchOptions w;
//   w.Add(app, /*check=*/false);               // --expect, --expect-file, --now, --metrics, --recorder, --state
//   WatchRun run;
//   w.Apply(opt.zone, opt.roots, false, app, run);   // after parsing; UsageError on a bad rule
//   ... scan, with run.state as the folder cache ...
//   Measures m = run.MeasuresOf(report);
//   out += run.ExpectText(m);                  // or run.AddExpectJson(json_text, m)
//   if (!run.WriteMetrics(m, report, extra)) return kExitFailed;
//   return run.AllMet(m) ? kExitOk : kExitFindings;
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "scan/ScanReport.h"
#include "watch/Expect.h"
#include "watch/FolderCache.h"

namespace kwfs {

class MetricsText;

struct WatchRun {
  std::vector<Rule> rules;
  Ms now = 0;
  std::string metrics, recorder, state_path;
  std::unique_ptr<ScanState> state;  // null without --state, or when it cannot be used
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  bool Expecting() const { return !rules.empty(); }
  std::vector<Outcome> Judge(const Measures& m) const;

  // The expectations for people: a section after the report; "" without rules.
  std::string ExpectText(const std::vector<Outcome>& outcomes) const;
  // Adds "expectations" to the JSON document `doc` (as written, one object
  // with a final line end).
  void AddExpectJson(std::string& doc, const std::vector<Outcome>& outcomes) const;
  // Unmet expectations as warnings on standard error (for --gaps-only).
  void WarnUnmet(const std::vector<Outcome>& outcomes) const;

  // Writes the metrics file when one was asked for (`extra` adds the
  // command's own families). Says why on standard error and gives false
  // when it cannot be written.
  bool WriteMetrics(const Measures& m, const std::vector<Outcome>& outcomes, const std::string& command,
                    const std::function<void(MetricsText&)>& extra = {}) const;

  // Saves the state when one is kept; a failure is a warning (the state only
  // saves time).
  void SaveState();
};

struct WatchOptions {
  std::vector<std::string> expect;
  std::string expect_file, now, metrics, recorder, state;

  void Add(CLI::App* app, bool check);

  // Reads the rules (UsageError naming the rule and the column) and the
  // instant taken as now (in `zone`), then opens the state (warnings for one
  // that cannot be used). `key` says what the scan's records depend on (the
  // selection). Call it once the command's outputs, --metrics and --state
  // among them, passed CheckOutputs (fs/Outputs.h).
  void Apply(const Zone& zone, const std::vector<std::string>& roots, bool check, const std::string& key,
             const CLI::App* app, WatchRun& run) const;
};

// The scan's records depend on the selection; a state kept for another
// selection is not reused.
std::string SelectionKey(const ScanOptions& o, bool check);

}  // namespace kwfs
