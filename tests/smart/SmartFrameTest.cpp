// The frame: creation and refusal, reference counting, getters, and which
// objects SetPicture lets cut their pictures.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "smart/SmartSupport.h"

namespace kwtest {
namespace {

// The number of references on `p`, read by taking and giving back one.
int32_t Refs(CPacket* p) {
  p->AddRef();
  // Release returns the count that is left, so two references go to three and back, and 2 is
  // returned. The caller must hold a reference of its own, or this would free the object.
  return p->Release();
}
int32_t Refs(CKWPacketPIC* p) {
  p->AddRef();
  return p->Release();
}

// The edges are in 8192ths of the picture. On 1920 by 1080 they give a box from about (200, 50) to
// (300, 250), for example 1280 * 1920 / 8192 = 300, so there is a real area to cut.
Bytes FaceRecord(uint16_t id) { return Record(kFaceRecord, id, 853, 379, 1280, 1896); }
Bytes ShapeRecord(uint16_t id) { return Record(kShapeRecord, id, 853, 379, 1280, 1896); }
Bytes PlateRecord(uint16_t id) { return Record(kPlateRecord, id, 853, 379, 1280, 1896); }

// Builds a payload with a big picture and then one section for each type given, in that order.
// Each section holds a single object without sub-blocks, so the objects bring no small pictures of
// their own.
Bytes Scene(const std::vector<uint16_t>& sections) {
  PayloadWriter w;
  w.Add(kSectionBigPicture, {Blk(kTypePicture, 0, Picture(1920, 1080, 64))});
  for (uint16_t s : sections) {
    // Human shapes and vehicles share the 24-byte shape record, while a plate record takes 328
    // bytes.
    Bytes rec = s == kSectionFace ? FaceRecord(1) : s == kSectionPlate ? PlateRecord(1) : ShapeRecord(1);
    w.Add(s, {Object(rec, {})});
  }
  return w.Build();
}

TEST(SmartFrame, RefusesPacketsThatAreNotSmartFrames) {
  EXPECT_EQ(IKWSmartFrame::CreateSmartFrame(nullptr), nullptr);
  struct Case {
    const char* what;
    Bytes frame;
  };
  // A payload with no sections is still 8 bytes long and is accepted when marked smart, so the
  // second case can fail only because of the flag.
  const Bytes empty = PayloadWriter().Build();
  const Case cases[] = {
      {"frame data of 7 bytes", SmartFrameBytes(Bytes(7, 0))},
      {"not marked smart", SmartFrameBytes(empty, false)},
      {"data length beyond the packet",
       [&] {
         Bytes f = SmartFrameBytes(Bytes(7, 0));
         // Believing the 1000 would get past the 8-byte minimum, so the refusal shows that the
         // bytes really present are what counts.
         Put32(f, 4, 1000);  // the frame length is what the packet holds: 7
         return f;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPacket* p = PacketOf(c.frame);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(IKWSmartFrame::CreateSmartFrame(p), nullptr);
    // Only the test's own reference may remain. Another one would keep the packet alive after the
    // Release below.
    EXPECT_EQ(Refs(p), 1);  // the refused packet keeps no reference
    p->Release();
  }
}

TEST(SmartFrame, EmptyPayloadGivesAnEmptyFrame) {
  // 8 bytes are the payload header alone, and 200 add 192 zero bytes behind it. The section count
  // at offset 4 is zero in both, so those extra bytes must not be taken for sections.
  for (size_t size : {size_t{8}, size_t{200}}) {
    Bytes payload(size);
    // The total length at offset 0 is the only field set, and it matches the payload's real size.
    Put32(payload, 0, static_cast<uint32_t>(size));
    FramePtr f = Parse(payload);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetPacket(), nullptr);
    EXPECT_EQ(f->GetWidth(), 0u);
    EXPECT_EQ(f->GetHeight(), 0u);
    EXPECT_EQ(f->GetPicture(), nullptr);
    EXPECT_EQ(f->GetFaceNum() + f->GetLicensePlateNum() + f->GetHumanShapeNum() + f->GetVehicleShapeNum(), 0u);
    EXPECT_EQ(f->GetFace(0), nullptr);
    EXPECT_EQ(f->GetLicensePlate(0), nullptr);
    EXPECT_EQ(f->GetHumanShape(0), nullptr);
    EXPECT_EQ(f->GetVehicleShape(0), nullptr);
    EXPECT_FALSE(f->GetParseSmallPic());
    EXPECT_EQ(f->GetOrgPicture(), nullptr);
    EXPECT_EQ(f->GetComparePicture(), nullptr);
    EXPECT_EQ(f->GetFrameFaceInfo(), nullptr);
    EXPECT_EQ(f->GetPicInfo(), nullptr);
    f->SetPicture(nullptr);  // nothing to cut, nothing held
    EXPECT_EQ(f->GetPicture(), nullptr);
  }
}

TEST(SmartFrame, HoldsItsPacketsUntilTheLastRelease) {
  CPacket* packet = SmartPacket(Scene({kSectionFace}));
  IKWSmartFrame* f = IKWSmartFrame::CreateSmartFrame(packet);
  ASSERT_NE(f, nullptr);
  // One reference is the test's and the other the frame's, which takes its own and does not use up
  // the caller's.
  EXPECT_EQ(Refs(packet), 2);
  CPacket* big = f->GetPacket();
  ASSERT_NE(big, nullptr);
  EXPECT_NE(big, packet);  // the big picture, not the source packet
  EXPECT_EQ(f->GetWidth(), 1920u);
  EXPECT_EQ(f->GetHeight(), 1080u);
  // The single reference is the frame's: GetPacket does not add one for the caller, so anyone
  // keeping the picture must call AddRef, as the next line does.
  EXPECT_EQ(Refs(big), 1);
  big->AddRef();  // kept beyond the frame

  f->AddRef();
  EXPECT_GT(f->Release(), 0);
  EXPECT_EQ(f->GetFaceNum(), 1u);  // still usable
  EXPECT_NE(f->GetFace(0), nullptr);
  // The last Release destroys the frame. The face obtained above must not be used after this.
  EXPECT_EQ(f->Release(), 0);

  EXPECT_EQ(Refs(packet), 1);
  EXPECT_EQ(packet->Release(), 0);
  // The source packet is already gone at this point, so the big picture cannot depend on its
  // memory.
  EXPECT_EQ(big->FrameGetWidth(), 1920);
  EXPECT_EQ(big->Release(), 0);
}

TEST(SmartFrame, FaceIndexAtTheCountIsNull) {
  FramePtr f = Parse(Scene({kSectionFace}));
  EXPECT_NE(f->GetFace(0), nullptr);
  EXPECT_EQ(f->GetFace(1), nullptr);
  // Read as a signed number this index would be -1 and pass a check against the count of 1.
  EXPECT_EQ(f->GetFace(0xffffffffu), nullptr);
}

TEST(SmartFrame, SetPictureCutsForTheFirstKindPresentOnly) {
  struct Case {
    const char* what;
    std::vector<uint16_t> sections;
    uint16_t cuts;
  };
  // Where there are two sections, the kind that should lose is written first, so the choice cannot
  // come from the order in the payload.
  const Case cases[] = {
      {"faces before vehicles", {kSectionVehicle, kSectionFace}, kSectionFace},
      {"human shapes before licence plates", {kSectionPlate, kSectionHuman}, kSectionHuman},
      {"vehicles before licence plates", {kSectionPlate, kSectionVehicle}, kSectionVehicle},
      {"licence plates alone", {kSectionPlate}, kSectionPlate},
  };
  CKWPacketPIC* scene = PatternPicture(1920, 1080);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The frame lives for one pass of the loop and gives back its reference to the shared scene at
    // the end of it. The final Release relies on that to reach 0.
    FramePtr f = Parse(Scene(c.sections));
    f->SetPicture(scene);
    EXPECT_EQ(f->GetPicture(), scene);
    const struct {
      uint16_t section;
      IKWSmartObject* obj;
    } objects[] = {{kSectionFace, f->GetFace(0)},
                   {kSectionHuman, f->GetHumanShape(0)},
                   {kSectionVehicle, f->GetVehicleShape(0)},
                   {kSectionPlate, f->GetLicensePlate(0)}};
    for (const auto& o : objects) {
      // A kind missing from this case has a null object and nothing to check. For those present, a
      // picture must exist exactly when the section is the one expected to be cut.
      if (!o.obj) continue;
      EXPECT_EQ(o.obj->GetPicture() != nullptr, o.section == c.cuts) << "section " << o.section;
    }
  }
  EXPECT_EQ(scene->Release(), 0);  // every frame gave its reference back
}

TEST(SmartFrame, SetPictureAgainKeepsThePictureAndCutsAgain) {
  FramePtr f = Parse(Scene({kSectionFace}));
  CKWPacketPIC* scene = PatternPicture(1920, 1080);
  f->SetPicture(scene);
  CKWPacketPIC* first = f->GetFace(0)->GetPicture();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Refs(scene), 2);
  f->SetPicture(scene);
  // Still the test's reference and the frame's: setting the same picture again must not leave an
  // extra one behind.
  EXPECT_EQ(Refs(scene), 2);
  EXPECT_NE(f->GetFace(0)->GetPicture(), nullptr);

