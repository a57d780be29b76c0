// Stream file names: live streams, recorded files and renewed names.
//
// Every builder composes its result in a string of its own and hands it to
// the caller's output only at the end, so that an input lying in the output's
// buffer (a name renewed in place) is never read after the output is emptied.
#include <zeravure/KWFSStreamName.h>
#include <zeravure/KWFileDesc.h>
#include <zeravure/KWResult.h>

#include "filedesc/KWFileDescText.h"
#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kPathname[] = "&pathname=";
constexpr char kFilename[] = "&filename=";
constexpr char kFormat[] = "format=";
constexpr char kPicture[] = "type=pic&";
constexpr char kCloudId[] = "cloudid=";

// Hands the built text to the caller's output, replacing what it held.
void Deliver(const CKWString& built, CKWString* out) {
  out->Empty(true);
  if (built.GetString() != nullptr) *out += built.GetString();
}

int32_t Fail(const CKWString& built, CKWString* out) {
  Deliver(built, out);
  return KWFS_ERR_PARAM;
}

bool IsPicture(const char* params) { return strstr(params, kPicture) != nullptr; }

// Appends the folder of "&pathname=" with one final separator. False for an
// empty folder.
bool AppendFolder(CKWString& built, const char* pathname) {
  const char* value = pathname + strlen(kPathname);
  // The folder ends at a "&filename=" after its start, never before it.
  const char* end = strstr(value, kFilename);
  size_t n = end ? static_cast<size_t>(end - value) : strlen(value);
  if (n == 0) return false;
  kwfd::AppendPiece(built, value, n);
  if (value[n - 1] != kwplat::kSeparator) {
    const char sep[2] = {kwplat::kSeparator, 0};
    built += sep;
  }
  return true;
}

// The first steps of both builders: the folder, and the whole name when the
// parameters give it. Returns 1 when the caller goes on with a generated
// name; otherwise the result to return, with `out` holding what was built
// (untouched when "&pathname=" is missing).
int BeginName(const char* params, CKWString& built, CKWString* out) {
  const char* pathname = strstr(params, kPathname);
  if (pathname == nullptr) return KWFS_ERR_PARAM;
  if (!AppendFolder(built, pathname)) return Fail(built, out);
  const char* filename = strstr(params, kFilename);
  if (filename == nullptr) return 1;
  built += filename + strlen(kFilename);
  Deliver(built, out);
  return KWFS_OK;
}

bool IsForbiddenInName(unsigned char c) { return c < 0x20 || c == 0x7f || strchr(":\\/*?\"<>|", c) != nullptr; }

// The URL from its host on: the user information of the authority (up to its
// last "@") is skipped, so that no part of a password is taken for a cloud id
// or for one of the numbers a name is made of.
const char* PastUserInfo(const char* url) {
  const char* scheme = strstr(url, "://");
  // A "://" counts when its "/" is the first of the URL.
  const bool has_scheme = scheme != nullptr && strchr(url, '/') == scheme + 1;
  const char* authority = has_scheme ? scheme + 3 : url;
  const char* end = strchr(authority, '/');
  if (end == nullptr) end = authority + strlen(authority);
  const char* at = nullptr;
  for (const char* p = authority; p < end; ++p)
    if (*p == '@') at = p;
  return at != nullptr ? at + 1 : url;
}

// The host of a URL as a folder level: the "cloudid=" value up to the next
// "/" when the URL has both, else the host of the base library's split (which
// carries no user information either). Characters that would make another
// folder level or an invalid name become hyphens. False for "." and "..".
bool HostLevel(const char* url, std::string* host) {
  const char* cloud = strstr(PastUserInfo(url), kCloudId);
  const char* slash = cloud ? strchr(cloud + strlen(kCloudId), '/') : nullptr;
  if (slash != nullptr) {
    const char* value = cloud + strlen(kCloudId);
    host->assign(value, static_cast<size_t>(slash - value));
  } else {
    CKWUrl split(url);
    host->assign(split.m_host ? split.m_host : "");
  }
  for (char& c : *host)
    if (IsForbiddenInName(static_cast<unsigned char>(c))) c = '-';
  return *host != "." && *host != "..";
}

bool AppendHostLevel(CKWString& built, const char* url, std::string* host) {
  if (!HostLevel(url, host)) return false;
  const char sep[2] = {kwplat::kSeparator, 0};
  kwfd::AppendPiece(built, host->data(), host->size());
  built += sep;
  return true;
}

// The extension between "format=" and the next "&"; false when either is
// missing or the extension is longer than kKWFSMaxExtension.
bool FindExtension(const char* params, std::string* ext) {
  const char* format = strstr(params, kFormat);
  if (format == nullptr) return false;
  const char* value = format + strlen(kFormat);
  const char* amp = strchr(value, '&');
  if (amp == nullptr) return false;
  size_t n = static_cast<size_t>(amp - value);
  if (n > static_cast<size_t>(kKWFSMaxExtension)) return false;
  ext->assign(value, n);
  return true;
}

void AppendExtension(CKWString& built, const std::string& ext) {
  built += ".";
  kwfd::AppendPiece(built, ext.data(), ext.size());
}

// Appends a caller's time when it is given and not empty; unless the name is
// a picture's, its milliseconds are set to 0 first, in the caller's object.
void AppendCallerTime(CKWString& built, CKWTime* t, bool picture) {
  if (t == nullptr || t->IsEmpty()) return;
  if (!picture) t->SetMS(0);
  t->BuildISO8601(built);
}

