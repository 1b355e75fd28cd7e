/*
 * Keeps the engine setting in two places: the live value in "p_engine" Cur, and stored_, the value
 * SpeedNorm goes back to after a spell at minimum or maximum. SpeedUp and SpeedDown end matching
 * and start a hold, SpeedMin and SpeedMax start the hold alone, and MatchSpeedTick moves the
 * engine only once the hold has run out. Mouse movement takes a separate path: AddMouseDelta sums
 * it, Tick turns the sums into steering, and ApplyMouseControl passes the latest result to the
 * ship's flight.
 */
#include "interface/IE_ShipController.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/ge_param.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"
#include "game/ge_Player.h"
#include "game/ge_Regime.h"
#include "interface/IE_HudMarkers.h"
#include "physics/PE_AIUnit.h"
#include "physics/PE_PlayerPhysics.h"

// May be null: the game link below and the status engine test it before use.
TShipController* gShipController = nullptr;

namespace {

TGameObjectParam* engineOf(TGameObject* ship) {
  return ship->Param("p_engine");
}

float minSpeed() {
  return gPlayer && gPlayer->PlayerShipMinSpeed() ? gPlayer->PlayerShipMinSpeed()->Value() : 0.0f;
}

// The selection is the player's "selected" link.
TBaseGameObject* selectedObject() {
  return dynamic_cast<TBaseGameObject*>(HudSelectedObject());
}

// A selection need not have physics, so either stage may end in null; a null object simply gives
// null.
BaseAIUnitClass* unitOf(TBaseGameObject* object) {
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(object);
  return scene && scene->Ph() ? dynamic_cast<BaseAIUnitClass*>(scene->Ph()->Target()) : nullptr;
}

}  // namespace

TGameObject* RequirePlayerShip() {
  TGameObject* ship = gPlayer ? gPlayer->GetShip() : nullptr;
  if (!ship) throw std::runtime_error("no player ship");
  return ship;
}

float TShipController::GetSpeedStep() const {
  return engineOf(RequirePlayerShip())->Max()->Value() / 10.0f;
}

// In NORM the step starts from the live value, which matching may have moved away from stored_. In
// the other modes only stored_ moves, and the engine stays put until SpeedNorm. With a maximum of
// 80 a step is 8, so 76 becomes 80, not 84.
void TShipController::SpeedUp() {
  MatchSpeedOff();
  holdCountdown_ = holdTime_;
  TGameObjectParam* engine = engineOf(RequirePlayerShip());
  const float base = mode_ == kModeNorm ? engine->Cur()->Value() : stored_;
  const float next = std::min(base + GetSpeedStep(), engine->Max()->Value());
  if (mode_ == kModeNorm) engine->Cur()->setValue(next);
  stored_ = next;
}

void TShipController::SpeedDown() {
  MatchSpeedOff();
  holdCountdown_ = holdTime_;
  TGameObjectParam* engine = engineOf(RequirePlayerShip());
  const float base = mode_ == kModeNorm ? engine->Cur()->Value() : stored_;
  const float next = std::max(base - GetSpeedStep(), minSpeed());
  if (mode_ == kModeNorm) engine->Cur()->setValue(next);
  stored_ = next;
}

void TShipController::SetSpeed(int32_t percent) {
  if (percent > 100 || percent < 0) {
    ReportError(
        "TShipController.SetSpeed fault: invalid speed value - " + IntToText(percent) + ". Valid range is [0..100]",
        "mhl");
    return;
  }
  TGameObjectParam* engine = engineOf(RequirePlayerShip());
  // Cut to a whole number: 33 percent of a maximum of 80 is 26.4, set as 26. The mode is left as
  // it is.
  const float value = std::trunc(engine->Max()->Value() * static_cast<float>(percent) / 100.0f);
  stored_ = value;
  engine->Cur()->setValue(value);
}

void TShipController::SpeedMin() {
  TGameObjectParam* engine = engineOf(RequirePlayerShip());
  holdCountdown_ = holdTime_;
  // One step, a tenth of the maximum. stored_ is not touched, so SpeedNorm can bring it back.
  engine->Cur()->setValue(GetSpeedStep());
  mode_ = kModeMin;
}

void TShipController::SpeedMax() {
  TGameObjectParam* engine = engineOf(RequirePlayerShip());
  holdCountdown_ = holdTime_;
  engine->Cur()->setValue(engine->Max()->Value());
  mode_ = kModeMax;
}

