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
    const int disk = (int)i + 1;
    // The walk's workers read each file's length and parse its name while
    // its folder is open; the walk's own thread only takes the recordings
    // in, in tree order.
    auto classify = [&](Job& job) {
      const Folder& folder = *job.folder;
      job.items.resize(job.end - job.begin);
      std::string unreadable;
      for (uint32_t k = job.begin; k < job.end; ++k) {
        Item& it = job.items[k - job.begin];
        it.index = k;
        it.kind = Item::kSkip;
        const FileEntry& e = folder.files[k];
        uint64_t length = 0;
        CKWFSMp4File mp4;
        RecordingName rn;
        if (e.special || !folder.Length(e, &length, &unreadable)) {
          if (!unreadable.empty()) {
            it.kind = Item::kUnreadable;
            job.unreadable.push_back(std::move(unreadable));
            unreadable.clear();
          } else if (ParseRecordingName(e.name, e.size, 0, disk, mp4, rn)) {
            it.kind = Item::kForeign;  // a recording name on no regular file: said, never read
          }
          continue;
        }
        if (!ParseRecordingName(e.name, e.size, length, disk, mp4, rn) || !rn.video) continue;
        if (!channels_.Has(rn.channel) || !streams_.Has(rn.stream)) continue;
        it.kind = Item::kVideo;
        it.channel = rn.channel;
        it.stream = rn.stream;
        it.start = rn.start;
        it.end = rn.end;
        it.letter = (uint8_t)RecordTypeLetter(mp4.GetRecType());
        it.length = length;
      }
    };
    // Names are copied into blocks of the walk's own, folder paths made
    // once a folder; both join the catalogue's store with each batch.
    std::vector<Entry> batch;
    Store store;
    char* at = nullptr;
    size_t left = 0;
    const Folder* last_folder = nullptr;
    const std::string* folder_path = nullptr;
    std::vector<std::string> warnings;
    auto flush = [&] {
      std::lock_guard<std::mutex> lock(m_);
      files_.insert(files_.end(), batch.begin(), batch.end());
      store_.Take(store);
      batch.clear();
      Changed();
    };
    auto consume = [&](Job& job) {
      const Folder& folder = *job.folder;
      if (job.first && !folder.warning.empty()) warnings.push_back(folder.warning);
      size_t unreadable = 0;
      for (const Item& it : job.items) {
        const FileEntry& e = folder.files[it.index];
        if (it.kind == Item::kUnreadable)
          warnings.push_back("cannot read file " + JoinPath(folder.path, e.name) + ": " + job.unreadable[unreadable++]);
        if (it.kind == Item::kForeign)
          warnings.push_back(NotRegularFileText(JoinPath(folder.path, e.name)) + "; not read");
        if (it.kind != Item::kVideo) continue;
        if (&folder != last_folder || !folder_path) {
          store.paths.push_back(std::make_unique<std::string>(folder.path));
          folder_path = store.paths.back().get();
          last_folder = &folder;
        }
        const size_t n = e.size;
        if (n + 1 > left) {
          left = std::max<size_t>(n + 1, 256 * 1024);
          store.blocks.push_back(std::make_unique<char[]>(left));
          at = store.blocks.back().get();
        }
        memcpy(at, e.name, n + 1);
        Entry f{};
        f.folder = folder_path;
        f.name = at;
        f.name_len = (uint32_t)n;
        at += n + 1;
        left -= n + 1;
        f.channel = it.channel;
        f.stream = it.stream;
        f.start = it.start;
        f.end = it.end;
        f.type = (char)it.letter;
        f.bytes = it.length;
        f.rebuilt = -1;
        batch.push_back(f);
      }
      if (batch.size() >= 4096) flush();
    };
    std::string why;
    bool ok = WalkTree(roots_[i], WalkWorkers(), classify, consume, why);
    flush();
    std::lock_guard<std::mutex> lock(m_);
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
        path = PathOf(files_[i]);
        named = (files_[i].end - files_[i].start) / 1000.0;
      }
      media::MediaFacts f = media::JudgeFile(path, named, opt);
      std::lock_guard<std::mutex> lock(m_);
      files_[i].verdict = Text(media::VerdictName(f.verdict));
      files_[i].playable_s = f.playable_s;
      files_[i].codec = f.codec.empty() ? 0 : Text(f.codec);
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

