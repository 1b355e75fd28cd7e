/*
 * Copies the state of the player's ship and its selected target into HUD nodes, indicators and
 * sounds. Init resolves the nodes by name into handles, and Tick checks that these still live
 * before the update methods use them without further tests. Tick then compares shield, armour and
 * durability with the values of the previous frame, lets UpdateShipInfo store the new ones and
 * redraw, and ends by filling or hiding the target panel. The bars serve as memory too: their old
 * values show when a shield or armour has just failed.
 */
#include "interface/IE_StatusEngine.h"

#include <algorithm>
#include <cmath>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ge_param.h"
#include "core/ge_root.h"
#include "game/ge_GameObject.h"
#include "game/ge_Player.h"
#include "game/ge_Regime.h"
#include "game/ge_SceneObject.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_Hud.h"
#include "interface/IE_HudBars.h"
#include "interface/IE_HudIndicators.h"
#include "interface/IE_HudMarkers.h"
#include "interface/IE_HudMoving.h"
#include "interface/IE_ShipController.h"
#include "interface/IE_ViewportNodes.h"
#include "models/CM_GameOps.h"
#include "physics/PE_AIUnit.h"
#include "sound/SE_Script.h"

// In the order of TNode: Init stores the handle of name i in buttons_[i], and node() reads it back
// by enum value. A name out of place would make every use of that entry drive the wrong node.
const char* const TStatusEngine::kButtonNames[kButtonCount] = {
    "KillMessage",   "Deflection",    "p_back_icon",  "sp_icon",           "ap_icon",
    "dp_icon",       "sp_label",      "ap_label",     "dp_label",          "itCriticalDamageValue",
    "Overheat",      "MachSpeedIcon", "P_SpeedValue", "P_PowerValue",      "TargetAnimationPanel",
    "EnemyShipInfo", "ShipName",      "SpeedValue",   "RangeValue",        "bar_Energy",
    "panel_Energy",  "MaxEnergy",     "bar_Speed",    "point_Speed",       "point_MaxSpeed",
    "cur_MaxSpeed",  "MaxSpeed",      "MinSpeed",     "ForsageTransporant"};

namespace {

// In the order of TBar, and the next table in that of TTargetBar, for the same reason.
constexpr const char* kBarNames[] = {"sp_bar", "ap_bar", "dp_bar"};
constexpr const char* kTargetBarNames[] = {"TargetDurabilityBar", "TargetArmorBar", "TargetShieldBar"};
// Reported when the target has a render unit but no physical unit; the text below is for a missing
// render unit on either ship.
constexpr const char* kEnemyInfoFault = "Какая-то лажа при вызове TStatusEngine.UpdateEnemyShipInfo";
constexpr const char* kEnemyInfoAV = "TStatusEngine.UpdateEnemyShipInfo: AV (added by kelm)";

// v / max, 0 without a maximum: the panels take values in 0..1.
float fraction(float value, float max) {
  return max > 0.0f ? value / max : 0.0f;
}

// The icon formulas pass 100 when a value stands above its maximum, so the result is held to whole
// percents from 0 to 100.
int32_t alphaPercent(double value) {
  return std::clamp(SaturatedTrunc(value), 0, 100);
}

// A missing child, or one of another class, reads as 0, which the warnings take as "nothing
// there".
int32_t intParam(TGameObject* ship, const char* name) {
  auto* param = dynamic_cast<TGameObjectIntParam*>(ship->FindChild(name));
  return param ? param->Value() : 0;
}

BaseAIUnitClass* physicsOf(TBaseRenderUnit* unit) {
  IRenderUnitPhysics* physics = nullptr;
  if (!unit || !unit->GetBPU(physics)) return nullptr;
  return dynamic_cast<BaseAIUnitClass*>(physics);
}

// Rounds to nearest, halves away from zero: 99.5 shows as 100. The other figures on the panels are
// truncated instead.
std::string roundedText(float value) {
  return IntToText(SaturatedInt(std::llround(static_cast<double>(value))));
}

void runCommand(const std::string& command) {
  if (gLuaMachine) gLuaMachine->RunCommand(command);
}

}  // namespace

