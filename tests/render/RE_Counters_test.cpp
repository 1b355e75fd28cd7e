/*
 * Tests the frame counter, the performance counter that sums time between Start() and Stop() and
 * logs it, and the object that hands out a fixed set of named counters. Start() writes a timestamp
 * into the caller's variable and Stop() takes it back, so the caller holds the start time.
 */
#include "render/RE_Counters.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "core/Logs.h"
#include "platform/PL_System.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(Counters, FrameNumberCounts) {
  static_assert(std::is_same_v<decltype(std::declval<IFrameCounter>().GetFrame()), uint64_t>);
  auto* counter = new RenderFrameCounterClass();
  for (uint64_t i = 0; i < 3; ++i) counter->NextFrame();
  EXPECT_EQ(counter->GetFrame(), 3u);
  counter->Free();
}

TEST(Counters, PerformanceCounterAddsTimeAndLogsCount) {
  vesk_test::ErrorCapture errors;
  gLogProvider = new LogProviderClass();
  auto* counter = new PerfomanceCounterClass("TestPC");
  for (int i = 0; i < 3; ++i) {
    int64_t start = 0;
    counter->Start(start);
    counter->Stop(start);
  }
  EXPECT_GE(counter->GetTime(), 0.0f);
  // Stop without Start counts the whole time since the counter's origin.
  const double sinceOrigin = platform::QueryPerformanceCounter() / 10.0;
  counter->Stop(0);
  EXPECT_GE(counter->GetTime(), 0.9 * sinceOrigin);
  // Must clear the number of stops too: without it the log line would show 7 (three pairs, the
  // single Stop(0) and the three below) instead of 3.
  counter->Reset();
  for (int i = 0; i < 3; ++i) counter->Stop(platform::QueryPerformanceCounter());
  counter->Log();
  const std::vector<std::string> lines = gLogProvider->GetLog()->Lines();
  ASSERT_FALSE(lines.empty());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(lines.back().rfind("  TestPC[3](", 0), 0u) << lines.back();
  EXPECT_NE(lines.back().find("):\t"), std::string::npos);
  counter->Free();
  // The log lines were copied out above, so the provider can go.
  delete gLogProvider;
  gLogProvider = nullptr;
}

TEST(Counters, DebugOpsHandsOutNamedCounters) {
  auto* ops = new DebugOpsClass();
  ASSERT_EQ(ops->Counters().size(), 19u);
  IPerfomanceCounter* counter = nullptr;
  ops->GetGlowPC(counter);
  EXPECT_EQ(static_cast<PerfomanceCounterClass*>(counter)->Name(), "GlowPC");
  ops->GetSoundsPC(counter);
  EXPECT_EQ(static_cast<PerfomanceCounterClass*>(counter)->Name(), "SoundsPC");
  EXPECT_EQ(ops->Counters().back()->Name(), "User11PC");
  ops->Free();
}

}  // namespace
