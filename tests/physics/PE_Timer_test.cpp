#include "physics/PE_Timer.h"

#include <gtest/gtest.h>

namespace {

TEST(PhysicsTimer, FiresOnceInTheTickThatReachesTheDuration) {
  int fired = 0;
  TPhTimer timer([&] { ++fired; });
  timer.SetDuration(-2.0f);  // its magnitude
  timer.Start();
  const struct {
    float progress;
    int fired;
  } ticks[] = {{0.25f, 0}, {0.5f, 0}, {0.75f, 0}, {1.0f, 1}, {1.0f, 1}};
  for (const auto& t : ticks) {
    timer.Tick(0.5f);
    EXPECT_FLOAT_EQ(timer.Progress(), t.progress);
    EXPECT_EQ(fired, t.fired);
  }
  timer.Start();  // without Reset: at the duration, so the next tick fires at once
  timer.Tick(0.0f);
  EXPECT_EQ(fired, 2);

  timer.Reset();
  timer.Start();
  timer.Tick(3.0f);  // never past the duration
  EXPECT_EQ(timer.Elapsed(), 2.0f);
  EXPECT_EQ(fired, 3);

  TPhTimer zero([&] { ++fired; });
  EXPECT_EQ(zero.Progress(), 0.0f);
  zero.Tick(1.0f);  // stopped
  EXPECT_EQ(fired, 3);
  zero.Start();
  zero.Tick(0.0f);
  EXPECT_EQ(fired, 4);
  EXPECT_EQ(zero.Progress(), 0.0f);
}

}  // namespace
