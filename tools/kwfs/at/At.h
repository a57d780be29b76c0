// At.h
//
// `kwfs at`: which recording holds a moment, stream by stream, and how to
// play it from there. The lookup is the library's: every recording name of
// the selected streams becomes a record in the stream's typed list, the list
// a descriptor list, whose descriptors give the files in time order and whose
// merged spans give the nearest footage on either side of a moment that no
// file holds.
//
//   AtQuery q;                    // roots, channels, streams, the moment
//   std::vector<AtStream> found;
//   if (!FindAt(q, found, err)) fail(err);
//   JudgeAt(found);               // verdicts and keyframes (media libraries)
//
// The lookup reads names only; JudgeAt opens each file that holds the
// moment, read-only.
#pragma once

#include <string>
#include <vector>

#include "cli/NumberSet.h"
#include "time/Zone.h"

namespace kwfs {

struct AtQuery {
  std::vector<std::string> roots;
  NumberSet channels, streams;
  Ms at = 0;
};

// A recording of the stream whose named span [start, end) holds the moment.
struct AtFile {
  std::string path;
  Ms start = 0, end = 0;
  char type = 'N';  // the record type letter: T, A, M, H or N
  uint64_t bytes = 0;
  Ms offset = 0;  // of the moment from the file's start
  // Filled by JudgeAt:
  bool judged = false;
  std::string verdict;  // the check's, at its default level
  std::string reason;   // why it is not ok
  double playable_s = 0;
  bool plays = false;  // the moment lies within what plays
  bool have_key = false;
  Ms key_offset = 0;  // the keyframe at or before the moment, from the file's start
};

struct AtStream {
  int channel = 0, stream = 0;
  std::vector<AtFile> files;  // holding the moment, earliest start first (several where files overlap)
  // Without one: the end of the footage before the moment and the start of
  // the footage after it, where there is some.
  bool have_before = false, have_after = false;
  Ms before = 0, after = 0;
};

// The selected streams that have any recording, in channel and stream
// order. False (with `err`) when a root cannot be read.
bool FindAt(const AtQuery& q, std::vector<AtStream>& out, std::string& err);

// Judges every file found (verdict, what plays, the keyframe at or before
// the moment). Defined in the media build only.
void JudgeAt(std::vector<AtStream>& streams);

// `text` quoted for a POSIX shell: in single quotes, or as $'...' with
// escapes when it holds bytes a terminal should not see raw.
std::string ShellQuote(const std::string& text);

// "ffplay -ss 12.400 'PATH'".
std::string PlayCommand(const AtFile& f);

}  // namespace kwfs
