// NalWalk.cpp: the box walk up to the media data and the walk of its NAL
// units. Hostile input: every read is checked against the end first, and
// every loop advances by at least one byte.
#include "recover/NalWalk.h"

#include <algorithm>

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

// What a unit is to the frame around it.
enum class Kind {
  kInvalid,     // not a NAL unit of the codec
  kStarter,     // a non-picture unit that opens an access unit (parameter set, delimiter, prefix SEI)
  kInside,      // a non-picture unit that belongs to the access unit it follows
  kSliceFirst,  // the first slice of a picture
  kSliceNext,   // a further slice (or partition) of the same picture
};

struct Unit {
  Kind kind = Kind::kInvalid;
  bool key = false;
  const char* why = "";
};

Unit Invalid(const char* why) { return {Kind::kInvalid, false, why}; }

Unit ClassifyH264(const uint8_t* p, size_t n, const WalkParams& wp) {
  if (n < 1) return Invalid("an empty unit");
  uint8_t h = p[0];
  if (h & 0x80) return Invalid("the forbidden bit of a NAL header is set");
  int ref = (h >> 5) & 3, type = h & 31;
  switch (type) {
    case 1:
    case 2:
    case 5: {
      if (type == 5 && ref == 0) return Invalid("an IDR slice that is not a reference");
      Bits b(p + 1, n - 1);
      uint32_t first_mb = 0, slice_type = 0, pps = 0;
      if (!b.Ue(&first_mb) || !b.Ue(&slice_type) || !b.Ue(&pps)) return Invalid("a slice header that ends early");
      if (wp.max_mbs && first_mb >= wp.max_mbs) return Invalid("a slice that starts outside the picture");
      if (slice_type > 9) return Invalid("a slice of no known type");
      if (type == 5 && slice_type % 5 != 2 && slice_type % 5 != 4) return Invalid("an IDR slice that is not intra");
      if (pps > 255) return Invalid("a slice naming no possible picture parameter set");
      return {first_mb == 0 ? Kind::kSliceFirst : Kind::kSliceNext, type == 5, ""};
    }
    case 3:
    case 4: return {n >= 2 ? Kind::kSliceNext : Kind::kInvalid, false, "a slice partition without data"};
    case 7:
    case 8:
    case 13:
    case 15:
      if (ref == 0) return Invalid("a parameter set that is not a reference");
      if (n < 2) return Invalid("a parameter set without data");
      return {Kind::kStarter, false, ""};
    case 6:
    case 9:
      if (ref != 0) return Invalid("a delimiter or SEI marked as a reference");
      if (n < 2) return Invalid("a delimiter or SEI without data");
      return {Kind::kStarter, false, ""};
    case 10:
    case 11:
    case 12:
      if (ref != 0) return Invalid("an end or filler unit marked as a reference");
      return {Kind::kInside, false, ""};
    case 14:
    case 19:
    case 20: return {n >= 2 ? Kind::kInside : Kind::kInvalid, false, "an extension unit without data"};
    default: return Invalid("a NAL unit type that is reserved or unspecified");
  }
}

Unit ClassifyH265(const uint8_t* p, size_t n, const WalkParams&) {
  if (n < 2) return Invalid("a unit shorter than its header");
  if (p[0] & 0x80) return Invalid("the forbidden bit of a NAL header is set");
  int type = (p[0] >> 1) & 63;
  int layer = ((p[0] & 1) << 5) | (p[1] >> 3);
  int tid = p[1] & 7;
  if (tid == 0) return Invalid("a NAL header with temporal id plus one of 0");
  if (layer != 0) return Invalid("a unit of another layer");
  if (type <= 9 || (type >= 16 && type <= 21)) {
    if (n < 3) return Invalid("a slice without a header");
    bool key = type >= 16;
    if (key && tid != 1) return Invalid("a random access picture above temporal layer 0");
    return {(p[2] & 0x80) ? Kind::kSliceFirst : Kind::kSliceNext, key, ""};
  }
  switch (type) {
    case 32:
    case 33:
    case 34:
      if (tid != 1) return Invalid("a parameter set above temporal layer 0");
      return {n >= 3 ? Kind::kStarter : Kind::kInvalid, false, "a parameter set without data"};
    case 35:
    case 39: return {n >= 3 ? Kind::kStarter : Kind::kInvalid, false, "a delimiter or SEI without data"};
    case 36:
    case 37:
    case 38:
    case 40: return {Kind::kInside, false, ""};
    default: return Invalid("a NAL unit type that is reserved or unspecified");
  }
}