void TShipController::SpeedNorm() {
  TGameObjectParam* engine = engineOf(RequirePlayerShip());
  mode_ = kModeNorm;
  // While matching, the engine keeps its present value and the next MatchSpeedTick steers on from
  // there, with the rest of the hold dropped.
  if (matching_)
    holdCountdown_ = 0;
  else
    engine->Cur()->setValue(stored_);
}

float TShipController::GetSetSpeed() const {
  if (mode_ != kModeNorm) return stored_;
  return engineOf(RequirePlayerShip())->Cur()->Value();
}

void TShipController::ToggleMatchSpeed() {
  if (matching_)
    MatchSpeedOff();
  else
    MatchSpeedOn();
}

void TShipController::MatchSpeedOn() {
  // The hold ends even without a selection; matching_ then keeps its earlier state.
  holdCountdown_ = 0;
  if (!selectedObject()) return;
  matching_ = true;
  showIcon(TMatchIcon::Shown);
}

void TShipController::MatchSpeedOff() {
  matching_ = false;
  showIcon(TMatchIcon::Hidden);
}

void TShipController::MatchSpeedTick(float dt) {
  if (holdCountdown_ > 0) {
    holdCountdown_ -= static_cast<int32_t>(std::trunc(dt));
    showIcon(TMatchIcon::Flashing);
    return;
  }
  showIcon(TMatchIcon::Shown);
  TGameObject* ship = gPlayer ? gPlayer->GetShip() : nullptr;
  BaseAIUnitClass* own = ship ? unitOf(ship) : nullptr;
  BaseAIUnitClass* target = unitOf(selectedObject());
  if (!own || !target) return;
  const float targetSpeed = target->GetSpeed();
  const float ownSpeed = own->GetSpeed();
  if (std::fabs(targetSpeed - ownSpeed) <= 1.0f) return;
  TGameObjectParam* engine = engineOf(ship);
  // The setting creeps by 0.01 per millisecond: a 20 ms frame moves it by 0.2. The band of 1 above
  // stops it from swinging around the target's speed.
  float next = engine->Cur()->Value() + (ownSpeed < targetSpeed ? dt : -dt) / 100.0f;
  next = std::min(std::max(next, minSpeed()), engine->Max()->Value());
  engine->Cur()->setValue(next);
}

void TShipController::CycleRegime() {
  if (!gPlayer) throw std::runtime_error("no player");
  RequirePlayerShip();
  IPlayerShipRegime* regime = gPlayer->getPShipRegime();
  // Stands for the base regime and for anything unrecognised, null included.
  const char* next = "TPlayerShipAttackRegime";
  if (dynamic_cast<TPlayerShipAttackRegime*>(regime))
    next = "TPlayerShipDefenceRegime";
  else if (dynamic_cast<TPlayerShipDefenceRegime*>(regime))
    next = "TPlayerShipBaseRegime";
  gPlayer->setPShipRegime(next);
}

void TShipController::AddMouseDelta(int32_t dx, int32_t dy) {
  horizontalSum_ += dx;
  verticalSum_ -= dy;
}

void TShipController::Tick(float dt) {
  elapsed_ += static_cast<int32_t>(std::trunc(dt));
  // The steering holds its last value until the window is exceeded. averagingTime_ is at least 1,
  // so the division below never meets 0. A sum of 15 over 45 ms at sensitivity 1.5 gives 0.5.
  if (elapsed_ <= averagingTime_) return;
  const float elapsed = static_cast<float>(elapsed_);
  horizontal_ = std::clamp(static_cast<float>(horizontalSum_) * sensitivity_ / elapsed, -1.0f, 1.0f);
  vertical_ = std::clamp(static_cast<float>(verticalSum_) * sensitivity_ / elapsed, -1.0f, 1.0f);
  elapsed_ = 0;
  horizontalSum_ = 0;
  verticalSum_ = 0;
}

void TShipController::ApplyMouseControl() {
  TGameObject* ship = gPlayer ? gPlayer->GetShip() : nullptr;
  BaseAIUnitClass* unit = ship ? unitOf(ship) : nullptr;
  IPlayerShipPhysics* flight = nullptr;
  if (!unit || !unit->GetPlayerPhysicComponent(flight) || !flight) return;
  flight->SetSteering(horizontal_, vertical_);
}

void TShipController::showIcon(TMatchIcon state) const {
  if (matchIcon) matchIcon(state);
}

void IE_InstallShipControllerGameLinks() {
  gGameLinks.ApplyMouseControl = [] {
    // Read at call time, so the link may be installed before the controller exists.
    if (gShipController) gShipController->ApplyMouseControl();
  };
}
