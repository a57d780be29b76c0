// The judge against headers that lie: sample counts beyond what the bytes
// can hold, times near the ends of the 64-bit range, and the memory budget
// the judges of one check share.
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "MediaSupport.h"
#include "media/Boxes.h"

using kwfs::media::JudgeOptions;
using kwfs::media::Level;
using kwfs::media::MediaFacts;
using kwfs::media::MemoryBudget;
using kwfs::media::Verdict;
using kwfs::media::VerdictName;
using recgen::Layout;

namespace {

std::string Load(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void Save(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), (std::streamsize)bytes.size());
}

uint64_t Get(const std::string& b, size_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | (uint8_t)b[at + i];
  return v;
}

void Put(std::string& b, size_t at, int n, uint64_t v) {
  for (int i = n - 1; i >= 0; --i, v >>= 8) b[at + i] = (char)(v & 0xff);
}

// The offsets of every box on the path `types` (each inside the one
// before), in file order: {"moof", "traf", "trun"}.
void Find(const std::string& b, size_t from, size_t to, const std::vector<std::string>& types, size_t depth,
          std::vector<size_t>& out) {
  for (size_t at = from; at + 8 <= to;) {
    const uint64_t size = Get(b, at, 4);
    if (size < 8 || size > to - at) return;
    if (b.compare(at + 4, 4, types[depth]) == 0) {
      if (depth + 1 == types.size())
        out.push_back(at);
      else
        Find(b, at + 8, at + size, types, depth + 1, out);
    }
    at += size;
  }
}

std::vector<size_t> Boxes(const std::string& b, const std::vector<std::string>& types) {
  std::vector<size_t> out;
  Find(b, 0, b.size(), types, 0, out);
  return out;
}

MediaFacts JudgeAt(const std::string& path, double named, Level level, MemoryBudget* budget = nullptr) {
  kwfs::media::InstallMediaLog();
  JudgeOptions o;
  o.level = level;
  o.budget = budget;
  return kwfs::media::JudgeFile(path, named, o);
}

