// NameCheck.h
//
// What the tool adds to the library's reading of recording names. The
// library takes the date and time of a name field by field and keeps a field
// it refuses as it was, so "C01S01-20201305T140000Z0600S-T.mp4" (month 13)
// parses with some other month. The tool takes a name as a recording only
// when its start is a real date and time, written as the builders write it.
#pragma once

#include <string>

#include <zeravure/zeravure.h>

namespace kwfs {

// Empty when the date and time in bare name `name` are those of `start` (the
// parsed start time) and a real calendar date; else why not, for people.
std::string TimeProblem(const char* name, const CKWTime& start);

}  // namespace kwfs
