// kwfs export ROOT... --channel N --stream S --from T --to T -o OUT.mp4: the
// footage of a time window as playable MP4 files, with a manifest of where
// it came from (Export.h).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "fs/AtomicFile.h"
#include "cli/Commands.h"
#include "export/Export.h"
#include "cli/TextEscape.h"

namespace kwfs {
namespace {

void OnSignal(int) { g_export_interrupted = true; }

struct Export : Command {
  std::vector<std::string> roots;
  int channel = 0, stream = 0;
  std::string from, to, tz = "UTC", out, gaps = "split", manifest;
  double min_gap = 2;
  bool force = false, json = false;

  explicit Export(CLI::App& parent) {
    app = parent.add_subcommand("export", kAboutExport);
    app->add_option("ROOT", roots, "a disk's root folder (several: the footage of every disk)")->required();
    app->add_option("--channel", channel, "channel N, as in the names (C01 is 1)")
        ->required()
        ->check(CLI::Range(1, 256));
    app->add_option("--stream", stream, "stream N, as in the names (S01 is 1)")->required()->check(CLI::Range(1, 256));
    app->add_option("--from", from, "start of the window, ISO 8601 (2020-03-05T14:02:00), in --tz")->required();
    app->add_option("--to", to, "end of the window, ISO 8601, in --tz")->required();
    app->add_option("--tz", tz, "time zone of --from, --to and the times shown: a name, UTC, or +08:00");
    app->add_option("-o,--out", out, "the first output file, OUT.mp4; later ones OUT-2.mp4, OUT-3.mp4, ...")
        ->required();
    app->add_option("--gaps", gaps, "split: one file per continuous stretch; keep: one file, timestamps jump the gaps")
        ->check(CLI::IsMember({"split", "keep"}));
    app->add_option("--min-gap", min_gap, "footage missing for longer than SECONDS is a gap (default 2)")
        ->check(CLI::Range(0.0, 1e9));
    app->add_flag("--force", force, "replace output files that exist");
    app->add_option("--manifest", manifest, "also write the manifest into FILE (JSON, schema kwfs-export/1)");
    app->add_flag("--json", json, "the manifest on standard output instead of the text report");
  }

  ExportOptions Options() {
    ExportOptions o;
    std::string err;
    if (!o.zone.Parse(tz, err)) throw UsageError{"--tz: " + err, app};
    if (!o.zone.ParseLocal(from, o.from))
      throw UsageError{"--from: '" + from + "' is not a time such as 2020-03-05T14:00:00", app};
    if (!o.zone.ParseLocal(to, o.to))
      throw UsageError{"--to: '" + to + "' is not a time such as 2020-03-05T14:00:00", app};
    if (o.to <= o.from) throw UsageError{"--to must be later than --from", app};
    if (!(min_gap >= 0)) throw UsageError{"--min-gap: not a number of seconds", app};
    for (const auto& [option, path] : {std::pair<const char*, const std::string&>{"-o", out}, {"--manifest", manifest}})
      if (const std::string* root = path.empty() ? nullptr : TreeHolding(path, roots))
        throw UsageError{InsideTreeMessage(option, path, *root), app};
    o.roots = roots;
    o.channel = channel;
    o.stream = stream;
    o.out = out;
    o.keep_gaps = gaps == "keep";
    o.force = force;
    o.min_gap = (Ms)(min_gap * 1000.0 + 0.5);
    o.progress = isatty(2) != 0;
    return o;
  }

  int Run() override {
    ExportOptions opt = Options();
    // An existing first output or manifest is refused before anything is
    // read (later outputs, OUT-2.mp4 ..., are checked as they come).
    for (const std::string& path : {out, manifest})
      if (!path.empty() && !force && access(path.c_str(), F_OK) == 0) {
        fprintf(stderr, "kwfs: %s exists (--force replaces it)\n", TerminalText(path).c_str());
        return kExitFailed;
      }
    std::vector<ExportSource> sources;
    std::string err;
    if (!FindExportSources(opt, sources, err)) {
      fprintf(stderr, "kwfs: %s\n", err.c_str());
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
    fwrite(report.data(), 1, report.size(), stdout);
    if (status == kExitFailed) {
      fprintf(stderr, "kwfs: export failed: %s%s\n", r.error.c_str(),
              r.outputs.empty() ? "" : " (the files listed as written are complete)");
      return status;
    }
    if (!manifest.empty() && !WriteReportFile(manifest, ExportJson(opt, sources, r), "manifest")) return kExitFailed;
    return status;
  }
};

}  // namespace

Command* AddExport(CLI::App& parent) { return new Export(parent); }

}  // namespace kwfs
