// Recording file names: building, parsing, and the records filled from them.
#include <zeravure/KWFSMp4File.h>

#include <gtest/gtest.h>

#include <naming/Mp4NameReference.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// The two times lie 300 seconds apart, which is where the 0300S in the expected names comes from.
const PKTIME kStart = KWMakePKTime(2020, 3, 5, 14, 7, 9);
const PKTIME kStop = KWMakePKTime(2020, 3, 5, 14, 12, 9);

// Clearing the whole record first leaves the disk, length and milliseconds at 0. IDC and IDS count
// from 0, while the names count from 1.
tag_KWFILEAVINFO VideoRecord(uint8_t idc, uint8_t ids, PKTIME start, PKTIME stop, uint16_t type) {
  tag_KWFILEAVINFO r;
  std::memset(&r, 0, sizeof r);
  r.id.IDC = idc;
  r.id.IDS = ids;
  r.TimeStart = start;
  r.TimeStop = stop;
  r.Type = type;
  return r;
}

tag_KWPIC PictureRecord(uint8_t idc, uint8_t ids, PKTIME time, uint16_t type) {
  tag_KWPIC r;
  std::memset(&r, 0, sizeof r);
  r.id.IDC = idc;
  r.id.IDS = ids;
  r.Time = time;
  r.Type = type;
  return r;
}

// The record is taken by value because the builder wants a pointer it may write through; a const
// record of the caller stays untouched.
std::string VideoName(tag_KWFILEAVINFO r, bool folder) {
  CKWString s;
  EXPECT_EQ(CKWFSMp4File::BuildMp4AVFileName(s, &r, folder), 0);
  return s.GetString();
}

std::string PictureName(tag_KWPIC r, bool folder) {
  CKWString s;
  EXPECT_EQ(CKWFSMp4File::BuildMp4JpgFilename(s, &r, folder), 0);
  return s.GetString();
}

// What Setup writes, seen through a record filled with a pattern first.
tag_KWFILEAVINFO SetupVideo(CKWFSMp4File& f) {
  tag_KWFILEAVINFO r;
  // Bytes that Setup does not write, padding included, keep 0xa5. Two such records can thus be
  // compared whole with memcmp, and a stray write shows up.
  std::memset(&r, 0xa5, sizeof r);
  f.Setup(&r);
  return r;
}

TEST(Mp4FileBuild, WorkedExamples) {
  // IDC 0 becomes C01, IDS 1 becomes S02, the 300 seconds become 0300S and type 2 becomes A. The
  // folder part takes its day and hour from the start time.
  const tag_KWFILEAVINFO video = VideoRecord(0, 1, kStart, kStop, 2);
  EXPECT_EQ(VideoName(video, true), "/video/20200305/14/C01S02-20200305T140709Z0300S-A.mp4");
  EXPECT_EQ(VideoName(video, false), "C01S02-20200305T140709Z0300S-A.mp4");
  const tag_KWPIC pic = PictureRecord(3, 0, kStart, 16);
  EXPECT_EQ(PictureName(pic, true), "/pic/20200305/14/C04S01-20200305T140709Z-H.jpg");
  EXPECT_EQ(PictureName(pic, false), "C04S01-20200305T140709Z-H.jpg");

  // Hours before ten keep their zero in the folder as in the file part.
  const PKTIME early = KWMakePKTime(2021, 1, 2, 3, 4, 5);
  EXPECT_EQ(VideoName(VideoRecord(0, 0, early, early, 1), true),
            "/video/20210102/03/C01S01-20210102T030405Z0000S-T.mp4");
  EXPECT_EQ(PictureName(PictureRecord(0, 0, early, 1), true), "/pic/20210102/03/C01S01-20210102T030405Z-T.jpg");
}

// The type is matched as a whole value, not bit by bit: 3 holds the bits of both T and A, yet
// gives N.
TEST(Mp4FileBuild, TypeLetters) {
  const struct {
    uint16_t type;
    char letter;
  } cases[] = {{1, 'T'}, {2, 'A'}, {4, 'M'}, {16, 'H'}, {0, 'N'}, {8, 'N'}, {3, 'N'}, {0xffff, 'N'}};
  for (const auto& c : cases) {
    const std::string video = VideoName(VideoRecord(0, 0, kStart, kStart, c.type), false);
    const std::string pic = PictureName(PictureRecord(0, 0, kStart, c.type), false);
    EXPECT_EQ(video, std::string("C01S01-20200305T140709Z0000S-") + c.letter + ".mp4") << c.type;
    EXPECT_EQ(pic, std::string("C01S01-20200305T140709Z-") + c.letter + ".jpg") << c.type;
  }
}