// Can be run again: the engine counts as unbound until every node is found. A missing node does
// not end the search, so the remaining ones are still looked up and the per-ship state is reset in
// either case.
void TStatusEngine::Init(TDeskTop& desk) {
  bound_ = false;
  bool complete = true;
  auto handleOf = [&complete](TSimpleNode* node) {
    complete = complete && node;
    return node ? node->Handle() : 0u;
  };
  for (int32_t i = 0; i < kButtonCount; ++i) buttons_[i] = handleOf(UploadChild<TMegaButton>(desk, kButtonNames[i]));
  for (int32_t i = 0; i < kBarCount; ++i) bars_[i] = handleOf(UploadChild<TActiveHelperBar>(desk, kBarNames[i]));
  for (int32_t i = 0; i < kTargetBarCount; ++i)
    targetBars_[i] = handleOf(UploadChild<TAHObjParamBar>(desk, kTargetBarNames[i]));
  viewport_ = handleOf(UploadChild<TViewportNode>(desk, "TargetViewport"));
  lockPointer_ = handleOf(UploadChild<TMovingNode>(desk, "RocketLockAnimPointer"));
  fire_ = criticalAlarm_ = false;
  // With zeros here the first Tick sees no loss and starts no flash for a ship whose values are
  // not negative.
  lastShield_ = lastArmor_ = lastDurability_ = 0.0f;
  hitFlashTime_ = 0;
  for (bool& hit : hits_) hit = false;
  lastTarget_ = 0;
  if (!complete) return;
  // Full bars give UpdateShipInfo a previous value to fall from: a ship that starts with its
  // armour at 0 still lights "itArmorOff" once.
  for (int32_t i = 0; i < kBarCount; ++i) bar(static_cast<TBar>(i))->SetBarValue(1.0f);
  node(PBackIcon)->SetImageAlpha(70);
  bound_ = true;
}

// The handle is resolved at every call, here and in the accessors below, so a deleted node gives
// null instead of a stale pointer. Callers that do not test the result depend on the nodesAlive
// check in Tick.
TMegaButton* TStatusEngine::node(TNode which) const {
  return HandleTo<TMegaButton>(buttons_[which]);
}
TActiveHelperBar* TStatusEngine::bar(TBar which) const {
  return HandleTo<TActiveHelperBar>(bars_[which]);
}
TAHObjParamBar* TStatusEngine::targetBar(TTargetBar which) const {
  return HandleTo<TAHObjParamBar>(targetBars_[which]);
}
TViewportNode* TStatusEngine::viewport() const {
  return HandleTo<TViewportNode>(viewport_);
}
TMovingNode* TStatusEngine::LockPointer() const {
  return HandleTo<TMovingNode>(lockPointer_);
}

// The height falls linearly with the value while the left edge moves by its square, which bends
// the scale. With a gauge image 200 by 200, value 1 lands at top 0, left 45, and value 0.5 at top
// 100, left 0.25 * 80 + 45 = 65.
void TStatusEngine::place(TMegaButton* target, float value) const {
  TMegaButton* gauge = node(BarEnergy);
  if (!target || !gauge) return;
  const double rest = 1.0 - value;
  target->SetTop(SaturatedTrunc(rest * gauge->GetImageHeight()));
  target->SetLeft(SaturatedTrunc(rest * rest * 80.0 + gauge->GetImageWidth() - 155));
}

void TStatusEngine::setIndicator(const char* name, bool on) const {
  TIndicator* indicators = IE_Hud()->IndicatorArray();
  if (!indicators) return;
  if (on)
    indicators->TurnOnByName(name);
  else
    indicators->TurnOffByName(name);
}

