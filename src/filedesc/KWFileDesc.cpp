// The file descriptor: fields, set-up from records, kwfs URIs.
#include <zeravure/KWFileDesc.h>
#include <zeravure/KWFileDescList.h>
#include <zeravure/KWResult.h>

#include "filedesc/KWFileDescText.h"
#include "foundation/ChunkPool.h"
#include "foundation/FileIdText.h"
#include "foundation/PackedTime.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kDefaultPrefix[] = "kwfs://localhost/";
constexpr char kCuidKey[] = "cuid=";
constexpr char kFileIdKey[] = "&file-id=";

// Length of a time in a file URI, "%04d%02d%02dT%02d%02d%02dZ".
constexpr size_t kUriTimeSize = 16;

// Two decimal digits of a value 0-99: every field of a packed time has at
// most two digits, the year (2000 + 0..63) four.
char* PutTwoDigits(char* p, int value) {
  p[0] = static_cast<char>('0' + value / 10);
  p[1] = static_cast<char>('0' + value % 10);
  return p + 2;
}

// Writes a time of a file URI: the fields as stored, no milliseconds, always
// kUriTimeSize characters.
char* PutUriTime(char* p, const CKWTime& t) {
  const kwpt::Fields f = kwpt::Unpack(t.GetTime());
  p = PutTwoDigits(p, f.year / 100);
  p = PutTwoDigits(p, f.year % 100);
  p = PutTwoDigits(p, f.month);
  p = PutTwoDigits(p, f.day);
  *p++ = 'T';
  p = PutTwoDigits(p, f.hour);
  p = PutTwoDigits(p, f.minute);
  p = PutTwoDigits(p, f.second);
  *p++ = 'Z';
  return p;
}

constexpr char kFileKey[] = "&filename=";

// Length of a file URI under a base of `base_len` characters.
size_t FileUriLength(size_t base_len, bool with_times) {
  return base_len + sizeof kFileKey - 1 + kwfid::kFileIdTextLength + (with_times ? 2 * (1 + kUriTimeSize) : 0);
}

// Writes a file URI into `uri` (FileUriLength + 1 bytes) in one pass: `base`,
// "&filename=", the file id text and, when given, "-" and the start and stop
// times.
char* WriteFileUri(char* uri, const char* base, size_t base_len, const tag_KWFILEAVID& id, const CKWTime* start,
                   const CKWTime* stop) {
  char* p = uri;
  memcpy(p, base, base_len);
  p += base_len;
  memcpy(p, kFileKey, sizeof kFileKey - 1);
  p += sizeof kFileKey - 1;
  p = kwfid::PutFileIdText(p, id);
  if (start != nullptr) {
    *p++ = '-';
    p = PutUriTime(p, *start);
    *p++ = '-';
    p = PutUriTime(p, *stop);
  }
  *p = '\0';
  return uri;
}

// Copies a CUID room of KWFS_CUID_SIZE bytes that may lack its zero byte:
// at most 19 characters are read, and the rest of the room is zeroed.
void CopyCuid(char (&dst)[KWFS_CUID_SIZE], const char* src) {
  char tmp[KWFS_CUID_SIZE] = {};
  size_t n = 0;
  while (n < KWFS_CUID_SIZE - 1 && src[n] != '\0') ++n;
  memcpy(tmp, src, n);
  memcpy(dst, tmp, sizeof tmp);
}

const char* PathOf(const CKWUrl& url) { return kwfd::TextOrEmpty(url.m_path); }

// A pooled descriptor's chunk: the object, then room for a URI of up to
// kUriRoom - 1 characters (a base of about 60 characters and the file part
// with its times), so that a descriptor and its URI take no heap request
// between them. Kept small: a list walks its descriptors, and room that no
// URI fills only spreads them over more cache lines.
constexpr size_t kChunk = 288;
constexpr size_t kUriRoom = kChunk - sizeof(CKWFileDesc);
static_assert(kUriRoom >= 128, "room for a URI of a usual base");
kwpool::ChunkPool<kChunk> g_pool;

}  // namespace

void* CKWFileDesc::operator new(std::size_t size) {
  void* p = operator new(size, std::nothrow);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* CKWFileDesc::operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (size > sizeof(CKWFileDesc)) return ::operator new(size, std::nothrow);
  return g_pool.Allocate();
}

