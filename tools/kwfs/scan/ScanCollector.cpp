// ScanCollector.cpp: the collector of the scan (ScanCollector.h): names
// classified into records, each stream's runs of covered time merged into
// its spans, and the report filled at the end.
#include "scan/ScanCollector.h"

#include <algorithm>
#include <cstdio>

#include <date/date.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "decode/RecordingName.h"
#include "scan/StreamKey.h"
#include "watch/FolderCache.h"

namespace kwfs {
namespace {

constexpr const char* kBaseUri = "kwfs://localhost/";

bool TypeMatches(char want, int type) { return want == 0 || RecordTypeLetter(type) == want; }

// Pictures go through the library's lists in batches of this many.
constexpr size_t kPictureBatch = 256;

// The library time of an instant (UTC).
CKWTime TimeOfMs(Ms t) {
  auto tp = date::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(t));
  auto day = date::floor<date::days>(tp);
  date::year_month_day ymd(day);
  Ms in_day = t - (Ms)day.time_since_epoch().count() * kDay;
  CKWTime out;
  out.SetYear((int)ymd.year());
  out.SetMonth((unsigned)ymd.month());
  out.SetDay((unsigned)ymd.day());
  out.SetHour((int)(in_day / kHour));
  out.SetMinute((int)(in_day / 60000 % 60));
  out.SetSecond((int)(in_day / kSecond % 60));
  out.SetMS((uint16_t)(in_day % kSecond));
  return out;
}

}  // namespace

std::vector<Span> SpansOfRanges(CKWTimeRangeList& ranges) {
  std::vector<Span> out;
  for (auto* n = ranges.m_pRanges->m_pHead; n; n = n->pNext) {
    CKWTimeRange* r = n->pData;
    Ms a = ToMs(*r->GetTimeS());
    out.push_back({a, a + r->GetTickMS()});
  }
  return out;
}

Collector::Collector(const ScanOptions& opt, ScanReport& r) : opt_(opt), r_(r) {
  progress_ = std::make_unique<ProgressLine>("scanning", ProgressLine::kFiles, 0, opt.progress);
}

Collector::~Collector() = default;

// Parses the names of a folder into records: the part of the scan that
// runs on several threads. Only names that begin like a recording name
// are measured.
void Collector::Classify(Job& job) const {
  const Folder& folder = *job.folder;
  job.items.resize(job.end - job.begin);
  std::string why;
  // One parse object for the job: each name's parse starts by clearing it.
  CKWFSMp4File f;
  RecordingName rn;
  for (uint32_t i = job.begin; i < job.end; ++i) {
    const FileEntry& e = folder.files[i];
    Item& it = job.items[i - job.begin];
    it.index = i;
    it.kind = Item::kSkip;
    it.regular = true;
    if (e.name[0] != 'C' && !e.link) {
      if (!e.special) it.kind = Item::kForeign;
      continue;
    }
    uint64_t length = 0;
    // A link to no file, a FIFO or a device: the scan leaves it out, and
    // says so when it bears a recording name (a file hook, kwfs check,
    // hears of it too). A file gone meanwhile is no loss; any other failure
    // to read its length is.
    const bool regular = !e.special && folder.Length(e, &length, &why);
    if (!regular && !why.empty()) {
      it.kind = Item::kUnreadable;
      job.unreadable.push_back(std::move(why));
      why.clear();
      continue;
    }
    // Nearly every name is a video name as the builders write it, read in
    // fixed steps; any other goes through the library's parse.
    const bool plain = ParsePlainVideoName(e.name, e.size, rn);
    if (!plain && !ParseRecordingName(e.name, e.size, length, disk_->number, f, rn)) {
      if (regular) it.kind = Item::kForeign;
      continue;
    }
    it.start = rn.start;
    it.end = rn.end;
    it.length = length;
    it.channel = rn.channel;
    it.stream = rn.stream;
    it.letter = rn.letter;
    if (!Selected(rn.channel, rn.stream, plain ? RecordTypeOfLetter((char)rn.letter) : f.GetRecType())) continue;
    if (rn.video) {
      if (!InWindow(it.start, it.end)) continue;
      it.kind = Item::kVideo;
    } else {
      it.end = it.start;
      if (!InWindow(it.start, it.start)) continue;
      std::memset(&it.pic, 0, sizeof it.pic);
      f.Setup(&it.pic);
      it.kind = Item::kPicture;
    }
    it.regular = regular;
  }
}