// Only the background is dimmed here. The three icons get their normal alpha back from
// UpdateShipInfo, which skips an icon as long as its hit flag is set.
void TStatusEngine::endHitFlash() {
  hitFlashTime_ = 0;
  for (bool& hit : hits_) hit = false;
  if (TMegaButton* back = node(PBackIcon)) back->SetImageAlpha(70);
}

// Restarts the full time on each hit, so steady damage keeps the background lit without a gap.
void TStatusEngine::startHitFlash() {
  hitFlashTime_ = kHitFlashMs;
  if (TMegaButton* back = node(PBackIcon)) back->SetImageAlpha(100);
}

// The lock pointer is left out on purpose of the check: its loss does not stop the engine, and
// HideEnemyShipInfo tests it for null.
bool TStatusEngine::nodesAlive() const {
  for (uint32_t handle : buttons_)
    if (!HandleTo<TMegaButton>(handle)) return false;
  for (uint32_t handle : bars_)
    if (!HandleTo<TActiveHelperBar>(handle)) return false;
  for (uint32_t handle : targetBars_)
    if (!HandleTo<TAHObjParamBar>(handle)) return false;
  return viewport() != nullptr;
}

void TStatusEngine::Tick(int32_t ms) {
  TGameObject* ship = bound_ && gPlayer ? gPlayer->GetShip() : nullptr;
  if (!ship) return;
  if (!nodesAlive()) {
    // A script deleted a panel node since Upload: the engine stops, told once.
    bound_ = false;
    ReportError("TStatusEngine.Tick fault: a status panel node was deleted, the status engine stops", "m");
    return;
  }
  lastFrameMs_ = static_cast<float>(ms);
  if (hitFlashTime_ > 0) {
    hitFlashTime_ -= ms;
    if (hitFlashTime_ <= 0) endHitFlash();
  }
  // Must come before UpdateShipInfo, which overwrites the stored values. A shield going from 100
  // to 90 is a hit in this frame; 90 is then stored, and the next frame compares 90 with 90 and
  // sees none.
  hits_[0] = ship->Cur("shield") < lastShield_;
  hits_[1] = ship->Cur("armor") < lastArmor_;
  hits_[2] = ship->Cur("durability") < lastDurability_;
  const TNode icons[3] = {SpIcon, ApIcon, DpIcon};
  for (int32_t i = 0; i < 3; ++i)
    if (hits_[i])
      if (TMegaButton* icon = node(icons[i])) icon->SetImageAlpha(100);
  if (hits_[0] || hits_[1] || hits_[2]) startHitFlash();
  UpdateShipInfo();
  // The player's "selected" link; without the panel the lock pointer was
  // called back every frame.
  auto* selected = dynamic_cast<TBaseGameSceneObject*>(HudSelectedObject());
  if (selected && selected->SOClass()->Value() == SOCLASS_SHIP)
    UpdateEnemyShipInfo();
  else
    HideEnemyShipInfo();
}

