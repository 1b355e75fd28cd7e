/*
 * Counts elapsed time only while running; setting a duration also resets and stops the timer, so
 * Start must come after SetDuration.
 */
#include "physics/PE_Timer.h"

#include <cmath>

TPhTimer::TPhTimer(FinishEvent onFinish) : c_OnFinish(std::move(onFinish)) {
  Reset();
}

void TPhTimer::SetDuration(float seconds) {
  c_Duration = std::fabs(seconds);
  Reset();
}

void TPhTimer::Reset() {
  c_Elapsed = 0.0f;
  c_Stopped = true;
}

float TPhTimer::Progress() const {
  return c_Duration == 0.0f ? 0.0f : c_Elapsed / c_Duration;
}

void TPhTimer::Tick(float dt) {
  if (c_Stopped) return;
  c_Elapsed += dt;
  if (c_Elapsed < c_Duration) return;
  c_Elapsed = c_Duration;
  // Stopped before the call, so the handler can Reset and Start the timer again.
  c_Stopped = true;
  if (c_OnFinish) c_OnFinish();
}
