/*
 * Exercises reference-counted packets whose buffer starts with a 20-byte frame header, and
 * pictures made of one or three planes of lines. Acquire returns an object with a count of one, or
 * null when a size or format is refused, and Release ends its life. Header setters write into the
 * buffer that the getters read, so the raw bytes can be checked too. Picture tests reach pixels
 * through GetLine and SetLine, with pitch and line count telling where a plane ends.
 */
#include <deruze/KWPacket.h>
#include <deruze/KWPacketPIC.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// The capacity counts the header too, so 19 is refused for being one byte short of it, while 64
// leaves 44 bytes of data.
TEST(Packet, AcquireGivesAZeroedFrame) {
  EXPECT_EQ(CPacket::Acquire(19, 0), nullptr);
  EXPECT_EQ(CPacket::Acquire(0, 0), nullptr);
  CPacket* p = CPacket::Acquire(64, 7);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetCapacity(), 64u);
  EXPECT_EQ(p->GetFlags(), 7u);
  EXPECT_EQ(p->FrameGetData(), p->FrameGetBuffer() + 20);
  for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(p->FrameGetBuffer()[i], 0) << i;
  EXPECT_EQ(p->GetRef(), 1);
  EXPECT_EQ(p->AddRef(), 2);
  EXPECT_EQ(p->Release(), 1);
  EXPECT_EQ(p->Release(), 0);  // freed (leak check)
}

TEST(Packet, HeaderIsLittleEndianAtItsOffsets) {
  CPacket* p = CPacket::Acquire(40, 0);
  ASSERT_NE(p, nullptr);
  p->FrameSetCodec(CPacket::kCodecRGB24);
  p->FrameSetSmart(true);
  p->FrameSetLength(0x11223344);
  p->FrameSetWidth(0x5566);
  p->FrameSetHeight(0x7788);
  p->FrameSetTime(0x99AABBCC, 0xDDEE);
  // Codec and flags take one byte each, the length four bytes from offset 4, width and height two
  // each from 8, the time four from 12 and its milliseconds two from 16.
  const uint8_t expected[20] = {35,   0x01, 0,    0,    0x44, 0x33, 0x22, 0x11, 0x66, 0x55,
                                0x88, 0x77, 0xCC, 0xBB, 0xAA, 0x99, 0xEE, 0xDD, 0,    0};
  EXPECT_EQ(memcmp(p->FrameGetBuffer(), expected, 20), 0);
  EXPECT_EQ(p->FrameGetCodec(), 35);
  EXPECT_TRUE(p->FrameIsSmart());
  EXPECT_EQ(p->FrameGetWidth(), 0x5566);
  EXPECT_EQ(p->FrameGetHeight(), 0x7788);
  EXPECT_EQ(p->FrameGetTime(), 0x99AABBCCu);
  EXPECT_EQ(p->FrameGetMS(), 0xDDEE);
  // Capacity 40 leaves 20 data bytes, yet this getter returns the header's number as it was
  // written, unlike FrameGetLength.
  EXPECT_EQ(p->FrameGetDeclaredLength(), 0x11223344u);
  // Smart is bit 0 of the flags; starting from 0xFE shows that setting and clearing it leaves the
  // other seven bits alone.
  p->FrameSetFlags(0xFE);
  EXPECT_FALSE(p->FrameIsSmart());
  p->FrameSetSmart(true);
  EXPECT_EQ(p->FrameGetFlags(), 0xFF);
  p->FrameSetSmart(false);
  EXPECT_EQ(p->FrameGetFlags(), 0xFE);
  p->Release();
}

// FrameGetLength gives the smaller of the declared length and capacity - 20: with capacity 100, a
// claim of 81 gives 80 and a claim of 10 gives 10.
TEST(Packet, LengthNeverExceedsWhatThePacketHolds) {
  struct Case {
    const char* name;
    uint32_t capacity, declared, expected;
  } cases[] = {
      {"header only, huge claim", 20, 0xFFFFFFFF, 0},
      {"claims more than held", 100, 81, 80},
      {"claims exactly what is held", 100, 80, 80},
      {"claims less", 100, 10, 10},
      {"claims nothing", 100, 0, 0},
  };
  for (const Case& c : cases) {
    CPacket* p = CPacket::Acquire(c.capacity, 0);
    ASSERT_NE(p, nullptr);
    p->FrameSetLength(c.declared);
    EXPECT_EQ(p->FrameGetLength(), c.expected) << c.name;
    p->Release();
  }
  // Random header bytes: every query stays inside the packet.
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    uint32_t capacity = 20 + rng() % 64;
    CPacket* p = CPacket::Acquire(capacity, 0);
    for (uint32_t b = 0; b < 20; ++b) p->FrameGetBuffer()[b] = static_cast<uint8_t>(rng());
    ASSERT_LE(p->FrameGetLength(), capacity - 20);
    p->Release();
  }
}

