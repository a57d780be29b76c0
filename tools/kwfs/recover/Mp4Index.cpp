// Mp4Index.cpp: the boxes of an MP4 index of a video track (and an audio
// one), and the copy of the media data behind it.
#include "recover/Mp4Index.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "fs/Interrupt.h"

namespace kwfs::recover {
namespace {

// Seconds from 1904 (the MP4 epoch) to 1970.
constexpr uint64_t kEpoch1904 = 2082844800;

class Boxes {
 public:
  void U8(uint32_t v) { b_.push_back((char)(v & 0xff)); }
  void U16(uint32_t v) { U8(v >> 8), U8(v); }
  void U32(uint32_t v) { U16(v >> 16), U16(v); }
  void U64(uint64_t v) { U32((uint32_t)(v >> 32)), U32((uint32_t)v); }
  void Zeros(size_t n) { b_.append(n, '\0'); }
  void Text(const std::string& s) { b_ += s; }
  void Open(const char* type) {
    open_.push_back(b_.size());
    U32(0);
    b_.append(type, 4);
  }
  void Full(const char* type, uint32_t version, uint32_t flags) {
    Open(type);
    U32(version << 24 | flags);
  }
  void Close() {
    size_t at = open_.back();
    open_.pop_back();
    uint32_t size = (uint32_t)(b_.size() - at);
    for (int i = 0; i < 4; ++i) b_[at + i] = (char)(size >> (24 - 8 * i));
  }
  const std::string& bytes() const { return b_; }

