// Smart frames against the physical limit of what they do.
//   ParseFrame   parse a packet with a 300 KB big picture and 32 faces with
//                20 KB small pictures each, then release it
//   CopyPictures peer: one memcpy of the same 33 pictures into freshly
//                allocated buffers
//   CutFaces     SetPicture on a 1920 x 1080 I420 scene for 32 faces
//   CopyRows     peer: memcpy of the same rows of the three planes into
//                freshly allocated buffers
// The peers run twice: with malloc, and with calloc, which zero-fills as the
// base library's packets and pictures do; the second shows what parsing and
// cutting add beyond the allocations they are given.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include <zeravure/zeravure.h>

#include "smart/PayloadWriter.h"

using namespace kwtest;

namespace {

constexpr int kFaces = 32;
constexpr uint32_t kBigPicture = 300 * 1024;
constexpr uint32_t kSmallPicture = 20 * 1024;

// Face i's edges in 8192ths: an 8 x 4 grid of 200 x 240 pixel boxes.
void FaceEdges(int i, uint16_t e[4]) {
  const int x = 16 + (i % 8) * 232, y = 16 + (i / 8) * 264;
  e[0] = static_cast<uint16_t>(x * 8192 / 1920 + 1);
  e[1] = static_cast<uint16_t>(y * 8192 / 1080 + 1);
  e[2] = static_cast<uint16_t>((x + 200) * 8192 / 1920 + 1);
  e[3] = static_cast<uint16_t>((y + 240) * 8192 / 1080 + 1);
}

CPacket* FacesPacket(uint32_t small_picture) {
  PayloadWriter w;
  w.Add(kSectionBigPicture, {Blk(kTypePicture, 0, Picture(1920, 1080, kBigPicture))});
  std::vector<Blk> faces;
  for (int i = 0; i < kFaces; ++i) {
    uint16_t e[4];
    FaceEdges(i, e);
    std::vector<Blk> subs;
    if (small_picture) subs.push_back(Blk(kTypePicture, 0, Picture(160, 200, small_picture)));
    subs.push_back(Blk(kTypePicInfo, 0, Filled(128, 0)));
    subs.push_back(Blk(kTypeFaceAttr, 1, Filled(2128, 0)));
    faces.push_back(Object(Record(kFaceRecord, static_cast<uint16_t>(i), e[0], e[1], e[2], e[3]), subs));
  }
  w.Add(kSectionFace, faces);
  return SmartPacket(w.Build());
}

void ParseFrame(benchmark::State& state) {
  CPacket* packet = FacesPacket(kSmallPicture);
  for (auto _ : state) {
    IKWSmartFrame* f = IKWSmartFrame::CreateSmartFrame(packet);
    benchmark::DoNotOptimize(f->GetFace(kFaces - 1));
    f->Release();
  }
  packet->Release();
  state.SetBytesProcessed(state.iterations() * (kBigPicture + 20 + kFaces * (kSmallPicture + 20)));
}
BENCHMARK(ParseFrame);

void* Allocate(size_t n, bool zeroed) { return zeroed ? std::calloc(1, n) : std::malloc(n); }

void CopyPictures(benchmark::State& state) {
  const bool zeroed = state.range(0) != 0;
  // As many distinct source pictures as the packet carries, so that the
  // copies read as much memory as the parser does.
  std::vector<std::vector<uint8_t>> src(kFaces + 1);
  src[0].assign(kBigPicture + 20, 1);
  for (int i = 1; i <= kFaces; ++i) src[i].assign(kSmallPicture + 20, static_cast<uint8_t>(i));
  void* out[kFaces + 1];
  for (auto _ : state) {
    for (int i = 0; i <= kFaces; ++i) {
      out[i] = Allocate(src[i].size(), zeroed);
      std::memcpy(out[i], src[i].data(), src[i].size());
    }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    for (void* p : out) std::free(p);
  }
  state.SetBytesProcessed(state.iterations() * (kBigPicture + 20 + kFaces * (kSmallPicture + 20)));
}
BENCHMARK(CopyPictures)->ArgName("calloc")->Arg(0)->Arg(1);

CKWPacketPIC* SceneI420() {
  CKWPacketPIC* pic = CKWPacketPIC::Acquire(1920, 1080, 5, 0);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < pic->GetLines(p); ++y) std::memset(pic->GetLine(p, y), y + p, pic->GetPitch(p));
  return pic;
}

void CutFaces(benchmark::State& state) {
  CPacket* packet = FacesPacket(0);
  IKWSmartFrame* f = IKWSmartFrame::CreateSmartFrame(packet);
  CKWPacketPIC* scene = SceneI420();
  for (auto _ : state) {
    f->SetPicture(scene);
    benchmark::DoNotOptimize(f->GetFace(kFaces - 1)->GetPicture());
  }
  f->Release();
  scene->Release();
  packet->Release();
}
BENCHMARK(CutFaces);

void CopyRows(benchmark::State& state) {
  const bool zeroed = state.range(0) != 0;
  // The windows the faces cut, from their rectangles.
  CPacket* packet = FacesPacket(0);
  IKWSmartFrame* f = IKWSmartFrame::CreateSmartFrame(packet);
  CKWPacketPIC* scene = SceneI420();
  f->SetPicture(scene);
  struct Win {
    int x, y, w, h;
  };
  std::vector<Win> wins;
  for (int i = 0; i < kFaces; ++i) {
    tagRECT r;
    f->GetFace(i)->GetRect(r);
    const int left = (r.left & ~7) + 8, top = (r.top & ~7) + 8;
    const int right = (r.right & ~7) + 8, bottom = (r.bottom & ~7) + 8;
    wins.push_back({left, top, right - left, bottom - top});
  }
  f->Release();
  void* out[kFaces];
  for (auto _ : state) {
    for (int i = 0; i < kFaces; ++i) {
      const Win& w = wins[i];
      const size_t luma = static_cast<size_t>(w.w) * w.h, chroma = static_cast<size_t>((w.w + 1) / 2) * ((w.h + 1) / 2);
      uint8_t* dst = static_cast<uint8_t*>(Allocate(luma + 2 * chroma, zeroed));
      out[i] = dst;
      for (int y = 0; y < w.h; ++y, dst += w.w) std::memcpy(dst, scene->GetLine(0, w.y + y) + w.x, w.w);
      for (int p = 1; p < 3; ++p)
        for (int y = 0; y < (w.h + 1) / 2; ++y, dst += (w.w + 1) / 2)
          std::memcpy(dst, scene->GetLine(p, w.y / 2 + y) + w.x / 2, (w.w + 1) / 2);
    }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    for (void* p : out) std::free(p);
  }
  scene->Release();
  packet->Release();
}
BENCHMARK(CopyRows)->ArgName("calloc")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
