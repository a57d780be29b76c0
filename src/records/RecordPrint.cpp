// RecordPrint.cpp
//
// The text blocks in which the lists print their records, one KWPrintf per
// line. Every block prints nothing for a null record.
#include <cinttypes>

#include <zeravure/KWRecordLists.h>

#include "records/RecordText.h"

using kwrec::FormatTime;
using kwrec::TimeText;

namespace {

// The head line and the two file id lines that the recorded file and the
// smart-analysis file blocks share, then their codec and size line.
void PrintFileHead(const tag_KWFILEAVID& id, unsigned codec, unsigned width, unsigned height) {
  KWPrintf("<--------------KWFILEAVINFO--------------->\n");
  KWPrintf("\t\tIDC = %d, Stream = %d\n", id.IDC, id.IDS);
  KWPrintf("\t\tIDD = %d, IDP = %d, IDB = %d, IDF = %d\n", id.IDD, id.IDP, id.IDB, id.IDF);
  KWPrintf("\t\tCodecV = %d, Width = %d, Height = %d\n", (int)codec, (int)width, (int)height);
}

// Start with blank-padded, stop with zero-padded milliseconds.
void PrintFileSpan(PKTIME start, unsigned start_ms, PKTIME stop, unsigned stop_ms) {
  char text[kwrec::kDateTextSize];
  FormatTime(text, start, start_ms, TimeText::BlankMs);
  KWPrintf("\t\tTime Start = %s\n", text);
  FormatTime(text, stop, stop_ms, TimeText::ZeroMs);
  KWPrintf("\t\tTime Stop  = %s\n", text);
}

// Lines 1, 2 and, when `full`, 3 of the time-search block, then its span.
void PrintTimeInfo(const tag_KWFILETIMEINFO& rec, bool full) {
  KWPrintf("<--------------KWFILETIMESEARCH--------------->\n");
  KWPrintf("\t\tmaskchan[0] = %" PRIx64 ", maskchan[1] = %" PRIx64 "\n", rec.maskchan[0], rec.maskchan[1]);
  if (full) KWPrintf("\t\tIDB = %d, type = %d, media = %d\n", rec.IDB, rec.type, rec.media);
  char text[kwrec::kDateTextSize];
  FormatTime(text, rec.TimeStart, 0, TimeText::NoMs);
  KWPrintf("\t\tTime Start = %s\n", text);
  FormatTime(text, rec.TimeStop, 0, TimeText::NoMs);
  KWPrintf("\t\tTime Stop  = %s\n", text);
}

}  // namespace

namespace kwrec {

void PrintTimeInfoShort(const tag_KWFILETIMEINFO& rec) { PrintTimeInfo(rec, false); }

// The reserved byte between type and flag is shown as the line's "data".
void AppendLogLine(CKWString& out, const LOG_ITEM& item) {
  CKWTime(&item.Time, 0).ToString(out, true);
  out.Append(" type = %d, flag = 0x%02x, data = 0x%02x,", item.type, item.flag, item.reserved);
  out.Append(" context = 0x%" PRIx64 ", devtype = 0x%" PRIx64 "\n", item.context, item.devtype);
}

}  // namespace kwrec

void IKWFileAVList::Dump(tag_KWFILEAVINFO* rec) {
  if (!rec) return;
  PrintFileHead(rec->id, rec->CodecV, rec->Width, rec->Height);
  KWPrintf("\t\tCodecA = %d, freq = %d\n", rec->CodecA, rec->Freq);
  PrintFileSpan(rec->TimeStart, rec->MSStart, rec->TimeStop, rec->MSStop);
  KWPrintf("\t\tLength = 0x%08x\n", rec->Length);
  KWPrintf("\t\tType = 0x%04x, Flag = 0x%04x\n", rec->Type, rec->Flag);
}

void IKWFileSmartList::Dump(tag_KWFILESMARTINFO* rec) {
  if (!rec) return;
  PrintFileHead(rec->id, rec->CodecV, rec->Width, rec->Height);
  // The line feed before ", smart" is part of the block's established text.
  KWPrintf("\t\ttype = %d\n, smart = 0x%" PRIx64 "\n", rec->type, rec->smart);
  PrintFileSpan(rec->TimeStart, rec->MSStart, rec->TimeStop, rec->MSStop);
}

