// Colour in the text reports: --color always|never|auto, NO_COLOR and TERM,
// on a terminal (a pseudo-terminal as standard output) and into a pipe.
// Colour marks gap, overlap and damaged-file lines and changes nothing else.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(KWFS_HAVE_MEDIA)
#include "Recgen.h"
#endif
#include "kwfs/Run.h"

namespace fs = std::filesystem;

namespace {

const std::string kGap = "\x1b[1;33m";
const std::string kOverlap = "\x1b[1;35m";
const std::string kDamaged = "\x1b[1;31m";
const std::string kReset = "\x1b[0m";

// A variable to set for the run; a null value unsets it.
struct Env {
  const char* name;
  const char* value;
};

// kwfs with its standard output on a pseudo-terminal (standard error
// discarded): what it wrote there,
// with the terminal's CR before each line feed taken out.
kwtest::Result OnTerminal(const std::vector<std::string>& args, const std::vector<Env>& env) {
  kwtest::Result r;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return r;
  if (pid == 0) {
    for (const Env& e : env) e.value ? setenv(e.name, e.value, 1) : unsetenv(e.name);
    // Standard error off the terminal: the scan's progress line is not
    // the report.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(KWFS_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KWFS_EXE, argv.data());
    _exit(127);
  }
  char buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0)
      r.out.append(buf, (size_t)n);
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;  // EIO once the child has closed its side
  }
  close(master);
  int st = 0;
  waitpid(pid, &st, 0);
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::string u;
  for (char c : r.out)
    if (c != '\r') u += c;
  r.out = u;
  return r;
}

// Through a pipe, with the variables set by `env` (the test's own
// environment otherwise).
kwtest::Result InPipe(const std::vector<std::string>& args, const std::vector<Env>& env) {
  std::vector<std::string> launcher{"env"};
  for (const Env& e : env) {
    if (e.value)
      launcher.push_back(std::string(e.name) + "=" + e.value);
    else
      launcher.insert(launcher.begin() + 1, {"-u", e.name});
  }
  return kwtest::Kwfs(args, launcher);
}

std::string Plain(std::string s) {
  for (const std::string& seq : {kGap, kOverlap, kDamaged, kReset})
    for (size_t k; (k = s.find(seq)) != std::string::npos;) s.erase(k, seq.size());
  return s;
}

// A report without its disks' free space, which moves between two runs
// on a shared disk and has nothing to do with colour.
std::string Steady(const std::string& s) { return kwtest::WithoutFreeSpace(s); }

class Color : public testing::Test {
 protected:
  void SetUp() override {
    root_ = kwtest::TempDir("color");
    // 14:00 to 14:10, a gap to 14:20, then two files that share 14:25 to 14:30.
    for (const char* start : {"20200305T140000", "20200305T142000", "20200305T142500"})
      kwtest::WriteFile(root_ + "/" + kwtest::VideoPath(1, 1, start, 600), 1000);
  }
  std::vector<std::string> Scan(const std::vector<std::string>& more) {
    std::vector<std::string> a{"scan", root_};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  std::string root_;
};

TEST_F(Color, GapAndOverlapLinesStandOutAndNothingElseChanges) {
  kwtest::Result plain = InPipe(Scan({}), {{"NO_COLOR", nullptr}});
  ASSERT_EQ(plain.code, 0) << plain.err;
  ASSERT_EQ(plain.out.find('\x1b'), std::string::npos) << "a pipe got colour under auto";
  // Before the command or after it, the same.
  for (const auto& args : {Scan({"--color", "always"}), std::vector<std::string>{"--color", "always", "scan", root_}}) {
    kwtest::Result r = InPipe(args, {});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Steady(Plain(r.out)), Steady(plain.out)) << "colour changed more than the marks";
    EXPECT_NE(
        r.out.find("\n  " + kGap + "gap       2020-03-05T14:10:00Z  2020-03-05T14:20:00Z  00:10:00" + kReset + "\n"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(kwtest::Count(r.out, "  " + kOverlap + "overlap   2020-03-05T14:25:00Z"), 1u) << r.out;
    // The overlap's two files are marked too, each on its own line.
    EXPECT_EQ(kwtest::Count(r.out, "            " + kOverlap + root_), 2u) << r.out;
    EXPECT_EQ(kwtest::Count(r.out, kReset + "\n"), 4u) << r.out;
    EXPECT_EQ(kwtest::Count(r.out, "\x1b"), 8u) << "only gap and overlap lines are marked:\n" << r.out;
  }
}

TEST_F(Color, ModeTerminalAndEnvironmentDecide) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool terminal;
    std::vector<Env> env;
    bool coloured;
  };
  const std::vector<Env> none{{"NO_COLOR", nullptr}, {"TERM", "xterm"}};
  const std::vector<Case> cases = {
      {"auto on a terminal", {}, true, none, true},
      {"auto into a pipe", {}, false, none, false},
      {"never on a terminal", {"--color", "never"}, true, none, false},
      {"always into a pipe", {"--color", "always"}, false, none, true},
      {"NO_COLOR wins over auto", {}, true, {{"NO_COLOR", "1"}, {"TERM", "xterm"}}, false},
      {"an empty NO_COLOR is unset", {}, true, {{"NO_COLOR", ""}, {"TERM", "xterm"}}, true},
      {"always wins over NO_COLOR", {"--color", "always"}, false, {{"NO_COLOR", "1"}}, true},
      {"a dumb terminal under auto", {"--color", "auto"}, true, {{"NO_COLOR", nullptr}, {"TERM", "dumb"}}, false},
      {"JSON never", {"--json", "--color", "always"}, true, none, false},
      {"one line per gap never", {"--gaps-only", "--color", "always"}, true, none, false},
  };
  for (const Case& c : cases) {
    kwtest::Result r = c.terminal ? OnTerminal(Scan(c.args), c.env) : InPipe(Scan(c.args), c.env);
    EXPECT_EQ(r.code, 0) << c.what << "\n" << r.out << r.err;
    EXPECT_EQ(r.out.find(kGap) != std::string::npos, c.coloured) << c.what << "\n" << r.out;
    EXPECT_EQ(r.out.find('\x1b') != std::string::npos, c.coloured) << c.what << "\n" << r.out;
  }
  kwtest::Result bad = kwtest::Kwfs(Scan({"--color", "yes"}));
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("--color"), std::string::npos) << bad.err;
}

