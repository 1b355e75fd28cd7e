/*
 * Animates three kinds of HUD node from their ticks. The lock pointer flies in a straight line
 * toward the enemy marker it tracks, or back to the screen centre without one, and on arrival
 * makes the marker's object the player's ship target; while a target is set it just sits on its
 * marker. The clock adds or subtracts the tick's milliseconds and rewrites its label. The noise
 * overlay shows one child per tick and gives its images a common alpha, which a splash holds for a
 * time before the basic level returns.
 */
#include "interface/IE_HudMoving.h"

#include <algorithm>
#include <cmath>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/VectorLib.h"
#include "game/ge_Player.h"
#include "interface/IE_HudMarkers.h"
#include "interface/IE_ImageNodes.h"

namespace {

// Pads to two places, so 5 gives "05" and 12 stays "12".
std::string twoDigits(int32_t value) {
  return (value < 10 ? "0" : "") + IntToText(value);
}

}  // namespace

// ---------------------------------------------------------------------------
// TMovingNode

TMovingNode::TMovingNode() {
  // Resting exactly at the centre is what Track takes as the sign for a fresh start.
  left_ = kCentreX;
  top_ = kCentreY;
}

TEnemyShipHelper* TMovingNode::Tracked() const {
  return HandleTo<TEnemyShipHelper>(trackedHandle_);
}

// Without a live marker the goal is the centre, so a pointer that loses its marker flies home and
// hides there.
D3DXVECTOR3 TMovingNode::targetPoint() const {
  if (TEnemyShipHelper* marker = Tracked())
    return D3DXVECTOR3(static_cast<float>(marker->GetLeft()), static_cast<float>(marker->GetTop()), 0.0f);
  return D3DXVECTOR3(static_cast<float>(kCentreX), static_cast<float>(kCentreY), 0.0f);
}

void TMovingNode::Track(TEnemyShipHelper* marker) {
  TEnemyShipHelper* before = Tracked();
  if (marker == before) return;
  // Set before StartFromCentre, which reads the new goal through targetPoint. A pointer caught
  // elsewhere keeps its place and turns toward the new marker from there.
  trackedHandle_ = marker ? marker->Handle() : 0;
  if (marker && left_ == kCentreX && top_ == kCentreY) StartFromCentre();
  if (!visible_) FadeIn();
}

void TMovingNode::StartFromCentre() {
  position_ = D3DXVECTOR3(static_cast<float>(kCentreX), static_cast<float>(kCentreY), 0.0f);
  const D3DXVECTOR3 target = targetPoint();
  D3DXVECTOR3 toTarget = target - position_;
  // The start lies APPROACHDIST from the marker on the line through the centre, which may be
  // beyond the centre: for a marker at (811, 383) and 511, the length is 300 and the start is
  // (300, 383).
  const float length = Vec3Length(toTarget);
  // A marker at the centre itself gives no direction: the pointer starts on it.
  position_ = length > 0.0f ? target - toTarget * (static_cast<float>(approachDist_) / length) : target;
  if (!visible_) FadeIn();
  ticked_ = true;
  SetLeft(SaturatedTrunc(position_.x));
  SetTop(SaturatedTrunc(position_.y));
}

void TMovingNode::Tick(int32_t ms) {
  TGameObject* ship = gPlayer ? gPlayer->GetShip() : nullptr;
  if (!ship) return;  // nothing to lock for
  TEnemyShipHelper* marker = Tracked();
  const D3DXVECTOR3 target = targetPoint();
  // With a target already set the pointer sticks to the marker without flying, and the base tick
  // is skipped.
  if (gPlayer->getPShipTarget()) {
    position_ = target;
    SetLeft(SaturatedTrunc(position_.x));
    SetTop(SaturatedTrunc(position_.y));
    return;
  }
  SetText("");
  D3DXVECTOR3 toTarget = target - position_;
  const float distance = Vec3Length(toTarget);
  if (distance <= static_cast<float>(minDist_)) {
    // Arrived (a distance of 0 included, whatever MINDIST says).
    if (marker) {
      TEngineObject* object = marker->GetBound() ? marker->GetBound()->GetSelf() : nullptr;
      // Once the target is set, later ticks take the branch above. A marker without an object
      // leaves the pointer visible and waiting.
      if (object && gPlayer->getPShipTarget() != object) {
        gPlayer->setPShipTarget(object);
        SetVisible(false);
      }
    } else {
      SetVisible(false);
    }
  } else {
    ticked_ = true;
    // After StopApproach the pointer backs away from a marker at a fifth of its speed; the way
    // back to the centre is never reversed.
    const float speed = approaching_ || !marker ? speed_ : -0.2f * speed_;
    // Capped at the distance so that a long tick can't overshoot. At SPEED 10 a tick of 100 ms
    // moves 1 pixel, or 0.2 pixels backward when pushed.
    const float step = std::min(distance, speed * static_cast<float>(ms) / 1000.0f);
    // The place is kept in floats, since short ticks move less than a pixel and truncating each
    // time would lose the movement.
    position_ += toTarget * (step / distance);
    SetLeft(SaturatedTrunc(position_.x));
    SetTop(SaturatedTrunc(position_.y));
    TMegaButton::Tick(ms);
  }
  // Ends the push after this one tick; the early returns above leave it pending.
  approaching_ = true;
}

bool TMovingNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardSetProperty("TMovingNode", key, value, [&] {
    if (key == "SPEED")
      speed_ = static_cast<float>(PropertyInt(value));
    else if (key == "MINDIST")
      minDist_ = PropertyInt(value);
    else if (key == "APPROACHDIST")
      approachDist_ = PropertyInt(value);
    else
      return false;
    return true;
  });
  // Keys match in any case; one that isn't handled here goes to the base class under its original
  // spelling.
  if (outcome == TPropertyOutcome::NotOwn) return TMegaButton::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

