// KWSearchRecords.h
//
// The plain records that searches over the recorded storage deliver, besides
// the recorded file and picture records of KWFileRecords.h: events, event
// counts, log items, face entries, time spans, smart-analysis files, marks
// and storage blocks. Each type is carried by one typed list
// (KWRecordLists.h), which orders the records by the key named below and
// prints them.
//
// The records are plain data with the platform's natural alignment; their
// layout is shared with the storage engine that fills them and is checked
// below. The library never creates or fills one: it reads the sort key when a
// list inserts a record and the printed fields when it prints it (the time
// list also clears the two masks of its records when it goes). Fields marked
// reserved are never read. Text fields are NUL-terminated within their arrays.
//
//   tag_KWEVT* evt = (tag_KWEVT*)calloc(1, sizeof(tag_KWEVT));
//   evt->IDC = 3;
//   evt->TimeTrigger = packed_time;
//   IKWEventList events;      // owns its records: they must come from malloc
//   events.Add(evt);
#pragma once

#include <cstddef>
#include <cstdint>

#include <deruze/deruze.h>
#include <zeravure/KWFileRecords.h>

// Event record (IKWEventList). Key: TimeTrigger.
struct tag_KWEVT {
  uint16_t IDC;        // channel number
  uint16_t IDS;        // stream number
  uint8_t Record;      // record type
  uint8_t Event;       // event type
  uint8_t Source[2];   // event source codes
  uint16_t IDEvt;      // event number
  uint16_t Times;      // duration in seconds
  PKTIME TimeTrigger;  // trigger time
  uint16_t MSTrigger;  // milliseconds of the trigger time (not printed)
  uint16_t IDFile;     // file number
  uint16_t IDClus;     // cluster number
  uint16_t IDFrame;    // frame number
  uint16_t IDB;        // block number
  uint8_t IDP;         // IDP number, between disk and block
  uint8_t IDD;         // disk number
};

// Number of per-type counts in a count record.
inline constexpr int KWFS_CURRC_TYPES = 21;

// Count record (IKWCurrCList): events per type over a span, for a set of
// channels of one device. Key: StartTime.
struct tag_KWCURRC {
  uint64_t maskchan;              // one bit per channel
  PKTIME StartTime;               // start of the counted span
  PKTIME EndTime;                 // end of the counted span
  int32_t total;                  // total count
  uint8_t unit;                   // counting unit
  uint8_t devtype;                // device type
  uint16_t devid;                 // device number
  int32_t override;               // override count
  int32_t num[KWFS_CURRC_TYPES];  // count of each type 0 to 20
};

// Log item (CKWFSLogList). Key: Time.
struct LOG_ITEM {
  PKTIME Time;       // time of the item
  uint16_t type;     // log type
  uint8_t reserved;  // printed as the line's "data" value, never interpreted
  uint8_t flag;      // log flag
  uint64_t context;  // log context, printed as given
  uint64_t devtype;  // device type
};

// Room of the face entry's identity number text, terminating zero included.
inline constexpr size_t KWFS_FACE_IDNUM_SIZE = 32;

// Face entry (IKWFaceList). Key: Time, the birth date.
struct tag_FACEINFO {
  uint8_t sex;                       // sex code
  uint8_t modestate;                 // mode state
  uint8_t idtype;                    // identity type
  uint8_t reserved;                  // not interpreted
  int32_t idx;                       // index of the entry
  tag_BIRTHTIME Time;                // birth date
  char phonenum[16];                 // telephone number
  char addr[32];                     // address
  char name[64];                     // name of the person
  char city[32];                     // city
  char idnum[KWFS_FACE_IDNUM_SIZE];  // identity document number
};

// Time-search record (CKWFSTimeList). Key: TimeStart.
struct tag_KWFILETIMEINFO {
  uint64_t maskchan[2];  // the two words of a channel mask
  PKTIME TimeStart;      // start of the span
  PKTIME TimeStop;       // end of the span
  int16_t type;          // record type
  int16_t IDB;           // block number
  int32_t media;         // media type
  uint8_t reserved[8];   // not interpreted
  tag_KWMASK mask1;      // cleared, with mask2, when the time list goes
  tag_KWMASK mask2;      // the second mask
};

// Smart-analysis file record (IKWFileSmartList). Its file id is laid out as
// that of the recorded file record. Key: TimeStart.
struct tag_KWFILESMARTINFO {
  tag_KWFILEAVID id;  // where the file lies (IDS is printed as "Stream")
  uint16_t Width;     // picture width
  uint16_t Height;    // picture height
  PKTIME TimeStart;   // start of the file
  PKTIME TimeStop;    // end of the file
  uint16_t MSStart;   // milliseconds of the start
  uint16_t MSStop;    // milliseconds of the end
  uint64_t smart;     // printed in hexadecimal, never interpreted
  uint16_t type;      // file type
  uint8_t CodecV;     // video codec
};

