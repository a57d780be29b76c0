// The file descriptor: kwfs URIs both ways, set-up from records, copies,
// equality and the dump.
#include <gtest/gtest.h>

#include <zeravure/zeravure.h>

#include <cstring>
#include <string>

#include "support/PrintCapture.h"
#include "support/SampleRecords.h"

namespace {

using sample::FileId;

// Returned by value, so a test can change its copy, as the refusal test does with its length and
// CUID, without touching what another test sees.
tag_KWFILEAVINFO SampleInfo() { return sample::RecordedFile(); }

// A CKWString may hand out a null pointer, and building a std::string from null is undefined, so
// null becomes "". Checks made through this helper therefore can't tell a null text from an empty
// one.
std::string Text(const CKWString& s) { return s.GetString() ? s.GetString() : ""; }

// Each call writes into a new string, so nothing from an earlier URI can leak into the one
// compared.
std::string UriOf(const CKWFileDesc& d, const char* prefix) {
  CKWString s;
  d.GetKWFSUri(s, prefix);
  return Text(s);
}

TEST(FileDescUri, BuildsFromPrefixCuidAndFileId) {
  CKWFileDesc fresh;
  EXPECT_EQ(UriOf(fresh, nullptr), "kwfs://localhost/cuid=&file-id=00_00_0000_00_00_0000");

  CKWFileDesc d;
  tag_KWFILEAVINFO info = SampleInfo();
  ASSERT_EQ(d.Setup(&info), 0);
  // The id is written as six hex numbers in the order IDD, IDP, IDB, IDC, IDS, IDF, so block 0x12
  // appears as 0012 and file 0x100 as 0100.
  const std::string tail = "cuid=ab12&file-id=01_00_0012_03_00_0100";
  EXPECT_EQ(UriOf(d, nullptr), "kwfs://localhost/" + tail);
  EXPECT_EQ(UriOf(d, ""), "kwfs://localhost/" + tail);
  EXPECT_EQ(UriOf(d, "kwfs://10/"), "kwfs://10/" + tail);
  EXPECT_EQ(UriOf(d, "kwfs://10"), "kwfs://10" + tail) << "the prefix is used as given";

  // The output is replaced, and may hold the prefix itself.
  CKWString s("kwfs://in-place/");
  // The prefix points into the very buffer that is about to be replaced. Clearing or reallocating
  // the output before the prefix has been read would lose it.
  d.GetKWFSUri(s, s.GetString());
  EXPECT_EQ(Text(s), "kwfs://in-place/" + tail);
}

TEST(FileDescUri, ReadsBackWhatItBuilds) {
  CKWFileDesc d;
  tag_KWFILEAVINFO info = SampleInfo();
  d.Setup(&info);
  CKWString uri;
  d.GetKWFSUri(uri, "kwfs://10.0.0.1:8000/");
  // The prefix carries a port, so this also shows that "host:port" doesn't disturb the path from
  // which both keys are read.
  CKWUrl url(uri.GetString());

  tag_KWFILEAVID id{};
  ASSERT_EQ(CKWFileDesc::GetKWFSFileID(url, id), 0);
  // The descriptor keeps the id as one 64-bit number, so the parsed record is turned into that
  // form before the two are compared.
  EXPECT_EQ(KWFSFileIDToNumber(id), d.GetFD());
  CKWString cuid;
  ASSERT_EQ(CKWFileDesc::GetCUID(url, cuid), 0);
  EXPECT_EQ(Text(cuid), "ab12");
}

// Runs both static readers over one table of URIs. They judge the same text independently: a URI
// without a cuid still gives its file id, and one with a broken file id still gives its cuid.
TEST(FileDescUri, Readers) {
  struct Case {
    const char* name;
    const char* uri;
    // Result of GetCUID: 0, or -4 when the path has no cuid followed by "&file-id=". The number
    // after that key need not be valid, as the row with five numbers shows.
    int cuid_rc;
    const char* cuid;  // text of the output, which starts as "x"
    // Result of GetKWFSFileID: 0, or -4 when six hex numbers can't be read after the key.
    int id_rc;
  };
  const Case cases[] = {
      {"both parts", "kwfs://h/cuid=abc&file-id=0a_0B_00ff_01_00_0010", 0, "xabc", 0},
      {"no file id", "kwfs://h/cuid=abc", -4, "x", -4},
      {"empty path", "kwfs://h/", -4, "x", -4},
      {"no slash after host", "kwfs://cuid=abc&file-id=01_00_0012_03_00_0100", -4, "x", -4},
      {"empty cuid appends nothing", "kwfs://h/cuid=&file-id=01_00_0012_03_00_0100", 0, "x", 0},
      {"no cuid", "kwfs://h/&file-id=01_00_0012_03_00_0100", -4, "x", 0},
      {"file id only before cuid", "kwfs://h/&file-id=01_00_0012_03_00_0100&cuid=abc", -4, "x", 0},
      {"five numbers", "kwfs://h/cuid=abc&file-id=01_00_0012_03_00", 0, "xabc", -4},
      {"a sign is no digit", "kwfs://h/cuid=abc&file-id=01_00_-012_03_00_0100", 0, "xabc", -4},
      {"first of two cuids", "kwfs://h/cuid=a&file-id=1_2_3_4_5_6&cuid=b&file-id=1_2_3_4_5_6", 0, "xa", 0},
      {"the cuid runs to its file id", "kwfs://h/cuid=a&b=c&file-id=1_2_3_4_5_6", 0, "xa&b=c", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKWUrl url(c.uri);
    // GetCUID appends. Starting from "x" makes that visible ("xabc") and also shows that a refused
    // read leaves the output as it was.
    CKWString out("x");
    EXPECT_EQ(CKWFileDesc::GetCUID(url, out), c.cuid_rc);
    EXPECT_EQ(Text(out), c.cuid);

    tag_KWFILEAVID id{};
    // Values that appear in none of the URIs go into the first and the last number of the id. A
    // reader that stored numbers as it went would overwrite IDD with 1 in the row with five
    // numbers before noticing that the sixth is missing.
    id.IDF = 0xbeef;
    id.IDD = 0x77;
    const tag_KWFILEAVID before = id;
    EXPECT_EQ(CKWFileDesc::GetKWFSFileID(url, id), c.id_rc);
    if (c.id_rc != 0) {
      EXPECT_EQ(std::memcmp(&id, &before, sizeof id), 0) << "a refused id leaves the record";
    }
  }

  tag_KWFILEAVID id{};
  // The numbers are hex in either case: 0a is 10, 0B is 11, 00ff is 255 and 0010 is 16. Reading
  // the last one as decimal would give 10.
  ASSERT_EQ(CKWFileDesc::GetKWFSFileID(CKWUrl("kwfs://h/cuid=&file-id=0a_0B_00ff_01_00_0010"), id), 0);
  EXPECT_EQ(id.IDD, 10);
  EXPECT_EQ(id.IDP, 11);
  EXPECT_EQ(id.IDB, 255);
  EXPECT_EQ(id.IDC, 1);
  EXPECT_EQ(id.IDS, 0);
  EXPECT_EQ(id.IDF, 16);
}

TEST(FileDescSetup, FromRecordedFileRecord) {
  CKWFileDesc d;
  // These four values have no source in a file record. They are set before Setup so that a Setup
  // which reset the whole descriptor would be caught further down.
  d.SetPictureID(42);
  d.SetVideoFrameRate(25);
  d.SetFileName("name");
  d.setServerId(5);
  tag_KWFILEAVINFO info = SampleInfo();
  ASSERT_EQ(d.Setup(&info, "kwfs://host/x"), 0);

  // The name added to the base is the file id, then the start and stop times in UTC. It stops at
  // whole seconds: the 250 and 750 milliseconds are found in the time objects alone.
  EXPECT_STREQ(d.GetUri(), "kwfs://host/x&filename=01_00_0012_03_00_0100-20240131T235958Z-20240201T001000Z");
  EXPECT_EQ(d.GetFD(), KWFSFileIDToNumber(info.id));
  EXPECT_EQ(d.GetTimeS()->GetTime(), info.TimeStart);
  EXPECT_EQ(d.GetTimeS()->GetMS(), 250);
  EXPECT_EQ(d.GetTimeE()->GetTime(), info.TimeStop);
  EXPECT_EQ(d.GetTimeE()->GetMS(), 750);
  EXPECT_EQ(d.GetLength(), 4096u);
  EXPECT_EQ(d.GetMediaType(), 1);
  EXPECT_EQ(d.GetRecordType(), 2);
  EXPECT_EQ(d.GetCodecAV(), 7);
  EXPECT_EQ(d.GetCodecAudio(), 9);
  EXPECT_EQ(d.GetWidth(), 1920);
  EXPECT_EQ(d.GetHeight(), 1080);
  // The channel equals the fourth number of the file id, 03.
  EXPECT_EQ(d.GetChannelNum(), 3);
  EXPECT_EQ(d.GetStreamType(), 0);
  EXPECT_EQ(d.GetFileLockStatus(), 1);
  EXPECT_STREQ(d.GetCUID(), "ab12");
  // Left as they were.
  EXPECT_EQ(d.GetPictureID(), 42);
  EXPECT_EQ(d.GetVideoFrameRate(), 25);
  EXPECT_STREQ(d.GetFileName(), "name");
  EXPECT_EQ(d.getServerId(), 5u);

  // Only the lock bit of the second flag word counts.
  info.Flag2 = static_cast<uint16_t>(~KWFS_FLAG2_LOCK);
  info.Flag = 0xffff;
  d.Setup(&info);
  // The status was 1 after the first Setup, so this also shows that a later Setup clears it.
  EXPECT_EQ(d.GetFileLockStatus(), 0);
}

TEST(FileDescSetup, RefusalsChangeNothing) {
  CKWFileDesc d;
  tag_KWFILEAVINFO info = SampleInfo();
  d.Setup(&info, "kwfs://host/x");
  // Copied into a std::string because GetUri returns the descriptor's own text, which a later
  // Setup may replace.
  const std::string uri = d.GetUri();
  tag_KWFILEAVINFO other = SampleInfo();
  // The second record differs in start time, length and CUID, so a Setup that stored fields before
  // checking its arguments would show in one of the checks below.
  other.TimeStart = KWMakePKTime(2030, 5, 5, 5, 5, 5);
  other.Length = 1;
  other.CUID[0] = 'z';

  EXPECT_EQ(d.Setup(&other, ""), -4);
  EXPECT_EQ(d.Setup(&other, nullptr), -4);
  // A bare nullptr would fit both the file and the picture overload; the cast picks one.
  EXPECT_EQ(d.Setup(static_cast<tag_KWFILEAVINFO*>(nullptr), "kwfs://b/"), -4);
  EXPECT_EQ(d.Setup(static_cast<tag_KWFILEAVINFO*>(nullptr)), -4);
  tag_KWPIC pic{};
  EXPECT_EQ(d.Setup(&pic, ""), -4);
  EXPECT_EQ(d.Setup(static_cast<tag_KWPIC*>(nullptr), "kwfs://b/"), -4);
  EXPECT_EQ(d.GetUri(), uri);
  EXPECT_EQ(d.GetTimeS()->GetTime(), info.TimeStart);
  EXPECT_EQ(d.GetLength(), 4096u);
  EXPECT_STREQ(d.GetCUID(), "ab12");

  // Without a base the URI stays.
  EXPECT_EQ(d.Setup(&other), 0);
  EXPECT_EQ(d.GetUri(), uri);
  EXPECT_EQ(d.GetLength(), 1u);

  // The base may be the descriptor's own URI.
  EXPECT_EQ(d.Setup(&info, d.GetUri()), 0);
  // Calling rfind with position 0 tests for a prefix.
  EXPECT_EQ(std::string(d.GetUri()).rfind(uri + "&filename=", 0), 0u);
}

TEST(FileDescSetup, CuidWithoutItsZeroByteIsCut) {
  tag_KWFILEAVINFO info = SampleInfo();
  // The field has 20 bytes, and here none of them is zero. The copy has to stop after 19
  // characters and add its own terminator; reading up to a zero byte would run past the field.
  std::memset(info.CUID, 'c', sizeof info.CUID);
  CKWFileDesc d;
  d.Setup(&info);
  EXPECT_EQ(std::string(d.GetCUID()), std::string(19, 'c'));
  EXPECT_EQ(UriOf(d, nullptr), "kwfs://localhost/cuid=" + std::string(19, 'c') + "&file-id=01_00_0012_03_00_0100");
}

TEST(FileDescSetup, FromPictureRecord) {
  CKWFileDesc d;
  // A picture record brings neither a codec nor a record type, so these two values must survive
  // Setup.
  d.SetCodecAV(4);
  d.SetRecordType(8);
  tag_KWPIC pic{};
  pic.id = FileId();
  // This id needs more than 16 bits: cut to a 16-bit field, 0x00020003 would come back as 3.
  pic.PicID = 0x00020003;
  pic.Width = 640;
  pic.Height = 480;
  pic.Type = 16;
  pic.MS = 900;
  pic.Time = KWMakePKTime(2024, 1, 31, 23, 59, 58);
  pic.Length = 777;
  ASSERT_EQ(d.Setup(&pic, "kwfs://host/p"), 0);
  // Unlike a file's name, a picture's carries the file id without any times.
  EXPECT_STREQ(d.GetUri(), "kwfs://host/p&filename=01_00_0012_03_00_0100");
  EXPECT_EQ(d.GetFD(), KWFSFileIDToNumber(pic.id));
  EXPECT_EQ(d.GetTimeS()->GetTime(), pic.Time);
  EXPECT_EQ(d.GetTimeS()->GetMS(), 900);
  // A picture has one moment, which goes into the start time; the stop time stays empty.
  EXPECT_TRUE(d.GetTimeE()->IsEmpty());
  EXPECT_EQ(d.GetLength(), 777u);
  EXPECT_EQ(d.GetMediaType(), 16);
  EXPECT_EQ(d.GetWidth(), 640);
  EXPECT_EQ(d.GetHeight(), 480);
  EXPECT_EQ(d.GetChannelNum(), 3);
  EXPECT_EQ(d.GetPictureID(), 0x00020003);
  EXPECT_EQ(d.GetCodecAV(), 4);
  EXPECT_EQ(d.GetRecordType(), 8);
}

TEST(FileDesc, InitialValuesAndAccessors) {
  CKWFileDesc d;
  // An unset URI is null while an unset CUID is "", so callers have to check the first before
  // using it as text. EXPECT_STREQ below would fail on a null CUID.
  EXPECT_EQ(d.GetUri(), nullptr);
  EXPECT_EQ(d.GetChannelNum(), -1);
  EXPECT_EQ(d.GetRecordType(), -1);
  EXPECT_EQ(d.GetVideoFrameRate(), -1);
  EXPECT_STREQ(d.GetCUID(), "");
  EXPECT_TRUE(d.GetTimeS()->IsEmpty());

  // The top digit of 0x12345 lies above bit 15 and is dropped, which leaves 0x2345.
  d.SetStreamType(0x12345);
  EXPECT_EQ(d.GetStreamType(), 0x2345) << "the stream type keeps 16 bits";

  const PKTIME t = KWMakePKTime(2020, 3, 5, 14, 7, 9);
  CKWTime time(&t, 123);
  d.SetTimeS(&time);
  CKWTime copy;
  d.GetTimeS(copy);
  EXPECT_EQ(copy.GetTime(), t);
  EXPECT_EQ(copy.GetMS(), 123);
  // Null is a valid argument: it empties the time that was set above.
  d.SetTimeS(static_cast<CKWTime*>(nullptr));
  EXPECT_TRUE(d.GetTimeS()->IsEmpty());

  // A text setter given the descriptor's own text keeps it.
  d.SetUri("kwfs://a/b");
  d.SetUri(d.GetUri());
  EXPECT_STREQ(d.GetUri(), "kwfs://a/b");
  d.SetSaveFileName("save.mp4");
  // The argument points five characters into the text being replaced, just past "save.". A setter
  // that freed its old buffer before copying would read released memory.
  d.SetSaveFileName(d.GetSaveFileName() + 5);
  EXPECT_STREQ(d.GetSaveFileName(), "mp4");
  // SetURI accepts null, reports success and puts the URI back to its unset state, null rather
  // than "".
  EXPECT_TRUE(d.SetURI(nullptr));
  EXPECT_EQ(d.GetUri(), nullptr);
}

TEST(FileDesc, Equality) {
  CKWFileDesc a, b;
  // Descriptors are compared by URI, and one without a URI equals nothing, not even another
  // without one. Code that searches by equality therefore can't match entries that are not filled
  // in.
  EXPECT_FALSE(a == b) << "two empty URIs";
  EXPECT_FALSE(a == "");
  EXPECT_FALSE(a == static_cast<const char*>(nullptr));
  a.SetUri("kwfs://h/x");
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a == "");
  b.SetUri("kwfs://h/x");
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == "kwfs://h/x");
  b.SetUri("KWFS://h/x");
  EXPECT_FALSE(a == b) << "case matters";
  // A URI set to "" counts as missing just as a null one does.
  a.SetUri("");
  b.SetUri("");
  EXPECT_FALSE(a == b);
}

