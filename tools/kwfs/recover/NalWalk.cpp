// NalWalk.cpp: the box walk up to the media data and the walk of its NAL
// units. Hostile input: every read is checked against the end first, every
// loop advances by at least one byte, and arithmetic on values read from the
// data is done where it cannot overflow.
#include "recover/NalWalk.h"

#include <algorithm>
#include <map>

namespace kwfs::recover {
namespace {

uint64_t Be(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

bool BoxTypeChar(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ';
}

std::string TypeText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), 4); }

// Reads the bits of a NAL unit's payload, stepping over the emulation
// prevention bytes (00 00 03). Reads past the end fail, never wrap.
class Bits {
 public:
  Bits(const uint8_t* p, size_t n) : p_(p), n_(n) {}

  bool Bit(uint32_t* b) {
    if (bit_ == 0 && !NextByte()) return false;
    --bit_;
    *b = (cur_ >> bit_) & 1;
    return true;
  }

  // `n` bits (at most 32), most significant first.
  bool U(int n, uint32_t* v) {
    uint32_t x = 0, b = 0;
    for (int i = 0; i < n; ++i) {
      if (!Bit(&b)) return false;
      x = x << 1 | b;
    }
    *v = x;
    return true;
  }

  bool Skip(int n) {
    uint32_t b = 0;
    for (int i = 0; i < n; ++i)
      if (!Bit(&b)) return false;
    return true;
  }

  // Unsigned exp-Golomb code of at most 31 leading zeros.
  bool Ue(uint32_t* v) {
    int zeros = 0;
    uint32_t b = 0;
    for (;;) {
      if (!Bit(&b)) return false;
      if (b) break;
      if (++zeros > 31) return false;
    }
    uint64_t rest = 0;
    for (int i = 0; i < zeros; ++i) {
      if (!Bit(&b)) return false;
      rest = rest << 1 | b;
    }
    uint64_t value = ((uint64_t)1 << zeros) - 1 + rest;
    if (value > 0xFFFFFFFFu) return false;
    *v = (uint32_t)value;
    return true;
  }

  // Signed exp-Golomb code.
  bool Se(int64_t* v) {
    uint32_t k = 0;
    if (!Ue(&k)) return false;
    *v = (k & 1) ? (int64_t)((uint64_t)k + 1) / 2 : -(int64_t)(k / 2);
    return true;
  }

  // Ue bounded by `max`.
  bool UeMax(uint32_t max, uint32_t* v) { return Ue(v) && *v <= max; }

 private:
  bool NextByte() {
    if (i_ >= n_) return false;
    if (zeros_ >= 2 && p_[i_] == 3) {  // emulation prevention byte
      zeros_ = 0;
      if (++i_ >= n_) return false;
    }
    cur_ = p_[i_++];
    zeros_ = cur_ == 0 ? zeros_ + 1 : 0;
    bit_ = 8;
    return true;
  }

  const uint8_t* p_;
  size_t n_;
  size_t i_ = 0;
  int zeros_ = 0;
  uint32_t cur_ = 0;
  int bit_ = 0;
};

// What the parameter sets say that slice headers need.
struct H264Sps {
  bool ok = false;
  bool separate_colour_plane = false;
  uint32_t log2_max_frame_num = 4;
  uint32_t poc_type = 0;
  uint32_t log2_max_poc_lsb = 4;
  bool delta_always_zero = false;
  int64_t offset_non_ref = 0, offset_top_bottom = 0;
  std::vector<int64_t> offset_ref;  // offset_for_ref_frame, one per frame of the cycle
  bool frame_mbs_only = true;
  uint64_t mbs = 0;          // macroblocks of a frame
  uint32_t chroma_type = 1;  // ChromaArrayType: 0 without chroma weights in slice headers
};

struct H264Pps {
  bool ok = false;
  uint32_t sps = 0;
  bool bottom_field_poc = false;
  // What a slice header needs to be read past its picture order count to
  // the reference marking; `rest` says the set was read that far.
  bool rest = false;
  uint32_t refs_l0 = 0, refs_l1 = 0;  // num_ref_idx_lX_default_active_minus1
  bool weighted = false, redundant_pic_cnt = false;
  uint32_t weighted_bipred = 0;
};

// A short-term reference picture set: the pictures before (s0) and after
// (s1) this one that it keeps, as differences of picture order count, and
// which of them it refers to itself.
struct H265Rps {
  std::vector<int32_t> s0, s1;
  std::vector<uint8_t> used0, used1;
  size_t Count() const { return s0.size() + s1.size(); }
};

struct H265Sps {
  bool ok = false;
  bool separate_colour_plane = false;
  uint32_t log2_max_poc_lsb = 4;
  // Read as far as the reference picture sets; `rps_ok` says it was.
  bool rps_ok = false;
  std::vector<H265Rps> rps;
  bool long_term = false;
  uint32_t long_term_sps = 0;
};

// Reads st_ref_pic_set(idx) into `out`, given the sets before it (`sets`)
// and how many the sequence parameter set has (a slice header's own is
// idx == count).
bool ReadRps(Bits& b, uint32_t idx, uint32_t count, const std::vector<H265Rps>& sets, H265Rps* out) {
  uint32_t inter = 0;
  if (idx != 0 && !b.Bit(&inter)) return false;
  if (inter) {
    uint32_t delta_idx = 0, sign = 0, abs_delta = 0;
    if (idx == count && !b.UeMax(idx - 1, &delta_idx)) return false;
    if (delta_idx + 1 > idx || idx > sets.size() || !b.Bit(&sign) || !b.UeMax(32767, &abs_delta)) return false;
    const H265Rps& r = sets[idx - (delta_idx + 1)];
    const int32_t delta = (1 - 2 * (int32_t)sign) * (int32_t)(abs_delta + 1);
    const size_t n = r.Count();
    std::vector<uint8_t> used(n + 1), use(n + 1, 1);
    for (size_t j = 0; j <= n; ++j) {
      uint32_t u = 0, d = 1;
      if (!b.Bit(&u) || (!u && !b.Bit(&d))) return false;
      used[j] = (uint8_t)u;
      use[j] = (uint8_t)d;
    }
    const size_t neg = r.s0.size(), pos = r.s1.size();
    auto add0 = [&](int32_t d, size_t j) { out->s0.push_back(d), out->used0.push_back(used[j]); };
    auto add1 = [&](int32_t d, size_t j) { out->s1.push_back(d), out->used1.push_back(used[j]); };
    for (size_t j = pos; j-- > 0;)
      if (r.s1[j] + delta < 0 && use[neg + j]) add0(r.s1[j] + delta, neg + j);
    if (delta < 0 && use[n]) add0(delta, n);
    for (size_t j = 0; j < neg; ++j)
      if (r.s0[j] + delta < 0 && use[j]) add0(r.s0[j] + delta, j);
    for (size_t j = neg; j-- > 0;)
      if (r.s0[j] + delta > 0 && use[j]) add1(r.s0[j] + delta, j);
    if (delta > 0 && use[n]) add1(delta, n);
    for (size_t j = 0; j < pos; ++j)
      if (r.s1[j] + delta > 0 && use[neg + j]) add1(r.s1[j] + delta, neg + j);
    return out->Count() <= 32;
  }
  uint32_t neg = 0, pos = 0;
  if (!b.UeMax(16, &neg) || !b.UeMax(16, &pos)) return false;
  int32_t at = 0;
  for (uint32_t i = 0; i < neg; ++i) {
    uint32_t d = 0, u = 0;
    if (!b.UeMax(32767, &d) || !b.Bit(&u)) return false;
    at -= (int32_t)d + 1;
    out->s0.push_back(at), out->used0.push_back((uint8_t)u);
  }
  at = 0;
  for (uint32_t i = 0; i < pos; ++i) {
    uint32_t d = 0, u = 0;
    if (!b.UeMax(32767, &d) || !b.Bit(&u)) return false;
    at += (int32_t)d + 1;
    out->s1.push_back(at), out->used1.push_back((uint8_t)u);
  }
  return true;
}

