// KWSmartFrame.h
//
// The parsed form of one smart media packet: the big picture of a scene, the
// faces, licence plates, human shapes and vehicles found in it, and the
// pictures and records of a face comparison. Reference counted.
//
//   IKWSmartFrame* frame = IKWSmartFrame::CreateSmartFrame(packet);
//   if (frame) {
//     for (uint32_t i = 0; i < frame->GetFaceNum(); ++i)
//       if (IKWSmartFace* face = frame->GetFace(i)) show(face);
//     frame->SetPicture(decoded_scene);  // the faces cut their pictures
//     frame->Release();
//   }
//
// The payload comes from the network and is read as untrusted: every read
// lies inside the packet's FrameGetLength bytes. A malformed payload never
// fails creation; the frame keeps what was read before the fault, and the
// object readers print one line per fault through KWPrintf:
//   "IKWSmartFrame::SetupFace(290)---------->Format Error(len = 40, size = 40)"
// Besides the format checks, a reader stops without a message when a table
// entry, block, sub-block, record or picture would reach past its end: a
// sub-block must lie inside its block, an object block must hold its whole
// record, and a picture's 20-byte header and D data bytes must lie inside
// its block. The format checks that a sub-block's lengths decide come first:
// a sub-block that reaches past its block but is also too short for its type
// (or whose picture is longer than it) prints that check's message. An
// object table is allocated only when its declared blocks can fit (8 bytes
// each at least) in the rest of the payload; otherwise the count stays as
// declared and every slot is null.
//
// Ownership: the frame holds one reference on the packet it was made from
// (its records point into it), on each picture copied out of the payload and
// on the picture given with SetPicture; it owns its objects. Every pointer a
// getter returns is borrowed; take a reference to keep a packet longer.
// Frames are not copyable: a copy would release the same packets and destroy
// the same objects twice.
#pragma once

#include <cstdint>

#include <deruze/deruze.h>
#include <zeravure/KWExport.h>
#include <zeravure/KWSmartObject.h>
#include <zeravure/KWSmartRecords.h>

namespace kwsmart {
struct FrameAccess;
}

// One smart frame: the objects its payload describes, its pictures and their
// references. Reference-counted; see Ownership above.
class ZERAVURE_API IKWSmartFrame : public CKWObject, public IKWRef {
 public:
  // A new frame holding one reference for the caller, or null when `packet`
  // is null, its frame data is shorter than 8 bytes, or it is not smart.
  static IKWSmartFrame* CreateSmartFrame(CPacket* packet);

  // Gives up one reference; the last one destroys the frame, its objects and
  // its packets, and returns 0.
  int32_t Release() override;

  IKWSmartFrame(const IKWSmartFrame&) = delete;
  IKWSmartFrame& operator=(const IKWSmartFrame&) = delete;

  CPacket* GetPacket() const;        // the big picture (not the source packet), or null
  uint32_t GetWidth() const;         // of the big picture; 0 without one
  uint32_t GetHeight() const;        // of the big picture; 0 without one
  CKWPacketPIC* GetPicture() const;  // given with SetPicture, or null

  // Counts as the payload declared them; a slot the reader never reached
  // (a malformed payload) reads as null.
  uint32_t GetFaceNum() const;
  uint32_t GetLicensePlateNum() const;                    // licence plates
  uint32_t GetHumanShapeNum() const;                      // human shapes
  uint32_t GetVehicleShapeNum() const;                    // vehicles
  IKWSmartFace* GetFace(uint32_t index);                  // null out of range
  IKWSmartLicensePlate* GetLicensePlate(uint32_t index);  // null out of range
  IKWSmartHumanShape* GetHumanShape(uint32_t index);      // null out of range
  IKWSmartVehicleShape* GetVehicleShape(uint32_t index);  // null out of range

  bool GetParseSmallPic();       // true once any object got a small picture (type 19)
  CPacket* GetOrgPicture();      // the original picture the payload carries, or null
  CPacket* GetComparePicture();  // the face comparison picture, or null
  tag_KWSMART_FRAME_FACE_INFO*
  GetFrameFaceInfo();  // face comparison information (borrowed from the source packet), or null
  tag_KWSMART_FRAME_FACE_PICINFO* GetPicInfo();  // the frame's picture information (borrowed), or null

  // Holds `picture` (may be null; the held one is released) and lets the
  // objects of the first kind present, in the order faces, human shapes,
  // vehicles, licence plates, cut their pictures from it.
  void SetPicture(CKWPacketPIC* picture);

 protected:
  IKWSmartFrame();
  ~IKWSmartFrame() override;

  // Empties the frame, then reads `packet`'s payload. 0, or KWFS_ERR_PARAM (frame left
  // empty) when the packet is not a usable smart frame. The same packet again
  // changes nothing.
  int32_t Create(CPacket* packet);
  // Destroys the objects and releases every packet and picture; the frame is
  // empty afterwards. Always 0.
  int32_t Delete();

  // The payload readers, run by Create in this order. Each stops at the
  // first fault it meets and keeps what it made before.
  void SetupBigPicture(CPacket* packet);
  void SetupFace(CPacket* packet);            // faces (section 17)
  void SetupComparePicture(CPacket* packet);  // comparison picture and information
  void SetupLicensePlate(CPacket* packet);    // licence plates (section 24)
  void SetupHumanShape(CPacket* packet);      // human shapes (section 25)
  void SetupVehicleShape(CPacket* packet);    // vehicles (section 29)

 private:
  friend struct kwsmart::FrameAccess;

  // Runs OnSetupPicture for every object of a table; false when the table is
  // missing or empty.
  template <class T>
  static bool CutPictures(T** table, uint32_t count);

  CPacket* m_pSource;
  CPacket* m_pBigPicture;
  CKWPacketPIC* m_pPicture;
  uint32_t m_nFaceNum;
  IKWSmartFace** m_ppFace;
  tag_KWSMART_FRAME_FACE_PICINFO* m_pPicInfo;
  bool m_bParseSmallPic;
  CPacket* m_pOrgPicture;
  CPacket* m_pComparePicture;
  tag_KWSMART_FRAME_FACE_INFO* m_pFaceInfo;
  uint32_t m_nLicensePlateNum;
  IKWSmartLicensePlate** m_ppLicensePlate;
  uint32_t m_nHumanShapeNum;
  IKWSmartHumanShape** m_ppHumanShape;
  uint32_t m_nVehicleShapeNum;
  IKWSmartVehicleShape** m_ppVehicleShape;
};