// The widths are minimums. From 14:07:09 to 17:00:00 is 10371 seconds, which takes five digits. A
// stop 5 seconds early gives -005, the sign using one of the four places. Channel 255 becomes 256
// and does not wrap to 0 in its byte. A zero time prints as year 2000 with month and day 0.
TEST(Mp4FileBuild, NumbersGrowPastTheirWidthAndKeepTheirSign) {
  const struct {
    const char* what;
    tag_KWFILEAVINFO record;
    const char* name;
  } cases[] = {
      {"five-digit duration", VideoRecord(0, 0, kStart, KWMakePKTime(2020, 3, 5, 17, 0, 0), 1),
       "C01S01-20200305T140709Z10371S-T.mp4"},
      {"stop before start", VideoRecord(0, 0, kStart, KWMakePKTime(2020, 3, 5, 14, 7, 4), 1),
       "C01S01-20200305T140709Z-005S-T.mp4"},
      {"channel 255", VideoRecord(255, 99, kStart, kStart, 1), "C256S100-20200305T140709Z0000S-T.mp4"},
      {"empty times", VideoRecord(0, 0, 0, 0, 1), "C01S01-20000000T000000Z0000S-T.mp4"},
  };
  for (const auto& c : cases) EXPECT_EQ(VideoName(c.record, false), c.name) << c.what;
}

// From 9.900 to 10.100 is only 0.2 seconds, but the name says 1, because whole seconds are
// subtracted: 10 - 9.
TEST(Mp4FileBuild, MillisecondsDoNotCountInTheDuration) {
  tag_KWFILEAVINFO r = VideoRecord(0, 0, kStart, KWMakePKTime(2020, 3, 5, 14, 7, 10), 1);
  r.MSStart = 900;
  r.MSStop = 100;
  EXPECT_EQ(VideoName(r, false), "C01S01-20200305T140709Z0001S-T.mp4");
}

// The null check comes before the output is touched, so a caller keeps its earlier text after an
// error.
TEST(Mp4FileBuild, NullRecordLeavesTheOutput) {
  CKWString s("kept");
  EXPECT_EQ(CKWFSMp4File::BuildMp4AVFileName(s, nullptr, true), KWFS_ERR_NULLREC);
  EXPECT_EQ(CKWFSMp4File::BuildMp4JpgFilename(s, nullptr, false), KWFS_ERR_NULLREC);
  EXPECT_STREQ(s.GetString(), "kept");
}

TEST(Mp4FileBuild, OutputIsReplaced) {
  tag_KWPIC pic = PictureRecord(3, 0, kStart, 16);
  // Longer than the new name, so any tail left by an overwrite in place would show.
  CKWString s("old text that is longer than the name ........................................");
  ASSERT_EQ(CKWFSMp4File::BuildMp4JpgFilename(s, &pic, false), 0);
  EXPECT_STREQ(s.GetString(), "C04S01-20200305T140709Z-H.jpg");
}

// ---------------------------------------------------------------------------

struct Parsed {
  // Channel and stream count from 0, one less than in the name. The record type is the bit value,
  // such as 4 for M; media is 1 for video and 2 for a picture.
  int chn, stream, rectype, media;
  PKTIME start;
  // Equals the start for pictures and for names without a duration.
  PKTIME stop;
};