void CKWFileDesc::operator delete(void* p, std::size_t size) noexcept {
  if (p == nullptr) return;
  if (size > sizeof(CKWFileDesc)) {
    ::operator delete(p);
  } else {
    g_pool.Free(p);
  }
}

CKWFileDesc::CKWFileDesc() = default;

CKWFileDesc::CKWFileDesc(const CKWFileDesc& other) : CKWObject(other) { *this = other; }

CKWFileDesc::~CKWFileDesc() {
  if (m_pOwner != nullptr) m_pOwner->Del(this);
  FreeUri();
  if (m_saveFileName != nullptr) free(m_saveFileName);
  if (m_fileName != nullptr) free(m_fileName);
}

CKWFileDesc& CKWFileDesc::operator=(const CKWFileDesc& other) {
  if (this == &other) return *this;
  SetUri(other.m_uri);
  m_fd = other.m_fd;
  m_tms = other.m_tms;
  m_tme = other.m_tme;
  m_len = other.m_len;
  m_mediaType = other.m_mediaType;
  m_streamType = other.m_streamType;
  m_channel = other.m_channel;
  m_pictureId = other.m_pictureId;
  m_codecVideo = other.m_codecVideo;
  m_codecAudio = other.m_codecAudio;
  m_width = other.m_width;
  m_height = other.m_height;
  m_recordType = other.m_recordType;
  m_frameRate = other.m_frameRate;
  m_lock = other.m_lock;
  SetSaveFileName(other.m_saveFileName);
  SetFileName(other.m_fileName);
  m_serverId = other.m_serverId;
  CopyCuid(m_cuid, other.m_cuid);
  return *this;  // m_pOwner and m_pNode stay: the list place is this object's
}

bool CKWFileDesc::operator==(const CKWFileDesc& other) const { return *this == other.m_uri; }

bool CKWFileDesc::operator==(const char* uri) const {
  return !CKWString::IsEmpty(m_uri) && !CKWString::IsEmpty(uri) && strcmp(m_uri, uri) == 0;
}

void CKWFileDesc::Dump() {
  CKWString s(0, 5);
  s.Append("m_uri = %s\n", m_uri ? m_uri : "(null)");
  s.Append("m_fd = %" PRIx64 ", m_len = %" PRIu64 "\n", m_fd, m_len);
  s += "tms = ";
  m_tms.ToString(s, true);
  s += ", tme = ";
  m_tme.ToString(s, true);
  s += "\n";
  KWPrintf("%s", s.GetString());
}

void CKWFileDesc::SetupRecordFields(const tag_KWFILEAVINFO& info) {
  m_tms.SetTime(&info.TimeStart, info.MSStart);
  m_tme.SetTime(&info.TimeStop, info.MSStop);
  m_fd = KWFSFileIDToNumber(info.id);
  m_len = info.Length;
  m_mediaType = 1;
  m_recordType = info.Type;
  m_codecVideo = info.CodecV;
  m_codecAudio = info.CodecA;
  m_width = info.Width;
  m_height = info.Height;
  m_channel = info.id.IDC;
  m_streamType = info.id.IDS;
  m_lock = (info.Flag2 & KWFS_FLAG2_LOCK) ? 1 : 0;
  CopyCuid(m_cuid, info.CUID);
}

int32_t CKWFileDesc::Setup(tag_KWFILEAVINFO* info) {
  if (info == nullptr) return KWFS_ERR_PARAM;
  SetupRecordFields(*info);
  return KWFS_OK;
}

int32_t CKWFileDesc::Setup(tag_KWFILEAVINFO* info, const char* base) { return SetupFile(info, base, false); }

int32_t CKWFileDesc::Setup(tag_KWPIC* pic, const char* base) { return SetupPicture(pic, base, false); }

int32_t CKWFileDesc::SetupFile(tag_KWFILEAVINFO* info, const char* base, bool pooled) {
  if (info == nullptr || CKWString::IsEmpty(base)) return KWFS_ERR_PARAM;
  SetupRecordFields(*info);
  // Built aside: `base` may be this descriptor's own URI.
  const size_t base_len = strlen(base);
  char* uri = UriSpace(FileUriLength(base_len, true), pooled);
  if (uri != nullptr) ReplaceUri(WriteFileUri(uri, base, base_len, info->id, &m_tms, &m_tme));
  return KWFS_OK;
}