void IKWFilePICList::Dump(tag_KWPIC* rec) {
  if (!rec) return;
  KWPrintf("<-------------------KWPIC(%u:%u)--------------------------->\n", rec->PicID >> 16, rec->PicID & 0xFFFFu);
  KWPrintf("\t\tIDC = %d, IDS = %d\n", rec->id.IDC, rec->id.IDS);
  KWPrintf("\t\tIDD = %d, IDP = %d, IDB = %d, IDF = %d\n", rec->id.IDD, rec->id.IDP, rec->id.IDB, rec->id.IDF);
  KWPrintf("\t\tWidth = %u, Height = %u\n", (unsigned)rec->Width, (unsigned)rec->Height);
  KWPrintf("\t\tCodec = %u, Flag = 0x%04x, Type = 0x%04x\n", (unsigned)rec->Codec, rec->Flag, rec->Type);
  KWPrintf("\t\tLength = %u\n", rec->Length);
  char text[kwrec::kDateTextSize];
  FormatTime(text, rec->Time, rec->MS, TimeText::BlankMs);
  KWPrintf("\t\tTime  = %s\n", text);
}

void IKWEventList::Dump(tag_KWEVT* rec) {
  if (!rec) return;
  KWPrintf("<===============KWEVT=================>\n");
  KWPrintf("\t\tIDC = %d, IDS = %d, IDB = %d, IDP = %d, IDD = %d\n", rec->IDC, rec->IDS, rec->IDB, rec->IDP, rec->IDD);
  KWPrintf("\t\tIDEvt = %d, IDFile = %d, IDClus = %d, IDFrame = %d\n", rec->IDEvt, rec->IDFile, rec->IDClus,
           rec->IDFrame);
  KWPrintf("\t\tRecord = %d, Event = %d, Source[0] = %d, Source[1] = %d\n", rec->Record, rec->Event, rec->Source[0],
           rec->Source[1]);
  char text[kwrec::kDateTextSize];
  FormatTime(text, rec->TimeTrigger, 0, TimeText::NoMs);
  KWPrintf("\t\tTriggle Time: %s, Times = %d s\n\n", text, rec->Times);
}

void IKWCurrCList::Dump(tag_KWCURRC* rec) {
  if (!rec) return;
  KWPrintf("<===============KWCURRC=================>\n");
  KWPrintf("\t\tmaskchan = 0x%" PRIx64 ", unit = %d, override %d\n", rec->maskchan, rec->unit, rec->override);
  KWPrintf("\t\tdevtype = %d, devid = %d, total = %d\n", rec->devtype, rec->devid, rec->total);
  for (int type = 0; type < KWFS_CURRC_TYPES; ++type)
    if (rec->num[type] != 0) KWPrintf("\t\t type %d,num %d\n", type, rec->num[type]);
  kwrec::TimeFields s = kwrec::Unpack(rec->StartTime);
  kwrec::TimeFields e = kwrec::Unpack(rec->EndTime);
  KWPrintf("StartTime = %04d-%02d-%02d %02d:%02d:%02d, EndTime = %04d-%02d-%02d %02d:%02d:%02d\n\n", s.year, s.month,
           s.day, s.hour, s.minute, s.second, e.year, e.month, e.day, e.hour, e.minute, e.second);
}

// Each text field is printed at most to the end of its array, so a field
// that fills its array without a terminator is cut there.
void IKWFaceList::Dump(tag_FACEINFO* rec) {
  if (!rec) return;
  KWPrintf("<--------------FACEINFO--------------->\n");
  KWPrintf("\t\tidx= %d, name = %.*s\n", rec->idx, (int)sizeof rec->name, rec->name);
  KWPrintf("\t\tidtype = %d, sex = %d, modestate = %d\n", rec->idtype, rec->sex, rec->modestate);
  KWPrintf("\t\tphonenum = %.*s, addr %.*s\n", (int)sizeof rec->phonenum, rec->phonenum, (int)sizeof rec->addr,
           rec->addr);
  KWPrintf("\t\tcity = %.*s, idnum = %.*s\n", (int)sizeof rec->city, rec->city, (int)sizeof rec->idnum, rec->idnum);
  char text[kwrec::kDateTextSize];
  kwrec::FormatBirth(text, rec->Time);
  KWPrintf("\t\tTime  = %s\n", text);
}

void CKWFSTimeList::Dump(tag_KWFILETIMEINFO* rec) {
  if (rec) PrintTimeInfo(*rec, true);
}

void CKWFSBlockList::Dump(tag_KWBLOCKINFO*) {}