void Catalogue::Store::Take(Store& other) {
  for (auto& p : other.paths) paths.push_back(std::move(p));
  for (auto& b : other.blocks) blocks.push_back(std::move(b));
  other.paths.clear();
  other.blocks.clear();
}

std::string Catalogue::PathOf(const Entry& e) const {
  if (!e.name_len) return *e.folder;
  return JoinPath(*e.folder, std::string(e.name, e.name_len));
}

CatFile Catalogue::FileOf(const Entry& e) const {
  CatFile f;
  f.path = PathOf(e);
  f.channel = e.channel;
  f.stream = e.stream;
  f.start = e.start;
  f.end = e.end;
  f.type = e.type;
  f.bytes = e.bytes;
  f.verdict = TextOf(e.verdict);
  f.playable_s = e.playable_s;
  f.codec = TextOf(e.codec);
  f.frame_ms = e.frame_ms;
  f.derived = e.derived;
  f.rebuilt = e.rebuilt;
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
  if (id < 0 || (uint64_t)id >= files_.size()) return false;
  out = FileOf(files_[(size_t)id]);
  return true;
}

int64_t Catalogue::AddRebuilt(int64_t of, CatFile f) {
  std::lock_guard<std::mutex> lock(m_);
  Entry e{};
  store_.paths.push_back(std::make_unique<std::string>(f.path));
  e.folder = store_.paths.back().get();
  e.channel = f.channel;
  e.stream = f.stream;
  e.start = f.start;
  e.end = f.end;
  e.bytes = f.bytes;
  e.playable_s = f.playable_s;
  e.frame_ms = f.frame_ms;
  e.rebuilt = -1;
  e.verdict = f.verdict.empty() ? 0 : Text(f.verdict);
  e.codec = f.codec.empty() ? 0 : Text(f.codec);
  e.type = f.type;
  e.derived = true;
  files_.push_back(e);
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

void Catalogue::WaitPhaseChange(const std::string& phase, int ms) const {
  std::unique_lock<std::mutex> lock(m_);
  change_cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return phase_ != phase; });
}

bool Catalogue::Range(Ms& first, Ms& last) const {
  std::lock_guard<std::mutex> lock(m_);
  bool any = false;
  for (const Entry& f : files_) {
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
  for (const Entry& f : files_) found += !f.derived;
  j["found"] = found;
  j["checked"] = checked_;
  j["warnings"] = warnings_;
  return j;
}

// Written as text: a tree of 100,000 files gives a document of a few
// megabytes, asked for while the check runs; every text in it is the tool's
// own (stream names, type letters, verdicts, codec names), so nothing needs
// escaping. A file not judged yet is [id, start, end, type] alone: the first
// timeline, right after the walk, is that much shorter.
std::string Catalogue::Streams() const {
  std::lock_guard<std::mutex> lock(m_);
  std::vector<std::vector<size_t>> by;  // by stream, in the order of `keys`
  std::vector<std::pair<int, int>> keys;
  std::map<std::pair<int, int>, size_t> index;
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].derived) continue;
    auto [it, added] = index.emplace(std::make_pair(files_[i].channel, files_[i].stream), by.size());
    if (added) by.emplace_back();
    by[it->second].push_back(i);
  }
  // Written through a cursor into a buffer grown ahead of each file: the
  // appends of a string, a few a number, were most of the time.
  std::string out;
  out.resize(files_.size() * 44 + 1024);
  char* at = out.data();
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
    if (!std::is_sorted(ids.begin(), ids.end(), [&](size_t a, size_t b) { return files_[a].start < files_[b].start; }))
      std::stable_sort(ids.begin(), ids.end(), [&](size_t a, size_t b) { return files_[a].start < files_[b].start; });
    char head[128];
    snprintf(head, sizeof head, "%s{\"name\":\"C%02dS%02d\",\"channel\":%d,\"stream\":%d,\"files\":[",
             first_stream ? "" : ",", key.first, key.second, key.first, key.second);
    room(sizeof head);
    text(head);
    first_stream = false;
    bool first = true;
    for (size_t i : ids) {
      const Entry& f = files_[i];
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
      if (f.verdict || f.rebuilt >= 0) {
        text(",\"");
        text(Plain(TextOf(f.verdict)));
        text("\",");
        fixed3(f.playable_s);
        text(",\"");
        text(Plain(TextOf(f.codec)));
        text("\",");
        number((long long)f.rebuilt);
        *at++ = ',';
        fixed3(f.frame_ms);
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
  return out;
}

}  // namespace kwfs
