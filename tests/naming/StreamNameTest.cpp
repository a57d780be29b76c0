// Stream file names: live names, recorded file names and renewed names.
#include <gtest/gtest.h>

#include <zeravure/zeravure.h>

#include <cctype>
#include <string>

#include "platform/Platform.h"

namespace {

// A path text with '/' standing for the host separator.
std::string P(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c == '/') c = kwplat::kSeparator;
  return out;
}

std::string Text(const CKWString& s) { return s.GetString() ? s.GetString() : ""; }

const PKTIME kStart = KWMakePKTime(2020, 3, 5, 14, 7, 9);
const PKTIME kEnd = KWMakePKTime(2020, 3, 5, 14, 17, 9);

struct LiveCase {
  const char* name;
  const char* url;
  std::string params;  // '/' is the separator
  bool start, end;
  int rc;
  std::string expected;  // '/' is the separator
};

TEST(StreamNameLive, Names) {
  const std::string folder = "&pathname=/data/rec";
  const LiveCase cases[] = {
      {"port as hyphen, idc and ids", "rtsp://10.1.2.3:554/live?idc=2&ids=1", "format=mp4&" + folder, true, true, 0,
       "/data/rec/10.1.2.3-554/10.1.2.3-554_02_01_20200305T140709Z20200305T141709Z.mp4"},
      {"folder ending in the separator", "rtsp://cam/live?idc=2&ids=1", "format=mp4&" + folder + "/", true, true, 0,
       "/data/rec/cam/cam_02_01_20200305T140709Z20200305T141709Z.mp4"},
      {"no idc and ids", "rtsp://cam/live", "format=mp4&" + folder, true, false, 0,
       "/data/rec/cam/cam_00_00_20200305T140709Z.mp4"},
      {"only the end time", "rtsp://cam/", "format=mp4&" + folder, false, true, 0,
       "/data/rec/cam/cam_00_00_20200305T141709Z.mp4"},
      {"no times", "rtsp://cam", "format=ts&" + folder, false, false, 0, "/data/rec/cam/cam_00_00_.ts"},
      {"picture keeps milliseconds", "rtsp://cam/", "type=pic&format=jpg&" + folder, true, true, 0,
       "/data/rec/cam/cam_00_00_20200305T140709,123Z20200305T141709,456Z.jpg"},
      {"cloud id replaces the host", "rtsp://10.1.2.3/x/cloudid=cloud7/y?idc=3", "format=mp4&" + folder, false, false,
       0, "/data/rec/cloud7/cloud7_03_00_.mp4"},
      {"cloud id without a slash after it", "rtsp://10.1.2.3/x?cloudid=cloud7", "format=mp4&" + folder, false, false, 0,
       "/data/rec/10.1.2.3/10.1.2.3_00_00_.mp4"},
      {"file name given", "rtsp://cam/", folder + "&filename=given.ts", true, true, 0, "/data/rec/given.ts"},
      {"file name given before the folder", "rtsp://cam/", "&filename=x.ts" + folder, false, false, 0,
       "/data/rec/x.ts" + folder},
      {"15-character extension", "rtsp://cam/", "format=abcdefghijklmno&" + folder, false, false, 0,
       "/data/rec/cam/cam_00_00_.abcdefghijklmno"},
      {"empty extension", "rtsp://cam/", "format=&" + folder, false, false, 0, "/data/rec/cam/cam_00_00_."},
      {"16-character extension", "rtsp://cam/", "format=abcdefghijklmnop&" + folder, false, false, -4,
       "/data/rec/cam/"},
      {"no format", "rtsp://cam/", "x=1&" + folder, true, true, -4, "/data/rec/cam/"},
      {"format without a final &", "rtsp://cam/", folder + "&format=mp4", true, true, -4, "/data/rec&format=mp4/cam/"},
      {"no pathname", "rtsp://cam/", "&format=mp4&", true, true, -4, "kept"},
      {"empty folder", "rtsp://cam/", "format=mp4&&pathname=", true, true, -4, ""},
      {"empty folder before a file name", "rtsp://cam/", "&pathname=&filename=x.ts", true, true, -4, ""},
      {"user information never reaches the name", "rtsp://admin:secret@10.1.2.3:554/ch1?idc=1", "format=mp4&" + folder,
       false, false, 0, "/data/rec/10.1.2.3-554/10.1.2.3-554_01_00_.mp4"},
      {"a cloud id in the user information is not taken", "rtsp://cloudid=admin:secret@cam/x", "format=mp4&" + folder,
       false, false, 0, "/data/rec/cam/cam_00_00_.mp4"},
      {"numbers in the user information are not taken", "rtsp://u:idc=7&ids=9@cam/x?ids=4", "format=mp4&" + folder,
       false, false, 0, "/data/rec/cam/cam_00_04_.mp4"},
      {"separators and forbidden characters in a host", "rtsp://a\\b*c?d<e>f|g\"h/x", "format=mp4&" + folder, false,
       false, 0, "/data/rec/a-b-c-d-e-f-g-h/a-b-c-d-e-f-g-h_00_00_.mp4"},
      {"slashes in a cloud id", "rtsp://h/cloudid=..\\..\\etc/x", "format=mp4&" + folder, false, false, 0,
       "/data/rec/..-..-etc/..-..-etc_00_00_.mp4"},
      {"dot-dot host", "rtsp://../x", "format=mp4&" + folder, false, false, -4, "/data/rec/"},
      {"dot-dot cloud id", "rtsp://h/cloudid=../x", "format=mp4&" + folder, false, false, -4, "/data/rec/"},
  };
  for (const LiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    CKWTime start(&kStart, 123), end(&kEnd, 456);
    CKWString out("kept");
    const std::string params = P(c.params);
    EXPECT_EQ(KWFSFileNameBuildLive(c.url, params.c_str(), c.start ? &start : nullptr, c.end ? &end : nullptr, &out,
                                    nullptr, nullptr),
              c.rc);
    EXPECT_EQ(Text(out), P(c.expected));
    EXPECT_EQ(Text(out).find("secret"), std::string::npos);
    EXPECT_EQ(Text(out).find("admin"), std::string::npos);
  }
}

