// The judgement of one file, for every kind of damage a recorder or a disk
// leaves, at each level.
#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "MediaSupport.h"

using kwfs::media::Level;
using kwfs::media::MediaFacts;
using kwfs::media::Verdict;
using kwfs::media::VerdictName;
using recgen::Layout;

namespace {

// Builds recordings and pictures in a temporary folder, damages them and checks the MediaFacts
// that JudgeFile gives back: verdict, playable seconds, format and reason. One table holds the
// damage cases; its loop lets Case::make produce a file and hands the path to mediatest::Judge at
// that row's level. The tests after it cover what a row can't express, such as files that must not
// be opened, a mode that denies access, the bytes read per level and output on stderr. Verdicts
// are mostly compared as text, so a failed check prints a name instead of a number.
std::string V(Verdict v) { return VerdictName(v); }

// One row of the damage table. named_s is independent of what make writes, so a 10 s file can be
// judged under a 60 s name. Where the length is known exactly, playable_min equals playable_max.
struct Case {
  const char* what;
  std::function<std::string(const TempDir&)> make;  // makes the file, gives its path
  double named_s;
  Level level;
  Verdict verdict;
  double playable_min, playable_max;  // the playable seconds lie in [min, max]
  const char* reason_has;             // a word the reason must hold ("" for any)
};

// share is the part that stays: 0.6 of 100000 bytes keeps the first 60000. EXPECT_TRUE is used
// because gtest's ASSERT macros need a function returning void, so the path comes back even when
// the cut failed.
std::string Cut(const std::string& path, double share) {
  std::string err;
  EXPECT_TRUE(recgen::CutAt(path, static_cast<uint64_t>(mediatest::SizeOf(path) * share), &err)) << err;
  return path;
}

// The length stays the same and the bytes from share onwards become zero, so the file size gives
// no hint of the damage. With the index at the front, the default level therefore still expects 10
// s and kOk, while read and decode expect 3 to 6 s.
std::string Zero(const std::string& path, double share) {
  std::string err;
  EXPECT_TRUE(recgen::ZeroTail(path, static_cast<uint64_t>(mediatest::SizeOf(path) * share), &err)) << err;
  return path;
}

// The name is fixed, so a second call with the same folder writes to the same path.
std::string Ten(const TempDir& d, Layout layout) { return mediatest::Make(d, "r.mp4", mediatest::Short(10, layout)); }

TEST(JudgeFile, EveryDamageCase) {
  const Case cases[] = {
      {"whole, index at the end", [](const TempDir& d) { return Ten(d, Layout::kIndexAtEnd); }, 10, Level::kDefault,
       Verdict::kOk, 10, 10, ""},
      {"whole, index at the front", [](const TempDir& d) { return Ten(d, Layout::kIndexAtFront); }, 10, Level::kDecode,
       Verdict::kOk, 10, 10, ""},
      {"whole, fragmented", [](const TempDir& d) { return Ten(d, Layout::kFragmented); }, 10, Level::kRead,
       Verdict::kOk, 9.8, 10.2, ""},
      {"B-frames and audio",
       [](const TempDir& d) {
         recgen::Recording r = mediatest::Short(10);
         r.bframes = r.audio = true;
         return mediatest::Make(d, "r.mp4", r);
       },
       10, Level::kDecode, Verdict::kOk, 9.8, 10.2, ""},
      {"power cut, index at the end", [](const TempDir& d) { return Cut(Ten(d, Layout::kIndexAtEnd), 0.5); }, 10,
       Level::kDefault, Verdict::kNoIndex, 0, 0, "moov atom not found"},
      {"writer killed early (media data size 0)",
       [](const TempDir& d) {
         std::string p = Ten(d, Layout::kIndexAtEnd), err;
         // Keeps the first third of the file, which loses the index at the end as well.
         EXPECT_TRUE(recgen::KillWriter(p, mediatest::SizeOf(p) / 3, &err)) << err;
         return p;
       },
       10, Level::kDefault, Verdict::kNoIndex, 0, 0, "index"},
      {"cut, index at the front", [](const TempDir& d) { return Cut(Ten(d, Layout::kIndexAtFront), 0.6); }, 10,
       Level::kDefault, Verdict::kTruncated, 4, 7, "ends before"},
      {"cut, fragmented", [](const TempDir& d) { return Cut(Ten(d, Layout::kFragmented), 0.6); }, 10, Level::kRead,
       Verdict::kTruncated, 4, 7, ""},
      {"zero-filled tail, default level", [](const TempDir& d) { return Zero(Ten(d, Layout::kIndexAtFront), 0.5); }, 10,
       Level::kDefault, Verdict::kOk, 10, 10, ""},
      {"zero-filled tail, read level (the parser sees the zeros)",
       [](const TempDir& d) { return Zero(Ten(d, Layout::kIndexAtFront), 0.5); }, 10, Level::kRead, Verdict::kTruncated,
       3, 6, "damaged"},
      {"zero-filled tail, fragmented: the fragments stop short",
       [](const TempDir& d) { return Zero(Ten(d, Layout::kFragmented), 0.5); }, 10, Level::kDefault,
       Verdict::kTruncated, 3, 6, "not media data"},
      {"zero-filled tail, decode level", [](const TempDir& d) { return Zero(Ten(d, Layout::kIndexAtFront), 0.5); }, 10,
       Level::kDecode, Verdict::kTruncated, 3, 6, "decode"},
      {"empty",
       [](const TempDir& d) {
         std::string p = d / "r.mp4";
         EXPECT_TRUE(recgen::MakeEmpty(p));
         return p;
       },
       60, Level::kDefault, Verdict::kEmpty, 0, 0, ""},
      {"random bytes",
       [](const TempDir& d) {
         std::string p = d / "r.mp4";
         EXPECT_TRUE(recgen::WriteRandom(p, 200000, 7));
         return p;
       },
       60, Level::kDecode, Verdict::kUnreadable, 0, 0, ""},
      {"another format (a JPEG picture)",
       [](const TempDir& d) {
         std::string p = d / "r.mp4";
         EXPECT_TRUE(recgen::WritePicture(p, 64, 48, 0));
         return p;
       },
       60, Level::kDefault, Verdict::kUnreadable, 0, 0, "not an MP4"},
      {"10 s under a 60 s name", [](const TempDir& d) { return Ten(d, Layout::kIndexAtEnd); }, 60, Level::kDefault,
       Verdict::kShort, 10, 10, "name says 60"},
      {"10 s under a 5 s name", [](const TempDir& d) { return Ten(d, Layout::kIndexAtEnd); }, 5, Level::kDefault,
       Verdict::kLong, 10, 10, ""},
      {"within the tolerance", [](const TempDir& d) { return Ten(d, Layout::kIndexAtEnd); }, 12, Level::kDefault,
       Verdict::kOk, 10, 10, ""},
      {"vanished", [](const TempDir& d) { return d / "gone.mp4"; }, 60, Level::kDefault, Verdict::kUnreadable, 0, 0,
       "No such file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows reuse the name r.mp4, so each pass constructs a TempDir of its own.
    TempDir dir;
    const std::string path = c.make(dir);
    // Three rows bracket the tolerance on the name: 10 s under a 12 s name is 2 s off and passes,
    // 10 s under a 5 s name is 5 s off and is kLong, and under a 60 s name it is kShort.
    const MediaFacts f = mediatest::Judge(path, c.named_s, c.level);
    EXPECT_EQ(V(f.verdict), V(c.verdict)) << f.reason;
    // The 0.01 allows for rounding: a row with 10 and 10 accepts 9.99 to 10.01.
    EXPECT_GE(f.playable_s, c.playable_min - 0.01);
    EXPECT_LE(f.playable_s, c.playable_max + 0.01);
    // Searching for "" gives position 0 even in an empty reason, so rows without a word pass here.
    EXPECT_NE(f.reason.find(c.reason_has), std::string::npos) << f.reason;
    // Covers the rows whose reason_has is "": any verdict other than kOk still has to explain
    // itself.
    if (c.verdict != Verdict::kOk) {
      EXPECT_FALSE(f.reason.empty());
    }
  }
}

TEST(JudgeFile, NotesWhatTheFileHolds) {
  TempDir dir;
  recgen::Recording r = mediatest::Short(4);
  r.width = 96;
  r.height = 64;
  // 30000/1001 is about 29.97 frames a second. The check below compares the quotient, so it holds
  // however the fraction is reduced.
  r.fps_num = 30000;
  r.fps_den = 1001;
  r.audio = true;
  const MediaFacts f = mediatest::Judge(mediatest::Make(dir, "r.mp4", r), 4);
  EXPECT_EQ(V(f.verdict), "ok") << f.reason;
  EXPECT_EQ(f.codec, "h264");
  EXPECT_EQ(f.width, 96);
  EXPECT_EQ(f.height, 64);
  EXPECT_NEAR(static_cast<double>(f.fps_num) / f.fps_den, 29.97, 0.01);
  EXPECT_TRUE(f.audio);
  EXPECT_EQ(f.bytes, mediatest::SizeOf(dir / "r.mp4"));

  // An identical copy must not count as a change, while a width of 160 against 96 alone must.
  MediaFacts other = f;
  EXPECT_FALSE(kwfs::media::FormatChanged(f, other));
  other.width = 160;
  EXPECT_TRUE(kwfs::media::FormatChanged(f, other));
  other = MediaFacts{};  // nothing known: no change to start a file for
  EXPECT_FALSE(kwfs::media::FormatChanged(f, other));
}

TEST(JudgeFile, PicturesAreDecodedAtEveryLevel) {
  TempDir dir;
  const std::string pic = dir / "C01S01-20200305T140000Z-T.jpg";
  ASSERT_TRUE(recgen::WritePicture(pic, 64, 48, 1234));
  kwfs::media::InstallMediaLog();
  kwfs::media::JudgeOptions opt;
  // The fourth argument makes the judge accept a picture. The damage table judges a JPEG without
  // it and expects "not an MP4".
  MediaFacts f = kwfs::media::JudgeFile(pic, 0, opt, true);
  EXPECT_EQ(V(f.verdict), "ok") << f.reason;
  EXPECT_EQ(f.width, 64);
  EXPECT_EQ(f.height, 48);

  // Half a JPEG keeps its valid beginning, so the verdict is truncated; the random bytes below
  // have no such beginning and must be unreadable.
  ASSERT_TRUE(recgen::CutAt(pic, mediatest::SizeOf(pic) / 2));
  f = kwfs::media::JudgeFile(pic, 0, opt, true);
  EXPECT_EQ(V(f.verdict), "truncated") << f.reason;

  ASSERT_TRUE(recgen::WriteRandom(pic, 5000, 3));
  f = kwfs::media::JudgeFile(pic, 0, opt, true);
  EXPECT_EQ(V(f.verdict), "unreadable") << f.reason;
}

// FIFOs and device nodes under recording names are judged by their type and
// never opened: opening a FIFO with no writer would hang the check.
TEST(JudgeFile, FifosAndDevicesAreNeverOpened) {
  TempDir dir;
  const std::string fifo = dir / "C01S01-20200305T140000Z0060S-T.mp4";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  MediaFacts f = mediatest::Judge(fifo, 60, Level::kDecode);
  EXPECT_EQ(V(f.verdict), "unreadable");
  EXPECT_NE(f.reason.find("FIFO"), std::string::npos) << f.reason;

  const std::string dev = dir / "C01S01-20200305T140100Z0060S-T.mp4";
  // The name is a symbolic link, so the judge has to look at the type of its target to report a
  // character device. Reading /dev/zero would never reach an end.
  ASSERT_EQ(symlink("/dev/zero", dev.c_str()), 0);
  f = mediatest::Judge(dev, 60, Level::kDecode);
  EXPECT_EQ(V(f.verdict), "unreadable");
  EXPECT_NE(f.reason.find("character device"), std::string::npos) << f.reason;
}

// Permission is denied even to root when the judgement runs as another
// user: the test drops to "nobody" in a child process when it runs as root.
TEST(JudgeFile, UnreadableFileGivesTheSystemsReason) {
  TempDir dir;
  const std::string path = mediatest::Make(dir, "r.mp4", mediatest::Short(2));
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  // Mode 0 denies the owner too, so without root the check can run in this process.
  if (geteuid() != 0) {
    const MediaFacts f = mediatest::Judge(path, 2);
    EXPECT_EQ(V(f.verdict), "unreadable");
    EXPECT_NE(f.reason.find("Permission denied"), std::string::npos) << f.reason;
    return;
  }
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "running as root and there is no user 'nobody' to drop to";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child only writes. Its result travels as one string, "verdict|reason", because objects
    // changed after fork are not seen by the parent.
    close(fds[0]);
    std::string out = "setuid failed";
    // The group has to go first: once setuid has given up root, the process may no longer change
    // its group. If either call fails, out keeps "setuid failed" and the parent's checks print it.
    if (setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0) {
      const MediaFacts f = mediatest::Judge(path, 2);
      out = V(f.verdict) + "|" + f.reason;
    }
    (void)!write(fds[1], out.data(), out.size());
    // _exit skips destructors and exit handlers, so the child neither destroys dir, which the
    // parent still uses, nor goes on to run the remaining tests.
    _exit(0);
  }
  // The parent must close its own write end, or the read loop would never see the end of the pipe
  // and would hang.
  close(fds[1]);
  std::string got;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, n);
  close(fds[0]);
  int status = 0;
  // The child is reaped only after the pipe is drained; waiting first could block both sides if
  // the text filled the pipe.
  waitpid(child, &status, 0);
  // Without a '|' find gives npos and substr keeps the whole text, so "setuid failed" fails the
  // comparison and is shown.
  EXPECT_EQ(got.substr(0, got.find('|')), "unreadable") << got;
  EXPECT_NE(got.find("Permission denied"), std::string::npos) << got;
}

