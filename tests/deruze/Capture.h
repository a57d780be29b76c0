// Capture.h: collects what KWPrintf prints while an object of it lives.
#pragma once

#include <deruze/KWPrint.h>

#include <string>
#include <vector>

class PrintCapture {
public:
    PrintCapture() { KWSetPrintSink(&PrintCapture::Sink, this); }
    ~PrintCapture() { KWSetPrintSink(nullptr, nullptr); }
    PrintCapture(const PrintCapture&) = delete;
    PrintCapture& operator=(const PrintCapture&) = delete;

    // Everything printed, and each text as it reached the sink.
    std::string Text() const {
        std::string all;
        for (const std::string& piece : pieces)
            all += piece;
        return all;
    }
    std::vector<std::string> pieces;

private:
    static void Sink(const char* text, void* ctx) { static_cast<PrintCapture*>(ctx)->pieces.emplace_back(text); }
};
