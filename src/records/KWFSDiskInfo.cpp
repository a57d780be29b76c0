// KWFSDiskInfo.cpp
#include <zeravure/KWFSDiskInfo.h>

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "records/RecordText.h"

namespace {

// Copies first, then releases the old text, so that `text` may lie inside it.
void ReplaceText(char*& slot, const char* text) {
  char* copy = CKWString::Clone(text, 0);
  std::free(slot);
  slot = copy;
}

}  // namespace

CKWFSDiskInfo::CKWFSDiskInfo() : m_info(), m_name(nullptr), m_mode(nullptr) {}

// Runs the default constructor first, so that m_name and m_mode are null before the assignment
// hands their addresses to Clone.
CKWFSDiskInfo::CKWFSDiskInfo(const CKWFSDiskInfo& other) : CKWFSDiskInfo() { *this = other; }

void CKWFSDiskInfo::operator=(const CKWFSDiskInfo& other) {
  if (this == &other) return;
  m_info = other.m_info;
  CKWString::Clone(&m_name, other.m_name, 0);
  CKWString::Clone(&m_mode, other.m_mode, 0);
  m_tmStart = other.m_tmStart;
  m_tmStop = other.m_tmStop;
}

CKWFSDiskInfo::~CKWFSDiskInfo() { Clear(); }

int32_t CKWFSDiskInfo::Clear() {
  m_info = tag_KWDISKINFO();
  std::free(m_name);
  std::free(m_mode);
  m_name = m_mode = nullptr;
  m_tmStart.Empty();
  m_tmStop.Empty();
  return 0;
}

// In MB, as ToString labels the three inputs: total 1000, used 600 and error 50 give 350. The
// subtraction is unsigned, so the result is meaningful only while used plus error stay within
// total.
uint32_t CKWFSDiskInfo::GetSpaceFree() const { return m_info.space_total - m_info.space_used - m_info.space_error; }

// Points into m_name rather than at a copy, so the result must not be used after SetName, Clear or
// destruction. "D:\rec\a" gives "a", and a name without a backslash comes back whole.
const char* CKWFSDiskInfo::GetShortName() {
  if (!m_name) return "N/A";
  const char* slash = std::strrchr(m_name, '\\');
  return slash ? slash + 1 : m_name;
}

bool CKWFSDiskInfo::GetShortName(CKWString& out) {
  // The colon branch appends, so the old text has to go first.
  out.Empty(false);
  if (!m_name) {
    out = "N/A";
  } else if (const char* colon = std::strchr(m_name, ':')) {
    // The added 1 keeps the colon: in "D:\rec" it sits at index 1, so two characters are taken,
    // giving "D:".
    out.AppendSTR(m_name, (uint32_t)(colon - m_name + 1));
  } else {
    out = GetShortName();
  }
  return true;
}

void CKWFSDiskInfo::SetName(const char* text) { ReplaceText(m_name, text); }
void CKWFSDiskInfo::SetMode(const char* text) { ReplaceText(m_mode, text); }
void CKWFSDiskInfo::SetStartTime(CKWTime& t) { m_tmStart = t; }
void CKWFSDiskInfo::SetStopTime(CKWTime& t) { m_tmStop = t; }

int32_t CKWFSDiskInfo::ToString(CKWString& out) {
  const tag_KWDISKINFO& i = m_info;
  out.Append("<=====================Disk Info(idd = %u)=========================>\n", i.IDD);
  out.Append("slot  = %10d, group  = %10d, type    = %10d\n", (int)i.slot, (int)i.group, (int)i.type);
  out.Append("state = 0x%08x, access = 0x%08x, m_error = 0x%08x\n", i.state, i.access, i.error);
  // A null name prints as empty text, since passing null for %s is undefined.
  out.Append("name  = %s\n", m_name ? m_name : "");
  out.Append("block number= %10u\n", i.block_number);
  out.Append("file  number= %10u\n", i.file_number);
  out.Append("pic   number= %10u\n", i.pic_number);
  out.Append("Space Total = %10u MB\n", i.space_total);
  out.Append("Space Used  = %10u MB\n", i.space_used);
  out.Append("Space Error = %10u MB\n", i.space_error);
  out.Append("main stream = 0x%08" PRIx64 ", sub stream = 0x%08" PRIx64 "\n", i.main_stream, i.sub_stream);
  out += "Start Time  = ";
  m_tmStart.ToString(out, true);
  out += "\n";
  out += "Stop Time   = ";
  m_tmStop.ToString(out, true);
  out += "\n";
  return 0;
}

void CKWFSDiskInfo::Dump() { kwrec::DumpToString(*this); }
