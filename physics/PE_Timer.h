// Physics timer: counts simulated seconds up to a duration and calls its
// owner once when the duration is reached.
#pragma once

#include <functional>

class TPhTimer {
 public:
  using FinishEvent = std::function<void()>;

  explicit TPhTimer(FinishEvent onFinish = {});  // stopped, duration 0

  void SetHandler(FinishEvent onFinish) { c_OnFinish = std::move(onFinish); }
  void SetDuration(float seconds);  // its magnitude; then Reset
  void Reset();                     // elapsed 0, stopped
  void Start() { c_Stopped = false; }
  void Stop() { c_Stopped = true; }
  float Progress() const;  // elapsed / duration; 0 for duration 0
  // Counts dt; in the tick that reaches the duration the count stops there
  // and the event fires, once per run.
  void Tick(float dt);

  float Duration() const { return c_Duration; }
  float Elapsed() const { return c_Elapsed; }
  bool Stopped() const { return c_Stopped; }

 private:
  float c_Duration = 0.0f;
  float c_Elapsed = 0.0f;
  bool c_Stopped = true;
  FinishEvent c_OnFinish;
};
