// Recorded files to covered time: a descriptor list made from an
// IKWFileAVList under a base URI, then GetTimeRange, against copying the
// same records into a std::vector, sorting them by start and sweeping them
// into spans, in the same run.
//
// Input: 100,000 one-minute recordings of one channel in start order, each
// starting where the one before stopped (so they touch and join), with a
// five-minute gap after every 50 files: 2,000 spans. The typed list and its
// records are made beforehand; each iteration builds the descriptors (URIs
// included) and the spans from nothing and destroys them. The table at the
// end gives ns per file (best of five runs each) and our time as a multiple
// of the peer's.
#include <zeravure/zeravure.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kFiles = 100000;
constexpr int kFilesPerSpan = 50;
constexpr char kBase[] = "kwfs://10.1.2.3:8000/rec?ch=1";
constexpr PKTIME kOrigin = KWMakePKTime(2026, 1, 1, 0, 0, 0);

struct Input {
  std::vector<tag_KWFILEAVINFO> records;
  IKWFileAVList list;
};

Input* MakeInput() {
  auto* in = new Input;
  in->records.resize(kFiles);
  CKWTime at(&kOrigin, 0);
  for (int i = 0; i < kFiles; ++i) {
    tag_KWFILEAVINFO& r = in->records[i];
    r = tag_KWFILEAVINFO{};
    r.id.IDD = 1;
    r.id.IDB = static_cast<uint16_t>(i / 1000);
    r.id.IDC = 1;
    r.id.IDF = static_cast<uint16_t>(i);
    r.Length = 64u << 20;
    std::snprintf(r.CUID, sizeof r.CUID, "cam-%04d", i % 10000);
    r.TimeStart = at.GetTime();
    r.MSStart = at.GetMS();
    at += 60;
    r.TimeStop = at.GetTime();
    r.MSStop = at.GetMS();
    if ((i + 1) % kFilesPerSpan == 0) at += 300;
  }
  for (tag_KWFILEAVINFO& r : in->records) in->list.Add(&r);
  return in;
}

const Input& TheInput() {
  static const Input* in = MakeInput();
  return *in;
}

void DescriptorList(benchmark::State& state) {
  const Input& in = TheInput();
  for (auto _ : state) {
    CKWFileDescList descs;
    descs.Add(const_cast<IKWFileAVList*>(&in.list), kBase);
    CKWTimeRangeList spans;
    descs.GetTimeRange(&spans);
    benchmark::DoNotOptimize(spans.m_pRanges->m_nCount);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void VectorSortSweep(benchmark::State& state) {
  const Input& in = TheInput();
  const CKWTime origin(&kOrigin, 0);
  for (auto _ : state) {
    std::vector<tag_KWFILEAVINFO> files;
    files.reserve(in.list.GetCount());
    for (const CKWListNode* n = in.list.m_pHead; n != nullptr; n = n->pNext)
      files.push_back(*static_cast<const tag_KWFILEAVINFO*>(n->pData));
    std::stable_sort(files.begin(), files.end(), [](const tag_KWFILEAVINFO& a, const tag_KWFILEAVINFO& b) {
      return a.TimeStart != b.TimeStart ? a.TimeStart < b.TimeStart : a.MSStart < b.MSStart;
    });
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (const tag_KWFILEAVINFO& f : files) {
      const CKWTime s(&f.TimeStart, f.MSStart), e(&f.TimeStop, f.MSStop);
      const int64_t start = CKWTime::GetTimeSpan(s, origin), stop = CKWTime::GetTimeSpan(e, origin);
      if (stop <= start) continue;
      if (!spans.empty() && start <= spans.back().second) {
        spans.back().second = std::max(spans.back().second, stop);
      } else {
        spans.emplace_back(start, stop);
      }
    }
    benchmark::DoNotOptimize(spans.size());
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// Repeated, so that the table can take each side's best run: the machines
// are shared, and noise only ever adds time.
BENCHMARK(DescriptorList)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(VectorSortSweep)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Keeps each benchmark's best time per iteration for the table at the end.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        const double ns = r.real_accumulated_time * 1e9 / static_cast<double>(r.iterations);
        auto it = ns_.find(r.run_name.function_name);
        if (it == ns_.end() || ns < it->second) ns_[r.run_name.function_name] = ns;
      }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintTable() const {
    auto ours = ns_.find("DescriptorList"), peer = ns_.find("VectorSortSweep");
    if (ours == ns_.end() || peer == ns_.end()) return;
    std::printf("\n%-18s %12s\n", "path", "ns per file");
    std::printf("%-18s %12.1f\n", "descriptor list", ours->second / kFiles);
    std::printf("%-18s %12.1f\n", "vector sort+sweep", peer->second / kFiles);
    std::printf("ratio (ours / peer): %.2f\n", ours->second / peer->second);
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  // The repetitions of both sides run interleaved in random order, so that a
  // busy spell of the machine falls on both alike.
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave);
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable();
  benchmark::Shutdown();
  return 0;
}