Unit Classify(const uint8_t* p, size_t n, const WalkParams& wp) {
  return wp.codec == Codec::kH265 ? ClassifyH265(p, n, wp) : ClassifyH264(p, n, wp);
}

// What the first bytes of a unit cut off by the end of the data say of its
// place in the picture: a slice's first bit tells whether it opens the
// picture. kInvalid when too little is there to tell.
Kind PeekKind(const uint8_t* p, size_t n, const WalkParams& wp) {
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

// One unit at `pos`: its length prefix and what it is.
struct Step {
  enum Result { kUnit, kCut, kBad } result = kBad;
  uint64_t len = 0;  // of the unit, without its prefix
  Unit unit;
  std::string why;
};

Step Look(const uint8_t* data, uint64_t size, uint64_t pos, const WalkParams& wp, uint64_t max_unit) {
  Step s;
  const uint64_t L = (uint64_t)wp.length_size;
  uint64_t left = size - pos;
  if (left < L) {
    s.result = Step::kCut;
    s.why = "the data ends inside a unit's length prefix";
    return s;
  }
  s.len = Be(data + pos, (int)L);
  if (s.len == 0) {
    s.why = "a unit of length 0 (zero-filled data)";
    return s;
  }
  if (max_unit && s.len > max_unit) {
    s.why = "a unit of " + std::to_string(s.len) + " bytes, larger than any picture of this stream can be";
    return s;
  }
  if (s.len > left - L) {
    // Judge what is there of it: a unit whose header is not one is foreign
    // bytes, not a cut.
    // A few bytes are too few to tell (a slice header may need more).
    s.unit = Classify(data + pos + L, (size_t)(left - L), wp);
    if (left - L >= 16 && s.unit.kind == Kind::kInvalid) {
      s.why = s.unit.why;
      return s;
    }
    if (s.unit.kind == Kind::kInvalid) s.unit.kind = PeekKind(data + pos + L, (size_t)(left - L), wp);
    s.result = Step::kCut;
    s.why = "a unit of " + std::to_string(s.len) + " bytes runs " + std::to_string(s.len - (left - L)) +
            " bytes past the end of the data";
    return s;
  }
  s.unit = Classify(data + pos + L, (size_t)s.len, wp);
  if (s.unit.kind == Kind::kInvalid) {
    s.why = s.unit.why;
    return s;
  }
  s.result = Step::kUnit;
  return s;
}

bool OpensFrame(Kind k) { return k == Kind::kStarter || k == Kind::kSliceFirst; }

}  // namespace

const char* WalkEndName(WalkEnd e) {
  switch (e) {
    case WalkEnd::kEndOfData: return "end-of-data";
    case WalkEnd::kCut: return "cut";
    case WalkEnd::kNotNal: return "not-nal";
  }
  return "?";
}

bool FindMediaData(const uint8_t* data, size_t size, MediaData* out, std::string* why) {
  MediaData md;
  uint64_t pos = 0;
  while (pos < size) {
    uint64_t left = size - pos;
    if (left < 8) {
      *why = "the file ends inside a box header, before any media data";
      return false;
    }
    const uint8_t* p = data + pos;
    for (int i = 4; i < 8; ++i)
      if (!BoxTypeChar(p[i])) {
        *why = "not an MP4 file: no box type at offset " + std::to_string(pos);
        return false;
      }
    uint64_t box = Be(p, 4), header = 8;
    bool to_end = box == 0;
    if (box == 1) {
      if (left < 16) {
        *why = "the file ends inside a box header, before any media data";
        return false;
      }
      box = Be(p + 8, 8);
      header = 16;
    } else if (to_end) {
      box = left;
    }
    if (box < header) {
      *why = "not an MP4 file: box '" + TypeText(p + 4) + "' at offset " + std::to_string(pos) +
             " is smaller than its header";
      return false;
    }
    if (TypeText(p + 4) == "mdat") {
      md.offset = pos + header;
      md.declared = to_end ? 0 : box;
      md.to_end = to_end;
      md.cut = box > left;
      md.size = std::min(box, left) - header;
      *out = md;
      return true;
    }
    if (TypeText(p + 4) == "moov") md.index = true;
    if (box > left) {
      *why = "the file ends inside box '" + TypeText(p + 4) + "', before any media data";
      return false;
    }
    pos += box;
  }
  *why = "no media data box";
  return false;
}

