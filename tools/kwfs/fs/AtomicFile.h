// AtomicFile.h
//
// Files that kwfs writes appear whole or not at all: they are written under
// a temporary name in the folder of the final one and renamed onto it only
// when complete, so a reader never sees half a file, a failure leaves
// neither a partial file nor the temporary one behind, and an older file of
// the final name stays as it was until the rename.
//
//   std::string why;
//   if (!WriteWholeFile("timeline.svg", svg, why)) fprintf(stderr, "cannot write: %s\n", why.c_str());
//
// For a writer that opens the file by name itself (the library's picture
// saving), PendingFile gives the temporary name and does the rename:
//
//   PendingFile f(path);
//   if (!f.Open(why) || !WriteBy(f.TempPath()) || !f.Commit(why)) ...  // nothing left behind
#pragma once

#include <string>
#include <vector>

namespace kwfs {

// A report file a command was asked for (`--svg`, `--html`, a manifest),
// written whole; says on standard error "kwfs: WHAT written to PATH", or why
// it could not be. False when it could not.
bool WriteReportFile(const std::string& path, const std::string& data, const char* what);

// kwfs never writes into a tree it reads: the root of `roots` that would hold
// a file (or folder) written at `path`, or null. Paths are compared as their
// real paths, so links and ".." do not hide a root.
const std::string* TreeHolding(const std::string& path, const std::vector<std::string>& roots);

// The refusal for people: "OPTION 'PATH' lies inside ROOT, a tree being read;
// A report file a command was asked for (`--svg`, `--html`, a manifest),
// written whole; says on standard error "kwfs: WHAT written to PATH", or why
// it could not be. False when it could not.
bool WriteReportFile(const std::string& path, const std::string& data, const char* what);

// kwfs never writes into a tree it reads".
std::string InsideTreeMessage(const std::string& option, const std::string& path, const std::string& root);

// Writes `data` to `path` whole, as above. False with the reason for people
// ("No space left on device", "Permission denied") in `why`; `path` is then
// untouched and no temporary file remains.
bool WriteWholeFile(const std::string& path, const std::string& data, std::string& why);

// A file to be written under a temporary name, renamed onto its final name by
// Commit. Destroying it uncommitted removes the temporary file.
class PendingFile {
 public:
  explicit PendingFile(std::string path);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the temporary file, empty, in the final file's folder under a
  // name no other file has (it ends in ".part"). False with the reason when
  // the folder takes no new file.
  bool Open(std::string& why);

  // The temporary file's name, after a successful Open.
  const std::string& TempPath() const { return temp_; }

  // Appends `data` to the temporary file. False with the reason.
  bool Write(const std::string& data, std::string& why);

  // Flushes the temporary file to the disk and renames it onto the final
  // name. False with the reason; the temporary file is then removed.
  bool Commit(std::string& why);

 private:
  void Discard();

  std::string path_, temp_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace kwfs
