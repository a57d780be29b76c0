// PayloadWriter.h
//
// Writes smart payloads and packets for the tests, the fuzz seeds, the
// benchmarks and the sample packets. A payload is a list of sections of
// blocks; every field that a malformed payload gets wrong can be set by hand
// (counts, section sizes and offsets, total length, block lengths).
//
//   kwtest::PayloadWriter w;
//   w.Add(kwtest::kSectionBigPicture, {kwtest::Blk{19, 0, kwtest::Picture(1920, 1080, 4000)}});
//   w.Add(kwtest::kSectionFace, {kwtest::Object(kwtest::Record(24, 7, 853, 379, 1280, 1896), {})});
//   CPacket* packet = kwtest::SmartPacket(w.Build());   // one reference, the caller's
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <deruze/deruze.h>

namespace kwtest {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kSectionFace = 17;
constexpr uint16_t kSectionBigPicture = 19;
constexpr uint16_t kSectionCompare = 23;
constexpr uint16_t kSectionPlate = 24;
constexpr uint16_t kSectionHuman = 25;
constexpr uint16_t kSectionVehicle = 29;

constexpr uint16_t kTypeFaceAttr = 18;
constexpr uint16_t kTypePicture = 19;
constexpr uint16_t kTypePicInfo = 20;
constexpr uint16_t kTypeSecondPicture = 21;
constexpr uint16_t kTypeComparePicture = 22;
constexpr uint16_t kTypeFaceInfo = 23;
constexpr uint16_t kTypeHumanAttr = 26;
constexpr uint16_t kTypeVehicleAttr = 27;

constexpr size_t kFaceRecord = 24;
constexpr size_t kPlateRecord = 328;
constexpr size_t kShapeRecord = 24;  // human shapes and vehicles

inline void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// A block or sub-block: 8-byte header (body length, type, auxiliary value)
// and body. `len`, when set, is written as the body length instead.
struct Blk {
  Blk() = default;
  Blk(uint16_t t, uint16_t a, Bytes b, std::optional<uint32_t> l = {}) : type(t), aux(a), body(std::move(b)), len(l) {}
  uint16_t type = 0;
  uint16_t aux = 0;
  Bytes body;
  std::optional<uint32_t> len;
};

inline Bytes Serialize(const Blk& b) {
  Bytes out(8);
  Put32(out, 0, b.len ? *b.len : static_cast<uint32_t>(b.body.size()));
  Put16(out, 4, b.type);
  Put16(out, 6, b.aux);
  Append(out, b.body);
  return out;
}

// A picture body: a 20-byte frame header (codec, width, height, data length
// `d`) and `d` bytes of a pattern that starts at `seed`. `declared` replaces
// the data length written in the header.
inline Bytes Picture(uint16_t w, uint16_t h, uint32_t d, uint8_t seed = 1, std::optional<uint32_t> declared = {}) {
  Bytes out(20 + static_cast<size_t>(d));
  out[0] = 3;  // JPEG
  Put32(out, 4, declared ? *declared : d);
  Put16(out, 8, w);
  Put16(out, 10, h);
  for (uint32_t i = 0; i < d; ++i) out[20 + i] = static_cast<uint8_t>(seed + i);
  return out;
}

// An object record of `size` bytes: identifier and edges in 8192ths.
inline Bytes Record(size_t size, uint16_t id, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom) {
  Bytes out(size);
  Put16(out, 4, id);
  Put16(out, 8, left);
  Put16(out, 10, top);
  Put16(out, 12, right);
  Put16(out, 14, bottom);
  return out;
}

// A record body of `size` bytes filled with `fill` (picture info, attributes).
inline Bytes Filled(size_t size, uint8_t fill) { return Bytes(size, fill); }

// An object block: the record, then the sub-blocks; the auxiliary value
// counts them unless `aux` says otherwise.
inline Blk Object(Bytes record, const std::vector<Blk>& subs, std::optional<uint16_t> aux = {}) {
  Blk b;
  b.body = std::move(record);
  for (const Blk& s : subs) Append(b.body, Serialize(s));
  b.aux = aux ? *aux : static_cast<uint16_t>(subs.size());
  return b;
}

struct Section {
  uint16_t type = 0;
  std::vector<Blk> blocks;
  std::optional<uint16_t> count;   // block count B instead of blocks.size()
  std::optional<uint32_t> size;    // section size Z instead of the longest body + 1
  std::optional<uint32_t> offset;  // offset O instead of where the blocks are written
};

class PayloadWriter {
 public:
  std::optional<uint32_t> total;  // total length T instead of the payload's size
  std::optional<uint16_t> count;  // section count N instead of the sections written
  size_t padding = 0;             // zero bytes after the last section

  Section& Add(uint16_t type, std::vector<Blk> blocks = {}) {
    sections_.push_back(Section{type, std::move(blocks), {}, {}, {}});
    return sections_.back();
  }

  Bytes Build() const {
    Bytes out(8 + 12 * sections_.size());
    for (size_t i = 0; i < sections_.size(); ++i) {
      const Section& s = sections_[i];
      uint32_t longest = 0;
      const size_t at = out.size();
      for (const Blk& b : s.blocks) {
        const uint32_t len = b.len ? *b.len : static_cast<uint32_t>(b.body.size());
        if (len > longest) longest = len;
        Append(out, Serialize(b));
      }
      const size_t e = 8 + 12 * i;
      Put16(out, e, s.type);
      Put16(out, e + 2, s.count ? *s.count : static_cast<uint16_t>(s.blocks.size()));
      Put32(out, e + 4, s.size ? *s.size : longest + 1);
      Put32(out, e + 8, s.offset ? *s.offset : static_cast<uint32_t>(at));
    }
    out.resize(out.size() + padding);
    Put32(out, 0, total ? *total : static_cast<uint32_t>(out.size()));
    Put16(out, 4, count ? *count : static_cast<uint16_t>(sections_.size()));
    return out;
  }

 private:
  std::vector<Section> sections_;
};

// The whole frame of a smart packet: 20-byte frame header (smart flag, data
// length) and the payload.
inline Bytes SmartFrameBytes(const Bytes& payload, bool smart = true) {
  Bytes out(20 + payload.size());
  out[1] = smart ? 1 : 0;
  Put32(out, 4, static_cast<uint32_t>(payload.size()));
  if (!payload.empty()) std::memcpy(out.data() + 20, payload.data(), payload.size());
  return out;
}

// A packet holding `frame` bytes as they are (frame header included); one
// reference, the caller's. Null when `frame` is shorter than a frame header.
inline CPacket* PacketOf(const Bytes& frame) {
  CPacket* p = CPacket::Acquire(static_cast<uint32_t>(frame.size()), 0);
  if (p) std::memcpy(p->FrameGetBuffer(), frame.data(), frame.size());
  return p;
}

inline CPacket* SmartPacket(const Bytes& payload, bool smart = true) {
  return PacketOf(SmartFrameBytes(payload, smart));
}

}  // namespace kwtest
