/*
 * Applies a combat regime to the ship by changing its numbers directly: enabling the defence
 * regime raises two speeds and disabling it takes the same amounts back, while the shot and hit
 * hooks edit the damage object passed to them. Balance values are percentages, hence the factor
 * 0.01.
 */
#include "game/ge_Regime.h"

#include <cmath>

#include "game/ge_GameObject.h"

namespace {

void addTo(TGameObjectSubParam* value, float delta) {
  value->setValue(value->Value() + delta);
}

}  // namespace

// Null when the item is no TGameObject, so callers check it.
TGameObject* TPlayerShipBaseRegime::ship() const {
  return dynamic_cast<TGameObject*>(Item());
}

void TPlayerShipBaseRegime::onCreatedFunc(TEngineObject*, TEngineObject*) {
  OnTick()->Activate();
  OnEnable()->Event();
}

// --- defence ---

void TPlayerShipDefenceRegime::onEnableFunc(TEngineObject* object, TEngineObject* data) {
  TGameObject* target = ship();
  if (target && !active_) {
    TGameObjectParam* shield = target->Param("shield");
    const float regen = shield->Speed()->Value();
    // Kept as a difference, so disabling subtracts exactly what was added even if the balance
    // value changes: regen 4 at 150 percent gives 4 * 1.5 - 4 = 2.
    shieldRegenBonus_ = regen * BalanceValue("defenceRegimeRegenKoeff") * 0.01f - regen;
    addTo(shield->Speed(), shieldRegenBonus_);
    TGameObjectParam* temperature = target->Param("temperature");
    // The absolute value makes this heat the ship even while it cools: speed -10 at 50 percent
    // gets +5 and becomes -5.
    temperatureSpeedBonus_ =
        std::fabs(temperature->Speed()->Value()) * BalanceValue("defenceRegimeOverheatCoeff") * 0.01f;
    addTo(temperature->Speed(), temperatureSpeedBonus_);
    addTo(temperature->Cur(), temperature->Max()->Value() * BalanceValue("defenceRegimeStartOverheat") * 0.01f);
    boosted_ = target;
  }
  TPlayerShipBaseRegime::onEnableFunc(object, data);
}

void TPlayerShipDefenceRegime::onDisableFunc(TEngineObject* object, TEngineObject* data) {
  // Nothing is taken back from a ship that was not boosted; clearing boosted_ makes a second
  // disable harmless.
  if (boosted_ && boosted_ == ship()) {
    addTo(boosted_->Param("shield")->Speed(), -shieldRegenBonus_);
    addTo(boosted_->Param("temperature")->Speed(), -temperatureSpeedBonus_);
  }
  boosted_ = nullptr;
  shieldRegenBonus_ = 0.0f;
  temperatureSpeedBonus_ = 0.0f;
  TPlayerShipBaseRegime::onDisableFunc(object, data);
}

void TPlayerShipDefenceRegime::OnShot(IDamageEffect* damage) {
  TGameObject* target = ship();
  if (!target || !damage) return;
  // Only the part above 100 percent is added: self heat 20 at 150 percent adds 10.
  addTo(target->Param("temperature")->Cur(),
        damage->GetTemperatureSelf() * (BalanceValue("defenceRegimeWeaponOverheatCoeff") - 100.0f) * 0.01f);
}

void TPlayerShipDefenceRegime::OnDamaged(IDamageEffect* damage) {
  if (!damage) return;
  const float factor = BalanceValue("defenceRegimeDamageCoeff") * 0.01f;
  damage->SetDamage(damage->GetDamage() * factor);
  damage->SetShieldDamage(damage->GetShieldDamage() * factor);
  damage->SetArmorDamage(damage->GetArmorDamage() * factor);
}

// --- attack ---

void TPlayerShipAttackRegime::OnShot(IDamageEffect* damage) {
  TGameObject* target = ship();
  if (!damage) return;
  damageBonus_ = damage->GetDamage() * 0.5f;
  shieldDamageBonus_ = damage->GetShieldDamage() * 0.5f;
  armorDamageBonus_ = damage->GetArmorDamage() * 0.5f;
  damage->SetDamage(damage->GetDamage() + damageBonus_);
  damage->SetShieldDamage(damage->GetShieldDamage() + shieldDamageBonus_);
  damage->SetArmorDamage(damage->GetArmorDamage() + armorDamageBonus_);
  if (!target) return;
  TGameObjectCurSubParam* shield = target->Param("shield")->Cur();
  // Twice the bonus equals the damage before strengthening: a shot of 40 becomes 60 and costs 40
  // shield.
  addTo(shield, -2.0f * damageBonus_);
  // The shield paid for the shot: the ship falls back to no regime.
  if (shield->Value() <= 0.0f) Delete();
}

void RegisterRegimeClasses() {
  RegisterGameObjectClass<TPlayerShipBaseRegime>("TPlayerShipBaseRegime");
  RegisterGameObjectClass<TPlayerShipDefenceRegime>("TPlayerShipDefenceRegime");
  RegisterGameObjectClass<TPlayerShipAttackRegime>("TPlayerShipAttackRegime");
}