void TStatusEngine::UpdateShipInfo() {
  TGameObject* ship = bound_ && gPlayer ? gPlayer->GetShip() : nullptr;
  if (!ship) return;
  TGameObjectParam* shield = ship->Param("shield");
  TGameObjectParam* armor = ship->Param("armor");
  TGameObjectParam* durability = ship->Param("durability");
  const float shieldMax = shield->Max()->Value();
  const float armorMax = armor->Max()->Value();
  const float durabilityMax = durability->Max()->Value();
  // Negative values count as 0, which also lets the armour test below compare with exactly 0.
  lastShield_ = std::max(shield->Cur()->Value(), 0.0f);
  lastArmor_ = std::max(armor->Cur()->Value(), 0.0f);
  lastDurability_ = std::max(durability->Cur()->Value(), 0.0f);
  const float d = fraction(lastDurability_, durabilityMax);

  float s = 0.0f;
  // A maximum below 1 means that no shield is mounted. The "off" warning is then cleared, since it
  // applies only to a shield that could be up.
  if (shieldMax < 1.0f) {
    setIndicator("itShieldDismount", true);
    setIndicator("itShieldOffPermanent", false);
  } else {
    setIndicator("itShieldDismount", false);
    s = lastShield_ / shieldMax;
    // The bar still holds the previous frame's fraction, so this fires only on the way down. With
    // a maximum of 200, a drop from 24 to 18 takes the fraction from 0.12 to 0.09 and lights it
    // once, while the permanent indicator stays on as long as the fraction is below 0.1.
    if (s < 0.1f && bar(SpBar)->GetBarValue() >= 0.1f) setIndicator("itShieldOff", true);
    setIndicator("itShieldOffPermanent", s < 0.1f);
  }
  float a = 0.0f;
  if (armorMax < 1.0f) {
    setIndicator("itArmorDismount", true);
    setIndicator("itArmorOffPermanent", false);
  } else {
    setIndicator("itArmorDismount", false);
    a = lastArmor_ / armorMax;
    // The same test on the change as for the shield, but armour counts as off only at exactly 0.
    if (a == 0.0f && bar(ApBar)->GetBarValue() != 0.0f) setIndicator("itArmorOff", true);
    setIndicator("itArmorOffPermanent", a == 0.0f);
  }
  // The bars are written after the tests above, which need their old values; set earlier, they
  // would hide every change.
  bar(ApBar)->SetBarValue(a);
  bar(SpBar)->SetBarValue(s);
  bar(DpBar)->SetBarValue(d);

  // Not a number (every maximum 0) or out of range reads as whole.
  // In double, so 70 % of the whole shows as 70, not 69.
  double integrity = (static_cast<double>(lastShield_) + lastArmor_ + lastDurability_) /
                     (static_cast<double>(durabilityMax) + shieldMax + armorMax);
  // Written as a negated range test because each comparison with a NaN is false; testing for
  // "below 0 or above 1" would let it through.
  if (!(integrity >= 0.0 && integrity <= 1.0)) integrity = 1.0;

  // An absolute limit of 30 points, whatever the maximum, unlike the half-way mark used in
  // warnings.
  const bool critical = lastDurability_ < 30.0f;
  // Acts only when the state changes, so the sound is started once on entering the critical range
  // and stopped once on leaving it.
  if (critical != criticalAlarm_) {
    criticalAlarm_ = critical;
    const std::string sound = script_GetString("i_sound.event_critical_damage");
    if (critical)
      PlayInterfaceSound(sound);
    else
      StopInterfaceSound(sound);
  }

  // An icon just hit keeps the 100 that Tick gave it. Otherwise alpha follows the remaining share,
  // from 5 up to 80 for the shield and up to 100 for the other two: half a shield gives 42.5, cut
  // to 42.
  if (!hits_[0]) node(SpIcon)->SetImageAlpha(alphaPercent((fraction(lastShield_, shieldMax) * 0.75 + 0.05) * 100.0));
  if (!hits_[1]) node(ApIcon)->SetImageAlpha(alphaPercent((fraction(lastArmor_, armorMax) * 0.95 + 0.05) * 100.0));
  if (!hits_[2]) node(DpIcon)->SetImageAlpha(alphaPercent((d * 0.95 + 0.05) * 100.0));
  node(SpLabel)->SetText(IntToText(SaturatedTrunc(lastShield_)));
  node(ApLabel)->SetText(IntToText(SaturatedTrunc(lastArmor_)));
  node(DpLabel)->SetText(IntToText(SaturatedTrunc(lastDurability_)));
  node(CriticalDamageValue)->SetText(IntToText(SaturatedTrunc(integrity * 100.0)) + "%");

  // Speed gauge: the needle, the engine setting and its limit.
  const int32_t speedHeight = node(BarSpeed)->GetImageHeight();
  BaseAIUnitClass* unit = physicsOf(ship->GetBRU());
  // Without a physical unit the speed texts and the needle keep what they last showed, while the
  // setting and limit marks below are still updated.
  const float maxSpeed = unit ? unit->GetMaxSpeed() : 0.0f;
  if (unit) {
    const float speed = unit->GetSpeed();
    node(PSpeedValue)->SetText(roundedText(speed));
    const float f = std::min(fraction(speed, maxSpeed), 1.0f);
    // The bar is clipped from the top: at 0.75 of the top speed and a height of 200, the upper 50
    // rows are hidden.
    node(BarSpeed)->SetClipTop(SaturatedTrunc((1.0 - f) * speedHeight));
    place(node(PSpeedValue), f);
  }
  // The engine setting is read as a percentage of the scale. In the minimum and maximum modes
  // GetSetSpeed returns the stored setting, so the mark shows where SpeedNorm would return to.
  const float setting = gShipController ? gShipController->GetSetSpeed() / 100.0f : 0.0f;
  // A setting of 75 on a scale 200 high gives 50, and the mark is the strip from 50 to 54.
  const int32_t settingTop = SaturatedTrunc((1.0 - setting) * speedHeight);
  node(PointSpeed)->SetClipTop(settingTop);
  node(PointSpeed)->SetClipBottom(settingTop + 4);
  const float minSpeed = gPlayer->PlayerShipMinSpeed() ? gPlayer->PlayerShipMinSpeed()->Value() : 0.0f;
  if (unit) {
    node(MaxSpeed)->SetText(IntToText(SaturatedTrunc(maxSpeed)));
    node(MinSpeed)->SetText(IntToText(SaturatedTrunc(maxSpeed * minSpeed / 100.0)));
  }
  place(node(MinSpeed), minSpeed / 100.0f);
  // The engine's own maximum may lie below 100, and the mark shows that ceiling. With 75 and a top
  // speed of 400 the text reads 300.
  const float engineMax = ship->Param("p_engine")->Max()->Value();
  const float limit = engineMax / 100.0f;
  const int32_t limitTop = SaturatedTrunc((1.0 - limit) * speedHeight);
  node(PointMaxSpeed)->SetClipTop(limitTop);
  node(PointMaxSpeed)->SetClipBottom(limitTop + 4);
  place(node(CurMaxSpeed), limit);
  if (unit) node(CurMaxSpeed)->SetText(IntToText(SaturatedTrunc(engineMax * maxSpeed / 100.0)));
  node(ForsageTransporant)->SetVisible(ship->IsForsage()->Value() != 0);

  // Energy gauge: the heat left before overheating.
  TGameObjectParam* temperature = ship->Param("temperature");
  const float heatMax = temperature->Max()->Value();
  const float heat = temperature->Cur()->Value();
  // Capped at 1 so that heat above the maximum cannot push the clip and the text past the end of
  // the gauge.
  const float t = std::min(fraction(heat, heatMax), 1.0f);
  const bool overheated = ship->Overheat()->Value() == 1;
  TMegaButton* energy = node(BarEnergy);
  node(Overheat)->SetVisible(overheated);
  energy->SetImageColor(overheated ? node(Overheat)->GetToggleOnTextColor() : node(PanelEnergy)->GetImageColor());
  const int32_t energyHeight = energy->GetImageHeight();
  // Heat eats the bar from the top: heat 50 of 200 on a height of 200 hides 50 rows, and the text
  // reads 150.
  energy->SetClipTop(SaturatedTrunc(t * energyHeight));
  TMegaButton* power = node(PPowerValue);
  power->SetText(IntToText(SaturatedTrunc(heatMax - heat)));
  node(MaxEnergy)->SetText(IntToText(SaturatedTrunc(heatMax)));
  power->SetTop(SaturatedTrunc(t * energyHeight));
  // Has its own curve, not that of place(): here the text moves left from the image's right edge
  // as heat grows, by 20 at half heat and by 80 at full.
  power->SetLeft(SaturatedTrunc(energy->GetImageWidth() - static_cast<double>(t) * t * 80.0));

  warnings(ship);
  regimeIndicators();
}

