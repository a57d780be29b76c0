// Disk names from arbitrary text: parse any bytes as a disk name and as a
// scheme, build names from any host path with every disk type, and parse
// what was built back.
#include <cstddef>
#include <cstdint>
#include <string>

#include <zeravure/zeravure.h>

namespace {
void Quiet(const char*, void*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KWSetPrintSink(&Quiet, nullptr);
  const std::string text(reinterpret_cast<const char*>(data), size);  // cut at the first NUL by the C calls
  const uint32_t types[] = {0, 1, 2, 3, 5, 0xFFFFFFFFu};

  CKWString out;
  uint32_t type = 0;
  KWFSDiskNameParse("kwfs", text.c_str(), &out, &type);
  KWFSDiskNameParse(text.c_str(), "/disk=ATA1", &out, &type);
  for (uint32_t t : types) {
    CKWString name;
    if (KWFSDiskNameBuild("KWFS", &name, text.c_str(), t) == 0) {
      CKWString back;
      KWFSDiskNameParse("kwfs", name.GetString(), &back, &type);
    }
  }
  return 0;
}
