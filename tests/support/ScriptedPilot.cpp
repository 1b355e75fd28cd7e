/*
 * Reads the flight HUD through the desktop's node tree and answers with scripted mouse and key
 * events. The readers look their layer up by name on each call and return an unshown Marker or
 * false when it is absent, so they can be called before the HUD exists. PilotHands keeps its error
 * history, fire state and throttle setting between calls, so one object should serve a whole
 * flight.
 */
#include "tests/support/ScriptedPilot.h"

#include <algorithm>
#include <string>

#include "interface/IE_DeskTop.h"
#include "interface/IE_HudMarkers.h"
#include "interface/IE_Tools.h"
#include "platform/dinput/PL_DInput.h"

namespace vesk_test {

namespace dinput = platform::dinput;

namespace {

constexpr DWORD kW = 17, kS = 31, kSpace = 57;

TSimpleNode* desk(const std::string& name) {
  uint8_t fault = 0;
  return gDeskTop ? gDeskTop->GetChild(fault, name, false) : nullptr;
}

// A null, released, invisible or hidden marker comes back as the default Marker, so callers need
// to test only `shown`.
Marker read(TAHSelector* marker) {
  Marker seen;
  if (!marker || marker->IsReleased() || !marker->GetVisible()) return seen;
  const uint8_t state = marker->GetState();
  if (state == AHS_HIDDEN) return seen;
  seen.shown = true;
  seen.inView = state == AHS_INVIEW || state == AHS_SELECTED;
  seen.x = marker->GetLeft();
  seen.y = marker->GetTop();
  seen.range = marker->GetDistance();
  return seen;
}

}  // namespace

Marker SelectedMarker(const char* layerName, int* shown) {
  Marker selected;
  auto* layer = dynamic_cast<TSensNode*>(desk(layerName));
  if (shown) *shown = 0;
  for (int32_t i = 0; layer && i < layer->GetChildCount(); ++i) {
    auto* marker = dynamic_cast<TAHSelector*>(layer->GetChild(i));
    const Marker seen = read(marker);
    if (!seen.shown) continue;
    if (shown) ++*shown;
    if (marker->IsSelected()) selected = seen;
  }
  return selected;
}

Marker NearestMarker(const char* layerName) {
  Marker nearest;
  auto* layer = dynamic_cast<TSensNode*>(desk(layerName));
  for (int32_t i = 0; layer && i < layer->GetChildCount(); ++i) {
    const Marker seen = read(dynamic_cast<TAHSelector*>(layer->GetChild(i)));
    // The strict comparison keeps the earlier child when two ranges are equal.
    if (seen.shown && (!nearest.shown || seen.range < nearest.range)) nearest = seen;
  }
  return nearest;
}

bool LeadMark(int& x, int& y) {
  auto* mark = dynamic_cast<TRectNode*>(desk("Deflection"));
  if (!mark || !mark->GetVisible()) return false;
  x = mark->GetLeft() + mark->GetWidth() / 2;
  y = mark->GetTop() + mark->GetHeight() / 2;
  return true;
}

int CrosshairX() {
  return TAHSelector::kCentreX;
}

int CrosshairY() {
  return TAHSelector::kCentreY;
}

void PilotHands::Steer(int x, int y) {
  const float ex = float(x - CrosshairX()), ey = float(y - CrosshairY());
  // Proportional with a damping of the error's change and a fading sum
  // that takes up a moving target's lag, in mouse counts.
  sumX_ = 0.9f * sumX_ + ex;
  sumY_ = 0.9f * sumY_ + ey;
  // From rest, an error of 100 gives -(12 + 30 + 2) = -44, clamped to -40. The same error on the
  // next call has no change term and a sum of 190, so it gives -15.8, cut to -15.
  const float dx = -(0.12f * ex + 0.3f * (ex - lastX_) + 0.02f * sumX_);
  const float dy = -(0.12f * ey + 0.3f * (ey - lastY_) + 0.02f * sumY_);
  lastX_ = ex;
  lastY_ = ey;
  dinput::ScriptMouseMotion(int(std::clamp(dx, -40.0f, 40.0f)), int(std::clamp(dy, -40.0f, 40.0f)));
}

void PilotHands::Fire(bool on) {
  if (on != firing_) dinput::ScriptKey(kSpace, on);
  // Counts changes from off to on, so holding fire over many calls is one burst.
  if (on && !firing_) ++bursts;
  firing_ = on;
}

void PilotHands::Throttle(int tenths) {
  // The wait is counted before the comparison, so at least three calls separate two taps.
  if (++throttleWait_ < 3 || tenths == throttle_) return;
  throttleWait_ = 0;
  const DWORD key = tenths > throttle_ ? kW : kS;
  dinput::ScriptKey(key, true);
  frame_();
  dinput::ScriptKey(key, false);
  throttle_ += tenths > throttle_ ? 1 : -1;
}

}  // namespace vesk_test
