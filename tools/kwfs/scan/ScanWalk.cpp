// ScanWalk.cpp: the walk of the scan. The folders and jobs still to take
// in are kept in tree order (depth first, names sorted); workers list and
// classify those at the front, at most a window of them ahead of the walk's
// own thread, which takes each in, in that order, as soon as it is ready
// (or does it itself when no worker has); then the collector
// (ScanCollector.h) fills the report. A large folder's files are split into
// jobs of their own, so that its names are classified on every worker.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "decode/RecordingName.h"
#include "scan/ScanCollector.h"
#include "watch/FolderCache.h"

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

// Files of one job: enough that a job is worth a hand-over, few enough that
// a folder of a million names is shared among the workers.
constexpr uint32_t kJobFiles = 2048;

// A folder to list, or a job of a listed folder to classify.
struct Unit {
  enum State : uint8_t { kWaiting, kRunning, kDone };
  State state = kWaiting;
  std::shared_ptr<Place> place;  // to list; null for a job of a listed folder
  Job job;
  // The folder's jobs not classified yet, shared by them: the last one done
  // lets the folder's descriptor go.
  std::shared_ptr<std::atomic<uint32_t>> left;
};

class Walker {
 public:
  Walker(const std::function<void(Job&)>& classify, unsigned workers) : classify_(classify), window_(8 + 4 * workers) {}

  bool Run(const std::string& root, unsigned workers, const std::function<void(Job&)>& consume, std::string& why) {
    units_.emplace_back();
    units_.back().place = Folder::Root(root);
    for (unsigned i = 0; i < workers; ++i) pool_.emplace_back([this] { Work(); });
    bool ok = true, first = true;
    std::unique_lock<std::mutex> lk(m_);
    while (!units_.empty()) {
      auto head = units_.begin();
      if (head->state == Unit::kWaiting) {  // no worker has come to it: do it here
        head->state = Unit::kRunning;
        lk.unlock();
        std::list<Unit> made = Do(*head);
        lk.lock();
        Done(head, made);
      }
      changed_.wait(lk, [&] { return head->state == Unit::kDone; });
      Unit u = std::move(*head);
      units_.pop_front();
      lk.unlock();
      changed_.notify_all();         // the window moved on
      if (first && !u.job.listed) {  // the root itself: an error, not a warning
        const std::string& w = u.job.folder->warning;
        why = w.substr(w.find(": ") + 2);
        ok = false;
        lk.lock();
        break;
      }
      first = false;
      consume(u.job);
      lk.lock();
    }
    stop_ = true;
    lk.unlock();
    changed_.notify_all();
    for (std::thread& t : pool_) t.join();
    return ok;
  }

 private:
  // Takes waiting units within the window, in tree order.
  void Work() {
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
      std::list<Unit>::iterator it;
      changed_.wait(lk, [&] { return stop_ || Next(it); });
      if (stop_) return;
      it->state = Unit::kRunning;
      lk.unlock();
      std::list<Unit> made = Do(*it);
      lk.lock();
      Done(it, made);
    }
  }

  bool Next(std::list<Unit>::iterator& out) {
    size_t n = 0;
    for (auto it = units_.begin(); it != units_.end() && n < window_; ++it, ++n)
      if (it->state == Unit::kWaiting) {
        out = it;
        return true;
      }
    return false;
  }

  // Runs a unit; a folder becomes its first job, and the units it makes
  // (its other jobs, then its sub-folders) are returned to follow it.
  std::list<Unit> Do(Unit& u) {
    std::list<Unit> made;
    if (u.place) {
      auto folder = std::make_shared<Folder>();
      u.job.listed = folder->List(std::move(u.place));
      u.place.reset();
      u.job.folder = folder;
      uint32_t n = u.job.listed ? (uint32_t)folder->files.size() : 0;
      u.job.end = std::min(n, kJobFiles);
      uint32_t jobs = 1;
      for (uint32_t b = kJobFiles; b < n; b += kJobFiles, ++jobs) {
        made.emplace_back();
        Job& j = made.back().job;
        j.folder = folder;
        j.begin = b;
        j.end = std::min(n, b + kJobFiles);
        j.first = false;
        j.listed = true;
      }
      u.left = std::make_shared<std::atomic<uint32_t>>(jobs);
      for (Unit& m : made) m.left = u.left;
      if (u.job.listed)
        for (size_t i = 0; i < folder->folders.size(); ++i) {
          made.emplace_back();
          made.back().place = folder->Sub(i);
        }
    }
    if (u.job.listed) classify_(u.job);
    if (--*u.left == 0) u.job.folder->ReleaseFiles();
    u.left.reset();
    return made;
  }

  void Done(std::list<Unit>::iterator it, std::list<Unit>& made) {
    it->state = Unit::kDone;
    units_.splice(std::next(it), made);
    changed_.notify_all();
  }

  const std::function<void(Job&)>& classify_;
  const size_t window_;  // units at the front that workers may take
  std::mutex m_;
  std::condition_variable changed_;
  std::list<Unit> units_;  // in tree order; the front is taken in next
  std::vector<std::thread> pool_;
  bool stop_ = false;
};

}  // namespace

