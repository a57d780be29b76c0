// KWString.cpp
//
// CKWString, the growable text of the base library. Appending may take its
// source from the string itself (a format argument or a piece that points
// into its buffer), so the buffer is never freed or moved before the text
// has been copied; lengths are bounded so that every result fits an int.

#include "DRStdio.h"

#include <deruze/KWString.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Texts stay below 2^31 - 1 characters, so every length fits an int result.
constexpr uint32_t kMaxLength = 0x7FFFFFFEu;
// Formatting writes one byte past the text (see AppendV); with the
// terminator that makes two bytes beyond the longest text.
constexpr uint64_t kMaxCapacity = uint64_t{kMaxLength} + 2;
// Room made before formatting, so that typical pieces are formatted once.
constexpr uint32_t kFormatRoom = 64;
constexpr uint32_t kMinBuffer = 16;

bool Inside(const void* p, const char* buffer, uint32_t bytes) {
  auto a = reinterpret_cast<uintptr_t>(p);
  auto b = reinterpret_cast<uintptr_t>(buffer);
  return buffer != nullptr && a >= b && a < b + bytes;
}

size_t BoundedLength(const char* s, uint32_t n) { return n != 0 ? strnlen(s, n) : strlen(s); }

}  // namespace

CKWString::CKWString(const char* text, int grow)
    : m_pStr(nullptr), m_nLength(0), m_nCapacity(0), m_nGrow(grow > 0 ? static_cast<uint32_t>(grow) : 0) {
  if (text != nullptr) *this = text;
}

CKWString::CKWString(const CKWString& other) : m_pStr(nullptr), m_nLength(0), m_nCapacity(0), m_nGrow(other.m_nGrow) {
  if (other.m_pStr != nullptr) AppendDAT(other.m_pStr, other.m_nLength);
}

CKWString::CKWString(CKWString&& other) noexcept
    : m_pStr(other.m_pStr), m_nLength(other.m_nLength), m_nCapacity(other.m_nCapacity), m_nGrow(other.m_nGrow) {
  other.m_pStr = nullptr;
  other.m_nLength = 0;
  other.m_nCapacity = 0;
}

CKWString& CKWString::operator=(const CKWString& other) {
  if (this == &other) return *this;
  if (other.m_pStr == nullptr) {
    Empty(false);
    return *this;
  }
  CKWString copy(other);
  if (copy.m_pStr != nullptr)  // on no memory this string stays as it was
    *this = static_cast<CKWString&&>(copy);
  return *this;
}

CKWString& CKWString::operator=(CKWString&& other) noexcept {
  if (this == &other) return *this;
  free(m_pStr);
  m_pStr = other.m_pStr;
  m_nLength = other.m_nLength;
  m_nCapacity = other.m_nCapacity;
  m_nGrow = other.m_nGrow;
  other.m_pStr = nullptr;
  other.m_nLength = 0;
  other.m_nCapacity = 0;
  return *this;
}

CKWString::~CKWString() { free(m_pStr); }

bool CKWString::Reserve(uint32_t extra, char** old_buffer) {
  *old_buffer = nullptr;
  uint64_t need = uint64_t{m_nLength} + extra + 1;
  if (need <= m_nCapacity) return true;
  if (need > kMaxCapacity) return false;
  uint64_t capacity = uint64_t{m_nCapacity} * 2;
  if (capacity < need) capacity = need;
  if (capacity < m_nGrow + 1u) capacity = m_nGrow + 1u;
  if (capacity < kMinBuffer) capacity = kMinBuffer;
  if (capacity > kMaxCapacity) capacity = kMaxCapacity;
  // A fresh buffer rather than realloc: sources inside the old one must
  // stay readable until the caller has copied them.
  char* buffer = static_cast<char*>(malloc(static_cast<size_t>(capacity)));
  if (buffer == nullptr) return false;
  if (m_pStr != nullptr) memcpy(buffer, m_pStr, m_nLength);
  buffer[m_nLength] = '\0';
  *old_buffer = m_pStr;
  m_pStr = buffer;
  m_nCapacity = static_cast<uint32_t>(capacity);
  return true;
}

int CKWString::Append(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = AppendV(fmt, ap);
  va_end(ap);
  return n;
}