// Takes a classified folder into the lists, in walk order.
void Collector::Consume(Job& job) {
  if (opt_.state) opt_.state->Keep(disk_->number, job);
  const Folder& folder = *job.folder;
  if (job.first && !folder.warning.empty()) r_.warnings.push_back(folder.warning);
  uint32_t folder_index = (uint32_t)folders_.size();
  bool named = false;  // the folder is in folders_
  size_t unreadable = 0;
  for (Item& it : job.items) {
    Tick();
    const FileEntry& name = folder.files[it.index];
    if (!it.regular) {  // named in a warning; only the file hook hears of it besides
      const std::string path = JoinPath(folder.path, name.name);
      const std::string what = NotRegularFileText(path);
      if (!what.empty()) r_.warnings.push_back(what + "; not read");
      if (opt_.on_file)
        opt_.on_file(
            {path, disk_->number, it.channel, it.stream, it.kind == Item::kPicture, it.start, it.end, 0, false});
      continue;
    }
    switch (it.kind) {
      case Item::kSkip: continue;
      case Item::kForeign: Foreign(folder.path, name); continue;
      case Item::kUnreadable:
        r_.warnings.push_back("cannot read file " + JoinPath(folder.path, name.name) + ": " +
                              job.unreadable[unreadable++]);
        continue;
      case Item::kVideo:
        if (!named) folders_.push_back(folder.path);
        named = true;
        AddVideo(it, folder_index, name);
        break;
      case Item::kPicture: AddPicture(it); break;
    }
    if (opt_.on_file)
      opt_.on_file({JoinPath(folder.path, name.name), disk_->number, it.channel, it.stream, it.kind == Item::kPicture,
                    it.start, it.end, it.length});
    disk_->files++;
    disk_->bytes += it.length;
    if (disk_->first_start == 0 || it.start < disk_->first_start) disk_->first_start = it.start;
    if (it.end > disk_->last_end) disk_->last_end = it.end;
  }
}

void Collector::TakeStored(const std::string& folder, const std::vector<StoredFile>& files) {
  uint32_t folder_index = (uint32_t)folders_.size();
  bool named = false;
  char plain[kPlainSize];
  StreamState* last = nullptr;
  for (const StoredFile& f : files) {
    Tick();
    if (f.kind == Item::kForeign) {
      r_.unparsed++;
      if (r_.unparsed_first.size() < 10) r_.unparsed_first.push_back(JoinPath(folder, f.name));
      continue;
    }
    const bool picture = f.kind == Item::kPicture;
    auto path = [&] {
      if (f.letter && PlainName(plain, f.channel, f.stream, f.start, f.end - f.start, (char)f.letter))
        return JoinPath(folder, std::string(plain, kPlainSize));
      return JoinPath(folder, f.name);
    };
    if (!f.regular) {
      if (opt_.on_file) opt_.on_file({path(), disk_->number, f.channel, f.stream, picture, f.start, f.end, 0, false});
      continue;
    }
    if (!picture) {
      if (!named) folders_.push_back(folder);
      named = true;
      if (!last || last->channel != f.channel || last->stream != f.stream) last = &Stream(f.channel, f.stream);
      StreamState& s = *last;
      FileSpan fs{f.start, (uint32_t)(f.end - f.start), folder_index, FileSpan::kPlainName | f.letter, s.seq++};
      if (!f.letter) {
        fs.name = (uint32_t)s.names.size();
        s.names.append(f.name.c_str(), f.name.size() + 1);
      }
      s.spans.push_back(fs);
      s.files++;
      s.bytes += f.length;
      if (opt_.summary != SummaryKind::kNone) CountInBucket(s, f.start, f.length);
      // A stream's files of one folder follow one another in time: their
      // spans are joined here, and merged with the rest at the end.
      if (!s.stored.empty() && f.start <= s.stored.back().end && f.start >= s.stored.back().start)
        s.stored.back().end = std::max(s.stored.back().end, f.end);
      else
        s.stored.push_back({f.start, f.end});
    } else {
      auto& slot = pictures_[f.channel];
      if (!slot) {
        slot = std::make_unique<PictureState>();
        slot->channel = f.channel;
      }
      PictureState& p = *slot;
      p.files++;
      p.bytes += f.length;
      if (!p.have_time || f.start < p.first) p.first = f.start;
      if (!p.have_time || f.start > p.last) p.last = f.start;
      p.have_time = true;
    }
    if (opt_.on_file) opt_.on_file({path(), disk_->number, f.channel, f.stream, picture, f.start, f.end, f.length});
    disk_->files++;
    disk_->bytes += f.length;
    if (disk_->first_start == 0 || f.start < disk_->first_start) disk_->first_start = f.start;
    if (f.end > disk_->last_end) disk_->last_end = f.end;
  }
}

