// The payload readers: their checks and messages, what survives a stop,
// replacement, flags, and payloads that reach past their end.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "smart/SmartSupport.h"

namespace kwtest {
namespace {

// What differs between the four object readers.
struct KindInfo {
  const char* reader;
  uint16_t section;
  size_t record;
  // These are the numbers printed in brackets after the reader's name, so they must match the
  // readers' own text exactly. The 0 for licence plates means that there is no attribute check to
  // test.
  int checks[5];  // block length, sub-block length, picture, picture info, attributes
  uint16_t attr_type;
  uint32_t attr_min;
};

const KindInfo kKinds[] = {
    {"IKWSmartFrame::SetupFace", kSectionFace, kFaceRecord, {290, 303, 311, 326, 351}, kTypeFaceAttr, 2128},
    {"IKWSmartFrame::SetupLicensePlate", kSectionPlate, kPlateRecord, {394, 407, 415, 430, 0}, 0, 0},
    {"IKWSmartFrame::SetupHumanShape", kSectionHuman, kShapeRecord, {526, 539, 547, 562, 573}, kTypeHumanAttr, 32},
    {"IKWSmartFrame::SetupVehicleShape",
     kSectionVehicle,
     kShapeRecord,
     {614, 627, 635, 650, 661},
     kTypeVehicleAttr,
     32},
};

// This is the number of blocks the section declares, not of objects made. After a stop it can be
// larger than the number of objects that At finds.
uint32_t Count(IKWSmartFrame& f, uint16_t section) {
  switch (section) {
    case kSectionFace: return f.GetFaceNum();
    case kSectionPlate: return f.GetLicensePlateNum();
    case kSectionHuman: return f.GetHumanShapeNum();
    default: return f.GetVehicleShapeNum();
  }
}

// Null means that the reader stopped before it made this object, or that the index is past the
// count.
IKWSmartObject* At(IKWSmartFrame& f, uint16_t section, uint32_t i) {
  switch (section) {
    case kSectionFace: return f.GetFace(i);
    case kSectionPlate: return f.GetLicensePlate(i);
    case kSectionHuman: return f.GetHumanShape(i);
    default: return f.GetVehicleShape(i);
  }
}

// The two lengths are the one found too long, or the least one needed, followed by the one it was
// held against. Picture information of 127 bytes thus prints len = 128, size = 127.
std::string Message(const char* reader, int check, long len, long size) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s(%d)---------->Format Error(len = %ld, size = %ld)\n", reader, check, len, size);
  return buf;
}

Bytes Rec(const KindInfo& k, uint16_t id = 5) { return Record(k.record, id, 100, 200, 300, 400); }

// One object of kind `k` with `subs`, in a section of its own.
Bytes OneObject(const KindInfo& k, const std::vector<Blk>& subs) {
  PayloadWriter w;
  w.Add(k.section, {Object(Rec(k), subs)});
  return w.Build();
}

TEST(SmartPayload, EveryCheckPrintsItsMessageAndStops) {
  for (const KindInfo& k : kKinds) {
    const uint32_t rs = static_cast<uint32_t>(k.record);
    struct Case {
      std::string what;
      Bytes payload;
      std::string message;
      bool object_kept;
    };
    std::vector<Case> cases;
    {
      PayloadWriter w;  // block length equal to the section size
      // Add returns the section, so a field can be overwritten before Build. A block must be
      // shorter than its section's size; here both are the record size, and the reader stops
      // before it makes the object.
      w.Add(k.section, {Object(Rec(k), {})}).size = rs;
      cases.push_back({"block length = section size", w.Build(), Message(k.reader, k.checks[0], rs, rs), false});
    }
    {
      // The last field overrides the length written for the sub-block. The block holds the record
      // and an 8-byte sub-block header, rs + 8 bytes, so rs + 9 is the smallest length that fails.
      Blk sub{kTypePicInfo, 0, {}, rs + 9};  // longer than its block
      cases.push_back({"sub-block longer than its block", OneObject(k, {sub}),
                       Message(k.reader, k.checks[1], rs + 9, rs + 8), true});
    }
    // Picture writes a 20-byte header and 4 data bytes, 24 in all, while its last argument
    // declares 25 data bytes.
    cases.push_back({"small picture data longer than its sub-block",
                     OneObject(k, {Blk{kTypePicture, 0, Picture(8, 8, 4, 1, 25)}}),
                     Message(k.reader, k.checks[2], 25, 24), true});
    cases.push_back({"picture info of 127 bytes", OneObject(k, {Blk{kTypePicInfo, 0, Filled(127, 1)}}),
                     Message(k.reader, k.checks[3], 128, 127), true});
    if (k.attr_type)
      cases.push_back({"attributes one byte short", OneObject(k, {Blk{k.attr_type, 0, Filled(k.attr_min - 1, 1)}}),
                       Message(k.reader, k.checks[4], k.attr_min, k.attr_min - 1), true});
    // The second small picture is read for faces alone and has a check number of its own, which is
    // why it is not in the table of kinds.
    if (k.section == kSectionFace)
      cases.push_back({"second small picture data too long",
                       OneObject(k, {Blk{kTypeSecondPicture, 0, Picture(8, 8, 4, 1, 25)}}),
                       Message(k.reader, 337, 25, 24), true});

    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.reader) + ": " + c.what);
      PrintCapture out;
      FramePtr f = Parse(c.payload);
      ASSERT_TRUE(f);
      EXPECT_EQ(out.text(), c.message);
      // The count comes from the section, so it is 1 even where the first check failed and no
      // object exists.
      EXPECT_EQ(Count(*f, k.section), 1u);
      IKWSmartObject* obj = At(*f, k.section, 0);
      EXPECT_EQ(obj != nullptr, c.object_kept);
      if (obj) {
        EXPECT_EQ(obj->GetPacket(), nullptr);
        // Rec gives the record the identifier 5. Finding it here shows that the object was set up
        // from its record before the sub-block failed.
        EXPECT_EQ(obj->GetIndex(), 5);
      }
    }
  }
}

