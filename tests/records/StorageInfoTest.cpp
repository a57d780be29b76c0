// Disk, block and face library info: short names, free space, reports
// compared whole, copies that own their texts and tables, and the bounds of
// the face library table.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <zeravure/zeravure.h>

#include "support/PrintCapture.h"

namespace {

// Exercises three info classes, for disks, blocks and face libraries, through their setters,
// getters, text reports, copies and assignments. For disks and blocks a table of fields drives the
// work: a fill helper writes each row's value, and the tests then read the rows back or compare a
// report containing the same values, so changing a value in a table means changing the report text
// too. The copy tests alter or delete the source first and read the copies afterwards, which fails
// if they share memory. Turning a null text into an empty one here lets reports be compared as
// std::string.
std::string Text(const CKWString& s) { return s.GetString() ? s.GetString() : ""; }

// A numeric field of an info class: how to set it (every other field left as
// it is) and read it back, and the value the tests give it. The fill helpers
// set every field of their table; the getter tests read every one back.
template <class T>
struct Field {
  const char* name;
  // Signed 64 bits hold each value in the tables, from small counts to packed times and the
  // nine-digit hex main stream; the setters narrow it to the field's own type.
  int64_t value;
  // A plain function pointer, so the lambdas in the tables must not capture anything.
  void (*set)(T&, int64_t);
  int64_t (*get)(T&);
};

// Works through the rows in table order. Rows that share one setter rely on what earlier rows left
// behind, so each must hand the other values back unchanged.
template <class T, size_t N>
void SetFields(T& info, const Field<T> (&fields)[N]) {
  for (const Field<T>& f : fields) f.set(info, f.value);
}

template <class T, size_t N>
void ExpectFields(T& info, const Field<T> (&fields)[N]) {
  // The field's name goes into the failure message, since the line number would be the same for
  // each row.
  for (const Field<T>& f : fields) EXPECT_EQ(f.get(info), f.value) << f.name;
}

// Times as fields: the packed time and its milliseconds, each set keeping
// the other.
CKWTime WithTime(CKWTime t, int64_t packed) {
  const PKTIME p = static_cast<PKTIME>(packed);
  // SetTime takes the time and the milliseconds together, so the present milliseconds are passed
  // back in. The caller's value does not change, because t is a copy.
  t.SetTime(&p, t.GetMS());
  return t;
}

CKWTime WithMS(CKWTime t, int64_t ms) {
  t.SetMS(static_cast<uint16_t>(ms));
  return t;
}

// Held as a 64-bit integer to fit the value column of the tables; being constexpr, it also
// requires KWMakePKTime to work at compile time.
constexpr int64_t kDayStart = KWMakePKTime(2021, 3, 4, 5, 6, 7);

// ---- Disk info ---------------------------------------------------------------

struct ShortNameCase {
  const char* what;
  const char* name;  // null: no name
  // Expected from the GetShortName that returns a pointer.
  const char* plain;
  // Expected from the GetShortName that fills a string, which differs from the other when the name
  // contains a colon.
  const char* into_string;
};

// In these rows the pointer form gives what follows the last backslash, so "D:\\Record" gives
// "Record" and a name ending in a backslash gives an empty text. The string form gives the part up
// to and including a colon if there is one, "D:" or "usb:", and otherwise agrees with the pointer
// form. A missing name gives "N/A" from both.
const ShortNameCase kShortNames[] = {
    {"drive and folder", "D:\\Record", "Record", "D:"},
    {"device path", "\\\\.\\PhysicalDrive1", "PhysicalDrive1", "PhysicalDrive1"},
    {"drive root", "D:\\", "", "D:"},
    {"bare name", "disk0", "disk0", "disk0"},
    {"colon without backslash", "usb:3", "usb:3", "usb:"},
    {"trailing backslash", "abc\\", "", ""},
    {"no name", nullptr, "N/A", "N/A"},
};

TEST(DiskInfo, ShortNames) {
  for (const ShortNameCase& c : kShortNames) {
    SCOPED_TRACE(c.what);
    CKWFSDiskInfo disk;
    disk.SetName(c.name);
    EXPECT_STREQ(disk.GetShortName(), c.plain);
    CKWString s;
    // Old text that must be gone afterwards: this call replaces the string's content, unlike
    // ToString, which appends.
    s = "old text";
    // Expected to be true in each row, including the one without a name.
    EXPECT_TRUE(disk.GetShortName(s));
    EXPECT_EQ(Text(s), c.into_string);
  }
}

TEST(DiskInfo, FreeSpaceWraps) {
  CKWFSDiskInfo disk;
  disk.SetSpaceTotal(1000);
  disk.SetSpaceUsed(600);
  disk.SetSpaceError(100);
  // Total less used less error: 1000 - 600 - 100 = 300.
  EXPECT_EQ(disk.GetSpaceFree(), 300u);
  disk.SetSpaceTotal(100);
  disk.SetSpaceUsed(90);
  disk.SetSpaceError(20);
  // The result is unsigned 32-bit and is not held at zero: 100 - 90 - 20 is -10, which reads as
  // 4294967296 - 10 = 4294967286.
  EXPECT_EQ(disk.GetSpaceFree(), 4294967286u);
}

// Its own short name, which points into the name, can be set as the name.
TEST(DiskInfo, SetNameFromItsOwnText) {
  CKWFSDiskInfo disk;
  disk.SetName("D:\\Record");
  // The argument points into the buffer being replaced, so SetName has to copy the new text before
  // it lets go of the old one.
  disk.SetName(disk.GetShortName());
  EXPECT_STREQ(disk.GetName(), "Record");
  disk.SetMode("raid");
  // The same case with a pointer to the very start of the stored text.
  disk.SetMode(disk.GetMode());
  EXPECT_STREQ(disk.GetMode(), "raid");
  // A null name is accepted and removes the stored one, so the getter returns null rather than an
  // empty text.
  disk.SetName(nullptr);
  EXPECT_EQ(disk.GetName(), nullptr);
}

using DiskField = Field<CKWFSDiskInfo>;

// Builds a table row for a field with its own 32-bit setter and getter. Fields that are wider, or
// are set together with another, have their rows written out below.
#define DISK_FIELD(name, value, setter, getter)                                           \
  DiskField {                                                                             \
    name, value, [](CKWFSDiskInfo& d, int64_t v) { d.setter(static_cast<uint32_t>(v)); }, \
        [](CKWFSDiskInfo& d) -> int64_t { return d.getter(); }                            \
  }

// SetStart is overloaded for disks and blocks; both forms take a whole CKWTime, which lets the
// time and millisecond rows read alike in the two tables.
void SetStart(CKWFSDiskInfo& d, CKWTime t) { d.SetStartTime(t); }
void SetStop(CKWFSDiskInfo& d, CKWTime t) { d.SetStopTime(t); }

// The main stream value needs more than 32 bits, so a cut to 32 would show. The time rows read the
// current CKWTime, change one half of it and store it again, which keeps the packed time when the
// milliseconds row follows.
const DiskField kDiskFields[] = {
    DISK_FIELD("type", 1, SetType, GetType),
    DISK_FIELD("slot", 2, SetSlot, GetSlot),
    DISK_FIELD("idd", 3, SetIDD, GetIDD),
    DISK_FIELD("state", 0xA, SetState, GetState),
    DISK_FIELD("access", 0xB, SetAccess, GetAccess),
    DISK_FIELD("error", 0xC, SetError, GetError),
    DISK_FIELD("group", 4, SetGroup, GetGroup),
    DISK_FIELD("block number", 5, SetBlockNum, GetBlockNum),
    DISK_FIELD("file number", 6, SetFileNum, GetFileNum),
    DISK_FIELD("picture number", 7, SetPicNum, GetPicNum),
    DISK_FIELD("space total", 1000, SetSpaceTotal, GetSpaceTotal),
    DISK_FIELD("space used", 600, SetSpaceUsed, GetSpaceUsed),
    DISK_FIELD("space error", 100, SetSpaceError, GetSpaceError),
    {"main stream", 0x123456789,
     [](CKWFSDiskInfo& d, int64_t v) { d.GetInfo().main_stream = static_cast<uint64_t>(v); },
     [](CKWFSDiskInfo& d) -> int64_t { return static_cast<int64_t>(d.GetInfo().main_stream); }},
    {"sub stream", 0x42, [](CKWFSDiskInfo& d, int64_t v) { d.GetInfo().sub_stream = static_cast<uint32_t>(v); },
     [](CKWFSDiskInfo& d) -> int64_t { return d.GetInfo().sub_stream; }},
    {"start time", kDayStart, [](CKWFSDiskInfo& d, int64_t v) { SetStart(d, WithTime(*d.GetTimeStart(), v)); },
     [](CKWFSDiskInfo& d) -> int64_t { return d.GetTimeStart()->GetTime(); }},
    {"start ms", 8, [](CKWFSDiskInfo& d, int64_t v) { SetStart(d, WithMS(*d.GetTimeStart(), v)); },
     [](CKWFSDiskInfo& d) -> int64_t { return d.GetTimeStart()->GetMS(); }},
    {"stop time", KWMakePKTime(2021, 3, 5, 0, 0, 0),
     [](CKWFSDiskInfo& d, int64_t v) { SetStop(d, WithTime(*d.GetTimeStop(), v)); },
     [](CKWFSDiskInfo& d) -> int64_t { return d.GetTimeStop()->GetTime(); }},
    {"stop ms", 0, [](CKWFSDiskInfo& d, int64_t v) { SetStop(d, WithMS(*d.GetTimeStop(), v)); },
     [](CKWFSDiskInfo& d) -> int64_t { return d.GetTimeStop()->GetMS(); }},
};

#undef DISK_FIELD

void FillDisk(CKWFSDiskInfo& disk) {
  SetFields(disk, kDiskFields);
  // Name and mode are texts and cannot be table rows, so they are set here and checked separately.
  disk.SetName("D:\\Record");
  disk.SetMode("rw");
}

TEST(DiskInfo, GettersReturnWhatWasSet) {
  CKWFSDiskInfo disk;
  FillDisk(disk);
  // Reading starts after the last field is set, so a setter that disturbs a neighbouring field is
  // caught as well as one that stores nothing.
  ExpectFields(disk, kDiskFields);
  EXPECT_STREQ(disk.GetName(), "D:\\Record");
  EXPECT_STREQ(disk.GetMode(), "rw");
}

TEST(DiskInfo, Report) {
  CKWFSDiskInfo disk;
  FillDisk(disk);
  const std::string report =
      "<=====================Disk Info(idd = 3)=========================>\n"
      "slot  =          2, group  =          4, type    =          1\n"
      "state = 0x0000000a, access = 0x0000000b, m_error = 0x0000000c\n"
      "name  = D:\\Record\n"
      "block number=          5\n"
      "file  number=          6\n"
      "pic   number=          7\n"
      "Space Total =       1000 MB\n"
      "Space Used  =        600 MB\n"
      "Space Error =        100 MB\n"
      "main stream = 0x123456789, sub stream = 0x00000042\n"
      "Start Time  = 2021-03-04 05:06:07.008\n"
      "Stop Time   = 2021-03-05 00:00:00.000\n";
  CKWString s;
  // Text put in beforehand shows that ToString adds to the string instead of replacing it.
  s = "before|";
  EXPECT_EQ(disk.ToString(s), 0);
  EXPECT_EQ(Text(s), "before|" + report);
  // Capturing begins after ToString, so the comparison below sees the output of Dump alone: the
  // same report and one more newline.
  PrintCapture cap;
  disk.Dump();
  EXPECT_EQ(cap.text(), report + "\n");
}

TEST(DiskInfo, ClearedReport) {
  CKWFSDiskInfo disk;
  FillDisk(disk);
  // The disk was filled beforehand, so the zeros in the report have to come from Clear. Both texts
  // become null, and the report shows the missing name as nothing after the equals sign.
  EXPECT_EQ(disk.Clear(), 0);
  EXPECT_EQ(disk.GetName(), nullptr);
  EXPECT_EQ(disk.GetMode(), nullptr);
  CKWString s;
  disk.ToString(s);
  // The stream values are padded to eight hex digits, while the larger main stream of the filled
  // disk takes nine. An empty time prints as year 2000 with month and day 0.
  EXPECT_EQ(Text(s),
            "<=====================Disk Info(idd = 0)=========================>\n"
            "slot  =          0, group  =          0, type    =          0\n"
            "state = 0x00000000, access = 0x00000000, m_error = 0x00000000\n"
            "name  = \n"
            "block number=          0\n"
            "file  number=          0\n"
            "pic   number=          0\n"
            "Space Total =          0 MB\n"
            "Space Used  =          0 MB\n"
            "Space Error =          0 MB\n"
            "main stream = 0x00000000, sub stream = 0x00000000\n"
            "Start Time  = 2000-00-00 00:00:00.000\n"
            "Stop Time   = 2000-00-00 00:00:00.000\n");
}

TEST(DiskInfo, CopiesOwnTheirTexts) {
  // On the heap so that it can be destroyed while the copies are still in use.
  auto* source = new CKWFSDiskInfo;
  FillDisk(*source);
  CKWFSDiskInfo copy(*source);
  CKWFSDiskInfo assigned;
  // Gives the target a name of its own, so the assignment has an old text to replace.
  assigned.SetName("old");
  assigned = *source;
  // Different addresses mean separate buffers; the name is checked on the constructed copy and the
  // mode on the assigned one.
  EXPECT_NE(copy.GetName(), source->GetName());
  EXPECT_NE(assigned.GetMode(), source->GetMode());
  // From here on the source's texts are gone, so the loop can find the right ones only in the
  // copies' own memory.
  source->Clear();
  delete source;
  for (CKWFSDiskInfo* d : {&copy, &assigned}) {
    EXPECT_STREQ(d->GetName(), "D:\\Record");
    EXPECT_STREQ(d->GetMode(), "rw");
    EXPECT_EQ(d->GetInfo().main_stream, 0x123456789ull);
    EXPECT_EQ(d->GetTimeStart()->GetMS(), 8);
  }
  const char* name = assigned.GetName();
  // Releasing the old texts before copying would destroy the source here, as both sides are one
  // object. The name must keep both its address and its content.
  assigned = assigned;
  EXPECT_EQ(assigned.GetName(), name);
  EXPECT_STREQ(assigned.GetName(), "D:\\Record");
}

// ---- Block info --------------------------------------------------------------

using BlockField = Field<CKWFSBlockInfo>;

// The block counterpart of the disk row macro, for fields with a 32-bit setter of their own.
#define BLOCK_FIELD(name, value, setter, getter)                                           \
  BlockField {                                                                             \
    name, value, [](CKWFSBlockInfo& b, int64_t v) { b.setter(static_cast<uint32_t>(v)); }, \
        [](CKWFSBlockInfo& b) -> int64_t { return b.getter(); }                            \
  }

// The fields that one setter sets together, each set with the others as
// they read.
void SetCluster(CKWFSBlockInfo& b, int64_t num, int64_t used, int64_t bits, int64_t sector_bits) {
  // The four numbers go in by position and are narrowed to 16 bits each; swapping two would still
  // compile.
  b.SetClusterNum(static_cast<uint16_t>(num), static_cast<uint16_t>(used), static_cast<uint16_t>(bits),
                  static_cast<uint16_t>(sector_bits));
}

// The getter writes into an argument; returning the time by value lets the table rows change one
// half and store the whole again.
CKWTime StartOf(const CKWFSBlockInfo& b) {
  CKWTime t;
  b.GetTimeS(t);
  return t;
}

CKWTime EndOf(const CKWFSBlockInfo& b) {
  CKWTime t;
  b.GetTimeE(t);
  return t;
}

// The setter wants the packed time by pointer and the milliseconds as a separate number, so the
// CKWTime is taken apart here.
void SetStart(CKWFSBlockInfo& b, const CKWTime& t) { b.SetTimeS(&t.m_time, t.m_ms); }
void SetEnd(CKWFSBlockInfo& b, const CKWTime& t) { b.SetTimeE(&t.m_time, t.m_ms); }

// Several rows share a setter and pass the current value of the other fields. The idd row sets 7
// along with the IDB it reads, then the idb row sets 300 along with the 7 just stored. The IDB of
// 300 does not fit one byte, so a cut to 8 bits would show. The type is written straight into
// GetInfo().
const BlockField kBlockFields[] = {
    BLOCK_FIELD("magic", 0xCAFE, SetMagic, GetMagic),
    {"idd", 7,
     [](CKWFSBlockInfo& b, int64_t v) { b.SetID(static_cast<uint32_t>(v), static_cast<uint16_t>(b.GetIDB())); },
     [](CKWFSBlockInfo& b) -> int64_t { return b.GetIDD(); }},
    {"idb", 300, [](CKWFSBlockInfo& b, int64_t v) { b.SetID(b.GetIDD(), static_cast<uint16_t>(v)); },
     [](CKWFSBlockInfo& b) -> int64_t { return b.GetIDB(); }},
    {"idc", 2, [](CKWFSBlockInfo& b, int64_t v) { b.SetStreamID(static_cast<uint8_t>(v), b.GetIDS()); },
     [](CKWFSBlockInfo& b) -> int64_t { return b.GetIDC(); }},
    {"ids", 1, [](CKWFSBlockInfo& b, int64_t v) { b.SetStreamID(b.GetIDC(), static_cast<uint8_t>(v)); },
     [](CKWFSBlockInfo& b) -> int64_t { return b.GetIDS(); }},
    {"type", 5, [](CKWFSBlockInfo& b, int64_t v) { b.GetInfo().type = static_cast<uint16_t>(v); },
     [](CKWFSBlockInfo& b) -> int64_t { return b.GetType(); }},
    {"record type", 6, [](CKWFSBlockInfo& b, int64_t v) { b.SetRecType(static_cast<uint16_t>(v)); },
     [](CKWFSBlockInfo& b) -> int64_t { return b.GetRecType(); }},
    BLOCK_FIELD("state", 0x10, SetState, GetState),
    BLOCK_FIELD("access", 0x20, SetAccess, GetAccess),
    {"cluster number", 1,
     [](CKWFSBlockInfo& b, int64_t v) { SetCluster(b, v, b.GetClusterUsed(), b.GetClusterBits(), b.GetSectorBits()); },
     [](CKWFSBlockInfo& b) -> int64_t { return b.GetClusterNum(); }},
    {"clusters used", 2,
     [](CKWFSBlockInfo& b, int64_t v) { SetCluster(b, b.GetClusterNum(), v, b.GetClusterBits(), b.GetSectorBits()); },
     [](CKWFSBlockInfo& b) -> int64_t { return b.GetClusterUsed(); }},
    {"cluster bits", 3,
     [](CKWFSBlockInfo& b, int64_t v) { SetCluster(b, b.GetClusterNum(), b.GetClusterUsed(), v, b.GetSectorBits()); },
     [](CKWFSBlockInfo& b) -> int64_t { return b.GetClusterBits(); }},
    {"sector bits", 4,
     [](CKWFSBlockInfo& b, int64_t v) { SetCluster(b, b.GetClusterNum(), b.GetClusterUsed(), b.GetClusterBits(), v); },
     [](CKWFSBlockInfo& b) -> int64_t { return b.GetSectorBits(); }},
    BLOCK_FIELD("media type", 0x30, SetMediaType, GetMediaType),
    BLOCK_FIELD("event type", 0x40, SetEventType, GetEventType),
    BLOCK_FIELD("file number", 11, SetFileNum, GetFileNum),
    BLOCK_FIELD("frame number", 12, SetFrameNum, GetFrameNum),
    BLOCK_FIELD("event number", 13, SetEventNum, GetEventNum),
    BLOCK_FIELD("used time", 14, SetUsedTime, GetUsedTime),
    {"start time", kDayStart, [](CKWFSBlockInfo& b, int64_t v) { SetStart(b, WithTime(StartOf(b), v)); },
     [](CKWFSBlockInfo& b) -> int64_t { return StartOf(b).GetTime(); }},
    {"start ms", 8, [](CKWFSBlockInfo& b, int64_t v) { SetStart(b, WithMS(StartOf(b), v)); },
     [](CKWFSBlockInfo& b) -> int64_t { return StartOf(b).GetMS(); }},
    {"end time", KWMakePKTime(2021, 3, 4, 6, 0, 0),
     [](CKWFSBlockInfo& b, int64_t v) { SetEnd(b, WithTime(EndOf(b), v)); },
     [](CKWFSBlockInfo& b) -> int64_t { return EndOf(b).GetTime(); }},
    {"end ms", 9, [](CKWFSBlockInfo& b, int64_t v) { SetEnd(b, WithMS(EndOf(b), v)); },
     [](CKWFSBlockInfo& b) -> int64_t { return EndOf(b).GetMS(); }},
};

#undef BLOCK_FIELD

void FillBlock(CKWFSBlockInfo& block) {
  // Numbers come from the table; the CUID is a text and is set on its own.
  SetFields(block, kBlockFields);
  block.SetCUID("cam-1");
}

TEST(BlockInfo, GettersReturnWhatWasSet) {
  CKWFSBlockInfo block;
  FillBlock(block);
  ExpectFields(block, kBlockFields);
  EXPECT_STREQ(block.GetCUID(), "cam-1");
  CKWTime t;
  // Both time getters return 0 here and deliver the time through their argument.
  EXPECT_EQ(block.GetTimeS(t), 0);
  EXPECT_EQ(block.GetTimeE(t), 0);
  block.SetFileNum(4294967295u);
  // The setter takes an unsigned number and the getter returns a signed one, so the largest 32-bit
  // value reads back as -1.
  EXPECT_EQ(block.GetFileNum(), -1);
  block.SetClusterNum(65535, 65535, 0, 0);
  // The cluster number, in contrast, stays positive at the top of its 16 bits; a signed 16-bit
  // reading would give -1.
  EXPECT_EQ(block.GetClusterNum(), 65535);
}

TEST(BlockInfo, Report) {
  CKWFSBlockInfo block;
  FillBlock(block);
  // The id in the title is the IDB, 300, not the IDD, which does not appear in the report. The
  // text already ends with an empty line, and Dump adds one more newline after it.
  const std::string report =
      "<========================IDXBLK(id=300)========================>\n"
      "\t\tidb = 300, magic  = 0x0000cafe, state = 0x00000010, access = 0x00000020\n"
      "\t\ttype   = 5, idc = 2, ids = 1\n"
      "\t\trecord = 6, media = 0x00000030, event = 0x00000040\n"
      "\t\tclusnum = 1, clususe = 2, filenum = 11, eventnum = 13\n"
      "\t\tclusbits = 3, sectorbits = 4, framenum = 12\n"
      "\t\tusedtime = 14\n"
      "\t\ttms = 2021-03-04 05:06:07.008, tme = 2021-03-04 06:00:00.009\n\n";
  CKWString s;
  EXPECT_EQ(block.ToString(s), 0);
  EXPECT_EQ(Text(s), report);
  PrintCapture cap;
  block.Dump();
  EXPECT_EQ(cap.text(), report + "\n");
}

TEST(BlockInfo, ClearAndCUID) {
  CKWFSBlockInfo block;
  FillBlock(block);
  block.SetCUID("second");
  EXPECT_STREQ(block.GetCUID(), "second");
  // Passes the stored text to its own setter, which must not free it before copying it.
  block.SetCUID(block.GetCUID());
  EXPECT_STREQ(block.GetCUID(), "second");
  block.Clear();
  EXPECT_EQ(block.GetCUID(), nullptr);
  // The bitwise OR of several values is zero only if each of them is zero, so one comparison
  // covers ten getters. A failure does not tell which of them was set.
  EXPECT_EQ(block.GetMagic() | block.GetIDD() | block.GetIDB() | block.GetState() | block.GetAccess() |
                block.GetMediaType() | block.GetEventType() | block.GetFrameNum() | block.GetEventNum() |
                block.GetUsedTime(),
            0u);
  EXPECT_EQ(block.GetIDC() | block.GetIDS() | block.GetType() | block.GetRecType() | block.GetClusterBits() |
                block.GetSectorBits(),
            0);
  EXPECT_EQ(block.GetClusterNum() | block.GetClusterUsed() | block.GetFileNum(), 0);
  CKWTime t(nullptr, 0);
  t.SetMS(5);
  block.GetTimeS(t);
  // The start time is cleared too, and the getter delivers an empty time.
  EXPECT_TRUE(t.IsEmpty());
}

TEST(BlockInfo, CopiesOwnTheirCUID) {
  auto* source = new CKWFSBlockInfo;
  FillBlock(*source);
  CKWFSBlockInfo copy(*source);
  CKWFSBlockInfo assigned;
  assigned.SetCUID("old");
  assigned = *source;
  // The braces matter: with parentheses this line would declare a function instead of an object.
  CKWFSBlockInfo empty_copy{CKWFSBlockInfo()};
  EXPECT_EQ(empty_copy.GetCUID(), nullptr);
  delete source;
  for (CKWFSBlockInfo* b : {&copy, &assigned}) {
    // Read after the source is deleted, so the CUID must lie in memory the copy owns.
    EXPECT_STREQ(b->GetCUID(), "cam-1");
    EXPECT_EQ(b->GetIDB(), 300u);
    CKWTime t;
    b->GetTimeE(t);
    EXPECT_EQ(t.GetMS(), 9);
  }
  const char* cuid = assigned.GetCUID();
  assigned = assigned;
  // Assigning a block to itself must leave its CUID at the same address.
  EXPECT_EQ(assigned.GetCUID(), cuid);
}

// ---- Face library info -------------------------------------------------------

TEST(FaceInfo, Values) {
  CKWFSFaceInfo faces;
  // Starting at 9 means the zeros expected below have to be written by the call.
  uint32_t a = 9, b = 9, c = 9, d = 9;
  faces.GetFaceState(&a, &b, &c, &d);
  EXPECT_EQ(a | b | c | d, 0u);
  faces.SetFaceInfo(1, 2, 3, 4);
  faces.GetFaceState(&a, &b, &c, &d);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  EXPECT_EQ(c, 3u);
  EXPECT_EQ(d, 4u);
  uint32_t w = 7, x = 7, y = 7;
  // One null pointer among the four makes the whole call write nothing. Had the other three been
  // filled with 1, 2 and 4, the sum would be 7 instead of 21.
  faces.GetFaceState(&w, &x, nullptr, &y);
  EXPECT_EQ(w + x + y, 21u);  // nothing written
  faces.SetFaceVersion(5, 6);
  faces.SetFaceFeatVersion(7, 8);
  EXPECT_EQ(faces.GetFaceVersion(&a, &b), 0);
  EXPECT_EQ(faces.GetFaceFeatVersion(&c, &d), 0);
  // Each value becomes one decimal digit, so 5678 also confirms their order: two swapped values
  // would give another number.
  EXPECT_EQ(a * 1000 + b * 100 + c * 10 + d, 5678u);
  faces.SetFacelibNum(4294967295u);
  // Set as unsigned, read as signed, like the block's file number.
  EXPECT_EQ(faces.GetFacelibNum(), -1);
}

// Wrapping the array in a struct lets it be returned and assigned by value, which a plain array
// cannot be.
struct Entry {
  char bytes[32];
};

Entry Filled(char c) {
  Entry e;
  memset(e.bytes, c, sizeof e.bytes);
  return e;
}

TEST(FaceInfo, TableBounds) {
  CKWFSFaceInfo faces;
  Entry buf = Filled('?');
  faces.GetFacelibInfo(0, buf.bytes, 32);  // no table yet: untouched
  EXPECT_EQ(memcmp(buf.bytes, Filled('?').bytes, 32), 0);

  Entry data = Filled('d');
  // Entries run from 0 to 7, so 8 is the first index refused.
  faces.SetFacelibInfo(8, data.bytes, 32);  // out of range: no table made
  faces.SetFacelibInfo(0, nullptr, 32);
  // An entry that was never set reads as zeros once a table exists, so the untouched question
  // marks also show that neither refused call made one.
  faces.GetFacelibInfo(0, buf.bytes, 32);
  EXPECT_EQ(memcmp(buf.bytes, Filled('?').bytes, 32), 0);

  faces.SetFacelibInfo(3, data.bytes, 32);
  // The temporary entry lives until the end of this statement, so the table must copy the bytes
  // during the call.
  faces.SetFacelibInfo(7, Filled('7').bytes, 32);
  faces.GetFacelibInfo(3, buf.bytes, 32);
  EXPECT_EQ(memcmp(buf.bytes, data.bytes, 32), 0);
  faces.GetFacelibInfo(2, buf.bytes, 32);
  // Entry 2 was never written and reads as zeros, which also shows that writing entry 3 did not
  // spill downwards.
  EXPECT_EQ(memcmp(buf.bytes, Filled('\0').bytes, 32), 0);
  faces.GetFacelibInfo(7, buf.bytes, 32);
  EXPECT_EQ(memcmp(buf.bytes, Filled('7').bytes, 32), 0);

  buf = Filled('?');
  faces.GetFacelibInfo(8, buf.bytes, 32);
  faces.GetFacelibInfo(3, nullptr, 32);
  EXPECT_EQ(memcmp(buf.bytes, Filled('?').bytes, 32), 0);
}

// The table keeps the entry size it was made with: a call with another size
// would run past an entry (or the table) and is ignored.
TEST(FaceInfo, OtherEntrySizesAreRefused) {
  CKWFSFaceInfo faces;
  // The first accepted call fixes the entry size at 16, giving a table of 8 x 16 = 128 bytes.
  faces.SetFacelibInfo(0, Filled('a').bytes, 16);
  char big[64];
  memset(big, 'b', sizeof big);
  // Entry 7 starts at byte 112, so 64 bytes would run to byte 176 of 128.
  faces.SetFacelibInfo(7, big, 64);  // would write past the 8 x 16 table
  // One byte more than an entry, which would spill into entry 1 while still lying inside the
  // table; the size must match exactly, not merely fit.
  faces.SetFacelibInfo(0, big, 17);
  Entry out = Filled('?');
  faces.GetFacelibInfo(7, out.bytes, 32);  // would read past the table
  EXPECT_EQ(memcmp(out.bytes, Filled('?').bytes, 32), 0);
  // With the right size the read succeeds and fills just the first half of the 32-byte buffer.
  faces.GetFacelibInfo(0, out.bytes, 16);
  EXPECT_EQ(memcmp(out.bytes, Filled('a').bytes, 16), 0);
  EXPECT_EQ(memcmp(out.bytes + 16, Filled('?').bytes, 16), 0);  // nothing beyond the entry
  faces.GetFacelibInfo(7, out.bytes, 16);
  // Zeros here confirm that the refused 64-byte write left entry 7 alone.
  EXPECT_EQ(memcmp(out.bytes, Filled('\0').bytes, 16), 0);
}

TEST(FaceInfo, CopiesOwnTheirTable) {
  auto* source = new CKWFSFaceInfo;
  source->SetFaceInfo(1, 2, 3, 4);
  source->SetFacelibNum(2);
  source->SetFacelibInfo(5, Filled('s').bytes, 32);
  CKWFSFaceInfo copy(*source);
  CKWFSFaceInfo assigned;
  assigned.SetFacelibInfo(0, Filled('x').bytes, 8);  // released by the assignment
  EXPECT_EQ(&(assigned = *source), &assigned);
  // Changes the source's entry after copying; the loop below must still find the earlier 's' in
  // both copies.
  source->SetFacelibInfo(5, Filled('t').bytes, 32);  // the copies keep theirs
  delete source;
  for (CKWFSFaceInfo* f : {&copy, &assigned}) {
    Entry out = Filled('?');
    f->GetFacelibInfo(5, out.bytes, 32);
    EXPECT_EQ(memcmp(out.bytes, Filled('s').bytes, 32), 0);
    out = Filled('?');
    // The target had 8-byte entries before the assignment and now has the source's 32-byte ones,
    // so a read of 8 bytes is refused and the buffer keeps its question marks.
    f->GetFacelibInfo(0, out.bytes, 8);  // the source's entry size, not the old one
    EXPECT_EQ(memcmp(out.bytes, Filled('?').bytes, 8), 0);
    EXPECT_EQ(f->GetFacelibNum(), 2);
    uint32_t a, b, c, d;
    f->GetFaceState(&a, &b, &c, &d);
    EXPECT_EQ(a * 1000 + b * 100 + c * 10 + d, 1234u);
  }
  // Self-assignment must not release the table before copying from it; entry 5 is read again to
  // check.
  assigned = assigned;
  Entry out = Filled('?');
  assigned.GetFacelibInfo(5, out.bytes, 32);
  EXPECT_EQ(memcmp(out.bytes, Filled('s').bytes, 32), 0);
  CKWFSFaceInfo no_table;
  CKWFSFaceInfo copy_of_none(no_table);
  copy_of_none.GetFacelibInfo(0, out.bytes, 32);
  // Copying an object without a table gives another without one, so the read writes nothing and
  // the buffer keeps the 's' bytes from the read before.
  EXPECT_EQ(memcmp(out.bytes, Filled('s').bytes, 32), 0);
}

}  // namespace