bool SkipH265ScalingLists(Bits& b) {
  for (int size = 0; size < 4; ++size)
    for (int matrix = 0; matrix < 6; matrix += size == 3 ? 3 : 1) {
      uint32_t pred = 0, v = 0;
      if (!b.Bit(&pred)) return false;
      if (!pred) {
        if (!b.Ue(&v)) return false;
        continue;
      }
      int64_t d = 0;
      if (size > 1 && !b.Se(&d)) return false;
      for (int i = 0; i < std::min(64, 1 << (4 + (size << 1))); ++i)
        if (!b.Se(&d)) return false;
    }
  return true;
}

// The fields of an H.265 sequence parameter set after the picture order
// count's size, up to its reference picture sets. False when they cannot be
// read (the set still serves for the count).
bool ReadH265SpsRps(Bits& b, uint32_t sub, H265Sps* s) {
  uint32_t flag = 0, v = 0;
  if (!b.Bit(&flag)) return false;
  for (uint32_t i = flag ? 0 : sub; i <= sub; ++i)
    if (!b.Ue(&v) || !b.Ue(&v) || !b.Ue(&v)) return false;
  for (int i = 0; i < 6; ++i)
    if (!b.Ue(&v)) return false;
  if (!b.Bit(&flag)) return false;
  if (flag) {
    if (!b.Bit(&flag)) return false;
    if (flag && !SkipH265ScalingLists(b)) return false;
  }
  if (!b.Bit(&flag) || !b.Bit(&flag) || !b.Bit(&flag)) return false;  // amp, sao, pcm
  if (flag && (!b.U(4, &v) || !b.U(4, &v) || !b.Ue(&v) || !b.Ue(&v) || !b.Bit(&v))) return false;
  uint32_t sets = 0;
  if (!b.UeMax(64, &sets)) return false;
  for (uint32_t i = 0; i < sets; ++i) {
    H265Rps r;
    if (!ReadRps(b, i, sets, s->rps, &r)) return false;
    s->rps.push_back(std::move(r));
  }
  if (!b.Bit(&flag)) return false;
  s->long_term = flag;
  if (flag) {
    if (!b.UeMax(32, &s->long_term_sps)) return false;
    for (uint32_t i = 0; i < s->long_term_sps; ++i)
      if (!b.Skip((int)s->log2_max_poc_lsb + 1)) return false;
  }
  return true;
}

struct H265Pps {
  bool ok = false;
  uint32_t sps = 0;
  bool dependent_slices = false, output_flag = false;
  uint32_t extra_bits = 0;
};

