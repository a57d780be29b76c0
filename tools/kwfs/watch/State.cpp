// State.cpp: the state between runs in SQLite (State.h).
#include "watch/State.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "decode/RecordingName.h"
#include "fs/Walk.h"
#include "scan/ScanCollector.h"

namespace kwfs {
namespace {

constexpr int kApplicationId = 0x6b776673;  // "kwfs"
constexpr int kSchema = 2;
// Folders and files changed this close to the run are kept, but read again
// next time: a change within the same tick of the clock would not show.
constexpr int64_t kSettleNs = 5LL * 1000000000;
// Folders holding footage this close to their disk's newest end are read
// again every run: files there still grow.
constexpr Ms kNewest = 2 * kHour;
// The files of folders holding footage this close to their disk's newest
// end are looked at again every run (a stat each): a recorder rewrites its
// newest files in place when it closes them, or repairs them when it starts
// again after a power cut, and that changes no folder.
constexpr Ms kRecent = 6 * kHour;

// How the files of a folder are laid out in its blob: a change of the
// layout (another build of the tool) makes every kept folder be read again.
std::string Layout() { return std::string("files-3 ") + (1 == *(const unsigned char*)"\1\0" ? "le" : "be"); }

template <class T>
void Put(std::string& b, const T& v) {
  b.append((const char*)&v, sizeof v);
}

void PutName(std::string& b, const char* name, size_t size) {
  Put(b, (uint32_t)size);
  b.append(name, size);
}

struct Cursor {
  const char* p;
  const char* end;
  template <class T>
  bool Get(T& v) {
    if ((size_t)(end - p) < sizeof v) return false;
    memcpy(&v, p, sizeof v);
    p += sizeof v;
    return true;
  }
  bool GetName(std::string& out) {
    uint32_t n;
    if (!Get(n) || (size_t)(end - p) < n) return false;
    out.assign(p, n);
    p += n;
    return true;
  }
};

// The type letters of a name as the builders write it, or 0 for another name.
bool PlainLetter(uint8_t l) { return l == 0 || l == 'T' || l == 'A' || l == 'M' || l == 'H' || l == 'N'; }

// PKTIME holds the years 2000 to 2063: a file outside them is not kept, its
// folder is read every time.
constexpr Ms kFirstKept = 946684800000LL, kLastKept = 2966371200000LL;

// Numbers as 7 bits a byte, low first, the high bit saying more follow;
// signed ones zigzagged first, so a small step either way is one byte.
void PutVar(std::string& b, uint64_t v) {
  while (v >= 0x80) {
    b += (char)(uint8_t)(v | 0x80);
    v >>= 7;
  }
  b += (char)(uint8_t)v;
}

bool GetVar(Cursor& c, uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (c.p >= c.end) return false;
    uint8_t byte = (uint8_t)*c.p++;
    v |= (uint64_t)(byte & 0x7f) << shift;
    if (!(byte & 0x80)) return true;
  }
  return false;
}

// A file's start is kept as the step from the start of the file before it
// in the folder (`prev`): one file a minute is three bytes.
void Encode(const Item& it, const FileEntry& name, Ms& prev, std::string& b) {
  const bool timed = it.kind == Item::kVideo || it.kind == Item::kPicture;
  Put(b, (uint8_t)(it.kind | (timed && it.regular ? 0x10 : 0)));
  if (!timed) return PutName(b, name.name, name.size);
  Put(b, it.letter);
  PutVar(b, (uint64_t)it.channel);
  PutVar(b, (uint64_t)it.stream);
  const int64_t step = it.start - prev;
  PutVar(b, ((uint64_t)step << 1) ^ (uint64_t)(step >> 63));
  prev = it.start;
  PutVar(b, (uint64_t)(it.end - it.start));
  PutVar(b, it.length);
  if (!it.letter) PutName(b, name.name, name.size);
}

bool Decode(Cursor& c, Ms& prev, StoredFile& f) {
  uint8_t head;
  uint64_t ch, st, step, length_ms;
  if (!c.Get(head)) return false;
  f.kind = (Item::Kind)(head & 0x0f);
  f.name.clear();
  if (f.kind == Item::kForeign) return c.GetName(f.name);
  if (f.kind != Item::kVideo && f.kind != Item::kPicture) return false;
  if (!c.Get(f.letter) || !GetVar(c, ch) || !GetVar(c, st) || !GetVar(c, step) || !GetVar(c, length_ms) ||
      !GetVar(c, f.length))
    return false;
  f.regular = (head & 0x10) != 0;
  f.start = prev + (int64_t)((step >> 1) ^ (~(step & 1) + 1));
  prev = f.start;
  if (ch < 1 || ch > 256 || st < 1 || st > 256 || f.start < kFirstKept || f.start > kLastKept ||
      length_ms > UINT32_MAX || !PlainLetter(f.letter))
    return false;
  f.channel = (int)ch;
  f.stream = (int)st;
  f.end = f.start + (Ms)length_ms;
  return f.letter || c.GetName(f.name);
}

// What the report needs of a folder's files when none of them is shown
// (Collector::TakeSummary), from the same files TakeStored would take.
StoredSummary Summarize(const std::vector<StoredFile>& files) {
  StoredSummary sum;
  std::map<std::pair<int, int>, size_t> streams;
  std::map<int, size_t> pictures;
  std::vector<Ms> reach;
  for (const StoredFile& f : files) {
    if (f.kind == Item::kForeign) {
      sum.foreign++;
      continue;
    }
    if (f.kind == Item::kVideo) {
      auto at = streams.emplace(std::make_pair(f.channel, f.stream), sum.streams.size());
      if (at.second) {
        sum.streams.emplace_back();
        sum.streams.back().channel = f.channel;
        sum.streams.back().stream = f.stream;
        sum.streams.back().extent = {f.start, f.end};
        reach.push_back(INT64_MIN);
      }
      StoredSummary::Stream& x = sum.streams[at.first->second];
      Ms& r = reach[at.first->second];
      x.files++;
      x.bytes += f.length;
      x.extent.start = std::min(x.extent.start, f.start);
      x.extent.end = std::max(x.extent.end, f.end);
      if (f.start < r) x.overlaps = true;  // in walk order: an overlap, or out of time order
      r = std::max(r, f.end);
      if (!x.spans.empty() && f.start <= x.spans.back().end && f.start >= x.spans.back().start)
        x.spans.back().end = std::max(x.spans.back().end, f.end);
      else
        x.spans.push_back({f.start, f.end});
    } else {
      auto at = pictures.emplace(f.channel, sum.pictures.size());
      if (at.second) {
        sum.pictures.emplace_back();
        sum.pictures.back().channel = f.channel;
        sum.pictures.back().first = sum.pictures.back().last = f.start;
      }
      StoredSummary::Pictures& x = sum.pictures[at.first->second];
      x.files++;
      x.bytes += f.length;
      x.first = std::min(x.first, f.start);
      x.last = std::max(x.last, f.start);
    }
  }
  return sum;
}

void PutSummary(std::string& b, const StoredSummary& sum) {
  PutVar(b, sum.streams.size());
  for (const StoredSummary::Stream& x : sum.streams) {
    PutVar(b, (uint64_t)x.channel);
    PutVar(b, (uint64_t)x.stream);
    PutVar(b, x.files);
    PutVar(b, x.bytes);
    PutVar(b, x.overlaps ? 1 : 0);
    PutVar(b, (uint64_t)x.extent.start);
    PutVar(b, (uint64_t)(x.extent.end - x.extent.start));
    PutVar(b, x.spans.size());
    for (const Span& y : x.spans) {
      PutVar(b, (uint64_t)(y.start - x.extent.start));
      PutVar(b, (uint64_t)(y.end - y.start));
    }
  }
  PutVar(b, sum.pictures.size());
  for (const StoredSummary::Pictures& x : sum.pictures) {
    PutVar(b, (uint64_t)x.channel);
    PutVar(b, x.files);
    PutVar(b, x.bytes);
    PutVar(b, (uint64_t)x.first);
    PutVar(b, (uint64_t)(x.last - x.first));
  }
  PutVar(b, sum.foreign);
}

// False for a summary that does not read back whole, or holds what no
// folder could (the folder is then read).
bool GetSummary(const std::string& blob, StoredSummary& sum) {
  Cursor c{blob.data(), blob.data() + blob.size()};
  uint64_t n, v[8];
  auto get = [&](int k) {
    for (int i = 0; i < k; ++i)
      if (!GetVar(c, v[i])) return false;
    return true;
  };
  auto time_ok = [](uint64_t t, uint64_t len) {
    return t >= (uint64_t)kFirstKept && t <= (uint64_t)kLastKept && len <= (uint64_t)(kLastKept - kFirstKept);
  };
  sum = StoredSummary{};
  if (!GetVar(c, n) || n > 65536) return false;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t spans;
    if (!get(7) || !GetVar(c, spans) || v[0] < 1 || v[0] > 256 || v[1] < 1 || v[1] > 256 || v[4] > 1 ||
        !time_ok(v[5], v[6]) || v[6] == 0 || v[2] == 0 || spans == 0 || spans > v[2])
      return false;
    StoredSummary::Stream x;
    x.channel = (int)v[0];
    x.stream = (int)v[1];
    x.files = v[2];
    x.bytes = v[3];
    x.overlaps = v[4] != 0;
    x.extent = {(Ms)v[5], (Ms)(v[5] + v[6])};
    for (uint64_t k = 0; k < spans; ++k) {
      if (!get(2) || v[0] + v[1] > (uint64_t)x.extent.Length()) return false;
      x.spans.push_back({x.extent.start + (Ms)v[0], x.extent.start + (Ms)(v[0] + v[1])});
    }
    sum.streams.push_back(std::move(x));
  }
  if (!GetVar(c, n) || n > 256) return false;
  for (uint64_t i = 0; i < n; ++i) {
    if (!get(5) || v[0] < 1 || v[0] > 256 || v[1] == 0 || !time_ok(v[3], v[4])) return false;
    sum.pictures.push_back({(int)v[0], v[1], v[2], (Ms)v[3], (Ms)(v[3] + v[4])});
  }
  return GetVar(c, sum.foreign) && c.p == c.end;
}