// Cores this process may run on (a CPU set or container may allow fewer
// than the machine has).
unsigned Cores() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return (unsigned)CPU_COUNT(&set);
#endif
  return std::thread::hardware_concurrency();
}

bool WalkTree(const std::string& root, unsigned workers, const std::function<void(Job&)>& classify,
              const std::function<void(Job&)>& consume, std::string& why) {
  Walker w(classify, workers);
  return w.Run(root, workers, consume, why);
}

unsigned WalkWorkers() {
  unsigned n = Cores();
  // The walk's own thread takes jobs in and does what no worker has come
  // to; workers wait in the kernel now and then: as many workers as cores
  // keeps the cores busy. Past 8 they mostly contend for the same folders.
  return n <= 1 ? 0 : std::min(n, 8u);
}

namespace {

bool RecordingNamed(const FileEntry& e) {
  CKWFSMp4File f;
  RecordingName rn;
  return ParseRecordingName(e.name, e.size, 0, 1, f, rn);
}

}  // namespace

void ClassifyByLength(Job& job, const std::function<void(Item&, const FileEntry&, uint64_t)>& regular) {
  const Folder& folder = *job.folder;
  job.items.resize(job.end - job.begin);
  std::string unreadable;
  for (uint32_t i = job.begin; i < job.end; ++i) {
    Item& it = job.items[i - job.begin];
    it.index = i;
    it.kind = Item::kSkip;
    const FileEntry& e = folder.files[i];
    uint64_t length = 0;
    if (!e.special && folder.Length(e, &length, &unreadable)) {
      regular(it, e, length);
    } else if (!unreadable.empty()) {
      it.kind = Item::kUnreadable;
      job.unreadable.push_back(std::move(unreadable));
      unreadable.clear();
    } else if (RecordingNamed(e)) {
      it.kind = Item::kForeign;  // a recording name on no regular file: said, never read
    }
  }
}

bool ForEachFile(const std::string& root,
                 const std::function<void(const std::string& folder, const char* name, uint64_t length)>& take,
                 std::vector<std::string>& warnings, std::string& why) {
  // Lengths are read by the workers, while the folder is open for them.
  auto classify = [](Job& job) {
    ClassifyByLength(job, [](Item& it, const FileEntry&, uint64_t length) {
      it.kind = Item::kVideo;
      it.length = length;
    });
  };
  auto consume = [&](Job& job) {
    const Folder& folder = *job.folder;
    if (job.first && !folder.warning.empty()) warnings.push_back(folder.warning);
    size_t unreadable = 0;
    for (const Item& it : job.items) {
      const FileEntry& e = folder.files[it.index];
      if (it.kind == Item::kVideo) take(folder.path, e.name, it.length);
      if (it.kind == Item::kUnreadable)
        warnings.push_back("cannot read file " + JoinPath(folder.path, e.name) + ": " + job.unreadable[unreadable++]);
      if (it.kind == Item::kForeign)
        warnings.push_back(NotRegularFileText(JoinPath(folder.path, e.name)) + "; not read");
    }
  };
  return WalkTree(root, WalkWorkers(), classify, consume, why);
}

bool RunScan(const ScanOptions& opt, ScanReport& r, std::string& err) {
  unsigned workers = WalkWorkers();
  Collector c(opt, r);
  r.disks.resize(opt.roots.size());
  for (size_t i = 0; i < opt.roots.size(); ++i) {
    DiskReport& d = r.disks[i];
    d.number = (int)i + 1;
    d.root = opt.roots[i];
    c.BeginDisk(&d);
    std::string why;
    auto classify = [&c](Job& j) { c.Classify(j); };
    auto consume = [&c](Job& j) { c.Consume(j); };
    // A state kept between runs walks the tree itself, taking what has not
    // changed from what it kept (watch/FolderCache.h).
    int kept = opt.state ? opt.state->Walk(d.root, d.number, c, why) : -1;
    if (kept == 0 || (kept < 0 && !WalkTree(d.root, workers, classify, consume, why))) {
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
