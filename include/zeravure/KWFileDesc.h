// KWFileDesc.h
//
// CKWFileDesc: the descriptor of a recorded file or picture. Its static
// Exchange gives the recorded file record its JSON form:
//
//   tag_KWFILEAVINFO info = {};
//   IKWJsonNode node;
//   CKWFileDesc::Exchange(info, node, true);   // record -> node
//   CKWString text; node.ToString(text);
//   // {"v":0,"a":0,"w":0,"h":0,"f":0,"len":0,"type":0,"flag":"00000000",
//   //  "tms":"","tme":"","cuid":""}
#pragma once

#include <deruze/deruze.h>
#include <zeravure/KWExport.h>
#include <zeravure/KWFileRecords.h>

class ZERAVURE_API CKWFileDesc {
 public:
  // Writes `info` into `node` (`save` true) or reads `node` into `info`.
  // Keys: "v", "a" (codecs), "w", "h", "f", "len", "type", "flag" (the flag
  // and second flag word as a 4-byte block), "tms", "tme" (start and stop
  // with their milliseconds), "cuid". "id" (the file id as an 8-byte block)
  // is only ever read: when the node holds it, it replaces the record's file
  // id in either direction; the record's file id is never written.
  // On reading, a key the node lacks, or holds with a value of the wrong kind,
  // leaves its fields as they were; a "cuid" is cut to 19 characters and
  // zero-filled to the field's 20 bytes. On writing, at most the 20 CUID
  // bytes are read. Always returns true.
  static bool Exchange(tag_KWFILEAVINFO& info, IKWJsonNode& node, bool save);
};
