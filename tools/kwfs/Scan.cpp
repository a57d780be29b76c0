// The scan: recording names parsed into records, records into one typed list
// per channel and stream, the lists into descriptor lists under a base URI,
// and the descriptors' times merged into disjoint spans.
//
// Records are handled in batches per stream: a full batch goes through its
// descriptor list into the stream's time range list and is then released, so
// memory stays flat however large the tree. The walk is sorted, so a stream's
// records arrive in time order and every list places them in constant time.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#else
#include <sched.h>
#include <unistd.h>
#endif

#include <zeravure/zeravure.h>

#include "Names.h"
#include "Report.h"
#include "Walk.h"

namespace kwfs {
namespace {

constexpr size_t kBatch = 1024;
constexpr const char* kBaseUri = "kwfs://localhost/";

Ms ToMs(const CKWTime& t) {
  return FromCivil(t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(), t.GetMinute(), t.GetSecond(), t.GetMS());
}

bool TypeMatches(char want, int type) {
  switch (want) {
    case 0: return true;
    case 'T': return type == 1;
    case 'A': return type == 2;
    case 'M': return type == 4;
    case 'H': return type == 16;
    default: return type != 1 && type != 2 && type != 4 && type != 16;  // N
  }
}

// Records of one stream on their way into its spans. The records never
// move: the list holds pointers to them.
struct Batch {
  Batch() { recs.reserve(kBatch); }
  IKWFileAVList list;
  std::vector<tag_KWFILEAVINFO> recs;
};

// A stream's file as its overlaps need it: the time it covers and where it is.
struct FileSpan {
  Ms start, end;
  uint32_t folder;  // into Collector::folders_
  uint32_t name;    // offset of the zero-terminated name in StreamState::names
};

struct Files {
  uint64_t files = 0;
  uint64_t bytes = 0;
};

// What the walk keeps per stream. The batch, counts and buckets belong to the
// thread that takes folders in; the spans and overlaps to the stream's
// flusher (Flushers), which merges full batches in the order given.
struct StreamState {
  int channel = 0, stream = 0;
  std::unique_ptr<Batch> batch = std::make_unique<Batch>();
  uint64_t files = 0, bytes = 0;
  CKWTimeRangeList ranges;
  // Every file, for the overlaps: a disk of one day may come after a disk of
  // the next, so overlaps are found once the walk is done.
  std::vector<FileSpan> spans;
  std::string names;
  // Files and bytes by summary bucket, with the bucket last used.
  std::map<Ms, Files> buckets;
  Ms bucket_lo = 1, bucket_hi = 0;
  Files* bucket = nullptr;
};

struct PictureState {
  int channel = 0;
  IKWFilePICList list;
  std::vector<std::unique_ptr<tag_KWPIC>> batch;
  uint64_t files = 0, bytes = 0;
  bool have_time = false;
  Ms first = 0, last = 0;
};

// One file of a folder, classified by a worker.
struct Item {
  enum Kind : uint8_t { kSkip, kForeign, kVideo, kPicture };
  Kind kind = kSkip;
  uint32_t index = 0;  // into the folder's files
  Ms start = 0, end = 0;
  uint64_t length = 0;
  int channel = 0, stream = 0;
  union {
    tag_KWFILEAVINFO av;
    tag_KWPIC pic;
  };
  Item() { std::memset(&av, 0, sizeof av); }
};

// One folder of the walk: listed and classified by a worker, taken in by
// the walk's own thread in tree order (the folder's files, then each
// sub-folder in turn).
struct Job {
  Folder folder;
  std::vector<Item> items;
  std::vector<std::unique_ptr<Job>> children;
  bool listed = false;  // false: the folder could not be read at all
  bool done = false;
};

// A full batch: merges the descriptors' spans into the stream's time range
// list and releases the records.
void MergeBatch(StreamState& s, Batch& b) {
  CKWFileDescList descs(1);
  descs.Add(&b.list, kBaseUri);
  descs.GetTimeRange(&s.ranges);
  descs.RemoveAll();
  b.list.RemoveAll();
  b.recs.clear();
}

// Threads that merge full batches, each stream always on the same thread so
// that its batches are merged in the order they filled.
class Flushers {
 public:
  explicit Flushers(unsigned n) : lanes_(n) {
    for (Lane& l : lanes_) l.thread = std::thread([&l] { Run(l); });
  }
  ~Flushers() { Drain(); }

