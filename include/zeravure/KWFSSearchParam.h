// KWFSSearchParam.h
//
// The base of the search parameter classes, itself usable for a plain
// recording search. It holds the media type, the time window, three 64-bit
// channel masks, the record, stream and sub types and a table of camera
// identifiers (CUIDs); it exchanges them with a JSON node and fills the
// recording search structure tag_KWFILEAVSEARCH (KWSearchStructs.h).
//
//   IKWFSSearchParam p;                       // media type 1
//   p.SetChannelMask(0, 0x5);                 // channels 0 and 2
//   p.SetTimeS(&from); p.SetTimeE(&to);
//   p.AddCUID("cam-entrance");
//   tag_KWFILEAVSEARCH s;
//   p.GetParameter(&s);                       // s is cleared, then filled
//
//   IKWJsonNode node; p.Exchange(node, true); // or false to read it back
//
// The object never changes when it fills a structure; one thread at a time.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include <deruze/deruze.h>
#include <zeravure/KWExport.h>
#include <zeravure/KWResult.h>
#include <zeravure/KWSearchStructs.h>

// The base of the search parameters: media, record, stream and sub types, the
// search window, three channel masks and a table of CUIDs.
class ZERAVURE_API IKWFSSearchParam : public CKWObject {
 public:
  // Media type as given; record type 255, stream type 0, sub type
  // 0xFFFFFFFF, empty times, masks 0, no CUIDs.
  explicit IKWFSSearchParam(uint32_t media = 1);
  // Copies every member; the copy has its own CUID table.
  IKWFSSearchParam(const IKWFSSearchParam& o);
  // Copies every member; assigning an object to itself changes nothing.
  void operator=(const IKWFSSearchParam& o);

  // Virtual slots, in this order: destructor, recording GetParameter, event
  // GetParameter.
  ~IKWFSSearchParam() override;
  // Clears all 88 bytes, then writes mask words 0 and 1 (mask 2 goes
  // nowhere), the start and stop of the non-empty times, both fixed fields
  // as 0xFFFFFFFF, the media type and the low 16 bits of the record type.
  // KWFS_ERR_PARAM for a null structure.
  virtual int32_t GetParameter(tag_KWFILEAVSEARCH* s);
  // This class fills no event structure: KWFS_ERR_NOTIMPL, the structure untouched.
  virtual int32_t GetParameter(tag_KWEVTSEARCH* s);

  // Empties the CUIDs and both times, sets the media type, the three masks
  // and the stream type to 0. The record type and the sub type stay.
  void Clear();

  uint32_t GetMediaType() const { return m_media; }       // the media type
  void SetMediaType(uint32_t media) { m_media = media; }  // stored as given

  // Borrowed; valid while the object lives.
  const CKWTime* GetTimeS() const { return &m_timeS; }  // the start of the window
  const CKWTime* GetTimeE() const { return &m_timeE; }  // the end of the window
  // Copies the time's value; null empties the time. Always 0.
  int32_t SetTimeS(const CKWTime* t);  // the start of the window
  int32_t SetTimeE(const CKWTime* t);  // the end of the window

  // Index 0 to 2: stores the mask, 0. Otherwise KWFS_ERR_PARAM and nothing changes.
  int32_t SetChannelMask(uint32_t index, uint64_t mask);
  // Mask `index`, or 0 for an index of 3 or more.
  uint64_t GetChannelMask(uint32_t index) const;

  // Stored as given; always 0.
  int32_t SetRecordType(uint32_t type) {
    m_recType = type;
    return KWFS_OK;
  }
  uint32_t GetRecordType() { return m_recType; }  // the record type
  // Keeps the low 16 bits; GetStreamType gives them back as 0 to 65535.
  void SetStreamType(int32_t type) { m_streamType = static_cast<uint16_t>(type); }
  int32_t GetStreamType() const { return m_streamType; }  // the stream type
  void SetSubType(uint32_t type) { m_subType = type; }    // stored as given
  uint32_t GetSubType() { return m_subType; }             // the sub type

  // Null: false. Otherwise the text is in the table once, true (false also
  // when no memory is left for it).
  bool AddCUID(const char* cuid);
  // Null: false. Otherwise removes the text when present, true.
  bool DelCUID(const char* cuid);
  // The object's own table, ordered byte-wise; the caller may change it.
  std::set<std::string>* GetCUIDTable() { return &m_cuids; }

  // Writes the members into `node` (save true) or reads them from it, keys
  // "cuids", "media", "tms", "tme", "mask0", "mask1", "mask2", "rec", "stm",
  // "sub" in this order. A key that is absent or of the wrong kind leaves its
  // member as it was. Always true.
  bool Exchange(IKWJsonNode& node, bool save);

 protected:
  // Copies what the derived assignments carry over: media type, times,
  // the three masks, record type and stream type (not the sub type, not
  // the CUIDs).
  void AssignSearch(const IKWFSSearchParam& o);

 private:
  uint32_t m_media;
  CKWTime m_timeS;
  CKWTime m_timeE;
  uint64_t m_mask[3];
  uint32_t m_recType;
  uint16_t m_streamType;
  uint32_t m_subType;
  std::set<std::string> m_cuids;
};
