// The media data of a recording that lost its index is walked unit by unit
// to find its frames again, with the parameter sets of a reference: any
// bytes, of the damaged file and of the reference's codec record alike,
// must end the walk without a read outside them, and every frame found must
// lie inside the data, in order, starting at a keyframe, with a place in the
// order shown.
//
// Input: one byte picking the codec, length prefix size, interleaving and
// whether stretches are told apart as the interleaved data (by their first
// byte, so that both answers come);
// two bytes (big-endian) giving the length of the reference's codec record
// (avcC or hvcC) that follows; the rest is the damaged file.
#include "recover/NalWalk.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace kwfs::recover;

void Check(bool ok) {
  if (!ok) std::abort();
}

WalkParams Reference(uint8_t pick, const uint8_t* record, size_t n) {
  WalkParams p;
  p.codec = (pick & 1) ? Codec::kH265 : Codec::kH264;
  const int length = LengthSizeOf(p.codec, record, n);
  p.length_size = length ? length : (pick & 2) ? 2 : 4;
  p.parameter_sets = ParameterSetsOf(p.codec, record, n);
  if (pick & 4) p.max_mbs = 60;  // 160 x 90
  if (pick & 8) {                // audio between the pictures
    p.interleaved = true;
    p.max_skip = 4096;
    p.max_unit = 65536;
  }
  return p;
}

void CheckWalk(const uint8_t* data, size_t size, WalkParams p, bool tell) {
  if (tell && p.interleaved)
    p.other_data = [data, size](uint64_t offset, uint64_t n) {
      Check(offset < size && n <= size - offset);
      return data[offset] % 3 != 0;
    };
  WalkResult w = WalkNalUnits(data, size, p);
  Check(w.end_offset <= size);
  Check(w.skipped_bytes <= size);
  uint64_t next = 0, decode = 0;
  for (size_t i = 0; i < w.frames.size(); ++i) {
    const WalkFrame& f = w.frames[i];
    Check(f.offset >= next && f.size > (uint64_t)p.length_size && f.offset + f.size <= size);
    Check(i == 0 || f.decode > decode);
    next = f.offset + f.size;
    decode = f.decode;
  }
  Check(w.frames.empty() || w.frames[0].key);
  uint64_t stepped = 0;
  for (const WalkStretch& s : w.stretches) {
    Check(s.size > 0 && s.offset + s.size <= size);
    stepped += s.tail ? 0 : s.size;
  }
  Check(stepped == w.skipped_bytes);
  Check(w.frames.empty() == !w.why.empty() || w.end != WalkEnd::kEndOfData);
  std::vector<int64_t> shown = DisplayIndices(w.frames);
  Check(shown.size() == w.frames.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t record_size = std::min<size_t>((size_t)data[1] << 8 | data[2], size - 3);
  const uint8_t* record = data + 3;
  WalkParams p = Reference(data[0], record, record_size);
  const bool tell = data[0] & 16;
  const uint8_t* file = record + record_size;
  size_t n = size - 3 - record_size;
  MediaData md;
  std::string why;
  if (FindMediaData(file, n, &md, &why)) {
    Check(md.offset <= n && md.size <= n - md.offset);
    CheckWalk(file + md.offset, (size_t)md.size, p, tell);
    // A fragmented file: every fragment's media data, walked as one.
    MemorySource src(file, n);
    uint64_t end = md.offset;
    for (const MediaSpan& s : md.Spans()) {
      Check(s.offset >= end && s.offset + s.size <= n);
      end = s.offset + s.size;
    }
    WalkResult w = WalkNalUnits(src, md.Spans(), p);
    for (const WalkFrame& f : w.frames) Check(md.offset + f.offset + f.size <= n);
  } else {
    Check(!why.empty());
  }
  // The bytes as media data themselves, box walk or not.
  CheckWalk(file, n, p, tell);
  return 0;
}