  void Submit(StreamState* s, std::unique_ptr<Batch> b) {
    Lane& l = lanes_[(size_t)(s->channel * 1000 + s->stream) % lanes_.size()];
    std::lock_guard<std::mutex> lk(l.m);
    l.work.emplace_back(s, std::move(b));
    l.cv.notify_one();
  }

  // Waits until every batch given is merged; no Submit after this.
  void Drain() {
    for (Lane& l : lanes_) {
      {
        std::lock_guard<std::mutex> lk(l.m);
        l.closing = true;
        l.cv.notify_one();
      }
      if (l.thread.joinable()) l.thread.join();
    }
  }

 private:
  struct Lane {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::pair<StreamState*, std::unique_ptr<Batch>>> work;
    bool closing = false;
    std::thread thread;
  };

  static void Run(Lane& l) {
    std::unique_lock<std::mutex> lk(l.m);
    for (;;) {
      l.cv.wait(lk, [&] { return !l.work.empty() || l.closing; });
      if (l.work.empty()) return;
      auto item = std::move(l.work.front());
      l.work.pop_front();
      lk.unlock();
      MergeBatch(*item.first, *item.second);
      item.second.reset();
      lk.lock();
    }
  }

  std::vector<Lane> lanes_;
};

class Collector {
 public:
  Collector(const ScanOptions& opt, ScanReport& r, unsigned flushers) : opt_(opt), r_(r) {
    if (flushers) flushers_ = std::make_unique<Flushers>(flushers);
#if defined(_WIN32)
    tty_ = opt.progress && _isatty(2);
#else
    tty_ = opt.progress && isatty(2);
#endif
    t0_ = std::chrono::steady_clock::now();
  }

  void BeginDisk(DiskReport* d) { disk_ = d; }

  // Parses the names of a folder into records: the part of the scan that
  // runs on several threads. Only names that begin like a recording name
  // are measured.
  void Classify(Job& job) const {
    const std::vector<FileEntry>& files = job.folder.files;
    job.items.resize(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      const FileEntry& e = files[i];
      Item& it = job.items[i];
      it.index = (uint32_t)i;
      it.kind = Item::kSkip;
      if (e.name[0] != 'C' && !e.link) {
        it.kind = Item::kForeign;
        continue;
      }
      uint64_t length = 0;
      if (!Length(job.folder, e, &length)) continue;  // a link to no file, or gone meanwhile
      IRMFileInfo info(e.name.c_str(), length);
      CKWFSMp4File f;
      CKWTime st, ed;
      if (f.Create(info, disk_->number)) f.GetTimeSt(st);
      if (st.IsEmpty() || !TimeProblem(e.name.c_str(), st).empty()) {
        it.kind = Item::kForeign;
        continue;
      }
      if (!Selected(f)) continue;
      f.GetTimeEd(ed);
      it.start = ToMs(st);
      it.end = std::max(it.start, ToMs(ed));
      it.length = length;
      it.channel = f.GetChn() + 1;
      it.stream = f.GetStream() + 1;
      if (f.IsAvfile()) {
        if (!InWindow(it.start, it.end)) continue;
        f.Setup(&it.av);
        it.kind = Item::kVideo;
      } else {
        it.end = it.start;
        if (!InWindow(it.start, it.start)) continue;
        std::memset(&it.pic, 0, sizeof it.pic);
        f.Setup(&it.pic);
        it.kind = Item::kPicture;
      }
    }
  }

  // Takes a classified folder into the lists, in walk order.
  void Consume(Job& job) {
    if (!job.folder.warning.empty()) r_.warnings.push_back(job.folder.warning);
    uint32_t folder = (uint32_t)folders_.size();
    bool named = false;  // the folder is in folders_
    for (Item& it : job.items) {
      Tick();
      const std::string& name = job.folder.files[it.index].name;
      switch (it.kind) {
        case Item::kSkip: continue;
        case Item::kForeign: Foreign(job.folder.path, name); continue;
        case Item::kVideo:
          if (!named) folders_.push_back(job.folder.path);
          named = true;
          AddVideo(it, folder, name);
          break;
        case Item::kPicture: AddPicture(it); break;
      }
      disk_->files++;
      disk_->bytes += it.length;
      if (disk_->first_start == 0 || it.start < disk_->first_start) disk_->first_start = it.start;
      if (it.end > disk_->last_end) disk_->last_end = it.end;
    }
  }

