// Catalogue.cpp: the walk of the ROOTs (the names the library parses as
// recordings of the chosen streams), then the check's default judgement of
// every file, on threads of its own.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

#include "decode/RecordingName.h"
#include "fs/Walk.h"
#include "media/MediaCheck.h"
#include "media/MediaLog.h"
#include "scan/ScanCollector.h"
#include "serve/Catalogue.h"

namespace kwfs {
namespace {

// A name of the tool or of the media libraries ("ok", "h264"), or "" for
// anything else: never a byte that would need escaping.
const char* Plain(const std::string& s) {
  if (s.size() > 32) return "";
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return "";
  return s.c_str();
}

}  // namespace

Catalogue::Catalogue(std::vector<std::string> roots, NumberSet channels, NumberSet streams)
    : roots_(std::move(roots)), channels_(channels), streams_(streams) {}

Catalogue::~Catalogue() { Stop(); }

void Catalogue::Start(unsigned threads) {
  worker_ = std::thread([this, threads] {
    Walk();
    if (!stop_) Judge(std::max(1u, threads));
    std::lock_guard<std::mutex> lock(m_);
    phase_ = "done";
    done_ = true;
    Changed();
    done_cv_.notify_all();
  });
}

void Catalogue::Stop() {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

void Catalogue::WaitDone() {
  std::unique_lock<std::mutex> lock(m_);
  done_cv_.wait(lock, [this] { return done_; });
}

void Catalogue::Walk() {
  for (size_t i = 0; i < roots_.size() && !stop_; ++i) {
    std::vector<CatFile> batch;
    auto take = [&](const std::string& folder, const char* name, uint64_t length) {
      CKWFSMp4File mp4;
      RecordingName rn;
      if (!ParseRecordingName(name, strlen(name), length, (int)i + 1, mp4, rn) || !rn.video) return;
      if (!channels_.Has(rn.channel) || !streams_.Has(rn.stream)) return;
      CatFile f;
      f.path = JoinPath(folder, name);
      f.channel = rn.channel;
      f.stream = rn.stream;
      f.start = rn.start;
      f.end = rn.end;
      f.type = RecordTypeLetter(mp4.GetRecType());
      f.bytes = length;
      batch.push_back(std::move(f));
      if (batch.size() >= 4096) {
        std::lock_guard<std::mutex> lock(m_);
        for (CatFile& b : batch) files_.push_back(std::move(b));
        batch.clear();
        Changed();
      }
    };
    std::vector<std::string> warnings;
    std::string why;
    bool ok = ForEachFile(roots_[i], take, warnings, why);
    std::lock_guard<std::mutex> lock(m_);
    for (CatFile& b : batch) files_.push_back(std::move(b));
    for (std::string& w : warnings) warnings_.push_back(std::move(w));
    if (!ok) warnings_.push_back("cannot read " + roots_[i] + ": " + why);
    Changed();
  }
  std::lock_guard<std::mutex> lock(m_);
  phase_ = "check";
  Changed();
}

void Catalogue::Judge(unsigned threads) {
  media::InstallMediaLog();
  size_t total;
  {
    std::lock_guard<std::mutex> lock(m_);
    total = files_.size();
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    media::JudgeOptions opt;
    for (size_t i; !stop_ && (i = next++) < total;) {
      std::string path;
      double named;
      {
        std::lock_guard<std::mutex> lock(m_);
        path = files_[i].path;
        named = (files_[i].end - files_[i].start) / 1000.0;
      }
      media::MediaFacts f = media::JudgeFile(path, named, opt);
      std::lock_guard<std::mutex> lock(m_);
      files_[i].verdict = media::VerdictName(f.verdict);
      files_[i].playable_s = f.playable_s;
      files_[i].codec = f.codec;
      if (f.fps_num > 0 && f.fps_den > 0) files_[i].frame_ms = 1000.0 * f.fps_den / f.fps_num;
      ++checked_;
      Changed();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
}

bool Catalogue::Get(int64_t id, CatFile& out) const {
  std::lock_guard<std::mutex> lock(m_);
  if (id < 0 || (uint64_t)id >= files_.size()) return false;
  out = files_[(size_t)id];
  return true;
}

int64_t Catalogue::AddRebuilt(int64_t of, CatFile f) {
  std::lock_guard<std::mutex> lock(m_);
  f.derived = true;
  files_.push_back(std::move(f));
  int64_t id = (int64_t)files_.size() - 1;
  if (of >= 0 && (uint64_t)of < files_.size()) files_[(size_t)of].rebuilt = id;
  Changed();
  return id;
}

uint64_t Catalogue::Version() const {
  std::lock_guard<std::mutex> lock(m_);
  return version_;
}

uint64_t Catalogue::WaitChange(uint64_t seen, int ms) const {
  std::unique_lock<std::mutex> lock(m_);
  change_cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return version_ != seen; });
  return version_;
}

bool Catalogue::Range(Ms& first, Ms& last) const {
  std::lock_guard<std::mutex> lock(m_);
  bool any = false;
  for (const CatFile& f : files_) {
    if (f.derived) continue;
    first = any ? std::min(first, f.start) : f.start;
    last = any ? std::max(last, f.end) : f.end;
    any = true;
  }
  return any;
}

Json Catalogue::Status() const {
  std::lock_guard<std::mutex> lock(m_);
  Json j;
  j["phase"] = phase_;
  size_t found = 0;
  for (const CatFile& f : files_) found += !f.derived;
  j["found"] = found;
  j["checked"] = checked_;
  j["warnings"] = warnings_;
  return j;
}

// Written as text: a tree of 100,000 files gives a document of a few
// megabytes, asked for while the check runs; every text in it is the tool's
// own (stream names, type letters, verdicts, codec names), so nothing needs
// escaping.
std::string Catalogue::Streams() const {
  std::lock_guard<std::mutex> lock(m_);
  std::map<std::pair<int, int>, std::vector<size_t>> by;
  for (size_t i = 0; i < files_.size(); ++i)
    if (!files_[i].derived) by[{files_[i].channel, files_[i].stream}].push_back(i);
  std::string out = "[";
  out.reserve(files_.size() * 64 + 64);
  char buf[256];
  for (auto& [key, ids] : by) {
    std::stable_sort(ids.begin(), ids.end(), [&](size_t a, size_t b) { return files_[a].start < files_[b].start; });
    snprintf(buf, sizeof buf, "%s{\"name\":\"C%02dS%02d\",\"channel\":%d,\"stream\":%d,\"files\":[",
             out.size() > 1 ? "," : "", key.first, key.second, key.first, key.second);
    out += buf;
    bool first = true;
    for (size_t i : ids) {
      const CatFile& f = files_[i];
      snprintf(buf, sizeof buf, "%s[%zu,%lld,%lld,\"%c\",\"%s\",%.3f,\"%s\",%lld,%.3f]", first ? "" : ",", i,
               (long long)f.start, (long long)f.end, f.type, Plain(f.verdict), f.playable_s, Plain(f.codec),
               (long long)f.rebuilt, f.frame_ms);
      out += buf;
      first = false;
    }
    out += "]}";
  }
  return out + "]";
}

}  // namespace kwfs
