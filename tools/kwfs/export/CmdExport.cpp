// kwfs export ROOT... --channel N --stream S --from T --to T -o OUT.mp4: the
// footage of a time window as playable MP4 files, with a manifest of where
// it came from (Export.h).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "fs/AtomicFile.h"
#include "fs/Outputs.h"
#include "cli/Commands.h"
#include "cli/Diagnostics.h"
#include "cli/Selection.h"
#include "export/Export.h"
#include "cli/TextEscape.h"

namespace kwfs {
namespace {

void OnSignal(int) { g_export_interrupted = true; }

struct Export : Command {
  Selection sel;
  std::string out, gaps = "split", manifest;
  bool force = false, json = false, to_stdout = false;

  explicit Export(CLI::App& parent) {
    app = parent.add_subcommand("export", kAboutExport);
    SelectionSpec spec;
    spec.roots_help = "a disk's root folder (several: the footage of every disk)";
    spec.roots_required = true;
    spec.channel_required = true;
    spec.stream_required = true;
    spec.window_required = true;
    spec.type_option = false;
    spec.tz_help = "time zone of --from, --to and the times shown: a name, UTC, or +08:00";
    sel.Add(app, spec);
    app->add_option("-o,--out", out, "the first output file, OUT.mp4; later ones OUT-2.mp4, OUT-3.mp4, ...")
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
    o.channel = sel.ChannelSet(app).Single();
    o.stream = sel.StreamSet(app).Single();
    if (!o.channel || !o.stream) throw UsageError{"export writes one stream: name one --channel and one --stream", app};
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

  int Run() override {
    ExportOptions opt = Options();
    // An existing first output or manifest is refused before anything is
    // read (later outputs, OUT-2.mp4 ..., are checked as they come).
    for (const std::string& path : {out, manifest})
      if (!path.empty() && path != "-" && !force && access(path.c_str(), F_OK) == 0) {
        Error("%s exists (--force replaces it)", path.c_str());
        return kExitFailed;
      }
    std::vector<ExportSource> sources;
    std::string err;
    if (!FindExportSources(opt, sources, err)) {
      ErrorText(err);
      return kExitFailed;
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    struct sigaction old_int {
    }, old_term{};
    sigaction(SIGINT, &sa, &old_int);
    sigaction(SIGTERM, &sa, &old_term);
    ExportResult r;
    int status = RunExport(opt, sources, r);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    std::string report = json ? ExportJson(opt, sources, r) : ExportText(opt, sources, r);
    if (!to_stdout) fwrite(report.data(), 1, report.size(), stdout);
    if (status == kExitFailed) {
      Error("export failed: %s%s", r.error.c_str(),
            r.outputs.empty() ? "" : " (the files listed as written are complete)");
      return status;
    }
    if (!manifest.empty() && !WriteReportFile(manifest, ExportJson(opt, sources, r), "manifest",
                                              force ? Existing::kReplace : Existing::kKeep))
      return kExitFailed;
    return status;
  }
};

}  // namespace

Command* AddExport(CLI::App& parent) { return new Export(parent); }

}  // namespace kwfs
