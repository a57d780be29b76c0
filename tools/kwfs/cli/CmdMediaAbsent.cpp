// The media commands in the program without the media libraries. On the
// native build that program is `kwfs` itself, and a media command goes on
// at once in `kwfs-media` (the same program with the media commands), which
// keeps the libraries' start cost out of every other command; on the
// Windows build, where there is no build of those libraries, each media
// command is listed, so `kwfs --help` shows the same commands on every host,
// and says plainly that it is absent.
#include <string.h>

#include <string>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "cli/Commands.h"
#include "cli/Diagnostics.h"
#include "scan/RecordingWalk.h"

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
bool IsMediaCommand(const char* word) {
  for (const char* m : kMediaCommands)
    if (strcmp(m, word) == 0) return true;
  return false;
}

// Runs the media program beside this one, else the one in its libexec
// folder, in place of this process; returns only when neither could run.
// One readlink and at most two execs: no allocation, nothing else looked at.
void ExecMediaProgram(char** argv) {
  static const char kBeside[] = "/" KWFS_MEDIA_PROGRAM;
  static const char kLibexec[] = "/" KWFS_MEDIA_LIBEXEC "/" KWFS_MEDIA_PROGRAM;
  char path[4096 + sizeof kLibexec];
  ssize_t n = readlink("/proc/self/exe", path, 4096);
  if (n <= 0 || n >= 4096) return;
  char* slash = static_cast<char*>(memrchr(path, '/', (size_t)n));
  if (!slash) return;
  memcpy(slash, kBeside, sizeof kBeside);
  execv(path, argv);
  memcpy(slash, kLibexec, sizeof kLibexec);
  execv(path, argv);
}
#endif

}  // namespace

Command* AddMediaAbsent(CLI::App& parent, const char* name, const char* what) {
  return new MediaAbsent(parent, name, what);
}

void ForwardMediaCommand(int argc, char** argv) {
#if defined(KWFS_MEDIA_PROGRAM)
  const int k = CommandIndex(argc, argv);
  if (k >= argc) return;
  if (IsMediaCommand(argv[k])) {
    // The page server's walk goes on beside the media program's start.
    StartWalkAhead(argc, argv, k);
    ExecMediaProgram(argv);
  }
  // "kwfs help COMMAND" is "kwfs COMMAND --help".
  std::vector<char*> help;
  bool too_many;
  if (argc - k == 2 && IsMediaCommand(argv[k + 1]) && HelpAsFlag(argc, argv, help, too_many))
    ExecMediaProgram(help.data());
#else
  (void)argc;
  (void)argv;
#endif
}

}  // namespace kwfs
