// kwfs serve, end to end: the program serves a generated tree on a loopback
// port and the tests speak HTTP to it. What it refuses (no token, another
// Host, ids that are no file of the walk, paths), range requests, many
// clients beside a slow one, the thumbnails' memory bound, rebuilding a
// no-index file into --out, the progress as server-sent events, exported
// bundles and their viewer, and a clean stop on SIGINT.
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Recgen.h"
#include "scan/RecordingWalk.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const int64_t kT0 = recgen::UtcMs(2020, 3, 5, 14, 0, 0);

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Everything below a folder: relative path, size and modification time.
std::set<std::string> Listing(const std::string& root) {
  std::set<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st;
    lstat(e.path().c_str(), &st);
    out.insert(fs::relative(e.path(), root).string() + " " + std::to_string(st.st_size) + " " +
               std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
  }
  return out;
}

// `kwfs serve` as a child process; its address read from the first line of
// its standard output (a bounded wait), stopped with SIGINT at the end.
class Server {
 public:
  // `exe`: kwfs, which hands the command to the media program (with the
  // walk done ahead), or the media program itself.
  explicit Server(std::vector<std::string> args, const char* exe = KWFS_EXE) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(exe));
      argv.push_back(const_cast<char*>("serve"));
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe, argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0 || read(out_, &c, 1) != 1) break;
      line += c;
    }
    // http://127.0.0.1:PORT/?token=TOKEN
    size_t colon = line.find(':', 7), slash = line.find('/', 8), eq = line.find("token=");
    if (colon == std::string::npos || slash == std::string::npos || eq == std::string::npos) return;
    url = line.substr(0, line.size() - 1);
    port = std::stoi(line.substr(colon + 1, slash - colon - 1));
    token = line.substr(eq + 6, line.size() - eq - 7);
  }
  ~Server() { Stop(); }

  // A signal (SIGINT: Ctrl-C), then the exit status (bounded: the server
  // stops by itself).
  int Stop(int sig = SIGINT) {
    if (pid_ <= 0) return status_;
    kill(pid_, sig);
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    char buf[4096];
    ssize_t n;
    while ((n = read(err_, buf, sizeof buf)) > 0) err.append(buf, (size_t)n);
    close(out_);
    close(err_);
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return status_;
  }

  // Holds the process still (SIGSTOP) or lets it go on (SIGCONT).
  void Pause(bool paused) const { kill(pid_, paused ? SIGSTOP : SIGCONT); }

  httplib::Client Client(bool with_token = true) const {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(10);
    c.set_read_timeout(60);
    if (with_token) c.set_default_headers({{"X-Kwfs-Token", token}});
    return c;
  }

  // The resident memory of the server, in KiB.
  long RssKiB() const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(f, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }

  nlohmann::json Json(const std::string& path) const {
    auto r = Client().Get(path.c_str());
    return r && r->status == 200 ? nlohmann::json::parse(r->body) : nlohmann::json();
  }

  // Starts an export from the page's request `body` and waits (bounded by
  // the polls) until it is no longer running; its last status, or an
  // "error" when it did not start.
  nlohmann::json Export(const std::string& body) const {
    auto started = Client().Post("/api/export", body, "application/json");
    if (!started || started->status != 200) return {{"state", "not started"}, {"error", started ? started->body : ""}};
    nlohmann::json st;
    for (int i = 0; i < 3000; ++i) {
      st = Json("/api/export");
      if (st["state"] != "running") break;
      pollfd none{-1, 0, 0};
      poll(&none, 0, 20);
    }
    return st;
  }

  // Waits (bounded by the polls) until the walk and the check are done.
  nlohmann::json WaitDone() const {
    nlohmann::json j;
    for (int i = 0; i < 2000; ++i) {
      j = Json("/api/streams");
      if (!j.is_null() && j["status"]["phase"] == "done") break;
      pollfd none{-1, 0, 0};
      poll(&none, 0, 20);
    }
    return j;
  }

  std::string url, token, err;
  int port = 0;

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1, status_ = -1;
};

// One tree for the suite: channel 1 stream 1, four one-minute files with a
// keyframe every 2 s, the third cut as a power cut leaves it (no index); a
// large file with a recording name for the slow reader.
class Serve : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("serve");
    root_ = (*dir_ / "disk1");
    for (int m = 0; m < 4; ++m) {
      recgen::Recording r;
      r.start_ms = kT0 + m * 60000;
      r.duration_s = 60;
      std::string path = root_ + "/" + recgen::RecordingName(1, 1, r.start_ms, 60, m == 1 ? 'A' : 'T', true);
      fs::create_directories(fs::path(path).parent_path());
      ASSERT_TRUE(recgen::WriteRecording(path, r));
      if (m == 2) {
        ASSERT_TRUE(recgen::CutAt(path, fs::file_size(path) * 3 / 4));
      }
    }
    std::string big = root_ + "/" + recgen::RecordingName(2, 1, kT0, 60, 'T', true);
    fs::create_directories(fs::path(big).parent_path());
    std::ofstream(big, std::ios::binary) << std::string(16 << 20, 'k');
  }
  static void TearDownTestSuite() { delete dir_; }

  // The id of the first file of stream `name` whose path ends so.
  static int64_t IdOf(const nlohmann::json& streams, const std::string& name, size_t index) {
    for (auto& s : streams["streams"])
      if (s["name"] == name) return s["files"][index][0];
    return -1;
  }

  static TempDir* dir_;
  static std::string root_;
};
TempDir* Serve::dir_;
std::string Serve::root_;

