// The one walker over sections, blocks and sub-blocks, and the six readers'
// tables. Layout of the payload (little-endian):
//   header   0: total length T (u32), 4: section count N (u16), 6: unused
//   section  at 8 + 12 * i: type (u16), block count B (u16), section size Z
//            (u32), offset O of the first block (u32)
//   block    body length L (u32), type (u16), auxiliary value (u16), body;
//            the next block starts 8 + L bytes on. An object block's body is
//            the record followed by `auxiliary value` sub-blocks of the same
//            layout.
//   picture  a whole frame: 20-byte frame header (data length D at 4), then
//            D bytes.
#include "smart/SmartPayload.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <deruze/deruze.h>
#include <zeravure/KWSmartFrame.h>

namespace kwsmart {

namespace {

constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kEntrySize = 12;
constexpr uint32_t kBlockHeaderSize = 8;
constexpr uint32_t kFrameHeaderSize = 20;

// The frame data of a packet, read only inside its FrameGetLength bytes.
class Payload {
 public:
  explicit Payload(CPacket* packet) : data_(packet->FrameGetData()), size_(packet->FrameGetLength()) {}

  uint32_t size() const { return size_; }
  // True when the `n` bytes from `offset` lie inside the payload.
  bool Has(uint64_t offset, uint64_t n) const { return offset <= size_ && n <= size_ - offset; }
  uint8_t* At(uint64_t offset) const { return data_ + offset; }
  uint16_t U16(uint64_t offset) const {
    const uint8_t* p = At(offset);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  uint32_t U32(uint64_t offset) const {
    const uint8_t* p = At(offset);
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
  }

 private:
  uint8_t* data_;
  uint32_t size_;
};

struct Block {
  uint64_t body;  // payload offset of the body
  uint32_t len;
  uint16_t type;
  uint16_t aux;
};

// Reads the block header at `offset` when it lies inside [offset, end).
bool ReadBlockHeader(const Payload& p, uint64_t offset, uint64_t end, Block* b) {
  if (offset > end || end - offset < kBlockHeaderSize || !p.Has(offset, kBlockHeaderSize)) return false;
  b->body = offset + kBlockHeaderSize;
  b->len = p.U32(offset);
  b->type = p.U16(offset + 4);
  b->aux = p.U16(offset + 6);
  return true;
}

// Prints the format error of `check` when the reader reports one; a fault
// always stops the reader, so this returns false.
bool Fault(const Reader& r, int check, uint32_t len, uint32_t size) {
  if (r.name && check)
    KWPrintf("%s(%d)---------->Format Error(len = %d, size = %d)\n", r.name, check, static_cast<int>(len),
             static_cast<int>(size));
  return false;
}

const Rule* FindRule(const Reader& r, uint16_t type) {
  for (size_t i = 0; i < r.rule_count; ++i)
    if (r.rules[i].type == type) return &r.rules[i];
  return nullptr;
}

bool IsPicture(Place place) {
  switch (place) {
    case Place::kSmallPicture:
    case Place::kSecondPicture:
    case Place::kBigPicture:
    case Place::kOrgPicture:
    case Place::kComparePicture: return true;
    default: return false;
  }
}

// True when `b`'s body ends at or before `end`, the end of what carries it.
bool Inside(const Block& b, uint64_t end) { return b.len <= end - b.body; }

// The 20 + D bytes of the picture in `b`'s body, copied once into a packet of
// exactly that size. Null (after the message of `check` where the reader
// prints one) when the picture does not lie inside the body, or the body not
// inside what carries it (ending at `end`).
CPacket* CopyPicture(const Payload& p, const Reader& r, const Rule& rule, const Block& b, uint64_t end) {
  // The data length is read only where both the body and its carrier hold it.
  if (b.len < 8 || end - b.body < 8) return nullptr;
  const uint32_t d = p.U32(b.body + 4);
  if (r.strict_picture ? d >= b.len : d > b.len) {
    Fault(r, rule.check, d, b.len);
    return nullptr;
  }
  if (!Inside(b, end)) return nullptr;
  if (b.len < kFrameHeaderSize || d > b.len - kFrameHeaderSize) return nullptr;
  CPacket* pic = CPacket::Acquire(kFrameHeaderSize + d, 0);
  if (!pic) return nullptr;
  std::memcpy(pic->FrameGetBuffer(), p.At(b.body), kFrameHeaderSize + d);
  return pic;
}

}  // namespace

// The frame's private members, for the readers only.
struct FrameAccess {
  // Keeps the reference `pic` came with; the one it replaces is released.
  static void Hold(CPacket*& slot, CPacket* pic) {
    if (slot) slot->Release();
    slot = pic;
  }

