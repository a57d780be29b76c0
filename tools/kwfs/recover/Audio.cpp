// Audio.cpp: AAC frames told apart in the stretches the walk stepped over.
#include "recover/Audio.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "fs/Interrupt.h"
#include "media/Av.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kwfs::recover {
namespace {

// A stretch longer than this is not one chunk of audio.
constexpr uint64_t kLongestRun = 4 << 20;

}  // namespace

class FrameFinder {
 public:
  explicit FrameFinder(const AudioTrack& t) : t_(t) {}

  bool Open() {
    if (!t_.par || t_.par->codec_id != AV_CODEC_ID_AAC || t_.sample_rate <= 0 || t_.channels <= 0 || t_.frame_size <= 0)
      return false;
    const AVCodec* dec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    cc_.reset(dec ? avcodec_alloc_context3(dec) : nullptr);
    if (!cc_ || avcodec_parameters_to_context(cc_.get(), t_.par.get()) < 0) return false;
    cc_->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_CRCCHECK;
    pkt_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!pkt_ || !frame_ || avcodec_open2(cc_.get(), dec, nullptr) < 0) return false;
    largest_ = std::min<uint64_t>(Bound(), std::max<uint64_t>(2 * t_.max_packet, 64));
    smallest_ = std::max<uint64_t>(1, std::min<uint64_t>(t_.min_packet, 8));
    return true;
  }

  // The length of the AAC frame at the start of `p` (at most `n` bytes),
  // or 0 when none starts there.
  uint64_t FrameAt(const uint8_t* p, uint64_t n, bool any_size = false) {
    uint64_t hi = std::min(n, any_size ? Bound() : largest_);
    if (hi < smallest_ || !FirstDecodes(p, hi)) return 0;
    // The frame ends where its first decode holds and one byte fewer does
    // not. Frames of a track are much alike, and the last of a run fills
    // it: the last frame's length and the whole are tried first, two
    // decodes each against a dozen for the search.
    for (const uint64_t g : {last_, hi})
      if (g >= smallest_ && g <= hi && (g == hi || FirstDecodes(p, g)) && (g == smallest_ || !FirstDecodes(p, g - 1)))
        return last_ = g;
    uint64_t lo = smallest_;  // the shortest run whose first frame decodes, in [lo, hi]
    while (lo < hi) {
      const uint64_t mid = lo + (hi - lo) / 2;
      if (FirstDecodes(p, mid))
        hi = mid;
      else
        lo = mid + 1;
    }
    // Held alone, the frame is the whole run: one frame, nothing left over.
    if (!FirstDecodes(p, hi)) return 0;
    return last_ = hi;
  }

  uint64_t Largest() const { return largest_; }
  // AAC allows 6144 bits a channel in a frame.
  uint64_t Bound() const { return 768 * (uint64_t)t_.channels; }

 private:
  // The first frame of the `n` bytes at `p` decodes cleanly into a frame of
  // the reference's kind.
  bool FirstDecodes(const uint8_t* p, uint64_t n) {
    buf_.assign(p, p + n);
    buf_.resize(n + AV_INPUT_BUFFER_PADDING_SIZE, 0);  // the decoder reads ahead into zeros
    avcodec_flush_buffers(cc_.get());
    pkt_->data = buf_.data();
    pkt_->size = (int)n;
    const int sent = avcodec_send_packet(cc_.get(), pkt_.get());
    pkt_->data = nullptr;
    pkt_->size = 0;
    if (sent < 0 || avcodec_receive_frame(cc_.get(), frame_.get()) < 0) return false;
    const bool ok = frame_->nb_samples == t_.frame_size && frame_->sample_rate == t_.sample_rate &&
                    frame_->ch_layout.nb_channels == t_.channels && frame_->decode_error_flags == 0 &&
                    !(frame_->flags & AV_FRAME_FLAG_CORRUPT);
    av_frame_unref(frame_.get());
    return ok;
  }

  const AudioTrack& t_;
  media::CodecPtr cc_;
  media::PacketPtr pkt_;
  media::FramePtr frame_;
  std::vector<uint8_t> buf_;
  uint64_t smallest_ = 1, largest_ = 0;
  uint64_t last_ = 0;  // the length of the last frame found
};

namespace {

// The frames that fill `n` bytes exactly, their lengths in `sizes`; false
// when the bytes are not such frames. With `cut`, the bytes are the end of
// the data: the frames may be followed by less than a frame's largest size
// (the frame the cut ran through).
bool Tile(FrameFinder& f, const uint8_t* p, uint64_t n, bool cut, std::vector<uint32_t>* sizes) {
  sizes->clear();
  for (uint64_t at = 0; at < n;) {
    const uint64_t len = f.FrameAt(p + at, n - at);
    if (len == 0) {
      if (cut && n - at < f.Largest()) return true;
      sizes->clear();
      return false;
    }
    sizes->push_back((uint32_t)len);
    at += len;
  }
  return true;
}

// Samples at `rate` in `s` seconds, rounded up.
int64_t SamplesUp(double s, int rate) {
  const double v = s * rate;
  const int64_t r = (int64_t)v;
  return (double)r < v - 1e-6 ? r + 1 : r;
}

// The smallest whole number of frames of `f` samples at least `d`.
int64_t FramesUp(int64_t d, int64_t f) { return d <= 0 ? -((-d) / f) : (d + f - 1) / f; }

}  // namespace