struct FolderRow {
  Folder::Stamp stamp;
  bool reread = false;
  std::string files;    // Encode of every file taken, in the folder's order (only of folders read)
  std::string summary;  // PutSummary of them
  std::string subs;     // the sub-folders' names, in the walk's order
  Ms newest = 0;        // the latest end of its videos (from the summary)
};

struct FileKey {
  uint64_t dev = 0, ino = 0;
  int level = 0;
  bool operator==(const FileKey& o) const { return dev == o.dev && ino == o.ino && level == o.level; }
};
struct FileKeyHash {
  size_t operator()(const FileKey& k) const {
    return std::hash<uint64_t>()(k.dev * 1000003u ^ k.ino) ^ (size_t)k.level;
  }
};
struct FileRow {
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t named_ms = 0;
  double tolerance_s = 0;
  FileMemo memo;
  bool met = false;  // a file of this identity was met in this run
};
// What the check learnt of file i of this run.
struct FileSeen {
  bool known = false;  // stat gave its identity
  bool settled = false;
  bool judged = false;
  FileKey key;
  FileRow row;
  FileRow* kept = nullptr;  // the state's row of the same identity
};

std::string FolderKey(int disk, const std::string& path) { return std::to_string(disk) + '\n' + path; }

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class Db {
 public:
  ~Db() {
    if (db_) sqlite3_close_v2(db_);
  }
  sqlite3* db_ = nullptr;
  std::string Error() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }
  bool Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  bool Int(const char* sql, int64_t& out) {
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW;
    if (ok) out = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return ok;
  }
};

