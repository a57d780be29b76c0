// KWFileRecords.h
//
// The plain records that describe what the storage holds: the file id
// `tag_KWFILEAVID`, which places an item on the storage (disk, IDP number,
// block, channel, stream, file number), the recorded file record
// `tag_KWFILEAVINFO` and the picture record `tag_KWPIC`. Both records open
// with the file id. They are plain data laid out with the platform's natural
// alignment; the layout is part of the interface with the storage engine and
// is checked below. Records belong to whoever allocated them.
//
// The file id also has a 64-bit number form (kept by file descriptors) and a
// text form (written into kwfs URIs):
//
//   tag_KWFILEAVID id = {0x0708, 6, 5, 0x0304, 2, 1};
//   uint64_t n = KWFSFileIDToNumber(id);          // 0x0102030405060708
//   char text[KWFS_FILEID_TEXT_SIZE];
//   KWFSFileIDFormat(id, text, sizeof text);       // "01_02_0304_05_06_0708"
//   tag_KWFILEAVID back;
//   bool ok = KWFSFileIDParse("0a_0B_00ff_01_00_0010", back);  // IDD 10, IDP 11, ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <deruze/deruze.h>
#include <zeravure/KWExport.h>

// File id, 8 bytes. On a little-endian machine its bytes are those of the
// file id number (IDF in the low bits, IDD in the top byte).
struct tag_KWFILEAVID {
  uint16_t IDF;  // file number
  uint8_t IDS;   // stream number, from 0
  uint8_t IDC;   // channel number, from 0
  uint16_t IDB;  // block number
  uint8_t IDP;   // IDP number, between disk and block
  uint8_t IDD;   // disk number
};

// Bit of `tag_KWFILEAVINFO::Flag2` that marks a locked file.
inline constexpr uint16_t KWFS_FLAG2_LOCK = 0x0020;

// Size of the CUID text room, terminating zero included.
inline constexpr size_t KWFS_CUID_SIZE = 20;

// Recorded file record: one recorded audio and video file.
struct tag_KWFILEAVINFO {
  tag_KWFILEAVID id;          // where the file lies
  uint8_t CodecV;             // video codec number
  uint8_t CodecA;             // audio codec number
  uint16_t Width;             // picture width
  uint16_t Height;            // picture height
  uint16_t Freq;              // audio sampling frequency
  PKTIME TimeStart;           // start of the recording
  PKTIME TimeStop;            // end of the recording
  uint16_t MSStart;           // milliseconds of the start time
  uint16_t MSStop;            // milliseconds of the stop time
  uint32_t Length;            // file length
  uint16_t Type;              // record type (one bit; see CKWFSMp4File for letters)
  uint16_t Flag;              // flags of the caller, not interpreted
  uint16_t Flag2;             // KWFS_FLAG2_LOCK; other bits not interpreted
  uint8_t Reserved[12];       // not interpreted
  char CUID[KWFS_CUID_SIZE];  // zero-terminated when shorter than 20 bytes;
                              // the library reads at most these 20 bytes
};

// Picture record: one stored picture. Unlike the recorded file record, the
// milliseconds stand before the packed time.
struct tag_KWPIC {
  tag_KWFILEAVID id;  // where the picture lies
  uint32_t PicID;     // picture id
  uint16_t Width;     // picture width
  uint16_t Height;    // picture height
  uint8_t Codec;      // 3 when filled from a recording file name
  uint16_t Flag;      // not interpreted
  uint16_t Type;      // record type, as in tag_KWFILEAVINFO
  uint16_t MS;        // milliseconds of the picture time
  PKTIME Time;        // when the picture was taken
  uint32_t Length;    // length of the picture data
};

static_assert(sizeof(PKTIME) == 4, "packed time is 32 bits");
static_assert(sizeof(tag_KWFILEAVID) == 8, "file id layout");
static_assert(offsetof(tag_KWFILEAVID, IDF) == 0 && offsetof(tag_KWFILEAVID, IDS) == 2 &&
                  offsetof(tag_KWFILEAVID, IDC) == 3 && offsetof(tag_KWFILEAVID, IDB) == 4 &&
                  offsetof(tag_KWFILEAVID, IDP) == 6 && offsetof(tag_KWFILEAVID, IDD) == 7,
              "file id layout");