AudioTeller::AudioTeller(const AudioTrack& track, ReadBytes read)
    : track_(track), read_(std::move(read)), finder_(std::make_unique<FrameFinder>(track)) {
  if (!finder_->Open()) finder_.reset();
}

AudioTeller::~AudioTeller() = default;

AudioTeller::Told AudioTeller::Tell(uint64_t offset, uint64_t size, bool tail, const std::vector<uint32_t>** sizes) {
  auto [it, fresh] = cache_.try_emplace({offset, size});
  Entry& e = it->second;
  if (fresh) {
    e.told = Told::kNot;
    if (finder_ && size > 0 && size <= kLongestRun && read_(offset, (size_t)size, &bytes_) &&
        Tile(*finder_, bytes_.data(), size, tail, &e.sizes))
      e.told = e.sizes.empty() ? Told::kNothing : Told::kAudio;  // kNothing: the cut ran through its first frame
  }
  *sizes = &e.sizes;
  return e.told;
}

void AudioTeller::TellAhead(const std::vector<WalkStretch>& stretches, unsigned threads) {
  constexpr size_t kLeast = 256;  // stretches a thread takes at least
  threads = (unsigned)std::min<size_t>(threads, stretches.size() / kLeast);
  if (!finder_ || threads < 2) return;
  struct Slice {
    std::vector<Entry> told;
    size_t done = 0;  // the stretches told, from the slice's first
  };
  std::vector<Slice> slices(threads);
  const size_t per = (stretches.size() + threads - 1) / threads;
  std::vector<std::thread> workers;
  for (unsigned k = 0; k < threads; ++k)
    workers.emplace_back([&, k] {
      FrameFinder finder(track_);
      if (!finder.Open()) return;
      Slice& sl = slices[k];
      std::vector<uint8_t> bytes;
      const size_t from = k * per, to = std::min(stretches.size(), from + per);
      sl.told.resize(to > from ? to - from : 0);
      for (size_t i = from; i < to && !Interrupted(); ++i, ++sl.done) {
        const WalkStretch& st = stretches[i];
        Entry& e = sl.told[i - from];
        if (st.size > 0 && st.size <= kLongestRun && read_(st.offset, (size_t)st.size, &bytes) &&
            Tile(finder, bytes.data(), st.size, st.tail, &e.sizes))
          e.told = e.sizes.empty() ? Told::kNothing : Told::kAudio;
      }
    });
  for (std::thread& w : workers) w.join();
  for (unsigned k = 0; k < threads; ++k)
    for (size_t j = 0; j < slices[k].done; ++j) {
      const WalkStretch& st = stretches[k * per + j];
      cache_.try_emplace({st.offset, st.size}, std::move(slices[k].told[j]));
    }
}

bool AudioTeller::BeginsWithFrame(uint64_t offset, uint64_t size) {
  auto known = cache_.find({offset, size});
  if (known != cache_.end() && known->second.told == Told::kAudio) return true;
  if (!finder_ || size == 0) return false;
  // Any size AAC allows: a louder frame than the reference's is no sign of damage.
  const uint64_t n = std::min(size, finder_->Bound());
  return read_(offset, (size_t)n, &bytes_) && finder_->FrameAt(bytes_.data(), n, true) > 0;
}

std::vector<AudioFrame> FindAudio(AudioTeller& teller, const std::vector<WalkStretch>& stretches,
                                  const VideoClock& clock, AudioStats* stats) {
  std::vector<AudioFrame> out;
  if (!teller.usable() || clock.frame_s <= 0) return out;
  const AudioTrack& track = teller.track();
  const int64_t F = track.frame_size;
  bool placed = false;
  int64_t next = 0;  // where the frame after the last placed one starts
  for (const WalkStretch& s : stretches) {
    if (Interrupted()) break;
    const std::vector<uint32_t>* found = nullptr;
    const AudioTeller::Told told = teller.Tell(s.offset, s.size, s.tail, &found);
    if (told == AudioTeller::Told::kNothing) continue;
    ++stats->runs;
    if (told == AudioTeller::Told::kNot) continue;
    ++stats->told_apart;
    const std::vector<uint32_t>& sizes = *found;
    const int64_t n = (int64_t)sizes.size();
    // The first place on the grid at `t` or after it.
    auto grid = [&](int64_t t) {
      if (placed) return next + std::max<int64_t>(0, FramesUp(t - next, F)) * F;
      if (track.phase < 0) return t;
      return track.phase + FramesUp(t - track.phase, F) * F;
    };
    int64_t start = 0;
    if (s.after == 0) {
      // Before the first video frame: its last frame starts within a frame
      // before the first video frame is decoded.
      const int64_t end = SamplesUp((double)(-clock.delay) * clock.frame_s, track.sample_rate);
      start = grid(end - F) - (n - 1) * F;
    } else {
      start = grid(SamplesUp((double)((int64_t)s.after - 1 - clock.delay) * clock.frame_s, track.sample_rate));
    }
    uint64_t at = s.offset;
    for (int64_t i = 0; i < n; ++i) {
      out.push_back({at, sizes[(size_t)i], start + i * F});
      at += sizes[(size_t)i];
    }
    next = start + n * F;
    placed = true;
  }
  return out;
}

}  // namespace kwfs::recover
