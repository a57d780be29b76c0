// IFSSearchParam.h
//
// Recording and event search parameters with channel masks of 128 channels
// held as mask objects, beside the 64-bit masks of the base
// (KWFSSearchParam.h). Each object owns a table of three masks, made when it
// is constructed and freed when it is destroyed; copies get masks of their
// own.
//
//   IFSSearchParam rec;                       // recording search, media 1
//   rec.SetChannelMask(0u, &cameras);         // copies the mask's contents
//   rec.GetParameter(&avsearch);              // fills, does not clear
//
//   IFSSearchEvtParam evt;                    // event search, media 6
//   evt.SetChannelMask(&cameras);             // mask 0
//   evt.SetSourceMask(0, &inputs);            // mask 1; source -1 is mask 0
//   evt.SetEventMask(0x0003);
//   evt.GetParameter(&evtsearch);
//
// Neither GetParameter clears the structure: what it does not write keeps
// what the caller put there, so clear the structure first where that
// matters. Assignment copies the search but keeps the target's sub type and
// CUIDs.
//
// Exchange carries the base members only; the mask objects and the event
// mask stay out of the JSON form. Should memory run out while an object is
// made, it has no masks: GetMask and the source and channel mask getters
// give null, their setters KWFS_ERR_PARAM, and GetParameter leaves the structure's mask
// objects as they were; assignments to it change nothing.
#pragma once

#include <cstdint>

#include <zeravure/KWFSSearchParam.h>

// Recording search parameters with three mask objects of 128 channels.
class ZERAVURE_API IFSSearchParam : public IKWFSSearchParam {
 public:
  // As the base's constructor, and three empty masks of 128 channels.
  explicit IFSSearchParam(uint32_t media = 1);
  // The base part as the base copies it, and three masks of its own.
  IFSSearchParam(const IFSSearchParam& o);

  // Virtual slots: destructor, the base's two GetParameter (the event one
  // stays the base's: KWFS_ERR_NOTIMPL), then SetChannelMask, GetMask, operator=.
  ~IFSSearchParam() override;
  using IKWFSSearchParam::GetParameter;
  // Writes start and stop of the non-empty times, mask objects 0 and 1 of
  // the table, base mask words 0 and 1, both fixed fields as 0xFFFFFFFF,
  // the media type and the low 16 bits of the record type. Reserved bytes
  // keep what they held. KWFS_ERR_PARAM for a null structure.
  int32_t GetParameter(tag_KWFILEAVSEARCH* s) override;

  using IKWFSSearchParam::SetChannelMask;
  // Copies the mask's contents into mask `index`: 0, or KWFS_ERR_PARAM for an index of
  // 3 or more or a null mask.
  virtual int32_t SetChannelMask(uint32_t index, tag_KWMASK* mask);
  // Mask `index` (the object keeps it), or null for an index of 3 or more.
  virtual tag_KWMASK* GetMask(uint32_t index) const;
  // Copies media type, times, the three 64-bit masks, the contents of the
  // three mask objects, record and stream type. The sub type and the CUIDs
  // keep their values.
  virtual void operator=(const IFSSearchParam& o);

 private:
  tag_KWMASK** m_ppMask;  // three masks of 128 channels
};

// Event search parameters: a channel mask, two source masks and an event mask.
class ZERAVURE_API IFSSearchEvtParam : public IKWFSSearchParam {
 public:
  // Event mask and reserved word 0, three masks of 128 channels.
  explicit IFSSearchEvtParam(uint32_t media = 6);
  // As IFSSearchParam's copy, plus the event mask and the reserved word.
  IFSSearchEvtParam(const IFSSearchEvtParam& o);

  // Virtual slots: destructor, the base's two GetParameter (the recording
  // one stays the base's), then the ten below in this order.
  ~IFSSearchEvtParam() override;
  using IKWFSSearchParam::GetParameter;
  // Writes start and stop of the non-empty times, the three mask objects,
  // base mask words 0 to 2, the low 16 bits of the event mask (upper 16 bits
  // 0), the value 2 and both 16-bit fixed fields as 0xFFFF. Media, record,
  // stream and sub type and the CUIDs reach no event structure. The bytes
  // not written keep what they held. KWFS_ERR_PARAM for a null structure.
  int32_t GetParameter(tag_KWEVTSEARCH* s) override;

  using IKWFSSearchParam::GetChannelMask;
  using IKWFSSearchParam::SetChannelMask;
  // Copies the contents into mask 0 (the channel mask): 0, or KWFS_ERR_PARAM when null.
  virtual int32_t SetChannelMask(tag_KWMASK* mask);
  // Mask 0, kept by the object.
  virtual tag_KWMASK* GetChannelMask();
  virtual int32_t SetEventMask(uint32_t mask);  // stores the event mask; 0
  virtual uint32_t GetEventMask();              // the event mask
  // Source 0xFFFFFFFF (-1), 0 or 1 names mask source + 1; any other source
  // or a null mask gives KWFS_ERR_PARAM. Copies the contents, 0.
  virtual int32_t SetSourceMask(uint32_t source, tag_KWMASK* mask);
  // Mask source + 1, or null for another source.
  virtual tag_KWMASK* GetSourceMask(uint32_t source);
  // Mask 0, as GetChannelMask.
  virtual tag_KWMASK* GetMask() const;
  // As IFSSearchParam's, plus the event mask and the reserved word.
  virtual void operator=(const IFSSearchEvtParam& o);

 private:
  tag_KWMASK** m_ppMask;  // channel mask, source masks of sources 0 and 1
  uint32_t m_evtMask;
  uint32_t m_reserved;  // travels with the event mask, otherwise unused
};