TEST_F(Serve, EveryRequestNeedsTheTokenAndOurHost) {
  Server s({root_, "--out", *dir_ / "out"});
  ASSERT_GT(s.port, 0) << s.err;
  const std::string host = "127.0.0.1:" + std::to_string(s.port);
  struct Case {
    const char* name;
    httplib::Headers headers;
    const char* path;
    int status;
  } cases[] = {
      {"no token", {}, "/api/status", 403},
      {"no token, a recording", {}, "/file/0", 403},
      {"a wrong token", {{"X-Kwfs-Token", std::string(32, '0')}}, "/api/status", 403},
      {"a token one character short", {{"X-Kwfs-Token", s.token.substr(1)}}, "/api/status", 403},
      {"a wrong token in the query", {}, "/?token=00000000000000000000000000000000", 403},
      {"another site's name for us",
       {{"X-Kwfs-Token", s.token}, {"Host", "evil.example:" + std::to_string(s.port)}},
       "/api/status",
       403},
      {"our address on another port", {{"X-Kwfs-Token", s.token}, {"Host", "127.0.0.1:1"}}, "/api/status", 403},
      {"the token in a header", {{"X-Kwfs-Token", s.token}}, "/api/status", 200},
      {"localhost", {{"X-Kwfs-Token", s.token}, {"Host", "localhost:" + std::to_string(s.port)}}, "/api/status", 200},
      {"the token in the cookie", {{"Cookie", "a=b; kwfs_token_" + std::to_string(s.port) + "=" + s.token}}, "/", 200},
      {"the cookie of another port", {{"Cookie", "kwfs_token_1=" + s.token}}, "/", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Client cl = s.Client(false);
    auto r = cl.Get(c.path, c.headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    // The policy goes with every answer, refusals included.
    EXPECT_EQ(r->get_header_value("Content-Security-Policy").rfind("default-src 'none'; script-src 'self';", 0), 0u);
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
    if (c.status == 403) {
      EXPECT_EQ(r->body.find("\"phase\""), std::string::npos);
    }
  }
  // The address printed: a cookie that scripts cannot read, and the bare
  // address without the token.
  httplib::Client cl = s.Client(false);
  auto r = cl.Get(("/?token=" + s.token).c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(r->get_header_value("Location"), "/");
  EXPECT_EQ(r->get_header_value("Set-Cookie"),
            "kwfs_token_" + std::to_string(s.port) + "=" + s.token + "; HttpOnly; SameSite=Strict; Path=/");
  EXPECT_EQ(s.url, "http://" + host + "/?token=" + s.token);
  EXPECT_EQ(s.token.size(), 32u);
  EXPECT_EQ(s.token.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The page loads its own files only.
  auto page = s.Client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body.find("http"), std::string::npos) << "no external resource";
  EXPECT_EQ(s.Stop(), 0) << s.err;
  EXPECT_NE(s.err.find("kwfs: stopped"), std::string::npos) << s.err;
}

TEST_F(Serve, RangesOfARecording) {
  Server s({root_, "--out", *dir_ / "out"});
  ASSERT_GT(s.port, 0) << s.err;
  nlohmann::json streams = s.WaitDone();
  int64_t id = IdOf(streams, "C01S01", 0);
  ASSERT_GE(id, 0);
  std::string path = root_ + "/" + recgen::RecordingName(1, 1, kT0, 60, 'T', true);
  std::string bytes = ReadAll(path);
  const size_t size = bytes.size();
  const std::string url = "/file/" + std::to_string(id);
  httplib::Client cl = s.Client();
  auto whole = cl.Get(url.c_str());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, bytes);
  const std::string etag = whole->get_header_value("ETag");
  EXPECT_FALSE(etag.empty());
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
    std::string range;  // Content-Range expected; "" for none
    size_t from, length;
  } cases[] = {
      {"the first 100 bytes", {{"Range", "bytes=0-99"}}, 206, "bytes 0-99/" + std::to_string(size), 0, 100},
      {"from an offset to the end",
       {{"Range", "bytes=1000-"}},
       206,
       "bytes 1000-" + std::to_string(size - 1) + "/" + std::to_string(size),
       1000,
       size - 1000},
      {"the last 10 bytes",
       {{"Range", "bytes=-10"}},
       206,
       "bytes " + std::to_string(size - 10) + "-" + std::to_string(size - 1) + "/" + std::to_string(size),
       size - 10,
       10},
      {"an end past the file's",
       {{"Range", "bytes=10-99999999"}},
       206,
       "bytes 10-" + std::to_string(size - 1) + "/" + std::to_string(size),
       10,
       size - 10},
      {"a start past the end",
       {{"Range", "bytes=" + std::to_string(size) + "-"}},
       416,
       "bytes */" + std::to_string(size),
       0,
       0},
      {"If-Range with the ETag",
       {{"Range", "bytes=0-9"}, {"If-Range", etag}},
       206,
       "bytes 0-9/" + std::to_string(size),
       0,
       10},
      {"If-Range with another validator", {{"Range", "bytes=0-9"}, {"If-Range", "\"other\""}}, 200, "", 0, size},
      {"several ranges: the whole file", {{"Range", "bytes=0-9,20-29"}}, 200, "", 0, size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = cl.Get(url.c_str(), c.headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->get_header_value("Content-Range"), c.range);
    if (c.status != 416) {
      EXPECT_EQ(r->body, bytes.substr(c.from, c.length));
    }
  }
  auto head = cl.Head(url.c_str());
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(size));
  EXPECT_EQ(head->get_header_value("Accept-Ranges"), "bytes");
  EXPECT_TRUE(head->body.empty());
}

// Only files of the walk, by id: no form of a path in a request is opened.
// The sentinel is a FIFO outside the tree: opening it for reading would
// block the server, and a writer would find a reader.
TEST_F(Serve, NoPathOfARequestIsOpened) {
  std::string fifo = *dir_ / "sentinel";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
  Server s({root_, "--out", *dir_ / "out"});
  ASSERT_GT(s.port, 0) << s.err;
  s.WaitDone();
  httplib::Client cl = s.Client();
  const std::string rec = fs::absolute(root_ + "/" + recgen::RecordingName(1, 1, kT0, 60, 'T', true)).string();
  const char* esc = "%2e%2e%2f%2e%2e%2f";
  for (const std::string& path : std::vector<std::string>{
           "/file/999999", "/file/-1", "/file/1e3", "/file/0x1", "/file/ 1", "/file/", "/thumb/999999", "/file" + fifo,
           "/file/0/.." + fifo, "/file/" + std::string(esc) + "sentinel", fifo, rec, "/file/" + rec,
           "/file?path=" + fifo, "/thumb/0/../.." + fifo, "/assets/../../../" + fifo, "/file/99999999999999999999"}) {
    SCOPED_TRACE(path);
    auto r = cl.Get(path.c_str());
    ASSERT_TRUE(r) << "no answer";
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->body.find("kkkk"), std::string::npos);
  }
  auto post = cl.Post("/api/recover/999999");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 404);
  int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  EXPECT_EQ(w, -1) << "the server opened the FIFO";
  EXPECT_EQ(errno, ENXIO);
  if (w >= 0) close(w);
}

