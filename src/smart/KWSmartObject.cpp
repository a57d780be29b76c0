// KWSmartObject.cpp
//
// The objects a smart frame found: faces, licence plates, human shapes and
// vehicles. Rectangles are scaled from 8192ths of the big picture; pictures
// are cut from the frame's decoded I420 scene along 8-pixel blocks, every
// plane access checked against the picture's planes, since rectangles come
// from the network and pictures from callers.

#include <zeravure/KWSmartObject.h>

#include <zeravure/KWResult.h>
#include <zeravure/KWSmartFrame.h>

namespace {

// The one format OnSetupPicture cuts: three planes, the two chroma planes at half the width and
// height.
constexpr int kI420 = 5;

template <class T>
void Replace(T*& slot, T* p) {
  // Without this return, setting the pointer already held could release its last reference before
  // AddRef runs. The slot takes a reference of its own, so the caller keeps the one it came with:
  // the payload reader still releases its packet after SetPacket.
  if (p == slot) return;
  if (slot) slot->Release();
  slot = p;
  if (p) p->AddRef();
}

// An edge in 8192ths of `extent` pixels, rounded down and made even.
int32_t ScaleEdge(uint16_t edge, uint32_t extent) {
  // Both factors are at most 65535 when called from ScaleRect, so the product fits in 32 bits. The
  // shift leaves at most 19 bits, and the mask drops only the lowest of them. Edge 1005 of 1920
  // pixels: 1929600 >> 13 is 235, made even 234.
  return static_cast<int32_t>(((static_cast<uint32_t>(edge) * extent) >> 13) & 0x7fffe);
}

// The next multiple of 8 above the edge rounded down to a multiple of 8.
int32_t NextBlockOf8(int32_t edge) { return (edge & ~7) + 8; }

// The cut window of `rect` in a picture of pw x ph pixels; false when empty.
struct Window {
  int32_t x, y, w, h;
};
// Each edge moves up to the next block, even one already on a multiple of 8. Left 234 and right
// 470 become 240 and 472, a width of 232; left 240 and right 246 both become 248, which is empty.
// `win` is written only on success.
bool CutWindow(const tagRECT& rect, int32_t pw, int32_t ph, Window* win) {
  const int32_t left = NextBlockOf8(rect.left);
  const int32_t top = NextBlockOf8(rect.top);
  int32_t right = NextBlockOf8(rect.right);
  int32_t bottom = NextBlockOf8(rect.bottom);
  // An edge past the picture falls back to 16 pixels before its end: right 1920 in a 1920-pixel
  // picture becomes 1928, then 1904. In a picture narrower than 16 pixels this goes negative and
  // the window ends up empty.
  if (right > pw) right = pw - 16;
  if (bottom > ph) bottom = ph - 16;
  int32_t w = right - left;
  int32_t h = bottom - top;
  const int32_t x = left < 0 ? 0 : left;
  const int32_t y = top < 0 ? 0 : top;
  if (x + w > pw) w = pw - x;
  if (y + h > ph) h = ph - y;
  if (w < 1 || h < 1) return false;
  *win = Window{x, y, w, h};
  return true;
}

// True when `lines` lines of `bytes` bytes from (col, line) lie inside the
// plane of `pic`; the window arithmetic already keeps them there, this keeps
// a picture with unusual planes from being read past its end.
bool InsidePlane(const CKWPacketPIC* pic, int plane, int32_t col, int32_t line, int32_t bytes, int32_t lines) {
  // The column is checked against the pitch, not the width, so padding at the end of a line counts
  // as inside.
  return col + bytes <= pic->GetPitch(plane) && line + lines <= pic->GetLines(plane);
}

}  // namespace

// The payload reader passes the record's id as `index`, not the table slot. The frame pointer is
// kept without a reference, since the frame owns its objects and deletes them.
IKWSmartObject::IKWSmartObject(IKWSmartFrame* frame, uint32_t index)
    : m_nID(index),
      m_pFrame(frame),
      m_pPacket(nullptr),
      m_pPicture(nullptr),
      m_bParsePacket(false),
      m_bParsePacketEx(false),
      m_pPacketEx(nullptr),
      m_pPictureEx(nullptr) {}

IKWSmartObject::~IKWSmartObject() {
  SetPacket(nullptr);
  SetPicture(nullptr);
  SetPacketEx(nullptr);
  SetPictureEx(nullptr);
}

uint32_t IKWSmartObject::GetType() const { return 0; }
int32_t IKWSmartObject::GetID() const { return -1; }
// This is the id from the record, so it need not match the slot that the frame's getters take.
int32_t IKWSmartObject::GetIndex() const { return static_cast<int32_t>(m_nID); }

