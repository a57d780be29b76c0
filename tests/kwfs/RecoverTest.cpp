// kwfs recover, end to end on generated recordings whose frames carry their
// own wall-clock time: recordings cut by a power cut or left by a writer that
// died are rebuilt with a sibling's codec parameters, and what comes back is
// exactly the frames that were whole, in order, decoding cleanly; what cannot
// be recovered is refused and leaves nothing behind.
#include <gtest/gtest.h>

#include "kwfs/Run.h"

#if defined(KWFS_HAVE_MEDIA)

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdarg>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "Recgen.h"
#include "kwfs/SchemaCheck.h"
#include "support/FfmpegMedia.h"

namespace fs = std::filesystem;
using kwtest::Kwfs;
using kwtest::Result;

namespace {

// 2020-03-05 14:00:00 UTC in milliseconds. Several expectations repeat this moment as text, such
// as the creation time 14:01:00 and the export from 14:01:00 to 14:01:10, so moving it means
// changing those strings too.
const int64_t kT0 = recgen::UtcMs(2020, 3, 5, 14, 0, 0);
constexpr int kGop = 10;  // frames from one keyframe to the next (2 s at 5 fps)

uint64_t SizeOf(const std::string& path) { return fs::file_size(path); }

// Video samples of a healthy file that lie whole in its first `cut` bytes:
// what a recovery of the file cut there can give back at most.
int WholeSamplesBefore(const std::string& path, uint64_t cut) {
  // Counting relies on the file's index, so this has to run while the file is still healthy,
  // before it is cut. A file that does not open gives -1, which no frame count can satisfy as an
  // upper bound, so the caller's check fails.
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return -1;
  int vi = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int n = 0;
  AVPacket* p = av_packet_alloc();
  while (av_read_frame(fc, p) >= 0) {
    // libavformat sets pos to -1 when the position is unknown; that is ruled out before the cast
    // to unsigned, which would turn it into a huge number. The end of the packet decides: one at
    // byte 1000 with 200 bytes counts for a cut at 1200 but not at 1199.
    if (p->stream_index == vi && p->pos >= 0 && (uint64_t)(p->pos + p->size) <= cut) ++n;
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&fc);
  return n;
}

// Gives each test a tree of recordings to read (root_) and an output folder beside it (out_).
// Neither is created here: Make creates folders below root_ as it needs them, and out_ is left to
// the program, so that a test can prove by its absence that a refused recovery wrote nothing.
class Recover : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kwtest::TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    root_ = dir_ + "/disk1";
    out_ = dir_ + "/out";
  }

  // A recording of channel 1, stream `stream`, `minute` minutes after kT0.
  std::string Make(int stream, int minute, recgen::Recording r = {}) {
    // Start, length and keyframe distance are overwritten whatever the caller passed; only the
    // other settings of r, such as bframes and audio, survive. Minute 1 gives kT0 + 60000, a
    // recording that starts at 14:01:00, right where the one of minute 0 ends.
    r.start_ms = kT0 + minute * 60000;
    r.duration_s = 60;
    r.gop = kGop;
    const std::string path = root_ + "/" + recgen::RecordingName(1, stream, r.start_ms, 60, 'T', true);
    fs::create_directories(fs::path(path).parent_path());
    std::string err;
    // An EXPECT, because gtest's ASSERT macros can only be used in functions that return void. On
    // a failure the path is still returned and the test goes on.
    EXPECT_TRUE(recgen::WriteRecording(path, r, &err)) << err;
    return path;
  }

  // The rebuilt file keeps the input's name but not its folders, so the outputs of one run lie
  // side by side in out_. Inputs of one test therefore need different names, which a different
  // stream or minute gives them.
  std::string Out(const std::string& input) const { return out_ + "/" + fs::path(input).filename().string(); }

  // Every frame of the rebuilt file shows its own time, in order from the
  // file's start, without a hole, and decodes without an error.
  void ExpectFramesInOrder(const std::string& output, int64_t start_ms, size_t frames) {
    // At 5 fps a frame lasts 200 ms: frame 7 must show start_ms + 1400 in its picture and have a
    // pts of 1400. The stamp proves which frame it is, the pts where the rebuilt file places it.
    // An ASSERT that fails here leaves only this helper, not the test that called it.
    recgen::Stamps s = recgen::ReadStamps(output);
    ASSERT_TRUE(s.opened) << s.error;
    EXPECT_EQ(s.decode_errors, 0) << s.error;
    ASSERT_EQ(s.frames.size(), frames);
    for (size_t i = 0; i < s.frames.size(); ++i) {
      ASSERT_EQ(s.frames[i].stamp_ms, start_ms + (int64_t)i * 200) << "frame " << i;
      EXPECT_EQ(s.frames[i].pts_ms, (int64_t)i * 200) << "frame " << i;
    }
  }

  std::string dir_, root_, out_;
};

nlohmann::json Parse(const Result& r) {
  // With exceptions turned off, broken JSON comes back as a discarded value, so the failure can
  // show what the program printed instead of ending in an exception.
  nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
  return j;
}

// Indexes the report by file name without folders. Two entries with the same name would collapse
// into one, so callers also check the size of the map.
std::map<std::string, nlohmann::json> ByName(const nlohmann::json& doc) {
  std::map<std::string, nlohmann::json> m;
  for (const auto& f : doc["files"]) m[fs::path(f["path"].get<std::string>()).filename().string()] = f;
  return m;
}

