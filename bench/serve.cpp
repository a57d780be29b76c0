// kwfs serve against its peers, in the same run:
// - a thumbnail of a 1080p H.264 moment (the keyframe at or before it,
//   decoded, scaled, encoded as JPEG; the cache left out) against
//   `ffmpeg -ss T -i F -frames:v 1 -f image2 out.jpg` as a process, and
//   against the bare libav decode of that keyframe in-process;
// - a recording served by 1 MiB ranges from the page cache, with 1 and 16
//   clients, against nginx serving the same file on loopback;
// - the page's first whole timeline (the walk done, every stream's files
//   fetched) of a tree of 100,000 files against `kwfs scan --json`.
//
//   bench_serve [--benchmark_... flags]
//
// It makes what it needs in a temporary folder first (a 1080p recording, a
// 64 MiB file, a tree of 100,000 empty recordings: about half a minute), and
// runs `kwfs serve` and nginx as child processes on 127.0.0.1 only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "Recgen.h"
#include "serve/Thumbs.h"

namespace fs = std::filesystem;

namespace {

std::string g_dir, g_video, g_big, g_tree;
constexpr int64_t kMoment = 7300;  // ms into the recording: between keyframes

// A child process with its standard output on a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;
  std::string first_line;
  void Start(std::vector<std::string> args, bool read_line) {
    int p[2];
    if (pipe(p) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(p[1], 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(p[1]);
    out = p[0];
    char c;
    while (read_line) {
      pollfd fd{out, POLLIN, 0};
      if (poll(&fd, 1, 60000) <= 0 || read(out, &c, 1) != 1 || c == '\n') break;
      first_line += c;
    }
  }
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGINT);
    waitpid(pid, nullptr, 0);
    close(out);
    pid = -1;
  }
};

struct Kwfs {
  Child child;
  int port = 0;
  std::string token;
  void Start(const std::string& root) {
    child.Start({KWFS_EXE, "serve", root, "--out", g_dir + "/out"}, true);
    const std::string& l = child.first_line;
    size_t colon = l.find(':', 7), slash = l.find('/', 8), eq = l.find("token=");
    if (colon == std::string::npos || slash == std::string::npos || eq == std::string::npos) return;
    port = std::stoi(l.substr(colon + 1, slash - colon - 1));
    token = l.substr(eq + 6);
  }
};

Kwfs g_kwfs;
Child g_nginx;
int g_nginx_port = 0;
int64_t g_big_id = -1;

void Thumb(benchmark::State& state) {
  kwfs::ThumbCache none(0);  // nothing kept: every call decodes
  std::string jpeg, err;
  for (auto _ : state) {
    if (!kwfs::MakeThumb(none, 0, g_video, kMoment, 160, jpeg, err)) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(jpeg.data());
  }
}

// The least any thumbnail costs: open, seek to the keyframe, decode it.
void BareDecode(benchmark::State& state) {
  for (auto _ : state) {
    AVFormatContext* ic = nullptr;
    avformat_open_input(&ic, g_video.c_str(), nullptr, nullptr);
    int vi = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVStream* st = ic->streams[vi];
    av_seek_frame(ic, vi, av_rescale_q(kMoment, AVRational{1, 1000}, st->time_base), AVSEEK_FLAG_BACKWARD);
    AVPacket* p = av_packet_alloc();
    while (av_read_frame(ic, p) >= 0 && !(p->stream_index == vi && (p->flags & AV_PKT_FLAG_KEY))) av_packet_unref(p);
    const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(dec);
    avcodec_parameters_to_context(c, st->codecpar);
    c->thread_count = 1;
    avcodec_open2(c, dec, nullptr);
    AVFrame* f = av_frame_alloc();
    avcodec_send_packet(c, p);
    avcodec_send_packet(c, nullptr);
    benchmark::DoNotOptimize(avcodec_receive_frame(c, f));
    av_frame_free(&f);
    avcodec_free_context(&c);
    av_packet_free(&p);
    avformat_close_input(&ic);
  }
}

