// Selection.cpp: the options that choose what a command reads, and their
// checks after parsing.
#include "cli/Selection.h"

#include "cli/Commands.h"
#include "cli/Diagnostics.h"
#include "cli/TextEscape.h"

namespace kwfs {
namespace {

std::string Help(const SelectionSpec& takes, const char* text) { return std::string(takes.prefix) + text; }

}  // namespace

void Selection::Add(CLI::App* app, const SelectionSpec& takes) {
  // CLI11 keeps references to these members and writes to them while parsing, so the Selection
  // must stay at the same address until parsing is over.
  CLI::Option* o = app->add_option(takes.roots_name, roots, takes.roots_help);
  if (takes.roots_required) o->required();
  o = app->add_option("--channel", channels,
                      Help(takes, "only these channels, as in the names (C01 is 1): 3, 1,3-4 or all"));
  if (takes.channel_required) o->required();
  if (takes.stream_option) {
    o = app->add_option("--stream", streams,
                        Help(takes, "only these streams, as in the names (S01 is 1): 1, 1-2 or all"));
    if (takes.stream_required) o->required();
  }
  if (takes.window_option) {
    o = app->add_option("--from", from, Help(takes, "from this time on, ISO 8601 (2020-03-05T14:00:00), in --tz"));
    if (takes.window_required) o->required();
    o = app->add_option("--to", to, Help(takes, "up to this time, ISO 8601, in --tz"));
    if (takes.window_required) o->required();
  }
  if (takes.type_option)
    app->add_option("--type", type, Help(takes, "only this record type letter"))
        ->check(CLI::IsMember({"T", "A", "M", "H", "N"}));
  app->add_option("--tz", tz, takes.tz_help);
  if (takes.min_gap_option)
    app->add_option("--min-gap", min_gap, "footage missing for longer than SECONDS is a gap (default 2; 0: any)");
}

// The zone is parsed first because both times are read in it. An option left empty does not touch
// its have_ flag, so the caller passes a fresh Window.
void Selection::ApplyWindow(Zone& zone, Window& w, const CLI::App* app) const {
  std::string err;
  if (!zone.Parse(tz, err)) throw UsageError{"--tz: " + TerminalText(err), app};
  std::string note;
  // The assignment inside the condition records whether the time was read. ParseLocal may also
  // leave a note about a time it accepted, which becomes a warning and not an error.
  if (!from.empty() && !(w.have_from = zone.ParseLocal(from, w.from, &note)))
    throw UsageError{"--from: '" + TerminalText(from) + "' is not a time such as 2020-03-05T14:00:00", app};
  if (!note.empty()) Warning("--from: %s", note.c_str());
  // Without this, a note about --from would be shown again for --to.
  note.clear();
  if (!to.empty() && !(w.have_to = zone.ParseLocal(to, w.to, &note)))
    throw UsageError{"--to: '" + TerminalText(to) + "' is not a time such as 2020-03-05T14:00:00", app};
  if (!note.empty()) Warning("--to: %s", note.c_str());
  // Equal times are refused too, as such a window has no length.
  if (w.have_from && w.have_to && w.to <= w.from) throw UsageError{"--to must be later than --from", app};
}

NumberSet Selection::ChannelSet(const CLI::App* app) const {
  NumberSet s;
  std::string err;
  // With no text the default set is returned, which holds every channel.
  if (!channels.empty() && !s.Parse(channels, err)) throw UsageError{"--channel: " + TerminalText(err), app};
  return s;
}

NumberSet Selection::StreamSet(const CLI::App* app) const {
  NumberSet s;
  std::string err;
  if (!streams.empty() && !s.Parse(streams, err)) throw UsageError{"--stream: " + TerminalText(err), app};
  return s;
}

Ms Selection::MinGap(const CLI::App* app) const {
  // NaN fails every comparison, so it is refused with the negative values.
  if (!(min_gap >= 0 && min_gap <= 1e9)) throw UsageError{"--min-gap takes seconds, e.g. 2 or 0.5", app};
  // Adding 0.5 before the cast rounds to the nearest millisecond: 0.0016 s becomes 1.6, then 2.1,
  // then 2. The limit of 1e9 s keeps the product near 1e12.
  return (Ms)(min_gap * 1000.0 + 0.5);
}

// Checks run in the order zone, window, channels, streams, gap, and the first bad value throws. By
// then `o` may be partly filled, so it is of use only after a normal return.
void Selection::Apply(ScanOptions& o, const CLI::App* app) const {
  Window w;
  ApplyWindow(o.zone, w, app);
  o.have_from = w.have_from;
  o.have_to = w.have_to;
  o.from = w.from;
  o.to = w.to;
  o.channels = ChannelSet(app);
  o.streams = StreamSet(app);
  o.min_gap = MinGap(app);
  o.roots = roots.empty() ? std::vector<std::string>{"."} : roots;
  // The IsMember check in Add lets through single letters only, so the first character is the
  // whole value; 0 stands for no type filter.
  o.type = type.empty() ? 0 : type[0];
}

}  // namespace kwfs