TEST(FileDesc, CopiesOwnTheirTexts) {
  // Allocated on the heap so that it can be destroyed before the copies are looked at. A copy that
  // merely shared the text pointers would then be reading freed memory.
  auto* src = new CKWFileDesc;
  tag_KWFILEAVINFO info = SampleInfo();
  src->Setup(&info, "kwfs://host/x");
  src->SetSaveFileName("save");
  src->SetFileName("file");
  src->SetVideoFrameRate(30);
  src->SetPictureID(9);
  src->setServerId(77);

  CKWFileDesc assigned;
  assigned = *src;
  CKWFileDesc constructed(*src);
  const std::string uri = src->GetUri();
  delete src;

  for (CKWFileDesc* d : {&assigned, &constructed}) {
    EXPECT_EQ(d->GetUri(), uri);
    EXPECT_STREQ(d->GetSaveFileName(), "save");
    EXPECT_STREQ(d->GetFileName(), "file");
    EXPECT_STREQ(d->GetCUID(), "ab12");
    EXPECT_EQ(d->GetTimeS()->GetMS(), 250);
    EXPECT_EQ(d->GetTimeE()->GetTime(), info.TimeStop);
    EXPECT_EQ(d->GetVideoFrameRate(), 30);
    EXPECT_EQ(d->GetPictureID(), 9);
    EXPECT_EQ(d->getServerId(), 77u);
    EXPECT_EQ(d->GetFileLockStatus(), 1);
  }

  // Assigning to itself must not release the texts before they are copied.
  assigned = assigned;
  EXPECT_EQ(assigned.GetUri(), uri);
  EXPECT_STREQ(assigned.GetSaveFileName(), "save");
}

