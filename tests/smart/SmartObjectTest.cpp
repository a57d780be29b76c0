// The objects: kinds, references, rectangles and the pictures they cut.
#include <vector>

#include "smart/SmartSupport.h"

namespace kwtest {
namespace {

// The count is read by taking one more reference and giving it back, so the result is what Release
// says is left. The packet must still be alive: with the caller's own reference alone this gives
// 1.
int32_t Refs(CPacket* p) {
  p->AddRef();
  return p->Release();
}

// A frame with a big picture of w x h and one object of `section` at the
// edges given in 8192ths.
FramePtr OneObject(uint16_t section, uint16_t w, uint16_t h, uint16_t l, uint16_t t, uint16_t r, uint16_t b) {
  PayloadWriter pw;
  // A width of 0 leaves the whole big picture section out, which is how a test gets a frame whose
  // edges have no picture size to be scaled by.
  if (w) pw.Add(kSectionBigPicture, {Blk(kTypePicture, 0, Picture(w, h, 16))});
  const size_t size = section == kSectionFace ? kFaceRecord : section == kSectionPlate ? kPlateRecord : kShapeRecord;
  pw.Add(section, {Object(Record(size, 42, l, t, r, b), {})});
  return Parse(pw.Build());
}

// OneObject puts a single object into the frame, so the order of these lookups does not matter;
// the result is null if the object was not read.
IKWSmartObject* First(IKWSmartFrame& f) {
  if (f.GetFace(0)) return f.GetFace(0);
  if (f.GetHumanShape(0)) return f.GetHumanShape(0);
  if (f.GetVehicleShape(0)) return f.GetVehicleShape(0);
  return f.GetLicensePlate(0);
}

// The base class as such, with a rectangle of its own.
class PlainObject : public IKWSmartObject {
 public:
  using IKWSmartObject::IKWSmartObject;
  using IKWSmartObject::OnSetupPicture;
  // The null stands where an object's record would be, so a PlainObject has no edges to scale and
  // its rectangle fails with -7.
  int32_t GetRect(tagRECT& rect) const override { return ScaleRect(nullptr, rect); }
};

// Runs an object's cut as the frame's SetPicture does.
int32_t Cut(IKWSmartObject* o) {
  // The using-declaration in PlainObject makes the name accessible here, while the pointer keeps
  // the type of a base class member. It can therefore be applied to a face or shape that is not a
  // PlainObject.
  int32_t (IKWSmartObject::*cut)() = &PlainObject::OnSetupPicture;
  return (o->*cut)();
}

TEST(SmartObject, KindsIdentifiersAndTypes) {
  const struct {
    uint16_t section;
    uint32_t type;
  } kinds[] = {{kSectionFace, 16}, {kSectionPlate, 0}, {kSectionHuman, 0}, {kSectionVehicle, 0}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.section);
    FramePtr f = OneObject(k.section, 1920, 1080, 0, 0, 0, 0);
    IKWSmartObject* o = First(*f);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetType(), k.type);
    EXPECT_EQ(o->GetID(), 42);
    EXPECT_EQ(o->GetIndex(), 42);
    EXPECT_EQ(o->GetFrame(), f.get());
  }
  // Without a record there is no identifier and GetID gives -1, while the index still comes from
  // the constructor. The parsed objects above have 42 for both, taken from their record.
  PlainObject plain(nullptr, 9);
  EXPECT_EQ(plain.GetType(), 0u);
  EXPECT_EQ(plain.GetID(), -1);
  EXPECT_EQ(plain.GetIndex(), 9);
}

TEST(SmartObject, SettersHoldOneReference) {
  PlainObject o(nullptr, 1);
  CPacket* a = CPacket::Acquire(64, 0);
  CPacket* b = CPacket::Acquire(64, 0);
  EXPECT_EQ(o.SetPacket(a), 0);
  // Two references: the one this test got from Acquire and the one the object holds.
  EXPECT_EQ(Refs(a), 2);
  EXPECT_EQ(o.SetPacket(a), 0);  // the packet held: no change
  EXPECT_EQ(Refs(a), 2);
  EXPECT_EQ(o.SetPacket(b), 0);  // replaced: the old one is released
  EXPECT_EQ(Refs(a), 1);
  EXPECT_EQ(o.GetPacket(), b);
  EXPECT_EQ(o.SetPacket(nullptr), 0);
  EXPECT_EQ(Refs(b), 1);
  EXPECT_EQ(o.GetPacket(), nullptr);
  {
    PlainObject held(nullptr, 2);  // released when destroyed
    held.SetPacketEx(a);
    CKWPacketPIC* pic = CKWPacketPIC::Acquire(8, 8, 5, 0);
    held.SetPictureEx(pic);
    // The object now holds the sole reference, so pic may be used below only as long as held
    // lives.
    pic->Release();
    EXPECT_EQ(held.GetPictureEx(), pic);
    EXPECT_EQ(Refs(a), 2);
  }
  // A result of 0 shows that the destructor of held gave back its reference; one kept by mistake
  // would leave 1 here.
  EXPECT_EQ(a->Release(), 0);
  EXPECT_EQ(b->Release(), 0);
}