TEST(Mp4FileInit, NamesThatParse) {
  const struct {
    const char* name;
    Parsed want;
  } cases[] = {
      {"C01S02-20200305T140709Z0300S-A.mp4", {0, 1, 2, 1, kStart, kStop}},
      {"C04S01-20200305T140709Z-H.jpg", {3, 0, 16, 2, kStart, kStart}},
      // Negative duration: the stop lies before the start.
      {"C01S01-20200305T140709Z-005S-T.mp4", {0, 0, 1, 1, kStart, KWMakePKTime(2020, 3, 5, 14, 7, 4)}},
      // The duration carries over the day.
      {"C10S03-20201231T235959Z0002S-M.mp4",
       {9, 2, 4, 1, KWMakePKTime(2020, 12, 31, 23, 59, 59), KWMakePKTime(2021, 1, 1, 0, 0, 1)}},
      // The extension decides, not the pattern.
      {"C01S01-20200305T140709Z-T.mp4", {0, 0, 1, 1, kStart, kStart}},
      {"C01S01-20200305T140709Z0300S-T.jpg", {0, 0, 1, 2, kStart, kStart}},
      // Any case of the extension; the letter only in capitals.
      {"C01S01-20200305T140709Z0001S-A.MP4", {0, 0, 2, 1, kStart, KWMakePKTime(2020, 3, 5, 14, 7, 10)}},
      {"C01S01-20200305T140709Z-H.Jpg", {0, 0, 16, 2, kStart, kStart}},
      {"C01S01-20200305T140709Z-a.jpg", {0, 0, 0, 2, kStart, kStart}},
      {"C01S01-20200305T140709Z-N.jpg", {0, 0, 0, 2, kStart, kStart}},
      // Text after the extension's first blank is not read.
      {"C01S01-20200305T140709Z-T.jpg copy", {0, 0, 1, 2, kStart, kStart}},
      {"C00S00-20200305T140709Z-T.jpg", {-1, -1, 1, 2, kStart, kStart}},
  };
  for (const auto& c : cases) {
    // A new object for each name, because a name sets only what it carries: on a reused object the
    // letters a and N would keep the earlier type instead of giving 0.
    CKWFSMp4File f;
    IRMFileInfo info(c.name, 0);
    ASSERT_TRUE(f.Create(info, 0)) << c.name;
    // C00 gives -1: one is subtracted without a range check. An empty object returns the same -1,
    // so a caller cannot tell the two apart by the channel.
    EXPECT_EQ(f.GetChn(), c.want.chn) << c.name;
    EXPECT_EQ(f.GetStream(), c.want.stream) << c.name;
    EXPECT_EQ(f.GetRecType(), c.want.rectype) << c.name;
    EXPECT_EQ(f.GetMediaType(), c.want.media) << c.name;
    EXPECT_EQ(f.IsAvfile(), c.want.media == 1) << c.name;
    EXPECT_EQ(f.IsPicFile(), c.want.media == 2) << c.name;
    CKWTime st, ed;
    f.GetTimeSt(st);
    f.GetTimeEd(ed);
    EXPECT_EQ(st.GetTime(), c.want.start) << c.name;
    EXPECT_EQ(ed.GetTime(), c.want.stop) << c.name;
  }
}

TEST(Mp4FileInit, NamesThatDoNotParseLeaveTheObject) {
  // The extension is the only thing wrong here; its length must not matter to the refusal.
  const std::string long_ext = "C01S01-20200305T140709Z-T." + std::string(4000, 'x');
  const char* names[] = {
      "C01S01-20200305T140709Z10371S-T.mp4",  // five-digit duration
      "C100S01-20200305T140709Z0000S-T.mp4",  // three-digit channel
      "C01S100-20200305T140709Z-T.jpg",       // three-digit stream
      "/video/20200305/14/C01S02-20200305T140709Z0300S-A.mp4",
      " C01S02-20200305T140709Z0300S-A.mp4",
      "C01S02-20200305T140709Z0300S-A.avi",
      "C01S02-20200305T140709Z0300S-A.mp",
      "C01S02-20200305T140709Z0300S-A.mp4x",
      "C01S02-20200305T140709Z0300S-A.mp4.part",
      "C01S02-20200305T140709Z0300S-A.",
      "C01S02-20200305T140709Z0300S-A",
      "C01S02-20200305T140709Z0300S",
      "",
      long_ext.c_str(),
  };
  for (const char* name : names) {
    CKWFSMp4File f;
    PKTIME t = kStart;
    CKWTime start(&t, 5), stop(&t, 6);
    // Every argument is set to something a name could overwrite, so a parse that stores some
    // fields before it fails is caught. Bit 2 stands for record type 4.
    f.Init(7, 8, 9, 2, 1, start, stop);
    const tag_KWFILEAVINFO before = SetupVideo(f);
    EXPECT_FALSE(f.Init(name)) << name;
    const tag_KWFILEAVINFO after = SetupVideo(f);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << name;
    // The record has no media type, so memcmp cannot see a change to it.
    EXPECT_EQ(f.GetMediaType(), 1) << name;
  }
  CKWFSMp4File f;
  EXPECT_FALSE(f.Init(nullptr));
}

