// Catalogue.cpp: the walk of the ROOTs (the names the library parses as
// recordings of the chosen streams), then the check's default judgement of
// every file, on threads of its own.
#include <algorithm>
#include <charconv>
#include <cmath>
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
const char* Plain(const char* s) {
  if (strlen(s) > 32) return "";
  for (const char* c = s; *c; ++c)
    if (!((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-' || *c == '_')) return "";
  return s;
}

}  // namespace

Catalogue::Catalogue(std::vector<std::string> roots, NumberSet channels, NumberSet streams)
    : roots_(std::move(roots)), channels_(channels), streams_(streams) {}

Catalogue::~Catalogue() { Stop(); }

void Catalogue::Start(unsigned threads, WalkAhead ahead) {
  ahead_ = std::move(ahead);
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
  StopWalkAhead(ahead_);
  if (worker_.joinable()) worker_.join();
}

void Catalogue::WaitDone() {
  std::unique_lock<std::mutex> lock(m_);
  done_cv_.wait(lock, [this] { return done_; });
}

void Catalogue::Take(WalkBatch& batch) {
  std::lock_guard<std::mutex> lock(m_);
  if (walked_.empty())
    walked_ = std::move(batch.files);
  else
    walked_.insert(walked_.end(), batch.files.begin(), batch.files.end());
  judged_.resize(walked_.size());
  store_.Take(batch.store);
  for (std::string& w : batch.warnings) warnings_.push_back(std::move(w));
  batch.Clear();
  Changed();
}

void Catalogue::Walk() {
  auto selected = [this](int channel, int stream) { return channels_.Has(channel) && streams_.Has(stream); };
  WalkBatch ahead;
  const bool taken = TakeWalkAhead(ahead_, roots_, selected, ahead);
  if (taken)
    Take(ahead);
  else if (!stop_)
    WalkRecordings(roots_, selected, [this](WalkBatch& b) { Take(b); });
  std::lock_guard<std::mutex> lock(m_);
  walk_ = taken ? "ahead" : "here";
  phase_ = "check";
  Changed();
}

void Catalogue::Judge(unsigned threads) {
  media::InstallMediaLog();
  size_t total;
  {
    std::lock_guard<std::mutex> lock(m_);
    total = walked_.size();
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    media::JudgeOptions opt;
    for (size_t i; !stop_ && (i = next++) < total;) {
      std::string path;
      double named;
      {
        std::lock_guard<std::mutex> lock(m_);
        path = PathOf(walked_[i]);
        named = (walked_[i].end - walked_[i].start) / 1000.0;
      }
      media::MediaFacts f = media::JudgeFile(path, named, opt);
      std::lock_guard<std::mutex> lock(m_);
      Judged& j = judged_[i];
      j.verdict = Text(media::VerdictName(f.verdict));
      j.playable_s = f.playable_s;
      j.codec = f.codec.empty() ? 0 : Text(f.codec);
      if (f.fps_num > 0 && f.fps_den > 0) j.frame_ms = 1000.0 * f.fps_den / f.fps_num;
      ++checked_;
      Changed();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
}

std::string Catalogue::PathOf(const WalkedFile& e) const {
  if (!e.name_len) return *e.folder;
  return JoinPath(*e.folder, std::string(e.name, e.name_len));
}

CatFile Catalogue::FileOf(size_t i) const {
  const WalkedFile& e = walked_[i];
  const Judged& j = judged_[i];
  CatFile f;
  f.path = PathOf(e);
  f.channel = e.channel;
  f.stream = e.stream;
  f.start = e.start;
  f.end = e.end;
  f.type = e.type;
  f.bytes = e.bytes;
  f.verdict = TextOf(j.verdict);
  f.playable_s = j.playable_s;
  f.codec = TextOf(j.codec);
  f.frame_ms = j.frame_ms;
  f.derived = j.derived;
  f.rebuilt = j.rebuilt;
  return f;
}

uint16_t Catalogue::Text(const std::string& s) {
  for (size_t i = 0; i < texts_.size(); ++i)
    if (texts_[i] == s) return (uint16_t)(i + 1);
  // Verdicts and codec names are a few dozen at most; past the bound a
  // text is kept as none rather than growing without end.
  if (texts_.size() >= 60000) return 0;
  texts_.push_back(s);
  return (uint16_t)texts_.size();
}

bool Catalogue::Get(int64_t id, CatFile& out) const {
  std::lock_guard<std::mutex> lock(m_);
  if (id < 0 || (uint64_t)id >= walked_.size()) return false;
  out = FileOf((size_t)id);
  return true;
}

int64_t Catalogue::AddRebuilt(int64_t of, CatFile f) {
  std::lock_guard<std::mutex> lock(m_);
  WalkedFile e{};
  store_.paths.push_back(std::make_unique<std::string>(f.path));
  e.folder = store_.paths.back().get();
  e.name = "";
  e.name_len = 0;
  e.channel = f.channel;
  e.stream = f.stream;
  e.start = f.start;
  e.end = f.end;
  e.bytes = f.bytes;
  e.type = f.type;
  Judged j;
  j.playable_s = f.playable_s;
  j.frame_ms = f.frame_ms;
  j.verdict = f.verdict.empty() ? 0 : Text(f.verdict);
  j.codec = f.codec.empty() ? 0 : Text(f.codec);
  j.derived = true;
  walked_.push_back(e);
  judged_.push_back(j);
  int64_t id = (int64_t)walked_.size() - 1;
  if (of >= 0 && (uint64_t)of < judged_.size()) judged_[(size_t)of].rebuilt = id;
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

void Catalogue::WaitPhaseChange(const std::string& phase, int ms) const {
  std::unique_lock<std::mutex> lock(m_);
  change_cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return phase_ != phase; });
}

bool Catalogue::Range(Ms& first, Ms& last) const {
  std::lock_guard<std::mutex> lock(m_);
  bool any = false;
  for (size_t i = 0; i < walked_.size(); ++i) {
    const WalkedFile& f = walked_[i];
    if (judged_[i].derived) continue;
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
  for (const Judged& x : judged_) found += !x.derived;
  j["found"] = found;
  j["checked"] = checked_;
  j["warnings"] = warnings_;
  j["walk"] = walk_;
  return j;
}

// Written as text: a tree of 100,000 files gives a document of a few
// megabytes, asked for while the check runs; every text in it is the tool's
// own (stream names, type letters, verdicts, codec names), so nothing needs
// escaping. A file not judged yet is [id, start, end, type] alone: the first
// timeline, right after the walk, is that much shorter.
std::string Catalogue::Streams() const {
  std::string out;
  AppendStreams(out);
  return out;
}

void Catalogue::AppendStreams(std::string& out) const {
  std::lock_guard<std::mutex> lock(m_);
  std::vector<std::vector<size_t>> by;  // by stream, in the order of `keys`
  std::vector<std::pair<int, int>> keys;
  std::map<std::pair<int, int>, size_t> index;
  for (size_t i = 0; i < walked_.size(); ++i) {
    if (judged_[i].derived) continue;
    auto [it, added] = index.emplace(std::make_pair(walked_[i].channel, walked_[i].stream), by.size());
    if (added) by.emplace_back();
    by[it->second].push_back(i);
  }
  // Written through a cursor into a buffer grown ahead of each file: the
  // appends of a string, a few a number, were most of the time.
  const size_t begin = out.size();
  out.resize(begin + walked_.size() * 44 + 1024);
  char* at = out.data() + begin;
  auto room = [&](size_t n) {
    size_t used = (size_t)(at - out.data());
    if (out.size() - used < n) {
      out.resize(std::max(out.size() * 2, used + n));
      at = out.data() + used;
    }
  };
  auto text = [&](const char* t) {
    size_t n = strlen(t);
    memcpy(at, t, n);
    at += n;
  };
  auto number = [&](long long v) { at = std::to_chars(at, at + 24, v).ptr; };
  // A value no file could have (not finite, or too long to write) is 0.
  auto fixed3 = [&](double v) {
    auto r = std::to_chars(at, at + 48, std::isfinite(v) ? v : 0.0, std::chars_format::fixed, 3);
    if (r.ec == std::errc())
      at = r.ptr;
    else
      *at++ = '0';
  };
  *at++ = '[';
  bool first_stream = true;
  for (auto& [key, k] : index) {
    std::vector<size_t>& ids = by[k];
    // The walk meets a stream's files in time order: sorted already, mostly.
    if (!std::is_sorted(ids.begin(), ids.end(),
                        [&](size_t a, size_t b) { return walked_[a].start < walked_[b].start; }))
      std::stable_sort(ids.begin(), ids.end(), [&](size_t a, size_t b) { return walked_[a].start < walked_[b].start; });
    char head[128];
    snprintf(head, sizeof head, "%s{\"name\":\"C%02dS%02d\",\"channel\":%d,\"stream\":%d,\"files\":[",
             first_stream ? "" : ",", key.first, key.second, key.first, key.second);
    room(sizeof head);
    text(head);
    first_stream = false;
    bool first = true;
    for (size_t i : ids) {
      const WalkedFile& f = walked_[i];
      const Judged& j = judged_[i];
      // At most 3 numbers of 20 characters, two texts of 32 (Plain), two
      // fixed numbers of up to 48, one more number and the punctuation.
      room(3 * 20 + 2 * 32 + 2 * 48 + 20 + 32);
      if (!first) *at++ = ',';
      *at++ = '[';
      number((long long)i);
      *at++ = ',';
      number((long long)f.start);
      *at++ = ',';
      number((long long)f.end);
      *at++ = ',';
      *at++ = '"';
      *at++ = f.type;
      *at++ = '"';
      if (j.verdict || j.rebuilt >= 0) {
        text(",\"");
        text(Plain(TextOf(j.verdict)));
        text("\",");
        fixed3(j.playable_s);
        text(",\"");
        text(Plain(TextOf(j.codec)));
        text("\",");
        number((long long)j.rebuilt);
        *at++ = ',';
        fixed3(j.frame_ms);
      }
      *at++ = ']';
      first = false;
    }
    room(4);
    text("]}");
  }
  room(2);
  *at++ = ']';
  out.resize((size_t)(at - out.data()));
}

}  // namespace kwfs
