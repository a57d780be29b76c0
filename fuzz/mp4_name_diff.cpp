// The recording name parser against the C library's sscanf with the literal
// patterns it stands for: on any text both must agree on whether the name
// parses and on every field it sets, and a refused name must leave the
// object as it was. Aborts on the first difference.
#include <zeravure/KWFSMp4File.h>

#include <naming/Mp4NameReference.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);  // stops at an inner zero
  // A used object: a type of no letter, milliseconds no name carries, a date
  // whose fields show which ones a name left alone.
  PKTIME st = KWMakePKTime(2019, 7, 8, 9, 10, 11), ed = KWMakePKTime(2019, 7, 8, 9, 20, 11);
  CKWTime start(&st, 250), stop(&ed, 750);
  CKWFSMp4File f;
  f.Init(41, 42, 3, 3, 0, start, stop);

  const Mp4NameState want = ReferenceInit(StateOf(f), name.c_str());
  const bool parsed = f.Init(name.c_str());
  if (!(StateOf(f, parsed) == want)) std::abort();
  return 0;
}
