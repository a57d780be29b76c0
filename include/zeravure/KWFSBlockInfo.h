// KWFSBlockInfo.h
//
// CKWFSBlockInfo: what the file system knows about one index block of a disk
// (magic number, address, types, state words, cluster geometry and use,
// media and event types, counts, used time, CUID text, start and end times),
// printed as an index block report.
//
//   CKWFSBlockInfo block;
//   block.SetID(7, 300);                 // disk 7, block 300
//   block.SetClusterNum(64, 10, 20, 9);
//   block.SetCUID("cam-0001");
//   block.Dump();                        // "<====...IDXBLK(id=300)...>" and the rest
//
// Its nested tag_KWBLOCKINFO is not the storage block record of the same
// name that CKWFSBlockList holds (KWSearchRecords.h).
//
// Ownership: the CUID is the object's own heap copy (released with free);
// GetCUID returns a borrowed pointer. Copies own their own CUID.
#pragma once

#include <cstddef>
#include <cstdint>

#include <deruze/deruze.h>
#include <zeravure/KWExport.h>

// One index block's numbers, times and CUID; a plain value object.
class ZERAVURE_API CKWFSBlockInfo : public CKWObject {
 public:
  // The block's numbers. Callers may read and change every field through
  // GetInfo(); the type is set only that way.
  struct tag_KWBLOCKINFO {
    uint32_t magic;         // magic number
    uint32_t IDD;           // disk number (not in the report)
    uint16_t IDB;           // block number
    uint8_t IDC;            // channel number
    uint8_t IDS;            // stream number
    uint16_t type;          // block type
    uint16_t rec_type;      // record type
    uint32_t state;         // state word
    uint32_t access;        // access word
    uint16_t cluster_num;   // clusters in the block
    uint16_t cluster_used;  // clusters in use
    uint16_t cluster_bits;  // cluster size, as a power of 2
    uint16_t sector_bits;   // sector size, as a power of 2
    uint32_t media_type;    // media type
    uint32_t event_type;    // event type
    uint32_t file_num;      // number of files
    uint32_t frame_num;     // number of frames
    uint32_t event_num;     // number of events
    uint32_t used_time;     // recorded time the block holds
  };

  // Every number 0, no CUID, empty times.
  CKWFSBlockInfo();
  // An independent copy: own CUID, the same numbers and times.
  CKWFSBlockInfo(const CKWFSBlockInfo& other);
  // Takes over every number and time and a fresh copy of the CUID.
  // Assigning an object to itself changes nothing.
  void operator=(const CKWFSBlockInfo& other);
  virtual ~CKWFSBlockInfo();

  // Prints the ToString report with "%s\n".
  virtual void Dump();
  // Appends the index block report to `out` (neither IDD nor the CUID
  // appear in it). Returns 0.
  virtual int32_t ToString(CKWString& out);

  // CUID released, times empty, every number 0.
  void Clear();

  // Each getter returns its field of the numbers (tag_KWBLOCKINFO) as stored.
  uint32_t GetMagic() const { return m_info.magic; }
  uint32_t GetIDD() const { return m_info.IDD; }
  uint32_t GetIDB() const { return m_info.IDB; }
  uint8_t GetIDC() const { return m_info.IDC; }
  uint8_t GetIDS() const { return m_info.IDS; }
  uint16_t GetType() const { return m_info.type; }
  uint16_t GetRecType() const { return m_info.rec_type; }
  uint32_t GetState() const { return m_info.state; }
  uint32_t GetAccess() const { return m_info.access; }
  int32_t GetClusterNum() const { return m_info.cluster_num; }
  int32_t GetClusterUsed() const { return m_info.cluster_used; }
  uint16_t GetClusterBits() const { return m_info.cluster_bits; }
  uint16_t GetSectorBits() const { return m_info.sector_bits; }
  uint32_t GetMediaType() const { return m_info.media_type; }
  uint32_t GetEventType() const { return m_info.event_type; }
  // The file number read as signed: 4294967295 reads back as -1.
  int32_t GetFileNum() const { return (int32_t)m_info.file_num; }
  // Each returns its field of the numbers as stored.
  uint32_t GetFrameNum() const { return m_info.frame_num; }
  uint32_t GetEventNum() const { return m_info.event_num; }
  uint32_t GetUsedTime() const { return m_info.used_time; }
  // The CUID, null when none is set.
  const char* GetCUID() const { return m_cuid; }
  // Copy the value of the start / end time into `t`. Return 0.
  int32_t GetTimeS(CKWTime& t) const;
  int32_t GetTimeE(CKWTime& t) const;
  // The numbers themselves.
  tag_KWBLOCKINFO& GetInfo() { return m_info; }

  // Each setter stores its value(s) in the field(s) it names; nothing is checked.
  void SetMagic(uint32_t v) { m_info.magic = v; }
  void SetState(uint32_t v) { m_info.state = v; }
  void SetAccess(uint32_t v) { m_info.access = v; }
  void SetMediaType(uint32_t v) { m_info.media_type = v; }
  void SetEventType(uint32_t v) { m_info.event_type = v; }
  void SetFileNum(uint32_t v) { m_info.file_num = v; }
  void SetFrameNum(uint32_t v) { m_info.frame_num = v; }
  void SetEventNum(uint32_t v) { m_info.event_num = v; }
  void SetUsedTime(uint32_t v) { m_info.used_time = v; }
  void SetID(uint32_t idd, uint16_t idb) {
    m_info.IDD = idd;
    m_info.IDB = idb;
  }
  void SetStreamID(uint8_t idc, uint8_t ids) {
    m_info.IDC = idc;
    m_info.IDS = ids;
  }
  void SetRecType(uint16_t v) { m_info.rec_type = v; }
  // Cluster number, clusters in use, cluster bits, sector bits.
  void SetClusterNum(uint16_t num, uint16_t used, uint16_t bits, uint16_t sector_bits);
  // Set the start / end time from a packed time (null: empty) and milliseconds.
  void SetTimeS(const PKTIME* t, uint16_t ms);
  void SetTimeE(const PKTIME* t, uint16_t ms);
  // Replaces the CUID by a copy of `text` (null: no CUID); the object's own
  // CUID may be passed. When no memory is left the old CUID stays.
  void SetCUID(const char* text);

 private:
  tag_KWBLOCKINFO m_info;
  char* m_cuid;
  CKWTime m_tmStart;
  CKWTime m_tmEnd;
};

static_assert(sizeof(CKWFSBlockInfo::tag_KWBLOCKINFO) == 56, "block info numbers layout");
static_assert(offsetof(CKWFSBlockInfo::tag_KWBLOCKINFO, IDB) == 8 &&
                  offsetof(CKWFSBlockInfo::tag_KWBLOCKINFO, state) == 16 &&
                  offsetof(CKWFSBlockInfo::tag_KWBLOCKINFO, cluster_num) == 24 &&
                  offsetof(CKWFSBlockInfo::tag_KWBLOCKINFO, media_type) == 32 &&
                  offsetof(CKWFSBlockInfo::tag_KWBLOCKINFO, used_time) == 52,
              "block info numbers layout");