bool SkipScalingList(Bits& b, int size) {
  int64_t last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      int64_t delta = 0;
      if (!b.Se(&delta) || delta < -128 || delta > 127) return false;
      next = ((last + delta) % 256 + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
  return true;
}

// `p` points after the NAL header.
bool ParseH264Sps(const uint8_t* p, size_t n, uint32_t* id, H264Sps* s) {
  Bits b(p, n);
  uint32_t profile = 0, skip = 0;
  if (!b.U(8, &profile) || !b.U(16, &skip) || !b.UeMax(31, id)) return false;
  static const uint32_t kHigh[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
  if (std::find(std::begin(kHigh), std::end(kHigh), profile) != std::end(kHigh)) {
    uint32_t chroma = 0, v = 0, flag = 0;
    if (!b.UeMax(3, &chroma)) return false;
    if (chroma == 3) {
      if (!b.Bit(&flag)) return false;
      s->separate_colour_plane = flag;
    }
    s->chroma_type = s->separate_colour_plane ? 0 : chroma;
    if (!b.UeMax(14, &v) || !b.UeMax(14, &v) || !b.Bit(&flag) || !b.Bit(&flag)) return false;
    if (flag)
      for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i) {
        uint32_t present = 0;
        if (!b.Bit(&present)) return false;
        if (present && !SkipScalingList(b, i < 6 ? 16 : 64)) return false;
      }
  }
  uint32_t v = 0;
  if (!b.UeMax(12, &v)) return false;
  s->log2_max_frame_num = v + 4;
  if (!b.UeMax(2, &s->poc_type)) return false;
  if (s->poc_type == 0) {
    if (!b.UeMax(12, &v)) return false;
    s->log2_max_poc_lsb = v + 4;
  } else if (s->poc_type == 1) {
    uint32_t flag = 0, cycle = 0;
    if (!b.Bit(&flag) || !b.Se(&s->offset_non_ref) || !b.Se(&s->offset_top_bottom) || !b.UeMax(255, &cycle))
      return false;
    s->delta_always_zero = flag;
    for (uint32_t i = 0; i < cycle; ++i) {
      int64_t o = 0;
      if (!b.Se(&o)) return false;
      s->offset_ref.push_back(o);
    }
  }
  uint32_t refs = 0, gaps = 0, w = 0, h = 0, frame_mbs_only = 0;
  if (!b.Ue(&refs) || !b.Bit(&gaps) || !b.Ue(&w) || !b.Ue(&h) || !b.Bit(&frame_mbs_only)) return false;
  s->frame_mbs_only = frame_mbs_only;
  s->mbs = ((uint64_t)w + 1) * ((uint64_t)h + 1) * (frame_mbs_only ? 1 : 2);
  s->ok = true;
  return true;
}

bool ParseH264Pps(const uint8_t* p, size_t n, uint32_t* id, H264Pps* s) {
  Bits b(p, n);
  uint32_t entropy = 0, bottom = 0;
  if (!b.UeMax(255, id) || !b.UeMax(31, &s->sps) || !b.Bit(&entropy) || !b.Bit(&bottom)) return false;
  s->bottom_field_poc = bottom;
  s->ok = true;
  // The rest is read for the slice header's reference marking only: a set
  // that ends early still serves for the picture order count.
  uint32_t groups = 0, v = 0, flag = 0;
  if (!b.UeMax(7, &groups)) return true;
  if (groups > 0) {
    uint32_t map = 0;
    if (!b.UeMax(6, &map)) return true;
    if (map == 0) {
      for (uint32_t i = 0; i <= groups; ++i)
        if (!b.Ue(&v)) return true;
    } else if (map == 2) {
      for (uint32_t i = 0; i < groups; ++i)
        if (!b.Ue(&v) || !b.Ue(&v)) return true;
    } else if (map >= 3 && map <= 5) {
      if (!b.Bit(&flag) || !b.Ue(&v)) return true;
    } else if (map == 6) {
      uint32_t units = 0;
      if (!b.UeMax(1 << 20, &units)) return true;
      int bits = 0;
      while ((1u << bits) < groups + 1) ++bits;
      if (!b.Skip((int)std::min<uint64_t>((uint64_t)(units + 1) * (uint64_t)bits, 1u << 24))) return true;
    }
  }
  int64_t qp = 0;
  if (!b.UeMax(31, &s->refs_l0) || !b.UeMax(31, &s->refs_l1) || !b.Bit(&flag)) return true;
  s->weighted = flag;
  if (!b.U(2, &s->weighted_bipred) || !b.Se(&qp) || !b.Se(&qp) || !b.Se(&qp) || !b.Bit(&flag) || !b.Bit(&flag) ||
      !b.Bit(&flag))
    return true;
  s->redundant_pic_cnt = flag;
  s->rest = true;
  return true;
}

// `p` points after the two-byte NAL header.
bool ParseH265Sps(const uint8_t* p, size_t n, uint32_t* id, H265Sps* s) {
  Bits b(p, n);
  uint32_t vps = 0, sub = 0, nesting = 0;
  if (!b.U(4, &vps) || !b.U(3, &sub) || !b.Bit(&nesting) || sub > 6) return false;
  if (!b.Skip(88 + 8)) return false;  // general profile, tier and level
  uint32_t profile[8] = {}, level[8] = {};
  for (uint32_t i = 0; i < sub; ++i)
    if (!b.Bit(&profile[i]) || !b.Bit(&level[i])) return false;
  if (sub > 0 && !b.Skip(2 * (8 - (int)sub))) return false;
  for (uint32_t i = 0; i < sub; ++i)
    if ((profile[i] && !b.Skip(88)) || (level[i] && !b.Skip(8))) return false;
  uint32_t chroma = 0, flag = 0, v = 0;
  if (!b.UeMax(15, id) || !b.UeMax(3, &chroma)) return false;
  if (chroma == 3) {
    if (!b.Bit(&flag)) return false;
    s->separate_colour_plane = flag;
  }
  if (!b.Ue(&v) || !b.Ue(&v) || !b.Bit(&flag)) return false;
  if (flag)
    for (int i = 0; i < 4; ++i)
      if (!b.Ue(&v)) return false;
  if (!b.UeMax(8, &v) || !b.UeMax(8, &v) || !b.UeMax(12, &v)) return false;
  s->log2_max_poc_lsb = v + 4;
  s->ok = true;
  s->rps_ok = ReadH265SpsRps(b, sub, s);
  if (!s->rps_ok) s->rps.clear();
  return true;
}

bool ParseH265Pps(const uint8_t* p, size_t n, uint32_t* id, H265Pps* s) {
  Bits b(p, n);
  uint32_t dep = 0, out = 0;
  if (!b.UeMax(63, id) || !b.UeMax(15, &s->sps) || !b.Bit(&dep) || !b.Bit(&out) || !b.U(3, &s->extra_bits))
    return false;
  s->dependent_slices = dep;
  s->output_flag = out;
  s->ok = true;
  return true;
}

// The parameter sets met so far, by id.
struct ParameterSets {
  std::map<uint32_t, H264Sps> sps264;
  std::map<uint32_t, H264Pps> pps264;
  std::map<uint32_t, H265Sps> sps265;
  std::map<uint32_t, H265Pps> pps265;

  // Takes a parameter set; false when it does not parse.
  bool Take(Codec codec, const uint8_t* p, size_t n) {
    uint32_t id = 0;
    if (codec == Codec::kH264) {
      if (n < 2) return false;
      int type = p[0] & 31;
      if (type == 7) {
        H264Sps s;
        if (!ParseH264Sps(p + 1, n - 1, &id, &s)) return false;
        sps264[id] = s;
        return true;
      }
      if (type == 8) {
        H264Pps s;
        if (!ParseH264Pps(p + 1, n - 1, &id, &s)) return false;
        pps264[id] = s;
        return true;
      }
      return false;
    }
    if (n < 3) return false;
    int type = (p[0] >> 1) & 63;
    if (type == 33) {
      H265Sps s;
      if (!ParseH265Sps(p + 2, n - 2, &id, &s)) return false;
      sps265[id] = s;
      return true;
    }
    if (type == 34) {
      H265Pps s;
      if (!ParseH265Pps(p + 2, n - 2, &id, &s)) return false;
      pps265[id] = s;
      return true;
    }
    return false;  // the video parameter set says nothing a slice header needs
  }
};

// What a unit is to the frame around it.
enum class Kind {
  kInvalid,     // not a NAL unit of the codec
  kStarter,     // a non-picture unit that opens an access unit (parameter set, delimiter, prefix SEI)
  kInside,      // a non-picture unit that belongs to the access unit it follows
  kSliceFirst,  // the first slice of a picture
  kSliceNext,   // a further slice (or partition) of the same picture
};

// A slice header's fields up to the picture order count.
struct SliceHeader {
  bool parsed = false;  // read with known parameter sets
  int type = 0;         // NAL unit type
  int ref = 0;          // H.264 nal_ref_idc; H.265 temporal id
  uint32_t pps = 0, frame_num = 0, idr_pic_id = 0, poc_lsb = 0;
  bool field = false, bottom = false;
  bool mmco5 = false;  // H.264: its reference marking resets the picture order count and frame numbers
  // H.265: the short-term pictures it refers to, as differences of
  // picture order count, when its reference picture set was read.
  bool refs_known = false;
  std::vector<int32_t> refs;
  int64_t delta_bottom = 0, delta0 = 0, delta1 = 0;
  const H264Sps* sps264 = nullptr;
  const H265Sps* sps265 = nullptr;
};

struct Unit {
  Kind kind = Kind::kInvalid;
  bool key = false;
  bool parameter_set = false;
  const char* why = "";
  SliceHeader slice;
};

Unit Invalid(const char* why) {
  Unit u;
  u.why = why;
  return u;
}

Unit Of(Kind kind, bool key = false) {
  Unit u;
  u.kind = kind;
  u.key = key;
  return u;
}

// Bytes of a unit read for its header: enough for every field up to the
// picture order count and for a parameter set a slice header needs.
constexpr size_t kHeaderBytes = 256;

struct Classifier {
  const WalkParams& wp;
  const ParameterSets& sets;
  bool strict;  // parameter sets are known: slices must parse with them

  Unit H264Slice(const uint8_t* p, size_t n, int type, int ref) const {
    if (type == 5 && ref == 0) return Invalid("an IDR slice that is not a reference");
    Bits b(p + 1, n - 1);
    SliceHeader h;
    h.type = type;
    h.ref = ref;
    uint32_t first_mb = 0, slice_type = 0;
    if (!b.Ue(&first_mb) || !b.Ue(&slice_type) || !b.Ue(&h.pps)) return Invalid("a slice header that ends early");
    if (wp.max_mbs && first_mb >= wp.max_mbs) return Invalid("a slice that starts outside the picture");
    if (slice_type > 9) return Invalid("a slice of no known type");
    if (type == 5 && slice_type % 5 != 2 && slice_type % 5 != 4) return Invalid("an IDR slice that is not intra");
    if (h.pps > 255) return Invalid("a slice naming no possible picture parameter set");
    Unit u = Of(first_mb == 0 ? Kind::kSliceFirst : Kind::kSliceNext, type == 5);
    auto pps = sets.pps264.find(h.pps);
    if (pps == sets.pps264.end()) {
      if (strict) return Invalid("a slice naming a picture parameter set the stream does not have");
      u.slice = h;
      return u;
    }
    auto sps = sets.sps264.find(pps->second.sps);
    if (sps == sets.sps264.end()) return Invalid("a slice whose picture parameter set names a missing sequence one");
    const H264Sps& s = sps->second;
    if (s.mbs && first_mb >= s.mbs) return Invalid("a slice that starts outside the picture");
    uint32_t v = 0;
    if (s.separate_colour_plane && !b.U(2, &v)) return Invalid("a slice header that ends early");
    if (!b.U((int)s.log2_max_frame_num, &h.frame_num)) return Invalid("a slice header that ends early");
    if (!s.frame_mbs_only) {
      if (!b.Bit(&v)) return Invalid("a slice header that ends early");
      h.field = v;
      if (h.field) {
        if (!b.Bit(&v)) return Invalid("a slice header that ends early");
        h.bottom = v;
      }
    }
    if (type == 5) {
      if (!b.UeMax(65535, &h.idr_pic_id)) return Invalid("an IDR slice without a picture id");
      if (h.frame_num != 0) return Invalid("an IDR slice whose frame number is not 0");
    }
    if (s.poc_type == 0) {
      if (!b.U((int)s.log2_max_poc_lsb, &h.poc_lsb)) return Invalid("a slice header that ends early");
      if (pps->second.bottom_field_poc && !h.field && !b.Se(&h.delta_bottom))
        return Invalid("a slice header that ends early");
    } else if (s.poc_type == 1 && !s.delta_always_zero) {
      if (!b.Se(&h.delta0)) return Invalid("a slice header that ends early");
      if (pps->second.bottom_field_poc && !h.field && !b.Se(&h.delta1))
        return Invalid("a slice header that ends early");
    }
    h.parsed = true;
    h.sps264 = &s;
    if (ref != 0 && type != 5) h.mmco5 = ResetsOrder(b, s, pps->second, slice_type % 5);
    u.slice = h;
    return u;
  }

  // Reads the rest of a reference slice's header up to its reference
  // marking: whether it holds memory_management_control_operation 5, which
  // resets the picture order count and frame numbers as an IDR does. False
  // too when the header cannot be read that far.
  static bool ResetsOrder(Bits& b, const H264Sps& s, const H264Pps& pps, uint32_t st) {
    enum { kP = 0, kB = 1, kI = 2, kSP = 3, kSI = 4 };
    if (!pps.rest) return false;
    uint32_t v = 0, flag = 0;
    if (pps.redundant_pic_cnt && !b.Ue(&v)) return false;
    if (st == kB && !b.Bit(&flag)) return false;  // direct_spatial_mv_pred_flag
    uint32_t l0 = pps.refs_l0, l1 = pps.refs_l1;
    if (st == kP || st == kSP || st == kB) {
      if (!b.Bit(&flag)) return false;
      if (flag && (!b.UeMax(31, &l0) || (st == kB && !b.UeMax(31, &l1)))) return false;
    }
    // ref_pic_list_modification
    for (int list = 0; list < (st == kB ? 2 : 1) && st != kI && st != kSI; ++list) {
      if (!b.Bit(&flag)) return false;
      for (int i = 0; flag; ++i) {
        uint32_t idc = 0;
        if (i > 64 || !b.UeMax(5, &idc)) return false;
        if (idc == 3) break;
        if (!b.Ue(&v)) return false;
      }
    }
    // pred_weight_table
    if ((pps.weighted && (st == kP || st == kSP)) || (pps.weighted_bipred == 1 && st == kB)) {
      if (!b.Ue(&v) || (s.chroma_type != 0 && !b.Ue(&v))) return false;
      for (int list = 0; list < (st == kB ? 2 : 1); ++list)
        for (uint32_t i = 0; i <= (list == 0 ? l0 : l1); ++i) {
          int64_t w = 0;
          if (!b.Bit(&flag) || (flag && (!b.Se(&w) || !b.Se(&w)))) return false;
          if (s.chroma_type == 0) continue;
          if (!b.Bit(&flag) || (flag && (!b.Se(&w) || !b.Se(&w) || !b.Se(&w) || !b.Se(&w)))) return false;
        }
    }
    // dec_ref_pic_marking of a non-IDR reference picture
    if (!b.Bit(&flag) || !flag) return false;
    for (int i = 0; i < 256; ++i) {
      uint32_t op = 0;
      if (!b.UeMax(6, &op)) return false;
      if (op == 0) return false;
      if (op == 5) return true;
      if ((op == 1 || op == 3) && !b.Ue(&v)) return false;
      if (op == 2 && !b.Ue(&v)) return false;
      if ((op == 3 || op == 6) && !b.Ue(&v)) return false;
      if (op == 4 && !b.Ue(&v)) return false;
    }
    return false;
  }

  Unit H264(const uint8_t* p, size_t n) const {
    if (n < 1) return Invalid("an empty unit");
    uint8_t h = p[0];
    if (h & 0x80) return Invalid("the forbidden bit of a NAL header is set");
    int ref = (h >> 5) & 3, type = h & 31;
    switch (type) {
      case 1:
      case 5: return H264Slice(p, n, type, ref);
      case 2:
      case 3:
      case 4:
        // Slice data partitions: only the extended profile has them, and
        // then without the stream's parameter sets to read them by.
        if (strict) return Invalid("a slice data partition");
        if (type == 2) return H264Slice(p, n, type, ref);
        return n >= 2 ? Of(Kind::kSliceNext) : Invalid("a slice partition without data");
      case 7:
      case 8:
      case 13:
      case 15: {
        if (ref == 0) return Invalid("a parameter set that is not a reference");
        if (n < 2) return Invalid("a parameter set without data");
        Unit u = Of(Kind::kStarter);
        u.parameter_set = type == 7 || type == 8;
        if (u.parameter_set && strict) {
          ParameterSets scratch;
          if (!scratch.Take(Codec::kH264, p, n)) return Invalid("a parameter set that does not parse");
        }
        return u;
      }
      case 6:
        if (ref != 0) return Invalid("an SEI marked as a reference");
        if (n < 2) return Invalid("an SEI without data");
        return Of(Kind::kStarter);  // its last byte (the stop bit alone) is checked with the whole unit
      case 9:
        if (ref != 0) return Invalid("a delimiter marked as a reference");
        if (n != 2) return Invalid("a delimiter of more than one byte");
        return Of(Kind::kStarter);
      case 10:
      case 11:
        if (ref != 0) return Invalid("an end unit marked as a reference");
        if (n != 1) return Invalid("an end unit with data");
        return Of(Kind::kInside);
      case 12:
        if (ref != 0) return Invalid("a filler unit marked as a reference");
        for (size_t i = 1; i + 1 < n; ++i)
          if (p[i] != 0xff) return Invalid("a filler unit holding other bytes than filler");
        return Of(Kind::kInside);
      case 14:
      case 19:
      case 20:
        // Extensions (scalable, multi-view, auxiliary pictures): not in a
        // stream whose parameter sets are known.
        if (strict) return Invalid("an extension unit");
        return n >= 2 ? Of(Kind::kInside) : Invalid("an extension unit without data");
      default: return Invalid("a NAL unit type that is reserved or unspecified");
    }
  }

  Unit H265Slice(const uint8_t* p, size_t n, int type, int tid) const {
    if (n < 3) return Invalid("a slice without a header");
    bool irap = type >= 16;
    if (irap && tid != 1) return Invalid("a random access picture above temporal layer 0");
    Bits b(p + 2, n - 2);
    SliceHeader h;
    h.type = type;
    h.ref = tid;
    uint32_t first = 0, v = 0;
    if (!b.Bit(&first) || (irap && !b.Bit(&v)) || !b.Ue(&h.pps)) return Invalid("a slice header that ends early");
    if (h.pps > 63) return Invalid("a slice naming no possible picture parameter set");
    Unit u = Of(first ? Kind::kSliceFirst : Kind::kSliceNext, irap);
    auto pps = sets.pps265.find(h.pps);
    if (pps == sets.pps265.end()) {
      if (strict) return Invalid("a slice naming a picture parameter set the stream does not have");
      u.slice = h;
      return u;
    }
    auto sps = sets.sps265.find(pps->second.sps);
    if (sps == sets.sps265.end()) return Invalid("a slice whose picture parameter set names a missing sequence one");
    if (!first) {  // its address needs the picture's size in blocks: the rest is not read
      u.slice = h;
      return u;
    }
    const H265Sps& s = sps->second;
    uint32_t slice_type = 0;
    if (!b.Skip((int)pps->second.extra_bits) || !b.Ue(&slice_type)) return Invalid("a slice header that ends early");
    if (slice_type > 2) return Invalid("a slice of no known type");
    if (irap && slice_type != 2) return Invalid("a random access slice that is not intra");
    if ((pps->second.output_flag && !b.Bit(&v)) || (s.separate_colour_plane && !b.U(2, &v)))
      return Invalid("a slice header that ends early");
    if (type != 19 && type != 20 && !b.U((int)s.log2_max_poc_lsb, &h.poc_lsb))
      return Invalid("a slice header that ends early");
    if (type == 19 || type == 20)
      h.refs_known = true;  // an IDR picture refers to none
    else if (s.rps_ok)
      ReadRefs(b, s, &h);
    h.parsed = true;
    h.sps265 = &s;
    u.slice = h;
    return u;
  }

  // The reference picture set of a slice header, read after its picture
  // order count.
  static void ReadRefs(Bits& b, const H265Sps& s, SliceHeader* h) {
    uint32_t from_sps = 0;
    H265Rps own;
    const H265Rps* rps = nullptr;
    if (!b.Bit(&from_sps)) return;
    if (!from_sps) {
      if (!ReadRps(b, (uint32_t)s.rps.size(), (uint32_t)s.rps.size(), s.rps, &own)) return;
      rps = &own;
    } else {
      if (s.rps.empty()) return;
      uint32_t idx = 0;
      int bits = 0;
      while ((1u << bits) < s.rps.size()) ++bits;
      if (bits > 0 && !b.U(bits, &idx)) return;
      if (idx >= s.rps.size()) return;
      rps = &s.rps[idx];
    }
    // Long-term pictures (after these fields) are not followed: a picture
    // is judged by its short-term references alone.
    for (size_t i = 0; i < rps->s0.size(); ++i)
      if (rps->used0[i]) h->refs.push_back(rps->s0[i]);
    for (size_t i = 0; i < rps->s1.size(); ++i)
      if (rps->used1[i]) h->refs.push_back(rps->s1[i]);
    h->refs_known = true;
  }

  Unit H265(const uint8_t* p, size_t n) const {
    if (n < 2) return Invalid("a unit shorter than its header");
    if (p[0] & 0x80) return Invalid("the forbidden bit of a NAL header is set");
    int type = (p[0] >> 1) & 63;
    int layer = ((p[0] & 1) << 5) | (p[1] >> 3);
    int tid = p[1] & 7;
    if (tid == 0) return Invalid("a NAL header with temporal id plus one of 0");
    if (layer != 0) return Invalid("a unit of another layer");
    if (type <= 9 || (type >= 16 && type <= 21)) return H265Slice(p, n, type, tid);
    switch (type) {
      case 32:
      case 33:
      case 34: {
        if (tid != 1) return Invalid("a parameter set above temporal layer 0");
        if (n < 3) return Invalid("a parameter set without data");
        Unit u = Of(Kind::kStarter);
        u.parameter_set = true;
        if (strict && type != 32) {
          ParameterSets scratch;
          if (!scratch.Take(Codec::kH265, p, n)) return Invalid("a parameter set that does not parse");
        }
        return u;
      }
      case 35:
      case 39: return n >= 3 ? Of(Kind::kStarter) : Invalid("a delimiter or SEI without data");
      case 36:
      case 37:
      case 38:
      case 40: return Of(Kind::kInside);
      default: return Invalid("a NAL unit type that is reserved or unspecified");
    }
  }

  Unit Classify(const uint8_t* p, size_t n) const { return wp.codec == Codec::kH265 ? H265(p, n) : H264(p, n); }

  // What the first bytes of a unit cut off by the end of the data say of its
  // place in the picture: a slice's first bit tells whether it opens the
  // picture. kInvalid when too little is there to tell.
  Kind Peek(const uint8_t* p, size_t n) const {
    if (wp.codec == Codec::kH265) {
      if (n < 3) return Kind::kInvalid;
      int type = (p[0] >> 1) & 63;
      if (type <= 9 || (type >= 16 && type <= 21)) return (p[2] & 0x80) ? Kind::kSliceFirst : Kind::kSliceNext;
      return Kind::kInvalid;
    }
    if (n < 2) return Kind::kInvalid;
    int type = p[0] & 31;
    if (type == 1 || type == 2 || type == 5) return (p[1] & 0x80) ? Kind::kSliceFirst : Kind::kSliceNext;
    if (type == 3 || type == 4) return Kind::kSliceNext;
    return Kind::kInvalid;
  }
};

bool OpensFrame(Kind k) { return k == Kind::kStarter || k == Kind::kSliceFirst; }

// One unit at a place in the data: its length prefix and what it is.
struct Step {
  enum Result { kUnit, kCut, kBad, kUnreadable } result = kBad;
  uint64_t len = 0;  // of the unit, without its prefix
  Unit unit;
  const char* why = "";
};

constexpr int64_t kPocBound = (int64_t)1 << 40;  // farther than any stream counts
int64_t ClampPoc(int64_t v) { return std::max(-kPocBound, std::min(kPocBound, v)); }

// The state the picture order count carries from picture to picture.
struct PocState {
  // H.264
  int64_t prev_msb = 0;
  uint32_t prev_lsb = 0;
  uint64_t prev_fn_offset = 0;
  uint32_t prev_fn = 0;
  // H.265: the previous picture of temporal layer 0 that others may refer to
  int64_t tid0_msb = 0;
  uint32_t tid0_lsb = 0;
};

int64_t MsbOf(uint32_t lsb, uint32_t prev_lsb, int64_t prev_msb, uint32_t log2_max) {
  const int64_t max = (int64_t)1 << log2_max;
  if (lsb < prev_lsb && (int64_t)(prev_lsb - lsb) >= max / 2) return ClampPoc(prev_msb + max);
  if (lsb > prev_lsb && (int64_t)(lsb - prev_lsb) > max / 2) return ClampPoc(prev_msb - max);
  return prev_msb;
}

int64_t H264Poc(const SliceHeader& h, PocState& st) {
  const H264Sps& s = *h.sps264;
  const bool idr = h.type == 5;
  if (s.poc_type == 0) {
    if (idr) st.prev_msb = 0, st.prev_lsb = 0;
    int64_t msb = MsbOf(h.poc_lsb, st.prev_lsb, st.prev_msb, s.log2_max_poc_lsb);
    int64_t top = msb + h.poc_lsb, bottom = top + h.delta_bottom;
    if (h.ref) st.prev_msb = msb, st.prev_lsb = h.poc_lsb;
    return h.field ? top : std::min(top, bottom);
  }
  const uint64_t max_fn = (uint64_t)1 << s.log2_max_frame_num;
  uint64_t offset = idr ? 0 : st.prev_fn > h.frame_num ? st.prev_fn_offset + max_fn : st.prev_fn_offset;
  st.prev_fn_offset = offset;
  st.prev_fn = h.frame_num;
  if (s.poc_type == 2) return 0;  // shown in decoding order: the caller counts
  // Type 1: the expected count from the cycle of reference frame offsets,
  // in unsigned arithmetic (the offsets are any 32-bit values).
  const uint64_t cycle = s.offset_ref.size();
  uint64_t abs = cycle ? offset + h.frame_num : 0;
  if (h.ref == 0 && abs > 0) --abs;
  uint64_t expected = 0;
  if (abs > 0) {
    uint64_t per_cycle = 0;
    for (int64_t o : s.offset_ref) per_cycle += (uint64_t)o;
    expected = ((abs - 1) / cycle) * per_cycle;
    for (uint64_t i = 0; i <= (abs - 1) % cycle; ++i) expected += (uint64_t)s.offset_ref[i];
  }
  if (h.ref == 0) expected += (uint64_t)s.offset_non_ref;
  int64_t top = ClampPoc((int64_t)(expected + (uint64_t)h.delta0));
  int64_t bottom = ClampPoc(top + s.offset_top_bottom + h.delta1);
  return h.field ? top : std::min(top, bottom);
}

// The state after a picture whose reference marking held operation 5, of
// count `poc`: the next picture counts as after an IDR, from this one's
// count made 0 (for a frame, its top field's count less the smaller one).
void Mmco5(const SliceHeader& h, int64_t poc, PocState& st) {
  if (h.sps264->poc_type == 0) {
    // The picture is a reference one: the state holds its own count.
    const int64_t top = (h.field && h.bottom) ? 0 : st.prev_msb + st.prev_lsb - poc;
    st.prev_msb = 0;
    st.prev_lsb = (uint32_t)std::max<int64_t>(0, std::min<int64_t>(top, 0xFFFFFFFF));
  }
  st.prev_fn_offset = 0;
  st.prev_fn = 0;
}

int64_t H265Poc(const SliceHeader& h, bool no_rasl_output, PocState& st) {
  const uint32_t lsb = (h.type == 19 || h.type == 20) ? 0 : h.poc_lsb;
  const bool irap = h.type >= 16;
  int64_t msb = irap && no_rasl_output ? 0 : MsbOf(lsb, st.tid0_lsb, st.tid0_msb, h.sps265->log2_max_poc_lsb);
  const bool leading = h.type >= 6 && h.type <= 9, sub_layer_non_ref = h.type <= 14 && h.type % 2 == 0;
  if (h.ref == 1 && !leading && !sub_layer_non_ref) st.tid0_msb = msb, st.tid0_lsb = lsb;
  return ClampPoc(msb + lsb);
}

class Walker {
 public:
  Walker(ByteSource& src, const WalkParams& params) : src_(src), wp_(params) {
    if (wp_.length_size != 1 && wp_.length_size != 2 && wp_.length_size != 4) wp_.length_size = 4;
    L_ = (uint64_t)wp_.length_size;
    for (const std::string& s : wp_.parameter_sets) {
      strict_ = sets_.Take(wp_.codec, reinterpret_cast<const uint8_t*>(s.data()), s.size()) || strict_;
      known_sets_.push_back(s);
    }
  }

  // Walks the spans in order, as one stream: the bytes between them (the
  // fragments' own boxes) are neither walked nor a hole.
  WalkResult Run(const std::vector<MediaSpan>& spans) {
    for (size_t i = 0; i < spans.size(); ++i) {
      begin_ = spans[i].offset;
      size_ = spans[i].size;
      base_ = spans[i].offset - spans[0].offset;
      if (!WalkSpan(i + 1 == spans.size())) break;
    }
    return std::move(r_);
  }

 private:
  // False when the walk ended in this span.
  bool WalkSpan(bool last) {
    uint64_t pos = 0;
    while (pos < size_) {
      Step s = Look(pos);
      if (s.result == Step::kUnit) {
        Take(pos, s);
        pos += L_ + s.len;
        continue;
      }
      // The picture open ends here: a stretch to step over begins, or the
      // walk ends. A cut through its further slices leaves it incomplete.
      const bool cut_through = s.result == Step::kCut && open_ && has_vcl_ && size_ - pos > L_ &&
                               (s.unit.kind == Kind::kSliceNext || s.unit.kind == Kind::kInside);
      if (cut_through) broken_ = true;
      Close(pos);
      uint64_t next = 0;
      if ((s.result == Step::kBad || (s.result == Step::kCut && wp_.interleaved)) && Resync(pos, &next)) {
        Skipped(pos, next);
        pos = next;
        continue;
      }
      if (!last && s.result != Step::kUnreadable) {  // a damaged fragment: the next one starts again
        Hole();
        return true;
      }
      End(pos, s, cut_through);
      return false;
    }
    Close(size_);
    if (!last) return true;
    r_.end = WalkEnd::kEndOfData;
    r_.end_offset = base_ + size_;
    if (r_.frames.empty()) r_.why = "no frame in the media data";
    return false;
  }

 private:
  Classifier C() const { return Classifier{wp_, sets_, strict_}; }

  const uint8_t* Bytes(uint64_t at, size_t n, size_t* got) {
    const uint8_t* p = src_.Get(begin_ + at, n, got);
    if (!p) *got = 0;
    return p;
  }

  Step Look(uint64_t pos) {
    Step s;
    uint64_t left = size_ - pos;
    if (left < L_) {
      s.result = Step::kCut;
      s.why = "the data ends inside a unit's length prefix";
      return s;
    }
    size_t got = 0;
    const uint8_t* p = Bytes(pos, (size_t)std::min<uint64_t>(left, L_ + kHeaderBytes), &got);
    if (!p || got < L_) {
      s.result = Step::kUnreadable;
      s.why = "the media data could not be read";
      return s;
    }
    s.len = Be(p, (int)L_);
    if (s.len == 0) {
      s.why = "a unit of length 0 (zero-filled data)";
      return s;
    }
    if (wp_.max_unit && s.len > wp_.max_unit) {
      s.why = "a unit larger than any picture of this stream can be";
      return s;
    }
    const size_t head = (size_t)std::min<uint64_t>(got - L_, s.len);
    if (s.len > left - L_) {
      // Judge what is there of it: a unit whose header is not one is foreign
      // bytes, not a cut. A few bytes are too few to tell.
      s.unit = C().Classify(p + L_, head);
      if (head >= 16 && s.unit.kind == Kind::kInvalid) {
        s.why = s.unit.why;
        return s;
      }
      if (s.unit.kind == Kind::kInvalid) s.unit.kind = C().Peek(p + L_, head);
      s.result = Step::kCut;
      s.why = "a unit runs past the end of the data";
      return s;
    }
    s.unit = C().Classify(p + L_, head);
    if (s.unit.kind == Kind::kInvalid) {
      s.why = s.unit.why;
      return s;
    }
    if (s.unit.parameter_set && (s.len > kHeaderBytes * 16 || (strict_ && Conflicts(p + L_, head)))) {
      s.why = "a parameter set that is not one of the stream";
      return s;
    }
    // No NAL unit ends in a zero byte (its last bits are a stop bit and
    // the zeros that align it): one that does was overwritten with zeros.
    const uint8_t* last = Bytes(pos + L_ + s.len - 1, 1, &got);
    if (!last || got < 1) {
      s.result = Step::kUnreadable;
      s.why = "the media data could not be read";
      return s;
    }
    if (*last == 0) {
      s.why = "a unit whose last bytes are zeros";
      return s;
    }
    if (strict_ && IsSei(p[L_]) && *last != 0x80) {
      s.why = "an SEI that does not end as one";
      return s;
    }
    s.result = Step::kUnit;
    return s;
  }

  // SEI messages are whole bytes: the unit ends in the stop bit alone.
  bool IsSei(uint8_t header) const {
    return wp_.codec == Codec::kH264 ? (header & 31) == 6 : ((header >> 1) & 63) == 39 || ((header >> 1) & 63) == 40;
  }

  // With interleaved data, a parameter set met in the data that differs
  // from one already known under its id is taken for foreign bytes: audio
  // that passes for one would otherwise change how every slice is read.
  bool Conflicts(const uint8_t* p, size_t n) const {
    if (!wp_.interleaved) return false;
    for (const std::string& known : known_sets_) {
      if (known.size() == n && std::equal(known.begin(), known.end(), p)) return false;
    }
    ParameterSets probe = sets_;
    const size_t before = probe.sps264.size() + probe.pps264.size() + probe.sps265.size() + probe.pps265.size();
    if (!probe.Take(wp_.codec, p, n)) return false;  // a video parameter set
    return probe.sps264.size() + probe.pps264.size() + probe.sps265.size() + probe.pps265.size() == before;
  }

  // The next place after `pos` where a unit that opens a frame lies whole,
  // followed by another unit (or the end of the data).
  bool Resync(uint64_t pos, uint64_t* next) {
    for (uint64_t q = pos + 1; q < size_; ++q) {
      Step t = Look(q);
      if (t.result == Step::kUnreadable) return false;
      if (t.result != Step::kUnit || !OpensFrame(t.unit.kind)) continue;
      const Fit fit = Continues(t.unit);
      if (fit == Fit::kNo) continue;
      // A second unit confirms the first. Interleaved data may follow a
      // frame at once: a slice alone is taken when its header was read with
      // the stream's parameter sets, and one that is unsure when the
      // interleaved data is seen to follow it.
      const uint64_t after = q + L_ + t.len;
      if (after < size_) {
        Step u = Look(after);
        const bool confirmed = u.result == Step::kUnit || u.result == Step::kCut;
        if (fit == Fit::kUnsure && !confirmed && !(wp_.other_data && wp_.other_data(base_ + after, size_ - after)))
          continue;
        if (!confirmed && !(wp_.interleaved && t.unit.kind == Kind::kSliceFirst && t.unit.slice.parsed)) continue;
      }
      *next = q;
      return true;
    }
    return false;
  }

  // The frame number a picture after the last reference picture has: the
  // one after it, or (the second field of a pair) the same.
  bool NextFrameNum(const SliceHeader& h) const {
    const uint32_t max = 1u << h.sps264->log2_max_frame_num;
    return h.frame_num == (prev_ref_fn_ + 1) % max || (!h.sps264->frame_mbs_only && h.frame_num == prev_ref_fn_);
  }

  // How a picture found after a stretch of foreign bytes fits the pictures
  // before it. H.264 counts reference pictures in frame_num, so the next
  // picture has the last one's number or the one after it (a keyframe
  // starts again at 0). H.265 has no frame number: a picture that is not a
  // random access point refers to pictures by count, so the next picture
  // refers to pictures kept and has a count none of them has. One that
  // refers to pictures lost (or follows a hole) may be a picture that cannot
  // be decoded, or foreign bytes that pass for one: it is taken only when
  // what follows it confirms it.
  enum class Fit { kFits, kUnsure, kNo };
  Fit Continues(const Unit& u) const {
    if (u.kind != Kind::kSliceFirst || !u.slice.parsed) return Fit::kFits;
    if (wp_.codec == Codec::kH265) {
      if (u.slice.type >= 16) return Fit::kFits;
      if (!u.slice.refs_known && u.slice.sps265->rps_ok) return Fit::kNo;  // every picture has one to read
      if (need_key_) return wp_.interleaved ? Fit::kUnsure : Fit::kFits;
      if (kept_pocs_.empty()) return Fit::kFits;
      const int64_t poc = ClampPoc(
          MsbOf(u.slice.poc_lsb, poc_.tid0_lsb, poc_.tid0_msb, u.slice.sps265->log2_max_poc_lsb) + u.slice.poc_lsb);
      if (std::find(kept_pocs_.begin(), kept_pocs_.end(), poc) != kept_pocs_.end()) return Fit::kNo;
      return !u.slice.refs_known || HasRefs(u.slice, poc) ? Fit::kFits : Fit::kUnsure;
    }
    if (!have_ref_ || need_key_ || u.slice.type == 5) return Fit::kFits;
    return NextFrameNum(u.slice) ? Fit::kFits : Fit::kUnsure;
  }

  void Skipped(uint64_t from, uint64_t to) {
    // Foreign bytes between frames are what interleaved audio looks like;
    // anywhere else, or too many of them, they may have held video. The
    // frame before them is kept: its units are whole.
    Close(from);
    r_.stretches.push_back({base_ + from, to - from, decoded_});
    r_.skipped_bytes += to - from;
    r_.skips++;
    bool damage = !wp_.interleaved || to - from > wp_.max_skip;
    if (!damage && wp_.other_data && !wp_.other_data(base_ + from, to - from)) {
      damage = true;
      if (!r_.frames.empty() && r_.frames.back().offset + r_.frames.back().size == base_ + from) {
        const WalkFrame last = r_.frames.back();
        r_.frames.pop_back();
        r_.dropped++;
        auto kept = std::find(kept_pocs_.begin(), kept_pocs_.end(), last.poc);
        if (wp_.codec == Codec::kH265 && kept != kept_pocs_.end()) kept_pocs_.erase(kept);
      }
    }
    if (damage) Hole();
  }

  void Hole() {
    if (!need_key_) r_.holes++;
    need_key_ = true;
  }

  void End(uint64_t pos, const Step& s, bool cut_through) {
    r_.end = s.result == Step::kCut          ? WalkEnd::kCut
             : s.result == Step::kUnreadable ? WalkEnd::kReadError
                                             : WalkEnd::kNotNal;
    r_.end_offset = pos;
    r_.why = s.why;
    if (s.result == Step::kCut && s.len > 0 && s.len <= size_)
      r_.why = "a unit of " + std::to_string(s.len) + " bytes runs " + std::to_string(s.len - (size_ - pos - L_)) +
               " bytes past the end of the data";
    if (wp_.interleaved && s.result == Step::kBad) {
      // No video after it up to the end: the file was cut in interleaved
      // data, or in a unit whose length field is gone with it.
      r_.end = WalkEnd::kCut;
      r_.why = "the data ends " + std::to_string(size_ - pos) + " bytes after the last whole video unit";
      r_.stretches.push_back({base_ + pos, size_ - pos, decoded_, true});
    }
    r_.last_dropped = cut_through;
    r_.end_offset = base_ + pos;
    if (r_.frames.empty() && r_.why.empty()) r_.why = "no frame";
  }

  void Take(uint64_t pos, const Step& s) {
    const Unit& u = s.unit;
    if (u.parameter_set) {
      size_t got = 0;
      const uint8_t* p = Bytes(pos + L_, (size_t)std::min<uint64_t>(s.len, kHeaderBytes), &got);
      if (p && sets_.Take(wp_.codec, p, got)) {
        strict_ = true;
        known_sets_.emplace_back(reinterpret_cast<const char*>(p), got);
      }
    }
    switch (u.kind) {
      case Kind::kStarter:
        if (open_ && has_vcl_) Close(pos);
        if (!open_) Begin(pos);
        break;
      case Kind::kSliceFirst:
        if (open_ && has_vcl_) Close(pos);
        if (!open_) Begin(pos);
        has_vcl_ = true;
        key_ = u.key;
        first_ = u.slice;
        break;
      case Kind::kSliceNext:
        if (!open_ || !has_vcl_ || !SamePicture(u.slice)) {  // its picture's first slice is missing
          if (open_ && has_vcl_) Close(pos);
          if (!open_) Begin(pos);
          broken_ = true;
        }
        has_vcl_ = true;
        key_ = key_ || u.key;
        break;
      case Kind::kInside:
        if (!open_) Begin(pos);
        break;
      case Kind::kInvalid: break;  // Look never returns it as a unit
    }
  }

  // A further slice belongs to the picture open: the fields every slice of
  // a picture shares are the same.
  bool SamePicture(const SliceHeader& h) const {
    if (!h.parsed || !first_.parsed) return true;
    if (wp_.codec == Codec::kH265) return h.pps == first_.pps;
    return h.pps == first_.pps && h.frame_num == first_.frame_num && (h.type == 5) == (first_.type == 5) &&
           h.idr_pic_id == first_.idr_pic_id && h.poc_lsb == first_.poc_lsb && h.field == first_.field &&
           h.bottom == first_.bottom;
  }

  void Begin(uint64_t at) {
    open_ = true;
    start_ = at;
  }

  void Close(uint64_t end) {
    if (open_ && has_vcl_) Picture(end);
    open_ = has_vcl_ = key_ = broken_ = false;
    first_ = SliceHeader();
  }

  // A picture walked whole or not: kept when it can be decoded.
  void Picture(uint64_t end) {
    const uint64_t decode = decoded_++;
    if (broken_) {
      Drop();
      Hole();
      return;
    }
    bool reset = key_;
    if (key_ && (wp_.codec == Codec::kH264 || !first_.parsed)) seq_first_ = decode;
    int64_t poc = 0;
    if (first_.parsed && wp_.codec == Codec::kH264) {
      const H264Sps& s = *first_.sps264;
      if (!key_ && have_ref_ && !NextFrameNum(first_)) Hole();  // pictures that later ones refer to are missing
      if (first_.ref) prev_ref_fn_ = first_.frame_num, have_ref_ = true;
      poc = H264Poc(first_, poc_);
      if (first_.mmco5) {
        // Every picture before it is shown before it, its own count becomes
        // 0 and the pictures after it count from there, as after an IDR.
        Mmco5(first_, poc, poc_);
        prev_ref_fn_ = 0;
        seq_first_ = decode;
        reset = true;
        poc = 0;
      }
      if (s.poc_type == 2) poc = 2 * (int64_t)std::min<uint64_t>(decode - seq_first_, kPocBound);
    } else if (first_.parsed) {
      const bool irap = first_.type >= 16, idr_or_bla = first_.type >= 16 && first_.type <= 20;
      const bool no_rasl_output = irap && (idr_or_bla || need_key_ || !seen_key_);
      reset = no_rasl_output;
      if (reset) seq_first_ = decode;
      if (irap) skip_rasl_ = no_rasl_output;
      poc = H265Poc(first_, no_rasl_output, poc_);
      if ((first_.type == 8 || first_.type == 9) && skip_rasl_ && !irap) {
        Drop();  // refers to pictures before its random access point
        return;
      }
      if (no_rasl_output) kept_pocs_.clear();
      if (!need_key_ && !key_ && first_.refs_known && !HasRefs(first_, poc)) {
        // A picture it refers to was lost (in a stretch stepped over): it
        // cannot be decoded, nor what refers to it.
        Drop();
        return;
      }
    }
    if (key_) need_key_ = false;
    if (need_key_) {
      Drop();
      return;
    }
    if (reset) ++sequence_;
    if (!first_.parsed) poc = (int64_t)std::min<uint64_t>(decode - seq_first_, kPocBound);
    seen_key_ = true;
    WalkFrame f;
    f.offset = base_ + start_;
    f.size = end - start_;
    f.key = key_;
    f.decode = decode;
    f.sequence = sequence_;
    f.poc = poc;
    r_.frames.push_back(f);
    if (wp_.codec == Codec::kH265 && first_.parsed) Kept(poc);
  }

  void Drop() { (seen_key_ ? r_.dropped : r_.leading_dropped)++; }

  // Every picture the picture of header `h` and count `poc` refers to was
  // kept.
  bool HasRefs(const SliceHeader& h, int64_t poc) const {
    for (int32_t d : h.refs)
      if (std::find(kept_pocs_.begin(), kept_pocs_.end(), ClampPoc(poc + d)) == kept_pocs_.end()) return false;
    return true;
  }

  // H.265: the counts of the pictures kept since the last restart of the
  // count, the latest few (more than a reference picture set can name).
  void Kept(int64_t poc) {
    if (kept_pocs_.size() >= 64) kept_pocs_.erase(kept_pocs_.begin());
    kept_pocs_.push_back(poc);
  }

  ByteSource& src_;
  uint64_t begin_ = 0, size_ = 0, base_ = 0;  // the span walked, and where it lies from the first
  WalkParams wp_;
  uint64_t L_ = 4;
  ParameterSets sets_;
  std::vector<std::string> known_sets_;  // as met, byte for byte
  bool strict_ = false;
  WalkResult r_;

  // The frame being assembled.
  bool open_ = false, has_vcl_ = false, key_ = false, broken_ = false;
  uint64_t start_ = 0;
  SliceHeader first_;

  // Across frames.
  bool seen_key_ = false, need_key_ = true, have_ref_ = false, skip_rasl_ = false;
  uint32_t prev_ref_fn_ = 0, sequence_ = 0;
  uint64_t decoded_ = 0, seq_first_ = 0;
  PocState poc_;
  std::vector<int64_t> kept_pocs_;
};

}  // namespace

