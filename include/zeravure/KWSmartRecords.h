// KWSmartRecords.h
//
// The records of a smart payload: the structures that the frame and its
// objects hand out as pointers into the smart packet's frame data. They are
// never copied; a pointer stays valid as long as the frame that gave it.
//
//   const tag_KWSMART_FRAME_FACEOBJ* rec = frame->GetFace(0)->GetFaceObject();
//   printf("face %u at %u/8192\n", rec->id, rec->left);
//
// All fields are little-endian. The structures are packed (alignment 1)
// because records sit at any byte offset inside a payload; read their fields
// by name and the compiler takes care of the unaligned access. The library
// reads only the identifier and the four edges of the object records; every
// other byte belongs to the analytics source and is declared reserved.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// The 16 bytes that every object record starts with. Edges are in 8192ths of
// the big picture's width (left, right) and height (top, bottom).
struct tag_KWSMART_OBJHEAD {
  uint8_t reserved0[4];  // not read
  uint16_t id;           // object identifier
  uint8_t reserved1[2];  // not read
  uint16_t left;         // left edge
  uint16_t top;          // top edge
  uint16_t right;        // right edge
  uint16_t bottom;       // bottom edge
};

// Face record, body start of a block of section 17.
struct tag_KWSMART_FRAME_FACEOBJ : tag_KWSMART_OBJHEAD {
  uint8_t reserved[8];  // not read
};

// Licence plate record, body start of a block of section 24.
struct tag_KWSMART_FRAME_LPROBJ : tag_KWSMART_OBJHEAD {
  uint8_t reserved[312];  // not read
};

// Human shape record, body start of a block of section 25.
struct tag_KWSMART_FRAME_PEDSOBJ : tag_KWSMART_OBJHEAD {
  uint8_t reserved[8];  // not read
};

// Vehicle record, body start of a block of section 29.
struct tag_KWSMART_FRAME_VEHCOBJ : tag_KWSMART_OBJHEAD {
  uint8_t reserved[8];  // not read
};

// Face attributes (face sub-block 18); the sub-block's auxiliary value is the
// face feature version.
struct tag_KWSMART_FACE_ATTR {
  uint8_t reserved[2128];  // not read
};

// Picture information (block 20 of section 19, sub-block 20 of any object).
struct tag_KWSMART_FRAME_FACE_PICINFO {
  uint8_t reserved[128];  // not read
};

// Face comparison information (block 23 of section 23).
struct tag_KWSMART_FRAME_FACE_INFO {
  uint8_t reserved[128];  // not read
};

// Human shape attributes (sub-block 26).
struct tag_KWSMART_FRAME_PEDS_ATTR {
  uint8_t reserved[32];  // not read
};

// Vehicle attributes (sub-block 27).
struct tag_KWSMART_FRAME_VEHC_ATTR {
  uint8_t reserved[32];  // not read
};

#pragma pack(pop)

// Face head: the payload carries none, so a face never has one
// (IKWSmartFace::GetHead is always null). Declared only for that pointer.
struct tag_KWSMART_FACE_HEAD;

static_assert(sizeof(tag_KWSMART_OBJHEAD) == 16, "object record head");
static_assert(offsetof(tag_KWSMART_OBJHEAD, id) == 4, "object identifier");
static_assert(offsetof(tag_KWSMART_OBJHEAD, left) == 8, "left edge");
static_assert(offsetof(tag_KWSMART_OBJHEAD, top) == 10, "top edge");
static_assert(offsetof(tag_KWSMART_OBJHEAD, right) == 12, "right edge");
static_assert(offsetof(tag_KWSMART_OBJHEAD, bottom) == 14, "bottom edge");
static_assert(sizeof(tag_KWSMART_FRAME_FACEOBJ) == 24, "face record");
static_assert(sizeof(tag_KWSMART_FRAME_LPROBJ) == 328, "licence plate record");
static_assert(sizeof(tag_KWSMART_FRAME_PEDSOBJ) == 24, "human shape record");
static_assert(sizeof(tag_KWSMART_FRAME_VEHCOBJ) == 24, "vehicle record");
static_assert(sizeof(tag_KWSMART_FACE_ATTR) == 2128, "face attributes");
static_assert(sizeof(tag_KWSMART_FRAME_FACE_PICINFO) == 128, "picture information");
static_assert(sizeof(tag_KWSMART_FRAME_FACE_INFO) == 128, "face information");
static_assert(sizeof(tag_KWSMART_FRAME_PEDS_ATTR) == 32, "human shape attributes");
static_assert(sizeof(tag_KWSMART_FRAME_VEHC_ATTR) == 32, "vehicle attributes");
static_assert(alignof(tag_KWSMART_FRAME_LPROBJ) == 1, "records sit at any offset");
