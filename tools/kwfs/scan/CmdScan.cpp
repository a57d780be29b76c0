// kwfs scan [ROOT...]: what a recording tree holds, and where the gaps are.
#include <cstdio>

#include "cli/Commands.h"
#include "cli/Diagnostics.h"
#include "fs/AtomicFile.h"
#include "fs/Outputs.h"
#include "scan/ScanReport.h"
#include "cli/Selection.h"
#include "cli/TextEscape.h"
#include "report/TimelineHtml.h"
#include "watch/Watch.h"

namespace kwfs {
namespace {

// Runs one scan and sends its result to standard output and to whichever files were asked for. The
// constructor binds the command-line options to the fields, Options turns the parsed values into
// ScanOptions, and Run scans, judges the expectations, prints, writes the files and picks the exit
// code. The run field is filled in Options and used through the end of Run.
struct Scan : Command {
  Selection sel;
  std::string summary, svg, html;
  bool json = false, gaps_only = false, to_stdout = false;
  WatchOptions watch;
  WatchRun run;

  // The parser keeps references to these fields and fills them while parsing, so the object must
  // stay alive and in place until then.
  explicit Scan(CLI::App& parent) {
    app = parent.add_subcommand("scan", "Scan recording trees (one ROOT per disk) and report what is recorded");
    SelectionSpec takes;
    takes.tz_help = "time zone of days, hours and shown times: a name (Europe/Berlin), UTC, or +08:00";
    sel.Add(app, takes);
    app->add_option("--summary", summary, "recorded time per day or per hour")->check(CLI::IsMember({"day", "hour"}));
    app->add_flag("--json", json, "one JSON document (schema kwfs-scan/1)");
    app->add_flag("--gaps-only", gaps_only, "only the gaps at least --min-gap long, one per line");
    app->add_option("--svg", svg, "also draw a timeline into FILE (SVG)");
    app->add_option("--html", html, "also write an interactive report into FILE (one HTML page)");
    watch.Add(app, false);
  }

  // The order matters: sel.Apply comes before the steps that read the roots and the zone, and
  // SelectionKey is taken from the options as filled so far.
  ScanOptions Options() {
    ScanOptions o;
    sel.Apply(o, app);
    o.summary = summary == "day" ? SummaryKind::kDay : summary == "hour" ? SummaryKind::kHour : SummaryKind::kNone;
    o.json = json;
    o.gaps_only = gaps_only;
    to_stdout = CheckOutputs(app, o.roots,
                             {{"--svg", svg, OutputKind::kDocument},
                              {"--html", html, OutputKind::kDocument},
                              {"--metrics", watch.metrics, OutputKind::kDocument},
                              {"--state", watch.state, OutputKind::kDocument}},
                             json ? "--json" : nullptr);
    o.svg = svg;
    o.progress = true;
    watch.Apply(o.zone, o.roots, false, SelectionKey(o, false), app, run);
    // A borrowed pointer: run keeps ownership, so it has to outlive the scan.
    o.state = run.state.get();
    return o;
  }

  int Run() override {
    ScanOptions opt = Options();
    ScanReport r;
    std::string err;
    if (!RunScan(opt, r, err)) {
      ErrorText(err);
      return kExitFailed;
    }
    for (const std::string& w : r.warnings) WarningText(w);
    if (r.unparsed) {
      Note("%llu files with other names%s", (unsigned long long)r.unparsed,
           r.unparsed > r.unparsed_first.size() ? "; the first ten:" : ":");
      for (const std::string& p : r.unparsed_first) Detail("%s", p.c_str());
    }
    // JSON wins when --gaps-only is given as well.
    std::string out = opt.json ? WriteJson(opt, r) : opt.gaps_only ? WriteGaps(opt, r) : WriteText(opt, r);
    // Expectations, metrics and the state (watch/Watch.h).
    Measures m;
    m.scan = &r;
    m.now = run.now;
    // Judged before anything is printed, because the outcomes become part of the JSON or the text.
    // With --gaps-only they go out as warnings, which keeps the output to gap lines.
    std::vector<Outcome> outcomes = run.Judge(m);
    if (opt.json)
      run.AddExpectJson(out, outcomes);
    else if (opt.gaps_only)
      run.WarnUnmet(outcomes);
    else
      out += run.ExpectText(outcomes);
    // When CheckOutputs returned true, the report itself is not printed.
    if (!to_stdout) fwrite(out.data(), 1, out.size(), stdout);
    // A failed report file returns before SaveState, so that run does not save its state.
    if (!opt.svg.empty() && !WriteReportFile(opt.svg, WriteSvg(opt, r), "timeline")) return kExitFailed;
    if (!html.empty() && !WriteReportFile(html, WriteHtml(opt, r), "report")) return kExitFailed;
    run.SaveState();
    if (!run.WriteMetrics(m, outcomes, "scan")) return kExitFailed;
    // Reached only when all writing succeeded, so a failed write takes precedence over an unmet
    // expectation in the exit code.
    for (const Outcome& o : outcomes)
      if (!o.met) return kExitFindings;
    return kExitOk;
  }
};

}  // namespace

Command* AddScan(CLI::App& parent) { return new Scan(parent); }

}  // namespace kwfs