// A client that asks for a large recording and never reads it holds one
// connection; 31 others at once get every answer.
TEST_F(Serve, ManyClientsBesideASlowOne) {
  Server s({root_, "--out", *dir_ / "out"});
  ASSERT_GT(s.port, 0) << s.err;
  nlohmann::json streams = s.WaitDone();
  int64_t big = IdOf(streams, "C02S01", 0), small = IdOf(streams, "C01S01", 0);
  ASSERT_GE(big, 0);
  int slow = socket(AF_INET, SOCK_STREAM, 0);
  int tiny = 1024;
  setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)s.port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(slow, (sockaddr*)&a, sizeof a), 0);
  std::string req = "GET /file/" + std::to_string(big) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port) +
                    "\r\nX-Kwfs-Token: " + s.token + "\r\n\r\n";
  ASSERT_EQ(send(slow, req.data(), req.size(), 0), (ssize_t)req.size());
  char first[64];
  ASSERT_GT(recv(slow, first, sizeof first, 0), 0);  // the answer has begun; the rest waits on us
  std::vector<std::future<int>> clients;
  for (int c = 0; c < 31; ++c)
    clients.push_back(std::async(std::launch::async, [&s, small] {
      httplib::Client cl = s.Client();
      int ok = 0;
      for (int i = 0; i < 10; ++i) {
        auto st = cl.Get("/api/status");
        auto r = cl.Get(("/file/" + std::to_string(small)).c_str(), {{"Range", "bytes=0-4095"}});
        ok += st && st->status == 200 && r && r->status == 206 && r->body.size() == 4096;
      }
      return ok;
    }));
  for (auto& f : clients) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(f.get(), 10);
  }
  close(slow);
}

