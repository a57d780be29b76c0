// KWSmartObject.h
//
// The things a smart frame's analytics found in its scene: faces, licence
// plates, human shapes and vehicles. Each object has an identifier, its
// record inside the frame's payload, the rectangle it covers in the big
// picture, up to two small pictures carried in the payload, and up to two
// decoded pictures. When the frame is given a decoded scene (I420), each
// object of one kind cuts its own picture out of it.
//
//   IKWSmartFace* face = frame->GetFace(0);
//   tagRECT r;
//   if (face && face->GetRect(r) == KWFS_OK) draw(r);
//   frame->SetPicture(decoded);                  // faces cut their pictures
//   CKWPacketPIC* cut = face->GetPicture();       // borrowed, may be null
//
// Ownership: an object belongs to its frame, which makes and destroys it. It
// holds one reference on every packet and picture it keeps and releases them
// when destroyed. Record and attribute pointers borrow from the frame's
// source packet. No getter adds a reference.
//
// Objects are not copyable: a copy would release the same packets and
// pictures twice.
#pragma once

#include <cstdint>

#include <deruze/deruze.h>
#include <zeravure/KWExport.h>
#include <zeravure/KWSmartRecords.h>

class IKWSmartFrame;

// What every kind shares. Abstract: GetRect belongs to the kinds.
class ZERAVURE_API IKWSmartObject : public CKWObject {
 public:
  // Keeps frame (no reference taken) and identifier; everything else empty.
  IKWSmartObject(IKWSmartFrame* frame, uint32_t index);
  // Releases small picture, picture, second small picture, second picture.
  ~IKWSmartObject() override;

  IKWSmartObject(const IKWSmartObject&) = delete;
  IKWSmartObject& operator=(const IKWSmartObject&) = delete;

  virtual uint32_t GetType() const;  // 0; faces say 16
  // The object's rectangle in big-picture pixels, each edge scaled from
  // 8192ths, rounded down and made even. KWFS_ERR_NOOBJ (rect untouched) when the object
  // has no record or no frame; a frame without big picture gives all zeros.
  virtual int32_t GetRect(tagRECT& rect) const = 0;
  virtual int32_t GetID() const;     // -1 here; the kinds give the identifier
  virtual int32_t GetIndex() const;  // the identifier

  IKWSmartFrame* GetFrame() const;     // the frame that made the object (borrowed)
  CPacket* GetPacket() const;          // small picture, or null
  CPacket* GetPacketEx();              // second small picture, or null
  CKWPacketPIC* GetPicture() const;    // picture cut from the frame's picture
  CKWPacketPIC* GetPictureEx() const;  // second picture, or null
  // Both flags record whether the frame's reader gave the object its small picture /
  // its second small picture; they are the reader's notes, read by no other code here.
  bool GetParsePacket();
  bool GetParsePacketEx();
  void SetParsePacket(bool parsed);    // sets the first flag
  void SetParsePacketEx(bool parsed);  // sets the second flag

  // Replace a packet or picture: the same pointer changes nothing; otherwise
  // the held one is released and the new one (when not null) gets a
  // reference. Always 0.
  int32_t SetPacket(CPacket* packet);
  int32_t SetPacketEx(CPacket* packet);         // the second small picture
  int32_t SetPicture(CKWPacketPIC* picture);    // the picture
  int32_t SetPictureEx(CKWPacketPIC* picture);  // the second picture

 protected:
  friend class IKWSmartFrame;

  // Cuts this object's I420 picture out of the frame's picture around its
  // rectangle (edges moved up to the next multiple of 8, clipped to the
  // picture). 0 also when the frame has no picture (old picture kept) or the
  // frame's picture is not I420 (no picture kept); KWFS_ERR_NOOBJ without frame or
  // record; KWFS_ERR_FAIL when the window is empty (no picture kept); KWFS_ERR_NOMEM when no
  // picture could be had.
  int32_t OnSetupPicture();

  // Shared by the kinds' GetRect: scales a record's edges by the frame's big
  // picture.
  int32_t ScaleRect(const tag_KWSMART_OBJHEAD* record, tagRECT& rect) const;

 private:
  uint32_t m_nID;
  IKWSmartFrame* m_pFrame;
  CPacket* m_pPacket;
  CKWPacketPIC* m_pPicture;
  bool m_bParsePacket;
  bool m_bParsePacketEx;
  CPacket* m_pPacketEx;
  CKWPacketPIC* m_pPictureEx;
};

// A face (section 17). The only kind with a second small picture, face
// attributes and a feature version.
class ZERAVURE_API IKWSmartFace : public IKWSmartObject {
 public:
  // Keeps frame, identifier and record (borrowed from the frame's payload).
  IKWSmartFace(IKWSmartFrame* frame, uint32_t index, const tag_KWSMART_FRAME_FACEOBJ* record);

  uint32_t GetType() const override;  // 16
  int32_t GetRect(tagRECT& rect) const override;
  int32_t GetID() const override;

