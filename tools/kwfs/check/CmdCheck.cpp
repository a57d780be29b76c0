// kwfs check [ROOT...]: open every selected recording and tell what really
// plays, beside what the names promise. Native builds only (the media
// libraries have no Windows build; there main.cpp lists it as absent).
#include <cstdio>

#include "fs/AtomicFile.h"
#include "fs/Outputs.h"
#include "check/CheckReport.h"
#include "cli/Commands.h"
#include "cli/Diagnostics.h"
#include "cli/Selection.h"
#include "cli/TextEscape.h"
#include "report/TimelineHtml.h"
#include "watch/CheckWatch.h"
#include "watch/Metrics.h"
#include "watch/Watch.h"

namespace kwfs {
namespace {

// Parses the options of the check command, runs the check and turns its result into reports and an
// exit status. The constructor binds the options to the members, Options() turns the parsed values
// into CheckOptions, and Run() passes these to RunCheck and then to the writers. One CheckReport
// feeds the text or JSON report, the SVG, the HTML page and the metrics. The WatchRun member
// carries the state and the expectations from before the check until after the reports.
struct Check : Command {
  Selection sel;
  std::string svg, html;
  // The option's help text states this default as well, so the two must be changed together.
  double tolerance = 2;
  bool json = false, read = false, decode = false;
  WatchOptions watch;
  WatchRun run;

  explicit Check(CLI::App& parent) {
    app = parent.add_subcommand("check", kAboutCheck);
    SelectionSpec takes;
    takes.tz_help = "time zone of shown times: a name (Europe/Berlin), UTC, or +08:00";
    sel.Add(app, takes);
    app->add_option("--tolerance", tolerance, "ok when the real duration is within SECONDS of the name's (default 2)")
        ->check(CLI::Range(0.0, 1e9));
    auto* r =
        app->add_flag("--read", read, "also read every packet (finds cut and damaged packets; about 4 times the cost)");
    auto* d =
        app->add_flag("--decode", decode, "also decode every frame (finds zero-filled data; about 100 times the cost)");
    // The parser refuses the two flags together, so the order in which Options() tests them never
    // hides one given by the user.
    r->excludes(d);
    app->add_flag("--json", json, "one JSON document (schema kwfs-check/1)");
    app->add_option("--svg", svg, "also draw the timeline into FILE (SVG), damaged files marked");
    app->add_option("--html", html, "also write an interactive report into FILE (one HTML page), damaged files listed");
    watch.Add(app, true);
  }

  // Call only after parsing, when the members hold their final values. Throws UsageError for a
  // tolerance that is not a number.
  CheckOptions Options() {
    CheckOptions c;
    ScanOptions& o = c.scan;
    sel.Apply(o, app);
    // The range check lets NaN through: no comparison with it fails.
    if (!(tolerance >= 0)) throw UsageError{"--tolerance: not a number of seconds", app};
    o.progress = true;
    c.judge.level = decode ? media::Level::kDecode : read ? media::Level::kRead : media::Level::kDefault;
    c.judge.tolerance_s = tolerance;
    c.json = json;
    c.svg = svg;
    c.progress = true;
    return c;
  }

  int Run() override {
    CheckOptions opt = Options();
    const bool to_stdout = CheckOutputs(app, opt.scan.roots,
                                        {{"--svg", opt.svg, OutputKind::kDocument},
                                         {"--html", html, OutputKind::kDocument},
                                         {"--metrics", watch.metrics, OutputKind::kDocument},
                                         {"--state", watch.state, OutputKind::kDocument}},
                                        json ? "--json" : nullptr);
    // Must come before RunCheck: it sets up `run`, whose state pointer is handed to the scan on
    // the next line. `run` keeps the ownership, and as a member it outlives the check.
    watch.Apply(opt.scan.zone, opt.scan.roots, true, SelectionKey(opt.scan, true), app, run);
    opt.scan.state = run.state.get();
    CheckReport r;
    std::string err;
    // A failed check ends here, before any report is written or the state saved.
    if (!RunCheck(opt, r, err)) {
      ErrorText(err);
      return kExitFailed;
    }
    for (const std::string& w : r.scan.warnings) WarningText(w);
    if (r.scan.unparsed) Note("%llu files with other names were not checked", (unsigned long long)r.scan.unparsed);
    std::string out = opt.json ? WriteCheckJson(opt, r) : WriteCheckText(opt, r);
    // Expectations, metrics and the state (watch/Watch.h): with rules, they
    // decide the exit status.
    Measures m = CheckMeasures(r, run.now);
    // Judged once; the same outcomes go into the report, the metrics and the exit status, so the
    // three agree.
    std::vector<Outcome> outcomes = run.Judge(m);
    if (opt.json)
      run.AddExpectJson(out, outcomes);
    else
      out += run.ExpectText(outcomes);
    // When to_stdout is set the report is not printed at all, though the files below are still
    // written.
    if (!to_stdout) fwrite(out.data(), 1, out.size(), stdout);
    // A failed write returns before SaveState, so the state is not saved for a run whose SVG or
    // HTML could not be written. The metrics come after it: if they fail, the state has already
    // been saved.
    if (!opt.svg.empty() && !WriteReportFile(opt.svg, WriteCheckSvg(opt, r), "timeline")) return kExitFailed;
    if (!html.empty() && !WriteReportFile(html, WriteCheckHtml(opt, r), "report")) return kExitFailed;
    run.SaveState();
    if (!run.WriteMetrics(m, outcomes, "check", [&](MetricsText& t) { CheckMetrics(t, r); })) return kExitFailed;
    // With expectations the outcomes alone decide. A run with damaged files still exits with
    // kExitOk if every rule is met, and one unmet rule gives kExitFindings even if all files are
    // ok.
    if (run.Expecting()) {
      for (const Outcome& o : outcomes)
        if (!o.met) return kExitFindings;
      return kExitOk;
    }
    return r.AllOk() ? kExitOk : kExitFindings;
  }
};

}  // namespace

// On the heap because the parser holds references to the members: the object must stay at its
// address for as long as the parser is used.
Command* AddCheck(CLI::App& parent) { return new Check(parent); }

}  // namespace kwfs
