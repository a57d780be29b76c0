// How long a kwfs run takes before any work, against find on the same empty
// folder, in the same run: each iteration starts the program as a process
// (posix_spawn, output to /dev/null) and waits for it. `kwfs scan` of an
// empty tree and `kwfs name` load none of the media libraries; `kwfs check`
// of the same empty tree is handed to the media program, against the media
// program started directly and, when KWFS_BEFORE names the bin folder of an
// earlier build (one program with every command), that build's check. Peak
// memory per run: bench/README.md. Each row runs for a second of wall time
// (the waiting parent uses almost no CPU time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

// A program of the bench build's bin folder (beside this one), or of
// KWFS_BIN.
std::string Program(const char* name) {
  if (const char* dir = getenv("KWFS_BIN")) return std::string(dir) + "/" + name;
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string self(buf, n > 0 ? (size_t)n : 0);
  return self.substr(0, self.rfind('/') + 1) + name;
}

std::string Kwfs() { return Program("kwfs"); }

const std::string& EmptyTree() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/kwfs-bench-start.XXXXXX";
    return std::string(mkdtemp(tmpl) ? tmpl : "/tmp");
  }();
  return dir;
}

void Run(benchmark::State& state, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot start the program");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&fa);
}

void BM_FindEmpty(benchmark::State& s) { Run(s, {"find", EmptyTree()}); }
void BM_KwfsScanEmpty(benchmark::State& s) { Run(s, {Kwfs(), "scan", EmptyTree()}); }
void BM_KwfsName(benchmark::State& s) { Run(s, {Kwfs(), "name", "C01S01-20200305T140000Z0600S-T.mp4"}); }
void BM_KwfsCheckEmpty(benchmark::State& s) { Run(s, {Kwfs(), "check", EmptyTree()}); }
void BM_MediaProgramCheckEmpty(benchmark::State& s) { Run(s, {Program("kwfs-media"), "check", EmptyTree()}); }
void BM_BeforeCheckEmpty(benchmark::State& s) {
  const char* dir = getenv("KWFS_BEFORE");
  if (!dir) {
    s.SkipWithError("KWFS_BEFORE names no earlier build");
    return;
  }
  Run(s, {std::string(dir) + "/kwfs", "check", EmptyTree()});
}

BENCHMARK(BM_FindEmpty)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_KwfsScanEmpty)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_KwfsName)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_KwfsCheckEmpty)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_MediaProgramCheckEmpty)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_BeforeCheckEmpty)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