const uint8_t* MemorySource::Get(uint64_t offset, size_t n, size_t* got) {
  if (offset >= size_) {
    *got = 0;
    return nullptr;
  }
  *got = (size_t)std::min<uint64_t>(n, size_ - offset);
  return data_ + offset;
}

const char* WalkEndName(WalkEnd e) {
  switch (e) {
    case WalkEnd::kEndOfData: return "end-of-data";
    case WalkEnd::kCut: return "cut";
    case WalkEnd::kNotNal: return "not-nal";
    case WalkEnd::kReadError: return "read-error";
  }
  return "?";
}

// The media data boxes of the fragments after the first, from `pos` on, up
// to the first box that is not one (or the end).
void FindFragments(ByteSource& src, uint64_t pos, std::vector<MediaSpan>* out) {
  const uint64_t size = src.Size();
  while (pos + 8 <= size) {
    size_t got = 0;
    const uint8_t* p = src.Get(pos, 16, &got);
    if (!p || got < 8) return;
    for (int i = 4; i < 8; ++i)
      if (!BoxTypeChar(p[i])) return;
    uint64_t box = Be(p, 4), header = 8;
    if (box == 1) {
      if (got < 16) return;
      box = Be(p + 8, 8);
      header = 16;
    } else if (box == 0) {
      box = size - pos;
    }
    if (box < header) return;
    const uint64_t left = size - pos;
    if (TypeText(p + 4) == "mdat") out->push_back({pos + header, std::min(box, left) - header});
    if (box >= left) return;
    pos += box;
  }
}

