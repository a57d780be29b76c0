// kwfs smart, run as a program on packets written here.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Run.h"

using kwtest::Kwfs;
using Json = nlohmann::json;

namespace {

// Little-endian byte writer.
struct Bytes {
  std::vector<uint8_t> b;
  // Keeps only the low eight bits of `v`, so u16 can pass v >> 8 without a mask. Returning *this
  // lets calls chain in the order the bytes are to lie.
  Bytes& u8(uint32_t v) {
    b.push_back((uint8_t)v);
    return *this;
  }
  Bytes& u16(uint32_t v) { return u8(v & 0xff).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return u16(v & 0xffff).u16(v >> 16); }
  Bytes& raw(const std::vector<uint8_t>& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  Bytes& fill(size_t n, uint8_t c = 0) {
    b.insert(b.end(), n, c);
    return *this;
  }
  // Overwrites four bytes already written and never grows the buffer, so at + 4 must not exceed
  // its size. Payload needs it for a length known only at the end.
  void put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
  }
};

// A frame: 20-byte header, then `data`.
std::vector<uint8_t> Frame(uint8_t codec, uint8_t flags, uint16_t w, uint16_t h, const std::vector<uint8_t>& data) {
  // The data length at offset 4 leaves the header out. The flags sit at offset 1, which BadPackets
  // relies on when it clears them.
  Bytes f;
  f.u8(codec).u8(flags).u16(0).u32((uint32_t)data.size()).u16(w).u16(h).u32(0).u16(0).u16(0).raw(data);
  return f.b;
}

// A block has an 8-byte header (body length, type, aux) before its body. The length counts the
// body alone: a 24-byte record makes a block of 32 bytes that declares 24.
std::vector<uint8_t> Block(uint16_t type, uint16_t aux, const std::vector<uint8_t>& body) {
  Bytes k;
  k.u32((uint32_t)body.size()).u16(type).u16(aux).raw(body);
  return k.b;
}

// The fixed fields take 16 bytes and zeros fill the rest. `size` must be at least 16, since the
// unsigned subtraction would wrap below that.
std::vector<uint8_t> Record(size_t size, uint16_t id, uint16_t l, uint16_t t, uint16_t r, uint16_t btm) {
  Bytes o;
  o.u32(0).u16(id).u16(0).u16(l).u16(t).u16(r).u16(btm).fill(size - 16);
  return o.b;
}

// One row of the payload's section table together with its data. Payload writes type, count and
// size just as given, without comparing them with `blocks`, so a test can declare what it likes.
struct Section {
  uint16_t type;
  uint16_t count;
  uint32_t size;  // every block must be shorter
  std::vector<uint8_t> blocks;
};

// A smart payload with the given sections, in a smart frame.
std::vector<uint8_t> Payload(const std::vector<Section>& sections) {
  // Lays out an 8-byte header, a table of 12 bytes per section, then the blocks of the sections in
  // order. The table is reserved as zeros first and filled in as each section's place becomes
  // known.
  Bytes p;
  p.u32(0).u16((uint16_t)sections.size()).u16(0);
  size_t table = p.b.size();
  p.fill(12 * sections.size());
  for (size_t i = 0; i < sections.size(); ++i) {
    size_t at = table + 12 * i;
    // Taken before the blocks are appended, so it marks their first byte, counted from the start
    // of the payload and not of the frame. With three sections the first offset is 8 + 3 * 12 =
    // 44.
    uint32_t off = (uint32_t)p.b.size();
    p.raw(sections[i].blocks);
    Bytes e;
    e.u16(sections[i].type).u16(sections[i].count).u32(sections[i].size).u32(off);
    // The address is taken only after the append above, which may have moved the vector's storage.
    std::memcpy(&p.b[at], e.b.data(), 12);
  }
  // This field holds the payload size plus one, while the frame header around it carries the exact
  // size.
  p.put32(0, (uint32_t)p.b.size() + 1);
  return Frame(0, 1, 0, 0, p.b);
}

// The data is a byte pattern, not a picture that can be decoded. That is enough here because the
// tests compare only sizes and header fields.
std::vector<uint8_t> Jpeg(uint16_t w, uint16_t h, size_t n) {
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = (uint8_t)(i * 7 + 1);
  return Frame(3, 0, w, h, d);
}

// A scene with its big picture, two faces (the first with a small picture
// and attributes of feature version 7) and a vehicle with attributes.
std::vector<uint8_t> Scene() {
  std::vector<uint8_t> faces;
  Bytes f1;
  // The record comes first and the nested blocks follow it. The aux value of the enclosing block
  // below is their number: 2 for this face, 0 for the second, 1 for the vehicle.
  f1.raw(Record(24, 11, 853, 379, 1280, 1896))
      .raw(Block(19, 0, Jpeg(64, 64, 300)))
      .raw(Block(18, 7, std::vector<uint8_t>(2128, 1)));
  Bytes f2;
  // 4096 is the full extent on both axes, so this face covers the whole picture.
  f2.raw(Record(24, 12, 0, 0, 4096, 4096));
  faces = Block(0, 2, f1.b);
  std::vector<uint8_t> b2 = Block(0, 0, f2.b);
  faces.insert(faces.end(), b2.begin(), b2.end());
  Bytes v;
  v.raw(Record(24, 21, 100, 100, 200, 200)).raw(Block(27, 0, std::vector<uint8_t>(32, 2)));
  return Payload({{19, 1, 100000, Block(19, 0, Jpeg(1920, 1080, 500))},
                  {17, 2, 100000, faces},
                  {29, 1, 100000, Block(0, 1, v.b)}});
}

std::string Write(const std::string& dir, const std::string& name, const std::vector<uint8_t>& data) {
  std::string path = dir + "/" + name;
  // The stream is a temporary that closes at the end of the statement, so the data is on file
  // before kwfs is started on the path.
  std::ofstream(path, std::ios::binary).write((const char*)data.data(), (std::streamsize)data.size());
  return path;
}

// Gives 0 for a file that does not exist, instead of throwing, so a test can expect 0 for a
// picture that must not be written.
uint64_t SizeOf(const std::string& path) {
  std::error_code ec;
  uint64_t n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

TEST(KwfsSmart, ListsWhatAFrameHolds) {
  std::string d = kwtest::TempDir("smart");
  std::string scene = Write(d, "scene.pkt", Scene());
  kwtest::Result r = Kwfs({"smart", scene});
  ASSERT_EQ(r.code, 0) << r.err;
  // The expected rectangles are the record's coordinates scaled from 4096 to 960x540 and rounded
  // down to even numbers: 853 * 960 / 4096 is 199.9, shown as 198, and 1896 * 540 / 4096 is 249.9,
  // shown as 248.
  EXPECT_EQ(r.out, scene +
                       "\n"
                       "  faces 2, license plates 0, human shapes 0, vehicles 1\n"
                       "  big picture        1920x1080, codec 3, 500 bytes\n"
                       "  picture info no, face info no\n"
                       "  face 0: id 11, rect (198,48)-(300,248), present: attributes feature-version=7\n"
                       "    small picture 64x64, codec 3, 300 bytes\n"
                       "  face 1: id 12, rect (0,0)-(960,540), present: none\n"
                       "  vehicle 0: id 21, rect (22,12)-(46,26), present: attributes\n");

  Json j = Json::parse(Kwfs({"smart", "--json", scene}).out);
  const Json& f = j[0]["frame"];
  EXPECT_EQ(f["counts"], (Json{{"faces", 2}, {"license_plates", 0}, {"human_shapes", 0}, {"vehicles", 1}}));
  EXPECT_EQ(f["small_pictures"], true);
  EXPECT_EQ(f["objects"][0]["kind"], "face");
  EXPECT_EQ(f["objects"][0]["type"], 16);
  EXPECT_EQ(f["objects"][2]["kind"], "vehicle");
  EXPECT_EQ(f["objects"][2]["type"], 0);
  EXPECT_EQ(j[0]["format_errors"], Json::array());
}

TEST(KwfsSmart, SamplePackets) {
  std::string dir = kwtest::SampleTree() + "/../packets/";
  kwtest::Result r = Kwfs({"smart", dir + "faces.pkt", dir + "malformed.pkt", dir + "plates.pkt"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(
      r.out.find("  faces 3, license plates 0, human shapes 0, vehicles 0\n"
                 "  big picture        1920x1080, codec 3, 2048 bytes\n"
                 "  picture info yes, face info no\n"
                 "  face 0: id 101, rect (198,48)-(300,248), present: attributes picture-info feature-version=7\n"),
      std::string::npos)
      << r.out;
  // Blocks must be strictly shorter than the section's size, so 40 against 40 already fails. The
  // faces declared but not reached are still listed, and the exit code stays 0.
  EXPECT_NE(r.out.find("  face 1: not read (the payload stopped before it)\n"
                       "  face 2: not read (the payload stopped before it)\n"
                       "  format error: IKWSmartFrame::SetupFace(290)---------->Format Error(len = 40, size = 40)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  license plate 1: id 202"), std::string::npos) << r.out;
}

TEST(KwfsSmart, SavesPicturesAndCuts) {
  std::string d = kwtest::TempDir("smart-out");
  std::string scene = Write(d, "scene.pkt", Scene());
  // A grey 1920 x 1080 I420 scene.
  std::vector<uint8_t> yuv(1920 * 1080 * 3 / 2, 128);
  std::string pic = Write(d, "scene.yuv", yuv);
  std::string out = d + "/pictures";
  std::filesystem::create_directories(out);
  // The raw picture has no header to tell its dimensions, so --size has to come with it.
  kwtest::Result r = Kwfs({"smart", scene, "--out", out, "--picture", pic, "--size", "1920x1080"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(SizeOf(out + "/scene-big.jpg"), 500u);  // the JPEG data as it came
  EXPECT_EQ(SizeOf(out + "/scene-face0.jpg"), 300u);
  // Cuts: 104 x 200 from the worked example, 960 x 536 from the second face,
  // as 24-bit BMP files (rows padded to four bytes).
  EXPECT_EQ(SizeOf(out + "/scene-face0-cut.bmp"), 54u + 312u * 200u);
  EXPECT_EQ(SizeOf(out + "/scene-face1-cut.bmp"), 54u + 2880u * 536u);
  EXPECT_EQ(SizeOf(out + "/scene-vehicle0-cut.bmp"), 0u);  // only the faces are cut
  EXPECT_NE(r.out.find("    cut picture 104x200\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("kwfs: saved " + out + "/scene-face0-cut.bmp"), std::string::npos);

  // A folder that is not there is refused once, before any packet is read.
  r = Kwfs({"smart", scene, "--out", d + "/no-such-folder"});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(r.err, "kwfs: cannot write " + d + "/no-such-folder: No such file or directory\n");
  EXPECT_EQ(r.out, "");

  // Each picture appears whole under its name or not at all: a folder in
  // the way of one fails that one, and no temporary file stays behind.
  std::string taken = d + "/taken";
  // The inner folder keeps scene-big.jpg from being empty, so a plain remove cannot clear the name
  // either.
  std::filesystem::create_directories(taken + "/scene-big.jpg/inside");
  r = Kwfs({"smart", scene, "--out", taken});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("kwfs: " + taken + "/scene-big.jpg not saved: "), std::string::npos) << r.err;
  // One picture that fails does not stop the others from being saved.
  EXPECT_EQ(SizeOf(taken + "/scene-face0.jpg"), 300u);
  for (const std::string& dir : {out, taken})
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      std::string name = e.path().filename().string();
      // The length test comes first because size() - 4 would wrap on a shorter name and make
      // substr throw.
      EXPECT_TRUE(name.size() > 4 && (name.substr(name.size() - 4) == ".jpg" || name.substr(name.size() - 4) == ".bmp"))
          << dir << ": " << name;
    }
}

TEST(KwfsSmart, BadPackets) {
  std::string d = kwtest::TempDir("smart-bad");
  std::vector<uint8_t> scene = Scene();
  // The face section's size no larger than its first block: check 290.
  std::vector<uint8_t> bad = scene;
  // The table starts after the 20-byte frame header and the 8-byte payload header, and its three
  // entries take 36 bytes. The face entry is at 40, so its size field is bytes 44 to 47, set here
  // to 40 in little-endian order.
  for (size_t at = 20 + 8; at < 20 + 8 + 36; at += 12)
    if (bad[at] == 17) bad[at + 4] = 40, bad[at + 5] = 0, bad[at + 6] = 0, bad[at + 7] = 0;
  // 200 bytes leave 180 after the frame header, the number the message below must give.
  std::string truncated = Write(d, "cut.pkt", std::vector<uint8_t>(scene.begin(), scene.begin() + 200));
  std::vector<uint8_t> plain = scene;
  plain[1] = 0;  // not marked smart
  struct Case {
    std::string path;
    int code;
    // For code 0, text to find anywhere on standard output; otherwise what must follow "kwfs: "
    // and the path on standard error.
    std::string out;
  };
  const Case cases[] = {
      {Write(d, "format.pkt", bad), 0, "  format error: IKWSmartFrame::SetupFace(290)---------->Format Error(len = "},
      // Cut short: the header still declares the whole payload.
      {truncated, 2,
       ": cut short: the frame header declares " + std::to_string(scene.size() - 20) + " bytes, the file holds 180\n"},
      {Write(d, "plain.pkt", plain), 2, ": not a smart frame"},
      {Write(d, "short.pkt", std::vector<uint8_t>(12, 1)), 2, ": too short for a frame header (12 of 20 bytes)"},
      {d + "/missing.pkt", 2, ": cannot read: "},
  };
  for (const Case& c : cases) {
    kwtest::Result r = Kwfs({"smart", c.path});
    EXPECT_EQ(r.code, c.code) << c.path;
    if (c.code == 0) {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
      continue;
    }
    // A packet that cannot be read is an error on standard error, not a
    // line of the listing.
    EXPECT_EQ(r.out, "") << c.path;
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(r.err.rfind("kwfs: " + c.path + c.out, 0), 0u) << r.err;
    EXPECT_EQ(kwtest::Count(r.err, "\n"), 1u) << r.err;
  }
  kwtest::Result r = Kwfs({"smart", Write(d, "format2.pkt", bad)});
  EXPECT_NE(r.out.find("  face 1: not read"), std::string::npos) << r.out;

  // A size is missing, a size is malformed, and --out is missing. Code 1 sets these usage errors
  // apart from the 2 given for files that cannot be read.
  const std::vector<std::vector<std::string>> usage = {
      {"smart", "x.pkt", "--picture", "p.yuv"},
      {"smart", "x.pkt", "--picture", "p.yuv", "--size", "1920*1080", "--out", d},
      {"smart", "x.pkt", "--picture", "p.yuv", "--size", "1920x1080"},
  };
  for (const auto& args : usage) EXPECT_EQ(Kwfs(args).code, 1) << args.back();
  std::string small = Write(d, "small.yuv", std::vector<uint8_t>(100));
  // Uses format.pkt, written by the case table above, so it must stay after it. A 64x64 I420
  // picture takes 64 * 64 * 3 / 2 = 6144 bytes, and the file has 100.
  r = Kwfs({"smart", d + "/format.pkt", "--picture", small, "--size", "64x64", "--out", d});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("needs 6144"), std::string::npos) << r.err;
}

}  // namespace
