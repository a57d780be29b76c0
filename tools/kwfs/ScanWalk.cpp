// ScanWalk.cpp: the walk of the scan. Workers list and classify folders in
// the order they are found, running ahead of the walk's own thread, which
// takes each folder in, in tree order (depth first, names sorted), as soon
// as it is ready; then the collector (ScanCollector.h) fills the report.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "ScanCollector.h"
#include "WorkQueue.h"

namespace kwfs {
namespace {

void FillFileSystem(DiskReport& d) {
  std::error_code ec;
  auto sp = std::filesystem::space(std::filesystem::path(d.root), ec);
  if (ec) return;
  d.have_fs = true;
  d.fs_size = sp.capacity;
  d.fs_free = sp.available;
}

void Totals(ScanReport& r) {
  for (const StreamReport& s : r.streams) {
    r.files += s.files;
    r.bytes += s.bytes;
    r.recorded += s.recorded;
    r.gap_total += s.gap_total;
    r.overlap_total += s.overlap_total;
    if (s.spans.empty()) continue;
    if (r.first_start == 0 || s.first_start < r.first_start) r.first_start = s.first_start;
    if (s.last_end > r.last_end) r.last_end = s.last_end;
  }
  for (const PictureReport& p : r.pictures) {
    r.picture_files += p.files;
    r.picture_bytes += p.bytes;
  }
}


// Lists and classifies one folder and makes the jobs of its sub-folders.
void Prepare(Collector& c, Job& job) {
  job.listed = ListFolder(job.folder.path, job.folder);
  if (job.listed) c.Classify(job);
  job.folder.Close();
  for (const std::string& s : job.folder.folders) {
    auto child = std::make_unique<Job>();
    child->folder.path = JoinPath(job.folder.path, s);
    job.children.push_back(std::move(child));
  }
}

// Walks one root. Workers list and classify folders in the order they are
// found; this thread takes them in, in tree order, as each is ready.
bool WalkDisk(Collector& c, const std::string& root, unsigned workers, std::string& why) {
  auto top = std::make_unique<Job>();
  top->folder.path = root;
  // Workers take jobs from `to_list`; the walk's thread waits on `ready`
  // for the job it needs next.
  WorkQueue<Job*> to_list;
  std::atomic<size_t> outstanding{1};  // jobs made and not yet prepared
  std::mutex m;
  std::condition_variable ready;
  std::vector<std::thread> pool;
  if (workers) {
    to_list.Push(top.get());
    for (unsigned i = 0; i < workers; ++i)
      pool.emplace_back([&] {
        Job* job;
        while (to_list.Pop(job)) {
          Prepare(c, *job);
          outstanding += job->children.size();
          for (auto& ch : job->children) to_list.Push(ch.get());
          {
            std::lock_guard<std::mutex> lk(m);
            job->done = true;
          }
          ready.notify_all();
          if (--outstanding == 0) to_list.Close();
        }
      });
  }
  // Depth first, in sorted order; each job is released once taken in.
  bool ok = true, first = true;
  std::vector<std::unique_ptr<Job>> stack;
  stack.push_back(std::move(top));
  while (!stack.empty()) {
    std::unique_ptr<Job> job = std::move(stack.back());
    stack.pop_back();
    if (workers) {
      std::unique_lock<std::mutex> lk(m);
      ready.wait(lk, [&] { return job->done; });
    } else {
      Prepare(c, *job);
    }
    if (first && !job->listed) {  // the root itself: an error, not a warning
      why = job->folder.warning.substr(job->folder.warning.find(": ") + 2);
      ok = false;
      break;
    }
    first = false;
    c.Consume(*job);
    for (size_t i = job->children.size(); i-- > 0;) stack.push_back(std::move(job->children[i]));
  }
  for (std::thread& t : pool) t.join();
  return ok;
}

unsigned Workers() {
  unsigned n = Cores();
  // Workers wait in the kernel and for each other now and then: half as
  // many again as there are cores keeps the cores busy.
  return n <= 1 ? 0 : std::min(n + n / 2, 12u);
}

}  // namespace

unsigned Cores() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return (unsigned)CPU_COUNT(&set);
#endif
  return std::thread::hardware_concurrency();
}

bool RunScan(const ScanOptions& opt, ScanReport& r, std::string& err) {
  unsigned workers = Workers();
  Collector c(opt, r, workers ? std::max(1u, workers / 2) : 0);
  r.disks.resize(opt.roots.size());
  for (size_t i = 0; i < opt.roots.size(); ++i) {
    DiskReport& d = r.disks[i];
    d.number = (int)i + 1;
    d.root = opt.roots[i];
    c.BeginDisk(&d);
    std::string why;
    if (!WalkDisk(c, d.root, workers, why)) {
      err = "cannot read " + d.root + ": " + why;
      return false;
    }
    FillFileSystem(d);
  }
  c.Finish();
  Totals(r);
  return true;
}

}  // namespace kwfs
