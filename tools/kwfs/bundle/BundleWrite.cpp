// BundleWrite.cpp: writing a bundle (Bundle.h). The stages: choose the
// window's files by their names (the scan), copy them (one read of each
// original: hashed as copied, the copy read back and hashed again beside
// the copy), judge the copies (the check), rebuild the no-index ones
// (recover), remux each stream's window from the copies (export), the
// viewer, the manifest, SHA256SUMS and its signature; then the syncfs and
// the rename of DIR.part to DIR. Without rebuilding, each stream's remux
// starts as soon as its originals are copied and the check runs beside the
// remuxes; with it, the stages run one after the other.
#include "bundle/Bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}
#include <openssl/crypto.h>

#include "bundle/BundleCrypto.h"
#include "bundle/BundleInternal.h"
#include "check/CheckReport.h"
#include "cli/Json.h"
#include "decode/RecordingName.h"
#include "export/Export.h"
#include "fs/AtomicFile.h"
#include "fs/Interrupt.h"
#include "media/MediaCheck.h"
#include "media/Sha256.h"
#include "recover/Recover.h"

namespace kwfs {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBlock = 1 << 20;

// "20200305T140000Z": an instant in a file name.
std::string NameTime(Ms t) {
  time_t s = (time_t)(t / 1000);
  struct tm tm {};
  gmtime_r(&s, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// "2020-03-05T14:00:00.000Z".
std::string UtcMs(Ms t) {
  time_t s = (time_t)(t >= 0 ? t / 1000 : (t - 999) / 1000);
  struct tm tm {};
  gmtime_r(&s, &tm);
  char buf[48];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[64];
  snprintf(out, sizeof out, "%s.%03dZ", buf, (int)(t - (Ms)s * 1000));
  return out;
}

std::string StreamName(int channel, int stream) {
  char b[16];
  snprintf(b, sizeof b, "C%02dS%02d", channel, stream);
  return b;
}

struct Original {
  media::MediaFacts facts;
  ScannedFile file;
  std::string root, tree_path;  // the tree and the path in it
  std::string path;             // in the bundle: originals/diskN/...
  std::string sha256;
  uint64_t size = 0;
  Ms mtime = 0;
  bool in_window = true;
};

struct Derived {
  std::string path, role, sha256;
  int channel = 0, stream = 0;
  uint64_t size = 0, frames = 0;
  Ms start = 0, end = 0;
  int64_t first_pts_ms = 0, last_pts_ms = 0;
  std::vector<std::string> from;  // originals' hashes
  std::string ref_path, ref_sha256;
};

// The frames of a file's video track and its first and last presentation
// times in ms.
bool Probe(const std::string& path, uint64_t& frames, int64_t& first, int64_t& last) {
  AVFormatContext* f = avformat_alloc_context();
  if (!f) return false;
  // The times are the index's: the codec's parser is not run over the
  // packets.
  f->flags |= AVFMT_FLAG_NOPARSE;
  if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0) return false;
  int v = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  bool ok = v >= 0;
  // Only the video track's packets are counted: the others are not read.
  for (unsigned i = 0; i < f->nb_streams; ++i)
    if ((int)i != v) f->streams[i]->discard = AVDISCARD_ALL;
  frames = 0;
  first = INT64_MAX, last = INT64_MIN;
  AVPacket* p = av_packet_alloc();
  while (ok && av_read_frame(f, p) >= 0) {
    if (p->stream_index == v && p->pts != AV_NOPTS_VALUE) {
      int64_t ms = av_rescale_q(p->pts, f->streams[v]->time_base, AVRational{1, 1000});
      first = std::min(first, ms), last = std::max(last, ms);
      ++frames;
    }
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&f);
  if (!frames) first = last = 0;
  return ok;
}

class Writer {
 public:
  Writer(const BundleOptions& o, BundleResult& r, const BundleProgressFn& progress)
      : o_(o), r_(r), progress_(progress), part_(o.out + ".part") {}

  ~Writer() {
    if (dir_ >= 0) close(dir_);
    if (made_ && !done_) {
      std::error_code ec;
      fs::remove_all(part_, ec);
    }
  }

  int Run() {
    if (!Prepare() || !Select()) return Failed();
    // Rebuilding needs the check's verdicts and the rebuilt files go into
    // the remux: one stage after the other. Without it the stages overlap.
    const bool written = o_.recover ? CopyOriginals() && Judge() && Recover() && Playable() : CopyJudgeAndPlayable();
    if (!written || !Finish()) return Failed();
    return findings_ ? kExitFindings : kExitOk;
  }

 private:
  int Failed() {
    if (r_.error.empty()) r_.error = "the bundle could not be written";
    if (Interrupted() && r_.error != "interrupted") r_.error = "interrupted";
    return kExitFailed;
  }
  // The first failure is the one reported; the workers stop at it.
  bool Fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failed_) r_.error = why;
    failed_ = true;
    return false;
  }
  bool Stopped() {
    if (!Interrupted()) return false;
    return Fail("interrupted");
  }
  void Report(const char* stage) {
    if (!progress_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t done = done_bytes_;
    progress_(BundleProgress{stage, done, std::max(total_bytes_, done)});
  }

  // Runs `task(0)` ... `task(n - 1)` on up to `most` threads (the copies and
  // the remuxes are bound by reading and hashing, which spread over the
  // cores); false when any task failed, after which no new one starts.
  template <class Task>
  bool ForEach(size_t n, size_t most, const Task& task) {
    size_t threads = std::min<size_t>({n, std::max<size_t>(1, most)});
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    auto work = [&] {
      for (size_t i; ok && (i = next++) < n;)
        if (!task(i)) ok = false;
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    return ok;
  }

  static size_t Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

  // The output and the key are checked, and DIR.part made, before any work.
  bool Prepare() {
    if (o_.out.empty()) return Fail("no output folder named");
    for (const std::string& p : {o_.out, part_})
      if (const std::string* root = TreeHolding(p, o_.roots)) return Fail(InsideTreeMessage("-o", p, *root));
    struct stat st;
    if (lstat(o_.out.c_str(), &st) == 0)
      return Fail("cannot write " + o_.out + ": it exists (a bundle is written into a new folder)");
    // A key that cannot sign fails the bundle before anything is read.
    if (!o_.sign_key.empty()) {
      std::string why, signature;
      if (!bundle::SignEd25519(o_.sign_key, "", signature, public_pem_, fingerprint_, why)) return Fail(why);
      signing_ = true;
    }
    // Private while written; opened to everyone's reading when complete.
    if (mkdir(part_.c_str(), 0700) != 0)
      return Fail("cannot write " + o_.out + ": " +
                  (errno == EEXIST ? part_ + " exists (another bundle being written, or one that was stopped hard)"
                                   : std::string(strerror(errno))));
    made_ = true;
    dir_ = open(part_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_ < 0) return Fail("cannot write " + o_.out + ": " + strerror(errno));
    return true;
  }

  // The window's files, by their names alone: nothing of them is read yet.
  bool Select() {
    copt_.scan.roots = o_.roots;
    copt_.scan.channels = o_.channels;
    copt_.scan.streams = o_.streams;
    copt_.scan.pairs = o_.pairs;
    copt_.scan.have_from = copt_.scan.have_to = true;
    copt_.scan.from = o_.from, copt_.scan.to = o_.to;
    copt_.scan.zone = o_.zone;
    copt_.scan.min_gap = o_.min_gap;
    copt_.scan.title = "kwfs bundle";
    ScanOptions so = copt_.scan;
    std::vector<ScannedFile> files;
    so.on_file = [&](const ScannedFile& f) { files.push_back(f); };
    ScanReport sr;
    std::string err;
    if (!RunScan(so, sr, err)) return Fail(err);
    for (const ScannedFile& f : files) {
      if (!f.regular) {
        r_.notes.push_back(f.path + " is not a regular file; it is left out");
        continue;
      }
      Original g;
      g.file = f;
      if (!Place(g)) return false;
      originals_.push_back(g);
      total_bytes_ += 2 * f.length;  // the copy and, for video, about as much remuxed
    }
    if (originals_.empty()) return Fail("the window holds no recording of the streams selected");
    return !Stopped();
  }

  // The check of the copies, which are the originals' bytes: the verdicts
  // of the manifest and the timeline of the viewer, without a second read
  // of the trees. The report then names the files as the bundle holds them.
  bool Judge() {
    CheckOptions c = copt_;
    c.scan.roots.clear();
    for (size_t n = 1; n <= o_.roots.size(); ++n) {
      std::string rel = "originals/disk" + std::to_string(n);
      int fd = Folder(rel);
      if (fd < 0) return false;
      close(fd);
      c.scan.roots.push_back(part_ + "/" + rel);
    }
    std::string err;
    if (!RunCheck(c, check_, err)) return Fail(err);
    std::map<std::string, Original*> by_copy;
    for (Original& g : originals_) by_copy[BundlePath(g)] = &g;
    for (size_t i = 0; i < check_.Checked(); ++i) {
      const CheckedFile f = FileOf(check_, i);
      if (auto it = by_copy.find(f.file.path); it != by_copy.end()) it->second->facts = f.facts;
    }
    auto in_bundle = [&](std::string& path) {
      if (path.rfind(part_ + "/", 0) == 0) path.erase(0, part_.size() + 1);
    };
    for (CheckedFile& f : check_.files) in_bundle(f.file.path);
    for (std::string& folder : check_.folders) in_bundle(folder);
    for (StreamReport& sr : check_.scan.streams)
      for (Overlap& o : sr.overlaps) in_bundle(o.first), in_bundle(o.second);
    for (std::string& p : check_.scan.unparsed_first) in_bundle(p);
    for (std::string& w : check_.scan.warnings)
      for (size_t k; (k = w.find(part_ + "/")) != std::string::npos;) w.erase(k, part_.size() + 1);
    for (size_t k = 0; k < check_.scan.disks.size() && k < o_.roots.size(); ++k) {
      check_.scan.disks[k].root = o_.roots[k];
      check_.scan.disks[k].have_fs = false;  // the bundle's file system is not the disk's
    }
    return !Stopped();
  }

  // Where an original goes in the bundle.
  bool Place(Original& g) {
    if (g.file.disk < 1 || (size_t)g.file.disk > o_.roots.size()) return Fail("no root for " + g.file.path);
    g.root = o_.roots[(size_t)g.file.disk - 1];
    std::error_code ec;
    fs::path rel = fs::path(g.file.path).lexically_relative(g.root);
    if (rel.empty() || *rel.begin() == "..") rel = fs::relative(g.file.path, g.root, ec);
    if (ec || rel.empty() || *rel.begin() == "..") return Fail("cannot place " + g.file.path + " in its tree");
    g.tree_path = rel.generic_string();
    g.path = "originals/disk" + std::to_string(g.file.disk) + "/" + g.tree_path;
    return true;
  }

  // The folder `rel` (a/b/c) inside the bundle, made as needed; a
  // descriptor, or -1 with the reason.
  int Folder(const std::string& rel) {
    int fd = dup(dir_);
    for (const auto& piece : fs::path(rel)) {
      std::string name = piece.string();
      if (name.empty() || name == "." || name == "..") continue;
      if (mkdirat(fd, name.c_str(), 0755) != 0 && errno != EEXIST) {
        Fail("cannot make " + rel + " in the bundle: " + strerror(errno));
        close(fd);
        return -1;
      }
      int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      close(fd);
      if (next < 0) {
        Fail("cannot open " + rel + " in the bundle: " + strerror(errno));
        return -1;
      }
      fd = next;
    }
    return fd;
  }

  // A new file at `rel` in the bundle, created exclusively.
  int Create(const std::string& rel) {
    fs::path p(rel);
    int folder = Folder(p.parent_path().string());
    if (folder < 0) return -1;
    int fd = openat(folder, p.filename().c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) Fail("cannot create " + rel + " in the bundle: " + strerror(errno));
    close(folder);
    return fd;
  }

  bool WriteAll(int fd, const char* p, size_t n, const std::string& rel) {
    while (n) {
      ssize_t w = write(fd, p, n);
      if (w < 0 && errno == EINTR) {
        if (Stopped()) return false;
        continue;
      }
      if (w < 0) return Fail("cannot write " + rel + " in the bundle: " + strerror(errno));
      p += w, n -= (size_t)w;
    }
    return true;
  }

  // A file of the bundle from memory; its hash.
  bool Put(const std::string& rel, const std::string& data, std::string* sha = nullptr) {
    int fd = Create(rel);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, data.data(), data.size(), rel);
    close(fd);
    if (!ok) return false;
    if (sha) *sha = Sha256Hex(data);
    done_bytes_ += data.size();
    return true;
  }

  // Copies one original: read once, hashed as copied; the copy read back
  // and hashed again, on a thread that follows the writes, so that the two
  // digests take the time of one; the modification time kept. The read-back
  // is of the copy's bytes as the bundle's file gives them (from the page
  // cache, which holds them after the write as it would after an fsync): it
  // proves that the file reads as what was read from the original. That
  // the bytes reached the disk is the syncfs before the bundle is renamed,
  // which fails the bundle on any write-back error.
  bool Copy(Original& g) {
    // Read-only, never waiting on what is not a regular file.
    int in = open(g.file.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return Fail("cannot read " + g.file.path + ": " + strerror(errno));
    struct stat before {};
    if (fstat(in, &before) != 0 || !S_ISREG(before.st_mode)) {
      close(in);
      return Fail(g.file.path + " is not a regular file");
    }
    int out = Create(g.path);
    if (out < 0) {
      close(in);
      return false;
    }
    Sha256Job back(out, Sha256Job::kGrowing);
    std::vector<char> buf(kBlock);
    Sha256Stream sha;
    uint64_t length = 0;
    bool ok = true;
    for (;;) {
      if (Stopped()) {
        ok = false;
        break;
      }
      ssize_t n = read(in, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = Fail("cannot read " + g.file.path + ": " + strerror(errno));
        break;
      }
      if (n == 0) break;
      sha.Update(buf.data(), (size_t)n);
      if (!(ok = WriteAll(out, buf.data(), (size_t)n, g.path))) break;
      length += (uint64_t)n;
      done_bytes_ += (uint64_t)n;
      Report("originals");
    }
    struct stat after {};
    if (ok && (fstat(in, &after) != 0 || after.st_size != before.st_size || (uint64_t)after.st_size != length ||
               after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec))
      ok = Fail(g.file.path + " changed while it was read");
    close(in);
    std::string back_sha;
    uint64_t back_length = 0;
    std::string why;
    if (ok) back.EndAt(length);
    // The write-back to the disk starts now, beside the rest of the work,
    // rather than all at the syncfs at the end.
    if (ok) sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (ok && !back.Get(back_sha, back_length, why)) ok = Fail("cannot read back " + g.path + ": " + why);
    g.sha256 = ok ? sha.HexDigest() : "";
    if (ok && (back_sha != g.sha256 || back_length != length))
      ok = Fail("the copy of " + g.file.path + " does not read back as it was written");
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    if (ok && futimens(out, times) != 0) ok = Fail("cannot keep the time of " + g.path + ": " + strerror(errno));
    close(out);
    g.size = length;
    g.mtime = (Ms)before.st_mtim.tv_sec * 1000 + before.st_mtim.tv_nsec / 1000000;
    return ok;
  }

  bool CopyOriginals() {
    Report("originals");
    // Each copy's read-back runs on a thread of its own beside it.
    return ForEach(originals_.size(), Cores() / 2, [&](size_t i) { return Copy(originals_[i]); });
  }

  // The nearest healthy recording of the stream, for rebuilding `g`: among
  // the window's first, then anywhere in the trees.
  bool FindReference(const Original g, size_t& index, recover::Reference& ref, std::string& why) {
    auto by_distance = [&](std::vector<size_t>& v, const std::vector<ScannedFile>& files) {
      std::stable_sort(v.begin(), v.end(), [&](size_t a, size_t b) {
        return std::llabs(files[a].start - g.file.start) < std::llabs(files[b].start - g.file.start);
      });
    };
    std::vector<ScannedFile> inside;
    std::vector<size_t> order;
    for (size_t i = 0; i < originals_.size(); ++i) {
      inside.push_back(originals_[i].file);
      const Original& c = originals_[i];
      if (!c.file.picture && c.file.channel == g.file.channel && c.file.stream == g.file.stream &&
          c.facts.verdict == media::Verdict::kOk)
        order.push_back(i);
    }
    by_distance(order, inside);
    for (size_t i : order)
      if (recover::LoadReference(BundlePath(originals_[i]), &ref, &why)) {
        index = i;
        return true;
      }
    // Outside the window: the stream's recordings in every tree.
    ScanOptions so;
    so.roots = o_.roots;
    so.channels = NumberSet::Of(g.file.channel);
    so.streams = NumberSet::Of(g.file.stream);
    so.zone = o_.zone;
    std::vector<ScannedFile> all;
    so.on_file = [&](const ScannedFile& f) {
      if (!f.picture && f.regular) all.push_back(f);
    };
    ScanReport sr;
    std::string err;
    if (!RunScan(so, sr, err)) {
      why = err;
      return false;
    }
    std::vector<size_t> cand;
    for (size_t i = 0; i < all.size(); ++i) cand.push_back(i);
    by_distance(cand, all);
    media::JudgeOptions jo;
    int tried = 0;
    for (size_t i : cand) {
      if (tried >= 16 || Interrupted()) break;
      const ScannedFile& f = all[i];
      if (std::any_of(originals_.begin(), originals_.end(), [&](const Original& o) { return o.file.path == f.path; }))
        continue;
      ++tried;
      media::MediaFacts facts = media::JudgeFile(f.path, (double)(f.end - f.start) / 1000.0, jo);
      if (facts.verdict != media::Verdict::kOk) continue;
      Original ext;
      ext.file = f;
      ext.facts = facts;
      ext.in_window = false;
      if (!Place(ext) || !Copy(ext)) return false;
      originals_.push_back(ext);
      if (recover::LoadReference(BundlePath(originals_.back()), &ref, &why)) {
        index = originals_.size() - 1;
        return true;
      }
    }
    if (why.empty()) why = "no healthy recording of the stream to take the codec parameters from";
    return false;
  }

  std::string BundlePath(const Original& g) const { return part_ + "/" + g.path; }

  bool Recover() {
    if (!o_.recover) return true;
    size_t count = originals_.size();
    for (size_t i = 0; i < count; ++i) {
      if (originals_[i].file.picture || originals_[i].facts.verdict != media::Verdict::kNoIndex) continue;
      if (Stopped()) return false;
      Report("recovered");
      size_t ref_index = 0;
      recover::Reference ref;
      std::string why;
      if (!FindReference(originals_[i], ref_index, ref, why)) {
        if (!r_.error.empty()) return false;  // a copy failed
        r_.notes.push_back(originals_[i].file.path + " not rebuilt: " + why);
        findings_ = true;
        continue;
      }
      const Original& g = originals_[i];
      std::string rel = "recovered/disk" + std::to_string(g.file.disk) + "/" + g.tree_path;
      int folder = Folder(fs::path(rel).parent_path().string());
      if (folder < 0) return false;
      close(folder);
      recover::RecoverOptions ro;
      ro.start_ms = g.file.start;
      recover::RecoverResult rr = recover::RecoverFile(BundlePath(g), ref, part_ + "/" + rel, ro);
      if (Stopped()) return false;
      if (rr.outcome == recover::Outcome::kUnwritable) return Fail("cannot write " + rel + ": " + rr.reason);
      if (rr.outcome != recover::Outcome::kRecovered) {
        r_.notes.push_back(g.file.path + " not rebuilt: " + rr.reason);
        findings_ = true;
        continue;
      }
      Derived d;
      d.path = rel;
      d.role = "recovered";
      d.channel = g.file.channel, d.stream = g.file.stream;
      d.start = g.file.start;
      d.end = g.file.start + (Ms)(rr.seconds * 1000 + 0.5);
      d.from = {g.sha256};
      d.ref_path = originals_[ref_index].path;
      d.ref_sha256 = originals_[ref_index].sha256;
      d.sha256 = rr.output_sha256;  // the rebuild's digest of the file as it was written, when it took one
      if (!Describe(d)) return false;
      derived_.push_back(d);
      ++r_.recovered;
    }
    return true;
  }

  // Size, hash, frames and presentation times of a derived file.
  bool Describe(Derived& d) {
    std::string full = part_ + "/" + d.path;
    int fd = open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    std::string why;
    if (fd < 0) return Fail("cannot read " + d.path + " in the bundle: " + strerror(errno));
    struct stat st {};
    bool ok = d.sha256.empty()
                  ? Sha256Fd(fd, d.sha256, d.size, why)
                  : (fstat(fd, &st) == 0 ? (d.size = (uint64_t)st.st_size, true) : (why = strerror(errno), false));
    close(fd);
    if (!ok) return Fail("cannot read " + d.path + " in the bundle: " + why);
    Probe(full, d.frames, d.first_pts_ms, d.last_pts_ms);
    done_bytes_ += d.size;
    return true;
  }

  // One stream's window through the export engine: its parts, its gaps and
  // what was left out.
  struct StreamOut {
    Json info;
    std::vector<Derived> parts;
    std::string note;
  };
  bool ExportStream(int channel, int stream, const std::vector<std::string>& roots,
                    const std::map<std::string, const Original*>& by_copy,
                    const std::map<std::string, const Derived*>& by_rebuilt, StreamOut& so) {
    if (Stopped()) return false;
    ExportOptions eo;
    eo.roots = roots;
    eo.channel = channel, eo.stream = stream;
    eo.from = o_.from, eo.to = o_.to;
    eo.zone = o_.zone;
    eo.min_gap = o_.min_gap;
    std::string name = StreamName(channel, stream) + "-" + NameTime(o_.from);
    eo.out = part_ + "/playable/" + name + ".mp4";
    std::vector<ExportSource> sources;
    std::string err;
    if (!FindExportSources(eo, sources, err)) return Fail(err);
    ExportResult er;
    int status = RunExport(eo, sources, er);
    if (Stopped()) return false;
    if (status == kExitFailed)
      return Fail("cannot write the playable footage of " + StreamName(channel, stream) + ": " + er.error);
    so.info = Json{{"channel", channel}, {"stream", stream}, {"gaps", Json::array()}, {"left_out", Json::array()}};
    for (const ExportGap& g : er.gaps)
      so.info["gaps"].push_back(Json{{"start", o_.zone.Format(g.start)},
                                     {"end", o_.zone.Format(g.end)},
                                     {"duration_s", (double)(g.end - g.start) / 1000.0}});
    for (const ExportSource& s : sources) {
      if (s.used) continue;
      std::string path = s.path, sha;
      if (auto it = by_copy.find(s.path); it != by_copy.end()) path = it->second->path, sha = it->second->sha256;
      if (auto it = by_rebuilt.find(s.path); it != by_rebuilt.end()) path = it->second->path, sha = it->second->sha256;
      if (path.rfind(part_ + "/", 0) == 0) path = path.substr(part_.size() + 1);
      Json e{{"path", path}, {"sha256", sha}, {"verdict", s.verdict}, {"reason", s.reason}};
      // A no-index original whose footage came in through its rebuilt file.
      for (const auto& [rebuilt, d] : by_rebuilt)
        if (!sha.empty() && std::find(d->from.begin(), d->from.end(), sha) != d->from.end()) e["rebuilt_as"] = d->path;
      so.info["left_out"].push_back(e);
    }
    if (er.outputs.empty()) so.note = StreamName(channel, stream) + " has no playable footage in the window";
    for (const ExportOutput& out : er.outputs) {
      Derived d;
      d.path = out.path.substr(part_.size() + 1);
      d.role = "playable";
      d.channel = channel, d.stream = stream;
      d.start = out.start, d.end = out.end;
      // Its sources: the sources whose packets went into it.
      std::set<std::string> from;
      for (const ExportSource& s : sources) {
        if (!s.used || s.used_to <= out.start || s.used_from >= out.end) continue;
        if (auto it = by_copy.find(s.path); it != by_copy.end()) from.insert(it->second->sha256);
        if (auto it = by_rebuilt.find(s.path); it != by_rebuilt.end())
          from.insert(it->second->from.begin(), it->second->from.end());
      }
      d.from.assign(from.begin(), from.end());
      d.sha256 = out.sha256;  // the engine's hash of the file it wrote
      if (!Describe(d)) return false;
      so.parts.push_back(d);
    }
    return true;
  }

  // What the remux of every stream reads: the streams of the window, the
  // folders of the copies and of the rebuilt files, and which original or
  // rebuilt file each path there is.
  struct Plan {
    std::vector<std::pair<int, int>> streams;
    std::vector<std::string> roots;
    std::map<std::string, const Original*> by_copy;
    std::map<std::string, const Derived*> by_rebuilt;
    std::vector<StreamOut> outs;
  };
  bool MakePlan(Plan& plan) {
    std::set<std::pair<int, int>> set;
    for (const Original& g : originals_)
      if (!g.file.picture && g.in_window) set.insert({g.file.channel, g.file.stream});
    plan.streams.assign(set.begin(), set.end());
    for (size_t n = 1; n <= o_.roots.size(); ++n) {
      int fd = Folder("originals/disk" + std::to_string(n));
      if (fd < 0) return false;
      close(fd);
    }
    for (const char* top : {"originals", "recovered"})
      for (size_t n = 1; n <= o_.roots.size(); ++n) {
        std::string p = part_ + "/" + top + "/disk" + std::to_string(n);
        struct stat st;
        if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) plan.roots.push_back(p);
      }
    for (const Original& g : originals_) plan.by_copy[BundlePath(g)] = &g;
    for (const Derived& d : derived_) plan.by_rebuilt[part_ + "/" + d.path] = &d;
    plan.outs.resize(plan.streams.size());
    int folder = Folder("playable");
    if (folder < 0) return false;
    close(folder);
    return true;
  }
  bool ExportOf(Plan& plan, size_t i) {
    return ExportStream(plan.streams[i].first, plan.streams[i].second, plan.roots, plan.by_copy, plan.by_rebuilt,
                        plan.outs[i]);
  }
  void TakeStreams(Plan& plan) {
    for (StreamOut& so : plan.outs) {
      streams_.push_back(so.info);
      if (!so.note.empty()) r_.notes.push_back(so.note), findings_ = true;
      for (Derived& d : so.parts) derived_.push_back(d), ++r_.playable;
    }
  }

  bool Playable() {
    Plan plan;
    if (!MakePlan(plan)) return false;
    Report("playable");
    // The export engine stops on the same interrupt flag (fs/Interrupt.h).
    bool ok = ForEach(plan.streams.size(), Cores(), [&](size_t i) { return ExportOf(plan, i); });
    if (!ok || Stopped()) return false;
    TakeStreams(plan);
    return true;
  }

  // The copies stream by stream; each stream's remux starts as soon as its
  // last original is copied, and the check of the copies runs beside the
  // remuxes once all are copied. The remux reads the copies only, and of
  // them only its stream's, which no other task writes by then.
  bool CopyJudgeAndPlayable() {
    Plan plan;
    if (!MakePlan(plan)) return false;
    std::map<std::pair<int, int>, size_t> index;
    for (size_t s = 0; s < plan.streams.size(); ++s) index[plan.streams[s]] = s;
    std::vector<size_t> left(plan.streams.size(), 0);
    std::vector<size_t> order(originals_.size());
    std::vector<size_t> stream_of(originals_.size(), SIZE_MAX);
    for (size_t i = 0; i < originals_.size(); ++i) {
      order[i] = i;
      if (auto it = index.find({originals_[i].file.channel, originals_[i].file.stream}); it != index.end())
        stream_of[i] = it->second, ++left[it->second];
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return stream_of[a] < stream_of[b]; });
    std::mutex started_mutex;
    std::vector<std::thread> remuxes;
    std::vector<char> remuxed(plan.streams.size(), 0);
    auto start = [&](size_t s) {
      std::lock_guard<std::mutex> lock(started_mutex);
      remuxes.emplace_back([&, s] { remuxed[s] = ExportOf(plan, s); });
    };
    Report("originals");
    bool ok = ForEach(order.size(), Cores() / 2, [&](size_t k) {
      size_t i = order[k];
      if (!Copy(originals_[i])) return false;
      if (stream_of[i] != SIZE_MAX) {
        bool last;
        {
          std::lock_guard<std::mutex> lock(started_mutex);
          last = --left[stream_of[i]] == 0;
        }
        if (last) start(stream_of[i]);
      }
      return true;
    });
    ok = ok && Judge();
    Report("playable");
    for (std::thread& t : remuxes) t.join();
    if (!ok || Stopped()) return false;
    for (size_t s = 0; s < plan.streams.size(); ++s)
      if (!remuxed[s]) return false;
    TakeStreams(plan);
    return true;
  }