// The text is formatted one byte past the current terminator and then moved
// down over it. The terminator stays in place while formatting, so an
// argument (or the format) that points into this string reads the text as it
// was. When the buffer must grow, the old one stays alive until the end.
int CKWString::AppendV(const char* fmt, va_list ap) {
  if (fmt == nullptr) return -1;
  char* old_first = nullptr;
  char* old_second = nullptr;
  if (m_nCapacity - m_nLength < kFormatRoom + 2)
    Reserve(kFormatRoom + 1, &old_first);  // on failure the measuring path below still works
  va_list retry;
  va_copy(retry, ap);
  uint32_t room = m_pStr != nullptr ? m_nCapacity - m_nLength - 1 : 0;
  int n = room > 0 ? vsnprintf(m_pStr + m_nLength + 1, room, fmt, ap) : vsnprintf(nullptr, 0, fmt, ap);
  if (n >= 0 && static_cast<uint32_t>(n) > kMaxLength - m_nLength) n = -1;
  if (n >= 0 && static_cast<uint32_t>(n) >= room) {
    if (!Reserve(static_cast<uint32_t>(n) + 1, &old_second))
      n = -1;
    else
      n = vsnprintf(m_pStr + m_nLength + 1, static_cast<size_t>(n) + 1, fmt, retry);
  }
  va_end(retry);
  if (n > 0) {
    memmove(m_pStr + m_nLength, m_pStr + m_nLength + 1, static_cast<size_t>(n));
    m_nLength += static_cast<uint32_t>(n);
  }
  if (m_pStr != nullptr) m_pStr[m_nLength] = '\0';
  free(old_first);
  free(old_second);
  return n;
}

int CKWString::AppendSTR(const char* s, uint32_t n) {
  if (s == nullptr) return 0;
  size_t length = BoundedLength(s, n);
  if (length > kMaxLength) return -1;
  return AppendDAT(s, static_cast<uint32_t>(length));
}

int CKWString::AppendDAT(const void* p, uint32_t n) {
  if (p == nullptr) return 0;
  if (n > kMaxLength - m_nLength) return -1;
  char* old = nullptr;
  if (!Reserve(n, &old)) return -1;
  memmove(m_pStr + m_nLength, p, n);  // p may lie in this buffer (or the old one)
  m_nLength += n;
  m_pStr[m_nLength] = '\0';
  free(old);
  return static_cast<int>(n);
}

CKWString& CKWString::operator+=(const char* s) {
  AppendSTR(s, 0);
  return *this;
}

CKWString& CKWString::operator=(const char* s) {
  if (s == nullptr) {
    Empty(false);
    return *this;
  }
  size_t length = strlen(s);
  if (length > kMaxLength) return *this;
  if (Inside(s, m_pStr, m_nLength + 1)) {
    memmove(m_pStr, s, length + 1);  // a tail of this very text
    m_nLength = static_cast<uint32_t>(length);
    return *this;
  }
  uint32_t kept = m_nLength;
  m_nLength = 0;  // nothing of the old text needs copying
  char* old = nullptr;
  if (!Reserve(static_cast<uint32_t>(length), &old)) {
    m_nLength = kept;
    return *this;
  }
  memcpy(m_pStr, s, length + 1);
  m_nLength = static_cast<uint32_t>(length);
  free(old);
  return *this;
}

void CKWString::Empty(bool release) {
  if (release) {
    free(m_pStr);
    m_pStr = nullptr;
    m_nCapacity = 0;
  } else if (m_pStr != nullptr) {
    m_pStr[0] = '\0';
  }
  m_nLength = 0;
}

char* CKWString::Clone(const char* s, uint32_t n) {
  if (s == nullptr) return nullptr;
  size_t length = BoundedLength(s, n);
  char* copy = static_cast<char*>(malloc(length + 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, s, length);
  copy[length] = '\0';
  return copy;
}

char* CKWString::Clone(char** slot, const char* s, uint32_t n) {
  if (slot == nullptr) return nullptr;
  char* copy = nullptr;
  if (s != nullptr) {
    copy = Clone(s, n);  // before the old text goes: `s` may be part of it
    if (copy == nullptr) return nullptr;
  }
  free(*slot);
  *slot = copy;
  return copy;
}

char* CKWString::Copy(char* d, const char* s, uint32_t n) {
  if (d == nullptr || n == 0) return d;
  size_t length = s != nullptr ? strnlen(s, n - 1) : 0;
  if (length > 0) memmove(d, s, length);
  d[length] = '\0';
  return d;
}

const char* CKWString::Find(const char* sub, const char* s, int from) {
  if (sub == nullptr || s == nullptr) return nullptr;
  if (from < 0) from = 0;
  if (strnlen(s, static_cast<size_t>(from)) < static_cast<size_t>(from)) return nullptr;  // `from` lies past the end
  return strstr(s + from, sub);
}

const char* CKWString::TrimL(const char* s) {
  if (s == nullptr) return nullptr;
  while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n') ++s;
  return s;
}

char* CKWString::TrimL(char* s) { return const_cast<char*>(TrimL(static_cast<const char*>(s))); }

bool CKWString::IsEmpty(const char* s) { return s == nullptr || *s == '\0'; }