  const tag_KWSMART_FRAME_FACEOBJ* GetFaceObject();       // the face record (borrowed), or null
  const tag_KWSMART_FACE_HEAD* GetHead() const;           // always null: payloads carry none
  const tag_KWSMART_FACE_ATTR* GetAttr() const;           // the face attributes (borrowed), or null
  void SetFaceAttr(tag_KWSMART_FACE_ATTR* attr);          // keeps the pointer; copies nothing
  tag_KWSMART_FRAME_FACE_PICINFO* GetPicInfo();           // the picture information (borrowed), or null
  void SetPicInfo(tag_KWSMART_FRAME_FACE_PICINFO* info);  // keeps the pointer; copies nothing
  // 0 and the version when one is set; KWFS_ERR_FAIL and `version` untouched otherwise.
  int32_t GetFaceFeatureVersion(uint16_t& version);
  void SetFaceFeatureVersion(uint16_t version);  // sets the version; GetFaceFeatureVersion then gives it

 private:
  const tag_KWSMART_FACE_HEAD* m_pHead;
  tag_KWSMART_FACE_ATTR* m_pAttr;
  const tag_KWSMART_FRAME_FACEOBJ* m_pFaceObj;
  tag_KWSMART_FRAME_FACE_PICINFO* m_pPicInfo;
  uint16_t m_nFeatureVersion;
  bool m_bFeatureVersion;
};

// A licence plate (section 24).
class ZERAVURE_API IKWSmartLicensePlate : public IKWSmartObject {
 public:
  // Keeps frame, identifier and record (borrowed from the frame's payload).
  IKWSmartLicensePlate(IKWSmartFrame* frame, uint32_t index, const tag_KWSMART_FRAME_LPROBJ* record);

  int32_t GetRect(tagRECT& rect) const override;
  int32_t GetID() const override;

  const tag_KWSMART_FRAME_LPROBJ* GetLicensePlateObj();   // the plate record (borrowed), or null
  tag_KWSMART_FRAME_FACE_PICINFO* GetPicInfo();           // the picture information (borrowed), or null
  void SetPicInfo(tag_KWSMART_FRAME_FACE_PICINFO* info);  // keeps the pointer; copies nothing

 private:
  const tag_KWSMART_FRAME_LPROBJ* m_pLprObj;
  tag_KWSMART_FRAME_FACE_PICINFO* m_pPicInfo;
};

// A human shape (section 25).
class ZERAVURE_API IKWSmartHumanShape : public IKWSmartObject {
 public:
  // Keeps frame, identifier and record (borrowed from the frame's payload).
  IKWSmartHumanShape(IKWSmartFrame* frame, uint32_t index, const tag_KWSMART_FRAME_PEDSOBJ* record);

  int32_t GetRect(tagRECT& rect) const override;
  int32_t GetID() const override;

  const tag_KWSMART_FRAME_PEDSOBJ* GetHumanShapeObj();        // the human shape record (borrowed), or null
  const tag_KWSMART_FRAME_PEDS_ATTR* GetHumanShapeAttr();     // its attributes (borrowed), or null
  void SetHumanShapeAttr(tag_KWSMART_FRAME_PEDS_ATTR* attr);  // keeps the pointer; copies nothing
  tag_KWSMART_FRAME_FACE_PICINFO* GetPicInfo();               // the picture information (borrowed), or null
  void SetPicInfo(tag_KWSMART_FRAME_FACE_PICINFO* info);      // keeps the pointer; copies nothing

 private:
  const tag_KWSMART_FRAME_PEDSOBJ* m_pPedsObj;
  tag_KWSMART_FRAME_FACE_PICINFO* m_pPicInfo;
  tag_KWSMART_FRAME_PEDS_ATTR* m_pAttr;
};

// A vehicle (section 29).
class ZERAVURE_API IKWSmartVehicleShape : public IKWSmartObject {
 public:
  // Keeps frame, identifier and record (borrowed from the frame's payload).
  IKWSmartVehicleShape(IKWSmartFrame* frame, uint32_t index, const tag_KWSMART_FRAME_VEHCOBJ* record);

  int32_t GetRect(tagRECT& rect) const override;
  int32_t GetID() const override;

  const tag_KWSMART_FRAME_VEHCOBJ* GetVehicleShapeObj();        // the vehicle record (borrowed), or null
  const tag_KWSMART_FRAME_VEHC_ATTR* GetVehicleShapeAttr();     // its attributes (borrowed), or null
  void SetVehicleShapeAttr(tag_KWSMART_FRAME_VEHC_ATTR* attr);  // keeps the pointer; copies nothing
  tag_KWSMART_FRAME_FACE_PICINFO* GetPicInfo();                 // the picture information (borrowed), or null
  void SetPicInfo(tag_KWSMART_FRAME_FACE_PICINFO* info);        // keeps the pointer; copies nothing

 private:
  const tag_KWSMART_FRAME_VEHCOBJ* m_pVehcObj;
  tag_KWSMART_FRAME_VEHC_ATTR* m_pAttr;
  tag_KWSMART_FRAME_FACE_PICINFO* m_pPicInfo;
};