  Json Manifest() const {
    Json j;
    j["schema"] = "kwfs-bundle/1";
    auto text_or_null = [](const std::string& s) { return s.empty() ? Json() : Json(s); };
    j["case"] = text_or_null(o_.case_id);
    j["operator"] = text_or_null(o_.operator_name);
    j["note"] = text_or_null(o_.note);
    j["tool"] = Json{{"name", "kwfs"}, {"version", KWFS_VERSION}};
    j["library"] = Json{{"name", "zeravure"}, {"version", KWFS_VERSION}};
    // The versions of the libraries this run used, not those it was built on.
    auto version = [](unsigned v) {
      return std::to_string(AV_VERSION_MAJOR(v)) + "." + std::to_string(AV_VERSION_MINOR(v)) + "." +
             std::to_string(AV_VERSION_MICRO(v));
    };
    j["media_libraries"] = Json{{"libavformat", version(avformat_version())},
                                {"libavcodec", version(avcodec_version())},
                                {"libavutil", version(avutil_version())},
                                {"libcrypto", OpenSSL_version(OPENSSL_VERSION)}};
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    struct utsname u {};
    uname(&u);
    j["host"] = Json{{"name", host}, {"os", std::string(u.sysname) + " " + u.release + " " + u.machine}};
    j["created"] = UtcMs(created_);
    j["command"] = o_.command;
    Json channels = o_.channels.All() ? Json("all") : Json(o_.channels.List());
    Json streams = o_.streams.All() ? Json("all") : Json(o_.streams.List());
    j["window"] =
        Json{{"from", o_.zone.Format(o_.from)}, {"to", o_.zone.Format(o_.to)}, {"from_ms", o_.from}, {"to_ms", o_.to},
             {"time_zone", o_.zone.Name()},     {"channels", channels},        {"streams", streams}};
    Json roots = Json::array();
    for (size_t n = 0; n < o_.roots.size(); ++n) roots.push_back(Json{{"disk", n + 1}, {"root", o_.roots[n]}});
    j["roots"] = roots;
    Json originals = Json::array();
    for (const Original& g : originals_) {
      Json e{{"path", g.path},
             {"root", g.root},
             {"disk", g.file.disk},
             {"tree_path", g.tree_path},
             {"channel", g.file.channel},
             {"stream", g.file.stream},
             {"kind", g.file.picture ? "picture" : "video"},
             {"start", o_.zone.Format(g.file.start)},
             {"size", g.size},
             {"mtime", UtcMs(g.mtime)},
             {"sha256", g.sha256},
             {"verdict", media::VerdictName(g.facts.verdict)},
             {"playable_s", g.facts.playable_s},
             {"in_window", g.in_window}};
      if (!g.facts.reason.empty() && g.facts.verdict != media::Verdict::kOk) e["reason"] = g.facts.reason;
      originals.push_back(e);
    }
    j["originals"] = originals;
    Json derived = Json::array();
    for (const Derived& d : derived_) {
      Json e{{"path", d.path},
             {"role", d.role},
             {"channel", d.channel},
             {"stream", d.stream},
             {"size", d.size},
             {"sha256", d.sha256},
             {"derived_from", d.from},
             {"start", o_.zone.Format(d.start)},
             {"end", o_.zone.Format(d.end)},
             {"frames", d.frames},
             {"first_pts_ms", d.first_pts_ms},
             {"last_pts_ms", d.last_pts_ms}};
      if (!d.ref_path.empty()) e["reference"] = Json{{"path", d.ref_path}, {"sha256", d.ref_sha256}};
      derived.push_back(e);
    }
    j["derived"] = derived;
    j["streams"] = streams_;
    j["notes"] = r_.notes;
    j["viewer"] = Json{{"path", "index.html"}, {"sha256", viewer_sha256_}};
    if (signing_)
      j["signature"] = Json{{"algorithm", "ed25519"},
                            {"file", "SHA256SUMS.sig"},
                            {"signs", "SHA256SUMS"},
                            {"public_key_sha256", fingerprint_},
                            {"public_key", public_pem_}};
    else
      j["signature"] = Json();
    return j;
  }