// Fields are set one at a time, and a refused one keeps its old value. Month 13 and hour 25 leave
// the 7 and the 9 of the earlier time, while year, day, minute and second come from the name. Init
// still returns true, so success does not promise a sound date.
TEST(Mp4FileInit, DateFieldsTheTimeRefusesStayAsTheyWere) {
  CKWFSMp4File f;
  PKTIME t = KWMakePKTime(2019, 7, 8, 9, 10, 11);
  CKWTime earlier(&t, 0);
  f.Init(0, 0, 0, 0, 1, earlier, earlier);
  ASSERT_TRUE(f.Init("C01S01-20201305T250709Z-T.jpg"));  // month 13, hour 25
  CKWTime st;
  f.GetTimeSt(st);
  EXPECT_EQ(st.GetTime(), KWMakePKTime(2020, 7, 5, 9, 7, 9));
}

TEST(Mp4FileInit, BuiltNamesParseBackToTheSameName) {
  // Limits that still fit the pattern: 98 becomes 99, the largest two-digit number; -429 fills
  // four characters with its sign; 23:00:00 to 01:46:39 is 9999 seconds, running into a leap day.
  const tag_KWFILEAVINFO videos[] = {
      VideoRecord(0, 1, kStart, kStop, 2),
      VideoRecord(98, 98, KWMakePKTime(2063, 12, 31, 23, 59, 59), KWMakePKTime(2063, 12, 31, 23, 59, 59), 4),
      VideoRecord(5, 0, kStart, KWMakePKTime(2020, 3, 5, 14, 0, 0), 16),  // -429 seconds
      VideoRecord(5, 0, KWMakePKTime(2024, 2, 28, 23, 0, 0), KWMakePKTime(2024, 2, 29, 1, 46, 39), 1),
  };
  for (tag_KWFILEAVINFO r : videos) {
    const std::string name = VideoName(r, false);
    CKWFSMp4File f;
    ASSERT_TRUE(f.Init(name.c_str())) << name;
    tag_KWFILEAVINFO back = r;
    f.Setup(&back);
    EXPECT_EQ(VideoName(back, false), name);
    // The name holds no stop time. It is rebuilt as start plus duration, so it is compared on its
    // own.
    EXPECT_EQ(back.TimeStop, r.TimeStop) << name;
  }
  const tag_KWPIC pic = PictureRecord(3, 0, kStart, 16);
  CKWFSMp4File f;
  ASSERT_TRUE(f.Init(PictureName(pic, false).c_str()));
  tag_KWPIC back = pic;
  f.Setup(&back);
  EXPECT_EQ(PictureName(back, true), "/pic/20200305/14/C04S01-20200305T140709Z-H.jpg");
}

// Names near the patterns: each number with blanks, a sign or too few or too
// many digits now and then, separators and letters changed, extensions of
// every kind, and a random character changed, inserted or cut.
class NameMaker {
 public:
  // A fixed seed gives the same names on each run, so a failing name comes up again. Adding or
  // removing a draw changes all names after it.
  explicit NameMaker(unsigned seed) : rng_(seed) {}

  std::string Make() {
    std::string s;
    Literal(s, 'C');
    Number(s, 2);
    Literal(s, 'S');
    Number(s, 2);
    Literal(s, '-');
    Number(s, 4);
    Number(s, 2);
    Number(s, 2);
    Literal(s, 'T');
    Number(s, 2);
    Number(s, 2);
    Number(s, 2);
    Literal(s, 'Z');
    // Half the names take the video pattern with a duration, the other half the shorter one
    // without.
    if (Chance(50)) {
      Number(s, 4);
      Literal(s, 'S');
    }
    Literal(s, '-');
    // One name in twenty has no letter, so the dot stands where the letter belongs.
    if (Chance(95)) s += Pick("TAMHNa. -\t");
    Literal(s, '.');
    static const char* const exts[] = {"mp4",  "MP4",      "jpg",        "jPG", " mp4", "\tjpg", "mp",
                                       "mp4x", "jpg copy", "mp4\t.part", "avi", "",     " ",     "jpgjpg"};
    // Half the draws use only the first four, plain extensions; the others use all 14. So about
    // 64% (1/2 + 1/2 x 4/14) get a plain one, which keeps enough names parsing.
    s += exts[Chance(50) ? Below(4) : Below(sizeof exts / sizeof *exts)];
    if (Chance(20)) Mutate(s);
    return s;
  }

