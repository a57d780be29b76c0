// Every output option of every command, in one table: never inside a tree
// being read (named directly, through "..", through a link to the tree or a
// bind mount of it), whole or nothing on a full disk, checked before any
// work, "-" as standard output for a single document, and two writers of
// one name at once.
//
// A new command that writes adds its rows to Outputs() below.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "Run.h"

#if defined(KWFS_HAVE_MEDIA)
#include "Recgen.h"
#endif

namespace fs = std::filesystem;
using kwtest::Kwfs;
using kwtest::Result;
using Json = nlohmann::json;

namespace {

constexpr const char* kInside = "a tree being read; kwfs never writes into a tree it reads";

// The trees the rows read, made once for the program.
std::string NamesTree() {
  static const std::string d = [] {
    std::string t = kwtest::TempDir("outputs-names");
    for (int h = 10; h < 14; ++h)
      kwtest::WriteFile(t + "/" + kwtest::VideoPath(3, 1, "20200305T" + std::to_string(h) + "0000", 3600), 1);
    return t;
  }();
  return d;
}

#if defined(KWFS_HAVE_MEDIA)
// Two healthy recordings of C03S01 (14:00:00 and 14:00:10, 10 s each) and a
// third cut short by a power cut (14:00:20): something for check to mark,
// export to write and recover to rebuild.
std::string MediaTree() {
  static const std::string d = [] {
    std::string t = kwtest::TempDir("outputs-media");
    const int64_t t0 = recgen::UtcMs(2020, 3, 5, 14, 0, 0);
    for (int i = 0; i < 3; ++i) {
      recgen::Recording r;
      r.start_ms = t0 + i * 10000;
      r.duration_s = 10;
      std::string path = t + "/" + recgen::RecordingName(3, 1, r.start_ms, 10, 'T', true);
      fs::create_directories(fs::path(path).parent_path());
      std::string err;
      EXPECT_TRUE(recgen::WriteRecording(path, r, &err)) << err;
      if (i == 2) {
        EXPECT_TRUE(recgen::CutAt(path, fs::file_size(path) / 2, &err)) << err;
      }
    }
    return t;
  }();
  return d;
}

std::vector<std::string> ExportArgs(const std::string& root, const std::string& to, const std::string& out) {
  return {"export", root, "--channel", "3", "--stream", "1", "--from", "2020-03-05T14:00:00", "--to", to, "-o", out};
}
#endif

// One output option of one command.
struct Row {
  const char* name;  // "scan --svg"
  const char* file;  // the name the output takes in a folder ("t.svg"; a folder's name for folders)
  // A file; a folder that must be there, one made when missing, or one that
  // must not be there yet (a bundle).
  enum Kind { kFile, kFolder, kMadeFolder, kNewFolder } kind;
  std::string (*tree)();  // the tree it reads (null: it reads no tree)
  // The arguments, with `out` the output's place and `spare` a folder for
  // any other output the command must be given.
  std::function<std::vector<std::string>(const std::string& root, const std::string& out, const std::string& spare)>
      args;
};

std::string Packet() { return kwtest::SampleTree() + "/../packets/faces.pkt"; }

std::vector<Row> Outputs() {
  std::vector<Row> rows = {
      {"scan --svg", "t.svg", Row::kFile, NamesTree,
       [](const std::string& r, const std::string& o, const std::string&) {
         return std::vector<std::string>{"scan", r, "--svg", o};
       }},
      {"scan --html", "r.html", Row::kFile, NamesTree,
       [](const std::string& r, const std::string& o, const std::string&) {
         return std::vector<std::string>{"scan", r, "--html", o};
       }},
      {"smart --out", "pictures", Row::kFolder, nullptr,
       [](const std::string&, const std::string& o, const std::string&) {
         return std::vector<std::string>{"smart", Packet(), "--out", o};
       }},
  };
#if defined(KWFS_HAVE_MEDIA)
  std::vector<Row> media = {
      {"check --svg", "t.svg", Row::kFile, MediaTree,
       [](const std::string& r, const std::string& o, const std::string&) {
         return std::vector<std::string>{"check", r, "--svg", o};
       }},
      {"check --html", "r.html", Row::kFile, MediaTree,
       [](const std::string& r, const std::string& o, const std::string&) {
         return std::vector<std::string>{"check", r, "--html", o};
       }},
      {"export -o", "e.mp4", Row::kFile, MediaTree,
       [](const std::string& r, const std::string& o, const std::string&) {
         return ExportArgs(r, "2020-03-05T14:00:20", o);
       }},
      {"export --manifest", "m.json", Row::kFile, MediaTree,
       [](const std::string& r, const std::string& o, const std::string& spare) {
         std::vector<std::string> a = ExportArgs(r, "2020-03-05T14:00:20", spare + "/e.mp4");
         a.insert(a.end(), {"--manifest", o});
         return a;
       }},
      {"recover -o", "recovered", Row::kMadeFolder, MediaTree,
       [](const std::string& r, const std::string& o, const std::string&) {
         return std::vector<std::string>{"recover", r, "-o", o};
       }},
      {"bundle -o", "bundle", Row::kNewFolder, MediaTree,
       [](const std::string& r, const std::string& o, const std::string&) {
         return std::vector<std::string>{
             "bundle", r, "--channel", "3", "--from", "2020-03-05T14:00:00", "--to", "2020-03-05T14:00:30", "-o", o};
       }},
  };
  rows.insert(rows.end(), media.begin(), media.end());
#endif
  return rows;
}

// Every path below `dir` with its size, to tell that nothing changed there.
std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code sec;
    auto size = it->is_regular_file(sec) ? it->file_size(sec) : 0;
    out.insert(it->path().string() + " " + std::to_string(size));
  }
  return out;
}

