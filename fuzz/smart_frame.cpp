// Smart frames over arbitrary bytes: the input is the whole frame of a
// packet (20-byte frame header, then the payload), so that the fuzzer also
// reaches the smart mark and the frame length. Every getter, every object's
// rectangle and picture cut from an I420 scene, then Release.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <zeravure/zeravure.h>

namespace {

volatile uint64_t g_sink;

void Touch(IKWSmartObject* o) {
  if (!o) return;
  tagRECT r{};
  g_sink += static_cast<uint64_t>(o->GetRect(r)) + static_cast<uint64_t>(r.left + r.top + r.right + r.bottom);
  g_sink += o->GetType() + static_cast<uint64_t>(o->GetID()) + static_cast<uint64_t>(o->GetIndex());
  g_sink += o->GetPacket() ? o->GetPacket()->FrameGetLength() : 0;
  g_sink += o->GetPacketEx() ? o->GetPacketEx()->FrameGetWidth() : 0;
  g_sink += o->GetParsePacket() + o->GetParsePacketEx();
  if (CKWPacketPIC* pic = o->GetPicture()) g_sink += static_cast<uint64_t>(pic->GetWidth() * pic->GetHeight());
}

template <class Get>
void TouchAll(uint32_t count, Get get) {
  for (uint32_t i = 0; i <= count && i < 70000; ++i) Touch(get(i));
}

// The records hand out pointers into the payload; read every byte of each
// so the sanitizer sees any that lies outside it.
template <class T>
void ReadRecord(const T* rec) {
  if (!rec) return;
  const auto* p = reinterpret_cast<const uint8_t*>(rec);
  for (size_t i = 0; i < sizeof(T); ++i) g_sink += p[i];
}

CKWPacketPIC* Scene() {
  static CKWPacketPIC* scene = [] {
    CKWPacketPIC* pic = CKWPacketPIC::Acquire(352, 288, 5, 0);
    for (int p = 0; pic && p < 3; ++p)
      for (int y = 0; y < pic->GetLines(p); ++y) std::memset(pic->GetLine(p, y), 16 * p + y, pic->GetPitch(p));
    return pic;
  }();
  return scene;
}

void Quiet(const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  KWSetPrintSink(&Quiet, nullptr);  // format errors are expected here
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  CPacket* packet = CPacket::Acquire(static_cast<uint32_t>(size < 20 ? 20 : size), 0);
  if (!packet) return 0;
  std::memcpy(packet->FrameGetBuffer(), data, size);
  IKWSmartFrame* frame = IKWSmartFrame::CreateSmartFrame(packet);
  packet->Release();
  if (!frame) return 0;

  g_sink += frame->GetWidth() + frame->GetHeight() + frame->GetParseSmallPic();
  g_sink += frame->GetPacket() ? frame->GetPacket()->FrameGetLength() : 0;
  g_sink += frame->GetOrgPicture() ? frame->GetOrgPicture()->FrameGetLength() : 0;
  g_sink += frame->GetComparePicture() ? frame->GetComparePicture()->FrameGetLength() : 0;
  ReadRecord(frame->GetPicInfo());
  ReadRecord(frame->GetFrameFaceInfo());
  TouchAll(frame->GetFaceNum(), [&](uint32_t i) -> IKWSmartObject* {
    IKWSmartFace* f = frame->GetFace(i);
    if (f) {
      ReadRecord(f->GetFaceObject());
      ReadRecord(f->GetAttr());
      ReadRecord(f->GetPicInfo());
      uint16_t v = 0;
      g_sink += static_cast<uint64_t>(f->GetFaceFeatureVersion(v)) + v;
    }
    return f;
  });
  TouchAll(frame->GetLicensePlateNum(), [&](uint32_t i) -> IKWSmartObject* {
    IKWSmartLicensePlate* o = frame->GetLicensePlate(i);
    if (o) ReadRecord(o->GetLicensePlateObj()), ReadRecord(o->GetPicInfo());
    return o;
  });
  TouchAll(frame->GetHumanShapeNum(), [&](uint32_t i) -> IKWSmartObject* {
    IKWSmartHumanShape* o = frame->GetHumanShape(i);
    if (o) ReadRecord(o->GetHumanShapeObj()), ReadRecord(o->GetHumanShapeAttr()), ReadRecord(o->GetPicInfo());
    return o;
  });
  TouchAll(frame->GetVehicleShapeNum(), [&](uint32_t i) -> IKWSmartObject* {
    IKWSmartVehicleShape* o = frame->GetVehicleShape(i);
    if (o) ReadRecord(o->GetVehicleShapeObj()), ReadRecord(o->GetVehicleShapeAttr()), ReadRecord(o->GetPicInfo());
    return o;
  });

  frame->SetPicture(Scene());
  TouchAll(frame->GetFaceNum(), [&](uint32_t i) -> IKWSmartObject* { return frame->GetFace(i); });
  TouchAll(frame->GetHumanShapeNum(), [&](uint32_t i) -> IKWSmartObject* { return frame->GetHumanShape(i); });
  TouchAll(frame->GetVehicleShapeNum(), [&](uint32_t i) -> IKWSmartObject* { return frame->GetVehicleShape(i); });
  TouchAll(frame->GetLicensePlateNum(), [&](uint32_t i) -> IKWSmartObject* { return frame->GetLicensePlate(i); });
  frame->Release();
  return 0;
}
