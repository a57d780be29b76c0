// KWUrl.cpp
//
// CKWUrl splits a URL into host and path. Both texts are always valid:
// when memory runs out they fall back to a shared empty text, so a caller
// never has to test them for null.

#include <deruze/KWString.h>
#include <deruze/KWUrl.h>

#include <cstdlib>
#include <cstring>

namespace {

char* CopyOrEmpty(const char* s, size_t n) {
  char* copy = static_cast<char*>(malloc(n + 1));
  if (copy != nullptr) {
    memcpy(copy, s, n);
    copy[n] = '\0';
  }
  return copy;
}

// Where the authority starts: after a "://" that comes before any "/", or at
// the start of the text.
const char* AuthorityStart(const char* url) {
  const char* mark = strstr(url, "://");
  const char* slash = strchr(url, '/');
  if (mark != nullptr && (slash == nullptr || mark < slash)) return mark + 3;
  return url;
}

}  // namespace

// Out of memory the texts fall back to a shared "" that is never freed, so
// that they are never null.
static char g_none[1] = {'\0'};

static void Release(char* s) {
  if (s != g_none) free(s);
}

static char* Own(const char* s, size_t n) {
  char* copy = CopyOrEmpty(s, n);
  return copy != nullptr ? copy : g_none;
}

CKWUrl::CKWUrl(const char* url) : m_host(nullptr), m_path(nullptr) {
  if (url == nullptr) url = "";
  const char* host = AuthorityStart(url);
  const char* end = strchr(host, '/');
  if (end == nullptr) end = host + strlen(host);
  // User information runs to the last '@' of the authority.
  for (const char* p = end; p > host; --p) {
    if (p[-1] == '@') {
      host = p;
      break;
    }
  }
  m_host = Own(host, static_cast<size_t>(end - host));
  const char* path = *end == '/' ? end + 1 : end;
  m_path = Own(path, strlen(path));
}

CKWUrl::CKWUrl(const CKWUrl& other)
    : m_host(Own(other.m_host, strlen(other.m_host))), m_path(Own(other.m_path, strlen(other.m_path))) {}

CKWUrl& CKWUrl::operator=(const CKWUrl& other) {
  if (this == &other) return *this;
  char* host = Own(other.m_host, strlen(other.m_host));
  char* path = Own(other.m_path, strlen(other.m_path));
  Release(m_host);
  Release(m_path);
  m_host = host;
  m_path = path;
  return *this;
}

CKWUrl::~CKWUrl() {
  Release(m_host);
  Release(m_path);
}