 private:
  std::string b_;
  std::vector<size_t> open_;
};

// A table of (count, value) runs over n samples, as stts and ctts keep it.
template <typename Value>
void Runs(Boxes& b, const char* type, size_t n, Value value) {
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  for (size_t k = 0; k < n; ++k) {
    const uint32_t v = value(k);
    if (!runs.empty() && runs.back().second == v)
      runs.back().first++;
    else
      runs.push_back({1, v});
  }
  b.Full(type, 0, 0);
  b.U32((uint32_t)runs.size());
  for (auto [count, v] : runs) b.U32(count), b.U32(v);
  b.Close();
}

// Where each sample lies: one sample in each chunk, its size and its
// offset in the new file (`base` is where the copied range from `from`
// begins).
template <typename Sample>
void Chunks(Boxes& b, const std::vector<Sample>& s, uint64_t base, uint64_t from) {
  b.Full("stsc", 0, 0);
  b.U32(1);
  b.U32(1), b.U32(1), b.U32(1);
  b.Close();
  b.Full("stsz", 0, 0);
  b.U32(0);
  b.U32((uint32_t)s.size());
  for (const Sample& x : s) b.U32(x.size);
  b.Close();
  b.Full("co64", 0, 0);
  b.U32((uint32_t)s.size());
  for (const Sample& x : s) b.U64(base + (x.offset - from));
  b.Close();
}

// A track's media header (its time scale and duration, language undefined)
// and its handler.
void MediaHeader(Boxes& b, uint64_t when, uint32_t scale, uint64_t duration, const char* handler, const char* name) {
  b.Full("mdhd", 1, 0);
  b.U64(when), b.U64(when), b.U32(scale), b.U64(duration), b.U16(0x55c4), b.U16(0);
  b.Close();
  b.Full("hdlr", 0, 0);
  b.U32(0), b.Text(handler), b.Zeros(12), b.Text(std::string(name) + '\0');
  b.Close();
}

// The media data lie in this file.
void DataInformation(Boxes& b) {
  b.Open("dinf");
  b.Full("dref", 0, 0);
  b.U32(1);
  b.Full("url ", 0, 1);
  b.Close();
  b.Close();
  b.Close();
}

void Matrix(Boxes& b) {
  const uint32_t m[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
  for (uint32_t v : m) b.U32(v);
}

void SampleEntry(Boxes& b, const Mp4Track& t) {
  b.Full("stsd", 0, 0);
  b.U32(1);
  b.Open(t.hevc ? "hvc1" : "avc1");
  b.Zeros(6);
  b.U16(1);  // data reference index
  b.Zeros(16);
  b.U16((uint32_t)t.width);
  b.U16((uint32_t)t.height);
  b.U32(0x00480000);
  b.U32(0x00480000);
  b.U32(0);
  b.U16(1);
  b.Zeros(32);
  b.U16(0x18);
  b.U16(0xffff);
  b.Open(t.hevc ? "hvcC" : "avcC");
  b.Text(t.codec_record);
  b.Close();
  b.Close();
  b.Close();
}

// The sample tables: decoding times one frame apart, presentation offsets
// that put each sample where it is shown, the keyframes, sizes and offsets.
void SampleTables(Boxes& b, const Mp4Track& t, const std::vector<Mp4Sample>& s, int64_t delay, uint64_t base,
                  uint64_t from) {
  const uint64_t d = t.frame_duration;
  b.Open("stbl");
  SampleEntry(b, t);
  b.Full("stts", 0, 0);
  b.U32(1);
  b.U32((uint32_t)s.size());
  b.U32(t.frame_duration);
  b.Close();
  Runs(b, "ctts", s.size(), [&](size_t k) { return (uint32_t)((uint64_t)(s[k].shown - (int64_t)k + delay) * d); });
  b.Full("stss", 0, 0);
  b.U32((uint32_t)std::count_if(s.begin(), s.end(), [](const Mp4Sample& x) { return x.key; }));
  for (size_t k = 0; k < s.size(); ++k)
    if (s[k].key) b.U32((uint32_t)k + 1);
  b.Close();
  Chunks(b, s, base, from);
  b.Close();
}

// An MPEG-4 descriptor: its tag and its length in four bytes of seven bits.
void Descriptor(Boxes& b, uint8_t tag, const std::string& body) {
  b.U8(tag);
  const uint32_t n = (uint32_t)body.size();
  b.U8(0x80 | ((n >> 21) & 0x7f)), b.U8(0x80 | ((n >> 14) & 0x7f)), b.U8(0x80 | ((n >> 7) & 0x7f)), b.U8(n & 0x7f);
  b.Text(body);
}

// The AAC sample entry: mp4a with its elementary stream descriptor.
void AudioEntry(Boxes& b, const Mp4Audio& a) {
  b.Full("stsd", 0, 0);
  b.U32(1);
  b.Open("mp4a");
  b.Zeros(6);
  b.U16(1);  // data reference index
  b.Zeros(8);
  b.U16(a.channels), b.U16(16), b.U16(0), b.U16(0);
  b.U32(a.sample_rate <= 0xffff ? a.sample_rate << 16 : 0);
  b.Full("esds", 0, 0);
  Boxes dsi, dcd, es;
  dcd.U8(0x40);           // MPEG-4 audio
  dcd.U8(0x15);           // an audio stream
  dcd.U8(0), dcd.U16(0);  // buffer size
  dcd.U32(a.bit_rate), dcd.U32(a.bit_rate);
  Descriptor(dcd, 0x05, a.config);
  es.U16(2), es.U8(0);  // ES_ID, no flags
  Descriptor(es, 0x04, dcd.bytes());
  Descriptor(es, 0x06, std::string(1, '\x02'));
  Descriptor(b, 0x03, es.bytes());
  b.Close();
  b.Close();
  b.Close();
}

// The audio track, in a movie of `movie_scale` ticks a second.
void AudioTrak(Boxes& b, const Mp4Audio& a, uint32_t movie_scale, uint64_t when, uint64_t base, uint64_t from) {
  const std::vector<Mp4AudioSample>& s = a.samples;
  const int64_t first = s.front().time, end = s.back().time + a.frame_size;
  auto movie = [&](int64_t samples) { return (uint64_t)((double)samples * movie_scale / a.sample_rate + 0.5); };
  const uint64_t shown = movie(end - std::max<int64_t>(first, 0));
  b.Open("trak");
  b.Full("tkhd", 1, 3);
  b.U64(when), b.U64(when), b.U32(2), b.U32(0), b.U64(movie(end)), b.Zeros(8);
  b.U16(0), b.U16(1), b.U16(0x0100), b.U16(0);  // layer, alternate group, volume
  Matrix(b);
  b.U32(0), b.U32(0);
  b.Close();
  b.Open("edts");
  b.Full("elst", 1, 0);
  if (first > 0) {
    b.U32(2);
    b.U64(movie(first)), b.U64(UINT64_MAX), b.U16(1), b.U16(0);  // nothing until the first frame
    b.U64(shown), b.U64(0), b.U16(1), b.U16(0);
  } else {
    b.U32(1);
    b.U64(shown), b.U64((uint64_t)-first), b.U16(1), b.U16(0);  // what comes before the video is not shown
  }
  b.Close();
  b.Close();
  b.Open("mdia");
  MediaHeader(b, when, a.sample_rate, (uint64_t)(end - first), "soun", "SoundHandler");
  b.Open("minf");
  b.Full("smhd", 0, 0);
  b.U16(0), b.U16(0);
  b.Close();
  DataInformation(b);
  b.Open("stbl");
  AudioEntry(b, a);
  Runs(b, "stts", s.size(),
       [&](size_t k) { return k + 1 < s.size() ? (uint32_t)(s[k + 1].time - s[k].time) : a.frame_size; });
  Chunks(b, s, base, from);
  b.Close();  // stbl
  b.Close();  // minf
  b.Close();  // mdia
  b.Close();  // trak
}

// ftyp and moov for samples whose media data starts at `base` in the file.
std::string Index(const Mp4Track& t, const std::vector<Mp4Sample>& s, uint64_t base, uint64_t from,
                  const Mp4Audio* audio) {
  int64_t delay = 0, last = 0;
  for (size_t k = 0; k < s.size(); ++k) {
    delay = std::max(delay, (int64_t)k - s[k].shown);
    last = std::max(last, s[k].shown);
  }
  const uint64_t d = t.frame_duration, duration = (uint64_t)(last + 1) * d;
  uint64_t movie_duration = duration;
  if (audio) {
    const int64_t end = audio->samples.back().time + audio->frame_size;
    movie_duration = std::max(movie_duration, (uint64_t)((double)end * t.timescale / audio->sample_rate + 0.5));
  }
  const uint64_t when = (uint64_t)(t.creation_ms / 1000) + kEpoch1904;
  Boxes b;
  b.Open("ftyp");
  b.Text("isom");
  b.U32(0x200);
  b.Text(t.hevc ? "isomiso2mp41" : "isomiso2avc1mp41");
  b.Close();
  b.Open("moov");
  b.Full("mvhd", 1, 0);
  b.U64(when), b.U64(when), b.U32(t.timescale), b.U64(movie_duration);
  b.U32(0x00010000), b.U16(0x0100), b.Zeros(10);
  Matrix(b);
  b.Zeros(24);
  b.U32(audio ? 3 : 2);
  b.Close();
  b.Open("trak");
  b.Full("tkhd", 1, 3);
  b.U64(when), b.U64(when), b.U32(1), b.U32(0), b.U64(duration), b.Zeros(8);
  b.U16(0), b.U16(0), b.U16(0), b.U16(0);
  Matrix(b);
  b.U32((uint32_t)t.width << 16), b.U32((uint32_t)t.height << 16);
  b.Close();
  b.Open("edts");
  b.Full("elst", 1, 0);
  b.U32(1);
  b.U64(duration), b.U64((uint64_t)delay * d), b.U16(1), b.U16(0);
  b.Close();
  b.Close();
  b.Open("mdia");
  MediaHeader(b, when, t.timescale, duration, "vide", "VideoHandler");
  b.Open("minf");
  b.Full("vmhd", 0, 1);
  b.Zeros(8);
  b.Close();
  DataInformation(b);
  SampleTables(b, t, s, delay, base, from);
  b.Close();  // minf
  b.Close();  // mdia
  b.Close();  // trak
  if (audio) AudioTrak(b, *audio, t.timescale, when, base, from);
  b.Close();  // moov
  b.U32(1);   // the media data box, with a 64-bit size
  b.Text("mdat");
  return b.bytes();
}

bool WriteAll(int fd, const char* p, size_t n, std::string* why) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      *why = strerror(w < 0 ? errno : ENOSPC);
      return false;
    }
    p += w;
    n -= (size_t)w;
  }
  return true;
}

