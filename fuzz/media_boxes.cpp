// The walk over box headers that tells a recording without its index from
// bytes that are no recording: on any bytes it reads only inside them, a
// bounded number of headers, and what it reports hangs together.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "media/Boxes.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t reads = 0;
  auto read = [&](void* buf, size_t n, uint64_t at) -> ssize_t {
    Check(at < size && n <= size - at);  // never asked for a byte past the end
    ++reads;
    memcpy(buf, data + at, n);
    return (ssize_t)n;
  };
  const kwfs::media::BoxLayout l = kwfs::media::WalkBoxes(size, read);
  Check(l.junk_from <= size);
  Check(l.headers_read <= kwfs::media::kMaxBoxHeaders);
  Check(reads <= 2 * l.headers_read);  // a header, and at most one count inside it
  // Anything found is found in a run of boxes from the first byte.
  if (l.ftyp || l.mdat || l.moov_whole || l.moov_cut || l.moof || l.claimed_samples) Check(l.boxes);
  if (!l.boxes) Check(l.junk_from == size);
  // Bytes that do not begin with a box header are no recording.
  bool type_ok = size >= 8;
  for (size_t i = 4; i < 8 && type_ok; ++i) type_ok = data[i] >= 0x20 && data[i] <= 0x7e;
  if (!type_ok) Check(!l.boxes);
  return 0;
}
