// KWFSMp4File.h
//
// Recording file names. Recorded video lies in mp4 files and pictures in jpg
// files, one folder per day and hour:
//
//   /video/20200305/14/C01S02-20200305T140709Z0300S-A.mp4
//   /pic/20200305/14/C04S01-20200305T140709Z-H.jpg
//
// The name carries the channel and stream (both plus 1), the start date and
// time, for video the duration in seconds, the record type as a letter
// (1 T, 2 A, 4 M, 16 H, any other N) and the kind of file as the extension.
// CKWFSMp4File builds such names from the media records, parses a bare name
// back and fills media records from what it parsed:
//
//   CKWString path;
//   CKWFSMp4File::BuildMp4AVFileName(path, &info, true);
//
//   CKWFSMp4File file;
//   if (file.Init("C01S02-20200305T140709Z0300S-A.mp4")) {
//     tag_KWFILEAVINFO rec = {};
//     file.Setup(&rec);          // IDC 0, IDS 1, times, type 2
//   }
//
// An object is used by one thread at a time; the static builders keep no
// state and may run on several threads with different output strings.
#pragma once

#include <cstdint>

#include <deruze/deruze.h>
#include <zeravure/IRMFileInfo.h>
#include <zeravure/KWExport.h>
#include <zeravure/KWFileRecords.h>
#include <zeravure/KWResult.h>

// One recording file name, parsed or to be built; see KWFSMp4File.h.
class ZERAVURE_API CKWFSMp4File : public CKWObject {
 public:
  // Every member empty: channel, stream and disk number -1, types 0, both
  // times empty, length 0.
  CKWFSMp4File();
  CKWFSMp4File(const CKWFSMp4File& other);             // copies every member
  CKWFSMp4File& operator=(const CKWFSMp4File& other);  // self-assignment changes nothing
  virtual ~CKWFSMp4File();

  // Every member back to its empty value.
  void Clear();

  // Empties the object, parses the bare file name of `info` (Init) and, when
  // that succeeds, takes the file length of `info` and `disk` as the disk
  // number. False when the name does not parse; the object is then empty.
  bool Create(IRMFileInfo& info, int disk);

  // Parses a bare file name in the video pattern
  // "C%02dS%02d-%04d%02d%02dT%02d%02d%02dZ%04dS-%c.<ext>" or, failing that,
  // the picture pattern "C%02dS%02d-%04d%02d%02dT%02d%02d%02dZ-%c.<ext>"
  // (read as the C library's sscanf reads them). The extension alone decides
  // the media type: "mp4" is video, "jpg" a picture, in any letter case; any
  // other extension, of whatever length, is refused. The letters T, A, M, H
  // set the record type; any other letter leaves it as it was. Channel and
  // stream are the name's numbers minus 1; the start time takes the date and
  // time field by field (fields the time refuses stay as they were, and its
  // milliseconds keep their value); the stop time is the start time, plus
  // the duration for a video.
  // False for a null name, a name that fits neither pattern (a folder part, a
  // leading blank, a field with too many digits) or another extension; the
  // object is then unchanged. Never touches the disk number or the length:
  // after Init alone the disk number is -1, and a record set up from it has
  // the file id disk 0xff (Create takes the disk number; see KWFileDesc.h
  // for the fields that give each file its own URI).
  bool Init(const char* name);

  // Stores channel, stream and disk number as given, the record type as
  // 1 << `bit` (0 for a bit number outside 0-15), the media type as the low
  // 16 bits of `media`, and copies both times. Leaves the length. Always true.
  bool Init(int chn, int stream, int disk, int bit, int media, CKWTime& start, CKWTime& stop);

  // Writes IDC, IDS, IDD (low 8 bits of channel, stream, disk number), the
  // length (low 32 bits), start and stop times with their milliseconds and
  // the type; every other field keeps what it held. A null record is ignored.
  void Setup(tag_KWFILEAVINFO* record);

  // Writes IDC, IDS, IDD, the codec 3, the length (low 32 bits), the time
  // and milliseconds of the start time and the type; every other field keeps
  // what it held. A null record is ignored.
  void Setup(tag_KWPIC* record);

  // A new zero-filled recorded file record, filled as Setup does. The caller
  // owns it and releases it with free. Null when memory runs out.
  tag_KWFILEAVINFO* GetKWFileInfo();

  bool IsAvfile();             // media type 1 (mp4)
  bool IsPicFile();            // media type 2 (jpg)
  int GetChn();                // the channel, from 0 (-1 when empty)
  int GetStream();             // the stream, from 0 (-1 when empty)
  int GetRecType();            // the 16-bit record type, zero-extended
  int GetMediaType();          // the 16-bit media type, zero-extended
  void GetTimeSt(CKWTime& t);  // t takes the start time and its milliseconds
  void GetTimeEd(CKWTime& t);  // t takes the stop time and its milliseconds

  // Sets `out` to the path name of a recorded file: with `folder` the folder
  // part "/video/YYYYMMDD/HH/", then the file part with the duration (stop
  // minus start, whole seconds, milliseconds ignored; a negative one is
  // written with its sign). Returns 0, or KWFS_ERR_NULLREC for a null
  // record, leaving `out` as it was. Checks no field.
  static int BuildMp4AVFileName(CKWString& out, tag_KWFILEAVINFO* record, bool folder);

  // The same for a picture: "/pic/YYYYMMDD/HH/" and a file part without
  // duration. Returns 0, or KWFS_ERR_NULLREC for a null record.
  static int BuildMp4JpgFilename(CKWString& out, tag_KWPIC* record, bool folder);

 private:
  int32_t m_nChn;
  int32_t m_nStream;
  int32_t m_nDisk;
  uint16_t m_nRecType;
  uint16_t m_nMediaType;
  CKWTime m_tmStart;
  CKWTime m_tmStop;
  uint64_t m_nLength;
};
