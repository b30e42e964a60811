// DebugTrace: a sink sees every message as formatted; without one, nothing
// reaches standard error unless the setting asks for it.
#include "base/debug_trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/args.h"
#include "tests/support/trace_capture.h"

namespace {

TEST(DebugTraceTest, SinkReceivesEachMessageFormatted) {
  TraceCapture capture;
  DebugTrace("level %u of %s\n", 7u, "a.arc");
  DebugTrace("second\n");
  EXPECT_EQ((std::vector<std::string>{"level 7 of a.arc\n", "second\n"}), capture.Messages());
}

TEST(DebugTraceTest, MessagesAreCutAtOneKibibyte) {
  TraceCapture capture;
  const std::string longText(3000, 'x');
  DebugTrace("%s", longText.c_str());
  ASSERT_EQ(1, capture.Count());
  EXPECT_EQ(std::string(1023, 'x'), capture.Text());
}

TEST(DebugTraceTest, SinkIsRemovedAndRestored) {
  TraceCapture outer;
  {
    TraceCapture inner;  // replaces outer's sink while it lives
  }
  DebugTrace("after\n");
  EXPECT_TRUE(outer.Saw("after\n"));
}

TEST(DebugTraceTest, WithoutASinkNothingReachesStandardError) {
  if (platform::SettingEquals("TESSARC_DEBUG_TRACE", "1")) {
    GTEST_SKIP() << "TESSARC_DEBUG_TRACE=1 asks for the traces";
  }
  const DebugTraceSink previous = SetDebugTraceSink(nullptr);
  testing::internal::CaptureStderr();
  DebugTrace("not for the user\n");
  std::fflush(stderr);
  const std::string written = testing::internal::GetCapturedStderr();
  SetDebugTraceSink(previous);
  EXPECT_EQ("", written);
}

}  // namespace
