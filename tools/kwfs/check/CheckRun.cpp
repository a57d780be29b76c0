// CheckRun.cpp: kwfs check's work. The scan walks the roots and names each
// file it takes; the files are then judged on a pool of threads, each result
// kept in its file's place, so the report is in the scan's order; last, each
// stream's playable time is merged into spans by the library's time range
// list, as the scan merges the named times.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <zeravure/zeravure.h>

#include "check/CheckReport.h"
#include "cli/Progress.h"
#include "decode/RecordingName.h"
#include "media/MediaLog.h"
#include "scan/ScanCollector.h"
#include "scan/StreamKey.h"
#include "watch/CheckWatch.h"

namespace kwfs {
namespace {

using media::Verdict;

CKWTime TimeOf(Ms t) {
  std::time_t secs = (std::time_t)(t >= 0 ? t / kSecond : (t - (kSecond - 1)) / kSecond);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  CKWTime out;
  out.SetYear(tm.tm_year + 1900);
  out.SetMonth(tm.tm_mon + 1);
  out.SetDay(tm.tm_mday);
  out.SetHour(tm.tm_hour);
  out.SetMinute(tm.tm_min);
  out.SetSecond(tm.tm_sec);
  out.SetMS((uint16_t)(t - (Ms)secs * kSecond));
  return out;
}

}  // namespace

std::string FormatText(const media::MediaFacts& f) {
  char buf[96];
  if (f.fps_num > 0)
    snprintf(buf, sizeof buf, "%s %dx%d %.4g fps", f.codec.c_str(), f.width, f.height, (double)f.fps_num / f.fps_den);
  else
    snprintf(buf, sizeof buf, "%s %dx%d", f.codec.c_str(), f.width, f.height);
  return buf;
}

namespace {

// Judges every file on `threads` threads; shows progress on a terminal.
// Turns what the scan met into a slot: the folder shared with the files
// before it, the name rebuilt from its fields when it is written as the
// builders write names (kept as it is otherwise).
class Slotter {
 public:
  explicit Slotter(CheckReport& r) : r_(r) { r_.formats.assign(1, CheckFormat{}); }

  void Add(const ScannedFile& f) {
    CheckSlot s;
    const size_t cut = f.path.rfind('/') + 1;  // 0 when there is no folder
    if (r_.folders.empty() || r_.folders.back().size() != cut || f.path.compare(0, cut, r_.folders.back()) != 0)
      r_.folders.push_back(f.path.substr(0, cut));
    CheckGroup g;
    g.folder = (uint32_t)(r_.folders.size() - 1);
    g.disk = (uint16_t)f.disk;
    g.channel = (uint16_t)f.channel;
    g.stream = (uint16_t)f.stream;
    g.bytes_high = (uint16_t)std::min<uint64_t>(f.length >> 32, UINT16_MAX);
    g.flags = (uint8_t)((f.picture ? CheckSlot::kPicture : 0) | (f.regular ? 0 : CheckSlot::kIrregular));
    const CheckGroup* last = r_.groups.empty() ? nullptr : &r_.groups.back();
    if (!last || last->folder != g.folder || last->disk != g.disk || last->channel != g.channel ||
        last->stream != g.stream || last->bytes_high != g.bytes_high || last->flags != g.flags ||
        f.start < last->base || (uint64_t)(f.start - last->base) > UINT32_MAX) {
      g.base = f.start;
      r_.groups.push_back(g);
    }
    s.group = (uint32_t)(r_.groups.size() - 1);
    s.start = (uint32_t)(f.start - r_.groups.back().base);
    s.bytes_low = (uint32_t)f.length;
    s.named_ms = (uint32_t)std::min<Ms>(std::max<Ms>(f.end - f.start, 0), UINT32_MAX);
    const char* name = f.path.c_str() + cut;
    const size_t size = f.path.size() - cut;
    RecordingName rn;
    char plain[kPlainSize];
    // A name in the builders' form is read in fixed steps, as the scan
    // reads it; any other is kept as it is.
    if (!f.picture && f.disk == g.disk && f.channel == g.channel && f.stream == g.stream &&
        s.named_ms == f.end - f.start && ParsePlainVideoName(name, size, rn) &&
        PlainName(plain, f.channel, f.stream, f.start, f.end - f.start, (char)rn.letter) &&
        memcmp(plain, name, kPlainSize) == 0) {
      s.letter = (char)rn.letter;
    } else {
      r_.named_at.emplace_back(r_.slots.size(), (uint32_t)r_.names.size());
      r_.names.append(name, size);
      r_.names.push_back('\0');
    }
    r_.slots.push_back(s);
  }