std::vector<MediaSpan> MediaData::Spans() const {
  std::vector<MediaSpan> spans{{offset, size}};
  spans.insert(spans.end(), fragments.begin(), fragments.end());
  return spans;
}

bool FindMediaData(ByteSource& src, MediaData* out, std::string* why) {
  MediaData md;
  bool fragmented = false;
  const uint64_t size = src.Size();
  uint64_t pos = 0;
  while (pos < size) {
    uint64_t left = size - pos;
    size_t got = 0;
    const uint8_t* p = src.Get(pos, 16, &got);
    if (!p) {
      *why = "the file could not be read";
      return false;
    }
    if (got < 8) {
      *why = "the file ends inside a box header, before any media data";
      return false;
    }
    for (int i = 4; i < 8; ++i)
      if (!BoxTypeChar(p[i])) {
        *why = "not an MP4 file: no box type at offset " + std::to_string(pos);
        return false;
      }
    const std::string type = TypeText(p + 4);
    uint64_t box = Be(p, 4), header = 8;
    bool to_end = box == 0;
    if (box == 1) {
      if (got < 16) {
        *why = "the file ends inside a box header, before any media data";
        return false;
      }
      box = Be(p + 8, 8);
      header = 16;
    } else if (to_end) {
      box = left;
    }
    if (box < header) {
      *why = "not an MP4 file: box '" + type + "' at offset " + std::to_string(pos) + " is smaller than its header";
      return false;
    }
    if (type == "mdat") {
      md.offset = pos + header;
      md.declared = to_end ? 0 : box;
      md.to_end = to_end;
      md.cut = box > left;
      md.size = std::min(box, left) - header;
      if (fragmented && !to_end && box <= left) FindFragments(src, pos + box, &md.fragments);
      *out = md;
      return true;
    }
    if (type == "moov") md.index = true;
    if (type == "moof") fragmented = true;
    if (box > left) {
      *why = "the file ends inside box '" + type + "', before any media data";
      return false;
    }
    pos += box;
  }
  *why = "no media data box";
  return false;
}