// Starts the write-back of what was copied, on a thread of its own, block
// by block behind the copy: the output is synced before it is put in
// place, and that sync then finds little left to write. Only a hint to the
// file system; the sync reports what fails.
class EarlyWriteback {
 public:
  explicit EarlyWriteback(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~EarlyWriteback() {
    {
      std::lock_guard<std::mutex> l(mu_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  // The output holds its first `end` bytes.
  void Written(uint64_t end) {
    {
      std::lock_guard<std::mutex> l(mu_);
      written_ = end;
    }
    cv_.notify_one();
  }

 private:
  void Run() {
    uint64_t started = 0;
    std::unique_lock<std::mutex> l(mu_);
    for (;;) {
      cv_.wait(l, [&] { return done_ || written_ > started; });
      if (done_) return;
      const uint64_t end = written_;
      l.unlock();
      sync_file_range(fd_, (off64_t)started, (off64_t)(end - started), SYNC_FILE_RANGE_WRITE);
      started = end;
      l.lock();
    }
  }
  int fd_;
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t written_ = 0;
  bool done_ = false;
  std::thread thread_;
};

// Copies [from, to) of `in` to the end of `out` in large blocks.
bool Copy(int out, int in, uint64_t from, uint64_t to, std::string* why) {
  constexpr size_t kBlock = 8 << 20;
  bool kernel = true;
  std::vector<char> buf;
  const off_t start = lseek(out, 0, SEEK_CUR);
  EarlyWriteback writeback(out);
  const uint64_t first = from;
  while (from < to) {
    if (start >= 0) writeback.Written((uint64_t)start + (from - first));
    if (Interrupted()) {
      *why = "interrupted";
      return false;
    }
    const size_t n = (size_t)std::min<uint64_t>(kBlock, to - from);
    if (kernel) {
      off_t at = (off_t)from;
      ssize_t c = copy_file_range(in, &at, out, nullptr, n, 0);
      if (c > 0) {
        from += (uint64_t)c;
        continue;
      }
      if (c < 0 && errno == EINTR) continue;
      if (c == 0) {
        *why = "the file changed while it was read";
        return false;
      }
      kernel = false;  // not between these file systems: through a buffer
    }
    buf.resize(n);
    ssize_t r = pread(in, buf.data(), n, (off_t)from);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      *why = "the file changed while it was read";
      return false;
    }
    if (!WriteAll(out, buf.data(), (size_t)r, why)) return false;
    from += (uint64_t)r;
  }
  return true;
}

}  // namespace

bool WriteIndexedCopy(int out, int in, uint64_t from, uint64_t to, const Mp4Track& track,
                      const std::vector<Mp4Sample>& samples, std::string* why, const Mp4Audio* audio) {
  if (samples.empty() || to <= from || track.timescale == 0 || track.frame_duration == 0) {
    *why = "nothing to write";
    return false;
  }
  if (audio && (audio->samples.empty() || audio->sample_rate == 0 || audio->frame_size == 0 ||
                audio->samples.back().time + audio->frame_size <= 0))
    audio = nullptr;  // nothing of it is shown
  // The index's size does not depend on the offsets in it (64-bit each).
  const size_t head = Index(track, samples, 0, from, audio).size() + 8;
  std::string index = Index(track, samples, head, from, audio);
  const uint64_t box = 16 + (to - from);
  for (int i = 0; i < 8; ++i) index += (char)(box >> (56 - 8 * i));
  return WriteAll(out, index.data(), index.size(), why) && Copy(out, in, from, to, why);
}

}  // namespace kwfs::recover
