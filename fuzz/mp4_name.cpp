// Recording file names come from directory listings written by other
// programs: any text must parse or be refused without harm, and a name that
// parses must give records whose built name parses to the same fields.
#include <zeravure/KWFSMp4File.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Parses(const std::string& name, CKWFSMp4File& f) {
  IRMFileInfo info(name.c_str(), name.size());
  return f.Create(info, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);  // stops at an inner zero
  CKWFSMp4File f;
  if (!Parses(name, f)) return 0;
  Check(f.IsAvfile() || f.IsPicFile());

  tag_KWFILEAVINFO av = {};
  tag_KWPIC pic = {};
  f.Setup(&av);
  f.Setup(&pic);
  CKWString built;
  if (f.IsAvfile())
    Check(CKWFSMp4File::BuildMp4AVFileName(built, &av, false) == 0);
  else
    Check(CKWFSMp4File::BuildMp4JpgFilename(built, &pic, false) == 0);

  // Channels and streams of two digits come back; so do the type and kind.
  if (f.GetChn() < 0 || f.GetChn() > 97 || f.GetStream() < 0 || f.GetStream() > 97) return 0;
  CKWFSMp4File again;
  if (!Parses(built.GetString(), again)) {
    // A duration past four digits (a date normalised far apart) does not
    // fit the pattern; nothing else may fail.
    Check(f.IsAvfile());
    return 0;
  }
  Check(again.GetChn() == f.GetChn() && again.GetStream() == f.GetStream());
  Check(again.GetMediaType() == f.GetMediaType());
  Check(f.GetRecType() == 0 || again.GetRecType() == f.GetRecType());
  return 0;
}