bool FindMediaData(const uint8_t* data, size_t size, MediaData* out, std::string* why) {
  MemorySource m(data, size);
  return FindMediaData(m, out, why);
}

WalkResult WalkNalUnits(ByteSource& src, const std::vector<MediaSpan>& spans, const WalkParams& params) {
  std::vector<MediaSpan> in;
  const uint64_t total = src.Size();
  for (const MediaSpan& s : spans) {
    if (s.offset > total || (!in.empty() && s.offset < in.back().offset + in.back().size)) break;
    in.push_back({s.offset, std::min(s.size, total - s.offset)});
  }
  if (in.empty()) in.push_back({std::min<uint64_t>(spans.empty() ? 0 : spans[0].offset, total), 0});
  return Walker(src, params).Run(in);
}

WalkResult WalkNalUnits(ByteSource& src, uint64_t begin, uint64_t size, const WalkParams& params) {
  return WalkNalUnits(src, std::vector<MediaSpan>{{begin, size}}, params);
}

WalkResult WalkNalUnits(const uint8_t* data, size_t size, const WalkParams& params) {
  MemorySource m(data, size);
  return WalkNalUnits(m, 0, size, params);
}

std::vector<int64_t> DisplayIndices(const std::vector<WalkFrame>& frames) {
  std::vector<int64_t> shown(frames.size());
  for (size_t a = 0; a < frames.size();) {
    size_t b = a;
    while (b < frames.size() && frames[b].sequence == frames[a].sequence) ++b;
    std::vector<int64_t> pocs;
    for (size_t i = a; i < b; ++i) pocs.push_back(frames[i].poc);
    std::sort(pocs.begin(), pocs.end());
    const bool distinct = std::adjacent_find(pocs.begin(), pocs.end()) == pocs.end();
    int64_t step = 0;
    for (size_t i = 1; i < pocs.size(); ++i)
      if (pocs[i] > pocs[i - 1] && (step == 0 || pocs[i] - pocs[i - 1] < step)) step = pocs[i] - pocs[i - 1];
    bool whole_steps = step > 0;
    for (int64_t p : pocs) whole_steps = whole_steps && (p - pocs[0]) % step == 0;
    const int64_t base = (int64_t)std::min<uint64_t>(frames[a].decode, kPocBound);
    for (size_t i = a; i < b; ++i) {
      if (distinct && whole_steps)
        shown[i] = base + (frames[i].poc - pocs[0]) / step;
      else  // counts the stream does not step evenly: their rank
        shown[i] = base + (int64_t)(std::lower_bound(pocs.begin(), pocs.end(), frames[i].poc) - pocs.begin());
    }
    a = b;
  }
  return shown;
}

