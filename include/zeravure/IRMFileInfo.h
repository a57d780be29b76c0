// IRMFileInfo.h
//
// The file information that callers hand to CKWFSMp4File::Create: the bare
// name of a file found on the storage and its length. The library reads only
// these two members, at fixed places: the name in the second 8-byte slot
// and the length in the fourth (the first holds the virtual-table pointer,
// the third is reserved). Callers with a class of their own keep that layout.
//
//   IRMFileInfo info("C01S02-20200305T140709Z0300S-A.mp4", 1048576);
//   CKWFSMp4File file;
//   bool ok = file.Create(info, 0);
#pragma once

#include <cstdint>

// A file's bare name and length, as a directory walk gives them.
class IRMFileInfo {
 public:
  // Borrows `name`: it must outlive every use of the object.
  IRMFileInfo(const char* name, uint64_t length) : m_pFileName(name), m_reserved(nullptr), m_nFileLength(length) {}
  virtual ~IRMFileInfo() = default;

  const char* m_pFileName;  // bare file name, no folders; borrowed, may be null
  void* m_reserved;         // not read by the library
  uint64_t m_nFileLength;   // file length in bytes
};

static_assert(sizeof(void*) == 8, "the file information slots are 8 bytes");
static_assert(sizeof(IRMFileInfo) == 32, "four 8-byte slots");
