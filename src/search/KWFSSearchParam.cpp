// KWFSSearchParam.cpp
//
// IKWFSSearchParam, the parameters every search shares: media, time window,
// three 64-bit channel masks, record and stream types and a set of camera
// identifiers, with their JSON form. Adding or removing an identifier can
// run out of memory in the standard set; that is caught here and reported
// as a failure, since no exception leaves the library.

#include <zeravure/KWFSSearchParam.h>

#include <cstring>
#include <new>

#include "search/SearchFill.h"

namespace {

void CopyTime(CKWTime& to, const CKWTime& from) {
  PKTIME t = from.GetTime();
  to.SetTime(&t, from.GetMS());
}

}  // namespace

IKWFSSearchParam::IKWFSSearchParam(uint32_t media)
    : m_media(media), m_mask{0, 0, 0}, m_recType(255), m_streamType(0), m_subType(0xFFFFFFFFu) {}

IKWFSSearchParam::IKWFSSearchParam(const IKWFSSearchParam& o)
    : CKWObject(),
      m_media(o.m_media),
      m_mask{o.m_mask[0], o.m_mask[1], o.m_mask[2]},
      m_recType(o.m_recType),
      m_streamType(o.m_streamType),
      m_subType(o.m_subType) {
  CopyTime(m_timeS, o.m_timeS);
  CopyTime(m_timeE, o.m_timeE);
  try {
    m_cuids = o.m_cuids;
  } catch (const std::bad_alloc&) {
    m_cuids.clear();  // out of memory: the copy starts without CUIDs
  }
}

IKWFSSearchParam::~IKWFSSearchParam() = default;

void IKWFSSearchParam::operator=(const IKWFSSearchParam& o) {
  if (this == &o) return;
  try {
    m_cuids = o.m_cuids;
  } catch (const std::bad_alloc&) {
    // out of memory: the table keeps what it held
  }
  AssignSearch(o);
  m_subType = o.m_subType;
}

void IKWFSSearchParam::AssignSearch(const IKWFSSearchParam& o) {
  m_media = o.m_media;
  CopyTime(m_timeS, o.m_timeS);
  CopyTime(m_timeE, o.m_timeE);
  for (int i = 0; i < 3; ++i) m_mask[i] = o.m_mask[i];
  m_recType = o.m_recType;
  m_streamType = o.m_streamType;
}

int32_t IKWFSSearchParam::GetParameter(tag_KWFILEAVSEARCH* s) {
  if (!s) return KWFS_ERR_PARAM;
  std::memset(s, 0, sizeof(*s));
  kwsearch::PutHead(*this, {s->mask, 2, &s->start, &s->stop, s->fixed});
  s->media = m_media;
  s->rectype = static_cast<uint16_t>(m_recType);
  return KWFS_OK;
}

int32_t IKWFSSearchParam::GetParameter(tag_KWEVTSEARCH*) { return KWFS_ERR_NOTIMPL; }

void IKWFSSearchParam::Clear() {
  m_cuids.clear();
  m_media = 0;
  for (auto& m : m_mask) m = 0;
  m_streamType = 0;
  m_timeS.Empty();
  m_timeE.Empty();
}

int32_t IKWFSSearchParam::SetTimeS(const CKWTime* t) {
  if (t)
    CopyTime(m_timeS, *t);
  else
    m_timeS.Empty();
  return KWFS_OK;
}

int32_t IKWFSSearchParam::SetTimeE(const CKWTime* t) {
  if (t)
    CopyTime(m_timeE, *t);
  else
    m_timeE.Empty();
  return KWFS_OK;
}

int32_t IKWFSSearchParam::SetChannelMask(uint32_t index, uint64_t mask) {
  if (index >= 3) return KWFS_ERR_PARAM;
  m_mask[index] = mask;
  return KWFS_OK;
}

uint64_t IKWFSSearchParam::GetChannelMask(uint32_t index) const { return index < 3 ? m_mask[index] : 0; }

bool IKWFSSearchParam::AddCUID(const char* cuid) {
  if (!cuid) return false;
  try {
    m_cuids.insert(cuid);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool IKWFSSearchParam::DelCUID(const char* cuid) {
  if (!cuid) return false;
  try {
    m_cuids.erase(cuid);  // the key is built as a string first
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool IKWFSSearchParam::Exchange(IKWJsonNode& node, bool save) {
  node.Exchange("cuids", m_cuids, save);
  node.Exchange("media", m_media, save);
  node.Exchange("tms", m_timeS, save);
  node.Exchange("tme", m_timeE, save);
  node.Exchange("mask0", m_mask[0], save);
  node.Exchange("mask1", m_mask[1], save);
  node.Exchange("mask2", m_mask[2], save);
  node.Exchange("rec", m_recType, save);
  node.Exchange("stm", m_streamType, save);
  node.Exchange("sub", m_subType, save);
  return true;
}
