// ServeExport.cpp: the page's exports through the bundle engine. Without the
// engine in the build (KWFS_SERVE_BUNDLE), Start refuses with the reason.
#include <algorithm>
#include <filesystem>

#include "serve/ServeExport.h"
#if defined(KWFS_SERVE_BUNDLE)
#include "bundle/Bundle.h"
#endif

namespace kwfs {

// Waits for a running export to finish; the worker uses this object's members, so they must
// outlive it.
Exports::~Exports() {
  if (worker_.joinable()) worker_.join();
}

bool Exports::Available() {
#if defined(KWFS_SERVE_BUNDLE)
  return true;
#else
  return false;
#endif
}

Json Exports::Status() const {
  std::lock_guard<std::mutex> lock(m_);
  Json j;
  j["available"] = Available();
  j["state"] = state_;
  j["stage"] = stage_;
  j["done"] = done_;
  j["total"] = total_;
  j["dir"] = dir_;
  j["error"] = error_;
  // The newest bundle's number: the worker appends to written_ under the same lock that sets
  // "done", so with three finished bundles this is 2.
  j["bundle"] = state_ == "done" && !written_.empty() ? (int64_t)written_.size() - 1 : -1;
  Json files = Json::array();
  for (size_t i = 0; i < files_.size(); ++i) files.push_back(Json::array({i, files_[i]}));
  j["files"] = std::move(files);
  return j;
}

bool Exports::File(int64_t id, std::string& path) const {
  std::lock_guard<std::mutex> lock(m_);
  // Ids count within the latest export alone, and stop resolving as soon as another one starts.
  if (state_ != "done" || id < 0 || (uint64_t)id >= files_.size()) return false;
  path = dir_ + "/" + files_[(size_t)id];
  return true;
}

bool Exports::BundleFile(int64_t bundle, const std::string& name, std::string& path) const {
  std::lock_guard<std::mutex> lock(m_);
  if (bundle < 0 || (uint64_t)bundle >= written_.size()) return false;
  const Written& w = written_[(size_t)bundle];
  // The binary search relies on the worker having sorted the list; lower_bound may land on a
  // neighbour, hence the exact comparison after it.
  auto it = std::lower_bound(w.files.begin(), w.files.end(), name);
  if (it == w.files.end() || *it != name) return false;
  path = w.dir + "/" + *it;
  return true;
}

#if defined(KWFS_SERVE_BUNDLE)
Json Exports::Start(const std::string& body) {
  // Parsing without exceptions: malformed text gives a value that is no object, and is refused
  // below.
  Json req = Json::parse(body, nullptr, false);
  Json bad;
  if (!req.is_object() || !req["channels"].is_array() || req["channels"].empty() || !req["from"].is_number_integer() ||
      !req["to"].is_number_integer() || req["to"].get<Ms>() <= req["from"].get<Ms>()) {
    bad["error"] = "choose streams and mark in and out";
    return bad;
  }
  BundleOptions o;
  o.roots = roots_;
  o.zone = zone_;
  o.from = req["from"];
  o.to = req["to"];
  std::string list, err;
  // Builds the text that Parse reads: [1, 3] becomes "1,3".
  for (auto& c : req["channels"]) list += (list.empty() ? "" : ",") + std::to_string(c.get<int>());
  if (!o.channels.Parse(list, err)) return Json{{"error", err}};
  list.clear();
  if (req["streams"].is_array())
    for (auto& s : req["streams"]) list += (list.empty() ? "" : ",") + std::to_string(s.get<int>());
  if (!list.empty() && !o.streams.Parse(list, err)) return Json{{"error", err}};
  // The streams ticked on the page, one by one: channels and streams alone
  // would give every ticked channel with every ticked stream.
  if (req.contains("pairs")) {
    if (!req["pairs"].is_array()) return Json{{"error", "pairs: a list of [channel, stream]"}};
    for (auto& pr : req["pairs"]) {
      if (!pr.is_array() || pr.size() != 2 || !pr[0].is_number_integer() || !pr[1].is_number_integer())
        return Json{{"error", "pairs: a list of [channel, stream]"}};
      o.pairs.emplace_back(pr[0].get<int>(), pr[1].get<int>());
    }
  }
  o.recover = true;
  o.command = {"kwfs", "serve", "(export from the page)"};
  // Held until the worker is started, so two requests cannot both find no export running.
  std::lock_guard<std::mutex> lock(m_);
  if (state_ == "running") return Json{{"error", "an export is running"}};
  // A finished worker is still joinable, and assigning over it would end the program. Joining with
  // m_ held cannot deadlock: the worker leaves "running" in its last locked section.
  if (worker_.joinable()) worker_.join();
  std::string stamp = zone_.Format(o.from);
  stamp.erase(std::remove_if(stamp.begin(), stamp.end(), [](char c) { return c == ':' || c == '-'; }), stamp.end());
  std::error_code ec;
  std::filesystem::create_directories(out_, ec);
  std::string dir = out_ + "/bundle-" + stamp;
  // A ".part" folder also counts as taken; the second export of the same start time gets "-2".
  for (int n = 2; std::filesystem::exists(dir, ec) || std::filesystem::exists(dir + ".part", ec); ++n)
    dir = out_ + "/bundle-" + stamp + "-" + std::to_string(n);
  o.out = dir;
  state_ = "running";
  dir_ = dir;
  error_.clear();
  files_.clear();
  done_ = total_ = 0;
  // `o` is copied because Start returns while the export runs. WriteBundle runs without m_, which
  // the callback takes just briefly, so Status can answer meanwhile.
  worker_ = std::thread([this, o] {
    BundleResult r;
    int status = WriteBundle(o, r, [this](const BundleProgress& p) {
      std::lock_guard<std::mutex> lock(m_);
      stage_ = p.stage;
      done_ = p.done;
      total_ = p.total;
    });
    std::vector<std::string> files;
    std::error_code e;
    // Any status but kExitFailed counts as done, and error_ may then still carry a message.
    if (status != kExitFailed)
      for (auto& f : std::filesystem::recursive_directory_iterator(o.out, e))
        if (f.is_regular_file(e)) files.push_back(std::filesystem::relative(f.path(), o.out, e).string());
    std::sort(files.begin(), files.end());
    // State, file list and bundle number change under one lock, so a reader who sees "done" also
    // sees the files.
    std::lock_guard<std::mutex> lock(m_);
    state_ = status == kExitFailed ? "failed" : "done";
    error_ = r.error;
    files_ = std::move(files);
    if (state_ == "done") written_.push_back(Written{o.out, files_});
  });
  return Json{{"started", true}, {"dir", dir}};
}
#else
Json Exports::Start(const std::string&) {
  return Json{{"error", "this build has no bundle engine: use kwfs export or kwfs bundle"}};
}
#endif

}  // namespace kwfs
