// KWFSDisk.h
//
// Disk names, folder chains, free space and SATA device dispatch.
//
// A kwfs disk is addressed by a disk name that says how the disk is reached:
//
//   "/disk=ATA3"            a physical drive      <-> "\\.\PhysicalDrive3"
//   "/disk=FAT32_0&path=[D:\rec]"  a FAT drive    ->  "D:\rec"
//   "/disk=STD\"D:\rec\""   a folder of the host  <-> "D:\rec"
//
//   CKWString path;
//   uint32_t type = 0;
//   if (KWFSDiskNameParse("kwfs", "/disk=STD\"D:\\rec\"", &path, &type) == KWFS_OK) ...
//
// Text results are appended to the caller's string, which is never cleared
// first; a failing call keeps what it had already appended or stored (the disk
// type is stored as soon as the name's prefix is recognised). The functions
// keep no state and may be called from several threads that share no output
// string or device.
//
// Separators: folder paths use the host's separator, '\' on Windows and '/'
// elsewhere; the root of a path is the text up to its first separator.
#pragma once

#include <cstdint>

#include <deruze/deruze.h>
#include <zeravure/KWExport.h>
#include <zeravure/KWResult.h>

// Disk types of the disk-name functions.
inline constexpr uint32_t KWFS_DISK_STD = 1;  // a folder of the host's file system
inline constexpr uint32_t KWFS_DISK_ATA = 2;  // a physical drive
inline constexpr uint32_t KWFS_DISK_FAT = 5;  // a FAT drive

// Free space below which a volume counts as full: 300 MiB.
inline constexpr uint64_t KWFS_DISK_FULL_BYTES = 314572800ull;

// Parses a disk name of the "kwfs" scheme (any letter case) into the host path
// of the disk, appended to `*output`, and its disk type.
//   0:   parsed; an unrecognised disk name also gives 0, appending nothing and
//        leaving `*disk_type` alone. ATA and FAT32 names print
//        "DiskName = <whole output text>\n" through KWPrintf.
//   KWFS_ERR_PARAM:  scheme or disk name empty, `output` or `disk_type` null, or a FAT32
//        name without "&path=[...]", a STD name without its quoted path.
//   KWFS_ERR_UNSUPPORT: another scheme.
// The built FAT form "/disk=FAT<n>" is not a parsed form: it gives 0 unparsed.
ZERAVURE_C_API int32_t KWFSDiskNameParse(const char* scheme, const char* disk_name, CKWString* output,
                                         uint32_t* disk_type);

// Builds the disk name of a host path and appends it to `*output`.
//   ATA (2) and FAT (5) need a physical-drive device path "\\.\PhysicalDrive<n>"
//   and give "/disk=ATA<n>" and "/disk=FAT<n>"; STD (1) takes any path as it is
//   and gives "/disk=STD\"<path>\"".
//   0; KWFS_ERR_PARAM: scheme or path empty, `output` null, or not a device path;
//   KWFS_ERR_UNSUPPORT: another scheme or another disk type.
ZERAVURE_C_API int32_t KWFSDiskNameBuild(const char* scheme, CKWString* output, const char* host_path,
                                         uint32_t disk_type);

// Creates every missing folder along `path` (leading blanks skipped): each
// text that ends in a separator, after the root, which is never created. The
// part after the last separator is a file name and is left alone; a prefix
// that exists as a file counts as existing.
//   0; KWFS_ERR_PARAM: the path is empty; KWFS_ERR_NOMEM: no memory for the working copy;
//   KWFS_ERR_MKDIR: creating a level failed (the levels made before it stay).
ZERAVURE_C_API int32_t KWFSCreateFolder(const char* path);

// True when `path`, exactly as given (leading blanks and a final separator
// included), names an existing file or folder; false for an empty path (or
// one of blanks only).
ZERAVURE_C_API bool KWFSFolderIsExist(const char* path);

// Tells whether the volume that holds `path` has room for recording.
//   0:   at least 300 MiB free for the caller, or the volume cannot be asked;
//   KWFS_ERR_DISKFULL: less than 300 MiB (counted in whole MiB, rounded down);
//   KWFS_ERR_PARAM:  the path is empty or holds no separator; KWFS_ERR_NOMEM: no memory for the root.
ZERAVURE_C_API int32_t KWFSCheckDiskFull(const char* path);

// A SATA device object. Its implementations live outside this library, which
// only dispatches to them; the virtual slots and the first data member are
// part of the binary interface and keep this order.
class ZERAVURE_API IKWSATADevice {
 public:
  virtual ~IKWSATADevice() = default;  // KWSATADelete destroys through it
  virtual int32_t Reserved() = 0;      // never called by this library
  virtual int32_t Close() = 0;         // closes the device; KWSATADelete calls it first
  // Reads `size` bytes at byte `offset` into `buffer`; the result is the
  // implementation's and is passed on unchanged.
  virtual int32_t Read(uint64_t offset, void* buffer, uint32_t size) = 0;
  virtual int32_t Write(uint64_t offset, const void* buffer, uint32_t size) = 0;  // the same for writing

  uint64_t m_space = 0;  // the device's space in bytes, as the device sets it
};

// This library creates no device objects: always KWFS_ERR_UNSUPPORT, nothing written.
ZERAVURE_C_API int32_t KWSATACreate(const char* device_path, IKWSATADevice** device);

// Closes and destroys the device: 0, or KWFS_ERR_HANDLE for a null device.
ZERAVURE_C_API int32_t KWSATADelete(IKWSATADevice* device);

// Stores the device's m_space in `*space`: 0, or KWFS_ERR_HANDLE for a null device
// (-4 for a null `space`).
ZERAVURE_C_API int32_t KWSATAGetSpace(IKWSATADevice* device, uint64_t* space);

// Pass straight on to the device's Read and Write: their result, or KWFS_ERR_HANDLE for a
// null device.
ZERAVURE_C_API int32_t KWSATARead(IKWSATADevice* device, uint64_t offset, void* buffer, uint32_t size);
ZERAVURE_C_API int32_t KWSATAWrite(IKWSATADevice* device, uint64_t offset, const void* buffer,
                                   uint32_t size);  // the same for Write
