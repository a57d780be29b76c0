// Merging n time ranges into disjoint spans: CKWTimeRangeList against an
// interval set of right-open intervals [start, end + 1) and against sorting a
// vector and sweeping it once, in the same run.
//
// Inputs: one-minute recordings that follow each other with gaps of 0 to
// 999 ms (a gap of 0 touches, so about one in a thousand joins its
// neighbour), merged in ascending order (as recordings arrive), descending
// order and shuffled. Each iteration builds the spans from nothing and
// destroys them; the inputs are made beforehand, and the list and its peers
// read the same ranges. The table at the end gives ns per range and the
// peers' times as multiples of ours.
//
// The machine is shared and noisy, so unless told otherwise each benchmark
// runs 9 times, the repetitions of all of them shuffled together (so that a
// busy spell hits the list and its peers alike), and the table takes the
// medians.
#include <zeravure/KWTimeRangeList.h>

#include <benchmark/benchmark.h>
#include <boost/icl/interval_set.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

enum class Order { kAscending, kDescending, kShuffled };
const char* const kOrderNames[] = {"ascending", "descending", "shuffled"};
const int kSizes[] = {1000, 10000, 100000};

struct Input {
  std::vector<CKWTimeRange> ranges;             // for the list
  std::vector<std::pair<int64_t, int64_t>> ms;  // the same as [start, end] in ms, for the peers
};

Input MakeInput(int n, Order order) {
  std::mt19937_64 rng(1234567 + n);
  const PKTIME origin_packed = KWMakePKTime(2026, 1, 1, 0, 0, 0);
  const CKWTime origin(&origin_packed, 0);
  std::vector<std::pair<int64_t, int64_t>> ms;
  int64_t at = 0;
  for (int i = 0; i < n; ++i) {
    const int64_t tick = 60000;
    ms.emplace_back(at, at + tick);
    at += tick + static_cast<int64_t>(rng() % 1000);
  }
  if (order == Order::kDescending) std::reverse(ms.begin(), ms.end());
  if (order == Order::kShuffled) std::shuffle(ms.begin(), ms.end(), rng);
  Input in;
  in.ms = ms;
  for (const auto& s : ms) {
    CKWTime start = origin;
    for (int64_t left = s.first; left > 0; left -= 1000000000) {
      start.Add(static_cast<uint32_t>(std::min<int64_t>(left, 1000000000)));
    }
    in.ranges.emplace_back(start, s.second - s.first);
  }
  return in;
}

void Ours(benchmark::State& state, const Input* in) {
  for (auto _ : state) {
    CKWTimeRangeList list;
    for (const CKWTimeRange& r : in->ranges) list.Merge(&r);
    benchmark::DoNotOptimize(list.m_pRanges->m_nCount);
  }
}

using IntervalSet = boost::icl::interval_set<int64_t, std::less, boost::icl::right_open_interval<int64_t, std::less>>;

void IntervalSetPeer(benchmark::State& state, const Input* in) {
  for (auto _ : state) {
    IntervalSet set;
    for (const auto& s : in->ms) set.add(boost::icl::right_open_interval<int64_t>(s.first, s.second + 1));
    benchmark::DoNotOptimize(set.iterative_size());
  }
}

