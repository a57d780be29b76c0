// A small recording cut at every length: each length gets the verdict its
// boxes call for, and the playable part never shrinks as more is kept.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "MediaSupport.h"

using kwfs::media::Verdict;
using kwfs::media::VerdictName;
using recgen::Layout;

namespace {

std::vector<char> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Truncating lets every round reuse one path without bytes left over from the round before. The
// caller keeps n within all.size().
void WriteHead(const std::string& path, const std::vector<char>& all, size_t n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(all.data(), static_cast<std::streamsize>(n));
}

// The first match wins. A missing type fails the test but still returns an empty Box, so the
// caller carries on with its offset and size.
recgen::Box Find(const std::vector<recgen::Box>& boxes, const char* type) {
  for (const recgen::Box& b : boxes)
    if (b.type == type) return b;
  ADD_FAILURE() << "no " << type << " box";
  return {};
}

// kAny leaves open whether anything plays; the growth check and the upper limit in CutEverywhere
// still apply.
enum Plays { kNothing, kSome, kAny };

struct Expect {
  Verdict verdict;
  Plays plays;
};

// The table comes in as a plain function pointer, so the lambdas passed here can't capture and get
// all they need as arguments.
void CutEverywhere(Layout layout, Expect (*expect)(size_t n, const std::vector<recgen::Box>&, size_t size)) {
  TempDir dir;
  recgen::Recording r = mediatest::Short(2, layout);
  r.gop = 5;
  r.width = 64;
  r.height = 48;
  const std::string whole = mediatest::Make(dir, "whole.mp4", r);
  const std::vector<char> bytes = Slurp(whole);
  // Offsets are read from the whole file and hold for every cut, since each cut is a prefix of it.
  const std::vector<recgen::Box> boxes = recgen::TopLevelBoxes(whole);
  const std::string path = dir / "C01S01-20200305T140000Z0002S-T.mp4";
  double last_playable = 0;
  int wrong = 0;
  for (size_t n = 0; n <= bytes.size(); ++n) {
    WriteHead(path, bytes, n);
    const kwfs::media::MediaFacts f = mediatest::Judge(path, 2);
    const Expect e = expect(n, boxes, bytes.size());
    const bool plays_right = e.plays == kAny || (f.playable_s > 0) == (e.plays == kSome);
    // Keeping more bytes never plays less, once something plays.
    const bool grows = e.plays == kNothing || f.playable_s + 1e-9 >= last_playable;
    const bool right = f.verdict == e.verdict && plays_right && grows && f.playable_s <= 2.01;
    // The count rises for every wrong length but only ten are printed: 40 wrong lengths give 10
    // messages and wrong == 40.
    if (!right && ++wrong <= 10)
      ADD_FAILURE() << "cut at " << n << " of " << bytes.size() << ": " << VerdictName(f.verdict) << " " << f.playable_s
                    << " s (" << f.reason << "), expected " << VerdictName(e.verdict);
    if (e.plays != kNothing) last_playable = f.playable_s;
  }
  EXPECT_EQ(wrong, 0);
  // The last round is the uncut file, which both tables mark kSome, so this checks its full
  // length.
  EXPECT_NEAR(last_playable, 2.0, 0.01);
}

TEST(CutTable, IndexAtTheEnd) {
  CutEverywhere(Layout::kIndexAtEnd, [](size_t n, const std::vector<recgen::Box>& boxes, size_t size) -> Expect {
    const recgen::Box mdat = Find(boxes, "mdat");
    // Zero must be tested first, as it would also pass the n < mdat.offset + 8 test.
    if (n == 0) return {Verdict::kEmpty, kNothing};
    if (n == size) return {Verdict::kOk, kSome};
    // The 8 bytes are the box header, size and type. With mdat at 32, cuts of 1 to 39 bytes are
    // unreadable and 40 onwards lack the index.
    if (n < mdat.offset + 8) return {Verdict::kUnreadable, kNothing};
    return {Verdict::kNoIndex, kNothing};
  });
}

TEST(CutTable, IndexAtTheFront) {
  CutEverywhere(Layout::kIndexAtFront, [](size_t n, const std::vector<recgen::Box>& boxes, size_t size) -> Expect {
    const recgen::Box moov = Find(boxes, "moov");
    const recgen::Box mdat = Find(boxes, "mdat");
    if (n == 0) return {Verdict::kEmpty, kNothing};
    if (n == size) return {Verdict::kOk, kSome};
    if (n < moov.offset + moov.size) return {Verdict::kUnreadable, kNothing};
    // Nothing plays until the first sample is whole, and then ever more.
    if (n <= mdat.offset + 8) return {Verdict::kTruncated, kNothing};
    // The boxes don't tell where the first sample ends, so either outcome is accepted here.
    return {Verdict::kTruncated, kAny};
  });
}

}  // namespace
