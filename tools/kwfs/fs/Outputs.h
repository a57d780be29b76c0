// Outputs.h
//
// Every output option of every command is checked by one routine before any
// work is done, so that an hour-long check never ends in "cannot write": the
// place is outside every tree read (by name and by folder identity, see
// TreeHolding), its folder is there and takes new files, and the name suits
// what is written there.
//
//   bool to_stdout = CheckOutputs(app, roots, {{"--svg", svg, OutputKind::kDocument},
//                                              {"--html", html, OutputKind::kDocument}});
//   if (!to_stdout) fwrite(report...);   // "-" gives standard output to that document alone
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace kwfs {

enum class OutputKind {
  kDocument,        // one file (a report, a manifest); "-" is standard output
  kVideo,           // one MP4 file: a name without an extension gets ".mp4" (and says so), others are refused
  kFolder,          // a folder of outputs, made when missing: the nearest folder above it must take new ones
  kExistingFolder,  // a folder of outputs that must be there
};

// One output option: its name as the user types it ("--html"), its value
// (empty: not given; a kVideo name may be completed in place) and its kind.
struct OutputOption {
  const char* option;
  std::string& path;
  OutputKind kind;
};

// A place kwfs cannot write to (a folder that is missing, not a folder or
// not writable; an output that is a folder). The message is whole: "cannot
// write PATH: REASON". Commands let it reach main, which prints it and exits
// with kExitFailed.
struct OutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Checks each given output of `outputs` for a command that reads `roots`.
// Throws UsageError (for `app`) for a place inside a tree read, a video name
// with an extension other than .mp4, "-" where no single document is
// written, or two outputs to standard output (also one beside
// `stdout_taken`, the option that already puts its document there, such as
// "--json"; null when none does); throws OutputError for a place that cannot
// take the file. True when an output is "-": standard output is then that
// document's alone, and the command prints nothing else there.
bool CheckOutputs(const CLI::App* app, const std::vector<std::string>& roots,
                  std::initializer_list<OutputOption> outputs, const char* stdout_taken = nullptr);

// The one refusal of an output that is there already (a file, a link, a
// folder) when --force was not given: "PATH exists (--force replaces it)"
// in `message`, and true. False when `path` may be written: empty, "-",
// nothing there, or `force`.
bool OutputExists(const std::string& path, bool force, std::string& message);

}  // namespace kwfs
