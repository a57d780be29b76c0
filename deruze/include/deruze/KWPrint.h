// KWPrint.h
//
// Console output of the base library. KWPrintf formats its whole text first
// and then hands it, in one piece, to the print sink, or writes it to standard
// output (flushed) when no sink is set. Texts of any length are printed whole.
//
//   static void Capture(const char* text, void* ctx) { *static_cast<std::string*>(ctx) += text; }
//   std::string out;
//   KWSetPrintSink(Capture, &out);
//   KWPrintf("DiskName = %s\n", name);     // out == "DiskName = ...\n"
//   KWSetPrintSink(nullptr, nullptr);      // back to standard output
#pragma once

#include <deruze/DRExport.h>

// Receives each formatted text whole, zero-terminated; `ctx` is the value
// given to KWSetPrintSink.
typedef void (*KWPRINTSINK)(const char* text, void* ctx);

// Prints the formatted text. Returns the number of characters printed, or -1
// (nothing printed) for a null format, a format error or no memory.
DERUZE_C_API int KWPrintf(const char* fmt, ...) DERUZE_PRINTF(1, 2);

// Sends every later KWPrintf text to `sink` with `ctx`; a null sink restores
// standard output. The setting is global to the process; setting it while
// another thread prints is safe (that text goes to the old or the new sink).
DERUZE_C_API void KWSetPrintSink(KWPRINTSINK sink, void* ctx);
