// kwfs smart PACKET...: what smart packets hold. A packet file is one frame
// as the base library lays it out: the 20-byte frame header, then the smart
// payload.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <zeravure/zeravure.h>

#include "cli/Commands.h"
#include "cli/Diagnostics.h"
#include "fs/AtomicFile.h"
#include "fs/Outputs.h"
#include "cli/Json.h"
#include "cli/TextEscape.h"

namespace kwfs {
namespace {

// The count is checked after each block is added, so a file of exactly 268,435,456 bytes is still
// taken. The limit also keeps packet sizes within the 32 bits CPacket::Acquire is given.
constexpr uint64_t kMaxPacket = 256ull << 20;  // refuse absurd files rather than read them whole

// Reads in blocks until fread gives nothing, without asking for the size first, so the limit also
// stops a source that never ends. On failure `out` may hold part of the data, and `why` is set.
bool ReadWhole(const std::string& path, std::vector<uint8_t>& out, std::string& why) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    why = strerror(errno);
    return false;
  }
  out.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    out.insert(out.end(), buf, buf + n);
    if (out.size() > kMaxPacket) {
      fclose(f);
      why = "larger than 256 MiB";
      return false;
    }
  }
  // fread returns 0 at the end and on an error alike; ferror tells them apart and has to be asked
  // before fclose.
  bool err = ferror(f);
  fclose(f);
  if (err) why = "read error";
  return !err;
}

// Captures what the payload readers print about format errors.
void Collect(const char* text, void* ctx) { *static_cast<std::string*>(ctx) += text; }

// Splits at newlines and drops blank lines: "a", a blank line and "b" give two entries. A last
// line without a newline is kept.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  size_t a = 0;
  while (a < s.size()) {
    size_t b = s.find('\n', a);
    if (b == std::string::npos) b = s.size();
    if (b > a) out.push_back(s.substr(a, b - a));
    a = b + 1;
  }
  return out;
}

Json PacketJson(CPacket* p) {
  if (!p) return nullptr;
  return Json{{"width", p->FrameGetWidth()},
              {"height", p->FrameGetHeight()},
              {"codec", p->FrameGetCodec()},
              {"bytes", p->FrameGetLength()}};
}

Json PictureJson(CKWPacketPIC* p) {
  if (!p) return nullptr;
  return Json{{"width", p->GetWidth()}, {"height", p->GetHeight()}, {"format", p->GetFormat()}};
}

// An I420 picture as a packet of 24-bit pixels in blue, green, red order,
// the byte order of a BMP file. Null when memory runs out.
CPacket* ToBgr(CKWPacketPIC* pic) {
  int w = pic->GetWidth(), h = pic->GetHeight();
  // The sum is done in 64 bits so that a huge picture is refused below instead of wrapping:
  // 1920x1080 needs 20 + 6,220,800 bytes.
  uint64_t size = 20 + (uint64_t)w * h * 3;
  if (size > 0xffffffffull) return nullptr;
  CPacket* out = CPacket::Acquire((uint32_t)size, 0);
  if (!out) return nullptr;
  out->FrameSetCodec(35);
  out->FrameSetWidth((uint16_t)w);
  out->FrameSetHeight((uint16_t)h);
  out->FrameSetLength((uint32_t)(size - 20));
  // Rows follow each other from the top without padding, 3 * w bytes each, so `d` just runs on.
  uint8_t* d = out->FrameGetData();
  for (int y = 0; y < h; ++y) {
    const uint8_t* Y = pic->GetLine(0, y);
    const uint8_t* U = pic->GetLine(1, y / 2);
    const uint8_t* V = pic->GetLine(2, y / 2);
    for (int x = 0; x < w; ++x) {
      // A missing luma line reads as 0 and a missing chroma line as 128, which is neutral once 128
      // is taken off, so a null line pointer is not read through.
      int c = (Y ? Y[x] : 0), u = (U ? U[x / 2] : 128) - 128, v = (V ? V[x / 2] : 128) - 128;
      // The factors are scaled by 1024, and results may leave the byte range: Y = 200 and V = 228
      // give v = 100, so red is 200 + 140 = 340, held at 255.
      auto clamp = [](int t) { return (uint8_t)(t < 0 ? 0 : t > 255 ? 255 : t); };
      *d++ = clamp(c + (1814 * u) / 1024);           // blue
      *d++ = clamp(c - (352 * u + 731 * v) / 1024);  // green
      *d++ = clamp(c + (1436 * v) / 1024);           // red
    }
  }
  return out;
}