  void Finish() {
    if (tty_) fprintf(stderr, "\r\033[K");
    for (auto& kv : streams_) Flush(*kv.second);
    if (flushers_) flushers_->Drain();
    for (auto& kv : streams_) {
      StreamState& s = *kv.second;
      StreamReport out;
      out.channel = s.channel;
      out.stream = s.stream;
      out.files = s.files;
      out.bytes = s.bytes;
      out.overlaps = Overlaps(s);
      std::vector<std::pair<Ms, std::pair<uint64_t, uint64_t>>> fb;
      for (auto& b : s.buckets) fb.push_back({b.first, {b.second.files, b.second.bytes}});
      FinishStream(opt_, out, SpansOf(s.ranges), fb);
      r_.streams.push_back(std::move(out));
    }
    for (auto& kv : pictures_) {
      PictureState& p = *kv.second;
      Flush(p);
      PictureReport out;
      out.channel = p.channel;
      out.files = p.files;
      out.bytes = p.bytes;
      out.first = p.first;
      out.last = p.last;
      r_.pictures.push_back(out);
    }
  }

 private:
  bool Selected(CKWFSMp4File& f) const {
    if (opt_.channel && f.GetChn() + 1 != opt_.channel) return false;
    if (opt_.stream && f.GetStream() + 1 != opt_.stream) return false;
    return TypeMatches(opt_.type, f.GetRecType());
  }

  bool InWindow(Ms s, Ms e) const {
    if (opt_.have_from && e < opt_.from) return false;
    if (opt_.have_to && s > opt_.to) return false;
    return true;
  }

  void Foreign(const std::string& folder, const std::string& name) {
    r_.unparsed++;
    if (r_.unparsed_first.size() < 10) r_.unparsed_first.push_back(JoinPath(folder, name));
  }

  void AddVideo(const Item& it, uint32_t folder, const std::string& name) {
    int key = it.channel * 1000 + it.stream;
    auto& slot = streams_[key];
    if (!slot) {
      slot = std::make_unique<StreamState>();
      slot->channel = it.channel;
      slot->stream = it.stream;
    }
    StreamState& s = *slot;
    s.batch->recs.push_back(it.av);
    s.batch->list.Add(&s.batch->recs.back());
    s.spans.push_back({it.start, it.end, folder, (uint32_t)s.names.size()});
    s.names.append(name.c_str(), name.size() + 1);
    s.files++;
    s.bytes += it.length;
    if (opt_.summary != SummaryKind::kNone) CountInBucket(s, it.start, it.length);
    if (s.batch->recs.size() >= kBatch) Flush(s);
  }

  void AddPicture(const Item& it) {
    auto& slot = pictures_[it.channel];
    if (!slot) {
      slot = std::make_unique<PictureState>();
      slot->channel = it.channel;
    }
    PictureState& p = *slot;
    auto rec = std::make_unique<tag_KWPIC>(it.pic);
    p.list.Add(rec.get());
    p.batch.push_back(std::move(rec));
    p.bytes += it.length;
    if (p.batch.size() >= kBatch) Flush(p);
  }

  void CountInBucket(StreamState& s, Ms t, uint64_t length) {
    if (!(t >= s.bucket_lo && t < s.bucket_hi)) {
      bool day = opt_.summary == SummaryKind::kDay;
      s.bucket_lo = day ? opt_.zone.DayStart(t) : opt_.zone.HourStart(t);
      s.bucket_hi = day ? opt_.zone.NextDayStart(t) : opt_.zone.NextHourStart(t);
      s.bucket = &s.buckets[s.bucket_lo];
    }
    s.bucket->files++;
    s.bucket->bytes += length;
  }

  void Flush(StreamState& s) {
    if (s.batch->recs.empty()) return;
    std::unique_ptr<Batch> full = std::move(s.batch);
    s.batch = std::make_unique<Batch>();
    if (flushers_) flushers_->Submit(&s, std::move(full));
    else MergeBatch(s, *full);
  }

