// kwfs: look into a kwfs recording tree from a terminal.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "cli/Commands.h"
#include "cli/Diagnostics.h"
#include "cli/TermColor.h"

namespace {

// The help of a command, with its usage line naming the program too.
std::string Help(const CLI::App& app) {
  std::string h = app.help();
  if (app.get_parent()) {
    std::string from = "Usage: " + app.get_name();
    size_t k = h.find(from);
    if (k != std::string::npos) h.replace(k, from.size(), "Usage: kwfs " + app.get_name());
  }
  return h;
}

// The command's words as a user types them: "kwfs" or "kwfs scan".
std::string CommandWords(const CLI::App& app) {
  std::string words;
  for (const CLI::App* a = &app; a; a = a->get_parent())
    words = a->get_parent() ? " " + a->get_name() + words : "kwfs" + words;
  return words;
}

// A usage error as two lines: the reason, then where the help is.
int UsageFail(const std::string& what, const CLI::App& app) {
  kwfs::ErrorText(what);
  kwfs::Hint("Try '%s --help'.", CommandWords(app).c_str());
  return kwfs::kExitUsage;
}

// Edits (insert, delete or replace one character, swap two neighbours)
// that turn `a` into `b`.
size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// " (did you mean 'X'?)" for the closest of `known` to a mistyped `word`,
// or nothing when none is close (at most two edits, and fewer than half of
// the word's letters).
std::string Suggest(const std::string& word, const std::vector<std::string>& known) {
  std::string best;
  size_t best_d = 3;
  for (const std::string& k : known) {
    size_t d = Distance(word, k);
    if (d < best_d && 2 * d < std::max(word.size(), k.size())) {
      best = k;
      best_d = d;
    }
  }
  return best.empty() ? "" : " (did you mean '" + best + "'?)";
}

// The long option names `app` takes, its parents' global ones included.
std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* a = &app; a; a = a->get_parent())
    for (const CLI::Option* o : a->get_options()) {
      if (o->get_positional()) continue;
      for (const std::string& n : o->get_lnames()) names.push_back("--" + n);
    }
  return names;
}

std::vector<std::string> CommandNames(const CLI::App& root) {
  std::vector<std::string> names;
  for (const CLI::App* sub : root.get_subcommands({})) names.push_back(sub->get_name());
  return names;
}

// The option of `app` (or of its parents) called `name` ("--min-gap", or a
// positional's name such as "ROOT"), or nullptr.
const CLI::Option* FindOption(const CLI::App& app, const std::string& name) {
  for (const CLI::App* a = &app; a; a = a->get_parent())
    for (const CLI::Option* o : a->get_options())
      if (o->check_name(name) || o->get_name() == name) return o;
  return nullptr;
}

// What a value of an option must look like, in the user's terms.
std::string ValueKind(const CLI::App& app, const std::string& name) {
  if (name == "--min-gap" || name == "--tolerance") return "seconds, e.g. 2 or 0.5";
  if (name == "--from" || name == "--to") return "a time, e.g. 2020-03-05T14:05";
  const CLI::Option* o = FindOption(app, name);
  std::string type = o ? o->get_type_name() : "";
  if (type == "FLOAT") return "a number, e.g. 2 or 0.5";
  if (type == "INT" || type == "UINT") return "a whole number, e.g. 3";
  return "";
}