class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) == SQLITE_OK; }
  ~Stmt() { sqlite3_finalize(st_); }
  bool ok_ = false;
  sqlite3_stmt* st_ = nullptr;
};

class SqliteState : public ScanState {
 public:
  std::string path_;
  Db db_;
  std::string roots_, key_;
  bool reset_folders_ = false, reset_files_ = false, other_tree_ = false;
  int64_t started_ns_ = NowNs();
  std::unordered_map<std::string, FolderRow> folders_;  // as loaded; only read during the run
  std::unordered_map<FileKey, FileRow, FileKeyHash> files_;
  // What this run read: the folders read (encoded), those taken from the
  // state, per disk the newest end met.
  std::unordered_map<std::string, FolderRow> read_;
  std::vector<std::string> kept_;
  std::unordered_map<int, Ms> newest_;
  std::string keeping_;  // the folder whose jobs are being kept, and its row
  FolderRow* row_ = nullptr;
  Ms prev_ = 0;  // the start of the last file encoded into it
  std::vector<FileSeen> seen_;
  std::unique_ptr<Stmt> fetch_;
  uint64_t folders_read_ = 0, folders_recalled_ = 0;
  std::vector<StoredFile> taken_;            // a folder's files taken from the state, room reused
  bool check_ = false;                       // the check's run: every file is stat'ed anyway
  std::unordered_map<int, Ms> kept_newest_;  // per disk the latest end the state holds
  std::vector<std::string> tokens_;          // folders taken by their summary
  // The check: the identity of the files of kept folders, as the walk found
  // them, by the hash of their path.
  struct Seen {
    uint64_t hash, dev, ino, size;
    int64_t mtime_ns;
  };
  // An open table by hash (0: a free place; a hash met twice is dropped).
  std::vector<Seen> stats_;
  uint64_t stats_mask_ = 0;

  void TableOfStats(const std::vector<Seen>& all) {
    size_t n = 16;
    while (n < all.size() * 2) n *= 2;
    stats_.assign(n, Seen{0, 0, 0, 0, 0});
    stats_mask_ = n - 1;
    for (Seen x : all) {
      x.hash |= 1;  // never 0
      size_t at = x.hash & stats_mask_;
      while (stats_[at].hash && stats_[at].hash != x.hash) at = (at + 1) & stats_mask_;
      if (stats_[at].hash == x.hash)
        stats_[at].dev = stats_[at].ino = 0;  // two paths of one hash: neither is taken
      else
        stats_[at] = x;
    }
  }

  const Seen* StatOf(const std::string& path) const {
    if (stats_.empty()) return nullptr;
    const uint64_t hash = PathHash(path) | 1;
    for (size_t at = hash & stats_mask_; stats_[at].hash; at = (at + 1) & stats_mask_)
      if (stats_[at].hash == hash) return stats_[at].dev || stats_[at].ino ? &stats_[at] : nullptr;
    return nullptr;
  }

  bool Load(std::string& why) {
    {
      Stmt q(db_.db_, "SELECT key, value FROM meta");
      if (!q.ok_) return (why = db_.Error(), false);
      std::string roots, key, layout;
      uint64_t judgements = 0;
      int rc;
      while ((rc = sqlite3_step(q.st_)) == SQLITE_ROW) {
        std::string k = (const char*)sqlite3_column_text(q.st_, 0), v = (const char*)sqlite3_column_text(q.st_, 1);
        if (k == "roots") roots = v;
        if (k == "selection") key = v;
        if (k == "layout") layout = v;
        if (k == "judgements") judgements = strtoull(v.c_str(), nullptr, 10);
      }
      if (rc != SQLITE_DONE) return (why = db_.Error(), false);
      reset_folders_ = roots != roots_ || key != key_ || layout != Layout();
      reset_files_ = roots != roots_;
      if (!reset_files_) files_.reserve((size_t)std::min<uint64_t>(judgements, 1u << 26));
      other_tree_ = !roots.empty() && roots != roots_;
    }
    if (!reset_folders_) {
      Stmt q(db_.db_, "SELECT disk, path, dev, ino, mtime, ctime, reread, summary, subs FROM folders");
      if (!q.ok_) return (why = db_.Error(), false);
      int rc;
      while ((rc = sqlite3_step(q.st_)) == SQLITE_ROW) {
        FolderRow row;
        std::string path((const char*)sqlite3_column_blob(q.st_, 1), (size_t)sqlite3_column_bytes(q.st_, 1));
        row.stamp.dev = (uint64_t)sqlite3_column_int64(q.st_, 2);
        row.stamp.ino = (uint64_t)sqlite3_column_int64(q.st_, 3);
        row.stamp.mtime_ns = sqlite3_column_int64(q.st_, 4);
        row.stamp.ctime_ns = sqlite3_column_int64(q.st_, 5);
        row.reread = sqlite3_column_int64(q.st_, 6) != 0;
        const void* b = sqlite3_column_blob(q.st_, 7);
        row.summary.assign((const char*)b, (size_t)sqlite3_column_bytes(q.st_, 7));
        b = sqlite3_column_blob(q.st_, 8);
        row.subs.assign((const char*)b, (size_t)sqlite3_column_bytes(q.st_, 8));
        const int disk = (int)sqlite3_column_int64(q.st_, 0);
        StoredSummary sum;
        if (GetSummary(row.summary, sum)) {
          for (const StoredSummary::Stream& x : sum.streams) row.newest = std::max(row.newest, x.extent.end);
          Ms& newest = kept_newest_[disk];
          newest = std::max(newest, row.newest);
          for (const StoredSummary::Pictures& x : sum.pictures) row.newest = std::max(row.newest, x.last);
        }
        folders_[FolderKey(disk, path)] = std::move(row);
      }
      if (rc != SQLITE_DONE) return (why = db_.Error(), false);
    }
    if (!reset_files_) {
      Stmt q(
          db_.db_,
          "SELECT dev, ino, level, size, mtime, named, tolerance, verdict, playable, duration, bytes, reason, codec, "
          "width, height, fps_num, fps_den, audio FROM files");
      if (!q.ok_) return (why = db_.Error(), false);
      int rc;
      while ((rc = sqlite3_step(q.st_)) == SQLITE_ROW) {
        FileKey k{(uint64_t)sqlite3_column_int64(q.st_, 0), (uint64_t)sqlite3_column_int64(q.st_, 1),
                  (int)sqlite3_column_int64(q.st_, 2)};
        FileRow r;
        r.size = (uint64_t)sqlite3_column_int64(q.st_, 3);
        r.mtime_ns = sqlite3_column_int64(q.st_, 4);
        r.named_ms = sqlite3_column_int64(q.st_, 5);
        r.tolerance_s = sqlite3_column_double(q.st_, 6);
        r.memo.verdict = (int)sqlite3_column_int64(q.st_, 7);
        r.memo.playable_s = sqlite3_column_double(q.st_, 8);
        r.memo.duration_s = sqlite3_column_double(q.st_, 9);
        r.memo.bytes = (uint64_t)sqlite3_column_int64(q.st_, 10);
        auto text = [&](int c) {
          const unsigned char* t = sqlite3_column_text(q.st_, c);
          return t ? std::string((const char*)t) : std::string();
        };
        r.memo.reason = text(11);
        r.memo.codec = text(12);
        r.memo.width = (int)sqlite3_column_int64(q.st_, 13);
        r.memo.height = (int)sqlite3_column_int64(q.st_, 14);
        r.memo.fps_num = (int)sqlite3_column_int64(q.st_, 15);
        r.memo.fps_den = (int)sqlite3_column_int64(q.st_, 16);
        r.memo.audio = sqlite3_column_int64(q.st_, 17) != 0;
        if (r.memo.verdict < 0 || r.memo.verdict > 6 || r.memo.fps_den <= 0) continue;  // never trusted
        files_[k] = std::move(r);
      }
      if (rc != SQLITE_DONE) return (why = db_.Error(), false);
    }
    return true;
  }

