// IFSSmartSearchParam.cpp
//
// The smart-analysis search parameters: channel masks, the smart type and
// attributes, and the rules of each smart type. The rules a caller gives are
// copied into the parameter's own room, never more than the room holds, and
// only the rules of the type set are carried into the search structure.

#include <zeravure/IFSSmartSearchParam.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "search/SearchFill.h"

namespace {

constexpr uint32_t kMasks = 2;

// The part of the rule room that a smart type carries into the structure.
struct RuleSpan {
  uint32_t type;
  size_t offset;
  size_t bytes;
};

constexpr RuleSpan kCarried[] = {
    {1, offsetof(tag_KWSMARTRULEROOM, motion), sizeof(tag_KWSMARTRULEROOM::motion)},
    {2, offsetof(tag_KWSMARTRULEROOM, cross), sizeof(tag_KWSMARTRULEROOM::cross)},
    {3, offsetof(tag_KWSMARTRULEROOM, invade), sizeof(tag_KWSMARTRULEROOM::invade)},
    {8, offsetof(tag_KWSMARTRULEROOM, fastmv), sizeof(tag_KWSMARTRULEROOM::fastmv)},
    {9, offsetof(tag_KWSMARTRULEROOM, face), sizeof(tag_KWSMARTRULEROOM::face)},
};

// Null for a smart type that carries no rules.
const RuleSpan* CarriedBy(uint32_t type) {
  for (const RuleSpan& r : kCarried)
    if (r.type == type) return &r;
  return nullptr;
}

const uint8_t* RoomBytes(const tag_KWSMARTRULEROOM& room) { return reinterpret_cast<const uint8_t*>(&room); }
uint8_t* RoomBytes(tag_KWSMARTRULEROOM& room) { return reinterpret_cast<uint8_t*>(&room); }

// Copies up to `capacity` rules into a room; what lies past the room is
// never read nor written.
template <typename Rule>
int32_t FillRoom(Rule* room, size_t capacity, const Rule* rules, uint32_t count) {
  if (!rules) return KWFS_ERR_PARAM;
  std::memcpy(room, rules, std::min<size_t>(count, capacity) * sizeof(Rule));
  return KWFS_OK;
}

template <typename Rule, size_t N>
int32_t FillRoom(Rule (&room)[N], const Rule* rules, uint32_t count) {
  return FillRoom(room, N, rules, count);
}

}  // namespace

IFSSmartSearchParam::IFSSmartSearchParam(uint32_t media)
    : IKWFSSearchParam(media), m_ppMask(kwsearch::MaskTableNew(kMasks)), m_smartType(0), m_smartAttr(0), m_rules() {}

IFSSmartSearchParam::IFSSmartSearchParam(const IFSSmartSearchParam& o)
    : IKWFSSearchParam(o),
      m_ppMask(kwsearch::MaskTableClone(o.m_ppMask, kMasks)),
      m_smartType(o.m_smartType),
      m_smartAttr(o.m_smartAttr),
      m_rules(o.m_rules) {}

IFSSmartSearchParam::~IFSSmartSearchParam() { kwsearch::MaskTableFree(m_ppMask, kMasks); }

int32_t IFSSmartSearchParam::SetChannelMask(uint32_t index, tag_KWMASK* mask) {
  return kwsearch::MaskTableSet(m_ppMask, kMasks, index, mask);
}

int32_t IFSSmartSearchParam::SetSmartType(uint32_t type) {
  m_smartType = type;
  return KWFS_OK;
}

int32_t IFSSmartSearchParam::SetSmartAttr(uint64_t attr) {
  m_smartAttr = attr;
  return KWFS_OK;
}

tag_KWMASK* IFSSmartSearchParam::GetMask(uint32_t index) const {
  return kwsearch::MaskTableAt(m_ppMask, kMasks, index);
}

int32_t IFSSmartSearchParam::SetSmartRegion(tag_SMART_RULE_MOTION** rule) {
  if (!rule) return KWFS_ERR_PARAM;
  std::memcpy(&m_rules.motion, rule, sizeof(m_rules.motion));
  return KWFS_OK;
}

int32_t IFSSmartSearchParam::SetSmartCross(const tag_SMART_RULE_CROSS* rules, uint32_t count) {
  return FillRoom(m_rules.cross, rules, count);
}

int32_t IFSSmartSearchParam::SetSmartInvade(const tag_SMART_RULE_INVADE* rules, uint32_t count) {
  return FillRoom(m_rules.invade, rules, count);
}

int32_t IFSSmartSearchParam::SetSmartArea(const tagSMART_RULE_AREA* rules, uint32_t count) {
  return FillRoom(m_rules.area, rules, count);
}

int32_t IFSSmartSearchParam::SetSmartGoods(const tagSMART_RULE_GOODS* rules, uint32_t count) {
  return FillRoom(m_rules.goods, rules, count);
}

int32_t IFSSmartSearchParam::SetSmartFastmv(const tagSMART_RULE_FASTMOVING* rules, uint32_t count) {
  return FillRoom(m_rules.fastmv, rules, count);
}

int32_t IFSSmartSearchParam::SetSmartFace(const tagSMART_RULE_FACE* rules, uint32_t count) {
  return FillRoom(&m_rules.face, 1, rules, count);
}

int32_t IFSSmartSearchParam::GetParameter(tag_KWFILESMARTSEARCH* s) {
  if (!s) return KWFS_ERR_PARAM;
  kwsearch::MaskTablePut(m_ppMask, kMasks, s->masks);
  kwsearch::PutHead(*this, {s->mask, 2, &s->start, &s->stop, s->fixed});
  s->smarttype = m_smartType;
  s->attr = m_smartAttr;
  s->media = GetMediaType();
  if (const RuleSpan* r = CarriedBy(m_smartType)) std::memcpy(s->rules, RoomBytes(m_rules) + r->offset, r->bytes);
  return KWFS_OK;
}

void IFSSmartSearchParam::operator=(const IFSSmartSearchParam& o) {
  if (this == &o || !m_ppMask) return;
  AssignSearch(o);
  m_smartType = o.m_smartType;
  m_smartAttr = o.m_smartAttr;
  kwsearch::MaskTableCopy(m_ppMask, o.m_ppMask, kMasks);
  if (const RuleSpan* r = CarriedBy(o.m_smartType))
    std::memcpy(RoomBytes(m_rules) + r->offset, RoomBytes(o.m_rules) + r->offset, r->bytes);
}
