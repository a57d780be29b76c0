// Serve.h
//
// `kwfs serve`: a local web page on the recording trees: the timeline of
// every stream, filled as the walk and the check go on in the background,
// thumbnails, players for the recordings themselves, and rebuilding a file
// left without an index into --out.
//
// How it keeps the trees and the person using it safe:
// - Every request needs the session's token: in the query once (the answer
//   sets it as an HttpOnly, SameSite=Strict cookie and redirects to the bare
//   address), then the cookie or the X-Kwfs-Token header; compared in
//   constant time; 403 without it.
// - The Host header must name the address bound (or localhost) with its
//   port: a page of another site whose name was pointed at 127.0.0.1 gets 403.
// - Every answer carries a strict content security policy; the page loads
//   nothing but its own script, style and the server's data.
// - Files are served by their catalogue id only; no path of a request is
//   ever opened. Nothing is written into a ROOT: rebuilt files go to --out,
//   which may not lie inside one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/NumberSet.h"
#include "time/Zone.h"

namespace kwfs {

struct ServeOptions {
  std::vector<std::string> roots;
  NumberSet channels, streams;
  Zone zone;
  std::string bind = "127.0.0.1";
  int port = 0;  // 0: a free port
  std::string out = "kwfs-exports";
  bool open = false;                     // start the desktop's browser on the address
  size_t thumb_cache_bytes = 64u << 20;  // the thumbnails' memory bound
  unsigned threads = 1;                  // for the check
};

// True for an address of the loopback range (127.0.0.0/8, ::1, localhost).
bool IsLoopback(const std::string& address);

// Serves until SIGINT or SIGTERM; prints the address with its token on
// standard output first. kExitOk when stopped so, kExitFailed when the
// address cannot be bound.
int RunServe(const ServeOptions& opt);

}  // namespace kwfs