TEST(SmartPayload, SecondOfThreeFacesFailingKeepsTheFirstAndTheOtherReaders) {
  const KindInfo& face = kKinds[0];
  PayloadWriter w;
  Section& s =
      w.Add(kSectionFace, {Object(Rec(face, 1), {}), Object(Record(40, 2, 0, 0, 0, 0), {}), Object(Rec(face, 3), {})});
  // The check is made block by block against this one size: the first face's shorter record passes
  // and the second fails with 40 against 40. The third would pass but is not reached.
  s.size = 40;  // the second block's 40 bytes are not below it
  w.Add(kSectionPlate, {Object(Rec(kKinds[1], 9), {})});
  w.Add(kSectionHuman, {Object(Rec(kKinds[2], 10), {})});
  w.Add(kSectionVehicle, {Object(Rec(kKinds[3], 11), {})});
  PrintCapture out;
  FramePtr f = Parse(w.Build());
  ASSERT_TRUE(f);
  EXPECT_EQ(out.text(), Message("IKWSmartFrame::SetupFace", 290, 40, 40));
  EXPECT_EQ(f->GetFaceNum(), 3u);
  ASSERT_NE(f->GetFace(0), nullptr);
  EXPECT_EQ(f->GetFace(0)->GetID(), 1);
  EXPECT_EQ(f->GetFace(1), nullptr);
  EXPECT_EQ(f->GetFace(2), nullptr);
  EXPECT_EQ(f->GetFace(3), nullptr);
  // Each reader stops for itself, so an error among the faces does not keep the sections after it
  // from being read.
  ASSERT_NE(f->GetLicensePlate(0), nullptr);
  EXPECT_EQ(f->GetLicensePlate(0)->GetID(), 9);
  ASSERT_NE(f->GetHumanShape(0), nullptr);
  ASSERT_NE(f->GetVehicleShape(0), nullptr);
  EXPECT_EQ(f->GetVehicleShape(0)->GetID(), 11);
}