// Runs once per UpdateShipInfo and mixes two kinds of warning: states, switched on and off to
// follow a parameter, and events, lit when something happens and not switched off here.
void TStatusEngine::warnings(TGameObject* ship) {
  const bool burning = ship->RunningDamageFx() > 0;
  // Lit only when the fire starts; fire_ remembers the state so that a burning ship does not light
  // it again each frame.
  if (burning != fire_) {
    fire_ = burning;
    if (burning) setIndicator("itFire", true);
  }
  if (TGameEvent* collision = ship->EventNamed("onCollision"); collision && collision->Fired()) {
    // The fired mark stays until reset, so without this one collision would be announced in every
    // following frame.
    collision->ResetFired();
    setIndicator("itImpact", true);
    runCommand("play_ex(i_sound.event_collision)");
  }
  if (intParam(ship, "targetedRocket") != 0) {
    setIndicator("itMissileApproach", true);
    runCommand("play_ex(i_sound.event_incoming_missile)");
    auto* rockets = dynamic_cast<TSmartList*>(ship->FindChild("targetedRocketList"));
    TBaseRenderUnit* shipUnit = ship->GetBRU();
    // Stands for "none measured yet". Ranges are held at 0 or more, so it cannot be mistaken for a
    // real one.
    int32_t nearest = -1;
    int32_t cursor = 0;
    TEngineObject* rocket = nullptr;
    if (rockets) rockets->IterStart(cursor);
    while (rockets && rockets->IterNextObject(cursor, rocket)) {
      TBaseRenderUnit* unit = GetBRUOf(rocket);
      // Entries without a render unit cannot be measured and are passed over, so the nearest of
      // the others is still found.
      if (!unit || !shipUnit) continue;
      const int32_t range = std::max(0, GetHexRange(unit, shipUnit));
      if (nearest < 0 || range < nearest) nearest = range;
    }
    // No rocket with a unit to measure: nothing to show.
    if (nearest >= 0) runCommand("showDistanceToRocket(" + LuaQuote(FloatToFixed2(nearest / 1000.0)) + ")");
  } else {
    setIndicator("itMissileApproach", false);
  }
  if (intParam(ship, "targetedMines") != 0) {
    setIndicator("itMineField", true);
    runCommand("play_ex(i_sound.event_mine_field)");
  } else {
    setIndicator("itMineField", false);
  }
  setIndicator("itRepair", intParam(ship, "repairedCount") != 0);
  setIndicator("itFreez", intParam(ship, "coolingCount") != 0);

  // One attacker is enough, so the walk ends at the first entry that is not null.
  bool aimed = false;
  if (auto* targeted = dynamic_cast<TSmartList*>(ship->FindChild("targeted"))) {
    int32_t cursor = 0;
    TEngineObject* attacker = nullptr;
    targeted->IterStart(cursor);
    while (!aimed && targeted->IterNextObject(cursor, attacker)) aimed = attacker != nullptr;
  }
  setIndicator("itOnAim", aimed);
  if (aimed) runCommand("play_ex(i_sound.event_on_aim)");

  if (TGameObjectIntParam* bullets = gPlayer->TargetedBullets(); bullets && bullets->Value() > 0) {
    // The count is used up here, so the indicator is lit again only after new bullets have been
    // counted.
    bullets->setValue(0);
    setIndicator("itOnGunning", true);
  }

  // Picks by order, not by damage: the first of shield, armour and durability that has a maximum.
  // A shield at 40 of 100 gives 0.4 and raises the warning even with full armour, and a full
  // shield keeps it off whatever lies beneath.
  TGameObjectParam* worst = ship->Param("durability");
  for (const char* name : {"shield", "armor", "durability"}) {
    TGameObjectParam* param = ship->Param(name);
    if (param->Max()->Value() > 0.0f) {
      worst = param;
      break;
    }
  }
  if (fraction(worst->Cur()->Value(), worst->Max()->Value()) < 0.5f) {
    setIndicator("itCriticalDamage", true);
    runCommand("play_ex(i_sound.event_critical_damage)");
  } else {
    setIndicator("itCriticalDamage", false);
  }
}

