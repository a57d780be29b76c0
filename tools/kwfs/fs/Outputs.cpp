// Outputs.cpp: the checks of output options, made before any work.
#include "fs/Outputs.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "cli/Commands.h"
#include "cli/Diagnostics.h"
#include "fs/AtomicFile.h"

namespace kwfs {
namespace {

namespace stdfs = std::filesystem;

// Refuses output options that could not be carried out, throwing UsageError for a wrong request
// and OutputError for a place that cannot be written. CheckOutputs takes the options in order: it
// settles "-" first, completes a video name, tests the result against the trees being read, then
// hands it to CheckFilePlace or CheckFolderPlace. These only look and create nothing, so a later
// write can still fail. OutputExists answers separately whether something already has the name.
bool IsFolder(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether this process may make entries in folder `p`; errno tells why not.
bool TakesNewEntries(const std::string& p) {
#if defined(_WIN32)
  return _access(p.c_str(), 2) == 0;
#else
  // A new entry needs both write and search permission on the folder. AT_EACCESS asks for the
  // effective user, the one that later opens are judged by.
  return faccessat(AT_FDCWD, p.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
#endif
}

std::string FolderOf(const std::string& path) {
  stdfs::path parent = stdfs::path(path).parent_path();
  // "clip.mp4" has no parent and gives ".", which stat can look up; "/out/clip.mp4" gives "/out".
  return parent.empty() ? "." : parent.string();
}

bool HasMp4Ending(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = (char)tolower((unsigned char)c);
  return ext == ".mp4";
}

[[noreturn]] void Cannot(const std::string& path, const std::string& why) {
  throw OutputError("cannot write " + path + ": " + why);
}

// A file of its own at `path`: its folder is there and takes new files, and
// `path` is no folder.
void CheckFilePlace(const std::string& path) {
  const std::string folder = FolderOf(path);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) Cannot(path, "its folder " + folder + ": " + strerror(errno));
  if (!S_ISDIR(st.st_mode)) Cannot(path, folder + " is not a folder");
  if (!TakesNewEntries(folder)) Cannot(path, "its folder " + folder + ": " + strerror(errno));
  if (IsFolder(path)) Cannot(path, "it is a folder");
}

// A folder of outputs: there and writable, or made later inside the nearest
// folder above it that is there and writable.
void CheckFolderPlace(const std::string& path, bool must_exist) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) Cannot(path, "it is not a folder");
    if (!TakesNewEntries(path)) Cannot(path, strerror(errno));
    return;
  }
  // errno is still that of the stat above. Only a missing path may be made later; another failure
  // such as EACCES ends the check here.
  if (errno != ENOENT || must_exist) Cannot(path, strerror(errno));
  std::error_code ec;
  // Made absolute so that a relative path can be climbed too: with only /data there, /data/a/b
  // goes up to /data, whose permissions then decide.
  stdfs::path up = stdfs::absolute(stdfs::path(path), ec).lexically_normal();
  if (ec) Cannot(path, ec.message());
  while (up.has_relative_path() && !stdfs::exists(up, ec)) up = up.parent_path();
  if (!IsFolder(up.string())) Cannot(path, up.string() + " is not a folder");
  if (!TakesNewEntries(up.string())) Cannot(path, "cannot make it in " + up.string() + ": " + strerror(errno));
}

}  // namespace

bool CheckOutputs(const CLI::App* app, const std::vector<std::string>& roots,
                  std::initializer_list<OutputOption> outputs, const char* stdout_taken) {
  // Names whoever has standard output, at first the caller's stdout_taken, so that a second claim
  // is refused with both named.
  const char* to_stdout = stdout_taken;
  bool document_to_stdout = false;
  for (const OutputOption& o : outputs) {
    if (o.path.empty()) continue;
    const std::string opt = o.option;
    bool completed = false;  // ".mp4" added to a name without an extension
    if (o.path == "-") {
      if (o.kind != OutputKind::kDocument)
        throw UsageError{opt + " -: " +
                             (o.kind == OutputKind::kVideo ? "an MP4 file is written with seeks; standard output "
                                                             "cannot take one"
                                                           : "standard output is no folder"),
                         app};
      if (to_stdout) throw UsageError{opt + " - and " + to_stdout + " both write to standard output", app};
      to_stdout = o.option;
      document_to_stdout = true;
      continue;
    }
    if (o.kind == OutputKind::kVideo && !HasMp4Ending(o.path)) {
      // Tested before the ending is added, since "out/" would otherwise become "out/.mp4".
      if (IsFolder(o.path) || stdfs::path(o.path).filename().empty())
        Cannot(o.path, "it is a folder; give a file name such as " + (stdfs::path(o.path) / "clip.mp4").string());
      const std::string name = stdfs::path(o.path).filename().string();
      const size_t dot = name.rfind('.');
      // "clip.mov" is refused, "clip" goes on to become "clip.mp4", and ".clip" counts as having
      // no extension because its dot is at 0.
      if (dot != std::string::npos && dot > 0)
        throw UsageError{opt + " '" + o.path + "': kwfs writes MP4 files; give a name ending in .mp4", app};
      o.path += ".mp4";
      completed = true;
    }
    // Comes after the completion, so the name tested is the one to be written.
    if (const std::string* root = TreeHolding(o.path, roots))
      throw UsageError{InsideTreeMessage(opt, o.path, *root), app};
    if (o.kind == OutputKind::kDocument || o.kind == OutputKind::kVideo)
      CheckFilePlace(o.path);
    else
      CheckFolderPlace(o.path, o.kind == OutputKind::kExistingFolder);
    if (completed) Note("%s: writing MP4 files, the first named %s", opt.c_str(), o.path.c_str());
  }
  return document_to_stdout;
}

bool OutputExists(const std::string& path, bool force, std::string& message) {
  // None of these is looked up: an empty path names no output, "-" is standard output, and force
  // accepts a replacement.
  if (path.empty() || path == "-" || force) return false;
#if defined(_WIN32)
  struct _stat64 st;
  if (_stat64(path.c_str(), &st) != 0) return false;
#else
  struct stat st;  // a link counts as what is there, wherever it points
  if (lstat(path.c_str(), &st) != 0) return false;
#endif
  message = path + " exists (--force replaces it)";
  return true;
}

}  // namespace kwfs
