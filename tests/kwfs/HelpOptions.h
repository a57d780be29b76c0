// HelpOptions.h
//
// What the built kwfs says it offers, read from its --help: the commands
// and, per command, the options with whether each takes a value. The
// manual page and the completion are compared with these, so that neither
// can miss an option the program has or list one it lacks.
#pragma once

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kwfs/Run.h"

namespace kwtest {

struct HelpOption {
  std::vector<std::string> names;  // "-o", "--out"
  bool takes_value = false;        // "--out TEXT", not "--json"
};

// The lines of one section ("Options:", "Subcommands:") of a help text,
// up to the blank line that ends it.
inline std::vector<std::string> HelpSection(const std::string& help, const std::string& title) {
  std::vector<std::string> out;
  bool in = false;
  for (const std::string& line : Lines(help)) {
    if (!in) {
      in = line == title;
      continue;
    }
    if (line.empty()) break;
    out.push_back(line);
  }
  return out;
}

// The options of `kwfs ARGS... --help` (no ARGS: the program's own).
inline std::vector<HelpOption> HelpOptions(const std::vector<std::string>& args) {
  std::vector<std::string> a = args;
  a.push_back("--help");
  std::vector<HelpOption> out;
  // "  -o,--out TEXT REQUIRED      the first ..."; a long type wraps the
  // description onto the next line, which starts with blanks only.
  for (const std::string& line : HelpSection(Kwfs(a).out, "Options:")) {
    if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] != '-') continue;
    size_t end = line.find(' ', 2);
    std::string head = line.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    HelpOption o;
    std::stringstream names(head);
    for (std::string n; std::getline(names, n, ',');) o.names.push_back(n);
    // A type follows after one blank ("TEXT", "INT:INT in [1 - 256]"); the
    // description after several. A flag may carry notes instead
    // ("--read Excludes: --decode").
    std::string next;
    if (end != std::string::npos && end + 1 < line.size() && line[end + 1] != ' ')
      next = line.substr(end + 1, line.find(' ', end + 1) - end - 1);
    o.takes_value = !next.empty() && next.back() != ':' && next != "REQUIRED";
    out.push_back(o);
  }
  return out;
}

// Every option name of `kwfs ARGS... --help`.
inline std::set<std::string> HelpOptionNames(const std::vector<std::string>& args) {
  std::set<std::string> out;
  for (const HelpOption& o : HelpOptions(args)) out.insert(o.names.begin(), o.names.end());
  return out;
}

// The commands that `kwfs --help` lists.
inline std::vector<std::string> HelpCommands() {
  std::vector<std::string> out;
  for (const std::string& line : HelpSection(Kwfs({"--help"}).out, "Subcommands:")) {
    std::stringstream words(line);
    std::string w;
    if (words >> w) out.push_back(w);
  }
  return out;
}

// The commands of the media program.
inline bool IsMediaCommand(const std::string& command) {
  for (const char* m : {"check", "export", "recover", "bundle", "verify", "at", "serve"})
    if (command == m) return true;
  return false;
}

// The media commands have no options of theirs in a build without the
// media libraries.
inline bool OptionsShown(const std::string& command) {
#if defined(KWFS_HAVE_MEDIA)
  (void)command;
  return true;
#else
  return !IsMediaCommand(command);
#endif
}

}  // namespace kwtest