 private:
  // Below(100) gives 0 to 99, so Chance(5) is true for the five values 0 to 4.
  bool Chance(int percent) { return Below(100) < (unsigned)percent; }
  // n must not be 0, since it is the divisor; Mutate therefore tests for an empty string before it
  // asks for a position.
  unsigned Below(size_t n) { return (unsigned)(rng_() % n); }
  char Pick(const char* set) { return set[Below(std::strlen(set))]; }

  void Literal(std::string& s, char c) { s += Chance(99) ? c : Pick("CSTZ-.+ 0x"); }

  // Blanks, then a sign, then digits is the order that sscanf's %d accepts. It skips the blanks
  // without counting them, but a sign uses up one place of the width.
  void Number(std::string& s, int width) {
    if (Chance(5)) {
      const int blanks = 1 + (int)Below(3);
      for (int i = 0; i < blanks; ++i) s += Pick(" \t\n\v\f\r");
    }
    if (Chance(5)) s += Pick("+-");
    int digits = width;
    // Gives 0 to width + 2 digits, for width 2 that is 0 to 4. Surplus digits run into the next
    // field, which shifts all that follows.
    if (Chance(5)) digits = (int)Below(width + 3);
    for (int i = 0; i < digits; ++i) s += (char)('0' + Below(10));
  }

  void Mutate(std::string& s) {
    const size_t at = s.empty() ? 0 : Below(s.size());
    // From 1 to 255, never 0: a zero byte would end the name early, as both parsers read it as a C
    // string.
    const char c = (char)(1 + Below(255));
    switch (Below(3)) {
      case 0:
        if (!s.empty()) s[at] = c;
        break;
      case 1: s.insert(s.begin() + at, c); break;
      default:
        if (!s.empty()) s.erase(at, 1);
        break;
    }
  }

  std::mt19937 rng_;
};

TEST(Mp4FileInit, AgreesWithTheLiteralPatternsOnGeneratedNames) {
  NameMaker maker(20200305);
  // One object serves all the names, so each parse starts from what the last one left. This also
  // tests which fields a name keeps, not only which it sets.
  CKWFSMp4File f;
  PKTIME st = KWMakePKTime(2019, 7, 8, 9, 10, 11);
  // The 250 milliseconds are not in any name, so they must come through the parses unchanged.
  CKWTime used(&st, 250);
  f.Init(41, 42, 3, 3, 0, used, used);
  int parsed = 0, refused = 0;
  for (int i = 0; i < 1000000; ++i) {
    const std::string name = maker.Make();
    // Must run before Init: it works out the result from the state that Init is about to change.
    const Mp4NameState want = ReferenceInit(StateOf(f), name.c_str());
    const bool ok = f.Init(name.c_str());
    // An ASSERT, so the run ends at the first difference and prints that name.
    ASSERT_TRUE(StateOf(f, ok) == want) << "name: \"" << name << "\" parsed " << ok << ", expected " << want.parsed;
    (ok ? parsed : refused) += 1;
  }
  // Both outcomes are well represented, so the comparison covers both.
  EXPECT_GT(parsed, 100000);
  EXPECT_GT(refused, 100000);
}

// ---------------------------------------------------------------------------