  static void Deliver(IKWSmartFrame& f, Place place, uint8_t* body, CPacket* pic) {
    switch (place) {
      case Place::kBigPicture: Hold(f.m_pBigPicture, pic); break;
      case Place::kOrgPicture: Hold(f.m_pOrgPicture, pic); break;
      case Place::kComparePicture: Hold(f.m_pComparePicture, pic); break;
      case Place::kFramePicInfo: f.m_pPicInfo = reinterpret_cast<tag_KWSMART_FRAME_FACE_PICINFO*>(body); break;
      case Place::kFaceInfo: f.m_pFaceInfo = reinterpret_cast<tag_KWSMART_FRAME_FACE_INFO*>(body); break;
      default: break;
    }
  }

  static void MarkSmallPicture(IKWSmartFrame& f) { f.m_bParseSmallPic = true; }

  // Table operations of one object kind: T the class, Rec its record.
  template <class T, class Rec, uint32_t IKWSmartFrame::*Count, T** IKWSmartFrame::*Table>
  struct Ops {
    static bool Begin(IKWSmartFrame& f, uint16_t blocks, bool blocks_fit) {
      FrameAccess::Clear(f.*Count, f.*Table);
      f.*Count = blocks;
      if (blocks == 0 || !blocks_fit) return false;
      f.*Table = static_cast<T**>(std::calloc(blocks, sizeof(T*)));
      return f.*Table != nullptr;
    }
    static IKWSmartObject* Make(IKWSmartFrame& f, uint32_t slot, uint8_t* record) {
      const Rec* rec = reinterpret_cast<const Rec*>(record);
      T* obj = new (std::nothrow) T(&f, rec->id, rec);
      (f.*Table)[slot] = obj;
      return obj;
    }
  };

  template <class T>
  static void Clear(uint32_t& count, T**& table) {
    if (!table) return;
    for (uint32_t i = 0; i < count; ++i) delete table[i];
    std::free(table);
    table = nullptr;
  }

  static void ClearTables(IKWSmartFrame& f) {
    Clear(f.m_nFaceNum, f.m_ppFace);
    Clear(f.m_nLicensePlateNum, f.m_ppLicensePlate);
    Clear(f.m_nHumanShapeNum, f.m_ppHumanShape);
    Clear(f.m_nVehicleShapeNum, f.m_ppVehicleShape);
  }

  using FaceOps = Ops<IKWSmartFace, tag_KWSMART_FRAME_FACEOBJ, &IKWSmartFrame::m_nFaceNum, &IKWSmartFrame::m_ppFace>;
  using PlateOps = Ops<IKWSmartLicensePlate, tag_KWSMART_FRAME_LPROBJ, &IKWSmartFrame::m_nLicensePlateNum,
                       &IKWSmartFrame::m_ppLicensePlate>;
  using HumanOps = Ops<IKWSmartHumanShape, tag_KWSMART_FRAME_PEDSOBJ, &IKWSmartFrame::m_nHumanShapeNum,
                       &IKWSmartFrame::m_ppHumanShape>;
  using VehicleOps = Ops<IKWSmartVehicleShape, tag_KWSMART_FRAME_VEHCOBJ, &IKWSmartFrame::m_nVehicleShapeNum,
                         &IKWSmartFrame::m_ppVehicleShape>;
};

void ClearObjectTables(IKWSmartFrame& frame) { FrameAccess::ClearTables(frame); }

namespace {

// One reader's pass over one section.
class SectionWalk {
 public:
  SectionWalk(IKWSmartFrame& f, const Payload& p, const Reader& r) : f_(f), p_(p), r_(r) {}