// Outside text needs no escaping here: every message is escaped whole.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// A number as people write it: 0.000000 reads 0, 1000000000.000000 reads
// 1000000000.
std::string Number(const std::string& text) {
  char* end = nullptr;
  double v = strtod(text.c_str(), &end);
  if (end == text.c_str() || *end) return text;
  char buf[64];
  snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// The words of the option parser's message `what` after `lead`, split at
// spaces.
std::vector<std::string> Words(const std::string& what, const std::string& lead) {
  std::vector<std::string> words;
  size_t k = what.find(lead);
  if (k == std::string::npos) return words;
  std::string rest = what.substr(k + lead.size()), w;
  for (char c : rest) {
    if (c == ' ') {
      if (!w.empty()) words.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) words.push_back(w);
  return words;
}

// The option parser's reason for refusing a command line, in the words of
// this tool: one line, naming the option or argument and what it takes.
std::string Reason(const CLI::ParseError& e, const CLI::App& app) {
  const std::string what = e.what();
  // The parser names some errors after the command, not their kind.
  const std::string kind = dynamic_cast<const CLI::ExtrasError*>(&e)        ? "ExtrasError"
                           : dynamic_cast<const CLI::RequiredError*>(&e)    ? "RequiredError"
                           : dynamic_cast<const CLI::ArgumentMismatch*>(&e) ? "ArgumentMismatch"
                           : dynamic_cast<const CLI::ConversionError*>(&e)  ? "ConversionError"
                           : dynamic_cast<const CLI::ValidationError*>(&e)  ? "ValidationError"
                           : dynamic_cast<const CLI::ExcludesError*>(&e)    ? "ExcludesError"
                           : dynamic_cast<const CLI::RequiresError*>(&e)    ? "RequiresError"
                                                                            : "";
  if (kind == "ExtrasError") {
    // The parser lists the arguments it did not take last one first.
    std::vector<std::string> extra = Words(what, "expected: ");
    if (extra.empty()) return what;
    const std::string first = extra.back();
    if (first.size() > 1 && first[0] == '-') {
      std::string option = first.substr(0, first.find('='));
      return "unknown option " + Quoted(option) + Suggest(option, OptionNames(app));
    }
    if (!app.get_parent()) return "unknown command " + Quoted(first) + Suggest(first, CommandNames(app));
    return "unexpected argument " + Quoted(first);
  }
  if (kind == "RequiredError") {
    if (what.rfind("A subcommand", 0) == 0) return "name a command";
    const std::string name = what.substr(0, what.find(" is required"));
    const CLI::Option* o = FindOption(app, name);
    if (o && o->get_positional()) return "missing " + name;
    return "missing option " + Quoted(name);
  }
  if (kind == "ArgumentMismatch") {
    const std::string name = what.substr(0, what.find(':'));
    if (what.find(" required but received ") != std::string::npos && what.find("At Most") != std::string::npos)
      return Quoted(name) + " is given " + what.substr(what.rfind(' ') + 1) + " times; it takes " +
             (what.find("At Most 1 ") != std::string::npos ? "one value" : "fewer values");
    if (what.find(" missing") != std::string::npos) {
      const std::string kind_of = ValueKind(app, name);
      return Quoted(name) + " needs a value" + (kind_of.empty() ? "" : ": " + kind_of);
    }
    // "--build: At least 2 required but received 1"
    const std::vector<std::string> least = Words(what, "At least ");
    if (least.size() == 5) return Quoted(name) + " takes " + least[0] + " values, got " + least[4];
    const std::vector<std::string> w = Words(what, "Expected ");
    // "Expected exactly 2 arguments to --build, got 1"
    if (w.size() >= 6) {
      std::string opt = w[4];
      if (!opt.empty() && opt.back() == ',') opt.pop_back();
      return Quoted(opt) + " takes " + w[1] + " values, got " + w.back();
    }
    return what;
  }
  if (kind == "ConversionError") {
    // "Could not convert: --min-gap = 2s"
    const std::string lead = "Could not convert: ";
    if (what.rfind(lead, 0) == 0) {
      std::string rest = what.substr(lead.size());
      size_t eq = rest.find(" = ");
      std::string name = rest.substr(0, eq), value = eq == std::string::npos ? "" : rest.substr(eq + 3);
      const std::string kind_of = ValueKind(app, name);
      return Quoted(name) + " takes " + (kind_of.empty() ? "another value" : kind_of) + ", not " + Quoted(value);
    }
    if (what.find(": too many inputs for a flag") != std::string::npos)
      return Quoted(what.substr(0, what.find(':'))) + " takes no value";
    return what;
  }
  if (kind == "ValidationError") {
    size_t colon = what.find(": ");
    if (colon == std::string::npos) return what;
    std::string name = what.substr(0, colon), rest = what.substr(colon + 2);
    // "auto2 not in {auto,always,never}"
    size_t in = rest.find(" not in {");
    if (in != std::string::npos && rest.back() == '}') {
      // "auto, always or never"
      std::string list = rest.substr(in + 9, rest.size() - in - 10);
      size_t last = list.rfind(',');
      if (last != std::string::npos) list.replace(last, 1, " or ");
      for (size_t k = list.find(','); k != std::string::npos; k = list.find(',', k + 2)) list.replace(k, 1, ", ");
      return Quoted(name) + " takes " + list + ", not " + Quoted(rest.substr(0, in));
    }
    // "Value 2s not in range 0.000000 to 1000000000.000000"
    const std::vector<std::string> w = Words(rest, "Value ");
    if (w.size() == 6 && w[1] == "not" && w[3] == "range")
      return Quoted(name) + " takes " + (ValueKind(app, name).empty() ? "a value" : ValueKind(app, name)) + " from " +
             Number(w[4]) + " to " + Number(w[5]) + ", not " + Quoted(w[0]);
    return Quoted(name) + ": " + rest;
  }
  if (kind == "ExcludesError") {
    const std::vector<std::string> w = Words(" " + what, " ");
    if (w.size() == 3) return Quoted(w[0]) + " and " + Quoted(w[2]) + " cannot be used together";
  }
  if (kind == "RequiresError") {
    const std::vector<std::string> w = Words(" " + what, " ");
    if (w.size() == 3) return Quoted(w[0]) + " needs " + Quoted(w[2]);
  }
  return what;
}

// The innermost subcommand that was named on the command line.
const CLI::App* Innermost(const CLI::App& app) {
  for (const CLI::App* sub : app.get_subcommands())
    if (sub->parsed()) return Innermost(*sub);
  return &app;
}

int Main(int argc, char** argv) {
  CLI::App app{
      "kwfs: show what a kwfs recording tree holds and where its gaps are; "
      "decode recording names, disk names, kwfs URIs and smart packets.",
      "kwfs"};
  app.set_version_flag("--version", std::string("kwfs ") + KWFS_VERSION);
  app.require_subcommand(0, 1);
  // Recording folders, disk names and URIs begin with '/': never options.
  app.allow_windows_style_options(false);
  std::string color = "auto";
  app.add_option("--color", color,
                 "colour gaps, overlaps and damaged files: auto (on a terminal, unless NO_COLOR is set)")
      ->check(CLI::IsMember({"auto", "always", "never"}));
  // Global options may follow the command too: kwfs scan ROOT --color never.
  app.fallthrough();
  std::vector<std::unique_ptr<kwfs::Command>> cmds;
  cmds.emplace_back(kwfs::AddScan(app));
  cmds.emplace_back(kwfs::AddName(app));
  cmds.emplace_back(kwfs::AddDisk(app));
  cmds.emplace_back(kwfs::AddUri(app));
  cmds.emplace_back(kwfs::AddSmart(app));
#if defined(KWFS_HAVE_MEDIA)
  cmds.emplace_back(kwfs::AddCheck(app));
  cmds.emplace_back(kwfs::AddExport(app));
  cmds.emplace_back(kwfs::AddRecover(app));
  cmds.emplace_back(kwfs::AddBundle(app, std::vector<std::string>(argv, argv + argc)));
  cmds.emplace_back(kwfs::AddVerify(app));
  cmds.emplace_back(kwfs::AddAt(app));
  cmds.emplace_back(kwfs::AddServe(app));
#else
  cmds.emplace_back(kwfs::AddMediaAbsent(app, "check", kwfs::kAboutCheck));
  cmds.emplace_back(kwfs::AddMediaAbsent(app, "export", kwfs::kAboutExport));
  cmds.emplace_back(kwfs::AddMediaAbsent(app, "recover", kwfs::kAboutRecover));
  cmds.emplace_back(kwfs::AddMediaAbsent(app, "bundle", kwfs::kAboutBundle));
  cmds.emplace_back(kwfs::AddMediaAbsent(app, "verify", kwfs::kAboutVerify));
  cmds.emplace_back(kwfs::AddMediaAbsent(app, "at", kwfs::kAboutAt));
  cmds.emplace_back(kwfs::AddMediaAbsent(app, "serve", kwfs::kAboutServe));
#endif
  // After the commands: theirs have no such line.
  app.footer("'kwfs help COMMAND' or 'kwfs COMMAND --help' shows the options of a command.");
  // A command that takes any arguments keeps the global options among them.
  for (auto& c : cmds)
    if (c->app->get_allow_extras()) c->app->fallthrough(false);
  std::vector<char*> unused;
  bool too_many_help = false;
  kwfs::HelpAsFlag(argc, argv, unused, too_many_help);
  if (too_many_help) return UsageFail("help takes one command name", app);
  // A mistyped command, even with --help after it.
  const int k = kwfs::CommandIndex(argc, argv);
  if (k < argc) {
    const std::vector<std::string> known = CommandNames(app);
    if (std::find(known.begin(), known.end(), argv[k]) == known.end())
      return UsageFail("unknown command " + Quoted(argv[k]) + Suggest(argv[k], known), app);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    printf("%s", Help(*Innermost(app)).c_str());
    return kwfs::kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    printf("%s", app.help("", CLI::AppFormatMode::All).c_str());
    return kwfs::kExitOk;
  } catch (const CLI::CallForVersion&) {
    printf("kwfs %s\n", KWFS_VERSION);
    return kwfs::kExitOk;
  } catch (const CLI::ParseError& e) {
    const CLI::App& where = *Innermost(app);
    return UsageFail(Reason(e, where), where);
  }
  kwfs::ColorMode mode = kwfs::ColorMode::kAuto;
  kwfs::ParseColorMode(color, mode);
  kwfs::SetupColor(mode);
  for (auto& c : cmds) {
    if (!c->app->parsed()) continue;
    try {
      return c->Run();
    } catch (const kwfs::UsageError& e) {
      return UsageFail(e.what, *e.app);
    } catch (const std::bad_alloc&) {
      kwfs::Error("out of memory");
      return kwfs::kExitFailed;
    } catch (const std::exception& e) {
      // Whatever a library throws (a folder gone from under the walk, a
      // file system error) ends the command with its reason, never an
      // abort.
      kwfs::Error("%s", e.what());
      return kwfs::kExitFailed;
    }
  }
  return UsageFail("name a command", app);
}

}  // namespace

int main(int argc, char** argv) {
#if !defined(KWFS_HAVE_MEDIA)
  // A media command goes on in the media program at once, before anything
  // here is set up.
  kwfs::ForwardMediaCommand(argc, argv);
#endif
#if defined(_WIN32)
  // The same bytes as on other hosts: no CR before each line end.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  // "kwfs help [COMMAND]" reads as "kwfs [COMMAND] --help", after any
  // global option too.
  std::vector<char*> args;
  bool too_many_help = false;
  if (!kwfs::HelpAsFlag(argc, argv, args, too_many_help)) {
    args.assign(argv, argv + argc);
    args.push_back(nullptr);
  }
  argc = (int)args.size() - 1;
  argv = args.data();
  int rc;
  try {
    rc = Main(argc, argv);
  } catch (const std::exception& e) {
    kwfs::Error("%s", e.what());
    rc = kwfs::kExitFailed;
  }
  // A report cut short by a full disk or a closed pipe is no success.
  if (fflush(stdout) != 0 || ferror(stdout)) {
    kwfs::Error("cannot write the output: %s", strerror(errno));
    return kwfs::kExitFailed;
  }
  return rc;
}
