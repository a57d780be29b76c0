// The capture of the libraries' log: pieces joined, repeats collapsed, each
// line kept by the capture of the thread that logged it.
#include <thread>

#include <gtest/gtest.h>

#include "media/MediaLog.h"

extern "C" {
#include <libavutil/log.h>
}

using kwfs::media::InstallMediaLog;
using kwfs::media::LogCapture;

namespace {

// Checks how LogCapture gathers what is sent through av_log: pieces up to a newline form one line,
// equal lines are counted, and the number of lines kept is bounded. Each test calls
// InstallMediaLog first and then constructs a capture, which receives the lines of its own thread
// until it is destroyed or a nested one takes over.
TEST(MediaLog, JoinsPiecesAndCollapsesRepeats) {
  InstallMediaLog();
  LogCapture log;
  av_log(nullptr, AV_LOG_ERROR, "Invalid NAL unit size ");
  av_log(nullptr, AV_LOG_ERROR, "(%d > %d).\n", 9000, 12);
  for (int i = 0; i < 200; ++i) av_log(nullptr, AV_LOG_ERROR, "Error splitting the input into NAL units.\n");
  av_log(nullptr, AV_LOG_WARNING, "a warning\n");
  av_log(nullptr, AV_LOG_INFO, "chatter that is dropped\n");
  ASSERT_EQ(log.Lines().size(), 3u);
  EXPECT_EQ(log.Lines()[0].text, "Invalid NAL unit size (9000 > 12).");
  EXPECT_EQ(log.Lines()[1].repeats, 200);
  EXPECT_TRUE(log.HasErrors());
  // One joined line plus 200 repeats makes 201; the warning is kept as a line but is no error.
  EXPECT_EQ(log.ErrorCount(), 201);
  EXPECT_EQ(log.Summary(),
            "Invalid NAL unit size (9000 > 12).; Error splitting the input into NAL units. (200 times); a warning");
}

TEST(MediaLog, EachThreadKeepsItsOwnLines) {
  InstallMediaLog();
  LogCapture mine;
  std::string theirs;
  std::thread t([&] {
    LogCapture log;
    for (int i = 0; i < 100; ++i) av_log(nullptr, AV_LOG_ERROR, "other file\n");
    theirs = log.Summary();
  });
  for (int i = 0; i < 100; ++i) av_log(nullptr, AV_LOG_ERROR, "this file\n");
  t.join();
  EXPECT_EQ(mine.Summary(), "this file (100 times)");
  EXPECT_EQ(theirs, "other file (100 times)");
}

TEST(MediaLog, BoundsWhatAHostileFileCanLog) {
  InstallMediaLog();
  LogCapture outer;
  {
    LogCapture log;  // nested: takes the lines while it lives
    for (int i = 0; i < 1000; ++i) av_log(nullptr, AV_LOG_ERROR, "line %d\n", i);
    EXPECT_EQ(log.Lines().size(), LogCapture::kMaxLines);
    EXPECT_EQ(log.dropped, 1000 - LogCapture::kMaxLines);
    av_log(nullptr, AV_LOG_ERROR, "no newline");
    // Summary(2) shows two kept lines, then the unfinished text, then the rest: 1000 - 2 = 998,
    // counting both kept and dropped lines.
    EXPECT_EQ(log.Summary(2), "line 0; line 1; no newline; 998 more lines");
  }
  av_log(nullptr, AV_LOG_WARNING, "after\n");
  EXPECT_EQ(outer.Summary(), "after");
}

}  // namespace