  int Walk(const std::string& root, int disk, Collector& c, std::string& why) override {
    if (reset_folders_ || !folders_.count(FolderKey(disk, root))) return -1;
    LookAhead(root, disk, c);
    const bool ok = Visit(root, disk, true, c, why);
    ready_.clear();
    return ok ? 1 : 0;
  }

  // What the look ahead found of a kept folder.
  struct Ready {
    bool same = false;         // unchanged: it is taken from the state
    std::shared_ptr<Job> job;  // changed, and already listed and classified
  };
  std::unordered_map<std::string, Ready> ready_;
  // Changed folders listed ahead of the walk at most: their names and items
  // are held until the walk takes them in.
  static constexpr size_t kListedAhead = 64;

  // Before the walk, on several threads, every kept folder of the disk is
  // looked at: whether it is still the same folder with the same last change
  // and, where its files can still change in place (its disk's newest six
  // hours; in the check, every folder, whose files it stats anyway), whether
  // each kept file still has its kind and length. A folder that changed is
  // listed and its names classified there and then, a few ahead of the walk.
  void LookAhead(const std::string& root, int disk, Collector& c) {
    struct Task {
      std::string path;
      const std::string* key;
      const FolderRow* row;
      bool verify = false, lost = false;  // lost: its files cannot be read back
      std::vector<StoredFile> files;
      Ready ready;
      std::vector<Seen> seen;
    };
    std::vector<Task> tasks;
    const std::string prefix = FolderKey(disk, "");
    const Ms recent = kept_newest_[disk] - kRecent;
    for (auto& [key, row] : folders_) {
      if (key.compare(0, prefix.size(), prefix) != 0) continue;
      Task t;
      t.path = key.substr(prefix.size());
      if (t.path.compare(0, root.size(), root) != 0) continue;
      t.key = &key;
      t.row = &row;
      t.verify = !row.reread && (check_ || row.newest > recent);
      if (t.verify) t.lost = !FetchFiles(key, t.files);
      tasks.push_back(std::move(t));
    }
    std::atomic<size_t> next{0}, listed{0};
    auto work = [&] {
      char plain[kPlainSize];
      for (size_t i; (i = next++) < tasks.size();) {
        Task& t = tasks[i];
        const bool is_root = t.path == root;
        struct stat st;
        bool same = !t.row->reread && !t.lost && (is_root ? stat : lstat)(t.path.c_str(), &st) == 0 &&
                    S_ISDIR(st.st_mode) && Same(t.row->stamp, st);
        if (same && t.verify) same = SameFiles(t.path, is_root, *t.row, t.files, plain, t.seen);
        t.ready.same = same;
        if (same || listed++ >= kListedAhead) continue;
        t.ready.job = std::make_shared<Job>(ListAndClassify(t.path, c));
        t.ready.job->folder->ReleaseFiles();
      }
    };
    std::vector<std::thread> pool;
    const unsigned threads = std::max<size_t>(1, std::min<size_t>(Cores(), tasks.size() / 16));
    for (unsigned k = 1; k < threads; ++k) pool.emplace_back(work);
    work();
    for (std::thread& th : pool) th.join();
    std::vector<Seen> seen;
    for (Task& t : tasks) {
      if (t.ready.same && check_) seen.insert(seen.end(), t.seen.begin(), t.seen.end());
      ready_[*t.key] = std::move(t.ready);
    }
    if (check_) TableOfStats(seen);
  }

