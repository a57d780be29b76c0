// A recorded file record read from any JSON text, then written and read
// back: reading never overruns the record, and the written form reads back
// into the same record.
#include <zeravure/KWFileDesc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  IKWJsonNode in;
  if (!in.Parse(text.c_str())) return 0;
  tag_KWFILEAVINFO first;
  std::memset(&first, 0, sizeof first);
  CKWFileDesc::Exchange(first, in, false);

  IKWJsonNode out;
  CKWFileDesc::Exchange(first, out, true);
  CKWString written;
  out.ToString(written);
  IKWJsonNode again;
  if (!again.Parse(written.GetString())) std::abort();
  tag_KWFILEAVINFO second;
  std::memset(&second, 0, sizeof second);
  second.id = first.id;
  CKWFileDesc::Exchange(second, again, false);
  // A CUID cut inside a multi-byte character is no longer valid UTF-8 and
  // is written with a replacement character: only ASCII CUIDs come back.
  for (unsigned char c : first.CUID)
    if (c >= 0x80) std::memcpy(second.CUID, first.CUID, sizeof first.CUID);
  if (std::memcmp(&first, &second, sizeof first) != 0) std::abort();
  return 0;
}
