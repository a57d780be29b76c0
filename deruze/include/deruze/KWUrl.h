// KWUrl.h
//
// CKWUrl splits a URL into its host and the text after the host.
//
//   CKWUrl url("rtsp://admin:secret@10.1.2.3:554/ch1?x=1");
//   url.m_host;   // "10.1.2.3:554"  (user information never kept)
//   url.m_path;   // "ch1?x=1"
//
// The host is the authority after "scheme://" (a "://" that comes before any
// "/"), or, without one, the text from the start. It ends at the first "/"
// after it, or at the end of the text. Any user information (everything up to
// the last "@" of the authority) is dropped, so that a password never reaches
// a host text, nor the names and dumps built from it. m_path is the text
// after that "/", "" when there is none.
#pragma once

#include <deruze/DRExport.h>

// A URL split into its host and the rest after the host.
class DERUZE_API CKWUrl {
 public:
  // Null `url` gives an empty host and path.
  explicit CKWUrl(const char* url);
  CKWUrl(const CKWUrl& other);             // independent copies of both texts
  CKWUrl& operator=(const CKWUrl& other);  // self-assignment changes nothing
  ~CKWUrl();

  // Owned by the object, never null ("" when absent), read directly.
  char* m_host;  // the host
  char* m_path;  // the text after the host

  const char* GetHost() const { return m_host; }  // the host, never null
  const char* GetPath() const { return m_path; }  // the text after the host, never null
};