// The base regime leaves both flags false and so turns both indicators off. An unknown or null
// regime is reported, and the indicators stay as they were.
void TStatusEngine::regimeIndicators() {
  IPlayerShipRegime* regime = gPlayer->getPShipRegime();
  bool attack = false;
  bool defence = false;
  if (dynamic_cast<TPlayerShipAttackRegime*>(regime)) {
    attack = true;
  } else if (dynamic_cast<TPlayerShipDefenceRegime*>(regime)) {
    defence = true;
  } else if (!dynamic_cast<TPlayerShipBaseRegime*>(regime)) {
    ReportError("TStatusEngine.UpdateShipInfo fault: unknow value of Player.getPShipRegime.getRegimeClass", "mhl");
    return;
  }
  setIndicator("itDefendMode", defence);
  setIndicator("itAttackMode", attack);
}

// Works in stages, each needing more of the target: first its render unit, then its physical unit,
// last a projected aim point. The panel is shown before these checks, so an early return leaves it
// visible with the earlier contents of the later stages.
void TStatusEngine::UpdateEnemyShipInfo() {
  if (!bound_ || !gPlayer) return;
  node(EnemyShipInfo)->SetVisible(true);
  node(TargetAnimationPanel)->SetVisible(false);
  node(TargetAnimationPanel)->SetTicked(false);
  auto* target = dynamic_cast<TGameObject*>(HudSelectedObject());
  TGameObject* ship = gPlayer->GetShip();
  TBaseRenderUnit* targetUnit = target ? target->GetBRU() : nullptr;
  TBaseRenderUnit* shipUnit = ship ? ship->GetBRU() : nullptr;
  // What would be a memory fault reading the target is reported as one.
  if (!targetUnit || !shipUnit) {
    ReportError(kEnemyInfoAV, "mhl");
    return;
  }
  // A kill message belongs to the previous target, so it goes when another handle is selected and
  // stays while the same one remains.
  if (target->Handle() != lastTarget_) {
    node(KillMessage)->SetVisible(false);
    lastTarget_ = target->Handle();
  }
  node(ShipName)->SetText(HudObjectText(target, "name"));
  targetBar(TargetDurabilityBar)->SetBarValue(HudParamFraction(target->Param("durability")));
  targetBar(TargetArmorBar)->SetBarValue(HudParamFraction(target->Param("armor")));
  targetBar(TargetShieldBar)->SetBarValue(HudParamFraction(target->Param("shield")));
  // The model is assigned only when it differs from the one shown, not afresh in each frame.
  TViewportNode* view = viewport();
  // Visible first: the content's unit takes the node's visibility.
  view->SetVisible(true);
  // The model was preloaded with the ship; the flag makes it a ship view.
  if (view->GetContent() != target->Spacemodel()->Value())
    view->SetProperty("VIEWPORTSHIP", target->Spacemodel()->Value());

  BaseAIUnitClass* unit = physicsOf(targetUnit);
  // Name, bars and model are already up to date here; speed, range and the lead mark need the
  // physical unit.
  if (!unit) {
    ReportError(kEnemyInfoFault, "mhl");
    return;
  }
  const float speed = unit->GetSpeed();
  node(SpeedValue)->SetText(roundedText(speed));
  // Matching steps in the HUD's tick, while its icon shows.
  const int32_t range = std::max(0, GetHexRange(targetUnit, shipUnit));
  node(RangeValue)->SetText(IntToText(range));

  // Stays false unless the whole chain of interfaces below delivers a projection, so a gap
  // anywhere hides the mark.
  bool showLead = false;
  int32_t x = 0;
  int32_t y = 0;
  IGameInterface* game = nullptr;
  targetUnit->GetGameInterface(game);
  ITargetOps* ops = nullptr;
  if (game) game->GetTargetOps(ops);
  IScreenProjection* lead = nullptr;
  if (ops) ops->GetAimPointOnScreen(shipUnit, lead);
  if (lead) {
    D3DXVECTOR4 clip{};
    D3DXVECTOR3 screen{};
    lead->ProjectToScreen(&clip, &screen, nullptr, nullptr, nullptr);
    // Projected pixels are brought back to the layout's units, in which nodes are placed: with
    // gScaleX 1.25, pixel 800 becomes 640.
    x = SaturatedInt(std::llround(screen.x / gScaleX));
    y = SaturatedInt(std::llround(screen.y / gScaleY));
    // A point behind the eye projects mirrored onto the screen: no mark.
    showLead = ShowsDeflection(range, SaturatedInt(std::llround(static_cast<double>(speed))), x, y, clip.w > 0.0f,
                               PlayerAttitudeToward(ship, target));
  }
  TMegaButton* deflection = node(Deflection);
  deflection->SetVisible(showLead);
  if (showLead) {
    // Centres the mark on the point: a node 32 wide at x 500 starts at 484.
    deflection->SetLeft(x - deflection->GetWidth() / 2);
    deflection->SetTop(y - deflection->GetHeight() / 2);
  }
}