// Connections that arrive together wait in the system's queue until the
// server takes them: with the server held still, every one of 64 connects
// completes (a short queue drops the rest, which then retry only after a
// second), and once it goes on each is answered.
TEST_F(Serve, ConnectionsArrivingTogetherAllGetIn) {
  Server s({root_, "--out", *dir_ / "out"});
  ASSERT_GT(s.port, 0) << s.err;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)s.port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  s.Pause(true);
  std::vector<pollfd> conns;
  for (int c = 0; c < 64; ++c) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    int r = connect(fd, (sockaddr*)&a, sizeof a);
    ASSERT_TRUE(r == 0 || errno == EINPROGRESS) << strerror(errno);
    conns.push_back({fd, POLLOUT, 0});
  }
  // A connect completes when the system's handshake does, whatever the
  // held process; one the queue dropped would not complete while it is held.
  size_t done = 0;
  for (int i = 0; i < 100 && done < conns.size(); ++i) {
    poll(conns.data(), conns.size(), 50);
    done = (size_t)std::count_if(conns.begin(), conns.end(), [](const pollfd& p) { return p.revents & POLLOUT; });
  }
  s.Pause(false);
  EXPECT_EQ(done, conns.size());
  const std::string req = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port) +
                          "\r\nX-Kwfs-Token: " + s.token + "\r\nConnection: close\r\n\r\n";
  int answered = 0;
  for (pollfd& p : conns) {
    int flags = fcntl(p.fd, F_GETFL);
    fcntl(p.fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval tv{60, 0};
    setsockopt(p.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char head[13] = {};
    if (send(p.fd, req.data(), req.size(), MSG_NOSIGNAL) == (ssize_t)req.size() &&
        recv(p.fd, head, sizeof head - 1, MSG_WAITALL) == (ssize_t)sizeof head - 1 &&
        std::string(head) == "HTTP/1.1 200")
      ++answered;
    close(p.fd);
  }
  EXPECT_EQ(answered, 64);
}

// Thumbnails of 10,000 different moments, larger than the source so that
// the cache overflows its bound of 1 MiB many times: the cache stays within
// it, and the server's memory stops growing once the cache is full.
TEST_F(Serve, ThumbnailsStayWithinTheirBound) {
  Server s({root_, "--out", *dir_ / "out", "--cache-mb", "1"});
  ASSERT_GT(s.port, 0) << s.err;
  nlohmann::json streams = s.WaitDone();
  std::vector<int64_t> ids;
  for (auto& f : streams["streams"][0]["files"])
    if (f[4] == "ok") ids.push_back(f[0]);
  ASSERT_EQ(ids.size(), 3u);
  auto ask = [&](int from, int to) {
    std::vector<std::future<int>> parts;
    for (int p = 0; p < 4; ++p)
      parts.push_back(std::async(std::launch::async, [&, p] {
        httplib::Client cl = s.Client();
        int ok = 0;
        for (int i = from + p; i < to; i += 4) {
          // Moments 47 ms apart, round the three files' three minutes.
          int64_t t = (int64_t)i * 47 % 180000;
          std::string u =
              "/thumb/" + std::to_string(ids[(size_t)(t / 60000)]) + "?w=640&t=" + std::to_string(t % 60000);
          auto r = cl.Get(u.c_str());
          ok += r && r->status == 200 && r->get_header_value("Content-Type") == "image/jpeg" &&
                r->body.compare(0, 2, "\xff\xd8") == 0;
        }
        return ok;
      }));
    int ok = 0;
    for (auto& f : parts) ok += f.get();
    return ok;
  };
  EXPECT_EQ(ask(0, 4000), 4000);  // every keyframe once: the cache is full
  long warm = s.RssKiB();
  EXPECT_EQ(ask(4000, 10000), 6000);
  long after = s.RssKiB();
  nlohmann::json st = s.Json("/api/status");
  EXPECT_LE(st["thumb_cache"]["bytes"].get<size_t>(), 1u << 20);
  EXPECT_GT(st["thumb_cache"]["entries"].get<size_t>(), 0u);
#if !defined(__SANITIZE_ADDRESS__)
  // (The address sanitizer keeps freed blocks aside: the resident size says
  // nothing there.)
  EXPECT_LT(after - warm, 8 * 1024) << "KiB grown after the cache was full";
#else
  (void)warm;
  (void)after;
#endif
}

TEST_F(Serve, ANoIndexFileIsRebuiltIntoOutAndPlays) {
  std::string out = *dir_ / "rebuilt";
  std::set<std::string> before = Listing(root_);
  Server s({root_, "--out", out});
  ASSERT_GT(s.port, 0) << s.err;
  nlohmann::json streams = s.WaitDone();
  auto files = streams["streams"][0]["files"];
  ASSERT_EQ(files[2][4], "no-index");
  EXPECT_EQ(files[1][3], "A");
  int64_t id = files[2][0];
  httplib::Client cl = s.Client();
  auto r = cl.Post(("/api/recover/" + std::to_string(id)).c_str());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  int64_t copy = nlohmann::json::parse(r->body)["id"];
  EXPECT_NE(copy, id);
  auto again = cl.Post(("/api/recover/" + std::to_string(id)).c_str());
  ASSERT_TRUE(again);
  EXPECT_EQ(nlohmann::json::parse(again->body)["id"], copy) << "rebuilt once";
  auto played = cl.Get(("/file/" + std::to_string(copy)).c_str());
  ASSERT_TRUE(played);
  EXPECT_EQ(played->status, 200);
  std::string rebuilt = out + "/recovered/" + recgen::RecordingName(1, 1, kT0 + 120000, 60, 'T');
  EXPECT_EQ(played->body, ReadAll(rebuilt));
  recgen::Stamps stamps = recgen::ReadStamps(rebuilt);
  ASSERT_TRUE(stamps.opened);
  ASSERT_FALSE(stamps.frames.empty());
  EXPECT_EQ(stamps.frames.front().stamp_ms, kT0 + 120000);
  EXPECT_EQ(s.Json("/api/streams")["streams"][0]["files"][2][7], copy);
  EXPECT_EQ(s.Stop(), 0);
  EXPECT_EQ(Listing(root_), before) << "nothing written into the tree";
}

TEST_F(Serve, StopsCleanlyOnEverySignalThatEndsIt) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    Server s({root_, "--out", *dir_ / "out"});
    ASSERT_GT(s.port, 0) << s.err;
    auto r = s.Client().Get("/api/status");
    ASSERT_TRUE(r);
    EXPECT_EQ(s.Stop(sig), 0) << s.err;
    EXPECT_NE(s.err.find("kwfs: stopped\n"), std::string::npos) << s.err;
    EXPECT_FALSE(s.Client().Get("/api/status")) << "still answering";
  }
}

