// Selection.cpp: the options that choose what a command reads, and their
// checks after parsing.
#include "cli/Selection.h"

#include "cli/Commands.h"
#include "cli/TextEscape.h"

namespace kwfs {

void Selection::Add(CLI::App* app, const char* tz_help) {
  app->add_option("ROOT", roots, "a disk's root folder; disk numbers follow the order given (default: .)");
  app->add_option("--channel", channel, "only channel N, as in the names (C01 is 1)")->check(CLI::Range(1, 256));
  app->add_option("--stream", stream, "only stream N, as in the names (S01 is 1)")->check(CLI::Range(1, 256));
  app->add_option("--from", from, "only from this time on, ISO 8601 (2020-03-05T14:00:00), in --tz");
  app->add_option("--to", to, "only up to this time, ISO 8601, in --tz");
  app->add_option("--type", type, "only this record type letter")->check(CLI::IsMember({"T", "A", "M", "H", "N"}));
  app->add_option("--tz", tz, tz_help);
  app->add_option("--min-gap", min_gap, "gaps shorter than SECONDS count as recorded (default 0)")
      ->check(CLI::Range(0.0, 1e9));
}

void Selection::Apply(ScanOptions& o, const CLI::App* app) const {
  std::string err;
  if (!o.zone.Parse(tz, err)) throw UsageError{"--tz: " + err, app};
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
  o.type = type.empty() ? 0 : type[0];
  o.min_gap = (Ms)(min_gap * 1000.0 + 0.5);
}

}  // namespace kwfs
