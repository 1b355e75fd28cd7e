// Combat regimes of the player's ship: an effect "pshipRegime" in the ship's
// "effects" through which its shots and the hits it takes pass. The attack
// regime strengthens shots at the cost of the shield; the defence regime
// weakens hits and speeds shield regeneration at the cost of heat.
#pragma once

#include <string>

#include "game/ge_Effects.h"
#include "game/ge_Interfaces.h"

class TPlayerShipBaseRegime : public TGameObjectEffect, public IPlayerShipRegime {
 public:
  // Starts ticking and enables itself.
  void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void OnShot(IDamageEffect* damage) override {}
  const std::type_info& GetRegimeClass() override { return typeid(*this); }
  void OnDamaged(IDamageEffect* damage) override {}

 protected:
  TGameObject* ship() const;  // the grandparent
};

class TPlayerShipDefenceRegime : public TPlayerShipBaseRegime {
 public:
  void onEnableFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onDisableFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void OnShot(IDamageEffect* damage) override;
  void OnDamaged(IDamageEffect* damage) override;

 private:
  TGameObject* boosted_ = nullptr;  // the ship whose speeds the enable raised
  float shieldRegenBonus_ = 0.0f;
  float temperatureSpeedBonus_ = 0.0f;
};

class TPlayerShipAttackRegime : public TPlayerShipBaseRegime {
 public:
  void OnShot(IDamageEffect* damage) override;

 private:
  float damageBonus_ = 0.0f;
  float shieldDamageBonus_ = 0.0f;
  float armorDamageBonus_ = 0.0f;
};

void RegisterRegimeClasses();