TEST_F(Recover, PowerCutsAndADeadWriterGiveBackEveryWholeFrame) {
  recgen::Recording bframes, audio;
  bframes.bframes = true;
  audio.audio = true;
  struct Case {
    const char* what;
    int stream;
    recgen::Recording kind;
    double cut;  // of the file's size
    bool kill;   // the writer died: the media data's size field is 0
  } cases[] = {
      {"cut at 10 %", 1, {}, 0.10, false},
      {"cut at 50 %", 2, {}, 0.50, false},
      {"cut at 99 %", 3, {}, 0.99, false},
      {"writer killed at a third", 4, {}, 0.33, true},
      {"B-frames, cut at 50 %", 5, bframes, 0.50, false},
      {"audio interleaved, cut at 60 %", 6, audio, 0.60, false},
  };
  std::map<std::string, const Case*> by_name;
  std::map<std::string, int> truth;
  std::map<std::string, std::string> before;
  for (const Case& c : cases) {
    Make(c.stream, 0, c.kind);  // the healthy sibling
    const std::string damaged = Make(c.stream, 1, c.kind);
    const uint64_t cut = (uint64_t)(SizeOf(damaged) * c.cut);
    truth[damaged] = WholeSamplesBefore(damaged, cut);
    std::string err;
    ASSERT_TRUE(c.kill ? recgen::KillWriter(damaged, cut, &err) : recgen::CutAt(damaged, cut, &err)) << err;
    by_name[fs::path(damaged).filename().string()] = &c;
    before[damaged] = kwtest::ReadAll(damaged);
  }

  Result r = Kwfs({"recover", root_, "-o", out_, "--json"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(kwtest::SchemaErrors("kwfs-recover-1.json", r.out), "");
  nlohmann::json doc = Parse(r);
  EXPECT_EQ(doc["recovered"], 6);
  EXPECT_EQ(doc["not_recovered"], 0);
  auto files = ByName(doc);
  ASSERT_EQ(files.size(), 6u);
  for (auto& [input, whole] : truth) {
    const std::string name = fs::path(input).filename().string();
    const Case& c = *by_name[name];
    SCOPED_TRACE(c.what);
    const nlohmann::json& f = files[name];
    EXPECT_EQ(f["status"], "recovered") << f.dump();
    EXPECT_EQ(f["named_s"], 60);
    // Within one keyframe interval of what was whole before the cut.
    const int frames = f["frames"].get<int>();
    EXPECT_LE(frames, whole);
    EXPECT_GE(frames, whole - kGop) << f.dump();
    EXPECT_NEAR(f["recovered_s"].get<double>(), frames * 0.2, 1e-6);
    EXPECT_EQ(fs::path(f["reference"].get<std::string>()).filename(),
              fs::path(recgen::RecordingName(1, c.stream, kT0, 60)));
    EXPECT_EQ(f["audio"], c.kind.audio ? "recovered" : "none");
    EXPECT_EQ(f["walk_end"], "cut") << f.dump();
    ExpectFramesInOrder(Out(input), kT0 + 60000, (size_t)frames);
    EXPECT_EQ(kwtest::ReadAll(input), before[input]) << "the input was changed";
  }
  // Only the rebuilt files: no temporary left, nothing written into the tree.
  size_t outputs = 0;
  for (const auto& e : fs::directory_iterator(out_)) outputs += e.path().extension() == ".mp4";
  EXPECT_EQ(outputs, 6u);
  EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 6);
  for (const auto& e : fs::recursive_directory_iterator(root_)) {
    if (e.is_regular_file()) {
      EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
    }
  }
}

TEST_F(Recover, TheRebuiltFileHasItsIndexAtTheFrontAndTheStartTimeOfItsName) {
  Make(1, 0);
  const std::string damaged = Make(1, 1);
  ASSERT_TRUE(recgen::CutAt(damaged, SizeOf(damaged) / 2));
  Result r = Kwfs({"recover", damaged, "-o", out_});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::vector<recgen::Box> boxes = recgen::TopLevelBoxes(Out(damaged));
  std::vector<std::string> types;
  for (const recgen::Box& b : boxes) types.push_back(b.type);
  auto moov = std::find(types.begin(), types.end(), "moov"), mdat = std::find(types.begin(), types.end(), "mdat");
  // std::find returns end() for a type that is missing. Without these two checks a file lacking
  // mdat would pass the comparison below, as end() lies behind any moov.
  ASSERT_NE(moov, types.end());
  ASSERT_NE(mdat, types.end());
  EXPECT_LT(moov - types.begin(), mdat - types.begin());

  AVFormatContext* fc = nullptr;
  ASSERT_EQ(avformat_open_input(&fc, Out(damaged).c_str(), nullptr, nullptr), 0);
  AVDictionaryEntry* t = av_dict_get(fc->metadata, "creation_time", nullptr, 0);
  ASSERT_NE(t, nullptr);
  // The first 19 characters are date and time down to the second; FFmpeg's fraction and zone
  // suffix are cut off. 14:01:00 is minute 1, the start of the damaged recording and not that of
  // its reference at 14:00:00.
  EXPECT_EQ(std::string(t->value).substr(0, 19), "2020-03-05T14:01:00");
  avformat_close_input(&fc);

  // The text report names the reference, the seconds and why the walk ended.
  EXPECT_NE(r.out.find("recovered "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" of 60 s"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("reference: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(recgen::RecordingName(1, 1, kT0, 60)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the walk ended: cut"), std::string::npos) << r.out;
}

TEST_F(Recover, AReferenceGivenServesAFileWithoutHealthySiblings) {
  // No recording of minute 0 is made here, so the tree holds nothing that could lend its codec
  // parameters to stream 2.
  const std::string damaged = Make(2, 1);
  ASSERT_TRUE(recgen::CutAt(damaged, SizeOf(damaged) / 2));
  // The healthy recording lies in another tree.
  recgen::Recording ref;
  ref.start_ms = kT0;
  ref.gop = kGop;
  const std::string reference = dir_ + "/elsewhere/" + recgen::RecordingName(2, 1, kT0, 60);
  fs::create_directories(dir_ + "/elsewhere");
  ASSERT_TRUE(recgen::WriteRecording(reference, ref));

  Result r = Kwfs({"recover", damaged, "-o", out_, "--json"});
  // Exit status 3 stands for a file that was refused, as against 2 further down for an input that
  // cannot be used. The reason must name the channel and stream it searched, and the output folder
  // must not even be created.
  EXPECT_EQ(r.code, 3) << r.out << r.err;
  nlohmann::json f = Parse(r)["files"][0];
  EXPECT_EQ(f["status"], "refused");
  EXPECT_NE(f["reason"].get<std::string>().find("no healthy recording"), std::string::npos) << f.dump();
  EXPECT_NE(f["reason"].get<std::string>().find("C01S02"), std::string::npos) << f.dump();
  EXPECT_TRUE(f["output"].is_null());
  EXPECT_FALSE(fs::exists(out_));

  r = Kwfs({"recover", damaged, "-o", out_, "--reference", reference, "--json"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  f = Parse(r)["files"][0];
  EXPECT_EQ(f["status"], "recovered");
  EXPECT_EQ(f["reference"], reference);
  ExpectFramesInOrder(Out(damaged), kT0 + 60000, f["frames"].get<size_t>());

  // A reference that is no recording is an input that cannot be used.
  r = Kwfs({"recover", damaged, "-o", out_ + "2", "--reference", damaged});
  // The damaged file is offered as its own reference; having lost its index, it cannot serve as
  // one.
  EXPECT_EQ(r.code, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("--reference"), std::string::npos) << r.err;
}

// A damaged file cut to half its length while the rebuild reads it (at its
// first large read, by a preloaded library: no timer) ends in a report that
// says so, not a crash, and leaves no file.
TEST_F(Recover, AnInputThatShrinksWhileReadIsReported) {
  Make(3, 0);  // the healthy sibling
  const std::string damaged = Make(3, 1);
  ASSERT_TRUE(recgen::KillWriter(damaged, SizeOf(damaged) * 3 / 4));
  const std::string out = out_ + "-shrunk";
  Result r = Kwfs({"recover", damaged, "-o", out, "--json"},
                  {"env", "LD_PRELOAD=" KWFS_INTERPOSE, "KWFS_SHRINK_AT=" + fs::path(damaged).filename().string(),
                   "ASAN_OPTIONS=verify_asan_link_order=0"});
  EXPECT_EQ(r.code, 2) << r.out << r.err;
  nlohmann::json f = Parse(r)["files"][0];
  EXPECT_EQ(f["status"], "unreadable") << f.dump();
  EXPECT_NE(f["reason"].get<std::string>().find("the file changed while it was read"), std::string::npos) << f.dump();
  EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out)) << "a file was left in " << out;
}

TEST_F(Recover, WhatIsNoRecordingWithoutAnIndexIsRefusedAndNothingIsWritten) {
  Make(1, 0);
  // The healthy recording at minute 0 has two uses: it rules out a refusal for want of a
  // reference, and making it has already created the folder of this hour, which the two files
  // written directly below also go into.
  const std::string random = root_ + "/" + recgen::RecordingName(1, 1, kT0 + 60000, 60, 'T', true);
  ASSERT_TRUE(recgen::WriteRecording(random, {}));
  ASSERT_TRUE(recgen::WriteRandom(random, 200000, 7));
  const std::string empty = root_ + "/" + recgen::RecordingName(1, 1, kT0 + 120000, 60, 'T', true);
  ASSERT_TRUE(recgen::WriteRecording(empty, {}));
  ASSERT_TRUE(recgen::MakeEmpty(empty));
  const std::string healthy = Make(1, 3);
  struct Case {
    const char* what;
    std::string file;
    const char* reason;
  } cases[] = {
      {"random bytes under a recording name", random, "not a recording whose index was lost"},
      {"an empty file", empty, "empty"},
      {"a healthy recording", healthy, "nothing to recover"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = Kwfs({"recover", c.file, "-o", out_});
    EXPECT_EQ(r.code, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("not recovered"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(out_)) << "something was written";
  }
  // Recovering the tree finds nothing to do there.
  Result r = Kwfs({"recover", root_, "-o", out_});
  // The same files that are refused with status 3 when named one by one are no failure when a root
  // is searched: there they are simply not selected, and the status is 0.
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "no file without an index in the selection\n");
}

TEST_F(Recover, OutputsAreNeverWrittenIntoATreeReadNorOverAnExistingFile) {
  Make(1, 0);
  const std::string damaged = Make(1, 1);
  ASSERT_TRUE(recgen::CutAt(damaged, SizeOf(damaged) / 2));
  const std::string parent = fs::path(damaged).parent_path().string();
  // Four ways to point the output into a tree being read: a new folder below the root, the folder
  // of the input itself, another folder in the tree that only a single file was named from, and
  // the input's folder written with "..", which a plain comparison of the path text would miss.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"recover", root_, "-o", root_ + "/recovered"},
        std::vector<std::string>{"recover", damaged, "-o", parent},
        std::vector<std::string>{"recover", damaged, "-o", root_ + "/video/x"},
        std::vector<std::string>{"recover", damaged, "--reference", damaged, "-o", parent + "/../14"}}) {
    SCOPED_TRACE(args[3]);
    Result r = Kwfs(args);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("a tree being read; kwfs never writes into a tree it reads"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(root_ + "/recovered"));
  EXPECT_FALSE(fs::exists(root_ + "/video/x"));

  ASSERT_EQ(Kwfs({"recover", damaged, "-o", out_}).code, 0);
  const std::string first = kwtest::ReadAll(Out(damaged));
  // Shrinking the first output to 100 bytes marks it: if the second run replaced it, the size
  // would change. With --force the result must then equal the first output byte for byte, so the
  // same input has to give the same file each time.
  fs::resize_file(Out(damaged), 100);
  Result r = Kwfs({"recover", damaged, "-o", out_});
  EXPECT_EQ(r.code, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("--force"), std::string::npos) << r.out;
  EXPECT_EQ(SizeOf(Out(damaged)), 100u) << "an existing output was replaced without --force";
  r = Kwfs({"recover", damaged, "-o", out_, "--force"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(kwtest::ReadAll(Out(damaged)), first);
}

TEST_F(Recover, RootsTakeTheScansSelection) {
  for (int stream : {1, 2}) {
    Make(stream, 0);
    const std::string damaged = Make(stream, 1);
    ASSERT_TRUE(recgen::CutAt(damaged, SizeOf(damaged) / 2));
  }
  Result r = Kwfs({"recover", root_, "-o", out_, "--stream", "2", "--json"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  auto files = ByName(Parse(r));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.begin()->first, recgen::RecordingName(1, 2, kT0 + 60000, 60));

  // The damaged recordings start at 14:01 and last a minute, so a selection from 15:00 on leaves
  // none. An empty selection is a success, not an error.
  r = Kwfs({"recover", root_, "-o", out_, "--from", "2020-03-05T15:00:00"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "no file without an index in the selection\n");

  // Selection options belong to ROOTs; files and roots do not mix.
  EXPECT_EQ(Kwfs({"recover", Make(3, 5), "--stream", "1"}).code, 1);
  // Wrong combinations of arguments end with status 1, while a path that does not exist ends with
  // 2 like other unusable inputs.
  EXPECT_EQ(Kwfs({"recover", root_, Make(3, 6)}).code, 1);
  EXPECT_EQ(Kwfs({"recover", dir_ + "/missing"}).code, 2);
}

TEST_F(Recover, NamesInTheReportAreShownEscaped) {
  // Changed before the first Make, which builds its paths from root_. The name contains the
  // terminal sequence that clears the screen; the report must show the escape byte as the four
  // characters \x1b and not send it to the terminal.
  root_ = dir_ + "/disk\x1b[2J";
  Make(1, 0);
  const std::string damaged = Make(1, 1);
  ASSERT_TRUE(recgen::CutAt(damaged, SizeOf(damaged) / 2));
  Result r = Kwfs({"recover", root_, "-o", out_});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("disk\\x1b[2J/video/"), std::string::npos) << r.out;
}

// A signal stops a recovery: nothing is left in the output folder, neither
// the rebuilt file nor a temporary one, and the reason is said. The input is
// a recording whose writer died, followed by a long run of zeros (sparse),
// so the walk is still stepping over them whenever the signal comes: it is
// sent once the input is open for the walk.
TEST_F(Recover, ASignalLeavesNothingBehind) {
  Make(1, 0);
  const std::string damaged = Make(1, 1);
  ASSERT_TRUE(recgen::KillWriter(damaged, SizeOf(damaged) / 2));
  fs::resize_file(damaged, (uint64_t)64 << 30);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(strsignal(sig));
    int err_pipe[2];
    ASSERT_EQ(pipe(err_pipe), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      freopen("/dev/null", "w", stdout);
      dup2(err_pipe[1], 2);
      close(err_pipe[0]);
      std::vector<std::string> args{"recover", damaged, "-o", out_};
      std::vector<char*> argv{(char*)KWFS_EXE};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(KWFS_EXE, argv.data());
      _exit(127);
    }
    close(err_pipe[1]);
    // The walk has the input open for as long as it steps over the zeros.
    bool open = false;
    const std::string fds = "/proc/" + std::to_string(child) + "/fd";
    for (int i = 0; i < 20000 && !open; ++i) {
      std::error_code ec;
      for (auto it = fs::directory_iterator(fds, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code lec;
        open = open || fs::read_symlink(it->path(), lec) == fs::absolute(damaged);
      }
      if (!open) usleep(1000);
    }
    kill(child, sig);
    std::string err;
    char buf[512];
    for (ssize_t n; (n = read(err_pipe[0], buf, sizeof buf)) > 0;) err.append(buf, (size_t)n);
    close(err_pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(open) << "the input was never open";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(err.find("interrupted"), std::string::npos) << err;
    if (fs::exists(out_)) {
      EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 0) << "something was left";
    }
  }
  fs::remove(damaged);
}

// Two recoveries into one folder at once, without --force: one rebuilt
// file, whole; the other run says it exists and writes nothing.
TEST_F(Recover, TwoRunsAtOnceGiveOneWholeFile) {
  Make(1, 0);
  const std::string damaged = Make(1, 1);
  ASSERT_TRUE(recgen::CutAt(damaged, SizeOf(damaged) / 2));
  fs::create_directories(out_);
  const std::string cmd = std::string("'") + KWFS_EXE + "' recover '" + damaged + "' -o '" + out_ + "' >/dev/null 2>&1";
  const std::string both =
      "(" + cmd + "; echo $? > '" + dir_ + "/a') & (" + cmd + "; echo $? > '" + dir_ + "/b') & wait";
  ASSERT_EQ(std::system(both.c_str()), 0);
  std::vector<std::string> codes{kwtest::ReadAll(dir_ + "/a"), kwtest::ReadAll(dir_ + "/b")};
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<std::string>{"0\n", "2\n"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 1) << "a temporary file was left";
  recgen::Stamps st = recgen::ReadStamps(Out(damaged));
  EXPECT_TRUE(st.opened) << st.error;
  EXPECT_EQ(st.decode_errors, 0);
}

// Where a rebuilt file may go. The tree of a FILE is the recording tree it
// belongs to by the naming layout (and so is the reference's); a file
// outside the layout, copied into a case folder, is a tree by itself, so
// the default output folder beside it works; two inputs of one name are
// refused before any work; a reference that is not a regular file is
// refused without waiting on it.
TEST_F(Recover, WhereTheRebuiltFilesMayGo) {
  Make(1, 0);
  const std::string damaged = Make(1, 1);
  ASSERT_TRUE(recgen::CutAt(damaged, SizeOf(damaged) / 2));
  const std::string reference = dir_ + "/disk2/" + recgen::RecordingName(1, 1, kT0, 60, 'T', true);
  fs::create_directories(fs::path(reference).parent_path());
  fs::copy_file(fs::path(root_) / fs::path(recgen::RecordingName(1, 1, kT0, 60, 'T', true)), reference);
  for (const std::string& o : {root_ + "/elsewhere", root_ + "/video/new", dir_ + "/disk2/out"}) {
    SCOPED_TRACE(o);
    Result r = Kwfs({"recover", damaged, "--reference", reference, "-o", o});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("a tree being read"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(o));
  }

  // A damaged file and a healthy one copied into a case folder.
  const std::string case1 = dir_ + "/case1";
  fs::create_directories(case1);
  const std::string copy = case1 + "/" + fs::path(damaged).filename().string();
  fs::copy_file(damaged, copy);
  fs::copy_file(reference, case1 + "/" + fs::path(reference).filename().string());
  Result r = Kwfs({"recover", fs::path(copy).filename().string()}, {"env", "-C", case1});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(case1 + "/recovered/" + fs::path(copy).filename().string()));
  // Its own folder would put the rebuilt file over it.
  r = Kwfs({"recover", copy, "-o", case1, "--force"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;

  // The same name under two roots: refused, both named.
  const std::string disk3 = dir_ + "/disk3";
  fs::copy(root_, disk3, fs::copy_options::recursive);
  r = Kwfs({"recover", root_, disk3, "-o", out_});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("disk1/video"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("disk3/video"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out_));

  // A FIFO as the reference.
  const std::string fifo = dir_ + "/" + recgen::RecordingName(1, 1, kT0, 60);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  r = Kwfs({"recover", damaged, "--reference", fifo, "-o", out_}, {"timeout", "60"});
  EXPECT_EQ(r.code, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
}

// A reference is checked before use: the nearest healthy-looking file whose
// pictures do not decode is passed over for the next.
TEST_F(Recover, AReferenceWhosePicturesDoNotDecodeIsPassedOver) {
  const std::string bad = Make(1, 0);
  const std::string damaged = Make(1, 1);
  const std::string good = Make(1, 2);
  ASSERT_TRUE(recgen::CutAt(damaged, SizeOf(damaged) / 2));
  for (const recgen::Box& b : recgen::TopLevelBoxes(bad))
    if (b.type == "mdat") {
      std::string bytes = kwtest::ReadAll(bad);
      for (uint64_t i = b.offset + 16; i < b.offset + b.size; ++i) bytes[i] = (char)(i * 37 + 11);
      kwtest::WriteFile(bad, bytes.size(), bytes);
    }
  Result r = Kwfs({"recover", damaged, "-o", out_, "--json"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  nlohmann::json f = Parse(r)["files"][0];
  EXPECT_EQ(f["reference"], good) << f.dump();
  // Its frames are decoded beside the rebuild: the rebuild is thrown away
  // whole, and the command fails as it would before any work.
  r = Kwfs({"recover", damaged, "-o", out_ + "2", "--reference", bad});
  EXPECT_EQ(r.code, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("--reference " + bad + " cannot be used: it has"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("decode"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(out_ + "2"));
  // Nor is a file already there replaced.
  const std::string there = out_ + "/" + fs::path(damaged).filename().string();
  kwtest::WriteFile(there, 4, std::string("kept"));
  r = Kwfs({"recover", damaged, "-o", out_, "--force", "--reference", bad});
  EXPECT_EQ(r.code, 2) << r.out << r.err;
  EXPECT_EQ(kwtest::ReadAll(there), "kept");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(out_)) ++entries;
  EXPECT_EQ(entries, 1u);
}

// The sample tree's power cut: one frame every 20 s, a reference of the same
// shape; the whole file comes back.
TEST_F(Recover, TheSampleTreesPowerCutComesBackWhole) {
  const std::string disk = kwtest::SampleTree() + "/disk1";
  Result r = Kwfs({"recover", disk, "-o", out_, "--json"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  nlohmann::json f = Parse(r)["files"][0];
  EXPECT_EQ(f["status"], "recovered") << f.dump();
  EXPECT_EQ(f["recovered_s"], 1800) << f.dump();
  EXPECT_EQ(f["frame_times"], "exact");
}

// H.265 goes the same way: its own NAL header, its hvcC. The generator makes
// H.264 only, so these recordings come from ffmpeg's x265 at test time.
TEST_F(Recover, H265) {
  // The pipeline also fails when ffmpeg itself is not installed, so that case skips the test as
  // well.
  if (std::system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx265") != 0) GTEST_SKIP() << "no libx265";
  std::vector<std::string> paths;
  for (int minute : {0, 1}) {
    // Twenty seconds at 5 fps make 100 frames. The encoder's keyint of 10 matches kGop, so the
    // tolerance below holds here too, and without B-frames the frames are stored in the order in
    // which they are shown.
    const std::string path = root_ + "/" + recgen::RecordingName(1, 1, kT0 + minute * 60000, 20, 'T', true);
    fs::create_directories(fs::path(path).parent_path());
    const std::string cmd =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x90:rate=5 -t 20 -c:v libx265 "
        "-x265-params log-level=0:keyint=10:min-keyint=10:bframes=0 -pix_fmt yuv420p '" +
        path + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    paths.push_back(path);
  }
  const std::string damaged = paths[1];
  const uint64_t cut = SizeOf(damaged) / 2;
  const int whole = WholeSamplesBefore(damaged, cut);
  ASSERT_TRUE(recgen::CutAt(damaged, cut));
  Result r = Kwfs({"recover", damaged, "-o", out_, "--json"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  nlohmann::json f = Parse(r)["files"][0];
  const int frames = f["frames"].get<int>();
  EXPECT_LE(frames, whole);
  EXPECT_GE(frames, whole - kGop) << f.dump();
  recgen::Stamps s = recgen::ReadStamps(Out(damaged));  // no stamps in these pictures: frames and errors only
  ASSERT_TRUE(s.opened) << s.error;
  EXPECT_EQ(s.decode_errors, 0) << s.error;
  EXPECT_EQ(s.frames.size(), (size_t)frames);
  for (size_t i = 0; i < s.frames.size(); ++i) EXPECT_EQ(s.frames[i].pts_ms, (int64_t)i * 200) << i;
}

TEST_F(Recover, ExportTakesTheRebuiltFilesAsAnotherRoot) {
  Make(1, 0);
  const std::string damaged = Make(1, 1);
  ASSERT_TRUE(recgen::CutAt(damaged, SizeOf(damaged) / 2));
  ASSERT_EQ(Kwfs({"recover", root_, "-o", out_}).code, 0);
  const std::string clip = dir_ + "/clip/a.mp4";
  fs::create_directories(dir_ + "/clip");
  // The ten seconds asked for lie wholly in the damaged recording, which has no index in root_, so
  // they have to come from out_. Half of a 60 s file leaves about 30 s, more than enough; 10 s at
  // 5 fps are the 50 frames expected below.
  Result r = Kwfs({"export", root_, out_, "--channel", "1", "--stream", "1", "--from", "2020-03-05T14:01:00", "--to",
                   "2020-03-05T14:01:10", "-o", clip});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  ExpectFramesInOrder(clip, kT0 + 60000, 50);
}

// Recordings as real encoders write them, made by the ffmpeg command line:
// keyframes where the scene changes, adaptive B-frames, audio interleaved
// with the video, a frame rate that varies, H.265 with B-frames and open
// groups of pictures. Each is cut or has its tail zeroed as a power cut
// leaves it, and the rebuilt file is held against the original packet by
// packet: every frame whole in the damaged file comes back with the
// original's bytes and presentation time (order only for a varying rate),
// and the rebuilt file decodes without an error.

struct VideoPacket {
  int64_t pts = 0, pos = 0;
  int size = 0;
  std::string bytes;
  bool key = false;
};

// The video packets of a file in decoding order, with their times in the
// track's time base, counted from the earliest shown.
std::vector<VideoPacket> VideoPackets(const std::string& path) {
  std::vector<VideoPacket> out;
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(fc, nullptr);
  int vi = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVPacket* p = av_packet_alloc();
  while (vi >= 0 && av_read_frame(fc, p) >= 0) {
    if (p->stream_index == vi)
      out.push_back({p->pts, p->pos, p->size, std::string(reinterpret_cast<const char*>(p->data), (size_t)p->size),
                     (p->flags & AV_PKT_FLAG_KEY) != 0});
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&fc);
  int64_t first = INT64_MAX;
  for (const VideoPacket& v : out) first = std::min(first, v.pts);
  for (VideoPacket& v : out) v.pts -= first;
  return out;
}

// A file's audio packets in file order, their times in seconds from the
// earliest shown video frame.
struct AudioPacket {
  double t = 0;
  int64_t pos = 0;
  int size = 0;
};
std::multimap<std::string, AudioPacket> AudioPackets(const std::string& path) {
  std::multimap<std::string, AudioPacket> out;
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(fc, nullptr);
  const int vi = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int ai = av_find_best_stream(fc, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  AVPacket* p = av_packet_alloc();
  double first_video = 1e300;
  std::vector<std::pair<std::string, AudioPacket>> audio;
  while (vi >= 0 && ai >= 0 && av_read_frame(fc, p) >= 0) {
    const double t = p->pts * av_q2d(fc->streams[p->stream_index]->time_base);
    if (p->stream_index == vi) first_video = std::min(first_video, t);
    if (p->stream_index == ai)
      audio.push_back({std::string(reinterpret_cast<const char*>(p->data), (size_t)p->size), {t, p->pos, p->size}});
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&fc);
  for (auto& [bytes, a] : audio) {
    a.t -= first_video;
    out.emplace(bytes, a);
  }
  return out;
}

// Errors the libraries report while a file is decoded (a decoder that
// makes up a missing reference picture says so only there).
int g_av_errors = 0;
void CountAvErrors(void*, int level, const char*, va_list) {
  if (level <= AV_LOG_ERROR) ++g_av_errors;
}

// Frames of the file's video (or audio) that decode with an error, or
// errors reported while it is decoded, and frames decoded.
std::pair<int, int> DecodeErrors(const std::string& path, AVMediaType type = AVMEDIA_TYPE_VIDEO) {
  g_av_errors = 0;
  av_log_set_callback(CountAvErrors);
  struct Restore {
    ~Restore() { av_log_set_callback(av_log_default_callback); }
  } restore;
  int errors = 0, frames = 0;
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return {1, 0};
  avformat_find_stream_info(fc, nullptr);
  int vi = av_find_best_stream(fc, type, -1, -1, nullptr, 0);
  if (vi < 0) {
    avformat_close_input(&fc);
    return {1, 0};
  }
  const AVCodec* dec = avcodec_find_decoder(fc->streams[vi]->codecpar->codec_id);
  AVCodecContext* cc = avcodec_alloc_context3(dec);
  avcodec_parameters_to_context(cc, fc->streams[vi]->codecpar);
  cc->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
  avcodec_open2(cc, dec, nullptr);
  AVPacket* p = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  auto drain = [&] {
    int rc;
    while ((rc = avcodec_receive_frame(cc, f)) >= 0) {
      ++frames;
      errors += f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT);
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) ++errors;
  };
  while (av_read_frame(fc, p) >= 0) {
    if (p->stream_index == vi) {
      errors += avcodec_send_packet(cc, p) < 0;
      drain();
    }
    av_packet_unref(p);
  }
  avcodec_send_packet(cc, nullptr);
  drain();
  av_frame_free(&f);
  av_packet_free(&p);
  avcodec_free_context(&cc);
  avformat_close_input(&fc);
  return {errors + g_av_errors, frames};
}

// The file cut to `keep` bytes, or with every byte from `keep` on zeroed.
void Damage(const std::string& from, const std::string& to, uint64_t keep, bool zero_tail) {
  std::string bytes = kwtest::ReadAll(from);
  if (zero_tail)
    std::fill(bytes.begin() + (std::ptrdiff_t)keep, bytes.end(), '\0');
  else
    bytes.resize(keep);
  fs::create_directories(fs::path(to).parent_path());
  kwtest::WriteFile(to, bytes.size(), bytes);
}

// A fragmented file's first index (its moov) turned into free space.
void LoseIndex(const std::string& path) {
  std::string bytes = kwtest::ReadAll(path);
  for (const recgen::Box& b : recgen::TopLevelBoxes(path))
    if (b.type == "moov") bytes.replace(b.offset + 4, 4, "free");
  kwtest::WriteFile(path, bytes.size(), bytes);
}

TEST(RecoverEncoders, EveryWholeFrameComesBackWithItsBytesAndItsTime) {
  if (!testsupport::HaveEncoder("libx264") || !testsupport::HaveEncoder("libx265"))
    GTEST_SKIP() << "no libx264 or libx265";
  const std::string src = "-f lavfi -i testsrc2=size=320x180:rate=25 ";
  // The picture turns to its negative and back at uneven times: the encoder
  // puts keyframes (and non-IDR intra frames) there, never evenly spaced.
  const std::string scenes = "-vf \"negate=enable='between(mod(t,3.7),1.1,2.3)'\" ";
  struct Case {
    const char* what;
    const char* file;
    std::string args;
    double keep;  // of the file's size
    bool zero_tail, variable;
    bool audio = false;  // its AAC comes back as a second track
    bool lose = false;   // and with a stretch of it lost
  } cases[] = {
      {"scene-change keyframes", "scenecut.mp4", src + scenes + "-t 8 -c:v libx264 -pix_fmt yuv420p", 0.9, false,
       false},
      {"adaptive B-frames (b-adapt 1)", "badapt1.mp4",
       src + scenes + "-t 5 -c:v libx264 -x264-params b-adapt=1 -pix_fmt yuv420p", 0.7, false, false},
      {"adaptive B-frames (b-adapt 2), zeroed tail", "badapt2.mp4",
       src + scenes + "-t 5 -c:v libx264 -x264-params b-adapt=2 -pix_fmt yuv420p", 0.6, true, false},
      {"baseline with interleaved AAC (noise: bytes like any), 4 s GOP", "aac.mp4",
       src + "-f lavfi -i anoisesrc=a=0.5:sample_rate=48000:seed=7 -t 40 -c:v libx264 -profile:v baseline -g 100 "
             "-pix_fmt yuv420p -c:a aac -b:a 192k -ac 2 -shortest",
       0.8, false, false, true},
      {"a varying frame rate", "vfr.mp4",
       src + "-vf \"select='not(mod(n\\,3))+not(mod(n\\,7))'\" -fps_mode vfr -t 6 -c:v libx264 -pix_fmt yuv420p", 0.75,
       false, true},
      {"1080p cut at 90 %", "hd.mp4",
       "-f lavfi -i testsrc2=size=1920x1080:rate=25 -t 2 -c:v libx264 -preset veryfast -pix_fmt yuv420p", 0.9, false,
       false},
      {"fragmented, its first index lost", "frag.mp4",
       src + scenes + "-t 6 -c:v libx264 -pix_fmt yuv420p -movflags frag_keyframe+empty_moov", 0.8, false, false},
      {"H.265 with B-frames and open GOPs", "hevc.mp4",
       src + scenes + "-t 5 -c:v libx265 -x265-params log-level=0:keyint=50:min-keyint=25 -pix_fmt yuv420p", 0.8, false,
       false},
      {"interlaced, coded as frames of field and frame macroblock pairs", "mbaff.mp4",
       "-f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -c:v libx264 -x264-params interlaced=1 -pix_fmt yuv420p", 0.8,
       false, false},
      // Each frame is one slice followed by audio: the bytes just before a
      // frame's length prefix, with it, pass for a unit's length and header.
      {"H.265 with interleaved AAC, 4 s GOP", "hevcaac.mp4",
       src + "-f lavfi -i anoisesrc=a=0.5:sample_rate=48000:seed=3 -t 12 -c:v libx265 -x265-params "
             "log-level=0:keyint=100 -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 -shortest",
       0.9, false, false, true, true},
      {"H.264 with B-frames that are references and interleaved AAC, 4 s GOP", "highaac.mp4",
       src + "-f lavfi -i anoisesrc=a=0.5:sample_rate=48000:seed=9 -t 12 -c:v libx264 -g 100 -pix_fmt yuv420p "
             "-c:a aac -b:a 128k -shortest",
       0.9, false, false, true, true},
  };
  const std::string dir = kwtest::TempDir("RecoverEncoders");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string original = testsupport::FfmpegFile(c.file, c.args);
    ASSERT_FALSE(original.empty()) << c.args;
    const std::vector<VideoPacket> truth = VideoPackets(original);
    ASSERT_GT(truth.size(), 20u);
    const uint64_t keep = (uint64_t)((double)fs::file_size(original) * c.keep);
    const std::string damaged = dir + "/" + c.file + "/" + recgen::RecordingName(1, 1, kT0, 60, 'T', false);
    Damage(original, damaged, keep, c.zero_tail);
    if (std::string(c.file) == "frag.mp4") LoseIndex(damaged);
    const std::string out = dir + "/" + c.file + "-out";
    Result r = Kwfs({"recover", damaged, "--reference", original, "-o", out, "--json"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(kwtest::SchemaErrors("kwfs-recover-1.json", r.out), "");
    nlohmann::json f = Parse(r)["files"][0];
    EXPECT_EQ(f["frame_times"], c.variable ? "estimated" : "exact") << f.dump();
    EXPECT_EQ(f["sha256"].get<std::string>().size(), 64u);
    const std::string rebuilt = out + "/" + fs::path(damaged).filename().string();
    // The digests are those of the files: the damaged input, the rebuilt
    // file and the reference.
    auto sha256 = [](const std::string& path) {
      std::string sum(64, '\0');
      FILE* p = popen(("sha256sum '" + path + "'").c_str(), "r");
      sum.resize(p ? fread(sum.data(), 1, sum.size(), p) : 0);
      if (p) pclose(p);
      return sum;
    };
    EXPECT_EQ(f["sha256"], sha256(damaged));
    EXPECT_EQ(f["output_sha256"], sha256(rebuilt));
    EXPECT_EQ(f["reference_sha256"], sha256(original));

    // What was whole in the damaged file, against what came back.
    std::map<std::string, const VideoPacket*> whole;
    for (const VideoPacket& v : truth)
      if (v.pos >= 0 && (uint64_t)(v.pos + v.size) <= keep) whole[v.bytes] = &v;
    const std::vector<VideoPacket> back = VideoPackets(rebuilt);
    EXPECT_EQ(back.size(), whole.size()) << f.dump();
    std::vector<std::pair<int64_t, int64_t>> order;  // (time back, original time)
    for (const VideoPacket& b : back) {
      auto it = whole.find(b.bytes);
      ASSERT_NE(it, whole.end()) << "a frame that is not one of the original's, " << b.size << " bytes";
      order.push_back({b.pts, it->second->pts});
      if (!c.variable) {
        EXPECT_EQ(b.pts, it->second->pts) << "frame of " << b.size << " bytes";
      }
    }
    std::sort(order.begin(), order.end());
    for (size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1].second, order[i].second) << "shown out of order";
    auto [errors, decoded] = DecodeErrors(rebuilt);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(decoded, (int)back.size());
    if (!c.audio) continue;

    // The audio: every frame that comes back is one of the original's, at
    // its time (on the grid of frames the reference's audio keeps, so
    // exactly; without that grid it would be within a frame); nearly all
    // of what was whole comes back, and it decodes.
    const std::multimap<std::string, AudioPacket> sound = AudioPackets(original);
    size_t whole_audio = 0;
    for (const auto& [bytes, a] : sound) whole_audio += a.pos >= 0 && (uint64_t)(a.pos + a.size) <= keep;
    const std::multimap<std::string, AudioPacket> sound_back = AudioPackets(rebuilt);
    EXPECT_EQ(f["audio"], "recovered") << f.dump();
    EXPECT_EQ(f["audio_frames"], sound_back.size());
    EXPECT_GE(sound_back.size() * 100, whole_audio * 99) << sound_back.size() << " of " << whole_audio;
    for (const auto& [bytes, a] : sound_back) {
      auto [from, to] = sound.equal_range(bytes);
      bool near = false;
      for (auto it = from; it != to; ++it) near = near || std::fabs(it->second.t - a.t) < 1e-6;
      EXPECT_TRUE(near) << "an audio frame of " << a.size << " bytes at " << a.t << " s"
                        << (from == to ? " that is not one of the original's" : " away from the original's time");
    }
    Result text = Kwfs({"recover", damaged, "--reference", original, "-o", out + "-text"});
    EXPECT_NE(text.out.find("audio: " + std::to_string(sound_back.size()) + " frames recovered as a second track"),
              std::string::npos)
        << text.out;
    auto [audio_errors, audio_decoded] = DecodeErrors(rebuilt, AVMEDIA_TYPE_AUDIO);
    if (c.lose) {
      // A stretch of it lost (1 % of the file turned to noise, from inside
      // an audio chunk: its first frame is whole, so nothing but the
      // pictures' references tells that video was lost): the pictures
      // after it refer to pictures lost in it and are left out;
      // every frame kept decodes and is the original's, in the order shown,
      // those before the stretch at their times (after it, the frames lost
      // inside it are not counted: later times are early by as many).
      // Every frame before the stretch and from the next keyframe on comes
      // back.
      std::string bytes = kwtest::ReadAll(original);
      std::map<int64_t, int> audio_at;  // position, size
      for (const auto& [b, a] : sound) audio_at[a.pos] = a.size;
      uint64_t lost_from = 0;
      for (const auto& [pos, size] : audio_at) {
        auto before = audio_at.find(pos);
        if ((uint64_t)pos < bytes.size() * 40 / 100 || before == audio_at.begin()) continue;
        --before;
        if (before->first + before->second == pos) {  // the second frame of a chunk
          lost_from = (uint64_t)pos + 10;
          break;
        }
      }
      ASSERT_GT(lost_from, 0u);
      const uint64_t lost_to = lost_from + bytes.size() / 100;
      uint32_t seed = 5;
      for (uint64_t i = lost_from; i < lost_to; ++i) bytes[i] = (char)((seed = seed * 1103515245 + 12345) >> 16);
      const std::string lossy = dir + "/lost/" + recgen::RecordingName(1, 1, kT0, 60, 'T', false);
      fs::create_directories(dir + "/lost");
      kwtest::WriteFile(lossy, keep, bytes.substr(0, keep));
      r = Kwfs({"recover", lossy, "--reference", original, "-o", out + "-lost", "--json"});
      ASSERT_EQ(r.code, 0) << r.out << r.err;
      const std::string lossy_back = out + "-lost/" + fs::path(lossy).filename().string();
      auto [lost_errors, lost_decoded] = DecodeErrors(lossy_back);
      EXPECT_EQ(lost_errors, 0);
      std::set<std::string> came;
      std::vector<std::pair<int64_t, int64_t>> shown;  // (time back, original time)
      for (const VideoPacket& b : VideoPackets(lossy_back)) {
        auto it = whole.find(b.bytes);
        ASSERT_NE(it, whole.end()) << "a frame that is not one of the original's, " << b.size << " bytes";
        if ((uint64_t)(it->second->pos + it->second->size) <= lost_from) {
          EXPECT_EQ(b.pts, it->second->pts);
        }
        shown.push_back({b.pts, it->second->pts});
        came.insert(b.bytes);
      }
      std::sort(shown.begin(), shown.end());
      for (size_t i = 1; i < shown.size(); ++i) EXPECT_LT(shown[i - 1].second, shown[i].second) << "shown out of order";
      EXPECT_EQ((int)came.size(), lost_decoded);
      // The first keyframe after the stretch, in file order: from it on,
      // the frames shown after it (those before it refer to pictures lost).
      int64_t next_key = INT64_MAX, next_key_pts = 0;
      for (const VideoPacket& v : truth)
        if ((uint64_t)v.pos >= lost_to && v.key && v.pos < next_key) next_key = v.pos, next_key_pts = v.pts;
      size_t before = 0, after = 0;
      for (const VideoPacket& v : truth) {
        if ((uint64_t)(v.pos + v.size) > keep) continue;
        if ((uint64_t)(v.pos + v.size) <= lost_from) {
          ++before;
          EXPECT_TRUE(came.count(v.bytes)) << "a frame before the stretch lost, at " << v.pts;
        } else if (v.pos >= next_key && v.pts >= next_key_pts) {
          ++after;
          EXPECT_TRUE(came.count(v.bytes)) << "a frame after the next keyframe lost, at " << v.pts;
        }
      }
      EXPECT_GT(before, 50u);
      EXPECT_GT(after, 50u);
    }
    EXPECT_EQ(audio_errors, 0);
    // The encoder's first frame (its priming) is skipped whole by the edit list.
    EXPECT_GE(audio_decoded, (int)sound_back.size() - 1);
    EXPECT_LE(audio_decoded, (int)sound_back.size());

    // The same file with every audio frame turned to noise: nothing in it
    // is AAC, so the audio is left out and the report says so.
    std::string noise = kwtest::ReadAll(original);
    uint32_t seed = 1;
    for (const auto& [bytes, a] : sound)
      for (int i = 0; i < a.size; ++i)
        noise[(size_t)a.pos + (size_t)i] = (char)((seed = seed * 1103515245 + 12345) >> 16);
    const std::string noisy = dir + "/noise/" + recgen::RecordingName(1, 1, kT0, 60, 'T', false);
    fs::create_directories(dir + "/noise");
    kwtest::WriteFile(noisy, keep, noise.substr(0, keep));
    r = Kwfs({"recover", noisy, "--reference", original, "-o", out + "-noise", "--json"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    f = Parse(r)["files"][0];
    EXPECT_EQ(f["audio"], "left out") << f.dump();
    EXPECT_EQ(f["audio_frames"], 0);
    EXPECT_GT(f["frames"].get<int>(), 0);
    r = Kwfs({"recover", noisy, "--reference", original, "-o", out + "-noise-text"});
    EXPECT_NE(r.out.find("audio: left out"), std::string::npos) << r.out;
  }
}

}  // namespace

#endif
