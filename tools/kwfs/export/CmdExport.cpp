// kwfs export ROOT... --channel LIST --stream LIST --from T --to T -o OUT.mp4:
// the footage of a time window as playable MP4 files, with a manifest of
// where it came from (Export.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

#include "fs/Outputs.h"
#include "cli/Commands.h"
#include "cli/Diagnostics.h"
#include "cli/Progress.h"
#include "cli/Selection.h"
#include "cli/TextEscape.h"
#include "export/Export.h"
#include "fs/AtomicFile.h"
#include "fs/Interrupt.h"

namespace kwfs {
namespace {

struct Export : Command {
  Selection sel;
  std::string out, gaps = "split", manifest;
  bool force = false, json = false, to_stdout = false;

  explicit Export(CLI::App& parent) {
    app = parent.add_subcommand("export", kAboutExport);
    SelectionSpec takes;
    takes.roots_help = "a disk's root folder (several: the footage of every disk)";
    takes.roots_required = true;
    takes.channel_required = true;
    takes.stream_required = true;
    takes.window_required = true;
    takes.type_option = false;
    takes.tz_help = "time zone of --from, --to and the times shown: a name, UTC, or +08:00";
    sel.Add(app, takes);
    app->add_option("-o,--out", out,
                    "the first output file, OUT.mp4; later ones OUT-2.mp4, OUT-3.mp4, ...; when --channel or --stream "
                    "names more than one: OUT-C03S01-20200305T140000Z.mp4 (stream, window's start in UTC), ...Z-2.mp4")
        ->required();
    app->add_option("--gaps", gaps, "split: one file per continuous stretch; keep: one file, timestamps jump the gaps")
        ->check(CLI::IsMember({"split", "keep"}));
    app->add_flag("--force", force, "replace output files that exist");
    app->add_option("--manifest", manifest, "also write the manifest into FILE (JSON, schema kwfs-export/1)");
    app->add_flag("--json", json, "the manifest on standard output instead of the text report");
  }

  ExportOptions Options() {
    ExportOptions o;
    Window w;
    sel.ApplyWindow(o.zone, w, app);
    o.from = w.from;
    o.to = w.to;
    o.min_gap = sel.MinGap(app);
    to_stdout =
        CheckOutputs(app, sel.roots, {{"-o", out, OutputKind::kVideo}, {"--manifest", manifest, OutputKind::kDocument}},
                     json ? "--json" : nullptr);
    o.roots = sel.roots;
    o.out = out;
    o.keep_gaps = gaps == "keep";
    o.force = force;
    o.progress = isatty(2) != 0;
    return o;
  }

  // An existing output or manifest is refused before anything is read
  // (later parts, OUT-2.mp4 ..., are refused when they are given their name).
  bool Exists(const std::string& path) {
    std::string message;
    if (!OutputExists(path, force, message)) return false;
    ErrorText(message);
    return true;
  }

  int Run() override {
    ExportOptions base = Options();
    NumberSet channels = sel.ChannelSet(app), streams = sel.StreamSet(app);
    bool several = channels.Single() == 0 || streams.Single() == 0;
    if (!several && Exists(out)) return kExitFailed;
    if (Exists(manifest)) return kExitFailed;
    std::vector<StreamSources> found;
    std::string err;
    if (!FindExportStreams(base, channels, streams, found, err)) {
      ErrorText(err);
      return kExitFailed;
    }
    if (!several && found.empty()) found.push_back(StreamSources{channels.Single(), streams.Single(), {}});
    std::vector<StreamExport> jobs;
    for (StreamSources& f : found) {
      StreamExport e{base, std::move(f.sources), {}};
      e.opt.channel = f.channel;
      e.opt.stream = f.stream;
      if (several) e.opt.out = StreamOutput(out, f.channel, f.stream, base.from);
      if (several && Exists(e.opt.out)) return kExitFailed;
      jobs.push_back(std::move(e));
    }
    // From here on a signal stops the export cleanly, and a reader of the
    // report that goes away (SIGPIPE) costs the report, not the manifest.
    InterruptScope signals;
    int status = jobs.empty() ? kExitFindings : RunAll(jobs);
    if (status == kExitUsage) {
      for (const StreamExport& e : jobs)
        if (!e.result.error.empty()) throw UsageError{e.result.error, app};
    }
    std::string report;
    for (const StreamExport& e : jobs) report += ExportText(e.opt, e.sources, e.result);
    if (jobs.empty())
      report = base.zone.Format(base.from) + " to " + base.zone.Format(base.to) +
               ": no recording of the streams asked for reaches into the window; no file written\n";
    if (json) report = ExportJson(jobs, base);
    if (!to_stdout) fwrite(report.data(), 1, report.size(), stdout);
    if (fflush(stdout) != 0 || ferror(stdout)) {
      Error("cannot write the report to standard output: %s", strerror(errno));
      status = kExitFailed;
    }
    Tell(jobs);
    // A stopped export's manifest says what was completed, and why it
    // stopped. The signal that stopped it has had its effect: the manifest
    // is written all the same, and only a second signal stops that too.
    ResetInterrupt();
    if (!manifest.empty() &&
        !WriteReportFile(manifest, ExportJson(jobs, base), "manifest", force ? Existing::kReplace : Existing::kKeep))
      return kExitFailed;
    return status;
  }

  // Runs every stream's export in turn; the worst status of them. A stop
  // (an interrupt, an output that cannot be written) ends the whole export.
  int RunAll(std::vector<StreamExport>& jobs) {
    uint64_t total = 0;
    for (const StreamExport& e : jobs)
      for (const ExportSource& s : e.sources) total += s.length;
    ProgressLine progress("exporting", ProgressLine::kBytes, total, true);
    int status = kExitOk;
    uint64_t before = 0;
    for (StreamExport& e : jobs) {
      e.opt.on_progress = [&](uint64_t done, uint64_t) { progress.Update(before + done); };
      int s = RunExport(e.opt, e.sources, e.result);
      e.opt.on_progress = nullptr;
      for (const ExportSource& src : e.sources) before += src.length;
      if (s == kExitFailed || s == kExitUsage) return progress.Done(), s;
      if (s == kExitFindings) status = kExitFindings;
    }
    progress.Done();
    return status;
  }

  // Says on standard error what stopped the export, and what of the window
  // is not in the outputs.
  void Tell(const std::vector<StreamExport>& jobs) {
    for (const StreamExport& e : jobs) {
      const ExportResult& r = e.result;
      for (const ExportSource& s : e.sources)
        if (s.changed) Warning("%s changed while it was read: its hash is of what was read", s.path.c_str());
      if (!r.missing.empty()) {
        Warning("C%02dS%02d: footage of the window left out:", e.opt.channel, e.opt.stream);
        for (const ExportMissing& m : r.missing)
          Detail("%s to %s  %s: %s", e.opt.zone.Format(m.start).c_str(), e.opt.zone.Format(m.end).c_str(),
                 m.path.c_str(), m.reason.c_str());
      }
      if (!r.error.empty())
        Error("export failed: %s%s", r.error.c_str(),
              r.outputs.empty() ? "" : " (the files listed as written are complete)");
    }
  }
};

}  // namespace

Command* AddExport(CLI::App& parent) { return new Export(parent); }

}  // namespace kwfs
