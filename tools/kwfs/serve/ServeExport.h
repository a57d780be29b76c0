// ServeExport.h
//
// Exports from the page: the window marked on the timeline, of the streams
// chosen, written as an evidential bundle (bundle/Bundle.h) into --out, one
// at a time, on a thread of its own; the page polls its progress and then
// links to the bundle's viewer, manifest and files, served by number like
// the recordings.
//
//   Exports ex(out_dir, roots, zone);
//   Json started = ex.Start(request_body);   // {"error"} when refused
//   Json now = ex.Status();                  // state, stage, done, total, files
//   std::string path;
//   if (ex.File(id, path)) serve(path);
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/Json.h"
#include "time/Zone.h"

namespace kwfs {

class Exports {
 public:
  Exports(std::string out, std::vector<std::string> roots, Zone zone)
      : out_(std::move(out)), roots_(std::move(roots)), zone_(zone) {}
  ~Exports();
  // True when this build has the bundle engine.
  static bool Available();
  // Starts an export of {"channels": [..], "streams": [..] (empty: all),
  // "from": ms, "to": ms}. {"started": true} or {"error": why}.
  Json Start(const std::string& body);
  Json Status() const;
  // The path of file `id` of the finished bundle.
  bool File(int64_t id, std::string& path) const;
  // The path of the file named `name` (relative to the bundle's folder, as
  // the bundle's viewer names its files) of bundle `bundle`, one this
  // server wrote; `name` is only looked up among the files listed when the
  // bundle was written, never opened.
  bool BundleFile(int64_t bundle, const std::string& name, std::string& path) const;

 private:
  std::string out_;
  std::vector<std::string> roots_;
  Zone zone_;
  mutable std::mutex m_;
  std::thread worker_;
  std::string state_ = "idle", stage_, dir_, error_;
  uint64_t done_ = 0, total_ = 0;
  std::vector<std::string> files_;  // relative to dir_
  struct Written {
    std::string dir;
    std::vector<std::string> files;  // relative to dir, sorted
  };
  std::vector<Written> written_;  // every bundle finished, by number
};

}  // namespace kwfs