TEST(FileDesc, CopyOfAListedDescriptorIsFree) {
  CKWFileDescList list(0);
  auto* d = new CKWFileDesc;
  d->SetUri("kwfs://h/1");
  ASSERT_EQ(list.Add(d), 0);
  {
    // The copy takes the values but not the place in the list. With the links copied too, GetNext
    // would give a neighbour, and destroying the copy could disturb the list that holds the
    // original.
    CKWFileDesc copy(*d);
    EXPECT_EQ(list.GetNext(&copy), nullptr);
    EXPECT_EQ(list.Del(&copy), -1) << "the copy is in no list";
    CKWFileDescList other;
    EXPECT_EQ(other.Add(new CKWFileDesc(copy)), 0);
  }  // destroying the copy leaves `d` in its list
  EXPECT_EQ(list.GetCount(), 1u);
  EXPECT_EQ(list.GetHead(), d);

  // Assigning into a listed descriptor keeps it in its list, at its place.
  auto* e = new CKWFileDesc;
  ASSERT_EQ(list.Add(e), 0);
  CKWFileDesc source;
  source.SetUri("kwfs://h/2");
  *d = source;
  // The source is in no list. If assignment copied its links as well, d would lose its neighbour
  // and GetNext(d) would no longer give e.
  EXPECT_EQ(list.GetHead(), d);
  EXPECT_EQ(list.GetNext(d), e);
  EXPECT_STREQ(d->GetUri(), "kwfs://h/2");
}

