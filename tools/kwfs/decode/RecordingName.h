// RecordingName.h
//
// The one reading of a file name as a recording, shared by every command
// that takes files from a tree (the scan's collector, export's source
// finder, recover's inputs): the library parses the name, and the tool takes
// it only when the whole bare name is what the builders write for the
// fields parsed (NameCheck.h). Nearly every name on a disk is a video name
// exactly as the builders write it, which is confirmed in fixed steps; any
// other name is built again from its fields and compared.
//
//   CKWFSMp4File f;
//   RecordingName rn;
//   if (ParseRecordingName(name, strlen(name), length, disk, f, rn) && rn.video) f.Setup(&record);
#pragma once

#include <cstddef>
#include <cstdint>

#include <zeravure/zeravure.h>

#include "time/Zone.h"

namespace kwfs {

struct RecordingName {
  int channel = 0, stream = 0;  // from 1, as the names show them (C01 is 1)
  Ms start = 0, end = 0;        // the end never before the start
  bool video = false;           // else a picture
  // A video name exactly as the builders write it: its type letter; 0 for
  // any other name that still passed the full check (and for pictures).
  uint8_t letter = 0;
};

// Reads bare name `name` (`size` bytes) of a file `length` bytes long on
// disk `disk` (from 1). True for a recording or picture name the builders
// write, with `file` holding the library's parse (for Setup and the record
// type) and `out` its fields; false for any other name (`out` then says
// nothing).
bool ParseRecordingName(const char* name, size_t size, uint64_t length, int disk, CKWFSMp4File& file,
                        RecordingName& out);

// Reads bare name `name` (`size` bytes) in fixed steps when it is a video
// name exactly as the builders write it, "C01S02-20200305T140000Z0600S-T.mp4",
// for a time the library holds (2000 to 2063): true with `out` as
// ParseRecordingName gives it, without the library's parse. False for any
// other name, which ParseRecordingName may still take.
bool ParsePlainVideoName(const char* name, size_t size, RecordingName& out);

// The library's record type for a type letter of a name: 1 for T, 2 for A,
// 4 for M, 16 for H, 0 for any other.
int RecordTypeOfLetter(char letter);

// The name the builders give a video file, "C01S02-20200305T140000Z0600S-T.mp4",
// into `o` (kPlainSize bytes, no terminator). False when the fields cannot be
// written so (a channel or stream over 99, a start before 1970 or not on a
// whole second, a length not in whole seconds or over 9999 s).
constexpr size_t kPlainSize = 34;
bool PlainName(char* o, int channel, int stream, Ms start, Ms length, char letter);

// The letter a recording name carries for the library's record type: T
// (timed, 1), A (alarm, 2), M (motion, 4), H (16); N for any other.
char RecordTypeLetter(int rec_type);

// A library time as milliseconds since 1970 UTC.
Ms ToMs(const CKWTime& t);

}  // namespace kwfs
