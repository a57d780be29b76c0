// kwfs at ROOT... --channel LIST [--stream LIST] TIME: the recording that
// holds TIME on each stream, the offset in it, whether that moment plays,
// the keyframe before it and a command line that plays it (At.h).
#include <cstdio>

#include "at/At.h"
#include "cli/Commands.h"
#include "cli/Diagnostics.h"
#include "cli/Json.h"
#include "cli/Selection.h"
#include "cli/TextEscape.h"

namespace kwfs {
namespace {

// Gives milliseconds as seconds with three decimals: 61005 becomes "61.005 s". The sign is printed
// on its own because the whole seconds of -500 are 0, which would lose the minus; this way it
// reads "-0.500 s".
std::string Seconds(Ms ms) {
  char buf[32];
  snprintf(buf, sizeof buf, "%s%lld.%03lld s", ms < 0 ? "-" : "", (long long)(std::llabs(ms) / 1000),
           (long long)(std::llabs(ms) % 1000));
  return buf;
}

// Pads both numbers to two digits, so channel 1, stream 2 is C01S02. The text and the JSON both
// take a stream's name from here, which keeps them alike.
std::string StreamName(const AtStream& s) {
  char buf[16];
  snprintf(buf, sizeof buf, "C%02dS%02d", s.channel, s.stream);
  return buf;
}

// One file's block of the text answer. It reads verdict, plays and the keyframe, which JudgeAt
// fills in, so it must run after that call.
std::string FileText(const Zone& z, const AtFile& f) {
  std::string t = "  file      " + TerminalText(f.path) + "\n";
  t += "            " + z.Format(f.start) + " to " + z.Format(f.end) + ", type " + f.type + "\n";
  t += "  offset    " + Seconds(f.offset) + "\n";
  std::string v = f.verdict;
  // A moment that plays is told first; the advice to rebuild is given only for a no-index file
  // whose moment does not play.
  if (f.plays)
    v += ", the moment plays";
  else if (f.verdict == "no-index")
    v += ", nothing plays until it is rebuilt (kwfs recover)";
  else
    v += ", the moment does not play";
  t += "  verdict   " + v + "\n";
  if (!f.reason.empty()) t += "            " + TerminalText(f.reason) + "\n";
  // With the moment at 12500 ms and the keyframe at 10000 ms this reads "10.000 s (2.500 s
  // before)". JudgeAt looks for a keyframe only when the moment plays, so a file that does not
  // play has no such line.
  if (f.have_key) t += "  keyframe  " + Seconds(f.key_offset) + " (" + Seconds(f.offset - f.key_offset) + " before)\n";
  if (f.plays) t += "  play      " + TerminalText(PlayCommand(f)) + "\n";
  return t;
}

std::string Text(const Zone& z, Ms at, const std::vector<AtStream>& streams) {
  std::string t;
  for (const AtStream& s : streams) {
    t += StreamName(s) + " at " + z.Format(at) + "\n";
    for (const AtFile& f : s.files) t += FileText(z, f);
    // With no file at the moment, the nearest footage on either side is shown instead, or "none"
    // where the flag says there is no such side.
    if (s.files.empty()) {
      t += "  no recording at " + z.Format(at) + "\n";
      t += "  before    " + (s.have_before ? "footage ends " + z.Format(s.before) : std::string("none")) + "\n";
      t += "  after     " + (s.have_after ? "footage starts " + z.Format(s.after) : std::string("none")) + "\n";
    }
  }
  return t;
}

// The same facts as Text, for programs. Paths and reasons go in as they are, without the terminal
// escaping of the text form.
Json JsonOf(const Zone& z, Ms at, const std::vector<AtStream>& streams) {
  Json j;
  j["schema"] = "kwfs-at/1";
  j["time"] = z.Format(at);
  j["time_ms"] = at;
  j["zone"] = z.Name();
  Json arr = Json::array();
  for (const AtStream& s : streams) {
    Json o;
    o["name"] = StreamName(s);
    o["channel"] = s.channel;
    o["stream"] = s.stream;
    o["recorded"] = !s.files.empty();
    Json files = Json::array();
    for (const AtFile& f : s.files) {
      Json jf;
      jf["path"] = f.path;
      jf["start"] = z.Format(f.start);
      jf["end"] = z.Format(f.end);
      // Made a string of one character, since a bare char would be stored in the JSON as a number.
      jf["type"] = std::string(1, f.type);
      jf["bytes"] = f.bytes;
      jf["offset_ms"] = f.offset;
      jf["verdict"] = f.verdict;
      jf["reason"] = f.reason;
      jf["playable_s"] = f.playable_s;
      jf["plays"] = f.plays;
      // The key is present in either case. Null stands for no keyframe because 0 is a real offset,
      // that of a keyframe at the file's start.
      jf["keyframe_ms"] = f.have_key ? Json(f.key_offset) : Json(nullptr);
      jf["play"] = f.plays ? Json(PlayCommand(f)) : Json(nullptr);
      files.push_back(std::move(jf));
    }
    o["files"] = std::move(files);
    o["footage_before_ends"] = s.have_before ? Json(z.Format(s.before)) : Json(nullptr);
    o["footage_after_starts"] = s.have_after ? Json(z.Format(s.after)) : Json(nullptr);
    arr.push_back(std::move(o));
  }
  j["streams"] = std::move(arr);
  return j;
}

struct At : Command {
  Selection sel;
  std::string time;
  bool json = false;