// Reads the number right after `key` in `text` as "%d" does (white space,
// an optional sign, digits). False when the key is absent or no number
// follows. Values beyond 32 bits wrap rather than overflow.
bool ReadIntAfter(const char* text, const char* key, int* value) {
  const char* at = strstr(text, key);
  if (at == nullptr) return false;
  const char* p = at + strlen(key);
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
  if (*digits < '0' || *digits > '9') return false;
  long long v = strtoll(p, nullptr, 10);
  *value = static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long long>(v)));
  return true;
}

int IntAfterOrZero(const char* text, const char* key) {
  int v = 0;
  return ReadIntAfter(text, key, &v) ? v : 0;
}

void ReadUnsignedAfter(const char* text, const char* format, const char* key, uint32_t* out) {
  if (out == nullptr) return;
  *out = 0;
  const char* at = strstr(text, key);
  unsigned value = 0;
  if (at != nullptr && sscanf(at, format, &value) == 1) *out = value;
}

int32_t BuildLive(const char* url, const char* params, CKWTime* start, CKWTime* end, CKWString* out, uint32_t* size_out,
                  uint32_t* time_out) {
  if (url == nullptr || params == nullptr || out == nullptr) return KWFS_ERR_PARAM;
  ReadUnsignedAfter(params, "size=%u", "size=", size_out);
  ReadUnsignedAfter(params, "time=%u", "time=", time_out);
  CKWString built;
  const int step = BeginName(params, built, out);
  if (step != 1) return step;
  std::string host, ext;
  if (!AppendHostLevel(built, url, &host)) return Fail(built, out);
  if (!FindExtension(params, &ext)) return Fail(built, out);
  const char* items = PastUserInfo(url);
  built.Append("%s_%02d_%02d_", host.c_str(), IntAfterOrZero(items, "idc="), IntAfterOrZero(items, "ids="));
  bool picture = IsPicture(params);
  AppendCallerTime(built, start, picture);
  AppendCallerTime(built, end, picture);
  AppendExtension(built, ext);
  Deliver(built, out);
  return KWFS_OK;
}

// The times of a recorded file's name (see KWFSFileNameBuildFile).
void AppendFileTimes(CKWString& built, const CKWFileDesc& desc, const char* uri, CKWTime* start, CKWTime* end,
                     bool picture) {
  if (start != nullptr) {
    AppendCallerTime(built, start, picture);
    AppendCallerTime(built, end, picture);
    return;
  }
  if (end != nullptr) {
    AppendCallerTime(built, end, picture);
    return;
  }
  if (!desc.GetTimeS()->IsEmpty()) desc.GetTimeS()->BuildISO8601(built);
  if (picture) {
    int index = 0;
    if (ReadIntAfter(uri, "&idx=", &index)) built.Append("_%d", index);
  } else if (!desc.GetTimeE()->IsEmpty()) {
    desc.GetTimeE()->BuildISO8601(built);
  }
}

int32_t BuildFile(CKWFileDesc* desc, const char* params, CKWTime* start, CKWTime* end, CKWString* out) {
  if (desc == nullptr || params == nullptr || out == nullptr) return KWFS_ERR_PARAM;
  CKWString built;
  const int step = BeginName(params, built, out);
  if (step != 1) return step;
  if (desc->GetSaveFileName() != nullptr) {
    built += desc->GetSaveFileName();
    Deliver(built, out);
    return KWFS_OK;
  }
  const char* uri = kwfd::TextOrEmpty(desc->GetUri());
  std::string host, ext;
  if (!AppendHostLevel(built, uri, &host)) return Fail(built, out);
  const char* items = PastUserInfo(uri);
  int64_t number = IntAfterOrZero(items, "filename=");
  built.Append("%s_%02lld_", host.c_str(), static_cast<long long>(number + 1));
  AppendFileTimes(built, *desc, items, start, end, IsPicture(params));
  if (!FindExtension(params, &ext)) return Fail(built, out);
  AppendExtension(built, ext);
  Deliver(built, out);
  return KWFS_OK;
}

int32_t Update(const char* name, CKWString* out) {
  if (name == nullptr || out == nullptr) return KWFS_ERR_PARAM;
  const char* sep = strrchr(name, kwplat::kSeparator);
  const char* part = sep ? sep + 1 : name;
  const char* underscore = strrchr(part, '_');
  const char* stem_end = underscore ? underscore + 1 : part;
  CKWString built;
  kwfd::AppendPiece(built, name, static_cast<size_t>(stem_end - name));
  CKWTime now;
  now.Empty();
  now.FillCurrentTime(false);
  now.SetMS(0);
  now.BuildISO8601(built);
  const char* dot = strchr(stem_end, '.');
  if (dot != nullptr) built += dot;
  Deliver(built, out);
  return KWFS_OK;
}

// Nothing is thrown across the library's boundary: a working copy that finds
// no memory gives KWFS_ERR_NOMEM.
template <class F>
int32_t Guarded(F build) {
  try {
    return build();
  } catch (...) {
    return KWFS_ERR_NOMEM;
  }
}

}  // namespace

int32_t KWFSFileNameBuildLive(const char* url, const char* params, CKWTime* start, CKWTime* end, CKWString* out,
                              uint32_t* size_out, uint32_t* time_out) {
  return Guarded([&] { return BuildLive(url, params, start, end, out, size_out, time_out); });
}

int32_t KWFSFileNameBuildFile(CKWFileDesc* desc, const char* params, CKWTime* start, CKWTime* end, CKWString* out) {
  return Guarded([&] { return BuildFile(desc, params, start, end, out); });
}

int32_t KWFSFileNameUpdate(const char* name, CKWString* out) {
  return Guarded([&] { return Update(name, out); });
}
