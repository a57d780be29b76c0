// IFSSmartSearchParam.h
//
// Search of recordings by smart analytics. Besides the base parameters
// (KWFSSearchParam.h) it holds two channel masks of 128 channels, a smart
// type that says which kind of rule the search uses, a 64-bit word of smart
// attributes and fixed room for the rules of every kind
// (tag_KWSMARTRULEROOM). GetParameter fills tag_KWFILESMARTSEARCH with the
// rules of the kind the smart type names:
//
//   smart type  rules written at the start of the rules field
//   1           the motion region rule (76 bytes)
//   2           the four crossing rules (112 bytes)
//   3           the four intrusion rules (208 bytes)
//   8           the four fast moving rules (368 bytes)
//   9           the face rule (96 bytes)
//   other       none; the area and goods rules are kept but reach no
//               structure
//
//   IFSSmartSearchParam p;                    // media type 4
//   tag_SMART_RULE_CROSS lines[2] = {...};
//   p.SetSmartCross(lines, 2);                // slots 2 and 3 keep theirs
//   p.SetSmartType(2);
//   p.GetParameter(&smartsearch);             // fills, does not clear
//
// Rule counts: every room has a fixed capacity (one motion region rule, four
// crossing, intrusion, area, goods and fast moving rules each, one face
// rule). A setter given a larger count copies only the rules that fit, from
// the first, and still returns 0; the rules past the capacity are ignored,
// never copied past the room.
//
// Exchange carries the base members only, not the masks, the smart type,
// the attributes or the rules. Should memory run out while an object is
// made, it has no masks (GetMask gives null, SetChannelMask KWFS_ERR_PARAM) and
// assignments to it change nothing.
#pragma once

#include <cstdint>

#include <zeravure/KWFSSearchParam.h>

// Smart search parameters: two mask objects, the smart type and attributes, and
// the rules of each kind.
class ZERAVURE_API IFSSmartSearchParam : public IKWFSSearchParam {
 public:
  // Two masks of 128 channels, smart type and attributes 0, every rule room
  // cleared.
  explicit IFSSmartSearchParam(uint32_t media = 4);
  // The base part as the base copies it, two masks of its own, the smart
  // type, the attributes and the whole rule room.
  IFSSmartSearchParam(const IFSSmartSearchParam& o);

  // Virtual slots: destructor, the base's two GetParameter, then the
  // fourteen below in this order.
  ~IFSSmartSearchParam() override;
  using IKWFSSearchParam::GetParameter;

  using IKWFSSearchParam::SetChannelMask;
  // Copies the mask's contents into mask `index`: 0, or KWFS_ERR_PARAM for an index of
  // 2 or more or a null mask.
  virtual int32_t SetChannelMask(uint32_t index, tag_KWMASK* mask);
  virtual int32_t SetSmartType(uint32_t type);  // stores the smart type; 0
  virtual int32_t SetSmartAttr(uint64_t attr);  // stores the smart attributes; 0
  // Mask `index` (the object keeps it), or null for an index of 2 or more.
  virtual tag_KWMASK* GetMask(uint32_t index) const;
  // Reads the 76 bytes of the rule at the address passed itself: callers
  // hand in the rule's address under this type. Null: KWFS_ERR_PARAM; otherwise 0.
  virtual int32_t SetSmartRegion(tag_SMART_RULE_MOTION** rule);
  // Each copies `count` rules, up to the room's capacity (see above), into
  // its room from the first slot; the slots after them keep what they held.
  // Null rules: KWFS_ERR_PARAM, nothing changes; otherwise 0.
  virtual int32_t SetSmartCross(const tag_SMART_RULE_CROSS* rules, uint32_t count);
  virtual int32_t SetSmartInvade(const tag_SMART_RULE_INVADE* rules, uint32_t count);
  virtual int32_t SetSmartArea(const tagSMART_RULE_AREA* rules, uint32_t count);
  virtual int32_t SetSmartGoods(const tagSMART_RULE_GOODS* rules, uint32_t count);
  virtual int32_t SetSmartFastmv(const tagSMART_RULE_FASTMOVING* rules, uint32_t count);
  virtual int32_t SetSmartFace(const tagSMART_RULE_FACE* rules, uint32_t count);
  // Writes start and stop of the non-empty times, mask objects 0 and 1,
  // base mask words 0 and 1, both fixed fields as 0xFFFFFFFF, the smart
  // type, the attributes, the media type and the rules of the smart type
  // (table above). Everything else keeps what it held. KWFS_ERR_PARAM for a null
  // structure.
  virtual int32_t GetParameter(tag_KWFILESMARTSEARCH* s);
  // Copies media type, smart type, attributes, times, the three 64-bit
  // masks, the contents of both mask objects, record and stream type, and
  // only the rules of the source's smart type. The other rule rooms, the sub
  // type and the CUIDs keep their values.
  virtual void operator=(const IFSSmartSearchParam& o);

 private:
  tag_KWMASK** m_ppMask;  // two masks of 128 channels
  uint32_t m_smartType;
  uint64_t m_smartAttr;
  tag_KWSMARTRULEROOM m_rules;
};