 private:
  CheckReport& r_;
};

media::MediaFacts FactsOf(const CheckReport& r, size_t i) {
  const CheckSlot& s = r.slots[i];
  media::MediaFacts f;
  const CheckFormat& fmt = r.formats[s.format];
  f.verdict = s.Verdict();
  f.codec = fmt.codec;
  f.width = fmt.width;
  f.height = fmt.height;
  f.fps_num = fmt.fps_num;
  f.fps_den = fmt.fps_den;
  f.audio = fmt.audio;
  f.playable_s = (i < r.playable_ms.size() ? r.playable_ms[i] : 0) / 1000.0;
  return f;
}

}  // namespace

CheckedFile ExpandSlot(const CheckReport& r, size_t i) {
  const CheckSlot& s = r.slots[i];
  const CheckGroup& g = r.Group(i);
  CheckedFile c;
  c.slot = i;
  c.file.path = r.Path(i);
  c.file.disk = g.disk;
  c.file.channel = g.channel;
  c.file.stream = g.stream;
  c.file.picture = g.flags & CheckSlot::kPicture;
  c.file.regular = !(g.flags & CheckSlot::kIrregular);
  c.file.start = r.Start(i);
  c.file.end = c.file.start + s.named_ms;
  c.file.length = r.Bytes(i);
  c.facts = FactsOf(r, i);
  return c;
}

namespace {

// The workers share one memory budget: what a file may cost is bounded, and
// so is check's peak, whatever the files hold. Each keeps only the slot of
// a file that is ok; the full record of one that is not.
void JudgeAll(const CheckOptions& opt, CheckReport& r, unsigned threads, std::vector<CheckedFile>& details) {
  media::InstallMediaLog();
  media::MemoryBudget budget(media::CheckBudgetBytes(threads));
  media::LimitMediaAllocations(budget.total());
  media::JudgeOptions judge = opt.judge;
  judge.budget = &budget;
  std::mutex mu;  // the formats and the details
  std::map<CheckFormat, uint16_t> known;
  const size_t count = r.slots.size();
  r.playable_ms.assign(count, 0);
  if (opt.scan.state) opt.scan.state->BeginFiles(count);
  std::atomic<size_t> next{0}, done{0};
  auto work = [&] {
    for (size_t i; (i = next++) < count;) {
      CheckSlot& s = r.slots[i];
      const bool picture = r.Group(i).flags & CheckSlot::kPicture;
      const double named = picture ? 0 : (double)s.named_ms / kSecond;
      // The slot's format lives in r.formats, which other workers grow.
      CheckedFile file;
      {
        std::lock_guard<std::mutex> lock(mu);
        file = ExpandSlot(r, i);
      }
      media::MediaFacts f = JudgeRemembered(opt.scan.state, i, file, named, judge);  // the state's, when it has it
      s.verdict = (uint8_t)f.verdict & 7;
      r.playable_ms[i] = (uint32_t)std::min<double>(std::max(0.0, f.playable_s * kSecond + 0.5), UINT32_MAX);
      CheckFormat fmt{f.codec, f.width, f.height, f.fps_num, f.fps_den, f.audio};
      std::lock_guard<std::mutex> lock(mu);
      if (!f.codec.empty()) {
        auto it = known.find(fmt);
        if (it == known.end() && r.formats.size() < UINT16_MAX) {
          it = known.emplace(fmt, (uint16_t)r.formats.size()).first;
          r.formats.push_back(fmt);
        }
        if (it != known.end()) s.format = it->second;
      }
      if (f.verdict != Verdict::kOk || !f.reason.empty()) {
        details.push_back(ExpandSlot(r, i));
        details.back().facts = std::move(f);
      }
      ++done;
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  ProgressLine progress("checking", ProgressLine::kFiles, count, opt.progress);
  if (!progress.Shown()) {
    work();
  } else {
    // This thread shows the progress and leaves the judging to the others.
    if (pool.empty()) pool.emplace_back(work);
    while (done < count) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      progress.Update(done);
    }
    progress.Done();
  }
  for (std::thread& t : pool) t.join();
  std::sort(details.begin(), details.end(), [](const CheckedFile& a, const CheckedFile& b) { return a.slot < b.slot; });
}

void Count(VerdictCounts& c, Verdict v) { c[(int)v]++; }

void BuildStreams(const CheckOptions& opt, CheckReport& r, std::vector<CheckedFile>& details) {
  std::map<int, CheckStream> streams;
  std::map<int, CheckPictures> pictures;
  std::map<int, CKWTimeRangeList> ranges;
  std::map<int, size_t> last_known;  // the stream's previous slot with a known format
  size_t next_detail = 0;
  // The full record of slot `i` in the report's list, made when it is
  // first named; its place there.
  auto detail = [&](size_t i) -> size_t {
    if (!r.files.empty() && r.files.back().slot == i) return r.files.size() - 1;
    if (next_detail < details.size() && details[next_detail].slot == i)
      r.files.push_back(std::move(details[next_detail++]));
    else
      r.files.push_back(ExpandSlot(r, i));
    return r.files.size() - 1;
  };
  for (size_t i = 0; i < r.slots.size(); ++i) {
    const CheckSlot& c = r.slots[i];
    const CheckGroup& g = r.Group(i);
    const Verdict v = c.Verdict();
    Count(r.counts, v);
    if (next_detail < details.size() && details[next_detail].slot == i) detail(i);
    if (g.flags & CheckSlot::kPicture) {
      CheckPictures& p = pictures[g.channel];
      p.channel = g.channel;
      Count(p.counts, v);
      if (v != Verdict::kOk) p.not_ok.push_back(detail(i));
      continue;
    }
    const int key = StreamKey(g.channel, g.stream);
    CheckStream& s = streams[key];
    s.channel = s.playable.channel = g.channel;
    s.stream = s.playable.stream = g.stream;
    s.playable.files++;
    s.playable.bytes += r.Bytes(i);
    Count(s.counts, v);
    if (v != Verdict::kOk) s.not_ok.push_back(detail(i));
    if (c.format != 0) {
      auto prev = last_known.find(key);
      if (prev != last_known.end()) {
        const media::MediaFacts before = FactsOf(r, prev->second), now = FactsOf(r, i);
        if (media::FormatChanged(before, now)) {
          const size_t d = detail(i);
          r.files[d].was = FormatText(before);
          s.changes.push_back(d);
        }
      }
      last_known[key] = i;
    }
    const Ms playable = media::Playable(v) ? (Ms)r.playable_ms[i] : 0;
    if (playable > 0) {
      CKWTimeRange range(TimeOf(r.Start(i)), (int64_t)playable);
      ranges[key].Merge(&range);
    }
  }
  details.clear();
  details.shrink_to_fit();
  for (auto& kv : streams) {
    CheckStream& s = kv.second;
    for (const StreamReport& n : r.scan.streams)
      if (n.channel == s.channel && n.stream == s.stream) s.named = &n;
    // Playable gaps are taken over the stream's named time: footage lost at
    // its start or end is a gap too.
    ScanOptions window = opt.scan;
    if (s.named && !s.named->spans.empty()) {
      if (!window.have_from) window.from = s.named->first_start;
      if (!window.have_to) window.to = s.named->last_end;
      window.have_from = window.have_to = true;
    }
    FinishStream(window, s.playable, SpansOfRanges(ranges[kv.first]), {});
    r.named += s.named ? s.named->recorded : 0;
    r.playable += s.playable.recorded;
    r.streams.push_back(std::move(s));
  }
  for (auto& kv : pictures) r.pictures.push_back(std::move(kv.second));
}

}  // namespace

std::string CountsText(const VerdictCounts& c) {
  std::string out;
  for (int v = 0; v < kVerdicts; ++v) {
    if (!c[v]) continue;
    if (!out.empty()) out += ", ";
    out += std::to_string(c[v]) + " " + media::VerdictName((Verdict)v);
  }
  return out.empty() ? "none" : out;
}

CheckedFile FileOf(const CheckReport& r, size_t i) {
  auto it = std::lower_bound(r.files.begin(), r.files.end(), i,
                             [](const CheckedFile& f, size_t slot) { return f.slot < slot; });
  if (it != r.files.end() && it->slot == i) return *it;
  return ExpandSlot(r, i);
}

std::string CheckReport::Path(size_t i) const {
  const CheckSlot& s = slots[i];
  const CheckGroup& g = Group(i);
  std::string path = folders[g.folder];
  if (!s.letter) {
    auto it = std::lower_bound(named_at.begin(), named_at.end(), i,
                               [](const std::pair<size_t, uint32_t>& n, size_t slot) { return n.first < slot; });
    return path + (names.c_str() + it->second);
  }
  char plain[kPlainSize];
  PlainName(plain, g.channel, g.stream, Start(i), s.named_ms, s.letter);
  return path.append(plain, kPlainSize);
}

bool RunCheck(const CheckOptions& opt, CheckReport& r, std::string& err) {
  ScanOptions scan = opt.scan;
  scan.title = "kwfs check";
  Slotter slotter(r);
  scan.on_file = [&slotter](const ScannedFile& f) { slotter.Add(f); };
  if (!RunScan(scan, r.scan, err)) return false;
#if defined(__GLIBC__)
  // The scan's own per-file records are gone: their pages go back to the
  // system before the judging's memory grows, so that the peak is the
  // larger of the two rather than their sum.
  malloc_trim(0);
#endif
  const unsigned threads = opt.threads ? opt.threads : std::max(1u, Cores());
  std::vector<CheckedFile> details;
  JudgeAll(opt, r, threads, details);
  BuildStreams(opt, r, details);
  return true;
}

}  // namespace kwfs