  void Flush(PictureState& p) {
    if (p.batch.empty()) return;
    CKWFileDescList descs(1);
    descs.Add(&p.list, kBaseUri);
    p.files += descs.GetCount();
    if (descs.GetHead()) {
      Ms first = ToMs(*descs.GetHead()->GetTimeS());
      Ms last = ToMs(*descs.GetTail()->GetTimeS());
      if (!p.have_time || first < p.first) p.first = first;
      if (!p.have_time || last > p.last) p.last = last;
      p.have_time = true;
    }
    descs.RemoveAll();
    p.list.RemoveAll();
    p.batch.clear();
  }

  // Files that cover time an earlier-starting file already covers, each with
  // the file that reached furthest before it; releases the stream's file list.
  std::vector<Overlap> Overlaps(StreamState& s) const {
    std::vector<Overlap> out;
    std::stable_sort(s.spans.begin(), s.spans.end(),
                     [](const FileSpan& a, const FileSpan& b) { return a.start < b.start; });
    auto path = [&](const FileSpan& f) { return JoinPath(folders_[f.folder], s.names.c_str() + f.name); };
    const FileSpan* reach = nullptr;
    for (const FileSpan& f : s.spans) {
      if (reach && f.start < reach->end && f.end > f.start)
        out.push_back({{f.start, std::min(f.end, reach->end)}, path(*reach), path(f)});
      if (!reach || f.end > reach->end) reach = &f;
    }
    std::vector<FileSpan>().swap(s.spans);
    std::string().swap(s.names);
    return out;
  }

  static std::vector<Span> SpansOf(CKWTimeRangeList& ranges) {
    std::vector<Span> out;
    for (auto* n = ranges.m_pRanges->m_pHead; n; n = n->pNext) {
      CKWTimeRange* r = n->pData;
      Ms a = ToMs(*r->GetTimeS());
      out.push_back({a, a + r->GetTickMS()});
    }
    return out;
  }

  void Tick() {
    if (!tty_ || (++seen_ & 4095) != 0) return;
    auto now = std::chrono::steady_clock::now();
    double secs = std::chrono::duration<double>(now - t0_).count();
    if (secs - last_shown_ < 0.2) return;
    last_shown_ = secs;
    fprintf(stderr, "\rscanning: %llu files, %.0f files/s\033[K", (unsigned long long)seen_,
            secs > 0 ? seen_ / secs : 0.0);
  }

  const ScanOptions& opt_;
  ScanReport& r_;
  DiskReport* disk_ = nullptr;
  std::map<int, std::unique_ptr<StreamState>> streams_;
  std::map<int, std::unique_ptr<PictureState>> pictures_;
  std::unique_ptr<Flushers> flushers_;  // null: batches are merged on the calling thread
  std::vector<std::string> folders_;    // the folders that hold videos, for overlap paths
  bool tty_ = false;
  uint64_t seen_ = 0;
  double last_shown_ = 0;
  std::chrono::steady_clock::time_point t0_;
};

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
  std::mutex m;
  std::condition_variable changed;
  std::deque<Job*> ready_to_list;
  size_t outstanding = 0;  // jobs made and not yet prepared
  std::vector<std::thread> pool;
  if (workers) {
    ready_to_list.push_back(top.get());
    outstanding = 1;
    for (unsigned i = 0; i < workers; ++i)
      pool.emplace_back([&] {
        std::unique_lock<std::mutex> lk(m);
        for (;;) {
          changed.wait(lk, [&] { return !ready_to_list.empty() || outstanding == 0; });
          if (ready_to_list.empty()) return;
          Job* job = ready_to_list.front();
          ready_to_list.pop_front();
          lk.unlock();
          Prepare(c, *job);
          lk.lock();
          for (auto& ch : job->children) ready_to_list.push_back(ch.get());
          outstanding += job->children.size();
          --outstanding;
          job->done = true;
          changed.notify_all();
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
      changed.wait(lk, [&] { return job->done; });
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

// Cores this process may run on (a CPU set or container may allow fewer
// than the machine has).
unsigned Cores() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return (unsigned)CPU_COUNT(&set);
#endif
  return std::thread::hardware_concurrency();
}

unsigned Workers() {
  unsigned n = Cores();
  // Workers wait in the kernel and for each other now and then: half as
  // many again as there are cores keeps the cores busy.
  return n <= 1 ? 0 : std::min(n + n / 2, 12u);
}

}  // namespace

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