// A fresh, empty folder for one row of one test.
std::string Spare(const char* test, const Row& row) {
  std::string n = std::string(test) + "-" + row.name;
  for (char& c : n)
    if (c == ' ' || c == '-') c = '_';
  return kwtest::TempDir(n);
}

TEST(KwfsOutputs, NeverInsideATreeRead) {
  const std::string links = kwtest::TempDir("outputs-links");
  for (const Row& row : Outputs()) {
    if (!row.tree) continue;
    const std::string root = row.tree();
    const std::string link = links + "/" + fs::path(root).filename().string();
    std::error_code ec;
    if (!fs::exists(link, ec)) fs::create_directory_symlink(root, link, ec);
    std::vector<std::pair<const char*, std::string>> places = {
        {"the root itself", root + "/" + row.file},
        {"a folder inside", root + "/video/" + row.file},
        {"through ..", root + "/video/../" + row.file},
    };
    if (fs::is_directory(link, ec))
      places.push_back({"through a link to the root", link + "/" + row.file});  // not under wine
    const std::set<std::string> before = Listing(root);
    for (const auto& [how, place] : places) {
      SCOPED_TRACE(std::string(row.name) + ", " + how);
      Result r = Kwfs(row.args(root, place, Spare("inside", row)));
      EXPECT_EQ(r.code, 1) << r.out << r.err;
      EXPECT_NE(r.err.find(kInside), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "") << "refused before anything is read";
    }
    EXPECT_EQ(Listing(root), before) << row.name;
  }
}

#if !defined(_WIN32)
// A folder mounted from a tmpfs of its own for one test; `ok` false (and
// `why` says why) when mounting is not permitted here.
struct Mount {
  Mount(const std::string& at, const char* type, const std::string& source, unsigned long flags, const char* data)
      : at_(at) {
    if (!fs::exists(at)) fs::create_directories(at);
    ok = mount(source.c_str(), at.c_str(), type, flags, data) == 0;
    if (!ok) why = std::string("cannot mount here: ") + strerror(errno);
  }
  ~Mount() {
    if (ok) umount2(at_.c_str(), MNT_DETACH);
  }
  bool ok = false;
  std::string why;

 private:
  std::string at_;
};