// ---------------------------------------------------------------------------
// TGameTimer

void TGameTimer::Tick(int32_t ms) {
  // The base tick runs even while paused; only the clock stands still.
  TLabelNode::Tick(ms);
  if (CoreIsPaused()) return;
  if (!countdown_) {
    time_ += ms;
    // 125000 ms shows as "2:05"; minutes aren't wrapped into hours.
    SetText(IntToText(time_ / 60000) + ":" + twoDigits(time_ % 60000 / 1000));
  } else if (time_ > 0) {
    // Counts down to 0, then stops and hides. 65430 ms shows as "1:05.43", the last part being
    // hundredths. At 0 this branch is no longer entered, until SetTime starts it again.
    time_ -= ms;
    if (time_ <= 0)
      StopTimer();
    else
      SetText(IntToText(time_ / 60000) + ":" + twoDigits(time_ % 60000 / 1000) + "." + twoDigits(time_ % 1000 / 10));
  }
}

void TGameTimer::SetTime(int32_t seconds) {
  // Multiplied in 64 bits because 3000000 seconds already make more milliseconds than an int32_t
  // holds.
  time_ = SaturatedInt(int64_t{seconds} * 1000);
  SetVisible(true);
}

void TGameTimer::StopTimer() {
  time_ = 0;
  SetVisible(false);
}

void TGameTimer::CopyTo(TSimpleNode* destination) {
  TLabelNode::CopyTo(destination);
  // The direction is copied here, but not the running time.
  if (auto* copy = dynamic_cast<TGameTimer*>(destination)) copy->countdown_ = countdown_;
}

bool TGameTimer::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardSetProperty("TGameTimer", key, value, [&] {
    if (key == "COUNTDOWN")
      countdown_ = value == "1";
    else if (key == "TIMER")
      SetTime(PropertyInt(value));
    else
      return false;
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TLabelNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

void TGameTimer::ExeMethod(const std::string& command) {
  // Compared as written, unlike property names, so lower case goes to the base class.
  if (command == "STOPTIMER")
    StopTimer();
  else
    TLabelNode::ExeMethod(command);
}

// ---------------------------------------------------------------------------
// TNoiseGenerator

void TNoiseGenerator::SetLevel(int32_t percent) {
  // An unchanged level touches no child, so an image added later keeps its own alpha until the
  // level changes.
  if (percent == noiseLevel_) return;
  noiseLevel_ = percent;
  // Only the alpha is clamped; the level itself is stored and read back as given, so 250 stays 250
  // but draws as 100.
  const int32_t alpha = std::clamp(percent, 0, 100);
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (auto* image = dynamic_cast<TImageNode*>(GetChild(i))) image->SetImageAlpha(alpha);
}

void TNoiseGenerator::Splash() {
  // Caps the level at 100 but doesn't raise it: the level to be held has to be set beforehand. A
  // new splash restarts the full time.
  SetLevel(std::min(100, noiseLevel_));
  splashLeft_ = splashTime_;
}

void TNoiseGenerator::Tick(int32_t ms) {
  TOpacityNode::Tick(ms);
  // Only a splash with a positive SPLASHTIME counts down here and brings the basic level back.
  if (splashLeft_ > 0) {
    splashLeft_ -= ms;
    if (splashLeft_ <= 0) {
      splashLeft_ = 0;
      SetLevel(basicNoiseLevel_);
    }
  }
  const int32_t count = GetChildCount();
  if (count == 0) return;
  // One step per tick, whatever its length: three children run 0, 1, 2, 0. The test with >= also
  // brings the index back into range after children were removed.
  frameIndex_ = frameIndex_ + 1 >= count ? 0 : frameIndex_ + 1;
  for (int32_t i = 0; i < count; ++i)
    if (auto* frame = dynamic_cast<TSensNode*>(GetChild(i))) frame->SetVisible(i == frameIndex_);
}

void TNoiseGenerator::CopyTo(TSimpleNode* destination) {
  TOpacityNode::CopyTo(destination);
  auto* copy = dynamic_cast<TNoiseGenerator*>(destination);
  if (!copy) return;
  copy->basicNoiseLevel_ = basicNoiseLevel_;
  // Goes through SetLevel so that a changed level also reaches the images the copy has by now. A
  // running splash and the frame index aren't copied.
  copy->SetLevel(noiseLevel_);
  copy->splashTime_ = splashTime_;
}

bool TNoiseGenerator::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardSetProperty("TNoiseGenerator", key, value, [&] {
    if (key == "BASICNOISELEVEL")
      basicNoiseLevel_ = PropertyInt(value);
    else if (key == "NOISELEVEL")
      SetLevel(PropertyInt(value));
    else if (key == "SPLASHTIME")
      splashTime_ = PropertyInt(value);
    else
      return false;
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TOpacityNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

bool TNoiseGenerator::GetProperty(const std::string& name, std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardGetProperty("TNoiseGenerator", key, value, [&] {
    if (key == "BASICNOISELEVEL")
      value = IntToText(basicNoiseLevel_);
    else if (key == "NOISELEVEL")
      value = IntToText(noiseLevel_);
    else if (key == "SPLASHTIME")
      value = IntToText(splashTime_);
    else
      return false;
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TOpacityNode::GetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

void TNoiseGenerator::ExeMethod(const std::string& command) {
  if (command == "SPLASH")
    Splash();
  else
    TOpacityNode::ExeMethod(command);
}