  // False when the reader stops.
  bool Run(uint16_t blocks, uint32_t size, uint32_t offset) {
    if (r_.kind) {
      // Every block has at least its 8-byte header: more blocks than fit in
      // the rest of the payload cannot all be there.
      const bool fit = offset < p_.size() && blocks <= (p_.size() - offset) / kBlockHeaderSize;
      if (!r_.kind->begin(f_, blocks, fit)) return false;
    }
    uint64_t at = offset;
    for (uint32_t slot = 0; slot < blocks; ++slot) {
      Block b;
      if (!ReadBlockHeader(p_, at, p_.size(), &b)) return false;
      if (b.len >= size) return Fault(r_, r_.block_check, b.len, size);
      if (!p_.Has(b.body, b.len)) return false;
      if (!(r_.kind ? ReadObject(slot, b) : Take(nullptr, b, b.body + b.len))) return false;
      at = b.body + b.len;
    }
    return true;
  }

 private:
  bool ReadObject(uint32_t slot, const Block& b) {
    const Kind& kind = *r_.kind;
    if (b.len < kind.record_size) return false;  // the record must lie in the body
    IKWSmartObject* obj = kind.make(f_, slot, p_.At(b.body));
    if (!obj) return false;
    const uint64_t end = b.body + b.len;
    uint64_t at = b.body + kind.record_size;
    for (uint32_t i = 0; i < b.aux; ++i) {
      Block sub;
      if (!ReadBlockHeader(p_, at, end, &sub)) return false;
      if (sub.len > b.len) return Fault(r_, r_.sub_check, sub.len, b.len);
      if (!Take(obj, sub, end)) return false;
      at = sub.body + sub.len;
    }
    return true;
  }

  // Gives `b`'s body to the object (sub-blocks) or the frame (picture
  // sections); types the reader does not take are passed over. The body must
  // end by `end`, the end of the block that carries it; a body running past
  // it stops the reader silently, after the format checks that its header
  // alone decides, so that those still print their messages.
  bool Take(IKWSmartObject* obj, const Block& b, uint64_t end) {
    const Rule* rule = FindRule(r_, b.type);
    if (!rule) return Inside(b, end);
    uint8_t* body = p_.At(b.body);
    if (IsPicture(rule->place)) {
      CPacket* pic = CopyPicture(p_, r_, *rule, b, end);
      if (!pic) return false;
      if (!obj) {
        FrameAccess::Deliver(f_, rule->place, body, pic);
      } else if (rule->place == Place::kSmallPicture) {
        obj->SetPacket(pic);
        pic->Release();
        obj->SetParsePacket(true);
        FrameAccess::MarkSmallPicture(f_);
      } else {
        obj->SetPacketEx(pic);
        pic->Release();
        obj->SetParsePacketEx(true);
      }
      return true;
    }
    if (b.len < rule->min_size) return Fault(r_, rule->check, rule->min_size, b.len);
    if (!Inside(b, end)) return false;
    if (!obj)
      FrameAccess::Deliver(f_, rule->place, body, nullptr);
    else if (rule->place == Place::kObjectPicInfo)
      r_.kind->set_pic_info(*obj, body);
    else
      r_.kind->set_attr(*obj, body, b.aux);
    return true;
  }

