// AtomicFile.h
//
// Files that kwfs writes appear whole or not at all. Each is written under a
// temporary name of its own in the folder of the final one and given its
// final name only when complete, so a reader never sees half a file, a
// failure leaves neither a partial file nor the temporary one behind, and an
// older file of the final name stays as it was until then.
//
// Nothing planted in the output folder can redirect what is written: the
// folder is opened once and every later step goes through that handle; the
// temporary name is unpredictable and created exclusively, never through a
// link; the final name is never followed either (a link there is replaced
// or, when nothing may be replaced, counts as a file that exists).
//
//   std::string why;
//   if (!WriteWholeFile("timeline.svg", svg, why)) Error("cannot write: %s", why.c_str());
//
// For a writer that opens the file by name itself (the media libraries, the
// library's picture saving), PendingFile gives a name that reaches exactly
// the file it created, and gives the file its final name:
//
//   PendingFile f(path, Existing::kKeep);
//   if (!f.Open(why) || !WriteBy(f.WriterPath()) || !f.Commit(why)) ...  // nothing left behind
#pragma once

#include <string>
#include <vector>

namespace kwfs {

// What giving a file its final name does to a file already there.
enum class Existing {
  kReplace,  // the new file takes its place, whole (--force, report files)
  kKeep,     // the old file stays and the commit fails with "exists"
};

// A report file a command was asked for (`--svg`, `--html`, a manifest),
// written whole; says on standard error "kwfs: WHAT written to PATH", or why
// it could not be. "-" writes it to standard output instead (and says
// nothing). False when it could not.
bool WriteReportFile(const std::string& path, const std::string& data, const char* what,
                     Existing existing = Existing::kReplace);

// kwfs never writes into a tree it reads: the root of `roots` that would hold
// a file (or folder) written at `path`, or null. A root holds `path` when
// the path names a place inside it, and also when the nearest existing
// folder of `path` or any folder above it is the root itself reached another
// way (a bind mount, a second mount, a link): folders are compared by their
// identity (device and inode), not by their names.
const std::string* TreeHolding(const std::string& path, const std::vector<std::string>& roots);

// The refusal for people: "OPTION 'PATH' lies inside ROOT, a tree being read;
// kwfs never writes into a tree it reads".
std::string InsideTreeMessage(const std::string& option, const std::string& path, const std::string& root);

// Writes `data` to `path` whole, as above, with the signals of Interrupt.h
// caught meanwhile (one of them: false, "interrupted"). False with the
// reason for people ("No space left on device", "Permission denied",
// "exists") in `why`; `path` is then untouched and no temporary file remains.
bool WriteWholeFile(const std::string& path, const std::string& data, std::string& why,
                    Existing existing = Existing::kReplace);

// A file to be written under a temporary name, given its final name by
// Commit. Destroying it uncommitted removes the temporary file.
class PendingFile {
 public:
  explicit PendingFile(std::string path, Existing existing = Existing::kReplace);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Opens the final file's folder and creates the temporary file in it,
  // empty, under an unpredictable name no other file has (hidden, ending
  // in ".part"). False with the reason when the folder cannot be opened or
  // takes no new file.
  bool Open(std::string& why);

  // The temporary file's path (for messages), after a successful Open.
  const std::string& TempPath() const { return temp_; }

  // A path by which a writer that opens files by name reaches exactly the
  // temporary file, whatever is done to the folder's names meanwhile (on
  // Linux the open handle's own name below /proc; else TempPath). The writer
  // may open it for writing (truncating) and for reading, as often as it
  // needs.
  const std::string& WriterPath() const { return writer_; }

  // Appends `data` to the temporary file. False with the reason.
  bool Write(const std::string& data, std::string& why);

  // Flushes the temporary file to the disk and gives it the final name; with
  // Existing::kKeep a name taken meanwhile (by another run, say) is left as
  // it is and the reason is "exists". After a signal of Interrupt.h it gives
  // no name ("interrupted"). False with the reason; the temporary file is
  // then removed.
  bool Commit(std::string& why);

 private:
  void Discard();

  std::string path_, temp_, writer_;
  std::string folder_, name_, temp_name_;  // the final file's folder and name; the temporary name in it
  Existing existing_;
  int fd_ = -1;
  int dir_ = -1;  // the folder, opened once (POSIX)
  bool committed_ = false;
};

}  // namespace kwfs
