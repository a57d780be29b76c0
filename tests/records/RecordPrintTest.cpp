// Text blocks of every record type and the dumps of every list, captured
// through the print sink and compared whole.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "records/ListTraits.h"
#include "support/PrintCapture.h"

namespace {

// Builds one sample record of each type by hand, prints it through the library and compares the
// captured output with text written out in full. The record builders and the expected blocks come
// in pairs, so a value changed in one must be changed in the other. The RecordBlock tests print
// single records; the ListDump test reuses the same records and blocks inside the frame that each
// list prints around them. Printed is the common path: it captures whatever a callback prints and
// hands it back as a string.
const PKTIME kStart = KWMakePKTime(2021, 3, 4, 5, 6, 7);
const PKTIME kStop = KWMakePKTime(2021, 3, 4, 6, 0, 0);
// Filled by position, and the printed lines show which value lands where: 0x0708 is IDF 1800, then
// IDS 6, IDC 5, 0x0304 as IDB 772, IDP 2 and IDD 1.
const tag_KWFILEAVID kId = {0x0708, 6, 5, 0x0304, 2, 1};
const char* const kIdLine = "\t\tIDD = 1, IDP = 2, IDB = 772, IDF = 1800\n";

// The capture is a local object, so it covers just the call to print; its text is taken before it
// goes out of scope.
std::string Printed(const std::function<void()>& print) {
  PrintCapture cap;
  print();
  return cap.text();
}

tag_KWFILEAVINFO AVRecord() {
  tag_KWFILEAVINFO r = {};
  r.id = kId;
  r.CodecV = 1;
  r.CodecA = 2;
  r.Width = 1920;
  r.Height = 1080;
  r.Freq = 8000;
  r.TimeStart = kStart;
  // The same 5 is used for both millisecond fields, and the block shows it as "  5" after the
  // start and "005" after the stop.
  r.MSStart = 5;
  r.TimeStop = kStop;
  r.MSStop = 5;
  // Length prints as eight hex digits, 0x00001234, while Type and Flag below print as four.
  r.Length = 0x1234;
  r.Type = 0x10;
  r.Flag = 0x3;
  return r;
}

// Milliseconds: blank-padded at the start, zero-padded at the stop.
const std::string kAVBlock = std::string("<--------------KWFILEAVINFO--------------->\n") +
                             "\t\tIDC = 5, Stream = 6\n" + kIdLine +
                             "\t\tCodecV = 1, Width = 1920, Height = 1080\n"
                             "\t\tCodecA = 2, freq = 8000\n"
                             "\t\tTime Start = 2021/03/04 05:06:07.  5\n"
                             "\t\tTime Stop  = 2021/03/04 06:00:00.005\n"
                             "\t\tLength = 0x00001234\n"
                             "\t\tType = 0x0010, Flag = 0x0003\n";

tag_KWPIC PicRecord() {
  tag_KWPIC r = {};
  r.id = kId;
  // The two halves of the number print apart: 2 in the upper 16 bits and 3 in the lower 16 give
  // the title KWPIC(2:3).
  r.PicID = 2u << 16 | 3u;
  r.Width = 640;
  r.Height = 480;
  r.Codec = 3;
  r.Flag = 1;
  r.Type = 2;
  // Two digits in a field three wide print as " 42", blank-padded like the start time of a
  // recorded file.
  r.MS = 42;
  r.Time = kStart;
  r.Length = 4096;
  return r;
}

const std::string kPicBlock = std::string("<-------------------KWPIC(2:3)--------------------------->\n") +
                              "\t\tIDC = 5, IDS = 6\n" + kIdLine +
                              "\t\tWidth = 640, Height = 480\n"
                              "\t\tCodec = 3, Flag = 0x0001, Type = 0x0002\n"
                              "\t\tLength = 4096\n"
                              "\t\tTime  = 2021/03/04 05:06:07. 42\n";

tag_KWFILESMARTINFO SmartRecord() {
  tag_KWFILESMARTINFO r = {};
  r.id = kId;
  r.Width = 352;
  r.Height = 288;
  r.TimeStart = kStart;
  r.MSStart = 120;
  r.TimeStop = kStop;
  r.MSStop = 7;
  // This value needs 52 bits, so a print that kept 32 of them would lose the leading abc.
  r.smart = 0xABC0000000001ull;
  r.type = 7;
  r.CodecV = 4;
  return r;
}

// Eight lines: the type line breaks before ", smart".
const std::string kSmartBlock = std::string("<--------------KWFILEAVINFO--------------->\n") +
                                "\t\tIDC = 5, Stream = 6\n" + kIdLine +
                                "\t\tCodecV = 4, Width = 352, Height = 288\n"
                                "\t\ttype = 7\n"
                                ", smart = 0xabc0000000001\n"
                                "\t\tTime Start = 2021/03/04 05:06:07.120\n"
                                "\t\tTime Stop  = 2021/03/04 06:00:00.007\n";

// Comes from calloc because the event list owns its records. The caller must either add the record
// to such a list or free it, as the single-record test does, but never both.
tag_KWEVT* EventRecord() {
  auto* r = static_cast<tag_KWEVT*>(calloc(1, sizeof(tag_KWEVT)));
  *r = tag_KWEVT{3, 1, 2, 4, {5, 6}, 7, 30, kStart, 999, 8, 9, 10, 11, 12, 13};
  return r;
}

const std::string kEventBlock =
    "<===============KWEVT=================>\n"
    "\t\tIDC = 3, IDS = 1, IDB = 11, IDP = 12, IDD = 13\n"
    "\t\tIDEvt = 7, IDFile = 8, IDClus = 9, IDFrame = 10\n"
    "\t\tRecord = 2, Event = 4, Source[0] = 5, Source[1] = 6\n"
    "\t\tTriggle Time: 2021/03/04 05:06:07, Times = 30 s\n\n";

// Allocated from the heap for the same reason as the event record, since the count list also owns
// what is added to it. Fields not set here stay zero.
tag_KWCURRC* CountRecord() {
  auto* r = static_cast<tag_KWCURRC*>(calloc(1, sizeof(tag_KWCURRC)));
  r->maskchan = 0x5;
  r->StartTime = kStart;
  r->EndTime = kStop;
  // The total is a plain stored field; 17 matches the sum of the two counts below, 10 and 7.
  r->total = 17;
  r->unit = 1;
  r->devtype = 3;
  r->devid = 4;
  // A negative value shows that this field prints as signed.
  r->override = -2;
  r->num[0] = 10;
  // Leaves entries 1 to 19 at zero between two used ones, so the output must jump from type 0 to
  // type 20.
  r->num[20] = 7;
  return r;
}

// The text is held in two parts because the lines for the single counts, whose number varies, go
// between them.
const char* const kCountHead =
    "<===============KWCURRC=================>\n"
    "\t\tmaskchan = 0x5, unit = 1, override -2\n"
    "\t\tdevtype = 3, devid = 4, total = 17\n";
// The dates here use dashes where the file, picture and event blocks use slashes, and an empty
// line closes the block.
const char* const kCountTime = "StartTime = 2021-03-04 05:06:07, EndTime = 2021-03-04 06:00:00\n\n";

tag_FACEINFO FaceRecord() {
  tag_FACEINFO r = {};
  r.sex = 2;
  r.modestate = 3;
  r.idtype = 1;
  r.idx = 12;
  // Year, month and day. The stored year counts from 2000, so 0, 7, 9 prints as 2000/07/09.
  r.Time = {0, 7, 9};
  strcpy(r.phonenum, "555");
  strcpy(r.addr, "Main St");
  strcpy(r.name, "Ann");
  strcpy(r.city, "Oslo");
  strcpy(r.idnum, "X1");
  return r;
}

// A stored year of 0 is the year 2000.
const std::string kFaceBlock =
    "<--------------FACEINFO--------------->\n"
    "\t\tidx= 12, name = Ann\n"
    "\t\tidtype = 1, sex = 2, modestate = 3\n"
    "\t\tphonenum = 555, addr Main St\n"
    "\t\tcity = Oslo, idnum = X1\n"
    "\t\tTime  = 2000/07/09\n";

tag_KWFILETIMEINFO TimeRecord() {
  tag_KWFILETIMEINFO r = {};
  r.maskchan[0] = 0x1;
  // The channel masks print as bare hex without a 0x prefix or padding, here 1 and ff00.
  r.maskchan[1] = 0xFF00;
  r.TimeStart = kStart;
  r.TimeStop = kStop;
  r.type = 2;
  // Negative, so the block also shows that IDB prints as signed.
  r.IDB = -3;
  r.media = 5;
  return r;
}

const std::string kTimeHead =
    "<--------------KWFILETIMESEARCH--------------->\n"
    "\t\tmaskchan[0] = 1, maskchan[1] = ff00\n";
// Kept apart from the lines around it because the full print of one record has this line and the
// short print made by the list's ToString leaves it out.
const std::string kTimeMiddle = "\t\tIDB = -3, type = 2, media = 5\n";
const std::string kTimeSpan =
    "\t\tTime Start = 2021/03/04 05:06:07\n"
    "\t\tTime Stop  = 2021/03/04 06:00:00\n";

TEST(RecordBlock, RecordedFile) {
  tag_KWFILEAVINFO r = AVRecord();
  // Called through the class name, so printing a recorded file needs no list. The picture, event,
  // count and time records are printed through a list object instead.
  EXPECT_EQ(Printed([&] { IKWFileAVList::Dump(&r); }), kAVBlock);
}

TEST(RecordBlock, Picture) {
  tag_KWPIC r = PicRecord();
  IKWFilePICList list;
  EXPECT_EQ(Printed([&] { list.Dump(&r); }), kPicBlock);
}

TEST(RecordBlock, SmartFile) {
  tag_KWFILESMARTINFO r = SmartRecord();
  EXPECT_EQ(Printed([&] { IKWFileSmartList::Dump(&r); }), kSmartBlock);
}

TEST(RecordBlock, Event) {
  tag_KWEVT* r = EventRecord();
  IKWEventList list;
  EXPECT_EQ(Printed([&] { list.Dump(r); }), kEventBlock);
  free(r);
}

// Prints a line for each count that is not zero. With entries 0 and 20 set there are two such
// lines; once the table is zeroed the head and time lines follow each other directly, and the head
// still says total = 17 because that field was not touched.
TEST(RecordBlock, CountsSkipZero) {
  tag_KWCURRC* r = CountRecord();
  IKWCurrCList list;
  EXPECT_EQ(Printed([&] { list.Dump(r); }),
            std::string(kCountHead) + "\t\t type 0,num 10\n\t\t type 20,num 7\n" + kCountTime);
  memset(r->num, 0, sizeof r->num);
  EXPECT_EQ(Printed([&] { list.Dump(r); }), std::string(kCountHead) + kCountTime);
  // The record was printed but never added, so the list will not free it and the test must.
  free(r);
}

TEST(RecordBlock, Face) {
  tag_FACEINFO r = FaceRecord();
  EXPECT_EQ(Printed([&] { IKWFaceList::Dump(&r); }), kFaceBlock);
}

// Text fields that fill their arrays without a terminator print up to the
// end of the array and no further.
TEST(RecordBlock, FaceFieldsStopAtTheirArrays) {
  tag_FACEINFO r = FaceRecord();
  // Overwrites the terminator as well, leaving the field without an end of its own. The address
  // stays terminated and prints normally after it.
  memset(r.phonenum, '5', sizeof r.phonenum);
  memset(r.name, 'n', sizeof r.name);
  memset(r.city, 'c', sizeof r.city);
  memset(r.idnum, 'i', sizeof r.idnum);
  std::string out = Printed([&] { IKWFaceList::Dump(&r); });
  // The expected text has the newline right after 64 letters, so one character too many or too few
  // makes the search fail. The phone number must likewise stop at 16, and city and ID number at 32
  // each.
  EXPECT_NE(out.find("name = " + std::string(64, 'n') + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("phonenum = " + std::string(16, '5') + ", addr Main St\n"), std::string::npos) << out;
  EXPECT_NE(out.find("city = " + std::string(32, 'c') + ", idnum = " + std::string(32, 'i') + "\n"), std::string::npos)
      << out;
}

TEST(RecordBlock, TimeSpanFullAndShort) {
  tag_KWFILETIMEINFO r = TimeRecord();
  CKWFSTimeList list;
  EXPECT_EQ(Printed([&] { list.Dump(&r); }), kTimeHead + kTimeMiddle + kTimeSpan);
  // The list does not own its records, so the address of a local one may be added as long as it
  // outlives its use in the list.
  list.Add(&r);
  CKWString s(0, 5);
  // ToString has two outputs here: the short record text goes to the print sink, where the capture
  // sees it, and the header line goes into s, checked next.
  EXPECT_EQ(Printed([&] { list.ToString(s); }), kTimeHead + kTimeSpan);
  EXPECT_STREQ(s.GetString(), "<==============CKWFSTimeList(count = 1)===============>\n");
}

TEST(RecordBlock, NullRecordsPrintNothing) {
  IKWFilePICList pics;
  IKWEventList events;
  IKWCurrCList counts;
  CKWFSTimeList times;
  CKWFSBlockList blocks;
  tag_KWBLOCKINFO block = {kStart};
  // One capture surrounds the eight calls, so output from a single one of them is enough to fail
  // the comparison.
  EXPECT_EQ(Printed([&] {
              IKWFileAVList::Dump((tag_KWFILEAVINFO*)nullptr);
              IKWFileSmartList::Dump((tag_KWFILESMARTINFO*)nullptr);
              IKWFaceList::Dump((tag_FACEINFO*)nullptr);
              pics.Dump((tag_KWPIC*)nullptr);
              events.Dump((tag_KWEVT*)nullptr);
              counts.Dump((tag_KWCURRC*)nullptr);
              times.Dump((tag_KWFILETIMEINFO*)nullptr);
              blocks.Dump(&block);  // block records are never printed
            }),
            "");
}

// ---- List dumps --------------------------------------------------------------

// A derived picture list prints its records its own way.
class TaggedPICList : public IKWFilePICList {
 public:
  // Declaring this overload hides the base's Dump without arguments; the using line below brings
  // it back, and DumpOf needs it to start the list print. For the sample picture this writes "pic
  // 4096".
  void Dump(tag_KWPIC* rec) override { KWPrintf("pic %u\n", rec->Length); }
  using IKWFilePICList::Dump;
};

// What a list prints with Dump once `fill` has filled it.
template <class List, class Fill>
std::string DumpOf(Fill fill) {
  // The list is made and filled before the capture starts, so the result holds the output of Dump
  // alone. It is destroyed on return, and a list that owns its records frees them then.
  List list;
  fill(list);
  return Printed([&] { list.Dump(); });
}

// One row of the table: a callback that does the whole print and the exact text it must give.
struct DumpCase {
  const char* what;
  std::function<std::string()> print;  // makes and fills a list, gives what it printed
  std::string expected;
};

// Runs a table of cases, each building its own list. The local records are shared between the
// cases and live to the end of the test, which suits the lists that do not own them. The events
// and counts are made on the heap inside their cases, because those lists free their records.
TEST(ListDump, EachListFramesItsRecords) {
  tag_KWFILEAVINFO av_a = AVRecord(), av_b = AVRecord();
  tag_KWPIC pic = PicRecord();
  tag_KWFILESMARTINFO smart = SmartRecord();
  tag_FACEINFO face = FaceRecord();
  tag_KWMARK mark_a = {}, mark_b = {};
  // By position: time, type, data, flag, context and device type, as log_text shows. The second
  // item takes large values, such as 65535 and a context with all 64 bits set.
  LOG_ITEM log_a = {kStart, 3, 0xAB, 0x4, 0x10, 0x20};
  LOG_ITEM log_b = {kStop, 65535, 0, 0xFF, 0xFFFFFFFFFFFFFFFFull, 0};
  tag_KWFILETIMEINFO time_a = TimeRecord(), time_b = TimeRecord();
  tag_KWBLOCKINFO block = {kStart};
  // Data and flag print with at least two hex digits, so a zero becomes 0x00, while context and
  // device type are not padded, so a zero device type is 0x0.
  const std::string log_text =
      "<==============CKWFSLogList(count = 2)===============>\n"
      "2021-03-04 05:06:07.000 type = 3, flag = 0x04, data = 0xab, context = 0x10, devtype = 0x20\n"
      "2021-03-04 06:00:00.000 type = 65535, flag = 0xff, data = 0x00, context = 0xffffffffffffffff, "
      "devtype = 0x0\n";
  // The log list starts with sort order 0, so the items print in the order they are added here.
  auto two_logs = [&](CKWFSLogList& l) { l.Add(&log_a), l.Add(&log_b); };
  auto two_times = [&](CKWFSTimeList& l) { l.Add(&time_a), l.Add(&time_b); };

  // The callbacks hold references to the locals above, which works because they run in the loop at
  // the end of this same function. The numbers in parentheses in the frame lines are part of the
  // compared text.
  const DumpCase cases[] = {
      {"recorded files, none", [&] { return DumpOf<IKWFileAVList>([](IKWFileAVList&) {}); },
       "IKWFileAVList::IKWFileAVList::Dump(48)--------------->Enter(0).\n"
       "IKWFileAVList::IKWFileAVList::Dump(55)--------------->Leave.\n"},
      {"recorded files, two",
       [&] { return DumpOf<IKWFileAVList>([&](IKWFileAVList& l) { l.Add(&av_a), l.Add(&av_b); }); },
       "IKWFileAVList::IKWFileAVList::Dump(48)--------------->Enter(2).\n" + kAVBlock + kAVBlock +
           "IKWFileAVList::IKWFileAVList::Dump(55)--------------->Leave.\n"},
      {"pictures", [&] { return DumpOf<IKWFilePICList>([&](IKWFilePICList& l) { l.Add(&pic); }); },
       "IKWFilePICList::IKWFilePICList::Dump(175)--------------->Enter(1).\n" + kPicBlock +
           "IKWFilePICList::IKWFilePICList::Dump(182)--------------->Leave.\n"},
      {"pictures through their virtual print",
       [&] { return DumpOf<TaggedPICList>([&](TaggedPICList& l) { l.Add(&pic); }); },
       "IKWFilePICList::IKWFilePICList::Dump(175)--------------->Enter(1).\n"
       "pic 4096\n"
       "IKWFilePICList::IKWFilePICList::Dump(182)--------------->Leave.\n"},
      {"smart files", [&] { return DumpOf<IKWFileSmartList>([&](IKWFileSmartList& l) { l.Add(&smart); }); },
       "IKWFileSmartList::IKWFileSmartList::Dump(230)--------------->Enter(1).\n" + kSmartBlock +
           "IKWFileSmartList::IKWFileSmartList::Dump(237)--------------->Leave.\n"},
      {"faces", [&] { return DumpOf<IKWFaceList>([&](IKWFaceList& l) { l.Add(&face); }); },
       "IKWFileFaceList::IKWFaceList::Dump(640)--------------->Enter(1).\n" + kFaceBlock +
           "IKWFileFaceList::IKWFaceList::Dump(647)--------------->Leave.\n"},
      {"marks print no records",
       [&] { return DumpOf<IKWMarkList>([&](IKWMarkList& l) { l.Add(&mark_a), l.Add(&mark_b); }); },
       "IKWMarkList::IKWMarkList::Dump(294)------------>count = 2\n"
       "IKWMarkList::IKWMarkList::Dump(302)------------>Leave\n"},
      {"events",
       [&] { return DumpOf<IKWEventList>([](IKWEventList& l) { l.Add(EventRecord()), l.Add(EventRecord()); }); },
       "<------------IKWEventList::Count = 2-------------->\n" + kEventBlock + kEventBlock},
      {"counts", [&] { return DumpOf<IKWCurrCList>([](IKWCurrCList& l) { l.Add(CountRecord()); }); },
       "<------------IKWCurrCList::Count = 1-------------->\n" + std::string(kCountHead) +
           "\t\t type 0,num 10\n\t\t type 20,num 7\n" + kCountTime},
      {"log items", [&] { return DumpOf<CKWFSLogList>(two_logs); }, log_text + "\n"},
      {"log items' text appends",
       [&] {
         CKWFSLogList l;
         two_logs(l);
         CKWString s(0, 5);
         s = "before|";
         // The text already in s stays in front. Compared with the dump in the case above, the
         // result lacks the extra newline that Dump adds at the end.
         l.ToString(s);
         return std::string(s.GetString());
       },
       "before|" + log_text},
      // The time list prints its records while building its text, so they
      // come before the header line.
      {"time spans print their records first", [&] { return DumpOf<CKWFSTimeList>(two_times); },
       kTimeHead + kTimeSpan + kTimeHead + kTimeSpan + "<==============CKWFSTimeList(count = 2)===============>\n\n"},
      {"time spans stop at the first node without a record",
       [&] {
         return DumpOf<CKWFSTimeList>([&](CKWFSTimeList& l) {
           two_times(l);
           // Puts a node with a null record between the two spans. The count in the header becomes
           // 3, yet just the first span prints, because the walk ends at the empty node and never
           // reaches the second.
           l.InsertNext(l.m_pHead, nullptr);
         });
       },
       kTimeHead + kTimeSpan + "<==============CKWFSTimeList(count = 3)===============>\n\n"},
      {"blocks, none", [&] { return DumpOf<CKWFSBlockList>([](CKWFSBlockList&) {}); }, "\n"},
      {"blocks, one", [&] { return DumpOf<CKWFSBlockList>([&](CKWFSBlockList& l) { l.Add(&block); }); }, "\n"},
      {"blocks have no text",
       [&] {
         CKWFSBlockList l;
         l.Add(&block);
         CKWString s(0, 5);
         l.ToString(s);
         // The string was never given a text and still reads as null. A std::string must not be
         // built from a null pointer, so the case returns a word for either outcome.
         return std::string(s.GetString() ? "not null" : "null");
       },
       "null"},
  };
  // A mismatch is reported with the name of its case, and the remaining cases still run.
  for (const DumpCase& c : cases) EXPECT_EQ(c.print(), c.expected) << c.what;
}

}  // namespace