// An address outside the loopback range is warned of before anything
// listens (a documentation address, which no host here has: nothing is
// ever listened on or sent).
TEST_F(Serve, AnAddressOutsideLoopbackIsWarnedOf) {
  Server far({root_, "--out", *dir_ / "out", "--bind", "192.0.2.1"});
  EXPECT_EQ(far.port, 0);
  EXPECT_EQ(far.Stop(), 2);
  EXPECT_NE(far.err.find("kwfs: warning: listening on 192.0.2.1: anyone who can reach it"), std::string::npos)
      << far.err;
  EXPECT_NE(far.err.find("kwfs: cannot listen on 192.0.2.1"), std::string::npos) << far.err;
  for (const char* loopback : {"127.0.0.1", "127.0.0.2"}) {
    Server s({root_, "--out", *dir_ / "out", "--bind", loopback});
    ASSERT_GT(s.port, 0) << s.err;
    EXPECT_EQ(s.url.rfind(std::string("http://") + loopback + ":", 0), 0u) << s.url;
    EXPECT_EQ(s.Stop(), 0);
    EXPECT_EQ(s.err.find("warning"), std::string::npos) << s.err;
  }
}

// Mark in and out, choose a stream, Export: a bundle in --out that
// `kwfs verify` passes, its files served by number; a window that is none
// is refused.
TEST_F(Serve, ExportFromThePageIsABundleThatVerifies) {
  std::string out = *dir_ / "exports";
  std::set<std::string> before = Listing(root_);
  Server s({root_, "--out", out});
  ASSERT_GT(s.port, 0) << s.err;
  s.WaitDone();
  httplib::Client cl = s.Client();
  auto bad = cl.Post("/api/export", R"({"channels": [1], "from": 5, "to": 5})", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 409);
  const std::string body = "{\"channels\": [1], \"streams\": [1], \"from\": " + std::to_string(kT0 + 10000) +
                           ", \"to\": " + std::to_string(kT0 + 170000) + "}";
  nlohmann::json st = s.Export(body);
  ASSERT_EQ(st["state"], "done") << st.dump();
  const std::string dir = st["dir"];
  EXPECT_EQ(dir.rfind(out + "/bundle-", 0), 0u) << dir;
  std::string verify = std::string("'") + KWFS_EXE + "' verify '" + dir + "' > /dev/null 2>&1";
  EXPECT_EQ(system(verify.c_str()), 0) << "kwfs verify " << dir;
  int64_t manifest = -1;
  for (auto& f : st["files"])
    if (f[1] == "manifest.json") manifest = f[0];
  ASSERT_GE(manifest, 0) << st.dump();
  auto m = cl.Get(("/exported/" + std::to_string(manifest)).c_str());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->status, 200);
  EXPECT_EQ(m->body, ReadAll(dir + "/manifest.json"));
  EXPECT_EQ(nlohmann::json::parse(m->body)["schema"], "kwfs-bundle/1");
  auto none = cl.Get("/exported/999");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);

  // The bundle by the names its viewer uses: the viewer under a policy
  // that admits its own script and style by their nonce and nothing
  // outside the server; its files with ranges.
  ASSERT_EQ(st["bundle"], 0) << st.dump();
  auto viewer = cl.Get("/bundle/0/index.html");
  ASSERT_TRUE(viewer);
  EXPECT_EQ(viewer->status, 200);
  EXPECT_EQ(viewer->body, ReadAll(dir + "/index.html"));
  const std::string policy = viewer->get_header_value("Content-Security-Policy");
  const size_t at = viewer->body.find("nonce=\"");
  ASSERT_NE(at, std::string::npos);
  const std::string nonce = viewer->body.substr(at + 7, viewer->body.find('"', at + 7) - at - 7);
  EXPECT_EQ(policy.rfind("default-src 'none'; script-src 'nonce-" + nonce + "'; style-src 'nonce-" + nonce + "';", 0),
            0u)
      << policy;
  EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
  EXPECT_EQ(viewer->get_header_value("X-Frame-Options"), "DENY");
  std::string media;
  for (auto& f : st["files"])
    if (f[1].get<std::string>().size() > 4 &&
        f[1].get<std::string>().rfind(".mp4") == f[1].get<std::string>().size() - 4)
      media = f[1];
  ASSERT_FALSE(media.empty()) << st.dump();
  auto part = cl.Get(("/bundle/0/" + media).c_str(), {{"Range", "bytes=0-7"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, ReadAll(dir + "/" + media).substr(0, 8));
  // Only names of the files written, in that bundle; the gate as everywhere.
  std::string fifo = *dir_ / "bundle-sentinel";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
  for (const std::string& path :
       std::vector<std::string>{"/bundle/1/index.html", "/bundle/-1/index.html", "/bundle/0/", "/bundle/0/./index.html",
                                "/bundle/0/media/../index.html", "/bundle/0/../../bundle-sentinel",
                                "/bundle/0/%2e%2e/%2e%2e/bundle-sentinel", "/bundle/0/" + fifo, "/bundle/0//index.html",
                                "/bundle/0/index.html.part"}) {
    SCOPED_TRACE(path);
    auto r = cl.Get(path.c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
  }
  auto gated = s.Client(false).Get("/bundle/0/index.html");
  ASSERT_TRUE(gated);
  EXPECT_EQ(gated->status, 403);
  int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  EXPECT_EQ(w, -1) << "the server opened the FIFO";
  if (w >= 0) close(w);
  EXPECT_EQ(s.Stop(), 0);
  EXPECT_EQ(Listing(root_), before) << "nothing written into the tree";
}

// The streams ticked on the page go as pairs: channels 1 and 2 with stream
// 1 ticked for channel 1 alone export channel 1 alone.
TEST_F(Serve, ExportTakesTheTickedStreamsOnly) {
  std::string out = *dir_ / "exports-pairs";
  Server s({root_, "--out", out});
  ASSERT_GT(s.port, 0) << s.err;
  s.WaitDone();
  const std::string body =
      "{\"channels\": [1, 2], \"streams\": [1], \"pairs\": [[1, 1]], \"from\": " + std::to_string(kT0 + 10000) +
      ", \"to\": " + std::to_string(kT0 + 50000) + "}";
  nlohmann::json st = s.Export(body);
  ASSERT_NE(st["state"], "running") << st.dump();
  nlohmann::json m = nlohmann::json::parse(ReadAll(st["dir"].get<std::string>() + "/manifest.json"), nullptr, false);
  ASSERT_TRUE(m.is_object()) << st.dump();
  ASSERT_FALSE(m["originals"].empty());
  for (auto& o : m["originals"]) EXPECT_NE(o["path"].get<std::string>().find("C01S01-"), std::string::npos) << o.dump();
  auto bad =
      s.Client().Post("/api/export", R"({"channels": [1], "pairs": [1], "from": 1, "to": 2})", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_NE(bad->status, 200);
  EXPECT_EQ(s.Stop(), 0);
}

// The walk's and the check's progress as server-sent events, behind the
// gate: status events whose counts never go back, the streams once the walk
// is done, and the stream ends with the check's completion.
TEST_F(Serve, ProgressArrivesAsEventsInOrder) {
  Server s({root_, "--out", *dir_ / "out"});
  ASSERT_GT(s.port, 0) << s.err;
  auto refused = s.Client(false).Get("/api/events");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->body.find("event:"), std::string::npos);
  for (int pass = 0; pass < 2; ++pass) {  // while the check runs, then once it is done
    SCOPED_TRACE(pass ? "after the check" : "from the start");
    std::string body;
    httplib::Client cl = s.Client();
    auto r = cl.Get("/api/events", [&](const char* data, size_t n) {
      body.append(data, n);
      return true;
    });
    ASSERT_TRUE(r) << "the stream did not end";
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type").rfind("text/event-stream", 0), 0u);
    std::vector<std::pair<std::string, nlohmann::json>> events;
    std::istringstream in(body);
    std::string line, name;
    while (std::getline(in, line)) {
      if (line.rfind("event: ", 0) == 0) name = line.substr(7);
      if (line.rfind("data: ", 0) == 0) events.emplace_back(name, nlohmann::json::parse(line.substr(6)));
    }
    ASSERT_GE(events.size(), 3u) << body;
    EXPECT_EQ(events.back().first, "done");
    const std::vector<std::string> order = {"scan", "check", "done"};
    size_t phase = 0, checked = 0, found = 0;
    bool streams = false;
    for (size_t i = 0; i + 1 < events.size(); ++i) {
      auto& [what, j] = events[i];
      ASSERT_TRUE(what == "status" || what == "streams") << what;
      const nlohmann::json& st = what == "status" ? j : j["status"];
      size_t at = std::find(order.begin(), order.end(), st["phase"].get<std::string>()) - order.begin();
      ASSERT_LT(at, order.size());
      EXPECT_GE(at, phase) << st.dump();
      EXPECT_GE(st["checked"].get<size_t>(), checked);
      EXPECT_GE(st["found"].get<size_t>(), found);
      phase = at, checked = st["checked"], found = st["found"];
      if (what == "streams") {
        EXPECT_NE(st["phase"], "scan");
        streams = true;
      }
    }
    EXPECT_TRUE(streams);
    // The last streams document is the one the server gives when asked.
    auto last = std::find_if(events.rbegin(), events.rend(), [](auto& e) { return e.first == "streams"; });
    ASSERT_NE(last, events.rend());
    EXPECT_EQ(last->second["status"]["phase"], "done");
    EXPECT_EQ(last->second["streams"], s.Json("/api/streams")["streams"]);
    EXPECT_EQ(checked, found);
    EXPECT_EQ(found, 5u);
  }
  EXPECT_EQ(s.Stop(), 0) << s.err;
}

// The serve page's timeline is the report page's: the script served is the
// one inlined into the report.
TEST_F(Serve, TheTimelineIsTheReportPages) {
  Server s({root_, "--out", *dir_ / "out"});
  ASSERT_GT(s.port, 0) << s.err;
  auto js = s.Client().Get("/assets/timeline.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->status, 200);
  EXPECT_EQ(js->get_header_value("Content-Type").rfind("text/javascript", 0), 0u);
  EXPECT_NE(js->body.find("KwfsTimeline"), std::string::npos);
  auto page = s.Client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("<script src=\"/assets/timeline.js\""), std::string::npos);
  const std::string html = *dir_ / "report.html";
  std::string cmd = std::string("'") + KWFS_EXE + "' scan '" + root_ + "' --html '" + html + "' > /dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0);
  EXPECT_NE(ReadAll(html).find(js->body), std::string::npos) << "the report inlines the same module";
  EXPECT_EQ(s.Stop(), 0);
}

// The walk done beside the media program's start is the walk the server
// does itself: the same files with the same ids, the same warnings (a FIFO
// under a recording name, a name of no recording), with a selection too; a
// walk named in the environment that is not the server's own is ignored.
TEST(ServeWalk, TheWalkDoneAheadIsTheServersOwn) {
  TempDir dir("serve-walk");
  const std::string root = dir / "disk1";
  for (int ch = 1; ch <= 3; ++ch)
    for (int m = 0; m < 3; ++m) {
      recgen::Recording r;
      r.start_ms = kT0 + m * 60000;
      r.duration_s = 2;
      std::string path = root + "/" + recgen::RecordingName(ch, 1, r.start_ms, 60, m == 1 ? 'M' : 'T', true);
      fs::create_directories(fs::path(path).parent_path());
      ASSERT_TRUE(recgen::WriteRecording(path, r));
    }
  const std::string fifo = root + "/" + recgen::RecordingName(2, 1, kT0 + 10 * 60000, 60, 'T', true);
  fs::create_directories(fs::path(fifo).parent_path());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(root + "/notes.txt") << "x";
  auto streams = [](const Server& s) {
    nlohmann::json j = s.WaitDone();
    return std::make_pair(j["streams"], j["status"]);
  };
  for (std::vector<std::string> sel : {std::vector<std::string>{}, {"--channel", "1,3"}}) {
    std::vector<std::string> args = {root, "--out", dir / "out"};
    args.insert(args.end(), sel.begin(), sel.end());
    Server ahead(args), here(args, KWFS_MEDIA_EXE);
    ASSERT_GT(ahead.port, 0) << ahead.err;
    ASSERT_GT(here.port, 0) << here.err;
    auto [a, as] = streams(ahead);
    auto [h, hs] = streams(here);
    EXPECT_EQ(as["walk"], "ahead");
    EXPECT_EQ(hs["walk"], "here");
    EXPECT_EQ(a, h);
    EXPECT_EQ(as["warnings"], hs["warnings"]);
    EXPECT_EQ(a.size(), sel.empty() ? 3u : 2u);
    size_t files = 0;
    for (auto& st : a) files += st["files"].size();
    EXPECT_EQ(files, sel.empty() ? 9u : 6u);
  }
  EXPECT_NE(streams(Server({root, "--out", dir / "out"})).second["warnings"].dump().find(fifo), std::string::npos);
  // Named from elsewhere: a file of this process's and no child of the
  // server's, an fd that is not open, a text that is no fd.
  int own = open((dir / "forged").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(own, 0);
  ASSERT_EQ(write(own, "KWFSWALK", 8), 8);
  for (std::string forged :
       {std::to_string(own) + "," + std::to_string(getpid()), std::string("900,1"), std::string("x")}) {
    setenv("KWFS_WALK_AHEAD", forged.c_str(), 1);
    Server s({root, "--out", dir / "out"}, KWFS_MEDIA_EXE);
    unsetenv("KWFS_WALK_AHEAD");
    ASSERT_GT(s.port, 0) << s.err;
    auto [f, fs_] = streams(s);
    EXPECT_EQ(fs_["walk"], "here") << forged;
    size_t files = 0;
    for (auto& st : f) files += st["files"].size();
    EXPECT_EQ(files, 9u) << forged;
  }
  close(own);
}

// A walk file read back whole gives the walk; cut anywhere, or from another
// tree, it is refused, and nothing is read past its end.
TEST(ServeWalk, AWalkFileCutShortIsRefused) {
  TempDir dir("serve-walk-file");
  const std::string root = dir / "disk1";
  for (int ch = 1; ch <= 2; ++ch)
    for (int m = 0; m < 4; ++m) {
      std::string path = root + "/" + recgen::RecordingName(ch, 1, kT0 + m * 60000, 60, 'T', true);
      fs::create_directories(fs::path(path).parent_path());
      std::ofstream(path) << "x";
    }
  int whole = memfd_create("walk", MFD_CLOEXEC);
  ASSERT_GE(whole, 0);
  ASSERT_TRUE(kwfs::WalkIntoFile(whole, {root}));
  std::string bytes((size_t)lseek(whole, 0, SEEK_END), '\0');
  ASSERT_EQ(pread(whole, bytes.data(), bytes.size(), 0), (ssize_t)bytes.size());
  close(whole);
  auto all = [](int, int) { return true; };
  // The file `content` as a walk ahead whose process ended well.
  auto take = [&](const std::string& content, const std::vector<std::string>& roots, kwfs::WalkBatch& out) {
    kwfs::WalkAhead a;
    a.fd = memfd_create("walk", MFD_CLOEXEC);
    if (a.fd < 0 || write(a.fd, content.data(), content.size()) != (ssize_t)content.size()) return false;
    a.pid = fork();
    if (a.pid == 0) _exit(0);
    return kwfs::TakeWalkAhead(a, roots, all, out);
  };
  kwfs::WalkBatch got;
  ASSERT_TRUE(take(bytes, {root}, got));
  ASSERT_EQ(got.files.size(), 8u);
  std::set<std::string> names;
  for (const kwfs::WalkedFile& f : got.files) names.insert(*f.folder + "/" + std::string(f.name, f.name_len));
  std::set<std::string> want;
  kwfs::WalkRecordings({root}, all, [&](kwfs::WalkBatch& b) {
    for (const kwfs::WalkedFile& f : b.files) want.insert(*f.folder + "/" + std::string(f.name, f.name_len));
  });
  EXPECT_EQ(names, want);
  for (size_t cut = 0; cut < bytes.size(); cut += cut < 64 ? 1 : 5) {
    kwfs::WalkBatch b;
    EXPECT_FALSE(take(bytes.substr(0, cut), {root}, b)) << cut;
  }
  kwfs::WalkBatch other;
  EXPECT_FALSE(take(bytes, {root + "/"}, other));
  EXPECT_FALSE(take(bytes, {root, root}, other));
  // A process that did not end well gives nothing, whatever its file.
  kwfs::WalkAhead failed;
  failed.fd = memfd_create("walk", MFD_CLOEXEC);
  ASSERT_EQ(write(failed.fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
  failed.pid = fork();
  if (failed.pid == 0) _exit(1);
  EXPECT_FALSE(kwfs::TakeWalkAhead(failed, {root}, all, other));
}

// A port already served is refused, never shared: a second server there
// would take some of the first one's connections.
TEST_F(Serve, APortInUseIsRefused) {
  Server first({root_, "--out", *dir_ / "out"});
  ASSERT_GT(first.port, 0) << first.err;
  Server second({root_, "--out", *dir_ / "out", "--port", std::to_string(first.port)});
  EXPECT_EQ(second.port, 0);
  EXPECT_EQ(second.Stop(), 2);
  EXPECT_NE(second.err.find("cannot listen"), std::string::npos) << second.err;
  EXPECT_EQ(first.Json("/api/status").is_null(), false);
}

TEST_F(Serve, OutInsideARootIsRefused) {
  Server s({root_, "--out", root_ + "/exports"});
  EXPECT_EQ(s.port, 0);
  EXPECT_EQ(s.Stop(), 1);
  EXPECT_NE(s.err.find("--out"), std::string::npos) << s.err;
  EXPECT_FALSE(fs::exists(root_ + "/exports"));
}

}  // namespace

// --open hands the browser a private page that sends it on, never the
// address itself: a command line is visible to every user of the machine.
// The page is the user's alone and goes when the server stops.
TEST_F(Serve, OpenGivesTheBrowserNoTokenOnItsCommandLine) {
  fs::path bin = *dir_ / "open-bin", seen = *dir_ / "open-seen", runtime = *dir_ / "open-runtime";
  fs::create_directories(bin);
  fs::create_directories(seen);
  fs::create_directories(runtime);
  {
    std::ofstream s(bin / "xdg-open");
    s << "#!/bin/sh\n"
      << "printf '%s\\n' \"$@\" > " << seen << "/args.part\n"
      << "cat \"$1\" > " << seen << "/page\n"
      << "stat -c %a \"$1\" > " << seen << "/mode\n"
      << "stat -c %a \"$(dirname \"$1\")\" > " << seen << "/dirmode\n"
      << "mv " << seen << "/args.part " << seen << "/args\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  Server s({root_, "--out", *dir_ / "out", "--open"});
  setenv("PATH", old_path.c_str(), 1);
  unsetenv("XDG_RUNTIME_DIR");
  ASSERT_GT(s.port, 0) << s.err;
  for (int i = 0; i < 3000 && !fs::exists(seen / "args"); ++i) {
    pollfd none{-1, 0, 0};
    poll(&none, 0, 10);
  }
  ASSERT_TRUE(fs::exists(seen / "args")) << "xdg-open was not run";
  std::string args = ReadAll((seen / "args").string());
  EXPECT_EQ(args.find(s.token), std::string::npos) << args;
  EXPECT_EQ(args.rfind(runtime.string(), 0), 0u) << args;
  EXPECT_NE(ReadAll((seen / "page").string()).find(s.url), std::string::npos);
  EXPECT_EQ(ReadAll((seen / "mode").string()), "600\n");
  EXPECT_EQ(ReadAll((seen / "dirmode").string()), "700\n");
  EXPECT_EQ(s.Stop(), 0) << s.err;
  EXPECT_TRUE(fs::is_empty(runtime)) << "the page outlived the server";
}
