// kwfs check [ROOT...]: open every selected recording and tell what really
// plays, beside what the names promise. Native builds only (the media
// libraries have no Windows build; there main.cpp lists it as absent).
#include <cstdio>


#include "AtomicFile.h"
#include "CheckReport.h"
#include "Commands.h"
#include "TextEscape.h"
#include "TimelineHtml.h"

namespace kwfs {
namespace {

// Turns the check command line into CheckOptions, runs the check and passes the result to the
// report writers. The constructor ties options to fields, so Run must come after the command line
// is parsed. Run calls Options first, which converts the fields and throws UsageError on a bad
// one, so a usage mistake ends the command before the check begins. Text or JSON goes to stdout,
// then the optional SVG and HTML files are written, and the exit code gives the verdict.
struct Check : Command {
  std::vector<std::string> roots;
  int channel = 0, stream = 0;
  std::string from, to, type, tz = "UTC", svg, html;
  double min_gap = 0, tolerance = 2;
  bool json = false, read = false, decode = false;

  // CLI11 keeps references to these fields and fills them while parsing, so the object must stay
  // at its address until then.
  explicit Check(CLI::App& parent) {
    app = parent.add_subcommand("check", kAboutCheck);
    app->add_option("ROOT", roots, "a disk's root folder; disk numbers follow the order given (default: .)");
    app->add_option("--channel", channel, "only channel N, as in the names (C01 is 1)")->check(CLI::Range(1, 256));
    app->add_option("--stream", stream, "only stream N, as in the names (S01 is 1)")->check(CLI::Range(1, 256));
    app->add_option("--from", from, "only from this time on, ISO 8601 (2020-03-05T14:00:00), in --tz");
    app->add_option("--to", to, "only up to this time, ISO 8601, in --tz");
    app->add_option("--type", type, "only this record type letter")->check(CLI::IsMember({"T", "A", "M", "H", "N"}));
    app->add_option("--tz", tz, "time zone of shown times: a name (Europe/Berlin), UTC, or +08:00");
    app->add_option("--min-gap", min_gap, "gaps shorter than SECONDS count as recorded (default 0)")
        ->check(CLI::Range(0.0, 1e9));
    app->add_option("--tolerance", tolerance, "ok when the real duration is within SECONDS of the name's (default 2)")
        ->check(CLI::Range(0.0, 1e9));
    auto* r = app->add_flag("--read", read, "also read every packet (finds cut and damaged packets; about 4 times the cost)");
    auto* d = app->add_flag("--decode", decode, "also decode every frame (finds zero-filled data; about 100 times the cost)");
    // The parser refuses --read together with --decode, so at most one of them is true in Options.
    r->excludes(d);
    app->add_flag("--json", json, "one JSON document (schema kwfs-check/1)");
    app->add_option("--svg", svg, "also draw the timeline into FILE (SVG), damaged files marked");
    app->add_option("--html", html, "also write an interactive report into FILE (one HTML page), damaged files listed");
  }

  CheckOptions Options() {
    CheckOptions c;
    ScanOptions& o = c.scan;
    std::string err;
    if (!o.zone.Parse(tz, err)) throw UsageError{"--tz: " + err, app};
    // An empty --from skips the parse and leaves have_from as it was; otherwise the flag takes the
    // parser's result, and false becomes a usage error.
    if (!from.empty() && !(o.have_from = o.zone.ParseLocal(from, o.from)))
      throw UsageError{"--from: '" + TerminalText(from) + "' is not a time such as 2020-03-05T14:00:00", app};
    if (!to.empty() && !(o.have_to = o.zone.ParseLocal(to, o.to)))
      throw UsageError{"--to: '" + TerminalText(to) + "' is not a time such as 2020-03-05T14:00:00", app};
    if (o.have_from && o.have_to && o.to <= o.from) throw UsageError{"--to must be later than --from", app};
    // The range checks let NaN through: no comparison with it fails.
    if (!(min_gap >= 0)) throw UsageError{"--min-gap: not a number of seconds", app};
    if (!(tolerance >= 0)) throw UsageError{"--tolerance: not a number of seconds", app};
    o.roots = roots.empty() ? std::vector<std::string>{"."} : roots;
    o.channel = channel;
    o.stream = stream;
    o.type = type.empty() ? 0 : type[0];
    // Adding 0.5 before the cast rounds to the nearest millisecond: 1.2346 s gives 1235.1, stored
    // as 1235. This relies on negative values and NaN being refused above.
    o.min_gap = (Ms)(min_gap * 1000.0 + 0.5);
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
    // Both output paths are tested against the roots, the default "." included, before the check
    // starts, so that a report is not written among the recordings. An empty path means the option
    // was not given.
    for (const auto& [option, path] :
         {std::pair<const char*, const std::string&>{"--svg", opt.svg}, {"--html", html}})
      if (const std::string* root = path.empty() ? nullptr : TreeHolding(path, opt.scan.roots))
        throw UsageError{InsideTreeMessage(option, path, *root), app};
    CheckReport r;
    std::string err;
    if (!RunCheck(opt, r, err)) {
      fprintf(stderr, "kwfs: %s\n", TerminalText(err).c_str());
      return kExitInput;
    }
    for (const std::string& w : r.scan.warnings) fprintf(stderr, "kwfs: warning: %s\n", TerminalText(w).c_str());
    if (r.scan.unparsed)
      fprintf(stderr, "kwfs: %llu files with other names were not checked\n", (unsigned long long)r.scan.unparsed);
    std::string out = opt.json ? WriteCheckJson(opt, r) : WriteCheckText(opt, r);
    fwrite(out.data(), 1, out.size(), stdout);
    // The report is already on stdout here. A failed write returns kExitInput in place of the
    // verdict, and a failed SVG also skips the HTML.
    if (!opt.svg.empty() && !WriteReportFile(opt.svg, WriteCheckSvg(opt, r), "timeline")) return kExitInput;
    if (!html.empty() && !WriteReportFile(html, WriteCheckHtml(opt, r), "report")) return kExitInput;
    return r.AllOk() ? kExitOk : kExitDamaged;
  }
};

}  // namespace

Command* AddCheck(CLI::App& parent) { return new Check(parent); }

}  // namespace kwfs
