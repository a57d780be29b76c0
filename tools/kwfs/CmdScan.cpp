// kwfs scan [ROOT...]: what a recording tree holds, and where the gaps are.
#include <cstdio>

#include "Commands.h"
#include "AtomicFile.h"
#include "ScanReport.h"
#include "TextEscape.h"
#include "TimelineHtml.h"

namespace kwfs {
namespace {

// Turns the scan command line into ScanOptions, walks the trees through RunScan and prints what
// was found. Parsing fills the fields that the constructor registered; Run then has Options
// validate them, and a UsageError leaves before a folder is read. Warnings and foreign names go to
// stderr, which keeps stdout to the report alone, so --json output can be piped. The SVG and HTML
// files come last, from the same ScanReport.
struct Scan : Command {
  std::vector<std::string> roots;
  int channel = 0, stream = 0;
  std::string from, to, type, summary, tz = "UTC", svg, html;
  double min_gap = 0;
  bool json = false, gaps_only = false;

  explicit Scan(CLI::App& parent) {
    app = parent.add_subcommand("scan", "Scan recording trees (one ROOT per disk) and report what is recorded");
    app->add_option("ROOT", roots, "a disk's root folder; disk numbers follow the order given (default: .)");
    app->add_option("--channel", channel, "only channel N, as in the names (C01 is 1)")->check(CLI::Range(1, 256));
    app->add_option("--stream", stream, "only stream N, as in the names (S01 is 1)")->check(CLI::Range(1, 256));
    app->add_option("--from", from, "only from this time on, ISO 8601 (2020-03-05T14:00:00), in --tz");
    app->add_option("--to", to, "only up to this time, ISO 8601, in --tz");
    app->add_option("--type", type, "only this record type letter")->check(CLI::IsMember({"T", "A", "M", "H", "N"}));
    app->add_option("--min-gap", min_gap, "gaps shorter than SECONDS count as recorded (default 0)")
        ->check(CLI::Range(0.0, 1e9));
    app->add_option("--summary", summary, "recorded time per day or per hour")
        ->check(CLI::IsMember({"day", "hour"}));
    app->add_option("--tz", tz, "time zone of days, hours and shown times: a name (Europe/Berlin), UTC, or +08:00");
    app->add_flag("--json", json, "one JSON document (schema kwfs-scan/1)");
    app->add_flag("--gaps-only", gaps_only, "only the gaps at least --min-gap long, one per line");
    app->add_option("--svg", svg, "also draw a timeline into FILE (SVG)");
    app->add_option("--html", html, "also write an interactive report into FILE (one HTML page)");
  }

  ScanOptions Options() {
    ScanOptions o;
    std::string err;
    if (!o.zone.Parse(tz, err)) throw UsageError{"--tz: " + err, app};
    // The flag, not the value, tells the scan's InWindow whether to apply the limit. A recording
    // that ends exactly at --from is still kept.
    if (!from.empty() && !(o.have_from = o.zone.ParseLocal(from, o.from)))
      throw UsageError{"--from: '" + TerminalText(from) + "' is not a time such as 2020-03-05T14:00:00", app};
    if (!to.empty() && !(o.have_to = o.zone.ParseLocal(to, o.to)))
      throw UsageError{"--to: '" + TerminalText(to) + "' is not a time such as 2020-03-05T14:00:00", app};
    if (o.have_from && o.have_to && o.to <= o.from) throw UsageError{"--to must be later than --from", app};
    // The range check lets NaN through: no comparison with it fails.
    if (!(min_gap >= 0)) throw UsageError{"--min-gap: not a number of seconds", app};
    o.roots = roots.empty() ? std::vector<std::string>{"."} : roots;
    o.channel = channel;
    o.stream = stream;
    // 0 makes TypeMatches accept every record type. 'N' is a filter of its own: it takes the types
    // that are none of T, A, M and H.
    o.type = type.empty() ? 0 : type[0];
    o.min_gap = (Ms)(min_gap * 1000.0 + 0.5);
    // IsMember has refused other words, so kNone means --summary was not given, and the scan then
    // skips its count per bucket.
    o.summary = summary == "day" ? SummaryKind::kDay : summary == "hour" ? SummaryKind::kHour : SummaryKind::kNone;
    o.json = json;
    o.gaps_only = gaps_only;
    o.svg = svg;
    // This has to follow the filling of o.roots, so that a run without ROOT is tested against ".".
    for (const auto& [option, path] : {std::pair<const char*, const std::string&>{"--svg", svg}, {"--html", html}})
      if (const std::string* root = path.empty() ? nullptr : TreeHolding(path, o.roots))
        throw UsageError{InsideTreeMessage(option, path, *root), app};
    // Only a request: the scan shows progress when stderr is a terminal.
    o.progress = true;
    return o;
  }

  int Run() override {
    ScanOptions opt = Options();
    ScanReport r;
    std::string err;
    // RunScan fails only when a root itself cannot be read, and then nothing is reported, not even
    // for roots already walked. An unreadable folder further down does not stop it.
    if (!RunScan(opt, r, err)) {
      fprintf(stderr, "kwfs: %s\n", TerminalText(err).c_str());
      return kExitInput;
    }
    for (const std::string& w : r.warnings) fprintf(stderr, "kwfs: warning: %s\n", TerminalText(w).c_str());
    if (r.unparsed) {
      // The scan counts every foreign name but keeps at most ten: 12 files print "; the first
      // ten:", while 10 print ":" and are all listed.
      fprintf(stderr, "kwfs: %llu files with other names%s\n", (unsigned long long)r.unparsed,
              r.unparsed > r.unparsed_first.size() ? "; the first ten:" : ":");
      for (const std::string& p : r.unparsed_first) fprintf(stderr, "  %s\n", TerminalText(p).c_str());
    }
    // --json wins when --gaps-only is given too.
    std::string out = opt.json ? WriteJson(opt, r) : opt.gaps_only ? WriteGaps(opt, r) : WriteText(opt, r);
    fwrite(out.data(), 1, out.size(), stdout);
    if (!opt.svg.empty() && !WriteReportFile(opt.svg, WriteSvg(opt, r), "timeline")) return kExitInput;
    if (!html.empty() && !WriteReportFile(html, WriteHtml(opt, r), "report")) return kExitInput;
    // Gaps, warnings and foreign names do not change the exit code.
    return kExitOk;
  }
};

}  // namespace

Command* AddScan(CLI::App& parent) { return new Scan(parent); }

}  // namespace kwfs