IKWSmartFrame* IKWSmartObject::GetFrame() const { return m_pFrame; }
CPacket* IKWSmartObject::GetPacket() const { return m_pPacket; }
CPacket* IKWSmartObject::GetPacketEx() { return m_pPacketEx; }
CKWPacketPIC* IKWSmartObject::GetPicture() const { return m_pPicture; }
CKWPacketPIC* IKWSmartObject::GetPictureEx() const { return m_pPictureEx; }
bool IKWSmartObject::GetParsePacket() { return m_bParsePacket; }
bool IKWSmartObject::GetParsePacketEx() { return m_bParsePacketEx; }
// The flags stand apart from the packets: SetPacket and SetPacketEx neither set nor clear them.
void IKWSmartObject::SetParsePacket(bool parsed) { m_bParsePacket = parsed; }
void IKWSmartObject::SetParsePacketEx(bool parsed) { m_bParsePacketEx = parsed; }

int32_t IKWSmartObject::SetPacket(CPacket* packet) {
  Replace(m_pPacket, packet);
  return KWFS_OK;
}
int32_t IKWSmartObject::SetPacketEx(CPacket* packet) {
  Replace(m_pPacketEx, packet);
  return KWFS_OK;
}
int32_t IKWSmartObject::SetPicture(CKWPacketPIC* picture) {
  Replace(m_pPicture, picture);
  return KWFS_OK;
}
int32_t IKWSmartObject::SetPictureEx(CKWPacketPIC* picture) {
  Replace(m_pPictureEx, picture);
  return KWFS_OK;
}

int32_t IKWSmartObject::ScaleRect(const tag_KWSMART_OBJHEAD* record, tagRECT& rect) const {
  if (!record || !m_pFrame) return KWFS_ERR_NOOBJ;
  // The cut to 16 bits keeps ScaleEdge's product within 32 bits. Without a big picture both sizes
  // are 0, so every edge becomes 0 and the call still succeeds.
  const uint32_t w = static_cast<uint16_t>(m_pFrame->GetWidth());
  const uint32_t h = static_cast<uint16_t>(m_pFrame->GetHeight());
  rect.left = ScaleEdge(record->left, w);
  rect.top = ScaleEdge(record->top, h);
  rect.right = ScaleEdge(record->right, w);
  rect.bottom = ScaleEdge(record->bottom, h);
  return KWFS_OK;
}

// The frame calls this on its objects each time SetPicture gives it a scene. With no scene it
// returns early and the earlier cut stays.
int32_t IKWSmartObject::OnSetupPicture() {
  if (!m_pFrame) return KWFS_ERR_NOOBJ;
  tagRECT rect;
  const int32_t rc = GetRect(rect);
  if (rc != KWFS_OK) return rc;
  CKWPacketPIC* src = m_pFrame->GetPicture();
  if (!src) return KWFS_OK;
  // The old cut goes before the steps that can fail, so a failure or another format leaves no
  // picture from an earlier scene.
  SetPicture(nullptr);
  Window win;
  if (!CutWindow(rect, src->GetWidth(), src->GetHeight(), &win)) return KWFS_ERR_FAIL;
  if (src->GetFormat() != kI420) return KWFS_OK;
  CKWPacketPIC* cut = CKWPacketPIC::Acquire(win.w, win.h, kI420, 0);
  if (!cut) return KWFS_ERR_NOMEM;
  for (int plane = 0; plane < 3; ++plane) {
    const int shift = plane ? 1 : 0;  // chroma planes: half the line and the column
    const int32_t col = win.x >> shift;
    const int32_t line = win.y >> shift;
    // The line count comes from the new picture's own plane, so the check below covers exactly the
    // lines copied.
    const int32_t lines = cut->GetLines(plane);
    if (!InsidePlane(src, plane, col, line, (win.w + shift) >> shift, lines)) {
      cut->Release();
      return KWFS_ERR_FAIL;
    }
    cut->SetLine(plane, 0, src->GetLine(plane, line) + col, src->GetPitch(plane), lines);
  }
  // Takes over the reference from Acquire; SetPicture would add a second one. The slot is already
  // null here.
  m_pPicture = cut;
  return KWFS_OK;
}

// The kinds.

IKWSmartFace::IKWSmartFace(IKWSmartFrame* frame, uint32_t index, const tag_KWSMART_FRAME_FACEOBJ* record)
    : IKWSmartObject(frame, index),
      m_pHead(nullptr),
      m_pAttr(nullptr),
      m_pFaceObj(record),
      m_pPicInfo(nullptr),
      m_nFeatureVersion(0),
      m_bFeatureVersion(false) {}

uint32_t IKWSmartFace::GetType() const { return 16; }
// Each kind passes its own record to ScaleRect, which reads only the four edges of the common
// head.
int32_t IKWSmartFace::GetRect(tagRECT& rect) const { return ScaleRect(m_pFaceObj, rect); }
int32_t IKWSmartFace::GetID() const { return GetIndex(); }
const tag_KWSMART_FRAME_FACEOBJ* IKWSmartFace::GetFaceObject() { return m_pFaceObj; }
const tag_KWSMART_FACE_HEAD* IKWSmartFace::GetHead() const { return m_pHead; }
const tag_KWSMART_FACE_ATTR* IKWSmartFace::GetAttr() const { return m_pAttr; }
// The attributes stay in the source packet and are not owned here. The frame deletes its objects
// before it releases that packet.
void IKWSmartFace::SetFaceAttr(tag_KWSMART_FACE_ATTR* attr) { m_pAttr = attr; }
tag_KWSMART_FRAME_FACE_PICINFO* IKWSmartFace::GetPicInfo() { return m_pPicInfo; }
void IKWSmartFace::SetPicInfo(tag_KWSMART_FRAME_FACE_PICINFO* info) { m_pPicInfo = info; }