TEST(StreamNameLive, CallerTimesLoseTheirMillisecondsUnlessPicture) {
  CKWString out;
  CKWTime start(&kStart, 123), end(&kEnd, 456);
  const std::string params = P("format=mp4&&pathname=/d");
  ASSERT_EQ(KWFSFileNameBuildLive("rtsp://cam/", params.c_str(), &start, &end, &out, nullptr, nullptr), 0);
  EXPECT_EQ(start.GetMS(), 0);
  EXPECT_EQ(end.GetMS(), 0);

  CKWTime pstart(&kStart, 123);
  const std::string pic = P("type=pic&format=jpg&&pathname=/d");
  ASSERT_EQ(KWFSFileNameBuildLive("rtsp://cam/", pic.c_str(), &pstart, nullptr, &out, nullptr, nullptr), 0);
  EXPECT_EQ(pstart.GetMS(), 123);
}

TEST(StreamNameLive, SizeAndTimeOutputs) {
  struct Case {
    const char* params;
    uint32_t size, time;
  };
  const Case cases[] = {
      {"size=100&time=30&format=mp4&&pathname=/d", 100, 30},
      {"format=mp4&&pathname=/d", 0, 0},
      {"size=x&time=7&format=mp4&&pathname=/d", 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    uint32_t size = 99, time = 99;
    CKWString out;
    EXPECT_EQ(KWFSFileNameBuildLive("rtsp://cam/", c.params, nullptr, nullptr, &out, &size, &time), 0);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(time, c.time);
  }
}

TEST(StreamNameLive, NullArguments) {
  CKWString out("kept");
  EXPECT_EQ(KWFSFileNameBuildLive(nullptr, "format=mp4&&pathname=/d", nullptr, nullptr, &out, nullptr, nullptr), -4);
  EXPECT_EQ(KWFSFileNameBuildLive("rtsp://cam/", nullptr, nullptr, nullptr, &out, nullptr, nullptr), -4);
  EXPECT_EQ(
      KWFSFileNameBuildLive("rtsp://cam/", "format=mp4&&pathname=/d", nullptr, nullptr, nullptr, nullptr, nullptr), -4);
  EXPECT_EQ(Text(out), "kept");
}

TEST(StreamNameLive, OutputMayHoldTheParameters) {
  CKWString s(P("format=mp4&&pathname=/data").c_str());
  ASSERT_EQ(KWFSFileNameBuildLive("rtsp://cam/", s.GetString(), nullptr, nullptr, &s, nullptr, nullptr), 0);
  EXPECT_EQ(Text(s), P("/data/cam/cam_00_00_.mp4"));
}

// A descriptor of a recorded file on a host with a port, file number 1.
void SetupRecorded(CKWFileDesc& d) {
  d.SetUri("kwfs://10.1.2.3:8000/x&filename=01_00_0012_03_00_0100-20200305T140709Z-20200305T141709Z");
  d.SetTimeS(&kStart, 123);
  d.SetTimeE(&kEnd, 456);
}

TEST(StreamNameFile, Names) {
  const std::string mp4 = P("format=mp4&&pathname=/out");
  const std::string jpg = P("type=pic&format=jpg&&pathname=/out");
  CKWTime start(&kStart, 123), end(&kEnd, 456);
  struct Case {
    const char* name;
    const char* uri;  // null: keep the recorded file's URI
    const char* save;
    std::string params;
    CKWTime *start, *end;
    int rc;
    std::string expected;
  };
  const Case cases[] = {
      {"own times, file number plus 1", nullptr, nullptr, mp4, nullptr, nullptr, 0,
       "/out/10.1.2.3-8000/10.1.2.3-8000_02_20200305T140709,123Z20200305T141709,456Z.mp4"},
      {"caller's times without milliseconds", nullptr, nullptr, mp4, &start, &end, 0,
       "/out/10.1.2.3-8000/10.1.2.3-8000_02_20200305T140709Z20200305T141709Z.mp4"},
      {"only the caller's end", nullptr, nullptr, mp4, nullptr, &end, 0,
       "/out/10.1.2.3-8000/10.1.2.3-8000_02_20200305T141709Z.mp4"},
      {"no filename in the URI", "kwfs://h/x", nullptr, mp4, nullptr, nullptr, 0,
       "/out/h/h_01_20200305T140709,123Z20200305T141709,456Z.mp4"},
      {"picture index", "kwfs://h/p&filename=3_x&idx=7&", nullptr, jpg, nullptr, nullptr, 0,
       "/out/h/h_04_20200305T140709,123Z_7.jpg"},
      {"picture without index", "kwfs://h/p&filename=3_x", nullptr, jpg, nullptr, nullptr, 0,
       "/out/h/h_04_20200305T140709,123Z.jpg"},
      {"picture index that does not read", "kwfs://h/p&idx=&", nullptr, jpg, nullptr, nullptr, 0,
       "/out/h/h_01_20200305T140709,123Z.jpg"},
      {"save file name", nullptr, "saved.mp4", mp4, nullptr, nullptr, 0, "/out/saved.mp4"},
      {"file name in the parameters wins", nullptr, "saved.mp4", P("&pathname=/out&filename=f.ts"), nullptr, nullptr, 0,
       "/out/f.ts"},
      {"user information in the URI", "kwfs://user:pw@h:1/x", nullptr, mp4, nullptr, nullptr, 0,
       "/out/h-1/h-1_01_20200305T140709,123Z20200305T141709,456Z.mp4"},
      {"file number and index in the user information are not taken", "kwfs://filename=5_&idx=8&@h/p&filename=3_x",
       nullptr, jpg, nullptr, nullptr, 0, "/out/h/h_04_20200305T140709,123Z.jpg"},
      {"no format", nullptr, nullptr, P("&pathname=/out"), nullptr, nullptr, -4,
       "/out/10.1.2.3-8000/10.1.2.3-8000_02_20200305T140709,123Z20200305T141709,456Z"},
      {"no pathname", nullptr, nullptr, "&format=mp4&", nullptr, nullptr, -4, "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKWFileDesc d;
    SetupRecorded(d);
    if (c.uri != nullptr) d.SetUri(c.uri);
    d.SetSaveFileName(c.save);
    start = CKWTime(&kStart, 123);
    end = CKWTime(&kEnd, 456);
    CKWString out("kept");
    EXPECT_EQ(KWFSFileNameBuildFile(&d, c.params.c_str(), c.start, c.end, &out), c.rc);
    EXPECT_EQ(Text(out), P(c.expected));
    EXPECT_EQ(Text(out).find("pw"), std::string::npos);
  }
}

TEST(StreamNameFile, NullUriAndArguments) {
  CKWFileDesc fresh;  // no URI, no times
  CKWString out;
  const std::string params = P("format=mp4&&pathname=/out");
  ASSERT_EQ(KWFSFileNameBuildFile(&fresh, params.c_str(), nullptr, nullptr, &out), 0);
  EXPECT_EQ(Text(out), P("/out//_01_.mp4"));
  EXPECT_EQ(KWFSFileNameBuildFile(nullptr, params.c_str(), nullptr, nullptr, &out), -4);
  EXPECT_EQ(KWFSFileNameBuildFile(&fresh, nullptr, nullptr, nullptr, &out), -4);
  EXPECT_EQ(KWFSFileNameBuildFile(&fresh, params.c_str(), nullptr, nullptr, nullptr), -4);
}

// The current UTC time as BuildISO8601 writes it, milliseconds 0.
std::string Now() {
  CKWTime now;
  now.FillCurrentTime(false);
  now.SetMS(0);
  CKWString s;
  now.BuildISO8601(s);
  return Text(s);
}

TEST(StreamNameUpdate, RenewsTheTimeStamp) {
  struct Case {
    const char* name;
    std::string in, head, tail;  // result: head, the time, tail
  };
  const Case cases[] = {
      {"underscore and extension", "/rec/cam_01_20200305T140709Z.mp4", "/rec/cam_01_", ".mp4"},
      {"no underscore in the file part", "/rec_a/old.mp4", "/rec_a/", ".mp4"},
      {"no separator", "cam_old.tar.gz", "cam_", ".tar.gz"},
      {"no extension", "/rec/cam_old", "/rec/cam_", ""},
      {"nothing to keep", "plain", "", ""},
      {"comma of milliseconds", "/r/c_20200305T140709,123Z.mp4", "/r/c_", ".mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKWString out("kept");
    const std::string before = Now();
    ASSERT_EQ(KWFSFileNameUpdate(P(c.in).c_str(), &out), 0);
    const std::string after = Now();
    const std::string text = Text(out);
    const std::string head = P(c.head), tail = P(c.tail);
    ASSERT_GE(text.size(), head.size() + tail.size() + 16);
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    const std::string stamp = text.substr(head.size(), text.size() - head.size() - tail.size());
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(stamp.size(), 16u) << stamp;
  }
}

TEST(StreamNameUpdate, InPlaceAndNull) {
  CKWString s(P("/rec/cam_01_20200305T140709Z.mp4").c_str());
  ASSERT_EQ(KWFSFileNameUpdate(s.GetString(), &s), 0);
  const std::string text = Text(s);
  EXPECT_EQ(text.rfind(P("/rec/cam_01_"), 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 4), ".mp4");
  EXPECT_NE(text, P("/rec/cam_01_20200305T140709Z.mp4"));
  EXPECT_EQ(KWFSFileNameUpdate(nullptr, &s), -4);
  EXPECT_EQ(KWFSFileNameUpdate("x", nullptr), -4);
}

}  // namespace
