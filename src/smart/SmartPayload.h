// SmartPayload.h
//
// The reader of the smart payload, shared by the six readers of a smart
// frame. One walker goes over the section table, the blocks of each section
// of the reader's type and, in object sections, the sub-blocks of each
// object; a Reader says what differs: the section type, the object kind, the
// block and sub-block types it takes, their shortest lengths and the numbers
// its format errors print.
//
// The payload is untrusted: every read lies inside the packet's
// FrameGetLength bytes, offsets are computed in 64 bits, a sub-block and a
// picture must lie inside the block that carries them, and an object table
// is only allocated when its blocks can fit in what is left of the payload.
// Such a fault stops the reader like a failed check, without a message,
// once the format checks that the lengths alone decide have had their say.
#pragma once

#include <cstddef>
#include <cstdint>

class CPacket;
class IKWSmartFrame;
class IKWSmartObject;

namespace kwsmart {

// Where a block's or sub-block's body goes.
enum class Place : uint8_t {
  kSmallPicture,   // the object's small picture; marks the frame's flag
  kSecondPicture,  // the object's second small picture
  kObjectPicInfo,  // the object's picture information
  kObjectAttr,     // the object's attributes (faces: and feature version)
  kBigPicture,     // the frame's pictures and records
  kFramePicInfo,
  kOrgPicture,
  kComparePicture,
  kFaceInfo,
};

// One block or sub-block type a reader takes.
struct Rule {
  uint16_t type;
  Place place;
  uint32_t min_size;  // records: the shortest body taken
  int check;          // number of the format error it prints; 0: silent
};

// What an object reader makes; null for the picture sections.
struct Kind {
  uint32_t record_size;
  // Destroys the table an earlier section left, sets the count to `blocks`
  // and allocates the table; false when there is nothing to read or no room.
  bool (*begin)(IKWSmartFrame& frame, uint16_t blocks, bool blocks_fit);
  // Makes the object of `slot` from its record; null when out of memory.
  IKWSmartObject* (*make)(IKWSmartFrame& frame, uint32_t slot, uint8_t* record);
  void (*set_pic_info)(IKWSmartObject& object, uint8_t* body);
  void (*set_attr)(IKWSmartObject& object, uint8_t* body, uint16_t aux);
};

struct Reader {
  const char* name;     // prefix of its format errors; null: prints nothing
  uint16_t section;     // section type
  const Kind* kind;     // null: a picture section, whose blocks are read whole
  int block_check;      // block length not below the section size
  int sub_check;        // sub-block length above the block length
  bool strict_picture;  // a picture's data length must be below the body's
  Rule rules[4];
  size_t rule_count;
};

extern const Reader kBigPictureReader;
extern const Reader kFaceReader;
extern const Reader kComparePictureReader;
extern const Reader kLicensePlateReader;
extern const Reader kHumanShapeReader;
extern const Reader kVehicleShapeReader;

// Reads every section of `reader`'s type in `packet` into `frame`.
void Read(IKWSmartFrame& frame, CPacket* packet, const Reader& reader);

// Destroys the frame's four object tables and their objects; counts are
// left as they are.
void ClearObjectTables(IKWSmartFrame& frame);

// True when `packet` carries a frame data of at least 8 bytes marked smart.
bool IsSmartPacket(CPacket* packet);

}  // namespace kwsmart
