#include "Run.h"

#include "support/TempDir.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace kwtest {
namespace {

using testsupport::NativePath;

// One argument for the shell: single quotes on POSIX; on Windows the quoting
// that the C runtime's argument splitter undoes (backslashes are literal
// except before a quote).
std::string Quote(const std::string& a) {
#if defined(_WIN32)
  // Backslashes are held back until the next character is known. Before a quote they are doubled
  // and one more escapes the quote, so one backslash and a quote become three backslashes and a
  // quote; before anything else they stay as they are.
  std::string q = "\"";
  size_t slashes = 0;
  for (char c : a) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    q.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
    slashes = 0;
    q += c;
  }
  // The closing quote follows here, so backslashes at the end are doubled too; otherwise the last
  // one would escape that quote.
  q.append(2 * slashes, '\\');
  return q + "\"";
#else
  std::string q = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
#endif
}

}  // namespace

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

Result Kwfs(const std::vector<std::string>& args, const std::vector<std::string>& launcher) {
  // Tests may run the program from several threads at once.
  static std::atomic<int> serial{0};
  static const std::string err_dir = TempDir("stderr");
  std::string err = err_dir + "/err" + std::to_string(serial++) + ".txt";
  std::string cmd;
  for (const std::string& a : launcher) cmd += Quote(a) + " ";
  cmd += Quote(NativePath(KWFS_EXE));
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " 2>" + Quote(NativePath(err));
#if defined(_WIN32)
  cmd = "\"" + cmd + "\"";  // cmd /c drops one outer pair of quotes
  FILE* p = _popen(cmd.c_str(), "rb");
#else
  FILE* p = popen(cmd.c_str(), "r");
#endif
  Result r;
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
#if defined(_WIN32)
  r.code = _pclose(p);
#else
  int st = pclose(p);
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
#endif
  r.err = ReadAll(err);
  for (std::string* t : {&r.out, &r.err}) {  // text mode on Windows writes CR LF
    std::string u;
    for (char c : *t)
      if (c != '\r') u += c;
    *t = u;
  }
  return r;
}

std::string TempDir(const std::string& name) {
  // What the kwfs tests write (reports, pictures) stays for a person to look
  // at after the run.
  ::TempDir dir("kwfs-" + name);
  dir.Keep();
  return dir.path();
}

void WriteFile(const std::string& path, uint64_t size, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
  }
  // The stream is closed by the block above, so the data is on file before it is extended. Size 10
  // with "abc" gives three bytes and seven zeros; a size below the data's length cuts nothing off.
  if (size > data.size()) fs::resize_file(path, size);
}

std::string VideoPath(int ch, int st, const std::string& start, int secs, char letter) {
  char buf[128];
  // In "20200305T140000" the first eight characters are the date folder, and the two from position
  // 9, behind the "T", the hour folder "14".
  snprintf(buf, sizeof buf, "video/%.8s/%.2s/C%02dS%02d-%sZ%04dS-%c.mp4", start.c_str(), start.c_str() + 9, ch, st,
           start.c_str(), secs, letter);
  return buf;
}

std::string PicturePath(int ch, int st, const std::string& at, char letter) {
  char buf[128];
  snprintf(buf, sizeof buf, "pic/%.8s/%.2s/C%02dS%02d-%sZ-%c.jpg", at.c_str(), at.c_str() + 9, ch, st, at.c_str(),
           letter);
  return buf;
}

std::string SampleTree() { return NativePath(ZERAVURE_SOURCE_DIR "/examples/recordings"); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t k = text.find(what); k != std::string::npos; k = text.find(what, k + what.size())) ++n;
  return n;
}

std::string WithoutFreeSpace(const std::string& report) {
  std::string out;
  for (const std::string& line : Lines(report))
    if (line.rfind("  file system ", 0) != 0 || line.find(" free") == std::string::npos) out += line + "\n";
  return out;
}

#if !defined(_WIN32)
std::string TerminalUntilExit(int master, int child, int* status) {
  std::string tty;
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) tty.append(buf, (size_t)n);
  close(master);
  *status = 0;
  waitpid(child, status, 0);
  return tty;
}

Unprivileged::Unprivileged() {
  if (geteuid() != 0) return;
  skip = true;
  if (system("command -v setpriv >/dev/null 2>&1") != 0) return;
  char bin[] = "/tmp/kwfs-program.XXXXXX";
  if (!mkdtemp(bin)) return;
  copies = bin;
  chmod(copies.c_str(), 0755);
  const fs::path exe(KWFS_EXE);
  std::error_code ec;
  fs::copy_file(exe, copies + "/kwfs", ec);
  if (ec) return;
  // The media commands' program, which kwfs looks for beside itself.
  if (fs::exists(exe.parent_path() / "kwfs-media")) {
    fs::copy_file(exe.parent_path() / "kwfs-media", copies + "/kwfs-media", ec);
    if (ec) return;
  }
  for (const auto& entry : fs::directory_iterator(exe.parent_path().parent_path() / "lib", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("libzeravure.so", 0) == 0 || name.rfind("libderuze.so", 0) == 0)
      fs::copy_file(entry.path(), copies + "/" + name, ec);
  }
  // kwfs is started as `sh -c SCRIPT sh KWFS_EXE ARGS...`: the script drops
  // the original program's path and runs the copy with the copied libraries.
  launcher = {"setpriv",
              "--reuid=65534",
              "--regid=65534",
              "--clear-groups",
              "sh",
              "-c",
              "shift; LD_LIBRARY_PATH=" + copies + " exec " + copies + "/kwfs \"$@\"",
              "sh"};
  skip = false;
}

Unprivileged::~Unprivileged() {
  std::error_code ec;
  if (!copies.empty()) fs::remove_all(copies, ec);
}
#endif

}  // namespace kwtest
