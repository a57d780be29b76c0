// Disk names from arbitrary text: parse any bytes as a disk name and as a
// scheme, build names from any host path with every disk type, and parse
// what was built back.
//
// What is checked beyond the absence of faults: a refused parse appends
// nothing to its output; a parse that recognises no name appends nothing and
// leaves the disk type alone; a built STD name parses back to its path (up
// to the path's first quote, which ends the quoted form), an ATA name to its
// device path, and the built FAT form is not a parsed form; a device or
// folder that a parse gave back builds a name that parses to it again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <zeravure/zeravure.h>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void Quiet(const char*, void*) {}

constexpr char kMark[] = "pre|";
constexpr uint32_t kUnset = 0xDEADBEEF;

std::string Text(const CKWString& s) { return s.GetString() ? s.GetString() : ""; }

struct Parsed {
  int32_t rc;
  uint32_t type;
  std::string path;  // what the parse appended after the mark
};

// Parses into an output that already holds a mark, and checks what a refused
// or unrecognised parse may leave behind.
Parsed Parse(const char* scheme, const char* name) {
  CKWString out;
  out = kMark;
  uint32_t type = kUnset;
  Parsed p{KWFSDiskNameParse(scheme, name, &out, &type), type, ""};
  const std::string text = Text(out);
  Check(text.compare(0, sizeof(kMark) - 1, kMark) == 0);
  p.path = text.substr(sizeof(kMark) - 1);
  if (p.rc != 0 || type == kUnset) Check(p.path.empty());
  return p;
}

std::string Built(const std::string& path, uint32_t type, int32_t* rc) {
  CKWString name;
  *rc = KWFSDiskNameBuild("kwfs", &name, path.c_str(), type);
  return Text(name);
}

// A device or folder that a parse gave back names the same disk when built
// again.
void RebuildsToItself(const Parsed& p) {
  if (p.rc != 0 || p.path.empty() || p.path.find('"') != std::string::npos) return;
  if (p.type == KWFS_DISK_ATA || p.type == KWFS_DISK_STD) {
    int32_t rc = 0;
    const std::string name = Built(p.path, p.type, &rc);
    Check(rc == 0);
    const Parsed again = Parse("kwfs", name.c_str());
    Check(again.rc == 0 && again.type == p.type && again.path == p.path);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KWSetPrintSink(&Quiet, nullptr);
  const std::string text(reinterpret_cast<const char*>(data), size);  // cut at the first NUL by the C calls
  const std::string path = text.c_str();                              // the same text as the C calls see it

  RebuildsToItself(Parse("kwfs", text.c_str()));
  const Parsed as_scheme = Parse(text.c_str(), "/disk=ATA1");
  if (as_scheme.rc == 0) Check(as_scheme.path == "\\\\.\\PhysicalDrive1");

  const uint32_t types[] = {0, 1, 2, 3, 5, 0xFFFFFFFFu};
  for (uint32_t t : types) {
    int32_t rc = 0;
    const std::string name = Built(path, t, &rc);
    if (rc != 0) {
      Check(name.empty());
      continue;
    }
    const Parsed back = Parse("kwfs", name.c_str());
    Check(back.rc == 0);
    if (t == KWFS_DISK_STD) {
      Check(back.type == KWFS_DISK_STD);
      Check(back.path == path.substr(0, path.find('"')));
    } else if (t == KWFS_DISK_ATA) {
      Check(name.compare(0, 9, "/disk=ATA") == 0);
      Check(back.type == KWFS_DISK_ATA && back.path == "\\\\.\\PhysicalDrive" + name.substr(9));
    } else {
      Check(t == KWFS_DISK_FAT && back.type == kUnset);
    }
  }
  return 0;
}