TEST(SmartObject, FeatureVersionAndHead) {
  IKWSmartFace face(nullptr, 1, nullptr);
  // 99 is a marker: the failing call must leave the caller's variable as it was.
  uint16_t v = 99;
  EXPECT_EQ(face.GetFaceFeatureVersion(v), -1);
  EXPECT_EQ(v, 99);
  face.SetFaceFeatureVersion(7);
  EXPECT_EQ(face.GetFaceFeatureVersion(v), 0);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(face.GetHead(), nullptr);
}

TEST(SmartObject, RectScalesFrom8192thsAndMakesEdgesEven) {
  struct Case {
    const char* what;
    uint16_t w, h;
    uint16_t edges[4];
    tagRECT want;
  };
  // An edge becomes edge * size / 8192, rounded down, and then loses its lowest bit. In the first
  // row 853 * 1920 / 8192 is 199, made 198, and 1896 * 1080 / 8192 is 249, made 248. In the row of
  // largest edges the product 65535 * 65535 is 4294836225, which does not fit a signed 32-bit
  // integer. Without a big picture the size is 0, so the call succeeds with zeros.
  const Case cases[] = {
      {"worked example", 1920, 1080, {853, 379, 1280, 1896}, {198, 48, 300, 248}},
      {"one below 8192, half, whole", 1920, 1080, {8191, 4096, 8192, 0}, {1918, 540, 1920, 0}},
      {"odd pixel counts round down to even", 1001, 999, {8192, 8192, 4096, 4096}, {1000, 998, 500, 498}},
      {"largest edges on the largest picture", 65535, 65535, {65535, 65535, 1, 0}, {524272, 524272, 6, 0}},
      {"no big picture", 0, 0, {8192, 8192, 8192, 8192}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint16_t section : {kSectionFace, kSectionPlate, kSectionHuman, kSectionVehicle}) {
      FramePtr f = OneObject(section, c.w, c.h, c.edges[0], c.edges[1], c.edges[2], c.edges[3]);
      // The -1 values show that a successful call writes all four edges, even where the result is
      // 0.
      tagRECT r{-1, -1, -1, -1};
      ASSERT_EQ(First(*f)->GetRect(r), 0);
      EXPECT_EQ(r.left, c.want.left);
      EXPECT_EQ(r.top, c.want.top);
      EXPECT_EQ(r.right, c.want.right);
      EXPECT_EQ(r.bottom, c.want.bottom);
    }
  }
}

TEST(SmartObject, WithoutRecordOrFrameThereIsNothingToScale) {
  FramePtr f = OneObject(kSectionFace, 1920, 1080, 0, 0, 8192, 8192);
  IKWSmartFace no_record(f.get(), 1, nullptr);
  // The record is borrowed from the face inside f, so f has to outlive this object.
  IKWSmartFace no_frame(nullptr, 1, f->GetFace(0)->GetFaceObject());
  for (IKWSmartObject* o : {static_cast<IKWSmartObject*>(&no_record), static_cast<IKWSmartObject*>(&no_frame)}) {
    tagRECT r{1, 2, 3, 4};
    EXPECT_EQ(o->GetRect(r), -7);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.bottom, 4);
  }
  PlainObject plain(nullptr, 1);
  EXPECT_EQ(Cut(&plain), -7);
}

