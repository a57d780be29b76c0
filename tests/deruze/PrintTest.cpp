// The console sink: each text arrives whole, and without a sink the texts go
// to standard output.
#include <deruze/KWPrint.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PrintCapture.h"

namespace {

// Keeps each text the sink receives apart, to show that a text arrives whole.
void CollectPieces(const char* text, void* ctx) { static_cast<std::vector<std::string>*>(ctx)->emplace_back(text); }

TEST(Print, SinkReceivesEachTextWhole) {
  std::string big(20000, 'z');
  std::vector<std::string> pieces;
  KWSetPrintSink(CollectPieces, &pieces);
  EXPECT_EQ(KWPrintf("DiskName = %s\n", "A:"), 14);
  EXPECT_EQ(KWPrintf("%s|%d", big.c_str(), 42), 20003);
  EXPECT_EQ(KWPrintf(nullptr), -1);
  KWSetPrintSink(nullptr, nullptr);
  KWPrintf("%s", "");  // after the reset nothing more reaches the sink
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], "DiskName = A:\n");
  EXPECT_EQ(pieces[1], big + "|42");
}

TEST(Print, NullSinkRestoresStandardOutput) {
  {
    PrintCapture capture;
    KWSetPrintSink(nullptr, nullptr);
    testing::internal::CaptureStdout();
    KWPrintf("to stdout %d\n", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout 1\n");
    EXPECT_EQ(capture.text(), "");
  }
}

}  // namespace
