// kwfs check's cost per file against a bare loop that opens each file with
// libavformat and closes it, one thread, in the same run, on a tree that
// bench/check.sh makes (1,000 one-minute recordings).
//
//   bench_check [TREE] [--benchmark_... flags]
//
// Without a TREE it makes 100 one-minute recordings in a temporary folder
// first (about ten seconds), so that `make bench` needs nothing else.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/MediaCheck.h"
#include "media/MediaLog.h"
#include "Recgen.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

std::vector<std::string> g_files;

void BareOpen(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& f : g_files) {
      AVFormatContext* fmt = nullptr;
      if (avformat_open_input(&fmt, f.c_str(), nullptr, nullptr) == 0) avformat_close_input(&fmt);
      benchmark::DoNotOptimize(fmt);
    }
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)g_files.size());
}

void Judge(benchmark::State& state, kwfs::media::Level level) {
  kwfs::media::JudgeOptions opt;
  opt.level = level;
  int64_t ok = 0;
  for (auto _ : state) {
    for (const std::string& f : g_files) {
      const kwfs::media::MediaFacts facts = kwfs::media::JudgeFile(f, 60, opt);
      ok += facts.verdict == kwfs::media::Verdict::kOk;
    }
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)g_files.size());
  state.counters["ok_share"] = (double)ok / (double)(state.iterations() * (int64_t)g_files.size());
}

void JudgeDefault(benchmark::State& state) { Judge(state, kwfs::media::Level::kDefault); }
void JudgeRead(benchmark::State& state) { Judge(state, kwfs::media::Level::kRead); }

// Interleaved, so that the machine's moods fall on both alike.
BENCHMARK(BareOpen)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(JudgeDefault)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(JudgeRead)->Unit(benchmark::kMillisecond)->Repetitions(3);

// 100 one-minute recordings of one stream, as a recorder names them.
std::string MakeTree() {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / "kwfs-bench-check-100";
  if (fs::exists(root / ".complete")) return root.string();
  recgen::Recording r;
  r.start_ms = recgen::UtcMs(2020, 1, 1, 0, 0, 0);
  for (int i = 0; i < 100; ++i, r.start_ms += 60000) {
    const fs::path p = root / recgen::RecordingName(1, 1, r.start_ms, 60, 'T', true);
    fs::create_directories(p.parent_path());
    std::string err;
    if (!recgen::WriteRecording(p.string(), r, &err)) {
      std::fprintf(stderr, "bench_check: %s\n", err.c_str());
      std::exit(1);
    }
  }
  std::fclose(std::fopen((root / ".complete").string().c_str(), "w"));
  return root.string();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 2) {
    std::fprintf(stderr, "usage: bench_check [TREE] [--benchmark_... flags]\n");
    return 1;
  }
  const std::string tree = argc == 2 ? argv[1] : MakeTree();
  for (const auto& e : std::filesystem::recursive_directory_iterator(tree))
    if (e.is_regular_file() && e.path().extension() == ".mp4") g_files.push_back(e.path().string());
  std::sort(g_files.begin(), g_files.end());
  if (g_files.empty()) {
    std::fprintf(stderr, "bench_check: no .mp4 files below %s\n", tree.c_str());
    return 1;
  }
  kwfs::media::InstallMediaLog();  // the bare loop logs nowhere either
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