// The same tree reached through a bind mount has the same folder identity:
// refused although no name leads from one to the other.
TEST(KwfsOutputs, NeverInsideATreeReachedThroughABindMount) {
  const std::string mounts = kwtest::TempDir("outputs-bind");
  for (const Row& row : Outputs()) {
    if (!row.tree) continue;
    SCOPED_TRACE(row.name);
    const std::string root = row.tree();
    const std::string at = mounts + "/" + fs::path(root).filename().string();
    Mount bind(at, nullptr, root, MS_BIND, nullptr);
    if (!bind.ok) GTEST_SKIP() << "bind mount: " << bind.why;
    const std::set<std::string> before = Listing(root);
    for (const std::string& place : {at + "/" + row.file, at + "/video/" + row.file}) {
      Result r = Kwfs(row.args(root, place, Spare("bind", row)));
      EXPECT_EQ(r.code, 1) << place << "\n" << r.out << r.err;
      EXPECT_NE(r.err.find(kInside), std::string::npos) << r.err;
    }
    // And the other way round: the tree read through the mount, the output
    // named through the original path.
    Result r = Kwfs(row.args(at, root + "/video/" + row.file, Spare("bind", row)));
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(Listing(root), before);
  }
}

// A full disk: the command fails with the reason and leaves nothing behind,
// neither a partial file nor a temporary one.
TEST(KwfsOutputs, WholeOrNothingOnAFullDisk) {
  const std::string base = kwtest::TempDir("outputs-full");
  for (const Row& row : Outputs()) {
    SCOPED_TRACE(row.name);
    const std::string small = base + "/" + Spare("full", row).substr(Spare("full", row).rfind('/') + 1);
    Mount tmpfs(small, "tmpfs", "kwfs-test", 0, "size=64k");
    if (!tmpfs.ok) GTEST_SKIP() << "tmpfs: " << tmpfs.why;
    {
      // Every block taken: the first byte of any output fails.
      std::ofstream filler(small + "/filler", std::ios::binary);
      std::string block(4096, 'x');
      for (int i = 0; i < 64 && filler.write(block.data(), (std::streamsize)block.size()); ++i) {
      }
    }
    std::string place = small + "/" + row.file;
    if (row.kind == Row::kFolder) fs::create_directory(place);
    Result r = Kwfs(row.args(row.tree ? row.tree() : "", place, Spare("full", row)));
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    // The library's picture saving gives no reason, only its code.
    if (row.kind != Row::kFolder) {
      EXPECT_NE((r.err + r.out).find("No space left on device"), std::string::npos) << r.out << r.err;
    }
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(small))
      if (e.is_regular_file() && e.path().filename() != "filler") files.push_back(e.path().string());
    EXPECT_EQ(files, std::vector<std::string>{}) << "left behind";
  }
}

// A file mounted onto the output's name (a bind mount) cannot be replaced:
// the command says why, the mounted file keeps its content, and nothing is
// left beside it.
TEST(KwfsOutputs, ABindMountedOutputIsLeftAsItIs) {
  for (const Row& row : Outputs()) {
    if (row.kind != Row::kFile) continue;
    SCOPED_TRACE(row.name);
    const std::string d = Spare("bound", row), place = d + "/" + row.file, source = d + "-source";
    kwtest::WriteFile(source, 0, "mounted");
    kwtest::WriteFile(place, 0, "under");
    Mount bind(place, nullptr, source, MS_BIND, nullptr);
    if (!bind.ok) GTEST_SKIP() << "bind mount: " << bind.why;
    std::vector<std::string> args = row.args(row.tree ? row.tree() : "", place, Spare("bound-spare", row));
    if (args[0] == "export") args.push_back("--force");
    Result r = Kwfs(args);
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("cannot write " + place + ": "), std::string::npos) << r.err;
    EXPECT_EQ(kwtest::ReadAll(place), "mounted");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(d)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{row.file});
  }
}

