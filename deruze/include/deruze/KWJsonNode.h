// KWJsonNode.h
//
// IKWJsonNode, a JSON object that objects read themselves from and write
// themselves into, one key at a time. Keys keep the order in which they were
// first written, so the text shows the order of the exchanges.
//
//   IKWJsonNode node;                        // {}
//   uint32_t n = 7;
//   node.Exchange("count", n, true);         // {"count":7}
//   CKWString text(0, 5);
//   node.ToString(text);
//
//   IKWJsonNode in;
//   if (in.Parse(text.GetString()) && in.Exchange("count", n, false)) ...
//
// Exchange(key, value, save): `save` true writes the value under `key`
// (replacing what the key held, keeping its place) and returns true; false
// reads it and returns true only when the key is there with a value of the
// right kind and range. On a false result the value is left exactly as it
// was. A null key is refused (false) in both directions. Nothing is thrown.
//
// JSON forms:
//   unsigned integers   numbers; reading refuses negatives, fractions and
//                       values too large for the type
//   byte block          a string of 2 x len lower-case hex digits of the bytes
//                       in memory order; reading refuses any other length or
//                       any other character
//   CKWTime             "2020-03-05T14:07:09.123"; the empty time is "".
//                       Reading also takes the form without ".123" (0 ms);
//                       each field must be in its setter's range
//   text                a string; a null text is written as null. Reading
//                       points the argument at the node's own text (valid
//                       while the node lives and that key is not rewritten);
//                       null reads as a null text
//   set of strings      an array of strings (in the set's order); reading
//                       refuses anything but an array of strings
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include <deruze/DRExport.h>

class CKWString;
class CKWTime;

// A JSON object exchanged key by key; see the forms above.
class DERUZE_API IKWJsonNode {
 public:
  IKWJsonNode();                                         // an empty object
  IKWJsonNode(const IKWJsonNode& other);                 // independent deep copy
  IKWJsonNode(IKWJsonNode&& other) noexcept;             // other is left an empty object
  IKWJsonNode& operator=(const IKWJsonNode& other);      // deep copy; self-assignment changes nothing
  IKWJsonNode& operator=(IKWJsonNode&& other) noexcept;  // takes the value; other is left an empty object
  ~IKWJsonNode();

  // Replaces the node by the object that `text` holds. False, and the node
  // unchanged, for a null text, a parse error, JSON that is not an object,
  // or arrays and objects nested more than 256 deep.
  bool Parse(const char* text);
  // Appends the node as compact JSON text (invalid UTF-8 in texts becomes
  // U+FFFD).
  void ToString(CKWString& out) const;
  // Removes every key.
  void Clear();
  // True when the node holds `key`.
  bool HasKey(const char* key) const;

  // Each writes (`save` true) or reads `key` in the form of its value's type, as
  // described above.
  bool Exchange(const char* key, uint8_t& value, bool save);
  bool Exchange(const char* key, uint16_t& value, bool save);
  bool Exchange(const char* key, uint32_t& value, bool save);
  bool Exchange(const char* key, uint64_t& value, bool save);
  bool Exchange(const char* key, void* p, uint32_t len, bool save);
  bool Exchange(const char* key, CKWTime& value, bool save);
  bool Exchange(const char* key, const char*& value, bool save);
  bool Exchange(const char* key, std::set<std::string>& value, bool save);

  // The node's value, opaque outside the library.
  struct Impl;

 private:
  Impl* m_pImpl;  // null stands for the empty object (a new or moved-from node)
};