int32_t CKWFileDesc::SetupPicture(tag_KWPIC* pic, const char* base, bool pooled) {
  if (pic == nullptr || CKWString::IsEmpty(base)) return KWFS_ERR_PARAM;
  const size_t base_len = strlen(base);
  char* uri = UriSpace(FileUriLength(base_len, false), pooled);
  if (uri != nullptr) ReplaceUri(WriteFileUri(uri, base, base_len, pic->id, nullptr, nullptr));
  m_fd = KWFSFileIDToNumber(pic->id);
  m_tms.SetTime(&pic->Time, pic->MS);
  m_len = pic->Length;
  m_mediaType = pic->Type;
  m_width = pic->Width;
  m_height = pic->Height;
  m_channel = pic->id.IDC;
  m_streamType = pic->id.IDS;
  m_pictureId = static_cast<int32_t>(pic->PicID);
  return KWFS_OK;
}

int32_t CKWFileDesc::GetKWFSUri(CKWString& out, const char* prefix) const {
  // Built aside: `prefix` may lie in `out`.
  CKWString uri(CKWString::IsEmpty(prefix) ? kDefaultPrefix : prefix);
  uri += kCuidKey;
  uri += m_cuid;
  uri += kFileIdKey;
  KWFSFileIDAppend(uri, KWFSFileIDFromNumber(m_fd));
  out = uri;
  return KWFS_OK;
}

int32_t CKWFileDesc::GetKWFSFileID(tag_KWFILEAVID& id) const {
  id = KWFSFileIDFromNumber(m_fd);
  return KWFS_OK;
}

int32_t CKWFileDesc::GetKWFSFileID(const CKWUrl& url, tag_KWFILEAVID& id) {
  const char* at = strstr(PathOf(url), kFileIdKey);
  if (at == nullptr) return KWFS_ERR_PARAM;
  return KWFSFileIDParse(at + strlen(kFileIdKey), id) ? KWFS_OK : KWFS_ERR_PARAM;
}

const char* CKWFileDesc::GetCUID() const { return m_cuid; }

int32_t CKWFileDesc::GetCUID(CKWString& out) const {
  out = m_cuid;
  return KWFS_OK;
}

int32_t CKWFileDesc::GetCUID(const CKWUrl& url, CKWString& out) {
  const char* cuid = strstr(PathOf(url), kCuidKey);
  if (cuid == nullptr) return KWFS_ERR_PARAM;
  cuid += strlen(kCuidKey);
  const char* end = strstr(cuid, kFileIdKey);
  if (end == nullptr) return KWFS_ERR_PARAM;
  kwfd::AppendPiece(out, cuid, static_cast<size_t>(end - cuid));
  return KWFS_OK;
}

// A pooled descriptor keeps its first URI in its chunk, right after the
// object; any other text is a heap block. The room is used only while the
// descriptor has no URI, so a URI being built never overwrites its base.
char* CKWFileDesc::UriSpace(size_t length, bool pooled) {
  if (pooled && m_uri == nullptr && length < kUriRoom) return reinterpret_cast<char*>(this + 1);
  return static_cast<char*>(malloc(length + 1));
}

void CKWFileDesc::FreeUri() {
  if (m_uri != reinterpret_cast<char*>(this + 1)) free(m_uri);
  m_uri = nullptr;
}

void CKWFileDesc::ReplaceUri(char* uri) {
  // Without memory for the new URI the old one stays.
  if (uri == nullptr) return;
  if (uri != m_uri) FreeUri();
  m_uri = uri;
}

void CKWFileDesc::SetUri(const char* uri) {
  // Copied before the old text goes: `uri` may be part of it.
  char* copy = uri != nullptr ? CKWString::Clone(uri) : nullptr;
  if (uri != nullptr && copy == nullptr) return;
  FreeUri();
  m_uri = copy;
}

bool CKWFileDesc::SetURI(const char* uri) {
  SetUri(uri);
  return true;
}

void CKWFileDesc::SetTimeS(CKWTime* t) {
  if (t != nullptr)
    m_tms = *t;
  else
    m_tms.Empty();
}

void CKWFileDesc::SetTimeE(CKWTime* t) {
  if (t != nullptr)
    m_tme = *t;
  else
    m_tme.Empty();
}

void CKWFileDesc::SetSaveFileName(const char* name) { CKWString::Clone(&m_saveFileName, name); }

void CKWFileDesc::SetFileName(const char* name) { CKWString::Clone(&m_fileName, name); }
