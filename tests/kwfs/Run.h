// Run.h
//
// Runs the built kwfs program and collects its exit status, standard output
// and standard error; makes small recording trees for it to scan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kwtest {

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

// kwfs with these arguments (each passed as one argument), started through
// `launcher` (a program and its arguments) when one is given.
Result Kwfs(const std::vector<std::string>& args, const std::vector<std::string>& launcher = {});

// A fresh, empty folder for one test, below the build's test folder
// (support/TempDir.h); it stays after the run.
std::string TempDir(const std::string& name);

// The whole content of a file; empty when it cannot be read.
std::string ReadAll(const std::string& path);

// Writes a file of `size` bytes (sparse when large), making its folders.
void WriteFile(const std::string& path, uint64_t size, const std::string& data = "");

// "C01S01-20200305T140000Z0600S-T.mp4" with its folder part
// "video/20200305/14/", for a start given as text "20200305T140000".
std::string VideoPath(int ch, int st, const std::string& start, int secs, char letter = 'T');
std::string PicturePath(int ch, int st, const std::string& at, char letter = 'A');

// The sample tree of the repository.
std::string SampleTree();

// Lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// Count of non-overlapping occurrences of `what` in `text`.
size_t Count(const std::string& text, const std::string& what);

// A scan's text report without its "file system ..., ... free" lines: the
// free space moves between two runs on a shared disk.
std::string WithoutFreeSpace(const std::string& report);

#if !defined(_WIN32)
// What a program started on a terminal showed there (read from the
// terminal's `master` side until the program closes it; `master` is closed
// then), with the program's wait status in `status`.
std::string TerminalUntilExit(int master, int child, int* status);
#endif

// A launcher for Kwfs that runs the program as an unprivileged user when
// the tests run as root (root may read and search any folder): through
// copies of the program and its libraries, since the build folder may be
// closed to other users. Empty when the tests run unprivileged already;
// `skip` when root cannot be dropped here. POSIX only.
struct Unprivileged {
  Unprivileged();
  ~Unprivileged();
  std::vector<std::string> launcher;
  std::string copies;  // the folder of the copies, removed at the end
  bool skip = false;
};

}  // namespace kwtest
