// Commands.h
//
// The kwfs subcommands. Each registers its options on the parser and runs
// after a successful parse, returning the process exit status (ExitStatus.h).
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/ExitStatus.h"

namespace kwfs {

// Thrown by a command for a bad option value found after parsing (a time
// zone, a time, a picture size); main reports it like a parse error.
struct UsageError {
  std::string what;
  const CLI::App* app;
};

struct Command {
  CLI::App* app = nullptr;
  virtual ~Command() = default;
  virtual int Run() = 0;
};

Command* AddScan(CLI::App& parent);
Command* AddName(CLI::App& parent);
Command* AddDisk(CLI::App& parent);
Command* AddUri(CLI::App& parent);
Command* AddSmart(CLI::App& parent);
Command* AddCheck(CLI::App& parent);
Command* AddExport(CLI::App& parent);
Command* AddRecover(CLI::App& parent);
// bundle records its command line (`args`, argv as given) in the manifest.
Command* AddBundle(CLI::App& parent, const std::vector<std::string>& args);
Command* AddVerify(CLI::App& parent);
Command* AddAt(CLI::App& parent);
Command* AddServe(CLI::App& parent);

// What the media commands do, in one line: their help and that of the
// build without them say the same.
constexpr const char* kAboutCheck = "Open every recording selected and report what really plays (exit 3: damage found)";
constexpr const char* kAboutExport = "Write the footage of a time window as playable MP4 files, with a manifest";
constexpr const char* kAboutRecover = "Rebuild recordings left without an index (a power cut)";
constexpr const char* kAboutBundle =
    "Write a time window of several cameras as one evidence folder: originals, playable footage, manifest, checksums";
constexpr const char* kAboutVerify =
    "Check a bundle folder against its checksums, manifest and signature (exit 3: it differs)";
constexpr const char* kAboutAt = "Name the recording, offset and keyframe that hold a moment, stream by stream";
constexpr const char* kAboutServe = "Browse, play and export the footage of the trees in a local web page";

// The commands that read media: in the program without the media libraries
// each is listed through AddMediaAbsent and handed on by
// ForwardMediaCommand.
constexpr const char* kMediaCommands[] = {"check", "export", "recover", "bundle", "verify", "at", "serve"};

// A media command in the program without the media libraries: it takes any
// arguments and says, in one line, that the command is not there (the
// Windows build, exit status 1) or that the media program was not found
// (exit status 2).
Command* AddMediaAbsent(CLI::App& parent, const char* name, const char* what);

// Where the command stands on the command line: the first word that is
// neither a global option nor its value (`--color never`); argc when there
// is none.
int CommandIndex(int argc, char** argv);

// "kwfs [GLOBAL...] help [COMMAND]" as "kwfs [GLOBAL...] [COMMAND] --help",
// into `out` (ended by a null pointer); false when the line is no such
// help, or when `help` is followed by more than one word (`too_many`).
bool HelpAsFlag(int argc, char** argv, std::vector<char*>& out, bool& too_many);

// When the command line names a media command and the media program is
// there (`kwfs-media`, beside this program or in its libexec folder), runs
// it in place of this process with the same arguments, and so never
// returns; else returns at once. For `serve` the walk of its roots is
// started first, beside the media program's start (scan/RecordingWalk.h).
// Does nothing in the media program itself and on Windows.
void ForwardMediaCommand(int argc, char** argv);

}  // namespace kwfs
