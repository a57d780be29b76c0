// The walk that finds frames again in the media data of a recording whose
// index was lost, over hand-made units: where frames begin and end, which
// are keyframes, where the walk stops and what it keeps, and the box walk
// up to the media data.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recover/NalWalk.h"

namespace {

using namespace kwfs::recover;
using Bytes = std::vector<uint8_t>;

class BitWriter {
 public:
  void Bit(int b) {
    cur_ = (uint8_t)(cur_ << 1 | (b & 1));
    if (++n_ == 8) Flush();
  }
  void U(int n, uint32_t v) {
    for (int i = n - 1; i >= 0; --i) Bit((int)((v >> i) & 1));
  }
  void Se(int32_t v) { Ue(v > 0 ? (uint32_t)(2 * v - 1) : (uint32_t)(-2 * v)); }
  void Ue(uint32_t v) {
    uint64_t x = (uint64_t)v + 1;
    int bits = 0;
    while ((x >> bits) > 1) ++bits;
    for (int i = 0; i < bits; ++i) Bit(0);
    for (int i = bits; i >= 0; --i) Bit((int)((x >> i) & 1));
  }
  Bytes Done() {
    Bit(1);  // the stop bit, then zeros to the byte
    while (n_) Bit(0);
    return out_;
  }

 private:
  void Flush() {
    out_.push_back(cur_);
    cur_ = 0;
    n_ = 0;
  }
  Bytes out_;
  uint8_t cur_ = 0;
  int n_ = 0;
};

// A NAL unit: its header byte, then the bits written.
Bytes Unit(uint8_t header, BitWriter& w) {
  Bytes b{header};
  Bytes rest = w.Done();
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// An H.264 slice of the stream Sps() and Pps() describe: NAL type 5 (IDR,
// an I slice) or 1 (a P slice, or a B slice when `ref` is 0), with its
// frame number and picture order count (8 bits of it).
Bytes Slice(bool idr, uint32_t first_mb, uint32_t frame_num = 0, uint32_t poc = 0, int ref = 3) {
  BitWriter w;
  w.Ue(first_mb);
  w.Ue(idr ? 7 : ref ? 5 : 6);  // I, P or B, all slices of the picture alike
  w.Ue(0);                      // picture parameter set 0
  w.U(4, idr ? 0 : frame_num);
  if (idr) w.Ue(0);  // idr_pic_id
  w.U(8, poc & 255);
  for (int i = 0; i < 20; ++i) w.Bit(i & 1);
  Bytes b{(uint8_t)(idr ? 0x65 : 0x01 | ref << 5)};
  Bytes rest = w.Done();
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// Baseline-like, 160 x 96 (60 macroblocks), 4 bits of frame number, picture
// order count type 0 with 8 bits.
Bytes Sps(uint32_t poc_type = 0) {
  BitWriter w;
  w.U(8, 77);
  w.U(8, 0);
  w.U(8, 30);
  w.Ue(0);  // id
  w.Ue(0);  // log2_max_frame_num - 4
  w.Ue(poc_type);
  if (poc_type == 0) w.Ue(4);  // log2_max_pic_order_cnt_lsb - 4
  w.Ue(2);                     // reference frames
  w.Bit(0);
  w.Ue(9);   // width in macroblocks - 1
  w.Ue(5);   // height - 1
  w.Bit(1);  // frames only
  w.Bit(1);
  w.Bit(0);
  w.Bit(0);
  return Unit(0x67, w);
}
Bytes Pps() {
  BitWriter w;
  w.Ue(0);
  w.Ue(0);
  w.Bit(0);
  w.Bit(0);
  w.Ue(0);
  return Unit(0x68, w);
}
Bytes Sei() { return {0x06, 0x05, 0x01, 0x00, 0x80}; }
Bytes Aud() { return {0x09, 0xf0}; }

// Units with their length prefixes.
Bytes Units(const std::vector<Bytes>& units, int length_size = 4) {
  Bytes out;
  for (const Bytes& u : units) {
    // The prefix is big-endian and counts the unit without the prefix itself: a 5-byte slice gets
    // 00 00 00 05. A length_size of 1 can only carry units up to 255 bytes.
    for (int i = length_size - 1; i >= 0; --i) out.push_back((uint8_t)(u.size() >> (8 * i)));
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

Bytes Cat(std::vector<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

WalkResult Walk(const Bytes& b, WalkParams p = {}) { return WalkNalUnits(b.data(), b.size(), p); }

// Reduces the frames to their key flags in order, so one comparison checks both the number of
// frames and which of them are keyframes.
std::vector<int> Keys(const WalkResult& w) {
  std::vector<int> k;
  for (const WalkFrame& f : w.frames) k.push_back(f.key);
  return k;
}

TEST(NalWalk, FramesAndKeyframesFromTheUnits) {
  const Bytes idr = Slice(true, 0), p0 = Slice(false, 0), idr30 = Slice(true, 30), p30 = Slice(false, 30);
  struct Case {
    const char* what;
    std::vector<Bytes> units;
    std::vector<int> keys;
    std::vector<size_t> units_per_frame;
  } cases[] = {
      {"one slice per picture: a frame per slice", {idr, p0, p0}, {1, 0, 0}, {1, 1, 1}},
      {"parameter sets and SEI open the frame they precede",
       {Sps(), Pps(), Sei(), idr, Aud(), Slice(false, 0, 1, 2), Sei(), Slice(false, 0, 2, 4)},
       {1, 0, 0},
       {4, 2, 2}},
      {"slices after the first stay in their picture", {idr, idr30, p0, p30, p0}, {1, 0, 0}, {2, 2, 1}},
      {"pictures before the first keyframe cannot be decoded: dropped", {p0, p30, p0, idr, p0}, {1, 0}, {1, 1}},
      {"a picture whose first slice is missing is dropped", {p30, idr, p0}, {1, 0}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes data = Units(c.units);
    WalkResult w = Walk(data);
    EXPECT_EQ(w.end, WalkEnd::kEndOfData);
    EXPECT_EQ(Keys(w), c.keys);
    // Frames are whole samples: each the bytes of its units, prefixes included.
    ASSERT_EQ(w.frames.size(), c.units_per_frame.size());
    size_t unit = c.units.size();
    for (size_t left = 0, i = c.units_per_frame.size(); i-- > 0;) {
      uint64_t size = 0;
      for (size_t k = 0; k < c.units_per_frame[i]; ++k) size += 4 + c.units[--unit].size();
      EXPECT_EQ(w.frames[i].size, size) << "frame " << i;
      EXPECT_EQ(w.frames[i].offset + size, data.size() - left) << "frame " << i;
      left += size;
    }
  }
}

TEST(NalWalk, WhereTheWalkEndsAndWhatItKeeps) {
  const Bytes idr = Slice(true, 0), p0 = Slice(false, 0), p30 = Slice(false, 30);
  const Bytes two = Units({idr, p0});
  // Losing 3 bytes leaves the last unit its prefix, its header byte and one byte more. That byte
  // starts with the 1 bit that codes first_mb 0, so the unit can still be seen to open a new
  // picture.
  Bytes cut_new = Units({idr, p0, p0});
  cut_new.resize(cut_new.size() - 3);
  // Here the cut unit has first_mb 30 and so belongs to the second picture. That picture is no
  // longer complete, and only the keyframe remains.
  Bytes cut_slice = Units({idr, p0, p30});
  cut_slice.resize(cut_slice.size() - 3);
  Bytes cut_prefix = two;
  cut_prefix.insert(cut_prefix.end(), {0, 0});
  struct Case {
    const char* what;
    Bytes data;
    WalkParams params;
    WalkEnd end;
    size_t frames;
    bool last_dropped;
  } cases[] = {
      {"zero fill after whole frames", Cat({two, Bytes(64, 0)}), {}, WalkEnd::kNotNal, 2, false},
      {"a cut unit that would open a frame: everything before is kept", cut_new, {}, WalkEnd::kCut, 2, false},
      {"a cut in a picture's second slice drops that picture", cut_slice, {}, WalkEnd::kCut, 1, true},
      {"a cut inside a length prefix", cut_prefix, {}, WalkEnd::kCut, 2, false},
      {"a reserved NAL type", Cat({two, Units({{0x18, 1, 2, 3}})}), {}, WalkEnd::kNotNal, 2, false},
      {"the forbidden bit", Cat({two, Units({{0xe5, 0x88, 0x80}})}), {}, WalkEnd::kNotNal, 2, false},
      {"a delimiter marked as a reference", Cat({two, Units({{0x29, 0xf0}})}), {}, WalkEnd::kNotNal, 2, false},
      {"a slice outside a picture of 60 macroblocks",
       Units({idr, p0, Slice(false, 60)}),
       {},
       WalkEnd::kNotNal,
       2,
       false},
      {"a unit longer than the stream's pictures", Units({idr, p0, Bytes(300, 0x41)}), {}, WalkEnd::kNotNal, 2, false},
  };
  // These limits are set by position, so a case added or moved above them means changing the
  // indexes too. With 60 macroblocks the valid values of first_mb are 0 to 59, which makes 60 the
  // first one refused. The 300-byte unit is present in full, so it is its length against the limit
  // of 200 that ends the walk.
  cases[7].params.max_mbs = 60;
  cases[8].params.max_unit = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WalkResult w = Walk(c.data, c.params);
    EXPECT_EQ(w.end, c.end);
    EXPECT_EQ(w.frames.size(), c.frames);
    EXPECT_EQ(w.last_dropped, c.last_dropped);
    // A reason is expected for every kind of end in the table, cuts included, not only for bytes
    // that are no unit.
    EXPECT_FALSE(w.why.empty());
    EXPECT_LE(w.end_offset, c.data.size());
  }
}

TEST(NalWalk, EveryCutKeepsOnlyWholeFramesOfTheFullWalk) {
  std::vector<Bytes> units{Sps(), Pps(), Slice(true, 0), Slice(true, 30)};
  for (uint32_t i = 1; i <= 6; ++i) {
    units.push_back(Slice(false, 0, i, 2 * i));
    units.push_back(Slice(false, 30, i, 2 * i));
  }
  const Bytes data = Units(units);
  std::vector<size_t> starts;
  for (size_t at = 0, i = 0; i < units.size(); at += 4 + units[i++].size()) starts.push_back(at);
  const WalkResult full = Walk(data);
  ASSERT_EQ(full.frames.size(), 7u);
  for (size_t n = 0; n < data.size(); ++n) {
    SCOPED_TRACE("cut at " + std::to_string(n));
    WalkResult w = WalkNalUnits(data.data(), n, {});
    size_t whole = 0;
    while (whole < full.frames.size() && full.frames[whole].offset + full.frames[whole].size <= n) ++whole;
    // A frame is lost to a cut only when the cut runs through it. A cut
    // before the header of a picture's next slice cannot be told from the
    // picture's end: that picture is kept as it is.
    bool blind = false;
    for (size_t s : starts) blind = blind || (s <= n && n <= s + 5);
    ASSERT_GE(w.frames.size(), whole);
    ASSERT_LE(w.frames.size(), whole + (blind ? 1 : 0));
    for (size_t i = 0; i < w.frames.size(); ++i) {
      EXPECT_EQ(w.frames[i].offset, full.frames[i].offset);
      if (i < whole) {
        EXPECT_EQ(w.frames[i].size, full.frames[i].size);
      }
      EXPECT_LE(w.frames[i].offset + w.frames[i].size, n);
    }
  }
}

TEST(NalWalk, InterleavedAudioIsSteppedOver) {
  const Bytes audio = {0x01, 0x40, 0x20, 0x07, 0xff, 0x10, 0x33, 0x00, 0x00, 0x00, 0x21, 0x9a, 0xc4, 0x55, 0x0e};
  const Bytes data = Cat({Units({Sps(), Pps(), Slice(true, 0)}), audio, Units({Slice(false, 0, 1, 2)}), audio, audio,
                          Units({Sei(), Slice(false, 0, 2, 4)}), audio});
  WalkParams p;
  p.interleaved = true;
  p.max_unit = 4096;
  WalkResult w = Walk(data, p);
  EXPECT_EQ(Keys(w), (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(w.skips, 2u);  // the second run is two audio chunks back to back
  EXPECT_EQ(w.skipped_bytes, 3 * audio.size());
  EXPECT_EQ(w.end, WalkEnd::kCut) << w.why;  // the last audio runs to the end

  EXPECT_EQ(w.holes, 0u);

  // Without interleaving foreign bytes may have held video: what follows
  // them is left out up to the next keyframe.
  w = Walk(data);
  EXPECT_EQ(w.frames.size(), 1u);
  EXPECT_EQ(w.dropped, 1u);
  EXPECT_EQ(w.holes, 1u);
  EXPECT_EQ(w.end, WalkEnd::kCut);  // a length in the audio that runs past the end
  w = Walk(Cat({data, Units({Slice(true, 0), Slice(false, 0, 1, 2)})}));
  EXPECT_EQ(Keys(w), (std::vector<int>{1, 1, 0}));

  // More foreign bytes than audio holds between two frames: the same.
  p.max_skip = 4;
  w = Walk(Cat({Units({Slice(true, 0)}), Bytes(64, 0xee), Units({Slice(false, 0)})}), p);
  EXPECT_EQ(w.frames.size(), 1u);
  EXPECT_EQ(w.skips, 1u);
  EXPECT_EQ(w.holes, 1u);
}

// Pictures are shown in the order of their picture order count, whatever
// the order they are decoded in, across the count's wrap and its reset at
// each IDR picture.
TEST(NalWalk, TheOrderShownComesFromThePictureOrderCount) {
  // I0 P3 B1 B2 | P6 B4 B5 (count lsb of 8 bits, 2 a frame, from 244: wraps)
  // then an IDR that starts the count again, and a P after it.
  const std::vector<Bytes> units{Sps(),
                                 Pps(),
                                 Slice(true, 0),
                                 Slice(false, 0, 1, 6),
                                 Slice(false, 0, 2, 2, 0),
                                 Slice(false, 0, 2, 4, 0),
                                 Slice(false, 0, 2, 12),
                                 Slice(false, 0, 3, 8, 0),
                                 Slice(false, 0, 3, 10, 0),
                                 Slice(true, 0),
                                 Slice(false, 0, 1, 2)};
  WalkResult w = Walk(Units(units));
  ASSERT_EQ(w.frames.size(), 9u);
  EXPECT_EQ(DisplayIndices(w.frames), (std::vector<int64_t>{0, 3, 1, 2, 6, 4, 5, 7, 8}));

  std::vector<Bytes> wrapping{Sps(), Pps(), Slice(true, 0)};
  for (uint32_t i = 1; i <= 140; ++i) wrapping.push_back(Slice(false, 0, i % 16, (2 * i) % 256));  // wraps at 128
  w = Walk(Units(wrapping));
  ASSERT_EQ(w.frames.size(), 141u);
  std::vector<int64_t> shown = DisplayIndices(w.frames);
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], (int64_t)i);

  // A P-frame whose frame number skips one: a reference picture is lost,
  // so it and what follows up to the next keyframe are left out.
  w = Walk(Units({Sps(), Pps(), Slice(true, 0), Slice(false, 0, 1, 2), Slice(false, 0, 3, 6), Slice(false, 0, 4, 8),
                  Slice(true, 0), Slice(false, 0, 1, 2)}));
  EXPECT_EQ(Keys(w), (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(w.dropped, 2u);
  EXPECT_EQ(w.holes, 1u);
}

// A stream whose picture parameter set is read whole, so that slice
// headers are read to their reference marking: memory management operation
// 5 makes a picture count from 0 again, as an IDR does, without being one.
Bytes FullPps() {
  BitWriter w;
  w.Ue(0);  // id
  w.Ue(0);  // sequence parameter set
  w.Bit(0);
  w.Bit(0);
  w.Ue(0);  // one slice group
  w.Ue(0);  // default reference indices
  w.Ue(0);
  w.Bit(0);  // no weighted prediction
  w.U(2, 0);
  w.Se(0);
  w.Se(0);
  w.Se(0);
  w.Bit(1);
  w.Bit(0);
  w.Bit(0);  // no redundant_pic_cnt
  return Unit(0x68, w);
}

// Picture order count type 1 with a cycle of one reference frame 2 apart.
Bytes SpsType1() {
  BitWriter w;
  w.U(8, 77);
  w.U(8, 0);
  w.U(8, 30);
  w.Ue(0);
  w.Ue(0);  // 4 bits of frame number
  w.Ue(1);
  w.Bit(0);  // delta_pic_order_always_zero_flag
  w.Se(0);   // offset_for_non_ref_pic
  w.Se(0);   // offset_for_top_to_bottom_field
  w.Ue(1);
  w.Se(2);
  w.Ue(2);
  w.Bit(0);
  w.Ue(9);
  w.Ue(5);
  w.Bit(1);
  w.Bit(1);
  w.Bit(0);
  w.Bit(0);
  return Unit(0x67, w);
}

// A one-slice picture: 'I' (an IDR), 'P' (a reference) or 'B' (not one);
// `order` is the count's lsb (type 0) or delta_pic_order_cnt[0] (type 1).
Bytes MarkedSlice(uint32_t poc_type, char kind, uint32_t frame_num, int32_t order, bool mmco5 = false) {
  BitWriter w;
  w.Ue(0);
  w.Ue(kind == 'I' ? 7 : kind == 'P' ? 5 : 6);
  w.Ue(0);
  w.U(4, frame_num);
  if (kind == 'I') w.Ue(0);
  if (poc_type == 0) w.U(8, (uint32_t)order & 255);
  if (poc_type == 1) w.Se(order);
  if (kind == 'B') w.Bit(1);  // direct_spatial_mv_pred_flag
  if (kind != 'I') w.Bit(0);  // num_ref_idx_active_override_flag
  if (kind != 'I') w.Bit(0);  // ref_pic_list_modification_flag_l0
  if (kind == 'B') w.Bit(0);  // and l1
  if (kind == 'I') w.U(2, 0);
  if (kind == 'P') {
    w.Bit(mmco5);                                   // adaptive_ref_pic_marking_mode_flag
    if (mmco5) w.Ue(1), w.Ue(0), w.Ue(5), w.Ue(0);  // a short-term picture unmarked, then the reset
  }
  for (int i = 0; i < 20; ++i) w.Bit(i & 1);
  Bytes b{(uint8_t)(kind == 'I' ? 0x65 : kind == 'P' ? 0x61 : 0x01)};
  Bytes rest = w.Done();
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

TEST(NalWalk, MemoryManagementOperation5ResetsThePictureOrderCount) {
  // Decoding order I0 P2 B1 P3(operation 5) P5 B4, for every count type;
  // after the reset the counts start again, so a P and a B after it carry
  // the same counts as the first P and B.
  struct Case {
    uint32_t poc_type;
    std::vector<int32_t> order;  // per picture
  } cases[] = {
      {0, {0, 4, 2, 10, 4, 2}},
      {1, {0, 2, 0, 6, 2, 0}},  // counts 0 4 2 10 | 4 2 from the frame numbers and these deltas
      {2, {0, 0, 0, 0, 0, 0}},  // no B-frames with this type: shown as decoded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("picture order count type " + std::to_string(c.poc_type));
    const char* kinds = c.poc_type == 2 ? "IPPPPP" : "IPBPPB";
    const uint32_t frame_nums[] = {0, 1, 2, 2, 1, 2};
    std::vector<Bytes> units{c.poc_type == 1 ? SpsType1() : Sps(c.poc_type), FullPps()};
    for (int i = 0; i < 6; ++i) {
      const uint32_t fn = c.poc_type == 2 ? std::vector<uint32_t>{0, 1, 2, 3, 1, 2}[i] : frame_nums[i];
      units.push_back(MarkedSlice(c.poc_type, kinds[i], fn, c.order[i], i == 3));
    }
    WalkResult w = Walk(Units(units));
    ASSERT_EQ(w.frames.size(), 6u) << w.why;
    EXPECT_EQ(w.dropped, 0u) << "the frame numbers after the reset count from 0: nothing is missing";
    EXPECT_EQ(Keys(w), (std::vector<int>{1, 0, 0, 0, 0, 0})) << "the reset is no keyframe";
    const std::vector<int64_t> want =
        c.poc_type == 2 ? std::vector<int64_t>{0, 1, 2, 3, 4, 5} : std::vector<int64_t>{0, 2, 1, 3, 5, 4};
    EXPECT_EQ(DisplayIndices(w.frames), want);
  }
}

// A unit whose last byte is zero was overwritten by zeros: its frame is not
// whole and is left out, with what refers to it.
TEST(NalWalk, AFrameEndingInZerosIsLeftOut) {
  Bytes data = Units({Sps(), Pps(), Slice(true, 0), Slice(false, 0, 1, 2), Slice(false, 0, 2, 4)});
  std::fill(data.end() - 4, data.end(), 0);
  WalkResult w = Walk(data);
  EXPECT_EQ(Keys(w), (std::vector<int>{1, 0}));
}

TEST(NalWalk, LengthPrefixSizes) {
  // The units are at most 5 bytes long, so their lengths fit even the one-byte prefix.
  for (int size : {1, 2, 4}) {
    SCOPED_TRACE(size);
    WalkParams p;
    p.length_size = size;
    WalkResult w = Walk(Units({Aud(), Slice(true, 0), Aud(), Slice(false, 0)}, size), p);
    EXPECT_EQ(Keys(w), (std::vector<int>{1, 0}));
    EXPECT_EQ(w.end, WalkEnd::kEndOfData);
  }
}

// Builds the two-byte H.265 unit header. The type sits above the lowest bit of the first byte, so
// type 19 becomes 0x26. tid is the temporal id plus one, as stored in the stream, so 1 is the
// lowest valid value.
Bytes H265(int type, int tid, Bytes payload) { return Cat({Bytes{(uint8_t)(type << 1), (uint8_t)tid}, payload}); }

TEST(NalWalk, H265) {
  WalkParams p;
  p.codec = Codec::kH265;
  const Bytes first = {0xe0, 0x11}, next = {0x60, 0x11};  // the first segment's flag, picture parameter set 0
  struct Case {
    const char* what;
    std::vector<Bytes> units;
    std::vector<int> keys;
    WalkEnd end;
  } cases[] = {
      {"parameter sets, an IDR picture of two segments, trailing pictures",
       {H265(32, 1, {1}), H265(33, 1, {1}), H265(34, 1, {1}), H265(19, 1, first), H265(19, 1, next), H265(1, 1, first),
        H265(40, 1, {1}), H265(1, 2, first)},
       {1, 0, 0},
       WalkEnd::kEndOfData},
      {"a clean random access picture is a keyframe",
       {H265(21, 1, first), H265(1, 1, first)},
       {1, 0},
       WalkEnd::kEndOfData},
      {"temporal id plus one of 0", {H265(19, 1, first), H265(1, 0, first)}, {1}, WalkEnd::kNotNal},
      {"a reserved type", {H265(19, 1, first), H265(45, 1, {1})}, {1}, WalkEnd::kNotNal},
      {"a keyframe above layer 0 of time", {H265(19, 1, first), H265(19, 2, first)}, {1}, WalkEnd::kNotNal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WalkResult w = Walk(Units(c.units), p);
    EXPECT_EQ(Keys(w), c.keys);
    EXPECT_EQ(w.end, c.end);
  }
}

// An H.265 stream whose sequence parameter set holds two short-term
// reference picture sets: {-1}, and {-1, -2} predicted from the first.
Bytes H265Sps() {
  BitWriter w;
  w.U(4, 0);  // video parameter set
  w.U(3, 0);  // one temporal layer
  w.Bit(1);
  w.U(2, 0), w.Bit(0), w.U(5, 1), w.U(32, 0x60000000);  // general profile: Main
  w.U(4, 0b1001), w.U(32, 0), w.U(12, 0);               // flags and reserved bits
  w.U(8, 60);                                           // level
  w.Ue(0);                                              // id
  w.Ue(1);                                              // 4:2:0
  w.Ue(320), w.Ue(240), w.Bit(0);
  w.Ue(0), w.Ue(0);
  w.Ue(4);  // 8 bits of picture order count
  w.Bit(1), w.Ue(4), w.Ue(2), w.Ue(0);
  for (uint32_t v : {0, 3, 0, 3, 0, 0}) w.Ue(v);
  w.Bit(0), w.Bit(0), w.Bit(0), w.Bit(0);  // no scaling lists, amp, sao, pcm
  w.Ue(2);
  w.Ue(1), w.Ue(0), w.Ue(0), w.Bit(1);  // set 0: one picture before, 1 apart, used
  w.Bit(1);                             // set 1: predicted from set 0,
  w.Bit(1), w.Ue(0);                    // 1 earlier,
  w.Bit(1), w.Bit(1);                   // both pictures used
  w.Bit(0);                             // no long-term pictures
  w.Bit(0), w.Bit(0), w.Bit(0), w.Bit(0);
  return Cat({Bytes{33 << 1, 1}, w.Done()});
}

Bytes H265Pps() {
  BitWriter w;
  w.Ue(0), w.Ue(0), w.Bit(0), w.Bit(0), w.U(3, 0), w.Bit(0), w.Bit(0);
  return Cat({Bytes{34 << 1, 1}, w.Done()});
}

// A picture of one slice: an IDR one, or a trailing one of count `poc` with
// reference picture set `set` of the sequence's (or, with -1, its own:
// predicted from set 1 one earlier, so {-1, -2, -3}).
Bytes H265Picture(uint32_t poc, int set) {
  BitWriter w;
  w.Bit(1);  // first segment
  if (poc == 0) w.Bit(0);
  w.Ue(0);
  w.Ue(poc == 0 ? 2 : 1);
  if (poc != 0) {
    w.U(8, poc);
    w.Bit(set >= 0);
    if (set >= 0) {
      w.Bit(set);
    } else {
      w.Bit(1), w.Ue(0), w.Bit(1), w.Ue(0);  // from set 1, 1 earlier
      w.Bit(1), w.Bit(1), w.Bit(1);          // all three used
    }
  }
  for (int i = 0; i < 16; ++i) w.Bit(i & 1);
  return H265(poc == 0 ? 19 : 1, 1, w.Done());
}

TEST(NalWalk, H265PicturesWhoseReferencesAreLostAreLeftOut) {
  WalkParams p;
  p.codec = Codec::kH265;
  p.parameter_sets = {};
  for (const Bytes& b : {H265Sps(), H265Pps()}) p.parameter_sets.emplace_back(b.begin(), b.end());
  // Every reference there: all kept, in the order their counts give.
  WalkResult w =
      Walk(Units({H265Picture(0, 0), H265Picture(1, 0), H265Picture(2, 1), H265Picture(3, 1), H265Picture(4, -1)}), p);
  EXPECT_EQ(Keys(w), (std::vector<int>{1, 0, 0, 0, 0})) << w.why;
  EXPECT_EQ(w.dropped, 0u);
  // The picture of count 1 lost: 2 refers to it ({-1}), 3 to 2 ({-1, -2}),
  // 4 to 1 ({-1, -2, -3}); the next IDR starts again.
  w = Walk(Units({H265Picture(0, 0), H265Picture(2, 0), H265Picture(3, 1), H265Picture(4, -1), H265Picture(0, 0),
                  H265Picture(1, 0)}),
           p);
  EXPECT_EQ(Keys(w), (std::vector<int>{1, 1, 0})) << w.why;
  EXPECT_EQ(w.dropped, 3u);
  // Only the count 2 lost: 3 refers to it ({-1, -2}), 4 to 3 ({-1}).
  w = Walk(Units({H265Picture(0, 0), H265Picture(1, 0), H265Picture(3, 1), H265Picture(4, 0)}), p);
  EXPECT_EQ(Keys(w), (std::vector<int>{1, 0})) << w.why;
  EXPECT_EQ(w.dropped, 2u);
}

// The default size_field means that the size is worked out as 8 header bytes plus the body.
// Passing another value lets a case declare a size that does not match, such as 0 or one past the
// end. Exactly four characters of type are used.
Bytes Box(const char* type, Bytes body, uint32_t size_field = 0xffffffff) {
  uint32_t size = size_field == 0xffffffff ? (uint32_t)(8 + body.size()) : size_field;
  Bytes b{(uint8_t)(size >> 24), (uint8_t)(size >> 16), (uint8_t)(size >> 8), (uint8_t)size};
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

TEST(FindMediaData, FindsTheMediaDataBox) {
  const Bytes ftyp = Box("ftyp", Bytes(16, 'i')), free8 = Box("free", {}), media(100, 0x55);
  // A 32-bit size of 1 says that a 64-bit size follows the type. The header is then 16 bytes long
  // and counts towards the size, hence 16 + 100.
  const Bytes large = Cat({Bytes{0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 16 + 100}, media});
  struct Case {
    const char* what;
    Bytes file;
    // Both describe the media bytes without the box header. In the first case ftyp takes 24 bytes,
    // free 8 and the mdat header 8, so the offset is 40. For the box declared as 5008 bytes, size
    // is the 100 bytes really present.
    uint64_t offset, size;
    bool to_end, cut, index;
  } cases[] = {
      {"32-bit sizes, index after", Cat({ftyp, free8, Box("mdat", media), Box("moov", Bytes(20, 1))}), 40, 100, false,
       false, false},
      {"size 0: the writer never closed it", Cat({ftyp, Box("mdat", media, 0)}), 32, 100, true, false, false},
      {"64-bit size", Cat({ftyp, large}), 40, 100, false, false, false},
      {"declared past the end: cut", Cat({ftyp, Box("mdat", media, 8 + 5000)}), 32, 100, false, true, false},
      {"index before the media data", Cat({ftyp, Box("moov", Bytes(20, 1)), Box("mdat", media)}), 60, 100, false, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MediaData md;
    std::string why;
    ASSERT_TRUE(FindMediaData(c.file.data(), c.file.size(), &md, &why)) << why;
    EXPECT_EQ(md.offset, c.offset);
    EXPECT_EQ(md.size, c.size);
    EXPECT_EQ(md.to_end, c.to_end);
    EXPECT_EQ(md.cut, c.cut);
    EXPECT_EQ(md.index, c.index);
  }
}

TEST(FindMediaData, RefusesWhatIsNoSuchFile) {
  const Bytes ftyp = Box("ftyp", Bytes(16, 'i'));
  Bytes random(4096);
  uint32_t x = 12345;
  // A fixed seed makes the bytes the same on each run. The unsigned product wraps by definition,
  // and bits 16 to 23 of the new state become the byte.
  for (uint8_t& b : random) b = (uint8_t)((x = x * 1103515245 + 12345) >> 16);
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"random bytes", random},
      {"empty", {}},
      {"a box smaller than its header", Cat({ftyp, Box("mdat", {}, 4)})},
      {"a 64-bit size smaller than its header",
       Cat({ftyp, Bytes{0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 9}})},
      {"the file ends inside a box before any media data", Cat({ftyp, Box("moov", Bytes(10, 0), 5000)})},
      {"the file ends inside a box header", Cat({ftyp, Bytes{0, 0, 1}})},
      {"no media data box", Cat({ftyp, Box("moov", Bytes(10, 0))})},
      {"a box type that is not text", Cat({ftyp, Box("md\x01t", Bytes(10, 0))})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MediaData md;
    std::string why;
    EXPECT_FALSE(FindMediaData(c.file.data(), c.file.size(), &md, &why));
    EXPECT_FALSE(why.empty());
  }
}

TEST(LengthSizeOf, ReadsTheCodecRecord) {
  // The low two bits of the fifth byte hold the length size minus one: 0xff gives 3 and so 4
  // bytes, 0xfd in the next record gives 1 and so 2 bytes.
  const uint8_t avcc[] = {1, 0x42, 0xc0, 0x0b, 0xff, 0xe1, 0x00};
  const uint8_t avcc2[] = {1, 0x42, 0xc0, 0x0b, 0xfd, 0xe1, 0x00};
  uint8_t hvcc[23] = {1};
  // In the H.265 record the same two bits sit in byte 21, so 0x0f gives 4. The array is 23 bytes
  // long, the fixed part of that record.
  hvcc[21] = 0x0f;
  EXPECT_EQ(LengthSizeOf(Codec::kH264, avcc, sizeof avcc), 4);
  EXPECT_EQ(LengthSizeOf(Codec::kH264, avcc2, sizeof avcc2), 2);
  EXPECT_EQ(LengthSizeOf(Codec::kH265, hvcc, sizeof hvcc), 4);
  EXPECT_EQ(LengthSizeOf(Codec::kH264, avcc, 6), 0);  // too short
  EXPECT_EQ(LengthSizeOf(Codec::kH265, avcc, sizeof avcc), 0);
  const uint8_t annexb[] = {0, 0, 0, 1, 0x67, 0x42, 0xc0};
  EXPECT_EQ(LengthSizeOf(Codec::kH264, annexb, sizeof annexb), 0);  // not a record
}

}  // namespace
