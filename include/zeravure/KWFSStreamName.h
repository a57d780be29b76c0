// KWFSStreamName.h
//
// Full path names for stored streams. A recorder that stores a live stream
// asks KWFSFileNameBuildLive for the file to write; a client that copies a
// recorded file asks KWFSFileNameBuildFile, given the file's descriptor;
// KWFSFileNameUpdate renews the time stamp of an existing name.
//
//   CKWString name;
//   CKWTime start, end;  // filled by the caller
//   KWFSFileNameBuildLive("rtsp://10.1.2.3:554/live?idc=2&ids=1",
//                         "&pathname=/data/rec&format=mp4&", &start, &end,
//                         &name, nullptr, nullptr);
//   // /data/rec/10.1.2.3-554/10.1.2.3-554_02_01_20200305T140709Z20200305T141709Z.mp4
//
// The builders read a parameter text of key=value items, each found by the
// first occurrence of its literal anywhere in the text:
//   "&pathname="  the folder, up to "&filename=" or the end; required
//   "&filename="  a complete file name, to the end of the text: no host, no
//                 time and no "format=" are needed then
//   "format="     the extension, up to the next "&", which is required;
//                 at most 15 characters: a longer one is refused (KWFS_ERR_PARAM)
//   "type=pic&"   a picture: the times keep their milliseconds
//   "size=", "time=" (live names only) numbers handed back to the caller
//
// The separator of folder levels is '\' on Windows and '/' elsewhere
// (kwplat::kSeparator); the folder always ends with one in the result.
//
// Names made from a URL: the host (or the "cloudid=" value up to the next
// "/", which takes its place) becomes a folder level and the start of the
// name. The base library's URL split drops any user information, and the
// "cloudid=", "idc=", "ids=", "filename=" and "&idx=" items are looked for
// only after it, so no user name or password, nor any part of one, ever
// reaches a file name. Colons, both separators and the
// characters Windows forbids in names (* ? " < > | and control characters)
// become hyphens, so a URL cannot choose other folders; a host or cloud id
// of "." or ".." is refused (KWFS_ERR_PARAM). Ordinary hosts keep their names.
//
// Every function writes into the caller's CKWString, which it empties first;
// an output that is also an input (renewing a name in place) works. On KWFS_ERR_PARAM for
// a missing extension (or an unusable host) the output keeps the folder and
// the parts built so far; on KWFS_ERR_PARAM for a missing argument or "&pathname=" it is
// untouched; on KWFS_ERR_PARAM for an empty folder it is empty. Every function gives KWFS_ERR_NOMEM
// when no memory is left for its working copies.
#pragma once

#include <zeravure/KWExport.h>
#include <deruze/deruze.h>

#include <cstdint>

class CKWFileDesc;

// The longest extension that "format=" may give; a longer one gives KWFS_ERR_PARAM.
inline constexpr int kKWFSMaxExtension = 15;

// Path name of a live stream: folder, host, separator, then
// "<host>_<idc %02d>_<ids %02d>_", the start and end times (ISO 8601 basic
// form, only those given and not empty) and "." with the extension. idc and
// ids are the numbers after "idc=" and "ids=" in the URL, 0 when absent.
// Unless the parameters say "type=pic&", the given times' milliseconds are
// set to 0 first, in the caller's objects too.
// `size_out` and `time_out` (either may be null) get the "size=" and "time="
// numbers of the parameters, 0 when absent or unreadable.
// 0, or KWFS_ERR_PARAM for a null URL, parameter text or output, a missing "&pathname=",
// an empty folder, a missing or over-long "format=" extension or a refused
// host.
ZERAVURE_C_API int32_t KWFSFileNameBuildLive(const char* url, const char* params, CKWTime* start, CKWTime* end,
                                             CKWString* out, uint32_t* size_out, uint32_t* time_out);

// Path name of a recorded file or picture. With "&filename=" in the
// parameters: folder and that name. Else with a save file name in the
// descriptor: folder and that name. Else: folder, host of the descriptor's
// URI (a null URI reads as empty), separator, "<host>_<n + 1 %02d>_" where n
// is the number after "filename=" in the URI (0 when absent), the times, and
// "." with the extension.
// Times: with `start` given, start then `end` (milliseconds set to 0 unless a
// picture); with neither given, the descriptor's own start time as it is,
// then for a picture "_<idx>" when a number follows "&idx=" in the URI,
// else the descriptor's stop time; with only `end` given, `end`.
// 0, or KWFS_ERR_PARAM for a null descriptor, parameter text or output, and the failures
// of KWFSFileNameBuildLive.
ZERAVURE_C_API int32_t KWFSFileNameBuildFile(CKWFileDesc* desc, const char* params, CKWTime* start, CKWTime* end,
                                             CKWString* out);

// Renews the time stamp of a path name: keeps the name up to its last
// separator and, when an underscore follows it, up to the last underscore,
// appends the current UTC time (ISO 8601 basic form, milliseconds 0) and then
// the rest of the name from its first full stop after the kept part, if any.
//   ".../cam_01_20200305T140709Z.mp4" -> ".../cam_01_<now>.mp4"
// 0, or KWFS_ERR_PARAM for a null name or output.
ZERAVURE_C_API int32_t KWFSFileNameUpdate(const char* name, CKWString* out);