TEST(SmartPayload, FailedSubBlockKeepsWhatTheObjectGotBefore) {
  const Bytes pic = Picture(16, 16, 30);
  PayloadWriter w;
  // The order matters: the good picture comes before the short picture information, so there is
  // something to keep when the reader stops. The second face is well formed and shows that the
  // stop ends the section, not just the object.
  w.Add(kSectionFace, {Object(Rec(kKinds[0], 1), {Blk{kTypePicture, 0, pic}, Blk{kTypePicInfo, 0, Filled(127, 0)}}),
                       Object(Rec(kKinds[0], 2), {})});
  PrintCapture out;
  FramePtr f = Parse(w.Build());
  EXPECT_EQ(out.text(), Message("IKWSmartFrame::SetupFace", 326, 128, 127));
  ASSERT_NE(f->GetFace(0), nullptr);
  EXPECT_NE(f->GetFace(0)->GetPacket(), nullptr);
  EXPECT_EQ(f->GetFace(0)->GetPicInfo(), nullptr);
  EXPECT_EQ(f->GetFace(1), nullptr);
  // The flag is set when the small picture is taken and is not withdrawn by the later failure.
  EXPECT_TRUE(f->GetParseSmallPic());
}

TEST(SmartPayload, SubBlockAsLongAsItsBlockPassesTheCheckButMustStayInside) {
  // S = L is no format error, yet such a sub-block runs past its block: the
  // reader stops without a message and keeps the face. (Its 200 bytes are
  // long enough for picture information, so no other check applies.)
  Blk sub{kTypePicInfo, 0, Filled(200, 1), static_cast<uint32_t>(kFaceRecord + 8 + 200)};
  PayloadWriter w;
  w.Add(kSectionFace, {Object(Rec(kKinds[0]), {sub})});
  // The declared length overshoots the block by the record and the sub-block header. The padding
  // puts real bytes there, so it is the end of the block, not the end of the payload, that turns
  // the sub-block away.
  w.padding = 200;
  PrintCapture out;
  FramePtr f = Parse(w.Build());
  EXPECT_EQ(out.text(), "");
  ASSERT_NE(f->GetFace(0), nullptr);
  EXPECT_EQ(f->GetFace(0)->GetPicInfo(), nullptr);
}

// A sub-block that runs past its block is turned away, but only after the
// checks that its header and data length decide: those still print.
TEST(SmartPayload, SubBlockRunningPastItsBlockStillFailsItsChecksAloud) {
  for (const KindInfo& k : kKinds) {
    struct Case {
      std::string what;
      Blk sub;
      std::string message;
    };
    std::vector<Case> cases;
    // 4 picture data bytes present, the sub-block declared 30 bytes long
    // (past its block by 6) and the picture 31.
    cases.push_back(
        {"small picture", Blk{kTypePicture, 0, Picture(2, 2, 4, 1, 31), 30}, Message(k.reader, k.checks[2], 31, 30)});
    // 100 bytes are present and 127 declared, 27 past the block. The declared length must still
    // not exceed the whole block, record and header included, or the sub-block length check would
    // print its message first. The attribute case below keeps the same distance of 27.
    cases.push_back(
        {"picture info", Blk{kTypePicInfo, 0, Filled(100, 1), 127}, Message(k.reader, k.checks[3], 128, 127)});
    if (k.attr_type)
      cases.push_back({"attributes", Blk{k.attr_type, 0, Filled(k.attr_min - 28, 1), k.attr_min - 1},
                       Message(k.reader, k.checks[4], k.attr_min, k.attr_min - 1)});
    if (k.section == kSectionFace)
      cases.push_back({"second small picture", Blk{kTypeSecondPicture, 0, Picture(2, 2, 4, 1, 31), 30},
                       Message(k.reader, 337, 31, 30)});
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.reader) + ": " + c.what);
      PayloadWriter w;
      // The second object is well formed and has no sub-blocks, so its absence can only come from
      // the reader having stopped at the first.
      w.Add(k.section, {Object(Rec(k), {c.sub}), Object(Rec(k, 6), {})});
      PrintCapture out;
      FramePtr f = Parse(w.Build());
      ASSERT_TRUE(f);
      EXPECT_EQ(out.text(), c.message);
      EXPECT_EQ(Count(*f, k.section), 2u);
      ASSERT_NE(At(*f, k.section, 0), nullptr);
      EXPECT_EQ(At(*f, k.section, 0)->GetPacket(), nullptr);
      EXPECT_EQ(At(*f, k.section, 1), nullptr);  // the reader stopped
    }
  }
}

