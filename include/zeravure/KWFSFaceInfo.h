// KWFSFaceInfo.h
//
// CKWFSFaceInfo: the state of the face libraries kept with the recordings:
// face version and face feature version (two values each), the number of
// face libraries, four face state values, and a table of 8 face library
// entries whose content the caller defines. A plain holder: values go in and
// come back out unchanged.
//
//   CKWFSFaceInfo faces;
//   faces.SetFaceInfo(1, 2, 3, 4);
//   uint8_t entry[32] = {...};
//   faces.SetFacelibInfo(3, entry, sizeof entry);   // table of 8 x 32 bytes
//   char back[32];
//   faces.GetFacelibInfo(3, back, sizeof back);     // the same 32 bytes
//
// The entry table. The first stored entry creates the table, zero-filled,
// with 8 entries of the size that call gives; the table keeps that entry
// size, and every later SetFacelibInfo or GetFacelibInfo must give the same
// size: a call with another size is ignored (nothing is copied either way),
// so no call reads or writes past the table. The table lives until the
// object goes. Copies get their own duplicate of the table.
#pragma once

#include <cstdint>

#include <deruze/deruze.h>
#include <zeravure/KWExport.h>

// What the storage knows about faces: versions, the number of face libraries,
// four state values and a table of kFacelibEntries face library entries.
class ZERAVURE_API CKWFSFaceInfo : public CKWObject {
 public:
  // Number of entries in the face library table.
  static constexpr uint32_t kFacelibEntries = 8;

  // Every value 0, no table.
  CKWFSFaceInfo();
  // The same values and a duplicate of the table (no table when there is no
  // memory for one).
  CKWFSFaceInfo(const CKWFSFaceInfo& other);
  // As the copy constructor, releasing the table held before. Assigning an
  // object to itself changes nothing.
  CKWFSFaceInfo& operator=(const CKWFSFaceInfo& other);
  // Releases the table.
  virtual ~CKWFSFaceInfo();

  void SetFaceVersion(uint32_t first, uint32_t second);  // stores both values
  // Writes both values through the pointers, which must be valid. Returns 0.
  int32_t GetFaceVersion(uint32_t* first, uint32_t* second);
  void SetFaceFeatVersion(uint32_t first, uint32_t second);  // stores both values
  // Writes both values through the pointers, which must be valid. Returns 0.
  int32_t GetFaceFeatVersion(uint32_t* first, uint32_t* second);
  void SetFacelibNum(uint32_t n);  // stores the number of face libraries
  // The number of face libraries read as signed: 4294967295 reads back as -1.
  int32_t GetFacelibNum();
  void SetFaceInfo(uint32_t a, uint32_t b, uint32_t c, uint32_t d);  // stores the four state values
  // Writes the four values of SetFaceInfo, in its argument order, when all
  // four pointers are given; otherwise writes nothing.
  void GetFaceState(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d);

  // Copies `size` bytes from `data` into entry `index` (0-7). Ignored for an
  // index of 8 or more, null data, a size of 0, or a size other than the
  // table's; the first stored entry creates the table (nothing is stored
  // when that allocation fails).
  void SetFacelibInfo(uint32_t index, const void* data, uint32_t size);
  // Copies `size` bytes of entry `index` into `buffer`, which is neither
  // terminated nor changed beyond them. Entries never stored read back as
  // zero bytes. Ignored, leaving the buffer as it was, for an index of 8 or
  // more, a null buffer, no table yet, or a size other than the table's.
  void GetFacelibInfo(uint32_t index, char* buffer, uint32_t size);

 private:
  // The nine values 0; the table stays. Returns 0.
  int32_t Clear();
  // The byte where entry `index` starts, or null when a call with `size` may
  // not touch the table.
  uint8_t* Entry(uint32_t index, uint32_t size) const;

  uint32_t m_faceVersion[2];
  uint32_t m_faceFeatVersion[2];
  uint32_t m_facelibNum;
  uint32_t m_faceState[4];  // SetFaceInfo's first, second, fourth and third value
  uint8_t* m_facelib;       // 8 entries of m_entrySize bytes, or null
  uint32_t m_entrySize;     // entry size the table was made with
};
