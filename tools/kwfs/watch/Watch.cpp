// Watch.cpp: the options of a watched run, and what it adds to the report.
#include "watch/Watch.h"

#include <chrono>
#include <cstdio>
#include <fstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "cli/Appendf.h"
#include "cli/Commands.h"
#include "cli/Diagnostics.h"
#include "cli/Json.h"
#include "cli/TextEscape.h"
#include "fs/AtomicFile.h"
#include "watch/Metrics.h"
#include "watch/State.h"

namespace kwfs {
namespace {

// Turns the options of a watched run into rules, a fixed time and an opened state, then reports
// how the run measured up. Add binds the option fields to the command line, and Apply, called once
// parsing is done, checks them and fills a WatchRun. Judge evaluates the rules against the
// measures, and its outcomes feed the text, JSON, warning and metrics writers, so the rules are
// judged once per run. The state pointer may be null throughout, and the methods that use it test
// it first.
std::string HostName() {
#if defined(_WIN32)
  char b[256];
  DWORD n = sizeof b;
  if (GetComputerNameA(b, &n)) return std::string(b, n);
#else
  char b[256] = {};
  if (gethostname(b, sizeof b - 1) == 0 && b[0]) return b;
#endif
  return "localhost";
}

// Appends only after a successful parse, so a bad rule never reaches `out`. `where` opens the
// message and names the option, or the file and line, the rule came from.
void Rules(const std::string& text, const std::string& where, const CLI::App* app, std::vector<Rule>& out) {
  Rule r;
  std::string err;
  size_t col = 0;
  if (!ParseRule(text, r, err, col))
    throw UsageError{where + " '" + TerminalText(text) + "': at column " + std::to_string(col) + ": " + err, app};
  out.push_back(r);
}

}  // namespace

// Joins the selection into one comparable string: a scan of root /a with channel list 1,2, stream
// list 1 and no times or type gives "scan|/a|ch,1,2|st,1|-|-|-". Roots go in as given, so the same
// roots in another order make another key.
std::string SelectionKey(const ScanOptions& o, bool check) {
  std::string k = check ? "check" : "scan";
  for (const std::string& r : o.roots) k += "|" + r;
  k += "|ch";
  for (int c : o.channels.List()) k += "," + std::to_string(c);
  k += "|st";
  for (int s : o.streams.List()) k += "," + std::to_string(s);
  // The flags decide, not the values: a bound of 0 is written "0" and stays distinct from no
  // bound, "-".
  k += "|" + (o.have_from ? std::to_string(o.from) : "-") + "|" + (o.have_to ? std::to_string(o.to) : "-");
  k += "|" + std::string(1, o.type ? o.type : '-');
  return k;
}

void WatchOptions::Add(CLI::App* app, bool check) {
  app->add_option("--expect", expect,
                  check ? "exit 3 unless RULE holds: as for kwfs scan, and damaged <= 0, playable >= 99%"
                        : "exit 3 unless RULE holds: retention >= 90d, gap <= 5m within 24h, recording within 10m, "
                          "channels 1-16, streams 1,2, free >= 10%; C03S01: narrows it to a stream");
  app->add_option("--expect-file", expect_file, "read --expect rules from FILE, one a line (# starts a comment)");
  app->add_option("--now", now, "take this time, ISO 8601 in --tz, as now for the rules and metrics");
  app->add_option("--metrics", metrics, "also write metrics into FILE (Prometheus text format)");
  app->add_option("--recorder", recorder, "the recorder label of the metrics (default: the host name)");
  app->add_option("--state", state,
                  check ? "keep what was learnt in FILE (SQLite): the next run opens only new or changed files"
                        : "keep what was learnt in FILE (SQLite): the next run reads only changed folders");
}

// Everything that can throw a UsageError comes before OpenState, so a mistyped rule or time ends
// the run before the state file is touched.
void WatchOptions::Apply(const Zone& zone, const std::vector<std::string>& roots, bool check, const std::string& key,
                         const CLI::App* app, WatchRun& run) const {
  for (const std::string& e : expect) Rules(e, "--expect", app, run.rules);
  if (!expect_file.empty()) {
    std::ifstream in(expect_file, std::ios::binary);
    if (!in) throw UsageError{"--expect-file: cannot read '" + TerminalText(expect_file) + "'", app};
    std::string line;
    // The count steps in the loop header, so skipped blank and comment lines still count and the
    // message gives the line an editor shows.
    for (int n = 1; std::getline(in, line); ++n) {
      size_t hash = line.find('#');
      // Without a '#', find gives npos and substr keeps the whole line. A '#' after a rule cuts
      // the rest of the line too.
      std::string body = line.substr(0, hash);
      if (body.find_first_not_of(" \t\r") == std::string::npos) continue;
      // Files with CRLF line ends leave a '\r' here, because getline drops only the '\n' and the
      // stream is binary.
      if (!body.empty() && body.back() == '\r') body.pop_back();
      Rules(body, "--expect-file " + TerminalText(expect_file) + ", line " + std::to_string(n) + ":", app, run.rules);
    }
  }
  // Runs after both sources are read, so it covers rules from --expect-file as well as --expect.
  if (!check)
    for (const Rule& r : run.rules)
      if (r.CheckOnly())
        throw UsageError{"--expect '" + TerminalText(r.text) + "': only kwfs check opens the files to measure it", app};
  if (!now.empty()) {
    if (!zone.ParseLocal(now, run.now))
      throw UsageError{"--now: '" + TerminalText(now) + "' is not a time such as 2020-03-05T14:00:00", app};
  } else {
    // Taken once and kept in run.now, in milliseconds since 1970.
    run.now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
  }
  // The places themselves are checked with the command's other outputs
  // (fs/Outputs.h); a database cannot go to standard output.
  if (state == "-") throw UsageError{"--state: a state is a file, not standard output", app};
  run.metrics = metrics;
  run.recorder = recorder.empty() ? HostName() : recorder;
  run.state_path = state;
  if (!state.empty()) {
    std::vector<std::string> warnings;
    // A null result is no error here: the warnings are printed and the run goes on without a
    // state.
    run.state = OpenState(state, roots, key, warnings);
    for (const std::string& w : warnings) WarningText(w);
  }
}

std::vector<Outcome> WatchRun::Judge(const Measures& m) const {
  std::vector<Outcome> out;
  for (const Rule& r : rules) out.push_back(Evaluate(r, m));
  return out;
}

std::string WatchRun::ExpectText(const std::vector<Outcome>& outcomes) const {
  if (outcomes.empty()) return "";
  std::string out = "\nexpectations\n";
  for (const Outcome& o : outcomes) {
    // The padding lines things up: two spaces, six for the verdict and one more put the rule in
    // column 10, and the nine spaces before a finding match that.
    Appendf(out, "  %-6s %s\n", o.met ? "met" : "unmet", TerminalText(o.rule->text).c_str());
    for (const Finding& f : o.findings)
      Appendf(out, "         %s: %s\n", TerminalText(f.subject).c_str(), f.text.c_str());
  }
  return out;
}

void WatchRun::AddExpectJson(std::string& doc, const std::vector<Outcome>& outcomes) const {
  if (outcomes.empty()) return;
  Json list = Json::array();
  for (const Outcome& o : outcomes) {
    Json unmet = Json::array();
    for (const Finding& f : o.findings) {
      Json j{{"subject", f.subject}};
      // A zero channel, stream or disk means the finding is not tied to one, so the key is left
      // out rather than written as 0.
      if (f.channel) j["channel"] = f.channel;
      if (f.stream) j["stream"] = f.stream;
      if (f.disk) j["disk"] = f.disk;
      // Findings with unit "s" hold milliseconds, so 600000 is written as 600. Other units pass
      // unchanged, and an empty unit makes both "measured" and "unit" null.
      j["measured"] = f.unit.empty() ? Json(nullptr) : Json(f.unit == "s" ? f.measured / 1000 : f.measured);
      j["unit"] = f.unit.empty() ? Json(nullptr) : Json(f.unit);
      j["text"] = f.text;
      unmet.push_back(j);
    }
    list.push_back(Json{{"rule", o.rule->text}, {"met", o.met}, {"unmet", unmet}});
  }
  // The document ends "\n}\n": the key goes in before the closing brace,
  // indented as the writer indents, without reading the document again.
  std::string text = list.dump(2, ' ', false, Json::error_handler_t::replace);
  // Shifts the array two spaces to sit inside the outer object. The dump escapes line ends within
  // strings, so each '\n' met here is layout and no value is altered.
  std::string indented;
  for (char c : text) {
    indented += c;
    if (c == '\n') indented += "  ";
  }
  // The last '}' closes the outer object, as only a line end follows it. A document without one is
  // left unchanged.
  size_t close = doc.rfind('}');
  if (close == std::string::npos) return;
  // Finds the last character of content before the closing brace. If that is the opening '{', the
  // object is empty and the new key must not be preceded by a comma.
  size_t body_end = doc.find_last_not_of(" \n", close - 1);
  bool empty = doc[body_end] == '{';
  doc = doc.substr(0, body_end + 1) + (empty ? "\n" : ",\n") + "  \"expectations\": " + indented + "\n}\n";
}

// Prints one line per finding rather than per rule, so a rule that fails on three subjects gives
// three warnings.
void WatchRun::WarnUnmet(const std::vector<Outcome>& outcomes) const {
  for (const Outcome& o : outcomes) {
    if (o.met) continue;
    for (const Finding& f : o.findings)
      Warning("expectation not met: %s: %s: %s", o.rule->text.c_str(), f.subject.c_str(), f.text.c_str());
  }
}

// Gives true when no metrics were asked for, so callers can treat false purely as a failed write.
// The scan's families come first, then the command's own through `extra`, then the state's counts.
bool WatchRun::WriteMetrics(const Measures& m, const std::vector<Outcome>& outcomes, const std::string& command,
                            const std::function<void(MetricsText&)>& extra) const {
  if (metrics.empty()) return true;
  MetricsText text(recorder);
  // `started` is set when the WatchRun is constructed, so the duration runs from there to this
  // call. The steady clock keeps it right if the system time is changed meanwhile.
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ScanMetrics(text, m, rules, outcomes, command, secs);
  if (extra) extra(text);
  if (state) {
    uint64_t read, recalled, judged, remembered;
    state->Counts(read, recalled, judged, remembered);
    text.Family("kwfs_state_folders", "Folders of the tree read, and taken from the state, in the run.");
    text.Sample({{"command", command}, {"from", "tree"}}, (double)read);
    text.Sample({{"command", command}, {"from", "state"}}, (double)recalled);
    // The judgement counts are written for a check alone; a scan leaves the family out instead of
    // reporting zeros.
    if (command == "check") {
      text.Family("kwfs_state_check_files", "Recordings opened, and judgements taken from the state, in the run.");
      text.Sample({{"command", command}, {"from", "tree"}}, (double)judged);
      text.Sample({{"command", command}, {"from", "state"}}, (double)remembered);
    }
  }
  if (metrics == "-") {  // standard output is the metrics' alone
    fwrite(text.Text().data(), 1, text.Text().size(), stdout);
    return true;
  }
  std::string why;
  if (!WriteWholeFile(metrics, text.Text(), why)) {
    Error("cannot write the metrics to %s: %s", metrics.c_str(), why.c_str());
    return false;
  }
  return true;
}

// Returns nothing, so a failed save cannot change the command's exit status.
void WatchRun::SaveState() {
  if (!state) return;
  std::string why;
  if (!state->Save(why)) Warning("the state %s was not saved: %s", state_path.c_str(), why.c_str());
}

}  // namespace kwfs
