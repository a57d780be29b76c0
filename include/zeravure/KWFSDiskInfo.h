// KWFSDiskInfo.h
//
// CKWFSDiskInfo: what the file system knows about one disk (identity and
// place, state words, block / file / picture counts, space in megabytes, two
// stream words, name and mode texts, start and stop times), with the free
// space it derives, a short form of its name and a text report.
//
//   CKWFSDiskInfo disk;
//   disk.SetName("D:\\Record");
//   disk.SetSpaceTotal(1000); disk.SetSpaceUsed(600); disk.SetSpaceError(100);
//   disk.GetSpaceFree();        // 300
//   disk.GetShortName();        // "Record"
//   CKWString s; disk.GetShortName(s);   // "D:"
//   disk.Dump();                // the report, on the console
//
// Ownership: the name and mode are the object's own heap copies (released
// with free); getters return borrowed pointers, valid until the text is set
// again, cleared or the object goes. Copies own their own texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include <deruze/deruze.h>
#include <zeravure/KWExport.h>

// One disk's numbers, name, mode and times; a plain value object.
class ZERAVURE_API CKWFSDiskInfo : public CKWObject {
 public:
  // The disk's numbers. Callers may read and change every field through
  // GetInfo(); the two stream words are reached only that way.
  struct tag_KWDISKINFO {
    uint32_t type;          // disk type
    uint32_t slot;          // slot the disk sits in
    uint32_t IDD;           // disk number
    uint32_t state;         // state word
    uint32_t access;        // access word
    uint32_t error;         // error word
    uint32_t group;         // disk group
    uint32_t block_number;  // number of index blocks
    uint32_t space_total;   // megabytes
    uint32_t space_error;   // megabytes
    uint32_t space_used;    // megabytes
    uint32_t file_number;   // number of recorded files
    uint32_t pic_number;    // number of pictures
    uint64_t main_stream;   // main stream word
    uint64_t sub_stream;    // sub stream word
  };

  // Every number 0, no texts, empty times.
  CKWFSDiskInfo();
  // An independent copy: own texts, the same numbers and times.
  CKWFSDiskInfo(const CKWFSDiskInfo& other);
  // Takes over every number and time and fresh copies of the texts.
  // Assigning an object to itself changes nothing.
  void operator=(const CKWFSDiskInfo& other);
  virtual ~CKWFSDiskInfo();

  // Prints the ToString report with "%s\n".
  virtual void Dump();
  // Appends the report (head line with the disk number, numbers, name,
  // stream words, times) to `out`. Returns 0.
  virtual int32_t ToString(CKWString& out);

  // Every number 0, texts released, times empty. Returns 0.
  int32_t Clear();

  // Each getter returns its field of the numbers (tag_KWDISKINFO) as stored.
  uint32_t GetType() const { return m_info.type; }
  uint32_t GetSlot() const { return m_info.slot; }
  uint32_t GetIDD() const { return m_info.IDD; }
  uint32_t GetState() const { return m_info.state; }
  uint32_t GetAccess() const { return m_info.access; }
  uint32_t GetError() const { return m_info.error; }
  uint32_t GetGroup() const { return m_info.group; }
  uint32_t GetBlockNum() const { return m_info.block_number; }
  uint32_t GetFileNum() const { return m_info.file_number; }
  uint32_t GetPicNum() const { return m_info.pic_number; }
  uint32_t GetSpaceTotal() const { return m_info.space_total; }
  uint32_t GetSpaceUsed() const { return m_info.space_used; }
  uint32_t GetSpaceError() const { return m_info.space_error; }
  // Total minus used minus error, in unsigned 32-bit arithmetic: when used
  // and error exceed the total the result wraps around, unbounded.
  uint32_t GetSpaceFree() const;

  // The texts, null when none is set.
  const char* GetName() const { return m_name; }
  const char* GetMode() const { return m_mode; }  // the mode text, or null
  // The time members themselves; the caller may change them through these.
  CKWTime* GetTimeStart() { return &m_tmStart; }
  CKWTime* GetTimeStop() { return &m_tmStop; }  // the stop time member
  // The numbers themselves.
  tag_KWDISKINFO& GetInfo() { return m_info; }

  // The name after its last backslash (the whole name without one), "N/A"
  // without a name. Points into the name: valid while the name is.
  const char* GetShortName();
  // Leaves in `out` the name up to and including its first colon ("D:" of
  // "D:\Record"); without a colon, the name after its last backslash (the
  // whole name without one); "N/A" without a name. Always true.
  bool GetShortName(CKWString& out);

  // Each setter stores `v` in the field it names; nothing is checked.
  void SetType(uint32_t v) { m_info.type = v; }
  void SetSlot(uint32_t v) { m_info.slot = v; }
  void SetIDD(uint32_t v) { m_info.IDD = v; }
  void SetState(uint32_t v) { m_info.state = v; }
  void SetAccess(uint32_t v) { m_info.access = v; }
  void SetError(uint32_t v) { m_info.error = v; }
  void SetGroup(uint32_t v) { m_info.group = v; }
  void SetBlockNum(uint32_t v) { m_info.block_number = v; }
  void SetSpaceTotal(uint32_t v) { m_info.space_total = v; }
  void SetSpaceUsed(uint32_t v) { m_info.space_used = v; }
  void SetSpaceError(uint32_t v) { m_info.space_error = v; }
  void SetFileNum(uint32_t v) { m_info.file_number = v; }
  void SetPicNum(uint32_t v) { m_info.pic_number = v; }

  // Replace the text by a copy of `text` (null: no text). The copy is made
  // before the old text is released, so the object's own text, or a part of
  // it such as GetShortName(), may be passed. When no memory is left for the
  // copy the member is left without a text.
  void SetName(const char* text);
  void SetMode(const char* text);  // the same for the mode text
  // Copy the value (packed time and milliseconds) of `t`.
  void SetStartTime(CKWTime& t);
  void SetStopTime(CKWTime& t);  // the same for the stop time

 private:
  tag_KWDISKINFO m_info;
  char* m_name;
  char* m_mode;
  CKWTime m_tmStart;
  CKWTime m_tmStop;
};

static_assert(sizeof(CKWFSDiskInfo::tag_KWDISKINFO) == 72, "disk info numbers layout");
static_assert(offsetof(CKWFSDiskInfo::tag_KWDISKINFO, pic_number) == 48 &&
                  offsetof(CKWFSDiskInfo::tag_KWDISKINFO, main_stream) == 56 &&
                  offsetof(CKWFSDiskInfo::tag_KWDISKINFO, sub_stream) == 64,
              "disk info numbers layout");