#if defined(KWFS_HAVE_MEDIA)
TEST_F(Color, CheckExportAndRecoverMarkDamagedFilesAndGaps) {
  std::string root = kwtest::TempDir("color-media"), out = kwtest::TempDir("color-media-out");
  const int64_t t0 = recgen::UtcMs(2020, 3, 5, 14, 0, 0);
  std::string lost;
  for (int at : {0, 20}) {  // 14:00:00 to 14:00:10, a gap, then 14:00:20 to 14:00:30
    recgen::Recording r;
    r.start_ms = t0 + at * 1000LL;
    r.duration_s = 10;
    std::string path = root + "/" + recgen::RecordingName(3, 1, r.start_ms, 10, 'T', true);
    fs::create_directories(fs::path(path).parent_path());
    std::string err;
    ASSERT_TRUE(recgen::WriteRecording(path, r, &err)) << err;
    lost = path;
  }
  std::string err;
  ASSERT_TRUE(recgen::CutAt(lost, fs::file_size(lost) * 3 / 4, &err)) << err;  // its index never written
  // A recording name on bytes that are no recording: recover refuses it.
  std::string junk = kwtest::TempDir("color-junk") + "/video/20200305/14/C03S01-20200305T140000Z0010S-T.mp4";
  kwtest::WriteFile(junk, 0, std::string(4096, 'x'));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string gap, damaged;  // a marked line's start, after the indentation; "" for none
  };
  const std::vector<Case> cases = {
      {{"check", root}, 3, "gap       2020-03-05T14:00:10Z", "no-index       0.0 s of    10 s  " + lost},
      {{"export", root, "--channel", "3", "--stream", "1", "--from", "2020-03-05T14:00:00", "--to",
        "2020-03-05T14:00:30", "-o", out + "/x.mp4", "--force"},
       3,  // the no-index file's footage is left out
       "gap       2020-03-05T14:00:10Z",
       "no-index   " + lost},
      {{"recover", junk, "-o", out + "/rec"}, 3, "", junk + ": not recovered (refused)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--color", "always"});
    kwtest::Result r = InPipe(args, {});
    ASSERT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_EQ(r.out.find(kGap + c.gap) != std::string::npos, !c.gap.empty()) << r.out;
    EXPECT_NE(r.out.find(kDamaged + c.damaged), std::string::npos) << r.out;
    // Every mark is closed on its own line.
    EXPECT_EQ(kwtest::Count(r.out, "\x1b"), 2 * (kwtest::Count(r.out, kGap) + kwtest::Count(r.out, kDamaged))) << r.out;
    EXPECT_EQ(kwtest::Count(r.out, "\x1b"), 2 * kwtest::Count(r.out, kReset + "\n")) << r.out;
    kwtest::Result plain = InPipe(c.args, {{"NO_COLOR", nullptr}});
    EXPECT_EQ(Steady(Plain(r.out)), Steady(plain.out));
  }
}
#endif

}  // namespace

#endif