struct Smart : Command {
  std::vector<std::string> packets;
  std::string out_dir, picture, size;
  bool json = false;
  int pw = 0, ph = 0;
  std::vector<uint8_t> scene;  // the raw I420 scene picture, when given
  // Paths of pictures fully written; Run lists them after the last packet.
  std::vector<std::string> saved;
  bool save_failed = false;  // a picture asked for with --out was not written

  explicit Smart(CLI::App& parent) {
    app = parent.add_subcommand("smart", "List what smart packets hold: objects, rectangles, attributes, pictures");
    app->add_option("PACKET", packets, "files of one smart frame each (frame header and payload)")->required();
    app->add_option("--out", out_dir, "save the pictures into folder DIR");
    app->add_option("--picture", picture, "a raw I420 scene picture; each object's cut picture is saved (needs --out)");
    app->add_option("--size", size, "the scene picture's size, WxH (with --picture)");
    app->add_flag("--json", json, "one JSON array");
  }

  // "in/cam.1.bin" gives "cam.1": the last dot cuts the extension. A name whose one dot comes
  // first, such as ".bin", stays whole.
  std::string Stem(const std::string& path) {
    size_t k = path.find_last_of("/\\");
    std::string s = k == std::string::npos ? path : path.substr(k + 1);
    size_t dot = s.rfind('.');
    return dot == std::string::npos || dot == 0 ? s : s.substr(0, dot);
  }

  // Does nothing for a missing picture or without --out, so FrameJson and ObjectJson can pass on
  // what a getter returns without a test. The packet is borrowed, not released here.
  void Save(CPacket* p, const std::string& stem, const std::string& what) {
    if (!p || out_dir.empty()) return;
    const char* ext = p->FrameGetCodec() == 3 ? ".jpg" : ".bmp";
    std::string path = out_dir + "/" + stem + "-" + what + ext;
    // The library writes the picture by name: under a temporary name, which
    // becomes the picture's only when the whole file is there.
    PendingFile file(path);
    std::string why;
    if (!file.Open(why)) {
      save_failed = true;
      Error("%s not saved: %s", path.c_str(), why.c_str());
      return;
    }
    // Commit is tried only after the library reports 0, so a picture it failed to write does not
    // take the final name.
    int rc = KWFSPictureSave(file.WriterPath().c_str(), p);
    if (rc == 0 && file.Commit(why)) {
      saved.push_back(path);
      return;
    }
    // A failure is remembered and reported, and the remaining pictures are still tried; Run turns
    // the flag into its exit code.
    save_failed = true;
    if (rc != 0)
      Error("%s not saved (%d%s)", path.c_str(), rc, rc == KWFS_ERR_UNSUPPORT ? ", codec not JPEG or 24-bit" : "");
    else
      Error("%s not saved: %s", path.c_str(), why.c_str());
  }

  void SaveCut(CKWPacketPIC* pic, const std::string& stem, const std::string& what) {
    if (!pic) return;
    CPacket* p = ToBgr(pic);
    if (!p) return;
    Save(p, stem, what);
    p->Release();
  }

  // Works for faces, license plates, human shapes and vehicles alike, as it uses just the getters
  // these types share; what belongs to one kind is added in FrameJson.
  template <class Obj>
  Json ObjectJson(Obj* o, const std::string& stem, const std::string& what) {
    tagRECT r;
    memset(&r, 0, sizeof r);
    Json j{{"id", o->GetID()}, {"type", o->GetType()}};
    // A rectangle that cannot be had is null, so it is not mistaken for one at (0,0)-(0,0).
    if (o->GetRect(r) == 0)
      j["rect"] = Json{{"left", r.left}, {"top", r.top}, {"right", r.right}, {"bottom", r.bottom}};
    else
      j["rect"] = nullptr;
    j["small_picture"] = PacketJson(o->GetPacket());
    j["second_small_picture"] = PacketJson(o->GetPacketEx());
    j["picture_info"] = o->GetPicInfo() != nullptr;
    j["cut_picture"] = PictureJson(o->GetPicture());
    Save(o->GetPacket(), stem, what);
    Save(o->GetPacketEx(), stem, what + "-second");
    SaveCut(o->GetPicture(), stem, what + "-cut");
    return j;
  }

