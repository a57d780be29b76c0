// The media commands in the program without the media libraries. On the
// native build that program is `kwfs` itself, and a media command goes on
// at once in `kwfs-media` (the same program with the media commands), which
// keeps the libraries' start cost out of every other command; on the
// Windows build, where there is no build of those libraries, each media
// command is listed, so `kwfs --help` shows the same commands on every host,
// and says plainly that it is absent.
#include <cstring>
#include <string>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "cli/Commands.h"
#include "cli/Diagnostics.h"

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
#if defined(KWFS_MEDIA_PROGRAM)
    Error("the media commands need " KWFS_MEDIA_PROGRAM ", which is neither beside kwfs nor in its " KWFS_MEDIA_LIBEXEC
          " folder");
    return kExitFailed;
#else
    Error("the media commands (check, export, recover, bundle, verify, at, serve) are not part of the Windows build");
    return kExitUsage;
#endif
  }
};

#if defined(KWFS_MEDIA_PROGRAM)
// The folder of the running program.
std::string OwnFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, (size_t)n);
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The command named on the command line: the first word that is neither a
// global option nor its value.
const char* NamedCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (strcmp(a, "--color") == 0) {
      ++i;
      continue;
    }
    if (a[0] == '-') continue;
    return a;
  }
  return nullptr;
}
#endif

}  // namespace

Command* AddMediaAbsent(CLI::App& parent, const char* name, const char* what) {
  return new MediaAbsent(parent, name, what);
}

void ForwardMediaCommand(int argc, char** argv) {
#if defined(KWFS_MEDIA_PROGRAM)
  const char* cmd = NamedCommand(argc, argv);
  if (!cmd) return;
  bool media = false;
  for (const char* m : kMediaCommands) media = media || strcmp(m, cmd) == 0;
  if (!media) return;
  std::string own = OwnFolder();
  if (own.empty()) return;
  for (const std::string& dir : {own, own + "/" KWFS_MEDIA_LIBEXEC}) {
    std::string program = dir + "/" KWFS_MEDIA_PROGRAM;
    execv(program.c_str(), argv);  // returns only when it could not run
  }
#else
  (void)argc;
  (void)argv;
#endif
}

}  // namespace kwfs
