// NameCheck.h
//
// What the tool adds to the library's reading of recording names. The
// library reads a name field by field with a scanner: it takes one-digit
// fields, keeps a date field it refuses as it was (so month 13 parses with
// some other month), and reads the extension only up to white space, so
// "C01S01-20200305T140000Z0600S-T.mp4 (copy)" parses like the file it copies.
// The tool takes a bare name as a recording only when the whole of it is the
// name the builders write for the fields parsed from it:
//
//   CKWFSMp4File f;
//   if (!f.Init(name) || !NameProblem(name, f).empty()) { /* a foreign name */ }
#pragma once

#include <string>

#include <zeravure/zeravure.h>

namespace kwfs {

// Empty when bare name `name`, which `f` parsed (Init or Create gave true),
// is byte for byte the name the builders write for f's fields, with a real
// calendar date and a stop that is not before the start; else why not, for
// people. One-digit channels, durations of fewer than four digits, letters
// other than T, A, M, H and N, an extension not in lower case, a duration in
// a picture's name and any text after the extension all differ from what the
// builders write.
std::string NameProblem(const char* name, CKWFSMp4File& f);

}  // namespace kwfs