void FfmpegProcess(benchmark::State& state) {
  char ss[32];
  snprintf(ss, sizeof ss, "%.3f", kMoment / 1000.0);
  std::string cmd = "ffmpeg -nostdin -v quiet -y -ss " + std::string(ss) + " -i '" + g_video +
                    "' -frames:v 1 -f image2 '" + g_dir + "/out.jpg'";
  for (auto _ : state)
    if (system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
}

// 1 MiB ranges of the 64 MiB file, each client on its own connection.
void Ranges(benchmark::State& state, bool ours) {
  const int clients = (int)state.range(0);
  const int port = ours ? g_kwfs.port : g_nginx_port;
  const std::string path = ours ? "/file/" + std::to_string(g_big_id) : "/big.bin";
  constexpr int kPerClient = 64;
  std::atomic<int64_t> bytes{0};
  for (auto _ : state) {
    std::vector<std::thread> ts;
    for (int c = 0; c < clients; ++c)
      ts.emplace_back([&, c] {
        httplib::Client cl("127.0.0.1", port);
        cl.set_keep_alive(true);
        if (ours) cl.set_default_headers({{"X-Kwfs-Token", g_kwfs.token}});
        for (int i = 0; i < kPerClient; ++i) {
          int64_t at = (int64_t)((c * kPerClient + i) % 64) << 20;
          auto r = cl.Get(path.c_str(),
                          {{"Range", "bytes=" + std::to_string(at) + "-" + std::to_string(at + (1 << 20) - 1)}});
          if (r && r->status == 206) bytes += (int64_t)r->body.size();
        }
      });
    for (std::thread& t : ts) t.join();
  }
  state.SetBytesProcessed(bytes);
}
void RangesKwfs(benchmark::State& state) { Ranges(state, true); }
void RangesNginx(benchmark::State& state) { Ranges(state, false); }

void TimelineScan(benchmark::State& state) {
  std::string cmd = std::string("'") + KWFS_EXE + "' scan '" + g_tree + "' --json > /dev/null 2>&1";
  for (auto _ : state)
    if (system(cmd.c_str()) != 0) state.SkipWithError("scan failed");
}

// From the start of kwfs serve to the page holding every stream's files, as
// the page gets them by polling: the cheap status until the walk is done,
// then the streams once.
void TimelineServePoll(benchmark::State& state) {
  for (auto _ : state) {
    Kwfs k;
    k.Start(g_tree);
    httplib::Client cl("127.0.0.1", k.port);
    cl.set_default_headers({{"X-Kwfs-Token", k.token}});
    for (int i = 0; i < 100000; ++i) {
      auto r = cl.Get("/api/status");
      if (!r || nlohmann::json::parse(r->body)["phase"] != "scan") break;
      poll(nullptr, 0, 5);
    }
    auto r = cl.Get("/api/streams");
    if (!r || r->body.size() < 100000) state.SkipWithError("no timeline");
    state.PauseTiming();
    k.child.Stop();
    state.ResumeTiming();
  }
}

// The same, as the page gets them first: by the server's events, up to the
// first streams event (sent once the walk is done).
void TimelineServeEvents(benchmark::State& state) {
  for (auto _ : state) {
    Kwfs k;
    k.Start(g_tree);
    httplib::Client cl("127.0.0.1", k.port);
    cl.set_default_headers({{"X-Kwfs-Token", k.token}});
    std::string body;
    body.reserve(16 << 20);  // the client's own growth is not the server's time
    size_t streams = std::string::npos;
    bool whole = false;
    size_t from = 0;  // where the next search starts: no search goes over a byte twice
    cl.Get("/api/events", [&](const char* data, size_t n) {
      body.append(data, n);
      if (streams == std::string::npos) {
        streams = body.find("event: streams\n", from);
        if (streams == std::string::npos) {
          from = body.size() > 16 ? body.size() - 16 : 0;
          return true;
        }
        from = streams;
      }
      whole = body.find("\n\n", from) != std::string::npos;
      from = body.size() - 1;
      return !whole;
    });
    if (!whole || body.size() - streams < 100000) state.SkipWithError("no timeline");
    state.PauseTiming();
    k.child.Stop();
    state.ResumeTiming();
  }
}

BENCHMARK(Thumb)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BareDecode)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(FfmpegProcess)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(RangesKwfs)
    ->Arg(1)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(RangesNginx)
    ->Arg(1)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(TimelineScan)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(TimelineServePoll)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(TimelineServeEvents)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void MakeTree() {
  // 100,000 files: 16 channels, a file a minute, a folder per day and hour.
  const int64_t t0 = recgen::UtcMs(2020, 3, 1, 0, 0, 0);
  for (int m = 0; m < 6250; ++m)
    for (int ch = 1; ch <= 16; ++ch) {
      std::string name = recgen::RecordingName(ch, 1, t0 + m * 60000LL, 60, 'T', true);
      std::string path = g_tree + "/" + name;
      if (ch == 1) fs::create_directories(fs::path(path).parent_path());
      std::ofstream(path).put('x');
    }
}