  IKWSmartFrame& f_;
  const Payload& p_;
  const Reader& r_;
};

template <class T>
void SetPicInfo(IKWSmartObject& o, uint8_t* body) {
  static_cast<T&>(o).SetPicInfo(reinterpret_cast<tag_KWSMART_FRAME_FACE_PICINFO*>(body));
}

void SetFaceAttr(IKWSmartObject& o, uint8_t* body, uint16_t version) {
  auto& face = static_cast<IKWSmartFace&>(o);
  face.SetFaceAttr(reinterpret_cast<tag_KWSMART_FACE_ATTR*>(body));
  face.SetFaceFeatureVersion(version);
}

void SetHumanAttr(IKWSmartObject& o, uint8_t* body, uint16_t) {
  static_cast<IKWSmartHumanShape&>(o).SetHumanShapeAttr(reinterpret_cast<tag_KWSMART_FRAME_PEDS_ATTR*>(body));
}

void SetVehicleAttr(IKWSmartObject& o, uint8_t* body, uint16_t) {
  static_cast<IKWSmartVehicleShape&>(o).SetVehicleShapeAttr(reinterpret_cast<tag_KWSMART_FRAME_VEHC_ATTR*>(body));
}

void NoAttr(IKWSmartObject&, uint8_t*, uint16_t) {}

const Kind kFaceKind{24, &FrameAccess::FaceOps::Begin, &FrameAccess::FaceOps::Make, &SetPicInfo<IKWSmartFace>,
                     &SetFaceAttr};
const Kind kPlateKind{328, &FrameAccess::PlateOps::Begin, &FrameAccess::PlateOps::Make,
                      &SetPicInfo<IKWSmartLicensePlate>, &NoAttr};
const Kind kHumanKind{24, &FrameAccess::HumanOps::Begin, &FrameAccess::HumanOps::Make, &SetPicInfo<IKWSmartHumanShape>,
                      &SetHumanAttr};
const Kind kVehicleKind{24, &FrameAccess::VehicleOps::Begin, &FrameAccess::VehicleOps::Make,
                        &SetPicInfo<IKWSmartVehicleShape>, &SetVehicleAttr};

}  // namespace

const Reader kBigPictureReader{
    nullptr, 19, nullptr, 0, 0, true, {{19, Place::kBigPicture, 0, 0}, {20, Place::kFramePicInfo, 128, 0}}, 2};
const Reader kComparePictureReader{
    nullptr,
    23,
    nullptr,
    0,
    0,
    true,
    {{19, Place::kOrgPicture, 0, 0}, {22, Place::kComparePicture, 0, 0}, {23, Place::kFaceInfo, 128, 0}},
    3};
const Reader kFaceReader{"IKWSmartFrame::SetupFace",
                         17,
                         &kFaceKind,
                         290,
                         303,
                         false,
                         {{19, Place::kSmallPicture, 0, 311},
                          {20, Place::kObjectPicInfo, 128, 326},
                          {21, Place::kSecondPicture, 0, 337},
                          {18, Place::kObjectAttr, 2128, 351}},
                         4};
const Reader kLicensePlateReader{"IKWSmartFrame::SetupLicensePlate",
                                 24,
                                 &kPlateKind,
                                 394,
                                 407,
                                 false,
                                 {{19, Place::kSmallPicture, 0, 415}, {20, Place::kObjectPicInfo, 128, 430}},
                                 2};
const Reader kHumanShapeReader{
    "IKWSmartFrame::SetupHumanShape",
    25,
    &kHumanKind,
    526,
    539,
    false,
    {{19, Place::kSmallPicture, 0, 547}, {20, Place::kObjectPicInfo, 128, 562}, {26, Place::kObjectAttr, 32, 573}},
    3};
const Reader kVehicleShapeReader{
    "IKWSmartFrame::SetupVehicleShape",
    29,
    &kVehicleKind,
    614,
    627,
    false,
    {{19, Place::kSmallPicture, 0, 635}, {20, Place::kObjectPicInfo, 128, 650}, {27, Place::kObjectAttr, 32, 661}},
    3};

bool IsSmartPacket(CPacket* packet) {
  return packet && packet->FrameGetLength() >= kHeaderSize && packet->FrameGetData() && packet->FrameIsSmart();
}

void Read(IKWSmartFrame& frame, CPacket* packet, const Reader& reader) {
  if (!IsSmartPacket(packet)) return;
  const Payload p(packet);
  const uint32_t total = p.U32(0);
  const uint16_t sections = p.U16(4);
  for (uint32_t i = 0; i < sections; ++i) {
    const uint64_t entry = kHeaderSize + static_cast<uint64_t>(kEntrySize) * i;
    if (!p.Has(entry, kEntrySize)) return;
    if (p.U16(entry) != reader.section) continue;
    const uint32_t offset = p.U32(entry + 8);
    if (offset >= total) return;
    if (!SectionWalk(frame, p, reader).Run(p.U16(entry + 2), p.U32(entry + 4), offset)) return;
  }
}

}  // namespace kwsmart
