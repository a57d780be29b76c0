// The scan: recording names parsed into records, records into one typed list
// per channel and stream, the lists into descriptor lists under a base URI,
// and the descriptors' times merged into disjoint spans.
//
// Records are handled in batches per stream: a full batch goes through its
// descriptor list into the stream's time range list and is then released, so
// memory stays flat however large the tree. The walk is sorted, so a stream's
// records arrive in time order and every list places them in constant time.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "Library.h"

#include "Report.h"
#include "Walk.h"

namespace kwfs {
namespace {

constexpr size_t kBatch = 1024;
[[maybe_unused]] constexpr const char* kBaseUri = "kwfs://localhost/";

Ms ToMs(const CKWTime& t) {
  return FromCivil(t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(), t.GetMinute(), t.GetSecond(), t.GetMS());
}

std::string JoinPath(const std::string& folder, const char* name) {
  std::string p = folder;
  if (!p.empty() && p.back() != '/') p += '/';
  return p + name;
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

// A record of the batch with what the report needs beside it.
struct Rec {
  tag_KWFILEAVINFO info;
  std::string path;
};

struct Files {
  uint64_t files = 0;
  uint64_t bytes = 0;
};

struct StreamState {
  int channel = 0, stream = 0;
  IKWFileAVList list;
  std::vector<std::unique_ptr<Rec>> batch;
  CKWTimeRangeList ranges;
  uint64_t files = 0, bytes = 0;
  // The file that reached furthest so far, to see overlaps.
  bool have_reach = false;
  Ms reach = 0;
  const std::string* reach_path = nullptr;
  std::string reach_path_kept;
  std::vector<Overlap> overlaps;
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

class Collector : public WalkVisitor {
 public:
  Collector(const ScanOptions& opt, ScanReport& r) : opt_(opt), r_(r) {
#if defined(_WIN32)
    tty_ = opt.progress && _isatty(2);
#else
    tty_ = opt.progress && isatty(2);
#endif
    t0_ = std::chrono::steady_clock::now();
  }

  void BeginDisk(DiskReport* d) { disk_ = d; }

  // Only names that begin like a recording name are measured; everything
  // else is counted as a foreign name at once.
  bool Wants(const std::string& folder, const char* name) override {
    Tick();
    if (name[0] == 'C') return true;
    Foreign(folder, name);
    return false;
  }

  void File(const std::string& folder, const char* name, uint64_t length) override {
    IRMFileInfo info(name, length);
    CKWFSMp4File f;
    if (!f.Create(info, disk_->number)) {
      Foreign(folder, name);
      return;
    }
    if (!Selected(f)) return;
    CKWTime st, ed;
    f.GetTimeSt(st);
    f.GetTimeEd(ed);
    Ms s = ToMs(st), e = ToMs(ed);
    if (f.IsAvfile()) {
      if (!InWindow(s, std::max(s, e))) return;
      AddVideo(f, JoinPath(folder, name), length, s);
    } else {
      if (!InWindow(s, s)) return;
      AddPicture(f, length, s);
      e = s;
    }
    disk_->files++;
    disk_->bytes += length;
    if (disk_->first_start == 0 || s < disk_->first_start) disk_->first_start = s;
    if (std::max(s, e) > disk_->last_end) disk_->last_end = std::max(s, e);
  }

  void Unreadable(const std::string& folder, const std::string& why) override {
    r_.warnings.push_back("cannot read folder " + folder + ": " + why);
  }

  void Finish() {
    if (tty_) fprintf(stderr, "\r\033[K");
    for (auto& kv : streams_) {
      StreamState& s = *kv.second;
      Flush(s);
      StreamReport out;
      out.channel = s.channel;
      out.stream = s.stream;
      out.files = s.files;
      out.bytes = s.bytes;
      out.overlaps = std::move(s.overlaps);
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
  bool Selected(CKWFSMp4File& f) {
    if (opt_.channel && f.GetChn() + 1 != opt_.channel) return false;
    if (opt_.stream && f.GetStream() + 1 != opt_.stream) return false;
    return TypeMatches(opt_.type, f.GetRecType());
  }

  bool InWindow(Ms s, Ms e) const {
    if (opt_.have_from && e < opt_.from) return false;
    if (opt_.have_to && s > opt_.to) return false;
    return true;
  }

  void Foreign(const std::string& folder, const char* name) {
    r_.unparsed++;
    if (r_.unparsed_first.size() < 10) r_.unparsed_first.push_back(JoinPath(folder, name));
  }

  void AddVideo(CKWFSMp4File& f, std::string path, uint64_t length, Ms start) {
    int key = (f.GetChn() + 1) * 1000 + f.GetStream() + 1;
    auto& slot = streams_[key];
    if (!slot) {
      slot = std::make_unique<StreamState>();
      slot->channel = f.GetChn() + 1;
      slot->stream = f.GetStream() + 1;
    }
    StreamState& s = *slot;
    auto rec = std::make_unique<Rec>();
    std::memset(&rec->info, 0, sizeof rec->info);
    f.Setup(&rec->info);
    rec->path = std::move(path);
    s.list.Add(&rec->info);
    s.batch.push_back(std::move(rec));
    s.files++;
    s.bytes += length;
    if (opt_.summary != SummaryKind::kNone) CountInBucket(s, start, length);
    if (s.batch.size() >= kBatch) Flush(s);
  }

  void AddPicture(CKWFSMp4File& f, uint64_t length, Ms t) {
    int key = f.GetChn() + 1;
    auto& slot = pictures_[key];
    if (!slot) {
      slot = std::make_unique<PictureState>();
      slot->channel = key;
    }
    PictureState& p = *slot;
    auto rec = std::make_unique<tag_KWPIC>();
    std::memset(rec.get(), 0, sizeof *rec);
    f.Setup(rec.get());
    p.list.Add(rec.get());
    p.batch.push_back(std::move(rec));
    p.bytes += length;
    if (p.batch.size() >= kBatch) Flush(p);
    (void)t;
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

  // The batch in start order: note overlaps, merge the descriptors' spans,
  // release the records.
  void Flush(StreamState& s) {
    if (s.batch.empty()) return;
    for (auto* n = s.list.m_pHead; n; n = n->pNext) {
      auto* info = static_cast<tag_KWFILEAVINFO*>(n->pData);
      const Rec* rec = reinterpret_cast<const Rec*>(info);  // info is the first member
      CKWTime st(&info->TimeStart, info->MSStart), ed(&info->TimeStop, info->MSStop);
      Ms a = ToMs(st), b = ToMs(ed);
      if (s.have_reach && a < s.reach && b > a)
        s.overlaps.push_back({{a, std::min(b, s.reach)}, *s.reach_path, rec->path});
      if (!s.have_reach || b > s.reach) {
        s.have_reach = true;
        s.reach = b;
        s.reach_path = &rec->path;
      }
    }
#if KWFS_HAVE_DESCRIPTORS
    CKWFileDescList descs(1);
    descs.Add(&s.list, kBaseUri);
    descs.GetTimeRange(&s.ranges);
    descs.RemoveAll();
#else
    for (auto* n = s.list.m_pHead; n; n = n->pNext) {
      auto* info = static_cast<tag_KWFILEAVINFO*>(n->pData);
      CKWTime st(&info->TimeStart, info->MSStart), ed(&info->TimeStop, info->MSStop);
      CKWTimeRange r(st, ed);
      s.ranges.Merge(&r);
    }
#endif
    s.list.RemoveAll();
    if (s.have_reach) {  // the batch goes; keep the path of the furthest file
      s.reach_path_kept = *s.reach_path;
      s.reach_path = &s.reach_path_kept;
    }
    s.batch.clear();
  }

  void Flush(PictureState& p) {
    if (p.batch.empty()) return;
#if !KWFS_HAVE_DESCRIPTORS
    for (auto* n = p.list.m_pHead; n; n = n->pNext) {
      auto* pic = static_cast<tag_KWPIC*>(n->pData);
      Ms t = ToMs(CKWTime(&pic->Time, pic->MS));
      if (!p.have_time || t < p.first) p.first = t;
      if (!p.have_time || t > p.last) p.last = t;
      p.have_time = true;
      p.files++;
    }
#else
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
#endif
    p.list.RemoveAll();
    p.batch.clear();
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

}  // namespace

bool RunScan(const ScanOptions& opt, ScanReport& r, std::string& err) {
  Collector c(opt, r);
  r.disks.resize(opt.roots.size());
  for (size_t i = 0; i < opt.roots.size(); ++i) {
    DiskReport& d = r.disks[i];
    d.number = (int)i + 1;
    d.root = opt.roots[i];
    c.BeginDisk(&d);
    std::string why;
    if (!WalkTree(d.root, c, why)) {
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
