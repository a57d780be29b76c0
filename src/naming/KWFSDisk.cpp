// Disk names, folder chains, free space and SATA device dispatch.
#include <zeravure/KWFSDisk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"

namespace {

// Translates between "/disk=..." texts and host paths, creates the folders on the way to a file,
// checks free space and passes calls on to SATA device objects. Both disk-name functions check
// their arguments the same way and append their result to the caller's string. The path functions
// go through the platform layer, and none of the functions here keeps state between calls.
constexpr char kDevicePath[] = "\\\\.\\PhysicalDrive%u";

// The loop also compares the terminating zero, as sizeof counts 5 characters: "KWFS" passes,
// "kwfs2" fails at index 4, and "kw" fails at index 2 before anything past its end is read.
bool IsKwfsScheme(const char* scheme) {
  static constexpr char kScheme[] = "kwfs";
  for (size_t i = 0; i < sizeof(kScheme); ++i) {
    char c = scheme[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

// Checks shared by both disk-name functions, in their order: empty texts
// first, then the scheme.
int32_t CheckNameArguments(const char* scheme, const char* text) {
  if (CKWString::IsEmpty(scheme) || CKWString::IsEmpty(text)) return KWFS_ERR_PARAM;
  if (!IsKwfsScheme(scheme)) return KWFS_ERR_UNSUPPORT;
  return KWFS_OK;
}

void PrintDiskName(const CKWString& output) {
  const char* text = output.GetString();
  KWPrintf("DiskName = %s\n", text != nullptr ? text : "(null)");
}

// Appends the text between `open` (searched from `from`) and the next `close`.
// An empty piece appends nothing.
int32_t AppendDelimited(const char* from, const char* open, char close, CKWString* output) {
  const char* start = CKWString::Find(open, from, 0);
  if (start == nullptr) return KWFS_ERR_PARAM;
  start += std::strlen(open);
  // The search begins after the opening text, so the same character can open and close a piece, as
  // the quotes of an STD name do.
  const char* end = std::strchr(start, close);
  if (end == nullptr) return KWFS_ERR_PARAM;
  if (end > start) output->AppendSTR(start, static_cast<uint32_t>(end - start));
  return KWFS_OK;
}

}  // namespace

// The disk type is stored as soon as a form is recognised, so it is set even when the path that
// follows is malformed and an error is returned.
int32_t KWFSDiskNameParse(const char* scheme, const char* disk_name, CKWString* output, uint32_t* disk_type) {
  int32_t rc = CheckNameArguments(scheme, disk_name);
  if (rc != KWFS_OK) return rc;
  if (output == nullptr || disk_type == nullptr) return KWFS_ERR_PARAM;

  unsigned drive = 0;
  // "/disk=ATA2" reads drive 2 and appends "\\.\PhysicalDrive2".
  if (std::sscanf(disk_name, "/disk=ATA%u", &drive) == 1) {
    *disk_type = KWFS_DISK_ATA;
    output->Append(kDevicePath, drive);
    PrintDiskName(*output);
    return KWFS_OK;
  }
  if (std::sscanf(disk_name, "/disk=FAT32_%u", &drive) == 1) {
    *disk_type = KWFS_DISK_FAT;
    // The number after "FAT32_" only helps to recognise the form; the output is the text between
    // "&path=[" and "]".
    rc = AppendDelimited(disk_name, "&path=[", ']', output);
    if (rc != KWFS_OK) return rc;
    PrintDiskName(*output);
    return KWFS_OK;
  }
  static constexpr char kStd[] = "/disk=STD";
  if (std::strncmp(disk_name, kStd, sizeof(kStd) - 1) == 0) {
    *disk_type = KWFS_DISK_STD;
    const char* rest = disk_name + sizeof(kStd) - 1;
    // The quote must follow "STD" directly: /disk=STD"/mnt/rec" gives /mnt/rec.
    if (*rest != '"') return KWFS_ERR_PARAM;
    return AppendDelimited(rest, "\"", '"', output);
  }
  // A text of no known form also returns KWFS_OK, with the output and the disk type untouched.
  return KWFS_OK;
}

int32_t KWFSDiskNameBuild(const char* scheme, CKWString* output, const char* host_path, uint32_t disk_type) {
  const int32_t rc = CheckNameArguments(scheme, host_path);
  if (rc != KWFS_OK) return rc;
  if (output == nullptr) return KWFS_ERR_PARAM;

  unsigned drive = 0;
  switch (disk_type) {
    case KWFS_DISK_ATA:
    case KWFS_DISK_FAT:
      // The pattern that prints the device path also scans it, here to get the drive number back.
      if (std::sscanf(host_path, kDevicePath, &drive) != 1) return KWFS_ERR_PARAM;
      output->Append(disk_type == KWFS_DISK_ATA ? "/disk=ATA%u" : "/disk=FAT%u", drive);
      return KWFS_OK;
    case KWFS_DISK_STD: output->Append("/disk=STD\"%s\"", host_path); return KWFS_OK;
    default: return KWFS_ERR_UNSUPPORT;
  }
}

// Creates each level that a separator closes. With "/" as the separator, "/a/b/f.mp4" makes "/a/"
// and "/a/b/"; the text after the last separator is taken as a file name.
int32_t KWFSCreateFolder(const char* path) {
  const char* trimmed = CKWString::TrimL(path);
  if (CKWString::IsEmpty(trimmed)) return KWFS_ERR_PARAM;
  const char* root_end = std::strchr(trimmed, kwplat::kSeparator);
  if (root_end == nullptr) return KWFS_OK;

  // One working copy, cut after each separator in turn.
  char* prefix = CKWString::Clone(trimmed, 0);
  if (prefix == nullptr) return KWFS_ERR_NOMEM;
  int32_t rc = KWFS_OK;
  // Starts past the first separator, because the root it ends is not something to create.
  for (char* sep = std::strchr(prefix + (root_end - trimmed) + 1, kwplat::kSeparator); sep != nullptr;
       sep = std::strchr(sep + 1, kwplat::kSeparator)) {
    // sep[1] is at worst the terminating zero, so the cut stays inside the copy. It must be undone
    // before the next search, which would otherwise stop at the cut.
    const char kept = sep[1];
    sep[1] = '\0';
    const bool made = kwplat::LevelExists(prefix) == 0 || kwplat::MakeDir(prefix) == 0;
    sep[1] = kept;
    if (!made) {
      rc = KWFS_ERR_MKDIR;
      // Leaves the loop rather than the function, so that the copy is freed; levels already made
      // stay.
      break;
    }
  }
  std::free(prefix);
  return rc;
}

bool KWFSFolderIsExist(const char* path) {
  if (CKWString::IsEmpty(CKWString::TrimL(path))) return false;
  return kwplat::Access(path) == 0;
}

int32_t KWFSCheckDiskFull(const char* path) {
  const char* trimmed = CKWString::TrimL(path);
  if (CKWString::IsEmpty(trimmed)) return KWFS_ERR_PARAM;
  const char* sep = std::strchr(trimmed, kwplat::kSeparator);
  if (sep == nullptr) return KWFS_ERR_PARAM;
  char* root = CKWString::Clone(trimmed, static_cast<uint32_t>(sep - trimmed + 1));
  if (root == nullptr) return KWFS_ERR_NOMEM;
  uint64_t free_bytes = 0;
  const bool known = kwplat::FreeBytes(root, trimmed, &free_bytes);
  std::free(root);
  // Free space that cannot be determined does not count as a full disk.
  if (!known) return KWFS_OK;
  constexpr uint64_t kMiB = 1048576;
  // Both sides are cut to whole MiB: 10485759 free bytes count as 9. Free space equal to the limit
  // is not full.
  return free_bytes / kMiB < KWFS_DISK_FULL_BYTES / kMiB ? KWFS_ERR_DISKFULL : KWFS_OK;
}

int32_t KWSATACreate(const char* /*device_path*/, IKWSATADevice** /*device*/) { return KWFS_ERR_UNSUPPORT; }

// Takes ownership: the device is closed and deleted whatever Close returns, so the pointer must
// not be used afterwards.
int32_t KWSATADelete(IKWSATADevice* device) {
  if (device == nullptr) return KWFS_ERR_HANDLE;
  (void)device->Close();
  delete device;
  return KWFS_OK;
}

int32_t KWSATAGetSpace(IKWSATADevice* device, uint64_t* space) {
  if (device == nullptr) return KWFS_ERR_HANDLE;
  if (space == nullptr) return KWFS_ERR_PARAM;
  *space = device->m_space;
  return KWFS_OK;
}

// Only the handle is checked here; the other arguments and the result are the device's own matter.
int32_t KWSATARead(IKWSATADevice* device, uint64_t offset, void* buffer, uint32_t size) {
  if (device == nullptr) return KWFS_ERR_HANDLE;
  return device->Read(offset, buffer, size);
}

int32_t KWSATAWrite(IKWSATADevice* device, uint64_t offset, const void* buffer, uint32_t size) {
  if (device == nullptr) return KWFS_ERR_HANDLE;
  return device->Write(offset, buffer, size);
}