  // The folder at `path` listed and its names classified, as the walk
  // would have them.
  static Job ListAndClassify(const std::string& path, Collector& c) {
    Job job;
    job.folder = std::make_shared<Folder>();
    job.listed = ListFolder(path, *job.folder);
    job.end = job.listed ? (uint32_t)job.folder->files.size() : 0;
    if (job.listed) c.Classify(job);
    return job;
  }

  // Whether every kept file of the folder at `path` still has its kind and
  // length; the check keeps what the stats found.
  bool SameFiles(const std::string& path, bool is_root, const FolderRow& row, const std::vector<StoredFile>& files,
                 char* plain, std::vector<Seen>& seen) const {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (is_root ? 0 : O_NOFOLLOW));
    struct stat st;
    bool same = fd >= 0 && fstat(fd, &st) == 0 && Same(row.stamp, st);
    for (size_t k = 0; same && k < files.size(); ++k) {
      const StoredFile& f = files[k];
      if (f.kind == Item::kForeign) continue;
      std::string name = f.name;
      if (f.letter && PlainName(plain, f.channel, f.stream, f.start, f.end - f.start, (char)f.letter))
        name.assign(plain, kPlainSize);
      same = fstatat(fd, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode) && (uint64_t)st.st_size == f.length;
      if (same && check_)
        seen.push_back({PathHash(JoinPath(path, name)), (uint64_t)st.st_dev, (uint64_t)st.st_ino, (uint64_t)st.st_size,
                        (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec});
    }
    if (fd >= 0) close(fd);
    return same;
  }