  // The option parser keeps references to the members bound here (time, json), so the object must
  // stay alive and in place until the command line has been parsed.
  explicit At(CLI::App& parent) {
    app = parent.add_subcommand("at", kAboutAt);
    SelectionSpec takes;
    takes.roots_help = "a disk's root folder (several: every disk's footage)";
    takes.roots_required = true;
    takes.channel_required = true;
    takes.window_option = false;
    takes.type_option = false;
    takes.min_gap_option = false;
    takes.tz_help = "time zone of TIME and the times shown: a name (Europe/Berlin), UTC, or +08:00";
    sel.Add(app, takes);
    // The ROOTs take every positional; the last of them is TIME.
    app->add_option("TIME", time, "the moment, ISO 8601 (2020-03-05T14:05:00), in --tz (after the ROOTs)");
    app->add_flag("--json", json, "JSON on standard output (schema kwfs-at/1)");
  }

  int Run() override {
    AtQuery q;
    Zone zone;
    Window w;
    // This comes before TIME is parsed, because the zone it is handed is the one TIME is read in
    // and the answer is shown in.
    sel.ApplyWindow(zone, w, app);
    // For "at /disk1 /disk2 2020-03-05T14:05:00" the roots hold three entries and the last moves
    // to time. At least two are needed so that one root remains; a lone positional stays a root
    // and the check below asks for the moment.
    if (time.empty() && sel.roots.size() >= 2) {
      time = sel.roots.back();
      sel.roots.pop_back();
    }
    if (time.empty()) throw UsageError{"name the moment: kwfs at ROOT... --channel LIST TIME", app};
    if (!zone.ParseLocal(time, q.at))
      throw UsageError{"TIME: '" + TerminalText(time) + "' is not a time such as 2020-03-05T14:00:00", app};
    q.roots = sel.roots;
    q.channels = sel.ChannelSet(app);
    q.streams = sel.StreamSet(app);
    std::vector<AtStream> streams;
    std::string err;
    if (!FindAt(q, streams, err)) {
      ErrorText(err);
      return kExitFailed;
    }
    JudgeAt(streams);
    std::string out = json ? JsonText(JsonOf(zone, q.at, streams)) : Text(zone, q.at, streams);
    fwrite(out.data(), 1, out.size(), stdout);
    // Checked after the output is written, so a JSON reader still gets a whole document, with an
    // empty list of streams.
    if (streams.empty()) {
      Error("no recording of the channels and streams chosen");
      return kExitFindings;
    }
    // Every stream shown must hold a moment that plays.
    for (const AtStream& s : streams) {
      // One playing file is enough for its stream. A stream without files at the moment leaves
      // this false and so turns the exit status to findings.
      bool plays = false;
      for (const AtFile& f : s.files) plays = plays || f.plays;
      if (!plays) return kExitFindings;
    }
    return kExitOk;
  }
};

}  // namespace

// The constructor adds the subcommand to the parser; the new object is handed to the caller as a
// plain pointer.
Command* AddAt(CLI::App& parent) { return new At(parent); }

}  // namespace kwfs
