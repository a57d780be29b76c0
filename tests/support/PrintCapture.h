// Captures what KWPrintf prints while the object lives.
#pragma once

#include <string>

#include <deruze/deruze.h>

// The constructor passes this object's address as the sink's context, so copying is deleted; the
// destructor clears the sink rather than restoring an earlier one, so captures must not nest.
class PrintCapture {
 public:
  PrintCapture() { KWSetPrintSink(&PrintCapture::Sink, this); }
  ~PrintCapture() { KWSetPrintSink(nullptr, nullptr); }
  PrintCapture(const PrintCapture&) = delete;
  PrintCapture& operator=(const PrintCapture&) = delete;

  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  static void Sink(const char* text, void* ctx) { static_cast<PrintCapture*>(ctx)->text_ += text; }
  std::string text_;
};