bool Collector::TakesSummaries(uint64_t foreign) const {
  return !opt_.on_file && opt_.summary == SummaryKind::kNone && (!foreign || r_.unparsed_first.size() >= 10);
}

void Collector::TakeSummary(const std::string& folder, const StoredSummary& sum, uint32_t token) {
  const uint32_t folder_index = (uint32_t)folders_.size();
  if (!sum.streams.empty()) folders_.push_back(folder);
  uint64_t files = sum.foreign;
  r_.unparsed += sum.foreign;
  for (const StoredSummary::Stream& x : sum.streams) {
    StreamState& s = Stream(x.channel, x.stream);
    s.deferred.push_back({x.extent, s.seq, folder_index, token, x.overlaps});
    s.seq += (uint32_t)x.files;
    s.files += x.files;
    s.bytes += x.bytes;
    s.stored.insert(s.stored.end(), x.spans.begin(), x.spans.end());
    files += x.files;
    disk_->files += x.files;
    disk_->bytes += x.bytes;
    if (disk_->first_start == 0 || x.extent.start < disk_->first_start) disk_->first_start = x.extent.start;
    if (x.extent.end > disk_->last_end) disk_->last_end = x.extent.end;
  }
  for (const StoredSummary::Pictures& x : sum.pictures) {
    auto& slot = pictures_[x.channel];
    if (!slot) {
      slot = std::make_unique<PictureState>();
      slot->channel = x.channel;
    }
    PictureState& p = *slot;
    p.files += x.files;
    p.bytes += x.bytes;
    if (!p.have_time || x.first < p.first) p.first = x.first;
    if (!p.have_time || x.last > p.last) p.last = x.last;
    p.have_time = true;
    files += x.files;
    disk_->files += x.files;
    disk_->bytes += x.bytes;
    if (disk_->first_start == 0 || x.first < disk_->first_start) disk_->first_start = x.first;
    if (x.last > disk_->last_end) disk_->last_end = x.last;
  }
  if (progress_->Shown() && ((seen_ + files) >> 12) != (seen_ >> 12)) progress_->Update(seen_ + files);
  seen_ += files;
}