  // Null releases the held picture; the faces find nothing to cut from and
  // keep what they have.
  CKWPacketPIC* cut = f->GetFace(0)->GetPicture();
  f->SetPicture(nullptr);
  EXPECT_EQ(f->GetPicture(), nullptr);
  EXPECT_EQ(Refs(scene), 1);
  EXPECT_EQ(f->GetFace(0)->GetPicture(), cut);
  // The frame and its cut picture are still alive here, so reaching 0 shows that the cut holds no
  // reference to the scene.
  EXPECT_EQ(scene->Release(), 0);
}

}  // namespace
}  // namespace kwtest

namespace kwtest {
namespace {

// A file that cannot be opened gives an empty result and no error, which the caller catches
// through its size check.
Bytes ReadFile(const std::string& path) {
  Bytes out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[4096];
    // Each pass appends just the n bytes read, so a short last block adds no stale buffer
    // contents. A count of 0 ends the loop.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

// The sample packets shipped with the sources parse as their writer says.
TEST(SmartFrame, SamplePackets) {
  struct Case {
    const char* file;
    uint32_t faces, plates, humans, vehicles;
    bool big_picture, small_pictures, compare;
    int messages;
  };
  // The malformed packet still yields a frame with its three faces. What sets it apart is the one
  // message printed and the lack of any picture.
  const Case cases[] = {
      {"faces.pkt", 3, 0, 0, 0, true, true, false, 0},    {"plates.pkt", 0, 2, 0, 0, true, true, false, 0},
      {"people.pkt", 0, 0, 2, 0, true, true, false, 0},   {"vehicles.pkt", 0, 0, 0, 1, true, true, false, 0},
      {"compare.pkt", 0, 0, 0, 0, false, false, true, 0}, {"malformed.pkt", 3, 0, 0, 0, false, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes frame = ReadFile(std::string(ZERAVURE_SOURCE_DIR) + "/examples/packets/" + c.file);
    // Requires more than the 20-byte frame header, which also stops the test when the file is
    // missing or empty.
    ASSERT_GT(frame.size(), 20u);
    CPacket* packet = PacketOf(frame);
    // Has to exist before the frame is created, since the messages counted below are printed
    // during parsing.
    PrintCapture out;
    FramePtr f(IKWSmartFrame::CreateSmartFrame(packet));
    // The frame holds its own reference, so the test can give up its own at once, before an ASSERT
    // could leave the function early.
    packet->Release();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetFaceNum(), c.faces);
    EXPECT_EQ(f->GetLicensePlateNum(), c.plates);
    EXPECT_EQ(f->GetHumanShapeNum(), c.humans);
    EXPECT_EQ(f->GetVehicleShapeNum(), c.vehicles);
    EXPECT_EQ(f->GetPacket() != nullptr, c.big_picture);
    EXPECT_EQ(f->GetParseSmallPic(), c.small_pictures);
    // For a comparison packet all three parts must be present. For the others this only requires
    // that at least one is missing.
    EXPECT_EQ(f->GetComparePicture() != nullptr && f->GetOrgPicture() != nullptr && f->GetFrameFaceInfo(), c.compare);
    // Each message ends with a newline, so counting newlines counts the messages.
    EXPECT_EQ(std::count(out.text().begin(), out.text().end(), '\n'), c.messages);
  }
}

}  // namespace
}  // namespace kwtest