// All limits are exclusive: range 4999 passes and 5000 does not, and a point on the screen's
// border is refused. The speed arrives rounded, so a target drifting at 0.4 counts as standing
// still.
bool TStatusEngine::ShowsDeflection(int32_t range, int32_t speed, int32_t x, int32_t y, bool ahead, int32_t attitude) {
  return ahead && range < kDeflectionRange && speed != 0 && x > 0 && x < 1023 && y > 0 && y < 767 && attitude < 50;
}

// Tick calls this in every frame without a ship selected, so it must be harmless to repeat. The
// kill message is left alone and can outlast the selection of the ship it was shown for.
void TStatusEngine::HideEnemyShipInfo() {
  if (!bound_) return;
  node(EnemyShipInfo)->SetVisible(false);
  node(TargetAnimationPanel)->SetVisible(true);
  node(TargetAnimationPanel)->SetTicked(true);
  viewport()->SetVisible(false);
  node(Deflection)->SetVisible(false);
  if (TMovingNode* pointer = LockPointer()) pointer->Track(nullptr);
}

// Matching is stopped even when the panel is unbound, as it does not depend on any node.
void TStatusEngine::ShowKillMessage() {
  if (TMegaButton* message = bound_ ? node(KillMessage) : nullptr) message->SetVisible(true);
  if (gShipController) gShipController->MatchSpeedOff();
}

// Here and in the three methods below the node is tested as well as bound_, because a script may
// delete it between two Ticks. Visibility and flashing are separate: flashing does not show a
// hidden icon by itself.
void TStatusEngine::ShowMatchSpeedIcon() {
  if (TMegaButton* icon = bound_ ? node(MachSpeedIcon) : nullptr) icon->SetVisible(true);
}
void TStatusEngine::HideMatchSpeedIcon() {
  if (TMegaButton* icon = bound_ ? node(MachSpeedIcon) : nullptr) icon->SetVisible(false);
}
void TStatusEngine::FlashMatchSpeedIcon() {
  if (TMegaButton* icon = bound_ ? node(MachSpeedIcon) : nullptr) icon->SetFlash(true);
}
void TStatusEngine::StopMatchSpeedFlash() {
  if (TMegaButton* icon = bound_ ? node(MachSpeedIcon) : nullptr) icon->SetFlash(false);
}
