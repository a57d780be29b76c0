// The media commands in a build without the media libraries (the Windows
// build: Debian has no mingw build of them). Each is listed, so `kwfs
// --help` shows the same commands on every host, and says plainly that it
// is absent.
#include <cstdio>

#include "cli/Commands.h"

namespace kwfs {
namespace {

struct MediaAbsent : Command {
  std::string name;
  MediaAbsent(CLI::App& parent, const char* n, const char* what) : name(n) {
    app = parent.add_subcommand(n, what);
    app->allow_extras();
    app->set_help_flag();
  }
  int Run() override {
    fprintf(stderr, "kwfs: the media commands (check, export, recover) are not part of the Windows build\n");
    return kExitUsage;
  }
};

}  // namespace

Command* AddMediaAbsent(CLI::App& parent, const char* name, const char* what) {
  return new MediaAbsent(parent, name, what);
}

}  // namespace kwfs