TEST(Mp4FileSetup, VideoRecordGetsExactlyItsFields) {
  CKWFSMp4File f;
  IRMFileInfo info("C01S02-20200305T140709Z0300S-A.mp4", 0x123456789ull);  // over 4 GiB
  ASSERT_TRUE(f.Create(info, 7));
  tag_KWFILEAVINFO want;
  // Starts from the same pattern as SetupVideo, so bytes outside the listed fields must match too.
  std::memset(&want, 0xa5, sizeof want);
  want.id.IDC = 0;
  want.id.IDS = 1;
  want.id.IDD = 7;
  // The record's length has 32 bits: of 0x123456789 only the low part, 0x23456789, is left.
  want.Length = 0x23456789;
  want.TimeStart = kStart;
  want.TimeStop = kStop;
  want.MSStart = 0;
  want.MSStop = 0;
  want.Type = 2;
  const tag_KWFILEAVINFO got = SetupVideo(f);
  EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0);

  // Returns a new record that the caller owns and releases with free. Fields that Setup does not
  // write are 0 here, unlike in a record passed in by the caller.
  tag_KWFILEAVINFO* fresh = f.GetKWFileInfo();
  ASSERT_NE(fresh, nullptr);
  std::memset(&want, 0, sizeof want);
  want.id.IDS = 1;
  want.id.IDD = 7;
  want.Length = 0x23456789;
  want.TimeStart = kStart;
  want.TimeStop = kStop;
  want.Type = 2;
  EXPECT_EQ(std::memcmp(fresh, &want, sizeof want), 0);
  std::free(fresh);

  tag_KWPIC pic;
  std::memset(&pic, 0, sizeof pic);
  // A picture record can be filled from a video file too; the object's media type does not stop
  // it.
  f.Setup(&pic);
  EXPECT_EQ(pic.Length, 0x23456789u);
  EXPECT_EQ(pic.id.IDD, 7);
}

TEST(Mp4FileSetup, PictureRecordGetsExactlyItsFields) {
  CKWFSMp4File f;
  PKTIME st = kStart, ed = kStop;
  CKWTime start(&st, 321), stop(&ed, 654);
  // The numbers are wider than the record's bytes and lose their upper bits: 0x1ff becomes 0xff,
  // 0x102 becomes 0x02 and 0x203 becomes 0x03. Bit 4 gives type 16.
  f.Init(0x1ff, 0x102, 0x203, 4, 2, start, stop);
  tag_KWPIC got;
  std::memset(&got, 0xa5, sizeof got);
  f.Setup(&got);
  tag_KWPIC want;
  std::memset(&want, 0xa5, sizeof want);
  want.id.IDC = 0xff;
  want.id.IDS = 0x02;
  want.id.IDD = 0x03;
  // Setup writes this codec itself, as Init has no argument for it.
  want.Codec = 3;
  want.Length = 0;
  want.Time = kStart;
  want.MS = 321;
  want.Type = 16;
  EXPECT_EQ(std::memcmp(&got, &want, sizeof want), 0);
  EXPECT_EQ(PictureName(got, false), "C256S03-20200305T140709Z-H.jpg");
}

TEST(Mp4FileSetup, NullRecordsAreIgnored) {
  CKWFSMp4File f;
  f.Setup(static_cast<tag_KWFILEAVINFO*>(nullptr));
  f.Setup(static_cast<tag_KWPIC*>(nullptr));
  EXPECT_EQ(f.GetChn(), -1);
}

// ---------------------------------------------------------------------------

TEST(Mp4FileState, EmptyObject) {
  CKWFSMp4File f;
  const tag_KWFILEAVINFO r = SetupVideo(f);
  // The empty object holds -1, which becomes 0xff when cut to a byte.
  EXPECT_EQ(r.id.IDC, 0xff);
  EXPECT_EQ(r.id.IDS, 0xff);
  EXPECT_EQ(r.id.IDD, 0xff);
  EXPECT_EQ(r.Length, 0u);
  EXPECT_EQ(r.TimeStart, 0u);
  EXPECT_EQ(r.TimeStop, 0u);
  EXPECT_EQ(r.MSStart, 0);
  EXPECT_EQ(r.Type, 0);
  EXPECT_EQ(f.GetMediaType(), 0);
  EXPECT_FALSE(f.IsAvfile());
  EXPECT_FALSE(f.IsPicFile());
}

// Unlike Init with a name, which leaves the object alone when it fails, a failed Create also drops
// what an earlier file had put there.
TEST(Mp4FileState, FailedCreateLeavesTheObjectEmpty) {
  CKWFSMp4File f;
  IRMFileInfo good("C01S02-20200305T140709Z0300S-A.mp4", 99);
  ASSERT_TRUE(f.Create(good, 3));
  IRMFileInfo bad("C01S02-20200305T140709Z0300S-A.txt", 55);
  EXPECT_FALSE(f.Create(bad, 4));
  CKWFSMp4File empty;
  const tag_KWFILEAVINFO a = SetupVideo(f), b = SetupVideo(empty);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  IRMFileInfo none(nullptr, 1);
  EXPECT_FALSE(f.Create(none, 4));
}