// What the file read calls cost, from the kernel's count for this process.
uint64_t BytesReadSoFar() {
  // rchar counts the bytes that read calls return, whether they come from the disk or the page
  // cache, so a freshly written file is measured too. Callers subtract two readings; a missing
  // counter gives 0.
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// The default level reads the boxes' headers and the index, not the media
// data; a huge sparse file under a recording name costs no more.
TEST(JudgeFile, DefaultLevelReadsNoMediaData) {
  TempDir dir;
  const std::string path = mediatest::Make(dir, "r.mp4", mediatest::Short(60));
  const uint64_t size = mediatest::SizeOf(path);
  uint64_t before = BytesReadSoFar();
  MediaFacts f = mediatest::Judge(path, 60);
  uint64_t read = BytesReadSoFar() - before;
  EXPECT_EQ(V(f.verdict), "ok") << f.reason;
  // A quarter of the file leaves room for headers and index, yet is too little for reading the
  // media data through.
  EXPECT_LT(read, size / 4) << "read " << read << " of " << size << " bytes";

  before = BytesReadSoFar();
  f = mediatest::Judge(path, 60, Level::kRead);
  // The counterpart to the bound above: reading the packets must show up as at least nine tenths
  // of the file, which also proves that the counter works.
  EXPECT_GE(BytesReadSoFar() - before, size * 9 / 10);

  const std::string sparse = dir / "sparse.mp4";
  ASSERT_TRUE(recgen::MakeEmpty(sparse));
  // Extends the empty file to 64 GiB without writing any data; the hole reads back as zeros.
  ASSERT_EQ(truncate(sparse.c_str(), off_t{64} << 30), 0);
  before = BytesReadSoFar();
  f = mediatest::Judge(sparse, 60, Level::kDecode);
  read = BytesReadSoFar() - before;
  EXPECT_EQ(V(f.verdict), "unreadable") << f.reason;
  // At most 1 MiB may be read before the judge gives up, although the decode level is asked for.
  EXPECT_LT(read, uint64_t{1} << 20);

  // A whole recording followed by a huge sparse tail: even reading every
  // packet reads the recording, not the tail.
  ASSERT_EQ(truncate(path.c_str(), off_t{64} << 30), 0);
  before = BytesReadSoFar();
  f = mediatest::Judge(path, 60, Level::kRead);
  read = BytesReadSoFar() - before;
  EXPECT_EQ(V(f.verdict), "ok") << f.reason;
  // size was taken before the file was extended, so the limit is twice the recording and not a
  // share of the 64 GiB.
  EXPECT_LT(read, size * 2);
}

// The libraries' own lines become the reason, and none reaches the terminal.
TEST(JudgeFile, LibraryLinesGoToTheReasonNotTheTerminal) {
  TempDir dir;
  const std::string cut = Cut(Ten(dir, Layout::kIndexAtEnd), 0.5);
  const std::string rnd = dir / "rnd.mp4";
  ASSERT_TRUE(recgen::WriteRandom(rnd, 100000, 11));
  // Capturing starts after the files are made, so only the output of the judgements counts.
  testing::internal::CaptureStderr();
  const MediaFacts a = mediatest::Judge(cut, 10, Level::kDecode);
  const MediaFacts b = mediatest::Judge(rnd, 10, Level::kDecode);
  std::thread t([&] { mediatest::Judge(rnd, 10, Level::kDecode); });  // a thread of its own, no capture of ours
  // The thread must end before the captured text is fetched, or its late lines would escape the
  // check.
  t.join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(a.reason.find("moov atom not found"), std::string::npos) << a.reason;
  EXPECT_EQ(a.reason.find("0x"), std::string::npos) << "no context pointers: " << a.reason;
  EXPECT_FALSE(b.reason.empty());
}

}  // namespace
