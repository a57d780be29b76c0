// The media data of a recording that lost its index is walked unit by unit
// to find its frames again: any bytes must end the walk without a read
// outside them, and every frame found must lie inside the data, in order,
// starting at a keyframe. The first byte picks one of a few fixed
// references (codec, length prefix, interleaved audio); the rest is the file.
#include "recover/NalWalk.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace kwfs::recover;

void Check(bool ok) {
  if (!ok) std::abort();
}

WalkParams Reference(uint8_t pick) {
  WalkParams p;
  switch (pick & 3) {
    case 0: p.max_mbs = 60; break;  // 160 x 90 H.264, 4-byte lengths
    case 1:                         // the same with audio between the pictures
      p.max_mbs = 60;
      p.interleaved = true;
      p.max_skip = 4096;
      p.max_unit = 65536;
      break;
    case 2: p.codec = Codec::kH265; break;
    case 3: p.length_size = 2; break;
  }
  return p;
}

void CheckWalk(const uint8_t* data, size_t size, const WalkParams& p) {
  WalkResult w = WalkNalUnits(data, size, p);
  Check(w.end_offset <= size);
  Check(w.skipped_bytes <= size);
  uint64_t next = 0;
  for (size_t i = 0; i < w.frames.size(); ++i) {
    const WalkFrame& f = w.frames[i];
    Check(f.offset >= next && f.size > (uint64_t)p.length_size && f.offset + f.size <= w.end_offset);
    next = f.offset + f.size;
  }
  Check(w.frames.empty() || w.frames[0].key);
  Check(w.frames.empty() == !w.why.empty() || w.end != WalkEnd::kEndOfData);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  WalkParams p = Reference(data[0]);
  const uint8_t* file = data + 1;
  size_t n = size - 1;
  MediaData md;
  std::string why;
  if (FindMediaData(file, n, &md, &why)) {
    Check(md.offset <= n && md.size <= n - md.offset);
    CheckWalk(file + md.offset, (size_t)md.size, p);
  } else {
    Check(!why.empty());
  }
  // The bytes as media data themselves, box walk or not.
  CheckWalk(file, n, p);
  return 0;
}
