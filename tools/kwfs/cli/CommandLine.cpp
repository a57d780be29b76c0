// CommandLine.cpp: where the command stands on a command line, and "help
// COMMAND" read as the command's --help; shared by both programs, which
// look at their arguments before anything else is set up.
#include <string.h>

#include <vector>

#include "cli/Commands.h"

namespace kwfs {

int CommandIndex(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--color") == 0) {
      ++i;
      continue;
    }
    if (argv[i][0] != '-') return i;
  }
  return argc;
}

bool HelpAsFlag(int argc, char** argv, std::vector<char*>& out, bool& too_many) {
  static char help_flag[] = "--help";
  const int k = CommandIndex(argc, argv);
  too_many = false;
  if (k >= argc || strcmp(argv[k], "help") != 0) return false;
  if (argc - k > 2) {
    too_many = true;
    return false;
  }
  out.assign(argv, argv + k);
  if (k + 1 < argc) out.push_back(argv[k + 1]);
  out.push_back(help_flag);
  out.push_back(nullptr);
  return true;
}

}  // namespace kwfs