// The files of the folders taken by their summary whose time meets the time
// of another file of the stream (or of one another): only they can take
// part in an overlap, or be the file another one starts inside.
void Collector::TakeDeferred(StreamState& s) {
  if (s.deferred.empty()) return;
  struct Range {
    Ms lo, hi;
    int64_t deferred;  // its index in s.deferred, or -1 for a file read
  };
  std::vector<Range> all;
  all.reserve(s.spans.size() + s.deferred.size());
  for (const FileSpan& f : s.spans)
    if (f.length) all.push_back({f.start, f.start + (Ms)f.length, -1});
  for (size_t i = 0; i < s.deferred.size(); ++i)
    all.push_back({s.deferred[i].extent.start, s.deferred[i].extent.end, (int64_t)i});
  std::sort(all.begin(), all.end(), [](const Range& a, const Range& b) { return a.lo < b.lo; });
  std::vector<bool> needed(s.deferred.size());
  for (size_t i = 0; i < s.deferred.size(); ++i) needed[i] = s.deferred[i].overlaps;
  Ms reach = INT64_MIN;
  for (size_t k = 0; k < all.size(); ++k) {
    const bool meets = all[k].lo < reach || (k + 1 < all.size() && all[k].hi > all[k + 1].lo);
    if (meets && all[k].deferred >= 0) needed[(size_t)all[k].deferred] = true;
    reach = std::max(reach, all[k].hi);
  }
  std::vector<StoredFile> files;
  for (size_t i = 0; i < s.deferred.size(); ++i) {
    if (!needed[i]) continue;
    const StreamState::Deferred& d = s.deferred[i];
    files.clear();
    if (!opt_.state->StoredFiles(d.token, files)) {
      r_.warnings.push_back("the state lost the files of " + folders_[d.folder] + ": its overlaps are not shown");
      continue;
    }
    uint32_t seq = d.seq;
    for (const StoredFile& f : files) {
      if (f.kind != Item::kVideo || f.channel != s.channel || f.stream != s.stream) continue;
      FileSpan fs{f.start, (uint32_t)(f.end - f.start), d.folder, FileSpan::kPlainName | f.letter, seq++};
      if (!f.letter) {
        fs.name = (uint32_t)s.names.size();
        s.names.append(f.name.c_str(), f.name.size() + 1);
      }
      s.spans.push_back(fs);
    }
  }
  std::vector<StreamState::Deferred>().swap(s.deferred);
}