// The cut picture must hold, plane by plane, the scene's samples from the
// window's origin (chroma at half the line and column).
void ExpectCutFrom(CKWPacketPIC* cut, int x, int y, int w, int h) {
  ASSERT_NE(cut, nullptr);
  ASSERT_EQ(cut->GetWidth(), w);
  ASSERT_EQ(cut->GetHeight(), h);
  ASSERT_EQ(cut->GetFormat(), 5);
  for (int p = 0; p < 3; ++p) {
    const int s = p ? 1 : 0;
    // Chroma width rounds up, so an odd window keeps its last column: a width of 977 has 489
    // chroma samples in a line.
    const int pw = (w + s) >> s;
    for (int line = 0; line < cut->GetLines(p); ++line) {
      const uint8_t* row = cut->GetLine(p, line);
      for (int col = 0; col < pw; ++col)
        if (row[col] != Pattern(p, (x >> s) + col, (y >> s) + line)) {
          ADD_FAILURE() << "plane " << p << " line " << line << " column " << col;
          // One wrong sample ends the comparison, since a shifted window would otherwise report a
          // failure for nearly each sample.
          return;
        }
    }
  }
}

TEST(SmartObject, CutWindows) {
  struct Case {
    const char* what;
    int pw, ph;         // scene; the big picture is 1920 x 1080
    uint16_t edges[4];  // in 8192ths
    int32_t result;
    int x, y, w, h;
  };
  // The windows follow from the scaled edges. Each edge moves to the next multiple of 8 above it,
  // so 198, 48, 300, 248 become 200, 56, 304, 256, a window of 104 x 200. An end that then lies
  // past the scene becomes the scene size less 16: 1920 moves to 1928 and is set to 1904, giving a
  // width of 1896 from 8. An end of 1918 moves to 1920, which still fits and is kept. A window
  // without width or height gives -1.
  const Case cases[] = {
      {"worked example", 1920, 1080, {853, 379, 1280, 1896}, 0, 200, 56, 104, 200},
      {"whole picture pulled back by 16", 1920, 1080, {0, 0, 8192, 8192}, 0, 8, 8, 1896, 1056},
      {"right edge 1918 is cut to 1920", 1920, 1080, {4096, 4096, 8191, 8191}, 0, 968, 544, 952, 536},
      {"left equal to right is empty", 1920, 1080, {4096, 4096, 4096, 4096}, -1, 0, 0, 0, 0},
      {"smaller scene clips the window", 640, 360, {0, 0, 2048, 2048}, 0, 8, 8, 480, 264},
      {"object beyond a smaller scene", 640, 360, {6000, 6000, 8000, 8000}, -1, 0, 0, 0, 0},
      {"scene narrower than 16 pixels", 12, 12, {0, 0, 8192, 8192}, -1, 0, 0, 0, 0},
      {"odd scene size", 1001, 555, {0, 0, 8192, 8192}, 0, 8, 8, 977, 531},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FramePtr f = OneObject(kSectionFace, 1920, 1080, c.edges[0], c.edges[1], c.edges[2], c.edges[3]);
    SetScene(*f, c.pw, c.ph);
    IKWSmartFace* face = f->GetFace(0);
    EXPECT_EQ(Cut(face), c.result);  // the same cut again, for its result
    if (c.result == 0)
      ExpectCutFrom(face->GetPicture(), c.x, c.y, c.w, c.h);
    else
      EXPECT_EQ(face->GetPicture(), nullptr);
  }
}

TEST(SmartObject, NoBigPictureGivesAnEmptyWindow) {
  FramePtr f = OneObject(kSectionHuman, 0, 0, 0, 0, 8192, 8192);
  SetScene(*f, 320, 240);
  EXPECT_EQ(f->GetHumanShape(0)->GetPicture(), nullptr);
  // With no big picture all edges scale to 0, so left equals right and the window is empty
  // although a scene of 320 x 240 is there.
  EXPECT_EQ(Cut(f->GetHumanShape(0)), -1);
}

TEST(SmartObject, SceneOfAnotherFormatLeavesObjectsWithoutPicture) {
  FramePtr f = OneObject(kSectionFace, 1920, 1080, 853, 379, 1280, 1896);
  SetScene(*f, 1920, 1080);
  ASSERT_NE(f->GetFace(0)->GetPicture(), nullptr);
  SetScene(*f, 1920, 1080, 3);
  EXPECT_EQ(f->GetFace(0)->GetPicture(), nullptr);  // the old cut is released
  // A result of 0 does not promise a picture: for this scene format the cut reports success and
  // leaves the object without one.
  EXPECT_EQ(Cut(f->GetFace(0)), 0);
}

}  // namespace
}  // namespace kwtest