static_assert(sizeof(tag_KWFILEAVINFO) == 72, "recorded file record layout");
static_assert(offsetof(tag_KWFILEAVINFO, CodecV) == 8 && offsetof(tag_KWFILEAVINFO, CodecA) == 9 &&
                  offsetof(tag_KWFILEAVINFO, Width) == 10 && offsetof(tag_KWFILEAVINFO, Height) == 12 &&
                  offsetof(tag_KWFILEAVINFO, Freq) == 14 && offsetof(tag_KWFILEAVINFO, TimeStart) == 16 &&
                  offsetof(tag_KWFILEAVINFO, TimeStop) == 20 && offsetof(tag_KWFILEAVINFO, MSStart) == 24 &&
                  offsetof(tag_KWFILEAVINFO, MSStop) == 26 && offsetof(tag_KWFILEAVINFO, Length) == 28 &&
                  offsetof(tag_KWFILEAVINFO, Type) == 32 && offsetof(tag_KWFILEAVINFO, Flag) == 34 &&
                  offsetof(tag_KWFILEAVINFO, Flag2) == 36 && offsetof(tag_KWFILEAVINFO, Reserved) == 38 &&
                  offsetof(tag_KWFILEAVINFO, CUID) == 50,
              "recorded file record layout");
static_assert(sizeof(tag_KWPIC) == 32, "picture record layout");
static_assert(offsetof(tag_KWPIC, PicID) == 8 && offsetof(tag_KWPIC, Width) == 12 &&
                  offsetof(tag_KWPIC, Height) == 14 && offsetof(tag_KWPIC, Codec) == 16 &&
                  offsetof(tag_KWPIC, Flag) == 18 && offsetof(tag_KWPIC, Type) == 20 && offsetof(tag_KWPIC, MS) == 22 &&
                  offsetof(tag_KWPIC, Time) == 24 && offsetof(tag_KWPIC, Length) == 28,
              "picture record layout");

// ---------------------------------------------------------------------------
// File id number: IDD in bits 56-63, IDP 48-55, IDB 32-47, IDC 24-31,
// IDS 16-23, IDF 0-15. On little-endian hosts this is a byte copy.

#if (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || defined(_M_X64)
#define ZERAVURE_FILEID_BYTECOPY 1
#else
#define ZERAVURE_FILEID_BYTECOPY 0
#endif

// The file id as its 64-bit number.
inline uint64_t KWFSFileIDToNumber(const tag_KWFILEAVID& id) {
#if ZERAVURE_FILEID_BYTECOPY
  uint64_t n;
  std::memcpy(&n, &id, sizeof n);
  return n;
#else
  return (uint64_t)id.IDD << 56 | (uint64_t)id.IDP << 48 | (uint64_t)id.IDB << 32 | (uint64_t)id.IDC << 24 |
         (uint64_t)id.IDS << 16 | id.IDF;
#endif
}

// The file id of a 64-bit number; every number gives one.
inline tag_KWFILEAVID KWFSFileIDFromNumber(uint64_t n) {
  tag_KWFILEAVID id;
#if ZERAVURE_FILEID_BYTECOPY
  std::memcpy(&id, &n, sizeof id);
#else
  id.IDD = (uint8_t)(n >> 56);
  id.IDP = (uint8_t)(n >> 48);
  id.IDB = (uint16_t)(n >> 32);
  id.IDC = (uint8_t)(n >> 24);
  id.IDS = (uint8_t)(n >> 16);
  id.IDF = (uint16_t)n;
#endif
  return id;
}

// ---------------------------------------------------------------------------
// File id text: IDD, IDP, IDB, IDC, IDS, IDF as zero-padded lower-case
// hexadecimal numbers joined by underscores.

// The printf pattern of the text; arguments IDD, IDP, IDB, IDC, IDS, IDF.
#define KWFS_FILEID_FORMAT "%02x_%02x_%04x_%02x_%02x_%04x"

// Room for the text and its terminating zero ("01_02_0304_05_06_0708").
inline constexpr size_t KWFS_FILEID_TEXT_SIZE = 22;

// Writes the text of `id` into `out` (room for `size` bytes, always
// terminated when `size` > 0, cut when shorter than KWFS_FILEID_TEXT_SIZE).
// Returns the length of the full text, 21.
ZERAVURE_API int KWFSFileIDFormat(const tag_KWFILEAVID& id, char* out, size_t size);

// Appends the text of `id` to `out`.
ZERAVURE_API void KWFSFileIDAppend(CKWString& out, const tag_KWFILEAVID& id);

// Reads a file id text at the start of `text`: six numbers, each of one up to
// as many hexadecimal digits as the pattern shows (2, 2, 4, 2, 2, 4), in
// either case, separated by single underscores. Only digits count: blanks,
// signs and "0x" are not part of a number. What follows the sixth number is
// not looked at; `*end` (when given) points at it.
// Returns false, with `id` and `*end` untouched, for a null text or when any
// of the six numbers is missing.
ZERAVURE_API bool KWFSFileIDParse(const char* text, tag_KWFILEAVID& id, const char** end = nullptr);