  Json FrameJson(IKWSmartFrame* f, const std::string& stem) {
    Json j{{"big_picture", PacketJson(f->GetPacket())},
           {"picture_info", f->GetPicInfo() != nullptr},
           {"original_picture", PacketJson(f->GetOrgPicture())},
           {"compare_picture", PacketJson(f->GetComparePicture())},
           {"face_info", f->GetFrameFaceInfo() != nullptr},
           {"small_pictures", f->GetParseSmallPic()},
           {"counts", Json{{"faces", f->GetFaceNum()},
                           {"license_plates", f->GetLicensePlateNum()},
                           {"human_shapes", f->GetHumanShapeNum()},
                           {"vehicles", f->GetVehicleShapeNum()}}}};
    Save(f->GetPacket(), stem, "big");
    Save(f->GetOrgPicture(), stem, "original");
    Save(f->GetComparePicture(), stem, "compare");
    Json objs = Json::array();
    // For a null object `slot` adds the finished "present": false entry itself and returns null;
    // for a present one it returns the entry, and the caller adds it after its own fields. Each
    // loop therefore has to skip the push when `o` is null, or the array would get an extra null.
    auto slot = [&](const char* kind, uint32_t i, auto* o) {
      std::string what = std::string(kind) + std::to_string(i);
      if (!o) {
        objs.push_back(Json{{"kind", kind}, {"index", i}, {"present", false}});
        return Json();
      }
      Json e{{"kind", kind}, {"index", i}, {"present", true}};
      e.update(ObjectJson(o, stem, what));
      return e;
    };
    // The count may exceed the objects that can be fetched. A null one keeps its place in the
    // list, so a count of 3 with the last one missing still gives three entries.
    for (uint32_t i = 0; i < f->GetFaceNum(); ++i) {
      IKWSmartFace* o = f->GetFace(i);
      Json e = slot("face", i, o);
      if (!o) continue;
      uint16_t v = 0;
      e["attributes"] = o->GetAttr() != nullptr;
      // A nonzero return leaves the version unknown, which is written as null rather than as
      // version 0.
      e["feature_version"] = o->GetFaceFeatureVersion(v) == 0 ? Json(v) : Json(nullptr);
      objs.push_back(e);
    }
    for (uint32_t i = 0; i < f->GetLicensePlateNum(); ++i) {
      IKWSmartLicensePlate* o = f->GetLicensePlate(i);
      Json e = slot("license_plate", i, o);
      if (o) objs.push_back(e);
    }
    for (uint32_t i = 0; i < f->GetHumanShapeNum(); ++i) {
      IKWSmartHumanShape* o = f->GetHumanShape(i);
      Json e = slot("human_shape", i, o);
      if (!o) continue;
      e["attributes"] = o->GetHumanShapeAttr() != nullptr;
      objs.push_back(e);
    }
    for (uint32_t i = 0; i < f->GetVehicleShapeNum(); ++i) {
      IKWSmartVehicleShape* o = f->GetVehicleShape(i);
      Json e = slot("vehicle", i, o);
      if (!o) continue;
      e["attributes"] = o->GetVehicleShapeAttr() != nullptr;
      objs.push_back(e);
    }
    j["objects"] = objs;
    return j;
  }

  // The scene picture as an I420 picture of the library's picture type.
  CKWPacketPIC* Scene() {
    CKWPacketPIC* pic = CKWPacketPIC::Acquire(pw, ph, 5, 0);
    if (!pic) return nullptr;
    // Odd sizes round up: 5x3 has chroma planes of 3x2, so U starts at byte 15, V at 21, and the
    // picture ends at 27. Run has checked by the same formula that `scene` holds that much.
    size_t cw = (size_t)(pw + 1) / 2, ch = (size_t)(ph + 1) / 2;
    const uint8_t* y = scene.data();
    pic->SetLine(0, 0, y, pw, ph);
    pic->SetLine(1, 0, y + (size_t)pw * ph, (int)cw, (int)ch);
    pic->SetLine(2, 0, y + (size_t)pw * ph + cw * ch, (int)cw, (int)ch);
    return pic;
  }