TEST(FileDesc, Dump) {
  CKWFileDesc d;
  tag_KWFILEAVINFO info = SampleInfo();
  d.Setup(&info, "kwfs://host/x");
  // One more than a signed 32-bit number can hold, so printing through such a type would show a
  // negative length.
  d.SetLength(0x80000000ull);  // 2 GiB prints as itself
  PrintCapture capture;
  d.Dump();
  // The id is printed as one hex number without leading zeros: 01_00_0012_03_00_0100 becomes
  // 100001203000100. The length is decimal.
  EXPECT_EQ(capture.text(),
            "m_uri = kwfs://host/x&filename=01_00_0012_03_00_0100-20240131T235958Z-20240201T001000Z\n"
            "m_fd = 100001203000100, m_len = 2147483648\n"
            "tms = 2024-01-31 23:59:58.250, tme = 2024-02-01 00:10:00.750\n");

  capture.clear();
  CKWFileDesc fresh;
  fresh.Dump();
  // A null URI is printed as "(null)", and an empty time shows month and day 00.
  EXPECT_EQ(capture.text(),
            "m_uri = (null)\nm_fd = 0, m_len = 0\n"
            "tms = 2000-00-00 00:00:00.000, tme = 2000-00-00 00:00:00.000\n");
}

}  // namespace
