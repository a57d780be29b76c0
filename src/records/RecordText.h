// RecordText.h
//
// Text pieces shared by the record blocks, the list dumps and the storage
// info reports: the date texts of packed times and birth dates, and the
// Dump() that prints an object's ToString text.
#pragma once

#include <cstddef>

#include <deruze/deruze.h>

struct tag_KWFILETIMEINFO;
struct LOG_ITEM;

namespace kwrec {

enum class TimeText {
  BlankMs,  // "2021/03/04 05:06:07.  5"
  ZeroMs,   // "2021/03/04 05:06:07.005"
  NoMs,     // "2021/03/04 05:06:07"
};

// Room for any date text below, terminator included.
inline constexpr size_t kDateTextSize = 40;

// The fields of a packed time as stored, the year in full.
struct TimeFields {
  int year, month, day, hour, minute, second;
};
TimeFields Unpack(PKTIME v);

// Writes the date text of `v` (and `ms`) in `style` into `out`.
void FormatTime(char (&out)[kDateTextSize], PKTIME v, unsigned ms, TimeText style);
// "2021/03/04", the stored year plus 2000.
void FormatBirth(char (&out)[kDateTextSize], const tag_BIRTHTIME& b);

// The short block of a time-search record (no line of block, type and
// media), printed to the console.
void PrintTimeInfoShort(const tag_KWFILETIMEINFO& rec);
// Appends the line of one log item.
void AppendLogLine(CKWString& out, const LOG_ITEM& item);

// Prints the object's ToString text with "%s\n" (an empty line when it
// holds none). ToString is called through the object, so a derived class's
// override is the one that runs.
template <class T>
void DumpToString(T& obj) {
  CKWString text(0, 5);
  obj.ToString(text);
  KWPrintf("%s\n", text.GetString() ? text.GetString() : "");
}

}  // namespace kwrec
