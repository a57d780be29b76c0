// KWSmartFrame.cpp
//
// The smart frame's life cycle and getters. Create empties the frame, takes
// a reference on the packet and runs the payload readers (SmartPayload.h) in
// their fixed order; Delete releases every object, packet and picture, so a
// frame made again from another packet keeps nothing of the first. Getters
// check their index against the count the payload declared, since a
// malformed payload may leave slots that were never filled.

#include <zeravure/KWSmartFrame.h>

#include <new>

#include <zeravure/KWResult.h>

#include "smart/SmartPayload.h"

namespace {

template <class T>
T* Slot(T** table, uint32_t count, uint32_t index) {
  return table && index < count ? table[index] : nullptr;
}

template <class T>
void Drop(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

IKWSmartFrame::IKWSmartFrame()
    : m_pSource(nullptr),
      m_pBigPicture(nullptr),
      m_pPicture(nullptr),
      m_nFaceNum(0),
      m_ppFace(nullptr),
      m_pPicInfo(nullptr),
      m_bParseSmallPic(false),
      m_pOrgPicture(nullptr),
      m_pComparePicture(nullptr),
      m_pFaceInfo(nullptr),
      m_nLicensePlateNum(0),
      m_ppLicensePlate(nullptr),
      m_nHumanShapeNum(0),
      m_ppHumanShape(nullptr),
      m_nVehicleShapeNum(0),
      m_ppVehicleShape(nullptr) {}

IKWSmartFrame::~IKWSmartFrame() { Delete(); }

IKWSmartFrame* IKWSmartFrame::CreateSmartFrame(CPacket* packet) {
  if (!packet) return nullptr;
  IKWSmartFrame* frame = new (std::nothrow) IKWSmartFrame;
  if (!frame) return nullptr;
  if (frame->Create(packet) != KWFS_OK) {
    delete frame;
    return nullptr;
  }
  return frame;
}

int32_t IKWSmartFrame::Create(CPacket* packet) {
  if (packet && packet == m_pSource) return KWFS_OK;
  Delete();
  if (!kwsmart::IsSmartPacket(packet)) return KWFS_ERR_PARAM;
  packet->AddRef();
  m_pSource = packet;
  SetupBigPicture(packet);
  SetupFace(packet);
  SetupComparePicture(packet);
  SetupLicensePlate(packet);
  SetupHumanShape(packet);
  SetupVehicleShape(packet);
  return KWFS_OK;
}

int32_t IKWSmartFrame::Delete() {
  kwsmart::ClearObjectTables(*this);
  Drop(m_pSource);
  Drop(m_pPicture);
  Drop(m_pBigPicture);
  Drop(m_pComparePicture);
  Drop(m_pOrgPicture);
  // The records pointed into the source packet: forget them with it.
  m_pPicInfo = nullptr;
  m_pFaceInfo = nullptr;
  m_bParseSmallPic = false;
  m_nFaceNum = m_nLicensePlateNum = m_nHumanShapeNum = m_nVehicleShapeNum = 0;
  return KWFS_OK;
}

int32_t IKWSmartFrame::Release() {
  const int32_t left = IKWRef::Release();
  if (left > 0) return left;
  delete this;
  return 0;
}

void IKWSmartFrame::SetupBigPicture(CPacket* packet) { kwsmart::Read(*this, packet, kwsmart::kBigPictureReader); }
void IKWSmartFrame::SetupFace(CPacket* packet) { kwsmart::Read(*this, packet, kwsmart::kFaceReader); }
void IKWSmartFrame::SetupComparePicture(CPacket* packet) {
  kwsmart::Read(*this, packet, kwsmart::kComparePictureReader);
}
void IKWSmartFrame::SetupLicensePlate(CPacket* packet) { kwsmart::Read(*this, packet, kwsmart::kLicensePlateReader); }
void IKWSmartFrame::SetupHumanShape(CPacket* packet) { kwsmart::Read(*this, packet, kwsmart::kHumanShapeReader); }
void IKWSmartFrame::SetupVehicleShape(CPacket* packet) { kwsmart::Read(*this, packet, kwsmart::kVehicleShapeReader); }

CPacket* IKWSmartFrame::GetPacket() const { return m_pBigPicture; }
uint32_t IKWSmartFrame::GetWidth() const { return m_pBigPicture ? m_pBigPicture->FrameGetWidth() : 0; }
uint32_t IKWSmartFrame::GetHeight() const { return m_pBigPicture ? m_pBigPicture->FrameGetHeight() : 0; }
CKWPacketPIC* IKWSmartFrame::GetPicture() const { return m_pPicture; }

uint32_t IKWSmartFrame::GetFaceNum() const { return m_nFaceNum; }
uint32_t IKWSmartFrame::GetLicensePlateNum() const { return m_nLicensePlateNum; }
uint32_t IKWSmartFrame::GetHumanShapeNum() const { return m_nHumanShapeNum; }
uint32_t IKWSmartFrame::GetVehicleShapeNum() const { return m_nVehicleShapeNum; }

IKWSmartFace* IKWSmartFrame::GetFace(uint32_t index) { return Slot(m_ppFace, m_nFaceNum, index); }
IKWSmartLicensePlate* IKWSmartFrame::GetLicensePlate(uint32_t index) {
  return Slot(m_ppLicensePlate, m_nLicensePlateNum, index);
}
IKWSmartHumanShape* IKWSmartFrame::GetHumanShape(uint32_t index) {
  return Slot(m_ppHumanShape, m_nHumanShapeNum, index);
}
IKWSmartVehicleShape* IKWSmartFrame::GetVehicleShape(uint32_t index) {
  return Slot(m_ppVehicleShape, m_nVehicleShapeNum, index);
}

bool IKWSmartFrame::GetParseSmallPic() { return m_bParseSmallPic; }
CPacket* IKWSmartFrame::GetOrgPicture() { return m_pOrgPicture; }
CPacket* IKWSmartFrame::GetComparePicture() { return m_pComparePicture; }
tag_KWSMART_FRAME_FACE_INFO* IKWSmartFrame::GetFrameFaceInfo() { return m_pFaceInfo; }
tag_KWSMART_FRAME_FACE_PICINFO* IKWSmartFrame::GetPicInfo() { return m_pPicInfo; }

void IKWSmartFrame::SetPicture(CKWPacketPIC* picture) {
  // Reference first: the picture held may be the one given.
  if (picture) picture->AddRef();
  if (m_pPicture) m_pPicture->Release();
  m_pPicture = picture;
  // Only the first kind present cuts: faces, human shapes, vehicles, plates.
  if (!CutPictures(m_ppFace, m_nFaceNum) && !CutPictures(m_ppHumanShape, m_nHumanShapeNum) &&
      !CutPictures(m_ppVehicleShape, m_nVehicleShapeNum))
    CutPictures(m_ppLicensePlate, m_nLicensePlateNum);
}

template <class T>
bool IKWSmartFrame::CutPictures(T** table, uint32_t count) {
  if (!table || count == 0) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (table[i]) table[i]->OnSetupPicture();  // a failed cut leaves that object without picture
  return true;
}