void SortSweepPeer(benchmark::State& state, const Input* in) {
  for (auto _ : state) {
    std::vector<std::pair<int64_t, int64_t>> v = in->ms;
    std::sort(v.begin(), v.end());
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const auto& s : v) {
      if (!out.empty() && s.first <= out.back().second) {
        out.back().second = std::max(out.back().second, s.second);
      } else {
        out.push_back(s);
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
}

// The base library's conversions that merging rests on, on the times of the
// largest input: a difference of two times, and a move by a tick.
void TimeSpan(benchmark::State& state, const Input* in) {
  size_t i = 0;
  const size_t n = in->ranges.size();
  for (auto _ : state) {
    benchmark::DoNotOptimize(CKWTime::GetTimeSpan(in->ranges[i].m_start, in->ranges[(i + 1) % n].m_start));
    i = (i + 1) % n;
  }
}

void TimeAdd(benchmark::State& state, const Input* in) {
  size_t i = 0;
  const size_t n = in->ranges.size();
  for (auto _ : state) {
    CKWTime t = in->ranges[i].m_start;
    t.Add(static_cast<uint32_t>(in->ranges[i].m_tick));
    benchmark::DoNotOptimize(t);
    i = (i + 1) % n;
  }
}

// Prints the usual console lines and keeps ns per range for the table.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions, the table takes each median; otherwise the one run.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const std::string name = run.run_name.str();
      const auto n = sizes_.find(name);
      if (n == sizes_.end() || (!median && medians_.count(name) != 0)) continue;
      if (median) medians_.insert(name);
      ns_per_range_[name] = run.GetAdjustedRealTime() / n->second;
    }
  }
  void Expect(const std::string& name, int n) { sizes_[name] = n; }
  void PrintTable() const {
    std::printf("\n%-10s %7s %10s %10s %10s %9s %9s\n", "order", "n", "list", "icl set", "sort+sweep", "icl/list",
                "sweep/list");
    for (const char* order : kOrderNames) {
      for (int n : kSizes) {
        const double ours = Get("list", order, n), icl = Get("icl", order, n), sweep = Get("sweep", order, n);
        std::printf("%-10s %7d %8.1fns %8.1fns %8.1fns %8.2fx %8.2fx\n", order, n, ours, icl, sweep, icl / ours,
                    sweep / ours);
      }
    }
  }
  static std::string Name(const char* who, const char* order, int n) {
    return std::string("merge/") + who + "/" + order + "/" + std::to_string(n);
  }

 private:
  double Get(const char* who, const char* order, int n) const {
    const auto it = ns_per_range_.find(Name(who, order, n));
    return it == ns_per_range_.end() ? 0.0 : it->second;
  }
  std::map<std::string, int> sizes_;
  std::map<std::string, double> ns_per_range_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  TableReporter reporter;
  std::vector<Input> inputs;
  inputs.reserve(9);
  for (int o = 0; o < 3; ++o) {
    for (int n : kSizes) {
      inputs.push_back(MakeInput(n, static_cast<Order>(o)));
      const Input* in = &inputs.back();
      const char* order = kOrderNames[o];
      // The three side by side, so that drift on a busy machine hits all alike.
      benchmark::RegisterBenchmark(TableReporter::Name("list", order, n).c_str(), Ours, in)
          ->Unit(benchmark::kNanosecond);
      benchmark::RegisterBenchmark(TableReporter::Name("icl", order, n).c_str(), IntervalSetPeer, in)
          ->Unit(benchmark::kNanosecond);
      benchmark::RegisterBenchmark(TableReporter::Name("sweep", order, n).c_str(), SortSweepPeer, in)
          ->Unit(benchmark::kNanosecond);
      for (const char* who : {"list", "icl", "sweep"}) reporter.Expect(TableReporter::Name(who, order, n), n);
    }
  }
  benchmark::RegisterBenchmark("time/GetTimeSpan", TimeSpan, &inputs[8])->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("time/Add", TimeAdd, &inputs[8])->Unit(benchmark::kNanosecond);
  // Defaults for a fair comparison; flags given on the command line win.
  std::vector<char*> args(argv, argv + argc);
  const auto given = [&](const char* flag) {
    for (int i = 1; i < argc; ++i) {
      if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    }
    return false;
  };
  static char repetitions[] = "--benchmark_repetitions=9";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char min_time[] = "--benchmark_min_time=0.1";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  if (!given("--benchmark_repetitions")) args.push_back(repetitions);
  if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleave);
  if (!given("--benchmark_min_time")) args.push_back(min_time);
  if (!given("--benchmark_report_aggregates_only")) args.push_back(aggregates);
  int n_args = static_cast<int>(args.size());
  args.push_back(nullptr);
  argc = n_args;
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable();
  benchmark::Shutdown();
  return 0;
}
