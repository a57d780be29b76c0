// Writes the sample smart packets. Each file holds one whole frame as a
// smart packet carries it: the 20-byte frame header (flags bit 0 set, data
// length at offset 4) followed by the smart payload.
//
//   faces.pkt      a 1920 x 1080 scene, three faces with small pictures,
//                  picture info, attributes (feature version 7) and one
//                  second small picture
//   plates.pkt     two licence plates with small pictures
//   people.pkt     two human shapes with attributes
//   vehicles.pkt   one vehicle with a small picture and attributes
//   compare.pkt    a face comparison: original and compare pictures, face info
//   malformed.pkt  three faces declared, the second block as long as its
//                  section size: parsing prints one format error and keeps
//                  the first face
//
//   smart_packets examples/packets
#include <cstdio>
#include <string>

#include "smart/PayloadWriter.h"

using namespace kwtest;

namespace {

Bytes Faces() {
  PayloadWriter w;
  w.Add(kSectionBigPicture,
        {Blk(kTypePicture, 0, Picture(1920, 1080, 2048, 0x10)), Blk(kTypePicInfo, 0, Filled(128, 0))});
  const uint16_t edges[3][4] = {{853, 379, 1280, 1896}, {4096, 2048, 4800, 3300}, {6000, 5000, 6800, 6500}};
  std::vector<Blk> faces;
  for (uint16_t i = 0; i < 3; ++i) {
    std::vector<Blk> subs = {Blk(kTypePicture, 0, Picture(96, 128, 512, static_cast<uint8_t>(0x40 + i))),
                             Blk(kTypePicInfo, 0, Filled(128, 0)), Blk(kTypeFaceAttr, 7, Filled(2128, 0))};
    if (i == 0) subs.push_back(Blk(kTypeSecondPicture, 0, Picture(48, 64, 256, 0x70)));
    faces.push_back(Object(
        Record(kFaceRecord, static_cast<uint16_t>(101 + i), edges[i][0], edges[i][1], edges[i][2], edges[i][3]), subs));
  }
  w.Add(kSectionFace, faces);
  return w.Build();
}

Bytes Plates() {
  PayloadWriter w;
  w.Add(kSectionBigPicture, {Blk(kTypePicture, 0, Picture(1280, 720, 1024, 0x20))});
  w.Add(kSectionPlate,
        {Object(Record(kPlateRecord, 201, 1000, 5000, 2200, 5600), {Blk(kTypePicture, 0, Picture(160, 48, 300, 1))}),
         Object(Record(kPlateRecord, 202, 5000, 6000, 6300, 6700), {Blk(kTypePicture, 0, Picture(160, 48, 300, 2))})});
  return w.Build();
}

Bytes People() {
  PayloadWriter w;
  w.Add(kSectionBigPicture, {Blk(kTypePicture, 0, Picture(1920, 1080, 1024, 0x30))});
  w.Add(kSectionHuman,
        {Object(Record(kShapeRecord, 301, 500, 1000, 1500, 7000), {Blk(kTypeHumanAttr, 0, Filled(32, 1))}),
         Object(Record(kShapeRecord, 302, 4000, 1200, 5200, 7600),
                {Blk(kTypePicture, 0, Picture(120, 360, 400, 3)), Blk(kTypeHumanAttr, 0, Filled(32, 2))})});
  return w.Build();
}

Bytes Vehicles() {
  PayloadWriter w;
  w.Add(kSectionBigPicture, {Blk(kTypePicture, 0, Picture(1920, 1080, 1024, 0x50))});
  w.Add(kSectionVehicle,
        {Object(Record(kShapeRecord, 401, 2000, 3000, 6000, 7000),
                {Blk(kTypePicture, 0, Picture(320, 240, 600, 4)), Blk(kTypeVehicleAttr, 0, Filled(32, 5))})});
  return w.Build();
}

Bytes Compare() {
  PayloadWriter w;
  w.Add(kSectionCompare,
        {Blk(kTypePicture, 0, Picture(112, 112, 400, 6)), Blk(kTypeComparePicture, 0, Picture(112, 112, 400, 7)),
         Blk(kTypeFaceInfo, 0, Filled(128, 8))});
  return w.Build();
}

Bytes Malformed() {
  PayloadWriter w;
  Section& s =
      w.Add(kSectionFace, {Object(Record(kFaceRecord, 1, 100, 100, 900, 900), {}),
                           Object(Record(40, 2, 0, 0, 0, 0), {}), Object(Record(kFaceRecord, 3, 0, 0, 0, 0), {})});
  s.size = 40;
  return w.Build();
}

bool Write(const std::string& path, const Bytes& payload) {
  const Bytes frame = SmartFrameBytes(payload);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(frame.data(), 1, frame.size(), f) == frame.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: smart_packets <folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  const struct {
    const char* name;
    Bytes (*make)();
  } packets[] = {{"faces.pkt", Faces},       {"plates.pkt", Plates},   {"people.pkt", People},
                 {"vehicles.pkt", Vehicles}, {"compare.pkt", Compare}, {"malformed.pkt", Malformed}};
  for (const auto& p : packets) {
    if (!Write(dir + "/" + p.name, p.make())) {
      std::fprintf(stderr, "smart_packets: cannot write %s/%s\n", dir.c_str(), p.name);
      return 1;
    }
  }
  return 0;
}
