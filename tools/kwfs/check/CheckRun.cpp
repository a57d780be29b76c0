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
#include <map>
#include <thread>

#include <unistd.h>

#include <zeravure/zeravure.h>

#include "check/CheckReport.h"
#include "cli/Progress.h"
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
void JudgeAll(const CheckOptions& opt, std::vector<CheckedFile>& files, unsigned threads) {
  media::InstallMediaLog();
  if (opt.scan.state) opt.scan.state->BeginFiles(files.size());
  std::atomic<size_t> next{0}, done{0};
  auto work = [&] {
    for (size_t i; (i = next++) < files.size();) {
      CheckedFile& c = files[i];
      const double named = c.file.picture ? 0 : (double)c.NamedLength() / kSecond;
      c.facts = JudgeRemembered(opt.scan.state, i, c, named, opt.judge);  // the state's, when it has it
      ++done;
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  ProgressLine progress("checking", ProgressLine::kFiles, files.size(), opt.progress);
  if (!progress.Shown()) {
    work();
  } else {
    // This thread shows the progress and leaves the judging to the others.
    if (pool.empty()) pool.emplace_back(work);
    while (done < files.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      progress.Update(done);
    }
    progress.Done();
  }
  for (std::thread& t : pool) t.join();
}

void Count(VerdictCounts& c, Verdict v) { c[(int)v]++; }

void BuildStreams(const CheckOptions& opt, CheckReport& r) {
  std::map<int, CheckStream> streams;
  std::map<int, CheckPictures> pictures;
  std::map<int, CKWTimeRangeList> ranges;
  std::map<int, size_t> last_known;  // the stream's previous file with a known format
  for (size_t i = 0; i < r.files.size(); ++i) {
    CheckedFile& c = r.files[i];
    const Verdict v = c.facts.verdict;
    Count(r.counts, v);
    if (c.file.picture) {
      CheckPictures& p = pictures[c.file.channel];
      p.channel = c.file.channel;
      Count(p.counts, v);
      if (v != Verdict::kOk) p.not_ok.push_back(i);
      continue;
    }
    const int key = StreamKey(c.file.channel, c.file.stream);
    CheckStream& s = streams[key];
    s.channel = s.playable.channel = c.file.channel;
    s.stream = s.playable.stream = c.file.stream;
    s.playable.files++;
    s.playable.bytes += c.file.length;
    Count(s.counts, v);
    if (v != Verdict::kOk) s.not_ok.push_back(i);
    if (!c.facts.codec.empty()) {
      auto prev = last_known.find(key);
      if (prev != last_known.end() && media::FormatChanged(r.files[prev->second].facts, c.facts)) {
        c.was = FormatText(r.files[prev->second].facts);
        s.changes.push_back(i);
      }
      last_known[key] = i;
    }
    const Ms playable = media::Playable(v) ? c.PlayableLength() : 0;
    if (playable > 0) {
      CKWTimeRange range(TimeOf(c.file.start), (int64_t)playable);
      ranges[key].Merge(&range);
    }
  }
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

bool RunCheck(const CheckOptions& opt, CheckReport& r, std::string& err) {
  ScanOptions scan = opt.scan;
  scan.title = "kwfs check";
  std::vector<CheckedFile>& files = r.files;
  scan.on_file = [&files](const ScannedFile& f) {
    files.emplace_back();
    files.back().file = f;
  };
  if (!RunScan(scan, r.scan, err)) return false;
  const unsigned threads = opt.threads ? opt.threads : std::max(1u, Cores());
  JudgeAll(opt, files, threads);
  BuildStreams(opt, r);
  return true;
}

}  // namespace kwfs
