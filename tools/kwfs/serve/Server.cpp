// Server.cpp: the HTTP side of `kwfs serve` (cpp-httplib): the token, the
// Host check and the security headers before any route; the page and its
// assets; the catalogue's status and streams; recordings by id with range
// requests; thumbnails; rebuilding a no-index file into --out.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/crypto.h>

#include "HtmlAssets.h"
#include "cli/Diagnostics.h"
#include "cli/ExitStatus.h"
#include "fs/Interrupt.h"
#include "media/MediaCheck.h"
#include "recover/Recover.h"
#include "report/TimelineHtml.h"
#include "serve/Catalogue.h"
#include "serve/Serve.h"
#include "serve/ServeExport.h"
#include "serve/Thumbs.h"

extern char** environ;

namespace kwfs {
namespace {

constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; media-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

std::string NewToken() {
  unsigned char raw[16];
  size_t got = 0;
  while (got < sizeof raw) {
    ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("no random bytes from the system: ") + strerror(errno));
    got += (size_t)n;
  }
  static const char* hex = "0123456789abcdef";
  std::string t;
  for (unsigned char c : raw) {
    t += hex[c >> 4];
    t += hex[c & 15];
  }
  return t;
}

bool SameSecret(const std::string& given, const std::string& token) {
  return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

// The value of cookie `name` in a Cookie header, or "".
std::string CookieValue(const std::string& header, const std::string& name) {
  size_t at = 0;
  while (at < header.size()) {
    size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(at, end - at);
    size_t b = part.find_first_not_of(' ');
    if (b != std::string::npos) part = part.substr(b);
    if (part.compare(0, name.size() + 1, name + "=") == 0) return part.substr(name.size() + 1);
    at = end + 1;
  }
  return "";
}

bool ParseId(const std::string& text, int64_t& id) {
  if (text.empty() || text.size() > 15) return false;
  id = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    id = id * 10 + (c - '0');
  }
  return true;
}

std::string HostOf(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

void Replace(httplib::Response& res, const char* name, const std::string& value) {
  res.headers.erase(name);
  res.set_header(name, value);
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

class Service {
 public:
  Service(const ServeOptions& opt)
      : opt_(opt),
        cat_(opt.roots, opt.channels, opt.streams),
        thumbs_(opt.thumb_cache_bytes),
        exports_(opt.out, opt.roots, opt.zone) {}

  int Run() {
    // The handlers are in before the address is printed: whoever reads it
    // may stop the server at once.
    InterruptScope scope;
    // Claimed before any other program is started, which must not inherit
    // its file.
    WalkAhead ahead = ClaimWalkAhead();
    token_ = NewToken();
    Routes();
    // The server library listens with a queue of five connections: a page
    // that opens a player per camera (or any sixteen clients at once) had
    // the rest of their connections dropped and tried again a second later.
    // The socket it makes is kept here and given the system's queue once
    // bound. SO_REUSEADDR, as servers have it (a port is free again at once
    // after a stop); not SO_REUSEPORT, which would let a second server on
    // the same port take a share of the connections.
    int listener = -1;
    srv_.set_socket_options([&listener](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      listener = sock;
    });
    port_ = opt_.port ? (srv_.bind_to_port(opt_.bind.c_str(), opt_.port) ? opt_.port : -1)
                      : srv_.bind_to_any_port(opt_.bind.c_str());
    if (port_ <= 0) {
      Error("cannot listen on %s port %d", opt_.bind.c_str(), opt_.port);
      return kExitFailed;
    }
    if (listener >= 0 && listen(listener, SOMAXCONN) != 0)
      Note("the connection queue stays short: %s", strerror(errno));
    const std::string host = HostOf(opt_.bind);
    hosts_ = {host + ":" + std::to_string(port_), "localhost:" + std::to_string(port_)};
    cookie_ = "kwfs_token_" + std::to_string(port_);
    cat_.Start(opt_.threads, std::move(ahead));
    std::string url = "http://" + host + ":" + std::to_string(port_) + "/?token=" + token_;
    printf("%s\n", url.c_str());
    fflush(stdout);
    Note("serving %zu root%s; Ctrl-C stops", opt_.roots.size(), opt_.roots.size() == 1 ? "" : "s");
    if (opt_.open) OpenBrowser(url);
    // A client that goes away mid-answer must not end the server.
    struct sigaction ign {
    }, old_pipe{};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, &old_pipe);
    // A stop asked before the server listens does nothing, so after a
    // signal the server is asked again until it has stopped listening (a
    // Ctrl-C right after the address was printed must not be lost).
    std::thread watch([this] {
      std::unique_lock<std::mutex> lock(stop_m_);
      while (!stopping_) {
        if (Interrupted()) srv_.stop();
        stop_cv_.wait_for(lock, std::chrono::milliseconds(100));
      }
    });
    bool ok = srv_.listen_after_bind();
    {
      std::lock_guard<std::mutex> lock(stop_m_);
      stopping_ = true;
    }
    stop_cv_.notify_all();
    watch.join();
    cat_.Stop();
    RemoveLaunchPage();
    sigaction(SIGPIPE, &old_pipe, nullptr);
    if (!ok && !Interrupted()) {
      Error("the server stopped: %s", strerror(errno));
      return kExitFailed;
    }
    Note("stopped");
    return kExitOk;
  }

 private:
  // The browser is given a page of our own that sends it on to the
  // address: a command line is visible to every user of the machine, the
  // token in it would be too. The page lies in a folder only this user may
  // enter and goes when the server stops.
  void OpenBrowser(const std::string& url) {
    std::string page = LaunchPage(url);
    if (page.empty()) {
      Warning("cannot write the page that opens the browser: open the address above in a browser");
      return;
    }
    // No shell: the page's path is one argument of xdg-open.
    std::vector<char*> argv = {const_cast<char*>("xdg-open"), const_cast<char*>(page.c_str()), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) {
      Warning("cannot start xdg-open: open the address above in a browser");
      return;
    }
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  }

  // Writes the page that opens `url` into a new private folder; its path,
  // or empty when it cannot be written.
  std::string LaunchPage(const std::string& url) {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    std::string tmpl = std::string(runtime && *runtime ? runtime : "/tmp") + "/kwfs-serve.XXXXXX";
    if (!mkdtemp(&tmpl[0])) return {};
    launch_dir_ = tmpl;
    std::string path = launch_dir_ + "/open.html";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    std::string html = "<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;url=" + url +
                       "\"><title>kwfs serve</title><p><a href=\"" + url + "\">Open kwfs serve</a></p>\n";
    bool ok = write(fd, html.data(), html.size()) == (ssize_t)html.size();
    ok = close(fd) == 0 && ok;
    return ok ? path : std::string();
  }

  void RemoveLaunchPage() {
    if (launch_dir_.empty()) return;
    unlink((launch_dir_ + "/open.html").c_str());
    rmdir(launch_dir_.c_str());
    launch_dir_.clear();
  }

  static void Headers(httplib::Response& res) {
    res.set_header("Content-Security-Policy", kPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Cross-Origin-Resource-Policy", "same-origin");
    res.set_header("Cache-Control", "no-store");
  }

  static void Refuse(httplib::Response& res, int status, const char* why) {
    res.status = status;
    res.set_content(std::string(why) + "\n", "text/plain; charset=utf-8");
  }

  httplib::Server::HandlerResponse Gate(const httplib::Request& req, httplib::Response& res) {
    Headers(res);
    const std::string host = req.get_header_value("Host");
    if (std::find(hosts_.begin(), hosts_.end(), host) == hosts_.end()) {
      Refuse(res, 403, "forbidden: the Host header names no address of this server");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_param("token") && SameSecret(req.get_param_value("token"), token_)) {
      // The token leaves the address bar: it lives on as a cookie.
      res.set_header("Set-Cookie", cookie_ + "=" + token_ + "; HttpOnly; SameSite=Strict; Path=/");
      if (req.method == "GET" || req.method == "HEAD") {
        res.set_redirect("/", 303);  // the address printed is the bare one
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (SameSecret(req.get_header_value("X-Kwfs-Token"), token_) ||
        SameSecret(CookieValue(req.get_header_value("Cookie"), cookie_), token_))
      return httplib::Server::HandlerResponse::Unhandled;
    Refuse(res, 403, "forbidden: open the address kwfs serve printed, with its token");
    return httplib::Server::HandlerResponse::Handled;
  }

  void Routes() {
    srv_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    srv_.set_keep_alive_timeout(5);
    srv_.set_keep_alive_max_count(1000);
    srv_.set_read_timeout(30, 0);
    srv_.set_write_timeout(30, 0);
    srv_.set_payload_max_length(1 << 20);
    srv_.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return Gate(req, res); });
    srv_.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kServePage, "text/html; charset=utf-8");
    });
    // Browsers ask for an icon by themselves; there is none.
    srv_.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    srv_.Get("/assets/serve.js", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kServeScript, "text/javascript; charset=utf-8");
    });
    srv_.Get("/assets/timeline.js", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kHtmlTimeline, "text/javascript; charset=utf-8");
    });
    srv_.Get("/assets/serve.css", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kServeStyle, "text/css; charset=utf-8");
    });
    srv_.Get("/api/status", [this](const httplib::Request&, httplib::Response& res) {
      Json j = cat_.Status();
      j["thumb_cache"] = {{"bytes", thumbs_.Bytes()}, {"entries", thumbs_.Entries()}, {"bound", thumbs_.Bound()}};
      j["export"] = Exports::Available();
      res.set_content(j.dump(), "application/json");
    });
    srv_.Get("/api/streams", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(StreamsDocument(), "application/json");
    });
    srv_.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) { Events(res); });
    srv_.Get(R"(/file/(\d+))", [this](const httplib::Request& req, httplib::Response& res) { File(req, res); });
    srv_.Get(R"(/thumb/(\d+))", [this](const httplib::Request& req, httplib::Response& res) { Thumb(req, res); });
    srv_.Post(R"(/api/recover/(\d+))",
              [this](const httplib::Request& req, httplib::Response& res) { Rebuild(req, res); });
    srv_.Post("/api/export", [this](const httplib::Request& req, httplib::Response& res) {
      Json j = exports_.Start(req.body);
      if (j.contains("error")) res.status = Exports::Available() ? 409 : 501;
      res.set_content(j.dump(), "application/json");
    });
    srv_.Get("/api/export", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(exports_.Status().dump(), "application/json");
    });
    srv_.Get(R"(/exported/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      int64_t id;
      std::string path;
      if (!ParseId(req.matches[1], id) || !exports_.File(id, path)) return Refuse(res, 404, "no such file");
      SendFile(req, res, path, TypeOf(path));
    });
    // A bundle this server wrote, its viewer first: the viewer names its
    // files relative to itself, and each name is looked up among the files
    // of that bundle, never opened as it stands.
    srv_.Get(R"(/bundle/(\d+)/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      int64_t id;
      std::string path;
      const std::string name = req.matches[2];
      if (!ParseId(req.matches[1], id) || !exports_.BundleFile(id, name, path)) return Refuse(res, 404, "no such file");
      if (name == "index.html") return Viewer(req, res, path);
      SendFile(req, res, path, TypeOf(path));
    });
    srv_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (res.body.empty()) res.set_content(res.status == 404 ? "not found\n" : "refused\n", "text/plain");
    });
  }

  static const char* TypeOf(const std::string& path) {
    auto ends = [&](const char* e) {
      size_t n = strlen(e);
      return path.size() > n && path.compare(path.size() - n, n, e) == 0;
    };
    return ends(".json") ? "application/json" : ends(".mp4") ? "video/mp4" : "text/plain; charset=utf-8";
  }

  // A bundle's viewer: its own page, whose script and style carry a nonce;
  // the policy of this answer admits those (and the bundle's recordings
  // beside it) and nothing else.
  void Viewer(const httplib::Request&, httplib::Response& res, const std::string& path) {
    Fd fd;
    fd.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    if (fd.fd < 0 || fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (64 << 20))
      return Refuse(res, 404, "the viewer is gone");
    std::string page((size_t)st.st_size, '\0');
    size_t got = 0;
    while (got < page.size()) {
      ssize_t n = pread(fd.fd, &page[got], page.size() - got, (off_t)got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Refuse(res, 404, "the viewer is gone");
      got += (size_t)n;
    }
    size_t k = page.find("nonce=\"");
    std::string nonce = k == std::string::npos ? "" : page.substr(k + 7, page.find('"', k + 7) - k - 7);
    if (nonce.size() < 16 || nonce.size() > 64 || nonce.find_first_not_of("0123456789abcdef") != std::string::npos)
      return Refuse(res, 404, "not a viewer of a bundle");
    Replace(res, "Content-Security-Policy",
            "default-src 'none'; script-src 'nonce-" + nonce + "'; style-src 'nonce-" + nonce +
                "'; img-src data:; media-src 'self'; connect-src 'none'; base-uri 'none'; form-action 'none'; "
                "frame-ancestors 'none'");
    res.set_content(page, "text/html; charset=utf-8");
  }

  // The streams with their files, the zone and the status, as the page's
  // timeline takes them.
  std::string StreamsDocument() const {
    std::string out;
    AppendStreamsDocument(out);
    return out;
  }
  // Written onto the end of `out`: a document of megabytes is made once,
  // never copied into another.
  void AppendStreamsDocument(std::string& out) const {
    Ms first = 0, last = 0;
    if (!cat_.Range(first, last)) last = first + kHour;
    out += "{\"zone\":" + Json(opt_.zone.Name()).dump() + ",\"tz\":" + TimelineZone(opt_.zone, first, last).dump() +
           ",\"status\":" + cat_.Status().dump() + ",\"streams\":";
    cat_.AppendStreams(out);
    out += '}';
  }

  // The walk's and the check's progress as server-sent events: "status" at
  // each change (at most four a second), "streams" (the document of
  // /api/streams) once the walk is done and then every second while the
  // check runs, and "done" after the last of them, when the stream ends. A
  // page that loses the stream asks by polling instead.
  void Events(httplib::Response& res) {
    struct State {
      uint64_t seen = ~0ull;
      std::string phase;
      std::chrono::steady_clock::time_point status_at, streams_at;
      bool finished = false;
    };
    auto st = std::make_shared<State>();
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider("text/event-stream", [this, st](size_t, httplib::DataSink& sink) {
      using Clock = std::chrono::steady_clock;
      if (st->finished) {
        sink.done();
        return true;
      }
      // Waits a little at a time: a stop of the server must not wait on it.
      uint64_t v = cat_.WaitChange(st->seen, 250);
      if (Interrupted()) return false;
      if (v == st->seen) return sink.write(":\n\n", 3);  // keeps the connection known to be alive
      Json status = cat_.Status();
      const std::string phase = status["phase"];
      auto now = Clock::now();
      if (phase == st->phase && now - st->status_at < std::chrono::milliseconds(250)) {
        // Counts wait for the interval; a new phase goes out at once.
        auto rest = std::chrono::milliseconds(250) - (now - st->status_at);
        cat_.WaitPhaseChange(phase, (int)std::chrono::duration_cast<std::chrono::milliseconds>(rest).count() + 1);
        status = cat_.Status();
        now = Clock::now();
      }
      v = cat_.Version();
      st->seen = v;
      const std::string now_phase = status["phase"];
      std::string out = "event: status\ndata: " + status.dump() + "\n\n";
      if (now_phase != "scan" &&
          (now_phase != st->phase || now_phase == "done" || now - st->streams_at >= std::chrono::seconds(1))) {
        out += "event: streams\ndata: ";
        AppendStreamsDocument(out);
        out += "\n\n";
        st->streams_at = now;
      }
      st->phase = now_phase;
      st->status_at = now;
      if (now_phase == "done") {
        out += "event: done\ndata: {}\n\n";
        st->finished = true;
      }
      return sink.write(out.data(), out.size());
    });
  }

  // A recording by its id, whole or by one range (206 with Content-Range;
  // 416 for a range past the end; If-Range with another validator than the
  // file's ETag gives the whole file). Several ranges in one request are
  // answered with the whole file, as a server may.
  void File(const httplib::Request& req, httplib::Response& res) {
    int64_t id;
    CatFile f;
    if (!ParseId(req.matches[1], id) || !cat_.Get(id, f)) return Refuse(res, 404, "no such recording");
    SendFile(req, res, f.path, "video/mp4");
  }

  // The file at `path` (one the server found itself, never a request's).
  void SendFile(const httplib::Request& req, httplib::Response& res, const std::string& path, const char* type) {
    auto fd = std::make_shared<Fd>();
    fd->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    if (fd->fd < 0 || fstat(fd->fd, &st) != 0 || !S_ISREG(st.st_mode)) return Refuse(res, 404, "the recording is gone");
    const uint64_t size = (uint64_t)st.st_size;
    char etag[96];
    snprintf(etag, sizeof etag, "\"%llx-%llx-%llx.%lx\"", (unsigned long long)st.st_ino, (unsigned long long)size,
             (unsigned long long)st.st_mtim.tv_sec, (long)st.st_mtim.tv_nsec);
    res.set_header("ETag", etag);
    res.set_header("Accept-Ranges", "bytes");
    Replace(res, "Cache-Control", "private, no-cache");
    // The library would cut the answer to the ranges itself; they are
    // answered here, so it is told there are none.
    httplib::Ranges ranges = req.ranges;
    const_cast<httplib::Request&>(req).ranges.clear();
    bool ranged = ranges.size() == 1;
    if (ranged && req.has_header("If-Range") && req.get_header_value("If-Range") != etag) ranged = false;
    uint64_t first = 0, last = size ? size - 1 : 0;
    if (ranged) {
      int64_t a = ranges[0].first, b = ranges[0].second;
      bool ok;
      if (a < 0) {  // the last b bytes
        ok = b > 0 && size > 0;
        first = ok ? size - std::min<uint64_t>((uint64_t)b, size) : 0;
      } else {
        ok = (uint64_t)a < size && (b < 0 || b >= a);
        first = (uint64_t)a;
        if (ok && b >= 0) last = std::min<uint64_t>((uint64_t)b, size - 1);
      }
      if (!ok) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        res.set_content("", "text/plain");
        return;
      }
      res.status = 206;
      res.set_header("Content-Range",
                     "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    }
    const uint64_t length = size ? last - first + 1 : 0;
    res.set_content_provider((size_t)length, type,
                             [fd, first](size_t offset, size_t want, httplib::DataSink& sink) {
                               char buf[64 * 1024];
                               size_t n = std::min(want, sizeof buf);
                               ssize_t got;
                               do got = pread(fd->fd, buf, n, (off_t)(first + offset));
                               while (got < 0 && errno == EINTR);
                               if (got <= 0)
                                 return false;  // the file shrank: the answer ends short and the connection closes
                               return sink.write(buf, (size_t)got);
                             },
                             [fd](bool) {});
  }

  void Thumb(const httplib::Request& req, httplib::Response& res) {
    int64_t id, t = 0, w = 160;
    CatFile f;
    if (!ParseId(req.matches[1], id) || !cat_.Get(id, f)) return Refuse(res, 404, "no such recording");
    if (req.has_param("t") && !ParseId(req.get_param_value("t"), t)) return Refuse(res, 400, "t: milliseconds");
    if (req.has_param("w") && !ParseId(req.get_param_value("w"), w)) return Refuse(res, 400, "w: pixels");
    std::string jpeg, err;
    if (!MakeThumb(thumbs_, id, f.path, t, (int)std::min<int64_t>(w, 1920), jpeg, err))
      return Refuse(res, 404, err.c_str());
    Replace(res, "Cache-Control", "private, max-age=3600");
    res.set_content(jpeg, "image/jpeg");
  }

  // Rebuilds a file left without an index into --out/recovered, with the
  // nearest ok recording of its stream as the reference, and adds the copy
  // to the catalogue.
  void Rebuild(const httplib::Request& req, httplib::Response& res) {
    int64_t id;
    CatFile f;
    if (!ParseId(req.matches[1], id) || !cat_.Get(id, f) || f.derived) return Refuse(res, 404, "no such recording");
    std::lock_guard<std::mutex> lock(rebuild_m_);
    cat_.Get(id, f);
    Json j;
    if (f.rebuilt >= 0) {
      j["id"] = f.rebuilt;
      return res.set_content(j.dump(), "application/json");
    }
    std::string ref_path;
    for (int64_t best = -1, i = 0;; ++i) {
      CatFile c;
      if (!cat_.Get(i, c)) break;
      if (c.derived || i == id || c.channel != f.channel || c.stream != f.stream) continue;
      if (c.verdict.empty())
        c.verdict = media::VerdictName(media::JudgeFile(c.path, (c.end - c.start) / 1000.0, {}).verdict);
      if (c.verdict != "ok") continue;
      int64_t d = std::llabs(c.start - f.start);
      if (best < 0 || d < best) {
        best = d;
        ref_path = c.path;
      }
    }
    recover::Reference ref;
    std::string err;
    if (ref_path.empty() || !recover::LoadReference(ref_path, &ref, &err)) {
      j["error"] = ref_path.empty() ? "no healthy recording of this stream to rebuild it with" : err;
      res.status = 422;
      return res.set_content(j.dump(), "application/json");
    }
    std::error_code ec;
    const std::string dir = opt_.out + "/recovered";
    std::filesystem::create_directories(dir, ec);
    const std::string out = dir + "/" + std::filesystem::path(f.path).filename().string();
    recover::RecoverOptions ro;
    ro.start_ms = f.start;
    recover::RecoverResult r = recover::RecoverFile(f.path, ref, out, ro);
    if (r.outcome != recover::Outcome::kRecovered && !std::filesystem::is_regular_file(out, ec)) {
      j["error"] = r.reason;
      res.status = 422;
      return res.set_content(j.dump(), "application/json");
    }
    CatFile copy = f;
    copy.path = out;
    media::MediaFacts facts = media::JudgeFile(out, 0, {});
    copy.verdict = media::VerdictName(facts.verdict);
    copy.playable_s = facts.playable_s;
    copy.bytes = facts.bytes;
    j["id"] = cat_.AddRebuilt(id, copy);
    j["seconds"] = facts.playable_s;
    res.set_content(j.dump(), "application/json");
  }

  ServeOptions opt_;
  Catalogue cat_;
  ThumbCache thumbs_;
  Exports exports_;
  httplib::Server srv_;
  std::string token_, cookie_;
  std::string launch_dir_;  // the private folder of the page that opened the browser
  std::vector<std::string> hosts_;
  int port_ = 0;
  std::mutex stop_m_, rebuild_m_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
};

}  // namespace

bool IsLoopback(const std::string& address) {
  if (address == "localhost" || address == "::1") return true;
  in_addr a4;
  if (inet_pton(AF_INET, address.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  return false;
}

int RunServe(const ServeOptions& opt) {
  // Each thumbnail decodes and scales a picture in blocks freed at once; with
  // a thread per connection, an allocator arena per thread would keep such
  // blocks of every thread and the memory would grow with the clients, not
  // with the cache. A few arenas shared by all keep it within the bound.
  mallopt(M_ARENA_MAX, 2);
  Service s(opt);
  return s.Run();
}

}  // namespace kwfs
