// Smart frames over arbitrary bytes: the input is the whole frame of a
// packet (20-byte frame header, then the payload), so that the fuzzer also
// reaches the smart mark and the frame length. Every getter, every object's
// rectangle and picture cut from an I420 scene, then Release.
//
// Beyond the absence of faults: the bytes after the length the frame header
// declares are poisoned, so a reader that reads past the declared length is
// caught even where the buffer goes on; and one frame is made again from a
// second packet (the same bytes declaring half the length) and must then
// show exactly what a fresh frame of that packet shows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sanitizer/asan_interface.h>

#include <zeravure/zeravure.h>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

volatile uint64_t g_sink;

// What a frame shows, getter by getter, for comparing two frames.
using Summary = std::vector<int64_t>;

void Note(Summary& s, CPacket* p) { s.push_back(p ? static_cast<int64_t>(p->FrameGetLength()) : -1); }
void Note(Summary& s, CKWPacketPIC* p) {
  s.push_back(p ? static_cast<int64_t>(p->GetWidth()) * 65536 + p->GetHeight() : -1);
}

void Touch(Summary& s, IKWSmartObject* o) {
  if (!o) {
    s.push_back(-2);
    return;
  }
  tagRECT r{};
  s.push_back(o->GetRect(r));
  s.insert(s.end(), {r.left, r.top, r.right, r.bottom});
  s.insert(s.end(), {o->GetType(), o->GetID(), o->GetIndex(), o->GetParsePacket(), o->GetParsePacketEx()});
  Note(s, o->GetPacket());
  Note(s, o->GetPacketEx());
  Note(s, o->GetPicture());
  Note(s, o->GetPictureEx());
  if (CKWPacketPIC* pic = o->GetPicture()) g_sink += static_cast<uint64_t>(pic->GetWidth() * pic->GetHeight());
}

template <class Get>
void TouchAll(Summary& s, uint32_t count, Get get) {
  s.push_back(count);
  for (uint32_t i = 0; i <= count && i < 70000; ++i) Touch(s, get(i));
}

// The records hand out pointers into the payload; read every byte of each
// so the sanitizer sees any that lies outside it, and keep their sum.
template <class T>
void ReadRecord(Summary& s, const T* rec) {
  if (!rec) {
    s.push_back(-3);
    return;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(rec);
  uint64_t sum = 0;
  for (size_t i = 0; i < sizeof(T); ++i) sum = sum * 31 + p[i];
  s.push_back(static_cast<int64_t>(sum >> 1));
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

Summary Walk(IKWSmartFrame* frame) {
  Summary s;
  if (!frame) return s;
  s.insert(s.end(), {frame->GetWidth(), frame->GetHeight(), frame->GetParseSmallPic()});
  Note(s, frame->GetPacket());
  Note(s, frame->GetOrgPicture());
  Note(s, frame->GetComparePicture());
  ReadRecord(s, frame->GetPicInfo());
  ReadRecord(s, frame->GetFrameFaceInfo());
  TouchAll(s, frame->GetFaceNum(), [&](uint32_t i) -> IKWSmartObject* {
    IKWSmartFace* f = frame->GetFace(i);
    if (f) {
      ReadRecord(s, f->GetFaceObject());
      ReadRecord(s, f->GetAttr());
      ReadRecord(s, f->GetPicInfo());
      uint16_t v = 0;
      s.push_back(f->GetFaceFeatureVersion(v));
      s.push_back(v);
    }
    return f;
  });
  TouchAll(s, frame->GetLicensePlateNum(), [&](uint32_t i) -> IKWSmartObject* {
    IKWSmartLicensePlate* o = frame->GetLicensePlate(i);
    if (o) ReadRecord(s, o->GetLicensePlateObj()), ReadRecord(s, o->GetPicInfo());
    return o;
  });
  TouchAll(s, frame->GetHumanShapeNum(), [&](uint32_t i) -> IKWSmartObject* {
    IKWSmartHumanShape* o = frame->GetHumanShape(i);
    if (o) ReadRecord(s, o->GetHumanShapeObj()), ReadRecord(s, o->GetHumanShapeAttr()), ReadRecord(s, o->GetPicInfo());
    return o;
  });
  TouchAll(s, frame->GetVehicleShapeNum(), [&](uint32_t i) -> IKWSmartObject* {
    IKWSmartVehicleShape* o = frame->GetVehicleShape(i);
    if (o)
      ReadRecord(s, o->GetVehicleShapeObj()), ReadRecord(s, o->GetVehicleShapeAttr()), ReadRecord(s, o->GetPicInfo());
    return o;
  });
  return s;
}

// The frame after it was given the scene: the objects of one kind have cut
// their pictures.
Summary WalkWithScene(IKWSmartFrame* frame) {
  if (!frame) return {};
  frame->SetPicture(Scene());
  Summary s = Walk(frame);
  Note(s, frame->GetPicture());
  return s;
}

// A frame that can be made again from another packet.
class ReusedFrame : public IKWSmartFrame {
 public:
  using IKWSmartFrame::Create;
};

// A packet holding exactly the input (at least its header), declaring
// `declared` bytes of data when given. What lies past the length the frame
// header declares is poisoned until Unpoison.
class Packet {
 public:
  Packet(const uint8_t* data, size_t size, const uint32_t* declared) {
    p_ = CPacket::Acquire(static_cast<uint32_t>(size < CPacket::kHeaderSize ? CPacket::kHeaderSize : size), 0);
    if (!p_) return;
    std::memcpy(p_->FrameGetBuffer(), data, size);
    if (declared) p_->FrameSetLength(*declared);
    const uint32_t end = CPacket::kHeaderSize + p_->FrameGetLength();
    tail_ = p_->GetCapacity() - end;
    ASAN_POISON_MEMORY_REGION(p_->FrameGetBuffer() + end, tail_);
  }
  ~Packet() {
    if (!p_) return;
    ASAN_UNPOISON_MEMORY_REGION(p_->FrameGetBuffer() + p_->GetCapacity() - tail_, tail_);
    p_->Release();
  }
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  CPacket* get() const { return p_; }

 private:
  CPacket* p_ = nullptr;
  uint32_t tail_ = 0;
};

void Quiet(const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  KWSetPrintSink(&Quiet, nullptr);  // format errors are expected here
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  // Both packets outlive every frame, so that their poisoned tails are
  // cleared only once nothing reads them.
  Packet first(data, size, nullptr);
  if (!first.get()) return 0;
  const uint32_t half = first.get()->FrameGetLength() / 2;
  Packet second(data, size, &half);
  if (!second.get()) return 0;

  ReusedFrame* reused = new ReusedFrame;
  reused->Create(first.get());
  WalkWithScene(reused);

  reused->Create(second.get());
  IKWSmartFrame* fresh = IKWSmartFrame::CreateSmartFrame(second.get());
  const Summary want = Walk(fresh);
  if (fresh) {
    Check(Walk(reused) == want);
  } else {
    ReusedFrame* blank = new ReusedFrame;  // a packet the frame refuses leaves it empty
    Check(Walk(reused) == Walk(blank));
    blank->Release();
  }
  const Summary want_cut = WalkWithScene(fresh);
  if (fresh) Check(WalkWithScene(reused) == want_cut);
  g_sink += want.size() + want_cut.size();

  if (fresh) fresh->Release();
  reused->Release();
  return 0;
}