// I420 chroma planes halve both sizes, rounding up: 5 x 3 gives 3 x 2. The 24-bit format has one
// plane of 3 bytes per pixel, pitch 15 for width 5, and reports 0 for the other planes.
TEST(Picture, PlanesOfEachFormat) {
  struct Case {
    const char* name;
    int w, h, format;
    int pitch[3], lines[3];
  } cases[] = {
      {"I420 even", 64, 48, 5, {64, 32, 32}, {48, 24, 24}},
      {"I420 odd sizes round up", 5, 3, 5, {5, 3, 3}, {3, 2, 2}},
      {"I420 one pixel", 1, 1, 5, {1, 1, 1}, {1, 1, 1}},
      {"24-bit pixels", 5, 3, 3, {15, 0, 0}, {3, 0, 0}},
  };
  for (const Case& c : cases) {
    CKWPacketPIC* pic = CKWPacketPIC::Acquire(c.w, c.h, c.format, 0);
    ASSERT_NE(pic, nullptr) << c.name;
    EXPECT_EQ(pic->GetFormat(), c.format);
    EXPECT_EQ(pic->GetWidth(), c.w);
    EXPECT_EQ(pic->GetHeight(), c.h);
    for (int plane = 0; plane < 3; ++plane) {
      EXPECT_EQ(pic->GetPitch(plane), c.pitch[plane]) << c.name << " plane " << plane;
      EXPECT_EQ(pic->GetLines(plane), c.lines[plane]) << c.name << " plane " << plane;
      // A missing plane must leave the loop body here, as 1 % c.lines[plane] below would divide by
      // zero.
      if (c.lines[plane] == 0) {
        EXPECT_EQ(pic->GetLine(plane, 0), nullptr);
        continue;
      }
      // Lines of a plane follow each other by its pitch, and the last
      // byte of the last line is writable (the sanitizer build checks).
      EXPECT_EQ(pic->GetLine(plane, 1 % c.lines[plane]) - pic->GetLine(plane, 0),
                c.lines[plane] > 1 ? c.pitch[plane] : 0);
      pic->GetLine(plane, c.lines[plane] - 1)[c.pitch[plane] - 1] = 0xAB;
      EXPECT_EQ(pic->GetLine(plane, c.lines[plane]), nullptr);
      EXPECT_EQ(pic->GetLine(plane, -1), nullptr);
    }
    EXPECT_EQ(pic->GetPitch(3), 0);
    EXPECT_EQ(pic->GetLines(-1), 0);
    EXPECT_EQ(pic->GetLine(3, 0), nullptr);
    pic->Release();
  }
  EXPECT_EQ(CKWPacketPIC::Acquire(0, 10, 5, 0), nullptr);
  EXPECT_EQ(CKWPacketPIC::Acquire(10, -1, 5, 0), nullptr);
  EXPECT_EQ(CKWPacketPIC::Acquire(10, 10, 4, 0), nullptr);
  EXPECT_EQ(CKWPacketPIC::Acquire(100000, 100000, 5, 0), nullptr);  // more than 2 GiB
}

TEST(Picture, SetLineClipsToThePlane) {
  // A 4 x 4 source whose line i is filled with i + 1, with 2 bytes of
  // padding per line that must never be copied.
  const int src_pitch = 6;
  std::vector<uint8_t> src(static_cast<size_t>(src_pitch) * 4, 0xEE);
  for (int i = 0; i < 4; ++i) memset(&src[static_cast<size_t>(i * src_pitch)], i + 1, 4);

  struct Case {
    const char* name;
    int line, lines;
    int written;
    uint8_t expected[3];  // plane 0 lines 0-2 of a 4 x 3 picture afterwards
  } cases[] = {
      {"inside", 0, 3, 3, {1, 2, 3}},
      {"runs past the last line", 1, 4, 2, {0, 1, 2}},
      {"starts before line 0", -2, 4, 2, {3, 4, 0}},
      {"wholly past the end", 3, 2, 0, {0, 0, 0}},
      {"wholly before the start", -5, 3, 0, {0, 0, 0}},
      {"no lines", 0, 0, 0, {0, 0, 0}},
      {"negative count", 0, -3, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // A new picture per case starts zeroed, so a 0 in the expected lines means that the line was
    // not written.
    CKWPacketPIC* pic = CKWPacketPIC::Acquire(4, 3, CKWPacketPIC::kFormatI420, 0);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->SetLine(0, c.line, src.data(), src_pitch, c.lines), c.written) << c.name;
    for (int line = 0; line < 3; ++line)
      for (int x = 0; x < 4; ++x)
        ASSERT_EQ(pic->GetLine(0, line)[x], c.expected[line]) << c.name << " line " << line << " x " << x;
    pic->Release();
  }
}

TEST(Picture, SetLineRefusesMissingPlanesAndSources) {
  CKWPacketPIC* pic = CKWPacketPIC::Acquire(4, 4, CKWPacketPIC::kFormatRGB24, 0);
  ASSERT_NE(pic, nullptr);
  uint8_t row[12] = {};
  EXPECT_EQ(pic->SetLine(1, 0, row, 12, 1), -4);
  EXPECT_EQ(pic->SetLine(3, 0, row, 12, 1), -4);
  EXPECT_EQ(pic->SetLine(0, 0, nullptr, 12, 1), -4);
  // Chroma planes of I420 take their own width.
  CKWPacketPIC* yuv = CKWPacketPIC::Acquire(5, 5, CKWPacketPIC::kFormatI420, 0);
  uint8_t chroma[3] = {9, 9, 9};
  EXPECT_EQ(yuv->SetLine(2, 2, chroma, 0, 1), 1);  // pitch 0 repeats the source line
  EXPECT_EQ(yuv->GetLine(2, 2)[2], 9);
  EXPECT_EQ(yuv->GetLine(1, 2)[0], 0);
  EXPECT_EQ(pic->AddRef(), 2);
  EXPECT_EQ(pic->Release(), 1);
  EXPECT_EQ(pic->Release(), 0);
  EXPECT_EQ(yuv->Release(), 0);
}

}  // namespace
