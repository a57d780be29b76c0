// KWFSBlockInfo.cpp
#include <zeravure/KWFSBlockInfo.h>

#include <cstdlib>

#include "records/RecordText.h"

CKWFSBlockInfo::CKWFSBlockInfo() : m_info(), m_cuid(nullptr) {}

// The text is duplicated rather than shared, because each object's destructor frees its own
// m_cuid.
CKWFSBlockInfo::CKWFSBlockInfo(const CKWFSBlockInfo& other)
    : m_info(other.m_info),
      m_cuid(CKWString::Clone(other.m_cuid, 0)),
      m_tmStart(other.m_tmStart),
      m_tmEnd(other.m_tmEnd) {}

void CKWFSBlockInfo::operator=(const CKWFSBlockInfo& other) {
  if (this == &other) return;
  m_info = other.m_info;
  m_tmStart = other.m_tmStart;
  m_tmEnd = other.m_tmEnd;
  CKWString::Clone(&m_cuid, other.m_cuid, 0);
}

CKWFSBlockInfo::~CKWFSBlockInfo() { Clear(); }

void CKWFSBlockInfo::Clear() {
  std::free(m_cuid);
  // Nulled after the free so that another Clear, or the destructor running after Clear, frees
  // nothing twice.
  m_cuid = nullptr;
  m_tmStart.Empty();
  m_tmEnd.Empty();
  m_info = tag_KWBLOCKINFO();
}

int32_t CKWFSBlockInfo::GetTimeS(CKWTime& t) const {
  t = m_tmStart;
  return 0;
}

int32_t CKWFSBlockInfo::GetTimeE(CKWTime& t) const {
  t = m_tmEnd;
  return 0;
}

// The values are stored as given: keeping `used` in step with `num` is up to the caller.
void CKWFSBlockInfo::SetClusterNum(uint16_t num, uint16_t used, uint16_t bits, uint16_t sector_bits) {
  m_info.cluster_num = num;
  m_info.cluster_used = used;
  m_info.cluster_bits = bits;
  m_info.sector_bits = sector_bits;
}

// Only m_tmStart changes. The Time field inside m_info, the key that CKWFSBlockList sorts such
// records by, keeps its value, so a new start time does not reach a copy of m_info.
void CKWFSBlockInfo::SetTimeS(const PKTIME* t, uint16_t ms) { m_tmStart.SetTime(t, ms); }
void CKWFSBlockInfo::SetTimeE(const PKTIME* t, uint16_t ms) { m_tmEnd.SetTime(t, ms); }
void CKWFSBlockInfo::SetCUID(const char* text) { CKWString::Clone(&m_cuid, text, 0); }

// Adds to whatever `out` already holds, without emptying it first, so several records can be
// gathered in one string. The text in m_cuid is not part of the output.
int32_t CKWFSBlockInfo::ToString(CKWString& out) {
  const tag_KWBLOCKINFO& i = m_info;
  out.Append("<========================IDXBLK(id=%d)========================>\n", i.IDB);
  out.Append("\t\tidb = %d, magic  = 0x%08x, state = 0x%08x, access = 0x%08x\n", i.IDB, i.magic, i.state, i.access);
  out.Append("\t\ttype   = %d, idc = %d, ids = %d\n", i.type, i.IDC, i.IDS);
  out.Append("\t\trecord = %d, media = 0x%08x, event = 0x%08x\n", i.rec_type, i.media_type, i.event_type);
  out.Append("\t\tclusnum = %d, clususe = %d, filenum = %d, eventnum = %d\n", i.cluster_num, i.cluster_used,
             (int)i.file_num, (int)i.event_num);
  out.Append("\t\tclusbits = %d, sectorbits = %d, framenum = %d\n", i.cluster_bits, i.sector_bits, (int)i.frame_num);
  out.Append("\t\tusedtime = %u\n", i.used_time);
  out += "\t\ttms = ";
  m_tmStart.ToString(out, true);
  out += ", tme = ";
  m_tmEnd.ToString(out, true);
  out += "\n\n";
  return 0;
}

void CKWFSBlockInfo::Dump() { kwrec::DumpToString(*this); }