// Fails, leaving `version` untouched, until a version has been set; the flag tells a version of 0
// from none.
int32_t IKWSmartFace::GetFaceFeatureVersion(uint16_t& version) {
  if (!m_bFeatureVersion) return KWFS_ERR_FAIL;
  version = m_nFeatureVersion;
  return KWFS_OK;
}

// The reader calls this together with SetFaceAttr, with the auxiliary value of the attribute
// sub-block.
void IKWSmartFace::SetFaceFeatureVersion(uint16_t version) {
  m_nFeatureVersion = version;
  m_bFeatureVersion = true;
}

// The reader makes a plate only when the block body holds the whole 328-byte record.
IKWSmartLicensePlate::IKWSmartLicensePlate(IKWSmartFrame* frame, uint32_t index, const tag_KWSMART_FRAME_LPROBJ* record)
    : IKWSmartObject(frame, index), m_pLprObj(record), m_pPicInfo(nullptr) {}

int32_t IKWSmartLicensePlate::GetRect(tagRECT& rect) const { return ScaleRect(m_pLprObj, rect); }
int32_t IKWSmartLicensePlate::GetID() const { return GetIndex(); }
const tag_KWSMART_FRAME_LPROBJ* IKWSmartLicensePlate::GetLicensePlateObj() { return m_pLprObj; }
tag_KWSMART_FRAME_FACE_PICINFO* IKWSmartLicensePlate::GetPicInfo() { return m_pPicInfo; }
// Stays null when the block has no such sub-block; with several, the last one counts.
void IKWSmartLicensePlate::SetPicInfo(tag_KWSMART_FRAME_FACE_PICINFO* info) { m_pPicInfo = info; }

IKWSmartHumanShape::IKWSmartHumanShape(IKWSmartFrame* frame, uint32_t index, const tag_KWSMART_FRAME_PEDSOBJ* record)
    : IKWSmartObject(frame, index), m_pPedsObj(record), m_pPicInfo(nullptr), m_pAttr(nullptr) {}

int32_t IKWSmartHumanShape::GetRect(tagRECT& rect) const { return ScaleRect(m_pPedsObj, rect); }
int32_t IKWSmartHumanShape::GetID() const { return GetIndex(); }
const tag_KWSMART_FRAME_PEDSOBJ* IKWSmartHumanShape::GetHumanShapeObj() { return m_pPedsObj; }
const tag_KWSMART_FRAME_PEDS_ATTR* IKWSmartHumanShape::GetHumanShapeAttr() { return m_pAttr; }
// The reader calls this only for a body of at least 32 bytes; without one the getter returns null.
void IKWSmartHumanShape::SetHumanShapeAttr(tag_KWSMART_FRAME_PEDS_ATTR* attr) { m_pAttr = attr; }
tag_KWSMART_FRAME_FACE_PICINFO* IKWSmartHumanShape::GetPicInfo() { return m_pPicInfo; }
void IKWSmartHumanShape::SetPicInfo(tag_KWSMART_FRAME_FACE_PICINFO* info) { m_pPicInfo = info; }

IKWSmartVehicleShape::IKWSmartVehicleShape(IKWSmartFrame* frame, uint32_t index,
                                           const tag_KWSMART_FRAME_VEHCOBJ* record)
    : IKWSmartObject(frame, index), m_pVehcObj(record), m_pAttr(nullptr), m_pPicInfo(nullptr) {}

// Scaled anew on each call, so the result follows the frame's current big picture.
int32_t IKWSmartVehicleShape::GetRect(tagRECT& rect) const { return ScaleRect(m_pVehcObj, rect); }
int32_t IKWSmartVehicleShape::GetID() const { return GetIndex(); }
const tag_KWSMART_FRAME_VEHCOBJ* IKWSmartVehicleShape::GetVehicleShapeObj() { return m_pVehcObj; }
const tag_KWSMART_FRAME_VEHC_ATTR* IKWSmartVehicleShape::GetVehicleShapeAttr() { return m_pAttr; }
void IKWSmartVehicleShape::SetVehicleShapeAttr(tag_KWSMART_FRAME_VEHC_ATTR* attr) { m_pAttr = attr; }
tag_KWSMART_FRAME_FACE_PICINFO* IKWSmartVehicleShape::GetPicInfo() { return m_pPicInfo; }
void IKWSmartVehicleShape::SetPicInfo(tag_KWSMART_FRAME_FACE_PICINFO* info) { m_pPicInfo = info; }
