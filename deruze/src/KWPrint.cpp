// KWPrint.cpp
//
// The console of the base library: KWPrintf formats a whole text and hands
// it to the sink that KWSetPrintSink installed, or to standard output when
// none is. Texts are formatted before the sink is called, so a sink always
// receives a text whole; the sink is read under a lock, so it may be
// changed while other threads print.

#include "DRStdio.h"

#include <deruze/KWPrint.h>
#include <deruze/KWString.h>

#include <mutex>

namespace {

std::mutex g_sinkLock;
KWPRINTSINK g_sink = nullptr;
void* g_sinkCtx = nullptr;

void Emit(const char* text, int length) {
  KWPRINTSINK sink;
  void* ctx;
  {
    std::lock_guard<std::mutex> hold(g_sinkLock);
    sink = g_sink;
    ctx = g_sinkCtx;
  }
  if (sink != nullptr) {
    sink(text, ctx);
    return;
  }
  fwrite(text, 1, static_cast<size_t>(length), stdout);
  fflush(stdout);
}

}  // namespace

int KWPrintf(const char* fmt, ...) {
  if (fmt == nullptr) return -1;
  // Most console lines fit the stack buffer; longer texts are formatted
  // again into a string of their full length.
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  va_copy(again, ap);
  int n = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n >= 0 && static_cast<size_t>(n) < sizeof line) {
    va_end(again);
    Emit(line, n);
    return n;
  }
  CKWString text(nullptr, n > 0 ? n : 5);
  n = n >= 0 ? text.AppendV(fmt, again) : -1;
  va_end(again);
  if (n < 0) return -1;
  Emit(text.GetString() != nullptr ? text.GetString() : "", n);
  return n;
}

void KWSetPrintSink(KWPRINTSINK sink, void* ctx) {
  std::lock_guard<std::mutex> hold(g_sinkLock);
  g_sink = sink;
  g_sinkCtx = sink != nullptr ? ctx : nullptr;
}
