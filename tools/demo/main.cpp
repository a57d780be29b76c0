// A first look at the library: disk names both ways and a folder chain.
#include <cstdio>
#include <filesystem>
#include <string>

#include <zeravure/zeravure.h>

int main() {
  const char* names[] = {"/disk=ATA3", "/disk=FAT32_0&path=[D:\\rec]", "/disk=STD\"/srv/recordings\"", "/disk=FAT3"};
  for (const char* name : names) {
    CKWString path;
    uint32_t type = 0;
    const int32_t rc = KWFSDiskNameParse("kwfs", name, &path, &type);
    // GetString is tested first because passing a null pointer to %s is undefined; a null result
    // prints as an empty string.
    std::printf("parse %-32s -> rc %d, type %u, path \"%s\"\n", name, rc, type, path.GetString() ? path.GetString() : "");
  }
  struct { const char* path; uint32_t type; } builds[] = {{"\\\\.\\PhysicalDrive2", KWFS_DISK_ATA}, {"/srv/recordings", KWFS_DISK_STD}};
  for (const auto& b : builds) {
    CKWString name;
    const int32_t rc = KWFSDiskNameBuild("kwfs", &name, b.path, b.type);
    std::printf("build %-32s -> rc %d, \"%s\"\n", b.path, rc, name.GetString() ? name.GetString() : "");
  }

  std::error_code ec;
  // With an error_code, temp_directory_path reports failure through an empty path rather than an
  // exception, and base is then the relative path "zeravure-demo".
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec) / "zeravure-demo";
  const char sep = std::filesystem::path::preferred_separator;
  const std::string chain = base.string() + sep + "disk1" + sep + "C01" + sep + "20200305" + sep + "clip.mp4";
  // The argument ends in a file name, clip.mp4, while the check printed below asks about its
  // parent folder, 20200305.
  const int32_t rc = KWFSCreateFolder(chain.c_str());
  std::printf("create folders for %s -> rc %d, folder exists: %s\n", chain.c_str(), rc,
              KWFSFolderIsExist((base.string() + sep + "disk1" + sep + "C01" + sep + "20200305").c_str()) ? "yes" : "no");
  std::printf("disk full check on %s -> rc %d\n", base.string().c_str(), KWFSCheckDiskFull((base.string() + sep).c_str()));
  // Comes last because the two checks above look at this tree; it deletes base with everything
  // under it.
  std::filesystem::remove_all(base, ec);
  return 0;
}