TEST(Mp4FileState, ReuseWithoutClearKeepsWhatTheNameDoesNotCarry) {
  CKWFSMp4File f;
  IRMFileInfo info("C01S02-20200305T140709Z0300S-T.mp4", 1000);
  ASSERT_TRUE(f.Create(info, 3));
  PKTIME t = KWMakePKTime(2019, 1, 1, 0, 0, 0);
  CKWTime with_ms(&t, 250);
  // Only the milliseconds of this start time survive the next name.
  f.Init(0, 0, 3, 0, 1, with_ms, with_ms);
  IRMFileInfo second("C05S01-20210101T000000Z-N.jpg", 5);
  // Only the name is handed over, so the size 5 in the second info is never read. Create would
  // have taken it and cleared the rest.
  ASSERT_TRUE(f.Init(second.m_pFileName));
  const tag_KWFILEAVINFO r = SetupVideo(f);
  EXPECT_EQ(r.id.IDC, 4);
  EXPECT_EQ(r.id.IDD, 3);      // disk kept
  EXPECT_EQ(r.Length, 1000u);  // length kept (Init with 7 arguments leaves it)
  EXPECT_EQ(r.Type, 1);        // N keeps the earlier type
  EXPECT_EQ(r.TimeStart, KWMakePKTime(2021, 1, 1, 0, 0, 0));
  EXPECT_EQ(r.MSStart, 250);  // milliseconds kept
  EXPECT_EQ(r.TimeStop, r.TimeStart);
  // The stop is copied from the finished start time, milliseconds included, because a picture has
  // no duration to add.
  EXPECT_EQ(r.MSStop, 250);
  EXPECT_EQ(f.GetMediaType(), 2);

  // Clear also removes the disk, length, type and milliseconds that a new name would have kept.
  f.Clear();
  CKWFSMp4File empty;
  const tag_KWFILEAVINFO a = SetupVideo(f), b = SetupVideo(empty);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

// Bits 0 to 15 give 1 << bit, the range of a 16-bit type; other numbers, negative ones included,
// give 0 and Init still succeeds. The media argument 0x10002 keeps only its low part, 2.
TEST(Mp4FileState, RecordTypeFromBitNumber) {
  const struct {
    int bit;
    int type;
  } cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {15, 0x8000}, {16, 0}, {31, 0}, {-1, 0}, {1000, 0}};
  for (const auto& c : cases) {
    CKWFSMp4File f;
    CKWTime t;
    EXPECT_TRUE(f.Init(0, 0, 0, c.bit, 0x10002, t, t)) << c.bit;
    EXPECT_EQ(f.GetRecType(), c.type) << c.bit;
    EXPECT_EQ(f.GetMediaType(), 2) << c.bit;
  }
}

TEST(Mp4FileState, CopiesAreIndependent) {
  CKWFSMp4File a;
  IRMFileInfo info("C01S02-20200305T140709Z0300S-A.mp4", 1 << 20);
  ASSERT_TRUE(a.Create(info, 2));
  // Milliseconds that no name carries: copies take them with the times.
  PKTIME st = kStart, ed = kStop;
  CKWTime start(&st, 321), stop(&ed, 654);
  // Repeats the values Create has just set and adds the milliseconds; bit 1 is type 2, the A of
  // the name.
  a.Init(0, 1, 2, 1, 1, start, stop);
  CKWFSMp4File b(a);
  CKWFSMp4File c;
  c = a;
  const tag_KWFILEAVINFO ra = SetupVideo(a);
  for (CKWFSMp4File* copy : {&b, &c}) {
    const tag_KWFILEAVINFO r = SetupVideo(*copy);
    EXPECT_EQ(std::memcmp(&r, &ra, sizeof r), 0);
    EXPECT_EQ(copy->GetMediaType(), 1);
  }
  // Clearing the source after the copy shows that the two share no state: b still has channel 0,
  // not -1.
  a.Clear();
  EXPECT_EQ(b.GetChn(), 0);
  CKWFSMp4File& same = c;
  // Assigning an object to itself must leave it whole; an operator that cleared its target first
  // would lose the data.
  c = same;
  const tag_KWFILEAVINFO rc = SetupVideo(c);
  EXPECT_EQ(std::memcmp(&rc, &ra, sizeof rc), 0);
}

}  // namespace