int LengthSizeOf(Codec codec, const uint8_t* record, size_t size) {
  if (!record) return 0;
  if (codec == Codec::kH264) {
    if (size < 7 || record[0] != 1) return 0;
    return (record[4] & 3) + 1;
  }
  if (size < 23 || record[0] != 1) return 0;
  return (record[21] & 3) + 1;
}

std::vector<std::string> ParameterSetsOf(Codec codec, const uint8_t* record, size_t size) {
  std::vector<std::string> out;
  if (LengthSizeOf(codec, record, size) == 0) return out;
  auto take = [&](size_t& at) {
    if (at + 2 > size) return false;
    size_t n = (size_t)Be(record + at, 2);
    at += 2;
    if (n > size - at) return false;
    out.emplace_back(reinterpret_cast<const char*>(record + at), n);
    at += n;
    return true;
  };
  size_t at = 0;
  if (codec == Codec::kH264) {
    at = 5;
    for (int list = 0; list < 2; ++list) {
      if (at >= size) return out;
      int count = list == 0 ? record[at] & 31 : record[at];
      ++at;
      for (int i = 0; i < count; ++i)
        if (!take(at)) return out;
    }
    return out;
  }
  at = 22;
  if (at >= size) return out;
  int arrays = record[at++];
  for (int a = 0; a < arrays; ++a) {
    if (at + 3 > size) return out;
    int count = (int)Be(record + at + 1, 2);
    at += 3;
    for (int i = 0; i < count; ++i)
      if (!take(at)) return out;
  }
  return out;
}

}  // namespace kwfs::recover
