// A scripted player's eyes and hands in flight, for whole-game tests in a
// child running the program's start-up: what the HUD shows (the markers'
// places and ranges, the lead mark) and the mouse, Space, W and S sent
// through the input layer's scripted backend.
#pragma once

#include <functional>
#include <utility>

#include "platform/PL_WinTypes.h"

namespace vesk_test {

// What a marker shows: its place on the virtual screen (the edge pointer's
// while its object is out of view) and its range readout.
struct Marker {
  bool shown = false;
  bool inView = false;
  int x = 0, y = 0, range = 0;
};

// The selected marker of a HUD layer ("EnemyAHLayer"), and how many of its
// markers show.
Marker SelectedMarker(const char* layerName, int* shown = nullptr);
// The nearest shown marker of a layer.
Marker NearestMarker(const char* layerName);
// The lead mark: where to aim so the bullets meet the selected target.
bool LeadMark(int& x, int& y);
// The crosshair's place on the virtual screen.
int CrosshairX();
int CrosshairY();

// The player's hands: the mouse steers toward a place on the screen (a
// stick: mouse down pulls the nose up), Space fires, W and S set the
// engine. `frame` runs one game frame (a throttle tap needs one).
class PilotHands {
 public:
  explicit PilotHands(std::function<void()> frame) : frame_(std::move(frame)) {}
  // One step's mouse motion toward the place, tuned for 33 ms steps.
  void Steer(int x, int y);
  void Fire(bool on);
  // Engine setting in tenths, stepped a tap every few calls.
  void Throttle(int tenths);
  void Release() { Fire(false); }
  void SetThrottleKnown(int tenths) { throttle_ = tenths; }
  int bursts = 0;

 private:
  std::function<void()> frame_;
  float lastX_ = 0.0f, lastY_ = 0.0f, sumX_ = 0.0f, sumY_ = 0.0f;
  bool firing_ = false;
  int throttle_ = 0;
  int throttleWait_ = 0;
};

}  // namespace vesk_test