TEST(SmartPayload, PicturesAreCopiedWholeAndMustLieInsideTheirBody) {
  struct Case {
    const char* what;
    Blk block;
    bool taken;
  };
  // The picture is 120 bytes long: a 20-byte header and 100 bytes of data. The cases below vary
  // either the body around it or the data length it declares.
  const Bytes pic = Picture(640, 480, 100, 9);
  Bytes padded = pic;
  padded.resize(pic.size() + 7);
  // Two conditions apply to the data length. It must be less than the body, so 120 against 120 is
  // refused, and header and data together must fit. A length of 101 passes the first condition but
  // needs 121 of the 120 bytes.
  const Case cases[] = {
      {"exact fit", Blk{kTypePicture, 0, pic}, true},
      {"body longer than the picture", Blk{kTypePicture, 0, padded}, true},
      {"data length equal to the body (strict check)", Blk{kTypePicture, 0, Picture(1, 1, 100, 9, 120)}, false},
      {"data length reaching past the body", Blk{kTypePicture, 0, Picture(1, 1, 100, 9, 101)}, false},
      {"body too short for a data length", Blk{kTypePicture, 0, Filled(6, 0)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PayloadWriter w;
    w.Add(kSectionBigPicture, {c.block});
    // The 64 bytes behind the block keep a picture that reaches past its body inside the payload,
    // so a refusal shows that the body itself is the limit.
    w.padding = 64;
    PrintCapture out;
    FramePtr f = Parse(w.Build());
    EXPECT_EQ(out.text(), "");
    CPacket* big = f->GetPacket();
    ASSERT_EQ(big != nullptr, c.taken);
    if (!big) continue;
    // The copy is sized by the picture, not by the body: with 7 bytes of padding it still has 120
    // bytes.
    EXPECT_EQ(big->GetCapacity(), pic.size());
    EXPECT_EQ(Bytes(big->FrameGetBuffer(), big->FrameGetBuffer() + pic.size()), pic);
    EXPECT_EQ(f->GetWidth(), 640u);
    EXPECT_EQ(f->GetHeight(), 480u);
  }
}

TEST(SmartPayload, SmallPictureWhoseDataEqualsItsSubBlockStopsWithoutCopyingPastIt) {
  // D = S passes the object readers' check, but the 20-byte header would then
  // reach past the sub-block: the reader stops without a message.
  const Bytes pic = Picture(8, 8, 24, 1, 44);
  PayloadWriter w;
  w.Add(kSectionFace, {Object(Rec(kKinds[0]), {Blk{kTypePicture, 0, pic}, Blk{kTypePicInfo, 0, Filled(128, 1)}})});
  w.padding = 64;
  PrintCapture out;
  FramePtr f = Parse(w.Build());
  EXPECT_EQ(out.text(), "");
  ASSERT_NE(f->GetFace(0), nullptr);
  EXPECT_EQ(f->GetFace(0)->GetPacket(), nullptr);
  // The picture information after it is well formed; its absence shows that the reader stopped
  // instead of skipping the picture.
  EXPECT_EQ(f->GetFace(0)->GetPicInfo(), nullptr);
  // The flag needs a picture that was really taken; meeting a sub-block of the right type is not
  // enough.
  EXPECT_FALSE(f->GetParseSmallPic());
}

TEST(SmartPayload, ObjectSubBlocksReachTheirObjects) {
  const Bytes small = Picture(32, 32, 50, 3);
  const Bytes second = Picture(16, 16, 20, 7);
  PayloadWriter w;
  // The first sub-block has a type that the face reader does not use. It is passed over by its
  // length, and the sub-blocks behind it still arrive.
  w.Add(kSectionFace,
        {Object(Rec(kKinds[0], 4),
                {Blk{28, 0, Filled(5, 0)}, Blk{kTypePicture, 0, small}, Blk{kTypeSecondPicture, 0, second},
                 Blk{kTypePicInfo, 0, Filled(128, 0x20)}, Blk{kTypeFaceAttr, 7, Filled(2128, 0x30)}})});
  w.Add(kSectionHuman, {Object(Rec(kKinds[2], 6), {Blk{kTypeHumanAttr, 0, Filled(32, 0x40)}})});
  w.Add(kSectionVehicle, {Object(Rec(kKinds[3], 8), {Blk{kTypeVehicleAttr, 0, Filled(32, 0x50)}})});
  FramePtr f = Parse(w.Build());
  IKWSmartFace* face = f->GetFace(0);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->GetID(), 4);
  EXPECT_EQ(face->GetFaceObject()->id, 4);
  ASSERT_NE(face->GetPacket(), nullptr);
  EXPECT_EQ(Bytes(face->GetPacket()->FrameGetBuffer(), face->GetPacket()->FrameGetBuffer() + small.size()), small);
  EXPECT_TRUE(face->GetParsePacket());
  ASSERT_NE(face->GetPacketEx(), nullptr);
  EXPECT_EQ(face->GetPacketEx()->FrameGetWidth(), 16);
  EXPECT_TRUE(face->GetParsePacketEx());
  ASSERT_NE(face->GetPicInfo(), nullptr);
  EXPECT_EQ(face->GetPicInfo()->reserved[0], 0x20);
  ASSERT_NE(face->GetAttr(), nullptr);
  EXPECT_EQ(face->GetAttr()->reserved[2127], 0x30);
  uint16_t version = 0;
  EXPECT_EQ(face->GetFaceFeatureVersion(version), 0);
  // The 7 is the second field of the attribute sub-block's header, so the feature version arrives
  // with the attributes and not in their data.
  EXPECT_EQ(version, 7);
  EXPECT_EQ(face->GetHead(), nullptr);
  ASSERT_NE(f->GetHumanShape(0), nullptr);
  ASSERT_NE(f->GetHumanShape(0)->GetHumanShapeAttr(), nullptr);
  EXPECT_EQ(f->GetHumanShape(0)->GetHumanShapeAttr()->reserved[31], 0x40);
  ASSERT_NE(f->GetVehicleShape(0)->GetVehicleShapeAttr(), nullptr);
  EXPECT_EQ(f->GetVehicleShape(0)->GetVehicleShapeAttr()->reserved[0], 0x50);
  // Records are not copied: they lie inside the frame's data.
  EXPECT_EQ(face->GetFaceObject()->left, 100);
}

TEST(SmartPayload, SmallPictureFlagFollowsTypeNineteenOnly) {
  struct Case {
    const char* what;
    uint16_t section;
    uint16_t type;
    bool flag;
  };
  const Case cases[] = {
      {"face small picture", kSectionFace, kTypePicture, true},
      {"face second small picture", kSectionFace, kTypeSecondPicture, false},
      {"human shape small picture", kSectionHuman, kTypePicture, true},
      {"licence plate small picture", kSectionPlate, kTypePicture, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The iterator is used without a test for the end, so each section named in the cases must
    // have an entry in kKinds.
    const KindInfo& k =
        *std::find_if(std::begin(kKinds), std::end(kKinds), [&](const KindInfo& i) { return i.section == c.section; });
    FramePtr f = Parse(OneObject(k, {Blk{c.type, 0, Picture(4, 4, 10)}}));
    EXPECT_EQ(f->GetParseSmallPic(), c.flag);
  }
}

TEST(SmartPayload, SectionsInAnyOrderAndLaterOnesReplaceEarlier) {
  PayloadWriter w;
  w.Add(kSectionPlate, {Object(Rec(kKinds[1], 1), {}), Object(Rec(kKinds[1], 2), {})});
  // Within one section the second picture replaces the first, giving 200 x 60. The later big
  // picture section brings picture information only, so it replaces the 1 with 2 and leaves the
  // picture in place.
  w.Add(kSectionBigPicture, {Blk{kTypePicture, 0, Picture(100, 50, 10)}, Blk{kTypePicture, 0, Picture(200, 60, 10)},
                             Blk{kTypePicInfo, 0, Filled(128, 1)}});
  // The same picture type means something else here: in this section it becomes the original
  // picture, while the compare picture has a type of its own.
  w.Add(kSectionCompare, {Blk{kTypeFaceInfo, 0, Filled(128, 0x11)}, Blk{kTypeComparePicture, 0, Picture(30, 40, 10)},
                          Blk{kTypePicture, 0, Picture(50, 60, 10)}});
  w.Add(kSectionBigPicture, {Blk{kTypePicInfo, 0, Filled(128, 2)}});
  w.Add(kSectionPlate, {Object(Rec(kKinds[1], 3), {})});
  FramePtr f = Parse(w.Build());
  EXPECT_EQ(f->GetWidth(), 200u);
  EXPECT_EQ(f->GetHeight(), 60u);
  ASSERT_NE(f->GetPicInfo(), nullptr);
  EXPECT_EQ(f->GetPicInfo()->reserved[0], 2);
  ASSERT_NE(f->GetComparePicture(), nullptr);
  EXPECT_EQ(f->GetComparePicture()->FrameGetWidth(), 30);
  ASSERT_NE(f->GetOrgPicture(), nullptr);
  EXPECT_EQ(f->GetOrgPicture()->FrameGetWidth(), 50);
  ASSERT_NE(f->GetFrameFaceInfo(), nullptr);
  EXPECT_EQ(f->GetFrameFaceInfo()->reserved[127], 0x11);
  // A later plate section replaces the whole list and does not add to it, so the count is 1, not
  // 3, and nothing of the earlier two remains at index 1.
  EXPECT_EQ(f->GetLicensePlateNum(), 1u);
  ASSERT_NE(f->GetLicensePlate(0), nullptr);
  EXPECT_EQ(f->GetLicensePlate(0)->GetID(), 3);
  EXPECT_EQ(f->GetLicensePlate(1), nullptr);
  EXPECT_EQ(f->GetFaceNum(), 0u);
  EXPECT_EQ(f->GetHumanShapeNum(), 0u);
  EXPECT_EQ(f->GetVehicleShapeNum(), 0u);
}

TEST(SmartPayload, ShortRecordBlocksStopThePictureReaders) {
  PayloadWriter w;
  // The short record comes first and a good picture follows, so the missing picture shows that the
  // reader stopped. Unlike the object readers, these two stop without a message.
  w.Add(kSectionBigPicture, {Blk{kTypePicInfo, 0, Filled(127, 1)}, Blk{kTypePicture, 0, Picture(10, 10, 10)}});
  w.Add(kSectionCompare, {Blk{kTypeFaceInfo, 0, Filled(127, 1)}, Blk{kTypePicture, 0, Picture(10, 10, 10)}});
  PrintCapture out;
  FramePtr f = Parse(w.Build());
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(f->GetPicInfo(), nullptr);
  EXPECT_EQ(f->GetPacket(), nullptr);
  EXPECT_EQ(f->GetFrameFaceInfo(), nullptr);
  EXPECT_EQ(f->GetOrgPicture(), nullptr);
}

// Silent stops: an empty section, a section at T, and payloads whose tables,
// counts or lengths reach past their end. The readers stop without reading
// outside the frame data (the address sanitizer build watches every byte)
// and without allocating for blocks that are not there.
TEST(SmartPayload, SilentStops) {
  struct Case {
    const char* what;
    Bytes payload;
    uint32_t faces;
    bool first_face;
  };
  std::vector<Case> cases;
  {
    PayloadWriter w;  // B = 0 ends the face reader; the later section is not read
    w.Add(kSectionFace);
    w.Add(kSectionFace, {Object(Rec(kKinds[0]), {})});
    cases.push_back({"face section with no blocks", w.Build(), 0, false});
  }
  {
    PayloadWriter w;
    w.Add(kSectionFace, {Object(Rec(kKinds[0]), {})});
    // 8 bytes of payload header and 12 for one entry of the section table put the first section at
    // 20. An offset must be below T, so equality already ends the reading, before the face count
    // is taken over.
    w.total = 8 + 12;  // the section starts at T
    cases.push_back({"section offset equal to T", w.Build(), 0, false});
  }
  {
    PayloadWriter w;
    w.Add(kSectionFace, {Object(Rec(kKinds[0]), {})});
    // The entry that is present is still read and its face kept; only the walk through the table
    // ends at the end of the payload.
    w.count = 60000;  // the section table runs past the end
    cases.push_back({"section count beyond the payload", w.Build(), 1, true});
  }
  {
    PayloadWriter w;
    // The count is reported as declared, but no face is made, not even from the one block that is
    // there.
    w.Add(kSectionFace, {Object(Rec(kKinds[0]), {})}).count = 65535;
    cases.push_back({"more blocks than fit", w.Build(), 65535, false});
  }
  {
    PayloadWriter w;
    w.Add(kSectionFace, {Object(Rec(kKinds[0]), {})}).offset = 4000;
    // T is raised above 4000 so that the offset passes the test against T and is stopped by the
    // real end of the data.
    w.total = 5000;
    cases.push_back({"section offset past the end", w.Build(), 1, false});
  }
  {
    PayloadWriter w;
    Blk b = Object(Rec(kKinds[0]), {});
    b.len = 1000;
    // The section size is raised too, since 1000 has to be below it; otherwise the block length
    // check would fail first and print its message.
    w.Add(kSectionFace, {b}).size = 2000;
    cases.push_back({"block body past the end", w.Build(), 1, false});
  }
  {
    PayloadWriter w;
    // Four bytes cannot hold a face record. The second block is complete but is not reached, while
    // the count stays at 2.
    w.Add(kSectionFace, {Blk{0, 0, Filled(4, 0)}, Object(Rec(kKinds[0]), {})});
    cases.push_back({"block shorter than its record", w.Build(), 2, false});
  }
  {
    PayloadWriter w;
    // The last argument declares three sub-blocks where none was written. The face is made from
    // its record before they are looked for, so it is kept.
    w.Add(kSectionFace, {Object(Rec(kKinds[0]), {}, 3)});
    w.padding = 64;
    cases.push_back({"sub-blocks declared but absent", w.Build(), 1, true});
  }
  {
    PayloadWriter w;
    w.Add(kSectionFace, {Object(Rec(kKinds[0]), {})});
    Bytes p = w.Build();
    p.resize(8 + 12 + 4);  // cut inside the first block header
    cases.push_back({"payload cut inside a block header", p, 1, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PrintCapture out;
    FramePtr f = Parse(c.payload);
    ASSERT_TRUE(f);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(f->GetFaceNum(), c.faces);
    EXPECT_EQ(f->GetFace(0) != nullptr, c.first_face);
    // The limit of 100 keeps the case with 65535 declared blocks short.
    for (uint32_t i = 1; i < c.faces && i < 100; ++i) EXPECT_EQ(f->GetFace(i), nullptr);
  }
}

TEST(SmartPayload, FrameLengthBoundsThePayloadNotTheDeclaredTotal) {
  // T says more than the frame holds; the blocks past the frame data are not read.
  PayloadWriter w;
  w.Add(kSectionFace, {Object(Rec(kKinds[0], 1), {}), Object(Rec(kKinds[0], 2), {})});
  Bytes p = w.Build();
  // The first four bytes of the payload hold T, which is overwritten after Build so that the rest
  // of the payload stays as it was written.
  Put32(p, 0, 1u << 30);
  // The missing byte belongs to the last record, so the second face no longer fits and is dropped,
  // while the first is untouched and the declared count stays 2.
  p.resize(p.size() - 1);
  FramePtr f = Parse(p);
  EXPECT_EQ(f->GetFaceNum(), 2u);
  EXPECT_NE(f->GetFace(0), nullptr);
  EXPECT_EQ(f->GetFace(1), nullptr);
}

}  // namespace
}  // namespace kwtest