// Outputs are checked before any work: a folder that is not there, one that
// takes no files (a read-only mount) and a folder where a file should go
// are refused with the reason, and nothing is read or written.
TEST(KwfsOutputs, CheckedBeforeAnyWork) {
  const std::string base = kwtest::TempDir("outputs-checked");
  Mount ro(base + "/read-only", "tmpfs", "kwfs-test", MS_RDONLY, "size=16k");
  for (const Row& row : Outputs()) {
    SCOPED_TRACE(row.name);
    const std::string root = row.tree ? row.tree() : "";
    const std::string spare = Spare("checked", row);
    struct Place {
      std::string path, reason;
    };
    std::vector<Place> places;
    if (row.kind != Row::kMadeFolder) places.push_back({base + "/missing/" + row.file, "No such file or directory"});
    const bool named = row.kind == Row::kFile || row.kind == Row::kNewFolder;  // the output itself is made
    if (ro.ok)
      places.push_back({base + "/read-only" + (named ? std::string("/") + row.file : ""), "Read-only file system"});
    if (row.kind == Row::kNewFolder) {
      fs::create_directories(spare + "/" + row.file);
      places.push_back({spare + "/" + row.file, "it exists"});
    }
    if (row.kind == Row::kFile) {
      fs::create_directories(spare + "/" + row.file);
      places.push_back({spare + "/" + row.file, "it is a folder"});
    }
    for (const Place& p : places) {
      Result r = Kwfs(row.args(root, p.path, spare));
      EXPECT_EQ(r.code, 2) << p.path << "\n" << r.out << r.err;
      EXPECT_EQ(r.err.rfind("kwfs: cannot write " + p.path + ": ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(p.reason), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "") << "refused before anything is read";
    }
    EXPECT_FALSE(fs::exists(base + "/missing"));
  }
  if (!ro.ok) GTEST_SKIP() << "read-only tmpfs: " << ro.why;
}
#endif

// An older file of the output's name is replaced whole, with no temporary
// file left beside it; where replacing needs --force (export), it is kept
// without it and the command says so before any work.
TEST(KwfsOutputs, AnOlderFileIsReplacedWhole) {
  for (const Row& row : Outputs()) {
    if (row.kind != Row::kFile) continue;
    SCOPED_TRACE(row.name);
    const std::string out = Spare("older", row), place = out + "/" + row.file;
    kwtest::WriteFile(place, 0, "old");
    std::vector<std::string> args = row.args(row.tree ? row.tree() : "", place, Spare("older-spare", row));
    if (args[0] == "export") {
      Result r = Kwfs(args);
      EXPECT_EQ(r.code, 2) << r.err;
      EXPECT_NE(r.err.find(place + " exists (--force replaces it)"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(kwtest::ReadAll(place), "old");
      args.push_back("--force");
    }
    Result r = Kwfs(args);
    EXPECT_LE(r.code, 3) << r.err;
    EXPECT_NE(r.code, 1) << r.err;
    EXPECT_GT(kwtest::ReadAll(place).size(), 3u);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{row.file});
  }
}

// "-" is standard output where a single document is written; the usual
// report then stays off it, and two documents cannot share it.
TEST(KwfsOutputs, DashIsStandardOutputForOneDocument) {
  const std::string d = NamesTree();
  struct Case {
    std::vector<std::string> args;
    const char *begins, *ends;
  };
  std::vector<Case> cases = {
      {{"scan", d, "--svg", "-"}, "<?xml", "</svg>\n"},
      {{"scan", d, "--html", "-"}, "<!DOCTYPE html>", "</html>\n"},
  };
#if defined(KWFS_HAVE_MEDIA)
  const std::string spare = kwtest::TempDir("outputs-dash");
  std::vector<std::string> manifest = ExportArgs(MediaTree(), "2020-03-05T14:00:20", spare + "/e.mp4");
  manifest.insert(manifest.end(), {"--manifest", "-"});
  cases.push_back({manifest, "{", "}\n"});
  cases.push_back({{"check", MediaTree(), "--html", "-"}, "<!DOCTYPE html>", "</html>\n"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2] + " " + c.args.back());
    Result r = Kwfs(c.args);
    EXPECT_LE(r.code, 3) << r.err;
    // The document alone: no report before or after it, no note of a file.
    EXPECT_EQ(r.out.rfind(c.begins, 0), 0u) << r.out.substr(0, 200);
    const std::string end = c.ends;
    EXPECT_EQ(r.out.size() >= end.size() ? r.out.substr(r.out.size() - end.size()) : r.out, end);
    EXPECT_EQ(r.err.find("written to"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists("-"));
    if (c.args[0] == "export") {
      EXPECT_EQ(Json::parse(r.out)["schema"], "kwfs-export/1");
    }
  }

  struct Refused {
    std::vector<std::string> args;
    const char* reason;
  };
  std::vector<Refused> refused = {
      {{"scan", d, "--svg", "-", "--html", "-"}, "--html - and --svg both write to standard output"},
      {{"scan", d, "--json", "--svg", "-"}, "--svg - and --json both write to standard output"},
      {{"smart", Packet(), "--out", "-"}, "--out -: standard output is no folder"},
  };
#if defined(KWFS_HAVE_MEDIA)
  refused.push_back({ExportArgs(MediaTree(), "2020-03-05T14:00:20", "-"), "-o -: an MP4 file is written with seeks"});
#endif
  for (const Refused& c : refused) {
    Result r = Kwfs(c.args);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

#if defined(KWFS_HAVE_MEDIA)
// kwfs writes MP4: another extension is refused with the reason, a name
// without one gets ".mp4" and says so.
TEST(KwfsOutputs, VideoNamesEndInMp4) {
  const std::string out = kwtest::TempDir("outputs-names-mp4");
  Result r = Kwfs(ExportArgs(MediaTree(), "2020-03-05T14:00:10", out + "/x.avi"));
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("-o '" + out + "/x.avi': kwfs writes MP4 files; give a name ending in .mp4"), std::string::npos)
      << r.err;
  r = Kwfs(ExportArgs(MediaTree(), "2020-03-05T14:00:10", out + "/clip"));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("kwfs: -o: writing MP4 files, the first named " + out + "/clip.mp4"), std::string::npos)
      << r.err;
  EXPECT_GT(fs::file_size(out + "/clip.mp4"), 1000u);
  EXPECT_FALSE(fs::exists(out + "/clip"));
  r = Kwfs(ExportArgs(MediaTree(), "2020-03-05T14:00:10", out + "/upper.MP4"));
  EXPECT_EQ(r.code, 0) << r.err;
}
#endif

#if !defined(_WIN32)
// A link planted at the final name is never followed: a report replaces the
// link itself, and an output that may not replace anything counts the link
// as a file that exists.
TEST(KwfsOutputs, ALinkAtTheFinalNameIsNeverFollowed) {
  const std::string d = kwtest::TempDir("outputs-final-link");
  kwtest::WriteFile(d + "/evidence", 0, "evidence");
  fs::create_symlink(d + "/evidence", d + "/t.svg");
  Result r = Kwfs({"scan", NamesTree(), "--svg", d + "/t.svg"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(fs::is_symlink(d + "/t.svg"));
  EXPECT_EQ(kwtest::ReadAll(d + "/t.svg").rfind("<?xml", 0), 0u);
  EXPECT_EQ(kwtest::ReadAll(d + "/evidence"), "evidence");
#if defined(KWFS_HAVE_MEDIA)
  // A dangling link: the name is taken although nothing is there to see.
  fs::create_symlink(d + "/planted.mp4", d + "/e.mp4");
  r = Kwfs(ExportArgs(MediaTree(), "2020-03-05T14:00:10", d + "/e.mp4"));
  EXPECT_EQ(r.code, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("exists"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(d + "/planted.mp4"));
  EXPECT_TRUE(fs::is_symlink(d + "/e.mp4"));
#endif
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(d)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
#if defined(KWFS_HAVE_MEDIA)
  EXPECT_EQ(left, (std::vector<std::string>{"e.mp4", "evidence", "t.svg"}));
#else
  EXPECT_EQ(left, (std::vector<std::string>{"evidence", "t.svg"}));
#endif
}
#endif

#if defined(__linux__)
// kwfs started under the test's control and held at the entry of its first
// call of `calls` (by default those that give a file its final name), with
// every thread it starts; Release lets it run to its end.
class HeldAt {
 public:
  HeldAt(const std::vector<std::string>& args, const std::string& out_file, std::vector<long> calls = kCommit)
      : calls_(std::move(calls)) {
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      std::vector<std::string> a = args;
      std::vector<char*> argv{(char*)KWFS_EXE};
      for (std::string& s : a) argv.push_back(s.data());
      argv.push_back(nullptr);
      // The leak check stops a traced program (it cannot trace it itself).
      const char* asan = getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
      if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kUntraceable);
      raise(SIGSTOP);
      execv(KWFS_EXE, argv.data());
      _exit(127);
    }
    int st = 0;
    if (pid_ < 0 || waitpid(pid_, &st, 0) != pid_ || !WIFSTOPPED(st)) {
      untraceable_ = WIFEXITED(st) && WEXITSTATUS(st) == kUntraceable;
      pid_ = -1;
      return;
    }
    ptrace(PTRACE_SETOPTIONS, pid_, nullptr,
           (void*)(long)(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL));
    ptrace(PTRACE_SYSCALL, pid_, nullptr, nullptr);
    held_ = Serve(true);
  }
  ~HeldAt() {
    if (pid_ > 0 && code_ < 0) {
      kill(pid_, SIGKILL);
      Serve(false);
    }
  }

  // The calls that give a file its final name.
  static inline const std::vector<long> kCommit = {
#if defined(SYS_rename)
      SYS_rename,
#endif
      SYS_renameat, SYS_renameat2, SYS_linkat};

  bool held() const { return held_ > 0; }
  // Tracing is not permitted here (a security policy): the test skips.
  bool untraceable() const { return untraceable_; }

  // Sends `sig` to the held thread itself (not any thread of the program):
  // it arrives there, before the held call returns to the program.
  void Signal(int sig) { syscall(SYS_tgkill, pid_, held_, sig); }

  // Lets it go on; its exit status.
  int Release() {
    ptrace(PTRACE_SYSCALL, held_, nullptr, nullptr);
    held_ = 0;
    Serve(false);
    return code_;
  }

 private:
  // Runs the traced threads until one enters a commit call (its thread id,
  // when `hold`) or the program ends (0).
  pid_t Serve(bool hold) {
    for (;;) {
      int st = 0;
      pid_t w = waitpid(-1, &st, __WALL);
      if (w < 0) return 0;
      if (WIFEXITED(st) || WIFSIGNALED(st)) {
        if (w == pid_) {
          code_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
          return 0;
        }
        continue;
      }
      int sig = WSTOPSIG(st), pass = 0;
      if (sig == (SIGTRAP | 0x80)) {
        struct __ptrace_syscall_info info {};
        if (hold && ptrace(PTRACE_GET_SYSCALL_INFO, w, (void*)sizeof info, &info) > 0 &&
            info.op == PTRACE_SYSCALL_INFO_ENTRY) {
          if (std::find(calls_.begin(), calls_.end(), (long)info.entry.nr) != calls_.end()) return w;
        }
      } else if (sig != SIGSTOP && sig != SIGTRAP) {
        pass = sig;  // the program's own signals go on to it
      }
      ptrace(PTRACE_SYSCALL, w, nullptr, (void*)(long)pass);
    }
  }

  static constexpr int kUntraceable = 125;
  std::vector<long> calls_;
  bool untraceable_ = false;
  pid_t pid_ = -1, held_ = 0;
  int code_ = -1;
};

// A signal while a report exists under its temporary name (the program held
// as it flushes the file): the report never gets its name, the program says
// why and exits with status 2, and nothing is left behind.
TEST(KwfsOutputs, ASignalWhileAReportIsWrittenLeavesNothing) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(strsignal(sig));
    const std::string d = kwtest::TempDir("outputs-signal");
    HeldAt held({"scan", NamesTree(), "--svg", d + "/t.svg"}, d + "/../signal-out.txt", {SYS_fsync, SYS_fdatasync});
    if (held.untraceable()) GTEST_SKIP() << "tracing a program is not permitted here";
    ASSERT_TRUE(held.held()) << "the scan never came to flushing its report";
    held.Signal(sig);
    EXPECT_EQ(held.Release(), 2);
    EXPECT_TRUE(fs::is_empty(d)) << "left behind";
  }
}

// Whoever may write in the output folder swaps the temporary file for a link
// while kwfs writes: the link never gets the final name, and kwfs says why.
TEST(KwfsOutputs, ATemporaryFileSwappedForALinkIsNotNamed) {
  const std::string d = kwtest::TempDir("outputs-swap");
  kwtest::WriteFile(d + "/evidence", 0, "evidence");
  HeldAt held({"scan", NamesTree(), "--svg", d + "/t.svg"}, d + "/../swap-out.txt", {SYS_fsync, SYS_fdatasync});
  if (held.untraceable()) GTEST_SKIP() << "tracing a program is not permitted here";
  ASSERT_TRUE(held.held());
  std::string temp;
  for (const auto& e : fs::directory_iterator(d))
    if (e.path().extension() == ".part") temp = e.path().string();
  ASSERT_FALSE(temp.empty());
  fs::rename(temp, d + "/moved");
  fs::create_symlink(d + "/evidence", temp);
  EXPECT_EQ(held.Release(), 2);
  EXPECT_FALSE(fs::exists(d + "/t.svg") || fs::is_symlink(d + "/t.svg"));
  EXPECT_EQ(kwtest::ReadAll(d + "/evidence"), "evidence");
}

#if defined(KWFS_HAVE_MEDIA)
// Two exports to one name at once: the first is held just before it names
// its file while the second runs whole. Without --force the first then
// fails cleanly ("exists") and the second's file stays; with --force the
// last one wins, whole.
TEST(KwfsOutputs, TwoWritersOfOneName) {
  const std::string d = kwtest::TempDir("outputs-two-writers");
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "without --force");
    const std::string out = d + (force ? "/forced.mp4" : "/kept.mp4");
    std::vector<std::string> first = ExportArgs(MediaTree(), "2020-03-05T14:00:20", out);
    first.push_back("--json");
    std::vector<std::string> second = ExportArgs(MediaTree(), "2020-03-05T14:00:10", out);
    second.push_back("--json");
    if (force) {
      first.push_back("--force");
      second.push_back("--force");
    }
    HeldAt held(first, d + "/first.json");
    if (held.untraceable()) GTEST_SKIP() << "tracing a program is not permitted here";
    ASSERT_TRUE(held.held()) << "the first export never came to naming its file";
    // Meanwhile its file is hidden beside the target under a name no one
    // could have guessed.
    std::vector<std::string> temps;
    for (const auto& e : fs::directory_iterator(d))
      if (e.path().filename().string().find(".part") != std::string::npos)
        temps.push_back(e.path().filename().string());
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        temps[0], std::regex(force ? "\\.forced\\.mp4\\.[0-9a-f]{16}\\.part" : "\\.kept\\.mp4\\.[0-9a-f]{16}\\.part")))
        << temps[0];
    Result r = Kwfs(second);
    ASSERT_EQ(r.code, 0) << r.err;
    const uint64_t second_bytes = Json::parse(r.out)["outputs"][0]["bytes"];
    ASSERT_EQ(fs::file_size(out), second_bytes);
    int code = held.Release();
    if (!force) {
      EXPECT_EQ(code, 2);
      EXPECT_EQ(fs::file_size(out), second_bytes) << "the second export's file was replaced";
    } else {
      EXPECT_EQ(code, 0);
      const uint64_t first_bytes = Json::parse(kwtest::ReadAll(d + "/first.json"))["outputs"][0]["bytes"];
      EXPECT_NE(first_bytes, second_bytes);
      EXPECT_EQ(fs::file_size(out), first_bytes) << "the last one does not win whole";
    }
    for (const auto& e : fs::directory_iterator(d))
      EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
  }
}
#endif  // KWFS_HAVE_MEDIA
#endif  // __linux__

}  // namespace