void Collector::Finish() {
  progress_->Done();
  for (auto& kv : streams_) MergeRun(*kv.second);
  for (auto& kv : streams_)
    for (const Span& x : kv.second->stored) {
      CKWTime t = TimeOfMs(x.start);
      CKWTimeRange range(t, (int64_t)x.Length());
      kv.second->ranges.Merge(&range);
    }
  for (auto& kv : streams_) {
    StreamState& s = *kv.second;
    StreamReport out;
    out.channel = s.channel;
    out.stream = s.stream;
    out.files = s.files;
    out.bytes = s.bytes;
    TakeDeferred(s);
    out.overlaps = Overlaps(s);
    std::vector<std::pair<Ms, std::pair<uint64_t, uint64_t>>> fb;
    for (auto& b : s.buckets) fb.push_back({b.first, {b.second.files, b.second.bytes}});
    FinishStream(opt_, out, SpansOfRanges(s.ranges), fb);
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

bool Collector::Selected(int channel, int stream, int rec_type) const {
  if (!opt_.channels.Has(channel) || !opt_.streams.Has(stream)) return false;
  if (!opt_.pairs.empty() &&
      std::find(opt_.pairs.begin(), opt_.pairs.end(), std::make_pair(channel, stream)) == opt_.pairs.end())
    return false;
  return TypeMatches(opt_.type, rec_type);
}

bool Collector::InWindow(Ms s, Ms e) const {
  // A file that ends where the window starts holds nothing of it; a
  // picture (an instant) at the start is in it.
  if (opt_.have_from && (e < opt_.from || (e == opt_.from && s < e))) return false;
  if (opt_.have_to && s > opt_.to) return false;
  return true;
}

void Collector::Foreign(const std::string& folder, const FileEntry& name) {
  r_.unparsed++;
  if (r_.unparsed_first.size() < 10) r_.unparsed_first.push_back(JoinPath(folder, name.name));
}

StreamState& Collector::Stream(int channel, int stream) {
  auto& slot = streams_[StreamKey(channel, stream)];
  if (!slot) {
    slot = std::make_unique<StreamState>();
    slot->channel = channel;
    slot->stream = stream;
  }
  return *slot;
}

void Collector::AddVideo(const Item& it, uint32_t folder, const FileEntry& name) {
  StreamState& s = Stream(it.channel, it.stream);
  // A file that covers no time adds nothing to the spans.
  if (it.end > it.start) {
    if (s.in_run && it.start >= s.run_start && it.start <= s.run_end) {
      s.run_end = std::max(s.run_end, it.end);
    } else {
      MergeRun(s);
      s.in_run = true;
      s.run_start = it.start;
      s.run_end = it.end;
    }
  }
  FileSpan f{it.start, (uint32_t)(it.end - it.start), folder, FileSpan::kPlainName | it.letter, s.seq++};
  if (!it.letter) {
    f.name = (uint32_t)s.names.size();
    s.names.append(name.name, name.size + 1);
  }
  s.spans.push_back(f);
  s.files++;
  s.bytes += it.length;
  if (opt_.summary != SummaryKind::kNone) CountInBucket(s, it.start, it.length);
}

void Collector::AddPicture(const Item& it) {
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
  if (p.batch.size() >= kPictureBatch) Flush(p);
}

void Collector::CountInBucket(StreamState& s, Ms t, uint64_t length) {
  if (!(t >= s.bucket_lo && t < s.bucket_hi)) {
    bool day = opt_.summary == SummaryKind::kDay;
    s.bucket_lo = day ? opt_.zone.DayStart(t) : opt_.zone.HourStart(t);
    s.bucket_hi = day ? opt_.zone.NextDayStart(t) : opt_.zone.NextHourStart(t);
    s.bucket = &s.buckets[s.bucket_lo];
  }
  s.bucket->files++;
  s.bucket->bytes += length;
}

void Collector::MergeRun(StreamState& s) {
  if (!s.in_run) return;
  CKWTimeRange range(TimeOfMs(s.run_start), (int64_t)(s.run_end - s.run_start));
  s.ranges.Merge(&range);
  s.in_run = false;
}

void Collector::Flush(PictureState& p) {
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
// the file that reached furthest before it, clipped to the window (an
// overlap outside it is not one of the window's); releases the stream's
// file list.
std::vector<Overlap> Collector::Overlaps(StreamState& s) const {
  std::vector<Overlap> out;
  // In start order, files that start together in walk order. The walk meets
  // a stream's files in time order on each disk: most often nothing moves.
  auto before = [](const FileSpan& a, const FileSpan& b) {
    return a.start < b.start || (a.start == b.start && a.seq < b.seq);
  };
  if (!std::is_sorted(s.spans.begin(), s.spans.end(), before)) std::sort(s.spans.begin(), s.spans.end(), before);
  auto path = [&](const FileSpan& f) {
    if (!(f.name & FileSpan::kPlainName)) return JoinPath(folders_[f.folder], s.names.c_str() + f.name);
    char n[kPlainSize];
    PlainName(n, s.channel, s.stream, f.start, f.length, (char)(f.name & 0xff));  // it was so when kept
    return JoinPath(folders_[f.folder], std::string(n, kPlainSize));
  };
  Ms lo = opt_.have_from ? opt_.from : INT64_MIN, hi = opt_.have_to ? opt_.to : INT64_MAX;
  const FileSpan* reach = nullptr;
  Ms reach_end = 0;
  for (const FileSpan& f : s.spans) {
    Ms end = f.start + f.length;
    if (reach && f.start < reach_end && end > f.start) {
      Ms a = std::max(f.start, lo), b = std::min({end, reach_end, hi});
      if (b > a) out.push_back({{a, b}, path(*reach), path(f)});
    }
    if (!reach || end > reach_end) {
      reach = &f;
      reach_end = end;
    }
  }
  std::deque<FileSpan>().swap(s.spans);
  std::string().swap(s.names);
  return out;
}

void Collector::Tick() {
  if (progress_->Shown() && (++seen_ & 4095) == 0) progress_->Update(seen_);
}

}  // namespace kwfs