  void Options() {
    if (!picture.empty() || !size.empty()) {
      if (picture.empty() || size.empty()) throw UsageError{"--picture and --size go together", app};
      char x = 0;
      int n = 0;
      // sscanf does not count %n in its result, so 3 means both numbers and the letter were read;
      // `n` then shows where reading stopped. "1920x1080p" stops at 9 of 10 characters and is
      // refused.
      if (sscanf(size.c_str(), "%d%c%d%n", &pw, &x, &ph, &n) != 3 || (x != 'x' && x != 'X') || n != (int)size.size() ||
          pw < 2 || ph < 2 || pw > 16384 || ph > 16384)
        throw UsageError{"--size: '" + size + "' is not WxH, such as 1920x1080 (2 to 16384 each)", app};
      if (out_dir.empty()) throw UsageError{"--picture needs --out DIR for the cut pictures", app};
    }
    CheckOutputs(app, {}, {{"--out", out_dir, OutputKind::kExistingFolder}});
  }

  // A JSON key as words: "small_picture" is "small picture".
  static std::string Spaced(std::string s) {
    for (char& c : s)
      if (c == '_') c = ' ';
    return s;
  }

  static void PrintPacket(const char* label, const Json& p) {
    if (p.is_null()) return;
    printf("  %-18s %dx%d, codec %d, %llu bytes\n", label, p["width"].get<int>(), p["height"].get<int>(),
           p["codec"].get<int>(), (unsigned long long)p["bytes"].get<uint64_t>());
  }

  static void Print(const Json& j) {
    printf("%s\n", TerminalText(j["file"].get<std::string>()).c_str());
    if (j.contains("error")) {
      printf("  %s\n", j["error"].get<std::string>().c_str());
      return;
    }
    const Json& f = j["frame"];
    const Json& c = f["counts"];
    printf("  faces %u, license plates %u, human shapes %u, vehicles %u\n", c["faces"].get<unsigned>(),
           c["license_plates"].get<unsigned>(), c["human_shapes"].get<unsigned>(), c["vehicles"].get<unsigned>());
    if (f["big_picture"].is_null()) printf("  big picture        none\n");
    PrintPacket("big picture", f["big_picture"]);
    PrintPacket("original picture", f["original_picture"]);
    PrintPacket("compare picture", f["compare_picture"]);
    printf("  picture info %s, face info %s\n", f["picture_info"].get<bool>() ? "yes" : "no",
           f["face_info"].get<bool>() ? "yes" : "no");
    for (const Json& o : f["objects"]) {
      printf("  %s %u:", Spaced(o["kind"].get<std::string>()).c_str(), o["index"].get<unsigned>());
      if (!o["present"].get<bool>()) {
        printf(" not read (the payload stopped before it)\n");
        // An absent entry has just kind, index and present, so the reads below must not run for
        // it.
        continue;
      }
      printf(" id %d", o["id"].get<int>());
      if (!o["rect"].is_null())
        printf(", rect (%d,%d)-(%d,%d)", o["rect"]["left"].get<int>(), o["rect"]["top"].get<int>(),
               o["rect"]["right"].get<int>(), o["rect"]["bottom"].get<int>());
      std::string attrs;
      // The default covers license plates, which lack this key; the feature version is likewise
      // looked for first, as just faces have it.
      if (o.value("attributes", false)) attrs += " attributes";
      if (o["picture_info"].get<bool>()) attrs += " picture-info";
      if (o.contains("feature_version") && !o["feature_version"].is_null())
        attrs += " feature-version=" + std::to_string(o["feature_version"].get<int>());
      printf(", present:%s\n", attrs.empty() ? " none" : attrs.c_str());
      for (const char* k : {"small_picture", "second_small_picture"})
        if (!o[k].is_null())
          printf("    %s %dx%d, codec %d, %llu bytes\n", Spaced(k).c_str(), o[k]["width"].get<int>(),
                 o[k]["height"].get<int>(), o[k]["codec"].get<int>(),
                 (unsigned long long)o[k]["bytes"].get<uint64_t>());
      if (!o["cut_picture"].is_null())
        printf("    cut picture %dx%d\n", o["cut_picture"]["width"].get<int>(), o["cut_picture"]["height"].get<int>());
    }
    for (const Json& e : j["format_errors"]) printf("  format error: %s\n", e.get<std::string>().c_str());
  }

