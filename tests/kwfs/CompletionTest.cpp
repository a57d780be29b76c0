// The bash completion in completions/kwfs.bash, run in bash as bash-completion
// would run it: commands, every option of every command's --help, the
// values of options that take a fixed set, time zones and paths.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "kwfs/HelpOptions.h"
#include "kwfs/Run.h"

namespace {

using Words = std::vector<std::string>;
using Set = std::set<std::string>;

std::string ShellQuote(const std::string& a) {
  std::string q = "'";
  for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Completes each command line (its words; the last is the one being
// completed, "" for a fresh word) in one bash, from folder `cwd`, and
// gives the candidates of each.
std::vector<Set> Complete(const std::vector<Words>& lines, const std::string& cwd = ZERAVURE_SOURCE_DIR) {
  std::string script = "source " + ShellQuote(std::string(ZERAVURE_SOURCE_DIR) + "/completions/kwfs.bash") +
                       " || exit 1\ncd " + ShellQuote(cwd) + " || exit 1\n";
  for (const Words& w : lines) {
    script += "COMP_WORDS=(";
    for (const std::string& x : w) script += ShellQuote(x) + " ";
    script += ")\nCOMP_CWORD=" + std::to_string(w.size() - 1) + "\nCOMPREPLY=()\n_kwfs\n" +
              "printf '%s\\n' \"${COMPREPLY[@]}\"; echo '--end--'\n";
  }
  std::string file = kwtest::TempDir("completion") + "/run.sh";
  std::ofstream(file) << script;
  FILE* p = popen(("bash --norc --noprofile " + ShellQuote(file) + " 2>&1").c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (p) pclose(p);
  std::vector<Set> sets(1);
  for (const std::string& line : kwtest::Lines(out)) {
    if (line == "--end--")
      sets.emplace_back();
    else if (!line.empty())
      sets.back().insert(line);
  }
  sets.pop_back();
  EXPECT_EQ(sets.size(), lines.size()) << out;
  sets.resize(lines.size());
  return sets;
}

TEST(KwfsCompletion, CompletesEveryOptionOfEveryCommand) {
  std::vector<std::string> commands = kwtest::HelpCommands();
  ASSERT_GE(commands.size(), 5u);
  Set global = kwtest::HelpOptionNames({});
  // At the start: the commands and "help", or the program's own options;
  // after "help" the commands again.
  std::vector<Words> lines = {{"kwfs", ""}, {"kwfs", "-"}, {"kwfs", "help", ""}, {"kwfs", "help", "scan", ""}};
  Set with_help(commands.begin(), commands.end());
  with_help.insert("help");
  std::vector<Set> want = {with_help, global, Set(commands.begin(), commands.end()), {}};
  // After a command: its options and the global ones that may follow it
  // (all but --version); after a flag the same again, after an option
  // that takes a value nothing of them.
  for (const std::string& c : commands) {
    if (!kwtest::OptionsShown(c)) continue;
    Set opts = kwtest::HelpOptionNames({c});
    for (const std::string& g : global)
      if (g != "--version") opts.insert(g);
    lines.push_back({"kwfs", c, "-"});
    want.push_back(opts);
    for (const kwtest::HelpOption& o : kwtest::HelpOptions({c})) {
      lines.push_back({"kwfs", c, o.names.back(), "-"});
      want.push_back(o.takes_value ? Set{} : opts);
    }
  }
  std::vector<Set> got = Complete(lines);
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(got[i], want[i]) << "completing " << testing::PrintToString(lines[i]);
}

TEST(KwfsCompletion, CompletesValuesZonesAndPaths) {
  struct Case {
    Words line;
    Set want;
  };
  std::vector<Case> cases = {
      {{"kwfs", "sc"}, {"scan"}},
      {{"kwfs", "scan", "--summary", ""}, {"day", "hour"}},
      {{"kwfs", "scan", "--type", ""}, {"T", "A", "M", "H", "N"}},
      {{"kwfs", "export", "--gaps", ""}, {"split", "keep"}},
      {{"kwfs", "--color", ""}, {"auto", "always", "never"}},
      {{"kwfs", "scan", "--color", "n"}, {"never"}},
      // A value after '=' and a global option before the command.
      {{"kwfs", "scan", "--summary", "=", "h"}, {"hour"}},
      {{"kwfs", "--color", "never", "sm"}, {"smart"}},
      // Paths: folders for disk roots, files where a file is written.
      {{"kwfs", "scan", "examples/rec"}, {"examples/recordings"}},
      {{"kwfs", "scan", "--svg", "examples/library/CMakeL"}, {"examples/library/CMakeLists.txt"}},
      {{"kwfs", "scan", "examples/library/CMakeL"}, {}},
      {{"kwfs", "scan", "--channel", ""}, {}},
  };
  // Zone names, when the system has a tz database: a folder first, then a
  // zone in it; the database's own files are no zones.
  bool tzdb = std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin");
  if (tzdb) {
    cases.push_back({{"kwfs", "scan", "--tz", "Europe/Berl"}, {"Europe/Berlin"}});
    cases.push_back({{"kwfs", "export", "--tz", "Europ"}, {"Europe/"}});
    cases.push_back({{"kwfs", "scan", "--tz", "zone"}, {}});
  }
  std::vector<Words> lines;
  for (const Case& c : cases) lines.push_back(c.line);
  std::vector<Set> got = Complete(lines);
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(got[i], cases[i].want) << "completing " << testing::PrintToString(cases[i].line);
  if (!tzdb) GTEST_SKIP() << "no tz database here: zone names not tried";
}

}  // namespace

#endif