// Mark record (IKWMarkList). Key: Time.
struct tag_KWMARK {
  uint8_t reserved[16];  // not interpreted
  PKTIME Time;           // time of the mark
};

// Storage block record (CKWFSBlockList). Key: Time. Not the structure of the
// same name nested in CKWFSBlockInfo, which describes a whole index block.
struct tag_KWBLOCKINFO {
  PKTIME Time;  // time of the block
};

static_assert(sizeof(tag_KWMASK) == 16, "channel mask inside records");
static_assert(sizeof(tag_BIRTHTIME) == 4, "birth date layout");

static_assert(sizeof(tag_KWEVT) == 28, "event record layout");
static_assert(offsetof(tag_KWEVT, IDS) == 2 && offsetof(tag_KWEVT, Record) == 4 && offsetof(tag_KWEVT, Event) == 5 &&
                  offsetof(tag_KWEVT, Source) == 6 && offsetof(tag_KWEVT, IDEvt) == 8 &&
                  offsetof(tag_KWEVT, Times) == 10 && offsetof(tag_KWEVT, TimeTrigger) == 12 &&
                  offsetof(tag_KWEVT, MSTrigger) == 16 && offsetof(tag_KWEVT, IDFile) == 18 &&
                  offsetof(tag_KWEVT, IDClus) == 20 && offsetof(tag_KWEVT, IDFrame) == 22 &&
                  offsetof(tag_KWEVT, IDB) == 24 && offsetof(tag_KWEVT, IDP) == 26 && offsetof(tag_KWEVT, IDD) == 27,
              "event record layout");

static_assert(sizeof(tag_KWCURRC) == 112, "count record layout");
static_assert(offsetof(tag_KWCURRC, StartTime) == 8 && offsetof(tag_KWCURRC, EndTime) == 12 &&
                  offsetof(tag_KWCURRC, total) == 16 && offsetof(tag_KWCURRC, unit) == 20 &&
                  offsetof(tag_KWCURRC, devtype) == 21 && offsetof(tag_KWCURRC, devid) == 22 &&
                  offsetof(tag_KWCURRC, override) == 24 && offsetof(tag_KWCURRC, num) == 28,
              "count record layout");

static_assert(sizeof(LOG_ITEM) == 24, "log item layout");
static_assert(offsetof(LOG_ITEM, type) == 4 && offsetof(LOG_ITEM, reserved) == 6 && offsetof(LOG_ITEM, flag) == 7 &&
                  offsetof(LOG_ITEM, context) == 8 && offsetof(LOG_ITEM, devtype) == 16,
              "log item layout");

static_assert(sizeof(tag_FACEINFO) == 188, "face entry layout");
static_assert(offsetof(tag_FACEINFO, modestate) == 1 && offsetof(tag_FACEINFO, idtype) == 2 &&
                  offsetof(tag_FACEINFO, idx) == 4 && offsetof(tag_FACEINFO, Time) == 8 &&
                  offsetof(tag_FACEINFO, phonenum) == 12 && offsetof(tag_FACEINFO, addr) == 28 &&
                  offsetof(tag_FACEINFO, name) == 60 && offsetof(tag_FACEINFO, city) == 124 &&
                  offsetof(tag_FACEINFO, idnum) == 156,
              "face entry layout");

static_assert(sizeof(tag_KWFILETIMEINFO) == 72, "time-search record layout");
static_assert(offsetof(tag_KWFILETIMEINFO, TimeStart) == 16 && offsetof(tag_KWFILETIMEINFO, TimeStop) == 20 &&
                  offsetof(tag_KWFILETIMEINFO, type) == 24 && offsetof(tag_KWFILETIMEINFO, IDB) == 26 &&
                  offsetof(tag_KWFILETIMEINFO, media) == 28 && offsetof(tag_KWFILETIMEINFO, reserved) == 32 &&
                  offsetof(tag_KWFILETIMEINFO, mask1) == 40 && offsetof(tag_KWFILETIMEINFO, mask2) == 56,
              "time-search record layout");

static_assert(sizeof(tag_KWFILESMARTINFO) == 40, "smart-analysis file record layout");
static_assert(offsetof(tag_KWFILESMARTINFO, Width) == 8 && offsetof(tag_KWFILESMARTINFO, Height) == 10 &&
                  offsetof(tag_KWFILESMARTINFO, TimeStart) == 12 && offsetof(tag_KWFILESMARTINFO, TimeStop) == 16 &&
                  offsetof(tag_KWFILESMARTINFO, MSStart) == 20 && offsetof(tag_KWFILESMARTINFO, MSStop) == 22 &&
                  offsetof(tag_KWFILESMARTINFO, smart) == 24 && offsetof(tag_KWFILESMARTINFO, type) == 32 &&
                  offsetof(tag_KWFILESMARTINFO, CodecV) == 34,
              "smart-analysis file record layout");

static_assert(offsetof(tag_KWMARK, Time) == 16, "mark record layout");
static_assert(offsetof(tag_KWBLOCKINFO, Time) == 0, "storage block record layout");
