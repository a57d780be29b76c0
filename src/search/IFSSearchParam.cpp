// IFSSearchParam.cpp
//
// The recorded-file and event search parameters. Both keep the shared
// parameters of IKWFSSearchParam and add their own channel masks as owned
// 128-channel mask objects; filling a search structure writes the shared
// head through SearchFill and then the masks and fields of its own kind.

#include <zeravure/IFSSearchParam.h>

#include "search/SearchFill.h"

namespace {
constexpr uint32_t kMasks = 3;
}

// ---- IFSSearchParam ----

IFSSearchParam::IFSSearchParam(uint32_t media) : IKWFSSearchParam(media), m_ppMask(kwsearch::MaskTableNew(kMasks)) {}

IFSSearchParam::IFSSearchParam(const IFSSearchParam& o)
    : IKWFSSearchParam(o), m_ppMask(kwsearch::MaskTableClone(o.m_ppMask, kMasks)) {}

IFSSearchParam::~IFSSearchParam() { kwsearch::MaskTableFree(m_ppMask, kMasks); }

int32_t IFSSearchParam::GetParameter(tag_KWFILEAVSEARCH* s) {
  if (!s) return KWFS_ERR_PARAM;
  kwsearch::MaskTablePut(m_ppMask, 2, s->masks);
  kwsearch::PutHead(*this, {s->mask, 2, &s->start, &s->stop, s->fixed});
  s->media = GetMediaType();
  s->rectype = static_cast<uint16_t>(GetRecordType());
  return KWFS_OK;
}

int32_t IFSSearchParam::SetChannelMask(uint32_t index, tag_KWMASK* mask) {
  return kwsearch::MaskTableSet(m_ppMask, kMasks, index, mask);
}

tag_KWMASK* IFSSearchParam::GetMask(uint32_t index) const { return kwsearch::MaskTableAt(m_ppMask, kMasks, index); }

void IFSSearchParam::operator=(const IFSSearchParam& o) {
  if (this == &o || !m_ppMask) return;
  AssignSearch(o);
  kwsearch::MaskTableCopy(m_ppMask, o.m_ppMask, kMasks);
}

// ---- IFSSearchEvtParam ----

IFSSearchEvtParam::IFSSearchEvtParam(uint32_t media)
    : IKWFSSearchParam(media), m_ppMask(kwsearch::MaskTableNew(kMasks)), m_evtMask(0), m_reserved(0) {}

IFSSearchEvtParam::IFSSearchEvtParam(const IFSSearchEvtParam& o)
    : IKWFSSearchParam(o),
      m_ppMask(kwsearch::MaskTableClone(o.m_ppMask, kMasks)),
      m_evtMask(o.m_evtMask),
      m_reserved(o.m_reserved) {}

IFSSearchEvtParam::~IFSSearchEvtParam() { kwsearch::MaskTableFree(m_ppMask, kMasks); }

int32_t IFSSearchEvtParam::GetParameter(tag_KWEVTSEARCH* s) {
  if (!s) return KWFS_ERR_PARAM;
  kwsearch::MaskTablePut(m_ppMask, kMasks, s->masks);
  kwsearch::PutHead(*this, {s->mask, 3, &s->start, &s->stop, nullptr});
  s->evtmask = m_evtMask & 0xFFFFu;
  s->value = 2;
  s->fixed[0] = s->fixed[1] = 0xFFFFu;
  return KWFS_OK;
}

int32_t IFSSearchEvtParam::SetChannelMask(tag_KWMASK* mask) {
  return kwsearch::MaskTableSet(m_ppMask, kMasks, 0, mask);
}

tag_KWMASK* IFSSearchEvtParam::GetChannelMask() { return GetMask(); }

int32_t IFSSearchEvtParam::SetEventMask(uint32_t mask) {
  m_evtMask = mask;
  return KWFS_OK;
}

uint32_t IFSSearchEvtParam::GetEventMask() { return m_evtMask; }

// Sources -1, 0 and 1 wrap to masks 0, 1 and 2; every other source lands at
// 3 or more and is refused by the table.
int32_t IFSSearchEvtParam::SetSourceMask(uint32_t source, tag_KWMASK* mask) {
  return kwsearch::MaskTableSet(m_ppMask, kMasks, source + 1u, mask);
}

tag_KWMASK* IFSSearchEvtParam::GetSourceMask(uint32_t source) {
  return kwsearch::MaskTableAt(m_ppMask, kMasks, source + 1u);
}

tag_KWMASK* IFSSearchEvtParam::GetMask() const { return kwsearch::MaskTableAt(m_ppMask, kMasks, 0); }

void IFSSearchEvtParam::operator=(const IFSSearchEvtParam& o) {
  if (this == &o || !m_ppMask) return;
  AssignSearch(o);
  kwsearch::MaskTableCopy(m_ppMask, o.m_ppMask, kMasks);
  m_evtMask = o.m_evtMask;
  m_reserved = o.m_reserved;
}
