/*
 * Switches the HUD's lights on and off and runs their auto-off countdown. Scripts work through
 * SetProperty and ExeMethod: a property picks the active light, and the commands then act on it or
 * on the whole array. Other code reaches the shared array through a stored handle and names the
 * light it wants. Both routes end in TurnOn and TurnOff, which bind the child nodes on first need,
 * set visibility and load or clear the countdown. Tick then lowers the countdowns and hides lights
 * whose time is up, unless the hold on all lights is active.
 */
#include "interface/IE_HudIndicators.h"

#include <algorithm>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "interface/IE_HudBars.h"
#include "interface/IE_Tools.h"

// The position here is the light's index in slots_ as well, so a reordering renumbers the lights
// for callers that pass an index.
const std::array<const char*, TIndicator::kCount> TIndicator::kNames = {
    "itApproach",        "itShieldOff",      "itShieldOffPermanent",
    "itShieldDismount",  "itArmorOff",       "itArmorOffPermanent",
    "itArmorDismount",   "itFire",           "itCriticalDamageValue",
    "itAutopilot",       "itMessage",        "itDefendMode",
    "itAttackMode",      "itImpact",         "itMissileApproach",
    "itMissileDestroy",  "itMineField",      "itCriticalDamage",
    "itRepair",          "itFreez",          "itSafety",
    "itOnAim",           "itOnGunning",      "itNewMission",
    "itMissionComplete", "itProtectWarning", "itFormation",
    "itCheckFormation"};

namespace {

uint32_t gIndicatorArray = 0;  // handle

}  // namespace

void TIndicator::SetArray(TIndicator* indicator) {
  gIndicatorArray = indicator ? indicator->Handle() : 0;
}

TIndicator* TIndicator::Array() {
  return HandleTo<TIndicator>(gIndicatorArray);
}

bool TIndicator::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardSetProperty("TIndicator", key, value, [&] {
    if (key == "ACTIVEINDICATOR") {
      // An unknown name gives -1 and leaves the previous light active, yet the property still
      // counts as handled.
      const int32_t index = StrToIndicatorType(value);
      if (index >= 0) activeIndex_ = static_cast<uint8_t>(index);
    } else if (key == "AUTOOFFTIME") {
      // Goes to the light chosen by the last ACTIVEINDICATOR, so that property must come first. A
      // countdown already running keeps its old length until the next TurnOn.
      slots_[activeIndex_].autoOffTime = PropertyInt(value);
    } else {
      return false;
    }
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TOpacityNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

bool TIndicator::GetProperty(const std::string& name, std::string& value) {
  if (name == "---") {
    value.clear();
    return true;
  }
  return TOpacityNode::GetProperty(name, value);
}

void TIndicator::ExeMethod(const std::string& command) {
  if (command == "INIT") {
    Init();
  } else if (command == "TURNON") {
    TurnOn(activeIndex_);
  } else if (command == "TURNOFF") {
    TurnOff(activeIndex_);
  } else if (command == "TURNONALL") {
    // The hold stops Tick before any countdown, so the lights stay on whatever their auto-off time
    // is.
    holdAll_ = true;
    setAll(true);
  } else if (command == "TURNOFFALL") {
    holdAll_ = false;
    setAll(false);
  } else if (command == "TESTON") {
    testMode_ = true;
    testIndex_ = 0;
  } else if (command == "TESTOFF") {
    testMode_ = false;
  } else {
    TOpacityNode::ExeMethod(command);
  }
}

void TIndicator::Init() {
  // Set even when children turn out to be missing, so bindOnNeed doesn't repeat the search; only
  // another Init looks again. Auto-off times are kept.
  bound_ = true;
  for (int32_t i = 0; i < kCount; ++i) {
    auto* node = HudChild<TMegaButton>(this, kNames[i], "TIndicator.Init", "TMegaButton");
    slots_[i].node = node ? node->Handle() : 0;
  }
}

void TIndicator::bindOnNeed() {
  if (!bound_) Init();
}

TMegaButton* TIndicator::GetSlotNode(int32_t index) const {
  return index >= 0 && index < kCount ? HandleTo<TMegaButton>(slots_[index].node) : nullptr;
}

void TIndicator::TurnOn(int32_t index) {
  bindOnNeed();
  // Also catches the -1 that TurnOnByName passes on for an unknown name.
  if (index < 0 || index >= kCount) return;
  if (TMegaButton* node = GetSlotNode(index)) node->SetVisible(true);
  // With an auto-off time of 0 this stays 0, which Tick skips, so the light burns until TurnOff.
  slots_[index].remaining = slots_[index].autoOffTime;
}

void TIndicator::TurnOff(int32_t index) {
  bindOnNeed();
  if (index < 0 || index >= kCount) return;
  if (TMegaButton* node = GetSlotNode(index)) node->SetVisible(false);
  slots_[index].remaining = 0;
}

void TIndicator::setAll(bool on) {
  for (int32_t i = 0; i < kCount; ++i) on ? TurnOn(i) : TurnOff(i);
}

void TIndicator::TurnOnByName(const std::string& name) {
  TurnOn(StrToIndicatorType(name));
}

void TIndicator::TurnOffByName(const std::string& name) {
  TurnOff(StrToIndicatorType(name));
}

void TIndicator::ResetAll() {
  holdAll_ = false;
  setAll(false);
}

int32_t TIndicator::StrToIndicatorType(const std::string& name) {
  // The comparison is exact, including upper and lower case.
  for (int32_t i = 0; i < kCount; ++i)
    if (name == kNames[i]) return i;
  gTiTools->Fault("TIndicator.StrToIndicatorType fault: control - " + GetName() + ", value - " + name, 2);
  return -1;
}

void TIndicator::Tick(int32_t ms) {
  TOpacityNode::Tick(ms);
  if (holdAll_) return;
  if (testMode_) {
    testTime_ += ms;
    // The step must be exceeded, not just reached: with ticks of 100 ms the light changes on the
    // sixth, at 600. The surplus is dropped.
    if (testTime_ > kTestStepMs) {
      testTime_ = 0;
      TurnOn(testIndex_);
      TurnOff(previousTestIndex_);
      previousTestIndex_ = testIndex_;
      testIndex_ = testIndex_ + 1 < kCount ? testIndex_ + 1 : 0;
    }
  }
  for (int32_t i = 0; i < kCount; ++i) {
    TSlot& slot = slots_[i];
    if (slot.remaining <= 0) continue;
    // Clamped at 0 so a long tick ends exactly there: 30 left and a tick of 50 gives 0, and the
    // light goes out in this same tick.
    slot.remaining = std::max(slot.remaining - ms, 0);
    if (slot.remaining == 0)
      if (TMegaButton* node = GetSlotNode(i)) node->SetVisible(false);
  }
}

void IE_RegisterHudIndicatorClasses() {
  gClassManager->RegisterClass<TIndicator>("TIndicator");
}