  bool Finish() {
    if (Stopped()) return false;
    created_ =
        (Ms)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::string signature;
    for (const Original& g : originals_)
      if (g.in_window && g.facts.verdict != media::Verdict::kOk) findings_ = true;
    std::vector<std::pair<std::string, std::string>> sums;
    for (const Original& g : originals_) sums.push_back({g.path, g.sha256});
    for (const Derived& d : derived_) sums.push_back({d.path, d.sha256});
    // The viewer.
    std::vector<bundle::ViewerPart> parts;
    for (const Derived& d : derived_)
      if (d.role == "playable") parts.push_back({d.channel, d.stream, d.path, d.start, d.end, d.first_pts_ms});
    Json summary{{"case", o_.case_id},
                 {"operator", o_.operator_name},
                 {"note", o_.note},
                 {"created", UtcMs(created_)},
                 {"originals", originals_.size()},
                 {"playable", r_.playable},
                 {"recovered", r_.recovered},
                 {"signed", signing_},
                 {"fingerprint", fingerprint_}};
    Report("viewer");
    std::string sha;
    if (!Put("index.html", bundle::ViewerPage(copt_, check_, parts, summary), &viewer_sha256_)) return false;
    sums.push_back({"index.html", viewer_sha256_});
    if (!Put("manifest.json", JsonText(Manifest()), &sha)) return false;
    sums.push_back({"manifest.json", sha});
    std::sort(sums.begin(), sums.end());
    std::string text;
    for (const auto& [path, hash] : sums) text += bundle::SumsLine(hash, path);
    if (!Put("SHA256SUMS", text)) return false;
    if (signing_) {
      std::string why, pem, fp;
      if (!bundle::SignEd25519(o_.sign_key, text, signature, pem, fp, why)) return Fail(why);
      if (!Put("SHA256SUMS.sig", signature)) return false;
      r_.fingerprint = fingerprint_;
    }
    if (Stopped()) return false;
    Report("checking");
    if (syncfs(dir_) != 0) return Fail(std::string("cannot write the bundle: ") + strerror(errno));
    if (fchmod(dir_, 0755) != 0) return Fail(std::string("cannot open the bundle to readers: ") + strerror(errno));
    if (renameat2(AT_FDCWD, part_.c_str(), AT_FDCWD, o_.out.c_str(), RENAME_NOREPLACE) != 0)
      return Fail("cannot rename " + part_ + " to " + o_.out + ": " + strerror(errno));
    done_ = true;
    r_.dir = o_.out;
    r_.originals = originals_.size();
    for (const Original& g : originals_) r_.bytes += g.size;
    for (const Derived& d : derived_) r_.bytes += d.size;
    return true;
  }

  const BundleOptions& o_;
  BundleResult& r_;
  const BundleProgressFn& progress_;
  std::string part_;
  int dir_ = -1;
  bool made_ = false, done_ = false, findings_ = false;
  CheckOptions copt_;
  CheckReport check_;
  std::vector<Original> originals_;
  std::vector<Derived> derived_;
  std::vector<Json> streams_;
  std::atomic<uint64_t> done_bytes_{0};
  uint64_t total_bytes_ = 0;
  std::mutex mutex_;
  bool failed_ = false;
  Ms created_ = 0;
  bool signing_ = false;
  std::string public_pem_, fingerprint_, viewer_sha256_;
};

}  // namespace

int WriteBundle(const BundleOptions& o, BundleResult& r, const BundleProgressFn& progress) {
  r = BundleResult{};
  Writer w(o, r, progress);
  return w.Run();
}

}  // namespace kwfs