bool Setup() {
  g_dir = (fs::temp_directory_path() / ("kwfs-bench-serve-" + std::to_string(getpid()))).string();
  fs::create_directories(g_dir + "/video");
  recgen::Recording r;
  r.start_ms = recgen::UtcMs(2020, 3, 5, 14, 0, 0);
  r.duration_s = 10;
  r.width = 1920;
  r.height = 1080;
  r.fps_num = 25;
  r.gop = 50;
  g_video = g_dir + "/video/" + recgen::RecordingName(1, 1, r.start_ms, 10);
  std::string err;
  if (!recgen::WriteRecording(g_video, r, &err)) {
    fprintf(stderr, "cannot make the recording: %s\n", err.c_str());
    return false;
  }
  // The large file: a recording name, so that the walk serves it.
  fs::create_directories(g_dir + "/big/video/20200305/14");
  g_big = g_dir + "/big/video/20200305/14/" + recgen::RecordingName(2, 1, r.start_ms, 60);
  std::string block(1 << 20, 'k');
  std::ofstream big(g_big, std::ios::binary);
  for (int i = 0; i < 64; ++i) big << block;
  big.close();
  g_tree = g_dir + "/tree";
  MakeTree();
  g_kwfs.Start(g_dir + "/big");
  httplib::Client cl("127.0.0.1", g_kwfs.port);
  cl.set_default_headers({{"X-Kwfs-Token", g_kwfs.token}});
  for (int i = 0; i < 1000 && g_big_id < 0; ++i) {
    auto res = cl.Get("/api/streams");
    if (!res) {
      fprintf(stderr, "kwfs serve does not answer: %s\n", httplib::to_string(res.error()).c_str());
      break;
    }
    auto j = nlohmann::json::parse(res->body, nullptr, false);
    if (j.is_discarded() || j["status"]["phase"] != "done") {
      poll(nullptr, 0, 10);
      continue;
    }
    for (auto& s : j["streams"])
      if (s["name"] == "C02S01" && !s["files"].empty()) g_big_id = s["files"][0][0];
    if (g_big_id < 0) fprintf(stderr, "kwfs serve found no C02S01: %s\n", res->body.c_str());
    break;
  }
  // nginx on a free loopback port, serving the same bytes.
  fs::create_directories(g_dir + "/nginx/html");
  fs::create_hard_link(g_big, g_dir + "/nginx/html/big.bin");
  for (int port = 20000 + getpid() % 20000, tries = 0; tries < 50 && !g_nginx_port; ++port, ++tries) {
    std::ofstream conf(g_dir + "/nginx/nginx.conf");
    conf << "daemon off; master_process off; worker_processes 1; error_log /dev/null; pid " << g_dir
         << "/nginx/nginx.pid;\nevents { worker_connections 256; }\nhttp { access_log off; sendfile on; "
         << "client_body_temp_path " << g_dir << "/nginx; proxy_temp_path " << g_dir << "/nginx; "
         << "fastcgi_temp_path " << g_dir << "/nginx; uwsgi_temp_path " << g_dir << "/nginx; scgi_temp_path " << g_dir
         << "/nginx;\n server { listen 127.0.0.1:" << port << "; root " << g_dir << "/nginx/html; } }\n";
    conf.close();
    g_nginx.Start({"/usr/sbin/nginx", "-p", g_dir + "/nginx", "-c", g_dir + "/nginx/nginx.conf"}, false);
    for (int i = 0; i < 200; ++i) {
      httplib::Client probe("127.0.0.1", port);
      auto res = probe.Head("/big.bin");
      if (res && res->status == 200) {
        g_nginx_port = port;
        break;
      }
      int st;
      if (waitpid(g_nginx.pid, &st, WNOHANG) == g_nginx.pid) {
        g_nginx.pid = -1;
        break;  // that port was taken: try the next
      }
      poll(nullptr, 0, 10);
    }
  }
  if (g_kwfs.port <= 0 || g_big_id < 0 || !g_nginx_port) {
    fprintf(stderr, "cannot start the servers (kwfs port %d, id %lld, nginx port %d)\n", g_kwfs.port,
            (long long)g_big_id, g_nginx_port);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  recgen::QuietLibraryLog();
  benchmark::Initialize(&argc, argv);
  bool ok = Setup();
  if (ok) benchmark::RunSpecifiedBenchmarks();
  g_kwfs.child.Stop();
  g_nginx.Stop();
  fs::remove_all(g_dir);
  benchmark::Shutdown();
  return ok ? 0 : 1;
}
