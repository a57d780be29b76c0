// CKWFSMp4File: the fields of a recording file name and the media records
// filled from them. Building and parsing the names: KWFSMp4FileName.cpp.
#include <zeravure/KWFSMp4File.h>

#include <cstddef>
#include <cstdlib>

// Create reads the caller's file information at fixed places.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
// Holds what is known of one video or picture file and copies it into media records. The fields
// are filled from a file name by Create, or from separate values by Init, and Setup then writes
// them to a record. Channel and stream count from 0 here but from 1 in names, and -1 means unset.
// Fill the object before Setup, as an unset -1 is stored as 255 in the 8-bit id fields.
static_assert(offsetof(IRMFileInfo, m_pFileName) == 8, "file name in the second slot");
// With 8-byte slots the fourth begins at 3 x 8 = 24; a build with another layout stops here.
static_assert(offsetof(IRMFileInfo, m_nFileLength) == 24, "file length in the fourth slot");
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

// SetTime takes the packed time by address, hence the local copy.
void CopyTime(CKWTime& to, const CKWTime& from) {
  const PKTIME packed = from.GetTime();
  to.SetTime(&packed, from.GetMS());
}

}  // namespace

CKWFSMp4File::CKWFSMp4File() : m_nChn(-1), m_nStream(-1), m_nDisk(-1), m_nRecType(0), m_nMediaType(0), m_nLength(0) {
  m_tmStart.Empty();
  m_tmStop.Empty();
}

CKWFSMp4File::CKWFSMp4File(const CKWFSMp4File& other)
    : CKWObject(),
      m_nChn(other.m_nChn),
      m_nStream(other.m_nStream),
      m_nDisk(other.m_nDisk),
      m_nRecType(other.m_nRecType),
      m_nMediaType(other.m_nMediaType),
      m_tmStart(other.m_tmStart),
      m_tmStop(other.m_tmStop),
      m_nLength(other.m_nLength) {}

CKWFSMp4File& CKWFSMp4File::operator=(const CKWFSMp4File& other) {
  if (this == &other) return *this;
  m_nChn = other.m_nChn;
  m_nStream = other.m_nStream;
  m_nDisk = other.m_nDisk;
  m_nRecType = other.m_nRecType;
  m_nMediaType = other.m_nMediaType;
  CopyTime(m_tmStart, other.m_tmStart);
  CopyTime(m_tmStop, other.m_tmStop);
  m_nLength = other.m_nLength;
  return *this;
}

CKWFSMp4File::~CKWFSMp4File() = default;

// Restores the constructor's values, so a reused object starts like a new one.
void CKWFSMp4File::Clear() {
  m_nChn = -1;
  m_nStream = -1;
  m_nDisk = -1;
  m_nRecType = 0;
  m_nMediaType = 0;
  m_tmStart.Empty();
  m_tmStop.Empty();
  m_nLength = 0;
}

// Clearing first matters: parsing a name keeps the old type for an unknown letter and the old
// value of a time field that is refused. A name that fails to parse leaves the object cleared.
// Length and disk are set here because the name carries neither.
bool CKWFSMp4File::Create(IRMFileInfo& info, int disk) {
  Clear();
  if (!Init(info.m_pFileName)) return false;
  m_nLength = info.m_nFileLength;
  m_nDisk = disk;
  return true;
}

// The type is stored as a mask, not a bit number: bit 4 gives 1 << 4 = 16, the letter H in a name.
// The length is not an argument and keeps its earlier value.
bool CKWFSMp4File::Init(int chn, int stream, int disk, int bit, int media, CKWTime& start, CKWTime& stop) {
  m_nChn = chn;
  m_nStream = stream;
  m_nDisk = disk;
  // A bit number that does not fit the 16-bit type gives no type (letter N).
  m_nRecType = (bit >= 0 && bit <= 15) ? (uint16_t)(1u << bit) : 0;
  m_nMediaType = (uint16_t)media;
  CopyTime(m_tmStart, start);
  CopyTime(m_tmStop, stop);
  return true;
}

// Writes only the channel, stream and disk of the id; its other parts stay as the caller had them.
void CKWFSMp4File::Setup(tag_KWFILEAVINFO* record) {
  if (record == nullptr) return;
  record->id.IDC = (uint8_t)m_nChn;
  record->id.IDS = (uint8_t)m_nStream;
  record->id.IDD = (uint8_t)m_nDisk;
  record->Length = (uint32_t)m_nLength;
  record->TimeStart = m_tmStart.GetTime();
  record->TimeStop = m_tmStop.GetTime();
  record->MSStart = m_tmStart.GetMS();
  record->MSStop = m_tmStop.GetMS();
  record->Type = m_nRecType;
}

void CKWFSMp4File::Setup(tag_KWPIC* record) {
  if (record == nullptr) return;
  record->id.IDC = (uint8_t)m_nChn;
  record->id.IDS = (uint8_t)m_nStream;
  record->id.IDD = (uint8_t)m_nDisk;
  record->Codec = 3;  // pictures on the storage are JPEG
  record->Length = (uint32_t)m_nLength;
  // A picture has a single moment, taken from the start time.
  record->Time = m_tmStart.GetTime();
  record->MS = m_tmStart.GetMS();
  record->Type = m_nRecType;
}

tag_KWFILEAVINFO* CKWFSMp4File::GetKWFileInfo() {
  // Zeroed memory gives the id parts that Setup skips a defined value. If the allocation fails,
  // Setup ignores the null and it is returned; otherwise the caller owns the record and releases
  // it with free.
  auto* record = static_cast<tag_KWFILEAVINFO*>(std::calloc(1, sizeof(tag_KWFILEAVINFO)));
  Setup(record);
  return record;
}

// Parsing sets 1 for "mp4" and 2 for "jpg"; after Clear the value is 0 and both tests are false.
bool CKWFSMp4File::IsAvfile() { return m_nMediaType == 1; }
bool CKWFSMp4File::IsPicFile() { return m_nMediaType == 2; }
int CKWFSMp4File::GetChn() { return m_nChn; }
int CKWFSMp4File::GetStream() { return m_nStream; }
int CKWFSMp4File::GetRecType() { return m_nRecType; }
int CKWFSMp4File::GetMediaType() { return m_nMediaType; }
void CKWFSMp4File::GetTimeSt(CKWTime& t) { CopyTime(t, m_tmStart); }
void CKWFSMp4File::GetTimeEd(CKWTime& t) { CopyTime(t, m_tmStop); }