WalkResult WalkNalUnits(const uint8_t* data, size_t size, const WalkParams& params) {
  WalkParams wp = params;
  if (wp.length_size != 1 && wp.length_size != 2 && wp.length_size != 4) wp.length_size = 4;
  const uint64_t L = (uint64_t)wp.length_size;
  const uint64_t max_unit = wp.max_unit;
  WalkResult r;

  bool open = false, has_vcl = false, key = false, broken = false, seen_key = false;
  uint64_t start = 0;
  auto close = [&](uint64_t end) {
    if (open && has_vcl && !broken) {
      if (key) seen_key = true;
      if (seen_key)
        r.frames.push_back({start, end - start, key});
      else
        r.leading_dropped++;
    }
    open = has_vcl = key = broken = false;
  };
  auto begin = [&](uint64_t at) {
    open = true;
    start = at;
  };

  uint64_t pos = 0;
  while (pos < size) {
    Step s = Look(data, size, pos, wp, max_unit);
    if (s.result != Step::kUnit) {
      // Interleaved data: step to where whole video units begin a frame again.
      uint64_t q = pos + 1;
      bool found = false;
      if (wp.interleaved) {
        uint64_t limit = std::min<uint64_t>(size, pos + wp.max_skip);
        for (; q < limit; ++q) {
          Step t = Look(data, size, q, wp, max_unit);
          if (t.result == Step::kUnit && OpensFrame(t.unit.kind)) {
            found = true;
            break;
          }
        }
      }
      if (found) {
        close(pos);
        r.skipped_bytes += q - pos;
        r.skips++;
        pos = q;
        continue;
      }
      r.end = s.result == Step::kCut ? WalkEnd::kCut : WalkEnd::kNotNal;
      r.end_offset = pos;
      r.why = s.why;
      if (wp.interleaved && q >= size && s.result != Step::kCut) {
        // No video after it up to the end: the file was cut in interleaved
        // data, or in a unit whose length field is gone with it.
        r.end = WalkEnd::kCut;
        r.why = "the data ends " + std::to_string(size - pos) + " bytes after the last whole video unit";
      }
      // A cut unit that continues the open picture leaves that picture incomplete.
      if (s.result == Step::kCut && open && has_vcl && size - pos > L &&
          (s.unit.kind == Kind::kSliceNext || s.unit.kind == Kind::kInside)) {
        broken = true;
        r.last_dropped = true;
      }
      close(pos);
      if (r.frames.empty() && r.why.empty()) r.why = "no frame";
      return r;
    }
    const Unit& u = s.unit;
    switch (u.kind) {
      case Kind::kStarter:
        if (open && has_vcl) close(pos);
        if (!open) begin(pos);
        break;
      case Kind::kSliceFirst:
        if (open && has_vcl) close(pos);
        if (!open) begin(pos);
        has_vcl = true;
        key = key || u.key;
        break;
      case Kind::kSliceNext:
        if (!open || !has_vcl) {  // its picture's first slice is missing
          if (!open) begin(pos);
          broken = true;
        }
        has_vcl = true;
        key = key || u.key;
        break;
      case Kind::kInside:
        if (!open) begin(pos);
        break;
      case Kind::kInvalid: break;  // Look never returns it as a unit
    }
    pos += L + s.len;
  }
  close(size);
  r.end = WalkEnd::kEndOfData;
  r.end_offset = size;
  if (r.frames.empty()) r.why = "no frame in the media data";
  return r;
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

}  // namespace kwfs::recover