  // FNV-1a of a path, for the check's look-up of what LookAgain found.
  static uint64_t PathHash(const std::string& p) {
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char ch : p) h = (h ^ ch) * 1099511628211ULL;
    return h;
  }

  // The files blob of a kept folder, read when it is needed.
  bool FetchFiles(const std::string& key, std::vector<StoredFile>& files) {
    if (!fetch_) fetch_ = std::make_unique<Stmt>(db_.db_, "SELECT files FROM folder_files WHERE disk = ? AND path = ?");
    if (!fetch_->ok_) return false;
    sqlite3_stmt* q = fetch_->st_;
    const size_t nl = key.find('\n');
    sqlite3_bind_int64(q, 1, std::stoi(key.substr(0, nl)));
    sqlite3_bind_blob(q, 2, key.data() + nl + 1, (int)(key.size() - nl - 1), SQLITE_STATIC);
    bool ok = sqlite3_step(q) == SQLITE_ROW;
    if (ok) {
      const char* b = (const char*)sqlite3_column_blob(q, 0);
      ok = UnpackFiles(b, b + sqlite3_column_bytes(q, 0), files);
    }
    sqlite3_reset(q);
    return ok;
  }

  bool StoredFiles(uint32_t token, std::vector<StoredFile>& out) override {
    return token < tokens_.size() && FetchFiles(tokens_[token], out);
  }

  // One folder and what lies below it, in the walk's order: its files, then
  // each sub-folder in turn.
  bool Visit(const std::string& path, int disk, bool root, Collector& c, std::string& why) {
    const std::string key = FolderKey(disk, path);
    auto it = folders_.find(key);
    auto ready = ready_.find(key);
    std::vector<std::string> subs;
    bool taken = false;
    StoredSummary sum;
    if (it != folders_.end() && ready != ready_.end() && ready->second.same && UnpackSubs(it->second, subs) &&
        GetSummary(it->second.summary, sum)) {
      if (c.TakesSummaries(sum.foreign)) {
        c.TakeSummary(path, sum, (uint32_t)tokens_.size());
        tokens_.push_back(key);
        taken = true;
      } else if (FetchFiles(key, taken_)) {
        c.TakeStored(path, taken_);
        taken = true;
      }
      if (taken) {
        kept_.push_back(key);
        ++folders_recalled_;
      } else {
        subs.clear();
      }
    }
    if (!taken) {
      std::shared_ptr<Job> ahead = ready != ready_.end() ? std::move(ready->second.job) : nullptr;
      Job job = ahead ? std::move(*ahead) : ListAndClassify(path, c);
      const std::shared_ptr<Folder> folder = job.folder;
      if (root && !job.listed) {
        why = folder->warning.substr(folder->warning.find(": ") + 2);
        return false;
      }
      c.Consume(job);  // Keep hears of it
      folder->ReleaseFiles();
      if (job.listed)
        for (const FileEntry& e : folder->folders) subs.emplace_back(e.name, e.size);
    }
    for (const std::string& name : subs)
      if (!Visit(JoinPath(path, name), disk, false, c, why)) return false;
    return true;
  }

  static bool Same(const Folder::Stamp& a, const struct stat& st) {
    return a.dev == (uint64_t)st.st_dev && a.ino == (uint64_t)st.st_ino &&
           a.mtime_ns == (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec &&
           a.ctime_ns == (int64_t)st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec;
  }

  // The kept files of a folder; false for a blob that does not read back
  // whole (the folder is then read).
  static bool UnpackFiles(const char* p, const char* end, std::vector<StoredFile>& files) {
    Cursor c{p, end};
    Ms prev = 0;
    size_t n = 0;
    for (; c.p < c.end; ++n) {
      if (n == files.size()) files.emplace_back();
      if (!Decode(c, prev, files[n])) return false;
    }
    files.resize(n);
    return true;
  }

  static bool UnpackSubs(const FolderRow& row, std::vector<std::string>& subs) {
    Cursor names{row.subs.data(), row.subs.data() + row.subs.size()};
    std::string name;
    while (names.p < names.end) {
      if (!names.GetName(name) || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return false;
      subs.push_back(name);
    }
    return true;
  }

  void Keep(int disk, const Job& job) override {
    const Folder& f = *job.folder;
    if (job.first) {
      keeping_ = FolderKey(disk, f.path);
      row_ = nullptr;
      if (job.listed) ++folders_read_;
      if (job.listed && f.warning.empty() && f.stamp.mtime_ns != 0) {
        row_ = &read_[keeping_];
        *row_ = FolderRow{};
        prev_ = 0;
        row_->stamp = f.stamp;
        row_->reread = f.stamp.mtime_ns > started_ns_ - kSettleNs;
        for (const FileEntry& e : f.folders) PutName(row_->subs, e.name, e.size);
      }
    }
    Ms& newest = newest_[disk];
    for (const Item& it : job.items)
      if (it.kind == Item::kVideo && it.end > newest) newest = it.end;
    if (!row_) return;
    for (const Item& it : job.items) {
      if (it.kind == Item::kSkip) continue;
      const bool timed = it.kind == Item::kVideo || it.kind == Item::kPicture;
      // Its reason is asked again next time; a span of no length, or a time
      // the records cannot hold, is left to the library each time.
      // A recording name on no regular file is named in a warning each time.
      if (it.kind == Item::kUnreadable || (timed && !it.regular) ||
          (timed && (it.start < kFirstKept || it.end > kLastKept || it.end - it.start > UINT32_MAX ||
                     (it.kind == Item::kVideo && it.end == it.start)))) {
        read_.erase(keeping_);
        row_ = nullptr;
        return;
      }
      Encode(it, f.files[it.index], prev_, row_->files);
    }
  }

  void BeginFiles(size_t n) override { seen_.assign(n, FileSeen{}); }

  bool RecallFile(size_t i, const std::string& path, int64_t named_ms, int level, double tolerance_s,
                  FileMemo& out) override {
    FileSeen& s = seen_[i];
    // The walk stat'ed the files of the folders it kept; others are stat'ed here.
    if (const Seen* seen = StatOf(path)) {
      s.key = {seen->dev, seen->ino, level};
      s.row.size = seen->size;
      s.row.mtime_ns = seen->mtime_ns;
    } else {
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
      s.key = {(uint64_t)st.st_dev, (uint64_t)st.st_ino, level};
      s.row.size = (uint64_t)st.st_size;
      s.row.mtime_ns = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    }
    s.known = true;
    s.row.named_ms = named_ms;
    s.row.tolerance_s = tolerance_s;
    s.settled = s.row.mtime_ns <= started_ns_ - kSettleNs;
    auto it = files_.find(s.key);
    if (it == files_.end()) return false;
    s.kept = &it->second;
    const FileRow& r = it->second;
    if (r.size != s.row.size || r.mtime_ns != s.row.mtime_ns || r.named_ms != named_ms ||
        r.tolerance_s != tolerance_s || !s.settled)
      return false;
    out = r.memo;
    s.row.memo = r.memo;
    return true;
  }

  void KeepFile(size_t i, const FileMemo& memo) override {
    FileSeen& s = seen_[i];
    s.judged = true;
    s.row.memo = memo;
  }

  void Counts(uint64_t& folders_read, uint64_t& folders_recalled, uint64_t& files_judged,
              uint64_t& files_recalled) const override {
    folders_read = folders_read_;
    folders_recalled = folders_recalled_;
    files_judged = files_recalled = 0;
    for (const FileSeen& s : seen_) (s.judged ? files_judged : files_recalled)++;
  }

  bool Save(std::string& why) override {
    if (!db_.Exec("BEGIN IMMEDIATE")) return (why = db_.Error(), false);
    bool ok = SaveAll();
    if (!ok) {
      why = db_.Error();
      db_.Exec("ROLLBACK");
      return false;
    }
    if (!db_.Exec("COMMIT")) {
      why = db_.Error();
      db_.Exec("ROLLBACK");
      return false;
    }
    return true;
  }

  bool SaveAll() {
    // The newest footage of each disk is where files grow.
    std::vector<StoredFile> files;
    for (auto& [key, row] : read_) {
      int disk = std::stoi(key.substr(0, key.find('\n')));
      files.clear();
      UnpackFiles(row.files.data(), row.files.data() + row.files.size(), files);
      const Ms newest = newest_[disk];
      for (const StoredFile& f : files)
        if (f.kind == Item::kVideo && f.end > newest - kNewest) row.reread = true;
      row.summary.clear();
      PutSummary(row.summary, Summarize(files));
    }
    if (reset_folders_ && !db_.Exec("DELETE FROM folders; DELETE FROM folder_files")) return false;
    if (reset_files_ && !db_.Exec("DELETE FROM files")) return false;
    {
      Stmt del(db_.db_, "DELETE FROM folders WHERE disk = ? AND path = ?");
      Stmt del_files(db_.db_, "DELETE FROM folder_files WHERE disk = ? AND path = ?");
      if (!del.ok_ || !del_files.ok_) return false;
      std::unordered_map<std::string, bool> keep;
      for (const std::string& k : kept_) keep[k] = true;
      for (auto& kv : read_) keep[kv.first] = true;
      if (!reset_folders_)
        for (auto& kv : folders_) {
          if (keep.count(kv.first)) continue;
          size_t nl = kv.first.find('\n');
          for (sqlite3_stmt* q : {del.st_, del_files.st_}) {
            sqlite3_bind_int64(q, 1, std::stoi(kv.first.substr(0, nl)));
            sqlite3_bind_blob(q, 2, kv.first.data() + nl + 1, (int)(kv.first.size() - nl - 1), SQLITE_STATIC);
            if (sqlite3_step(q) != SQLITE_DONE) return false;
            sqlite3_reset(q);
          }
        }
    }
    {
      Stmt ins(db_.db_,
               "INSERT OR REPLACE INTO folders (disk, path, dev, ino, mtime, ctime, reread, summary, subs) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
      Stmt ins_files(db_.db_, "INSERT OR REPLACE INTO folder_files (disk, path, files) VALUES (?, ?, ?)");
      if (!ins.ok_ || !ins_files.ok_) return false;
      for (auto& [key, row] : read_) {
        size_t nl = key.find('\n');
        sqlite3_bind_int64(ins.st_, 1, std::stoi(key.substr(0, nl)));
        sqlite3_bind_blob(ins.st_, 2, key.data() + nl + 1, (int)(key.size() - nl - 1), SQLITE_STATIC);
        sqlite3_bind_int64(ins.st_, 3, (sqlite3_int64)row.stamp.dev);
        sqlite3_bind_int64(ins.st_, 4, (sqlite3_int64)row.stamp.ino);
        sqlite3_bind_int64(ins.st_, 5, row.stamp.mtime_ns);
        sqlite3_bind_int64(ins.st_, 6, row.stamp.ctime_ns);
        sqlite3_bind_int64(ins.st_, 7, row.reread ? 1 : 0);
        sqlite3_bind_blob(ins.st_, 8, row.summary.data(), (int)row.summary.size(), SQLITE_STATIC);
        sqlite3_bind_blob(ins.st_, 9, row.subs.data(), (int)row.subs.size(), SQLITE_STATIC);
        if (sqlite3_step(ins.st_) != SQLITE_DONE) return false;
        sqlite3_reset(ins.st_);
        sqlite3_bind_int64(ins_files.st_, 1, std::stoi(key.substr(0, nl)));
        sqlite3_bind_blob(ins_files.st_, 2, key.data() + nl + 1, (int)(key.size() - nl - 1), SQLITE_STATIC);
        sqlite3_bind_blob(ins_files.st_, 3, row.files.data(), (int)row.files.size(), SQLITE_STATIC);
        if (sqlite3_step(ins_files.st_) != SQLITE_DONE) return false;
        sqlite3_reset(ins_files.st_);
      }
    }
    if (!seen_.empty() && !SaveFiles()) return false;
    Stmt meta(db_.db_, "INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)");
    if (!meta.ok_) return false;
    size_t judgements = 0;
    for (const FileSeen& s : seen_) judgements += s.known;
    std::vector<std::pair<const char*, std::string>> rows = {
        {"roots", roots_}, {"selection", key_}, {"layout", Layout()}};
    if (!seen_.empty()) rows.push_back({"judgements", std::to_string(judgements)});  // room to read them into
    for (const auto& [k, v] : rows) {
      sqlite3_bind_text(meta.st_, 1, k, -1, SQLITE_STATIC);
      sqlite3_bind_text(meta.st_, 2, v.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(meta.st_) != SQLITE_DONE) return false;
      sqlite3_reset(meta.st_);
    }
    return true;
  }

  bool SaveFiles() {
    // Files no longer met at a level judged this run go.
    int level = -1;
    for (const FileSeen& s : seen_) {
      if (s.known) level = s.key.level;
      if (s.kept) s.kept->met = true;
    }
    Stmt del(db_.db_, "DELETE FROM files WHERE dev = ? AND ino = ? AND level = ?");
    Stmt ins(db_.db_,
             "INSERT OR REPLACE INTO files (dev, ino, level, size, mtime, named, tolerance, verdict, playable, "
             "duration, bytes, reason, codec, width, height, fps_num, fps_den, audio) VALUES "
             "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!del.ok_ || !ins.ok_) return false;
    if (!reset_files_)
      for (auto& kv : files_) {
        if (kv.first.level != level || kv.second.met) continue;
        sqlite3_bind_int64(del.st_, 1, (sqlite3_int64)kv.first.dev);
        sqlite3_bind_int64(del.st_, 2, (sqlite3_int64)kv.first.ino);
        sqlite3_bind_int64(del.st_, 3, kv.first.level);
        if (sqlite3_step(del.st_) != SQLITE_DONE) return false;
        sqlite3_reset(del.st_);
      }
    for (const FileSeen& s : seen_) {
      // Only what was judged this run, of a file that had settled.
      if (!s.known || !s.judged || !s.settled) continue;
      const FileRow& r = s.row;
      sqlite3_stmt* q = ins.st_;
      sqlite3_bind_int64(q, 1, (sqlite3_int64)s.key.dev);
      sqlite3_bind_int64(q, 2, (sqlite3_int64)s.key.ino);
      sqlite3_bind_int64(q, 3, s.key.level);
      sqlite3_bind_int64(q, 4, (sqlite3_int64)r.size);
      sqlite3_bind_int64(q, 5, r.mtime_ns);
      sqlite3_bind_int64(q, 6, r.named_ms);
      sqlite3_bind_double(q, 7, r.tolerance_s);
      sqlite3_bind_int64(q, 8, r.memo.verdict);
      sqlite3_bind_double(q, 9, r.memo.playable_s);
      sqlite3_bind_double(q, 10, r.memo.duration_s);
      sqlite3_bind_int64(q, 11, (sqlite3_int64)r.memo.bytes);
      sqlite3_bind_text(q, 12, r.memo.reason.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(q, 13, r.memo.codec.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(q, 14, r.memo.width);
      sqlite3_bind_int64(q, 15, r.memo.height);
      sqlite3_bind_int64(q, 16, r.memo.fps_num);
      sqlite3_bind_int64(q, 17, r.memo.fps_den);
      sqlite3_bind_int64(q, 18, r.memo.audio ? 1 : 0);
      if (sqlite3_step(q) != SQLITE_DONE) return false;
      sqlite3_reset(q);
    }
    return true;
  }
};

const char* kSchemaSql =
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS folders (disk INTEGER NOT NULL, path BLOB NOT NULL, dev INTEGER NOT NULL,"
    " ino INTEGER NOT NULL, mtime INTEGER NOT NULL, ctime INTEGER NOT NULL, reread INTEGER NOT NULL,"
    " summary BLOB NOT NULL, subs BLOB NOT NULL, PRIMARY KEY (disk, path)) WITHOUT ROWID;"
    // Each folder's files, apart: a run reads only those it needs.
    "CREATE TABLE IF NOT EXISTS folder_files (disk INTEGER NOT NULL, path BLOB NOT NULL, files BLOB NOT NULL,"
    " PRIMARY KEY (disk, path));"
    "CREATE TABLE IF NOT EXISTS files (dev INTEGER NOT NULL, ino INTEGER NOT NULL, level INTEGER NOT NULL,"
    " size INTEGER NOT NULL, mtime INTEGER NOT NULL, named INTEGER NOT NULL, tolerance REAL NOT NULL,"
    " verdict INTEGER NOT NULL, playable REAL NOT NULL, duration REAL NOT NULL, bytes INTEGER NOT NULL,"
    " reason TEXT NOT NULL, codec TEXT NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL,"
    " fps_num INTEGER NOT NULL, fps_den INTEGER NOT NULL, audio INTEGER NOT NULL,"
    " PRIMARY KEY (dev, ino, level)) WITHOUT ROWID;";

std::string RootsOf(const std::vector<std::string>& roots) {
  std::string out;
  for (const std::string& r : roots) {
    struct stat st;
    if (stat(r.c_str(), &st) != 0) return "";
    out += std::to_string((uint64_t)st.st_dev) + ":" + std::to_string((uint64_t)st.st_ino) + ";";
  }
  return out;
}

// Frames of the log past which a commit copies it into the state and
// empties it. Each run that opens the state reads the whole log first.
constexpr int kLogFrames = 256;

int CopyLogWhenGrown(void*, sqlite3* db, const char*, int frames) {
  // Another run reading the state makes it wait for the next commit.
  if (frames >= kLogFrames) sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  return SQLITE_OK;
}

// SQLite opens the state's side files (its write-ahead log, its shared
// memory, the journal of a new file) beside it, with the same no-follow
// flag as the state itself: a link at such a name makes the open fail, and
// nothing is written through it. Says which, for the warning.
std::string LinkedSideFile(const std::string& path) {
  for (const char* side : {"-wal", "-shm", "-journal"}) {
    struct stat st;
    if (lstat((path + side).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return "cannot be opened: " + path + side + " is a link, which is not followed";
  }
  return "";
}

}  // namespace

std::unique_ptr<ScanState> OpenState(const std::string& path, const std::vector<std::string>& roots,
                                     const std::string& key, std::vector<std::string>& warnings) {
  auto s = std::make_unique<SqliteState>();
  s->path_ = path;
  s->roots_ = RootsOf(roots);
  s->key_ = key;
  s->check_ = key.compare(0, 6, "check|") == 0;  // SelectionKey: the check stats every recording
  auto refuse = [&](const std::string& why) {
    const std::string link = LinkedSideFile(path);
    warnings.push_back("state " + path + " " + (link.empty() ? why : link) + ": not used, every folder is read");
    return nullptr;
  };
  int rc = sqlite3_open_v2(path.c_str(), &s->db_.db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  if (rc != SQLITE_OK) return refuse("cannot be opened (" + s->db_.Error() + ")");
  sqlite3_busy_timeout(s->db_.db_, 10000);
  int64_t app = 0, version = 0, tables = 0;
  if (!s->db_.Int("PRAGMA application_id", app) || !s->db_.Int("PRAGMA user_version", version) ||
      !s->db_.Int("SELECT count(*) FROM sqlite_master", tables))
    return refuse("is damaged or no database (" + s->db_.Error() + ")");
  if (tables == 0 && app == 0 && version == 0) {
    // A new file: ours from now on.
    std::string sql = std::string(kSchemaSql) + "PRAGMA application_id = " + std::to_string(kApplicationId) +
                      "; PRAGMA user_version = " + std::to_string(kSchema) + ";";
    if (!s->db_.Exec("PRAGMA journal_mode = WAL") || !s->db_.Exec(sql.c_str()))
      return refuse("cannot be made (" + s->db_.Error() + ")");
  } else if (app != kApplicationId) {
    return refuse("is no state of kwfs (another program's database)");
  } else if (version > kSchema) {
    return refuse("was kept by a newer kwfs (schema " + std::to_string(version) + ")");
  } else if (version == 1) {
    // Kept by an earlier kwfs, without the folders' summaries: started anew.
    std::string sql =
        "BEGIN IMMEDIATE; DROP TABLE IF EXISTS folders; DROP TABLE IF EXISTS files;"
        " DROP TABLE IF EXISTS folder_files;" +
        std::string(kSchemaSql) + "PRAGMA user_version = " + std::to_string(kSchema) + "; COMMIT;";
    if (!s->db_.Exec(sql.c_str())) {
      std::string why = s->db_.Error();
      s->db_.Exec("ROLLBACK");
      return refuse("cannot be made (" + why + ")");
    }
  } else if (version != kSchema) {
    return refuse("has an unknown schema " + std::to_string(version));
  }
  if (!s->db_.Exec("PRAGMA journal_mode = WAL") || !s->db_.Exec("PRAGMA synchronous = NORMAL"))
    return refuse("cannot be used (" + s->db_.Error() + ")");
  // The log is copied into the state once it has grown, not at every close:
  // a run that changed little waits for no disk flush, and a power cut
  // leaves the state of an earlier run.
  sqlite3_db_config(s->db_.db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_wal_hook(s->db_.db_, CopyLogWhenGrown, nullptr);
  std::string why;
  if (!s->Load(why)) return refuse("is damaged (" + why + ")");
  if (s->other_tree_) warnings.push_back("state " + path + " was kept for another tree: started anew");
  return s;
}

}  // namespace kwfs