TEST(JudgeBounds, HeadersClaimingMoreSamplesThanTheBytesHoldAreNeverOpened) {
  TempDir dir;
  struct Case {
    const char* what;
    Layout layout;
    std::vector<std::string> path;
    size_t count_at;  // the count's offset in the box
  };
  const Case cases[] = {
      {"a fragment's run", Layout::kFragmented, {"moof", "traf", "trun"}, 12},
      {"the index's sample sizes", Layout::kIndexAtEnd, {"moov", "trak", "mdia", "minf", "stbl", "stsz"}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = mediatest::Make(dir, "r.mp4", mediatest::Short(4, c.layout));
    std::string b = Load(path);
    const std::vector<size_t> at = Boxes(b, c.path);
    ASSERT_FALSE(at.empty());
    Put(b, at[0] + c.count_at, 4, 0x00ffffff);  // 16 million samples in a file of a few KB
    Save(path, b);
    for (Level level : {Level::kDefault, Level::kRead, Level::kDecode}) {
      const MediaFacts f = JudgeAt(path, 4, level);
      EXPECT_EQ(VerdictName(f.verdict), std::string("unreadable")) << f.reason;
      EXPECT_NE(f.reason.find("samples, more than its"), std::string::npos) << f.reason;
      EXPECT_EQ(f.playable_s, 0);
    }
  }
}

TEST(JudgeBounds, TimesNearTheEndsOfTheRangeGiveNoNonsense) {
  TempDir dir;
  const std::string path = mediatest::Make(dir, "r.mp4", mediatest::Short(6, Layout::kFragmented));
  std::string b = Load(path);
  const std::vector<size_t> tfdt = Boxes(b, {"moof", "traf", "tfdt"});
  ASSERT_GE(tfdt.size(), 2u);
  ASSERT_EQ(b[tfdt[0] + 8], 1) << "a 64-bit decode time";
  for (uint64_t t : {0x8000000000000010ull, 0x7ffffffffffffff0ull}) {
    std::string d = b;
    Put(d, tfdt[0] + 12, 8, t);  // the first fragment starts near the lowest (highest) time
    Save(path, d);
    for (Level level : {Level::kDefault, Level::kRead, Level::kDecode}) {
      const MediaFacts f = JudgeAt(path, 6, level);
      SCOPED_TRACE(std::string(VerdictName(f.verdict)) + ": " + f.reason);
      EXPECT_GE(f.playable_s, 0);
      EXPECT_LE(f.playable_s, 6 + 2);
      EXPECT_GE(f.fps_num, 0);
      if (f.fps_num > 0) {
        EXPECT_EQ((double)f.fps_num / f.fps_den, 5);
      }
    }
  }
}

TEST(JudgeBounds, TheBudgetBoundsEachFileAndIsSharedByTheJudges) {
  TempDir dir;
  recgen::Recording r = mediatest::Short(4);
  const std::string path = mediatest::Make(dir, "r.mp4", r);
  const uint64_t open_cost = kwfs::media::IndexCostBytes(20);

  // Too small a budget for one file: unreadable, with the reason.
  MemoryBudget tiny(1 << 20);
  MediaFacts f = JudgeAt(path, 4, Level::kDefault, &tiny);
  EXPECT_EQ(f.verdict, Verdict::kUnreadable);
  EXPECT_NE(f.reason.find("memory"), std::string::npos) << f.reason;
  // Enough to open, not to decode.
  MemoryBudget open_only(open_cost + (64 << 10));
  EXPECT_EQ(JudgeAt(path, 4, Level::kRead, &open_only).verdict, Verdict::kOk);
  f = JudgeAt(path, 4, Level::kDecode, &open_only);
  EXPECT_EQ(f.verdict, Verdict::kUnreadable);
  EXPECT_NE(f.reason.find("decoding its 160x90 pictures"), std::string::npos) << f.reason;

  // Room for one file at a time: eight judges on four threads take turns,
  // each gives back all it took.
  MemoryBudget one(kwfs::media::CheckBudgetBytes(1));
  std::vector<std::thread> pool;
  std::vector<Verdict> got(8, Verdict::kUnreadable);
  for (int t = 0; t < 4; ++t)
    pool.emplace_back([&, t] {
      for (int i = t; i < 8; i += 4) got[(size_t)i] = JudgeAt(path, 4, Level::kDecode, &one).verdict;
    });
  for (std::thread& t : pool) t.join();
  for (Verdict v : got) EXPECT_EQ(v, Verdict::kOk);
  EXPECT_TRUE(one.Acquire(one.total()));
}

// A sample description damaged into another codec's: no MP4 file carries
// that codec, so the file is no recording and no export could copy it.
TEST(JudgeBounds, ACodecNoMp4FileCarriesIsUnreadable) {
  TempDir dir;
  const std::string path = mediatest::Make(dir, "r.mp4", mediatest::Short(2));
  std::string b = Load(path);
  const std::vector<size_t> stsd = Boxes(b, {"moov", "trak", "mdia", "minf", "stbl", "stsd"});
  ASSERT_EQ(stsd.size(), 1u);
  ASSERT_EQ(b.compare(stsd[0] + 20, 4, "avc1"), 0);
  b.replace(stsd[0] + 20, 4, "rpza");
  Save(path, b);
  for (Level level : {Level::kDefault, Level::kRead}) {
    const MediaFacts f = JudgeAt(path, 2, level);
    EXPECT_EQ(f.verdict, Verdict::kUnreadable) << f.reason;
    EXPECT_NE(f.reason.find("is not one an MP4 file carries"), std::string::npos) << f.reason;
  }
}

TEST(BoxWalk, TellsARecordingWithoutItsIndexFromOtherBytes) {
  TempDir dir;
  const std::string path = mediatest::Make(dir, "r.mp4", mediatest::Short(4, Layout::kFragmented));
  const std::string b = Load(path);
  auto walk = [](const std::string& bytes) {
    return kwfs::media::WalkBoxes(bytes.size(), [&](void* buf, size_t n, uint64_t at) -> ssize_t {
      if (at + n > bytes.size()) ADD_FAILURE() << "read past the end";
      memcpy(buf, bytes.data() + at, n);
      return (ssize_t)n;
    });
  };
  kwfs::media::BoxLayout l = walk(b);
  EXPECT_TRUE(l.boxes && l.ftyp && l.moov_whole && l.moof && l.mdat);
  EXPECT_EQ(l.junk_from, b.size());
  EXPECT_EQ(l.claimed_samples, 20u);  // 4 s at 5 frames a second, in the fragments' runs

  // A zero-filled tail: the boxes stop where the zeros begin.
  std::string zeroed = b;
  const std::vector<size_t> moofs = Boxes(b, {"moof"});
  ASSERT_EQ(moofs.size(), 2u);  // a fragment per keyframe, one every 2 s
  const size_t half = moofs[1];
  std::fill(zeroed.begin() + (long)half, zeroed.end(), '\0');
  l = walk(zeroed);
  EXPECT_TRUE(l.boxes);
  EXPECT_EQ(l.junk_from, half);

  // Random bytes are no run of boxes at all.
  std::string noise(4096, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = (char)((i * 2654435761u) >> 13);
  l = walk(noise);
  EXPECT_FALSE(l.boxes || l.mdat || l.moov_whole);
  EXPECT_EQ(l.junk_from, noise.size());
}

}  // namespace