  // `ok` is only ever cleared here, so one bad packet decides the exit code whatever follows it. A
  // failure returns a record with "file" and "error" but no "frame".
  Json One(const std::string& path, bool& ok) {
    Json j{{"file", path}};
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadWhole(path, bytes, why)) {
      j["error"] = "cannot read: " + why;
      ok = false;
      return j;
    }
    // This comes before the length is read from bytes 4 to 7 and before the header size is
    // subtracted.
    if (bytes.size() < 20) {
      j["error"] = "too short for a frame header (" + std::to_string(bytes.size()) + " of 20 bytes)";
      ok = false;
      return j;
    }
    // The header's data length, as written: a file cut short holds less,
    // and reading only what is there would show a frame that was never sent.
    uint64_t declared =
        (uint64_t)bytes[4] | (uint64_t)bytes[5] << 8 | (uint64_t)bytes[6] << 16 | (uint64_t)bytes[7] << 24;
    // The length is little-endian: bytes 10 27 00 00 (hex) declare 10,000. With 9,000 bytes after
    // the header the file is refused; with more than declared it goes on.
    uint64_t held = bytes.size() - CPacket::kHeaderSize;
    if (declared > held) {
      j["error"] = "cut short: the frame header declares " + std::to_string(declared) + " bytes, the file holds " +
                   std::to_string(held);
      ok = false;
      return j;
    }
    CPacket* p = CPacket::Acquire((uint32_t)bytes.size(), 0);
    if (!p) throw std::bad_alloc();
    memcpy(p->FrameGetBuffer(), bytes.data(), bytes.size());
    std::string printed;
    // The sink has to be in place before CreateSmartFrame to catch what parsing prints. It points
    // at the local `printed`, so it is taken out again before this method returns.
    KWSetPrintSink(Collect, &printed);
    IKWSmartFrame* f = IKWSmartFrame::CreateSmartFrame(p);
    p->Release();  // the frame keeps its own reference
    if (f && !scene.empty()) {
      CKWPacketPIC* pic = Scene();
      f->SetPicture(pic);
      if (pic) pic->Release();
    }
    KWSetPrintSink(nullptr, nullptr);
    if (!f) {
      j["error"] = "not a smart frame: the smart flag is not set or the payload is shorter than 8 bytes";
      ok = false;
      return j;
    }
    // FrameJson reads objects and pictures through `f`, so the frame is released after it.
    j["frame"] = FrameJson(f, Stem(path));
    j["format_errors"] = Lines(printed);
    f->Release();
    return j;
  }

  int Run() override {
    Options();
    if (!picture.empty()) {
      std::string why;
      if (!ReadWhole(picture, scene, why)) {
        Error("cannot read %s: %s", picture.c_str(), why.c_str());
        return kExitFailed;
      }
      size_t need = (size_t)pw * ph + 2 * ((size_t)(pw + 1) / 2) * ((size_t)(ph + 1) / 2);
      // Extra bytes are allowed: in a file of several pictures the first one is used.
      if (scene.size() < need) {
        Error("%s holds %zu bytes; an I420 picture of %dx%d needs %zu", picture.c_str(), scene.size(), pw, ph, need);
        return kExitFailed;
      }
    }
    bool ok = true;
    Json all = Json::array();
    for (const std::string& path : packets) {
      Json j = One(path, ok);
      // A packet that cannot be read is an error on standard error; the
      // JSON document keeps it with the file it belongs to.
      if (j.contains("error")) Error("%s: %s", path.c_str(), j["error"].get<std::string>().c_str());
      if (!json && !j.contains("error")) Print(j);
      all.push_back(j);
    }
    // One array for the whole run, printed after the last packet, so the output is a single
    // document.
    if (json) fputs(JsonText(all).c_str(), stdout);
    for (const std::string& s : saved) Note("saved %s", s.c_str());
    return ok && !save_failed ? kExitOk : kExitFailed;
  }
};

}  // namespace

Command* AddSmart(CLI::App& parent) { return new Smart(parent); }

}  // namespace kwfs
