// kwfs: look into a kwfs recording tree from a terminal.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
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

int UsageFail(const std::string& what, const CLI::App& app) {
  kwfs::ErrorText(what);
  fprintf(stderr, "%s", Help(app).c_str());
  return kwfs::kExitUsage;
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
#else
  cmds.emplace_back(kwfs::AddMediaAbsent(app, "check", kwfs::kAboutCheck));
  cmds.emplace_back(kwfs::AddMediaAbsent(app, "export", kwfs::kAboutExport));
  cmds.emplace_back(kwfs::AddMediaAbsent(app, "recover", kwfs::kAboutRecover));
#endif
  // A command that takes any arguments keeps the global options among them.
  for (auto& c : cmds)
    if (c->app->get_allow_extras()) c->app->fallthrough(false);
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
    return UsageFail(e.what(), *Innermost(app));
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
#if defined(_WIN32)
  // The same bytes as on other hosts: no CR before each line end.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
#if !defined(KWFS_HAVE_MEDIA)
  // A media command goes on in the media program at once, before anything
  // here is set up.
  kwfs::ForwardMediaCommand(argc, argv);
#endif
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
