// Damage: an object effect that a weapon, a collision or a script puts into
// its target's "effects". Enabled on the target it is scaled by the target's
// defence; one frame later it tells the target (whose handler applies it by
// its kind), tells the shooter, spreads to the ships in its splash radius
// and deletes itself. Two lasting effects deal damage per second and slow a
// ship for a time.
#pragma once

#include <cstdint>
#include <string>

#include "game/ge_Effects.h"
#include "game/ge_Interfaces.h"

class TDamageEffect;
class TDynamicObjManager;

// The damage kinds in their registration order; "dmgType" stores the code,
// which saves keep.
enum class DamageKind : int32_t {
  kBase = 0,
  kEnergy = 1,
  kKinetic = 2,
  kRocket = 3,
  kNano = 4,
  kDark = 5,
  kEMP = 6,
  kGravity = 7,
};
constexpr int32_t kDamageKindCount = 8;
const char* DamageKindClassName(int32_t code);  // nullptr outside 0-7

// A damage effect of the kind, made as a child of `parent` (from the
// damage pool for the base kind); the name gets the handle appended.
TDamageEffect* NewDamageEffect(DamageKind kind, const std::string& name, TBaseGameObject* parent);

class TDamageEffect : public TGameObjectEffect, public IDamageEffect {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void InitCached(const std::string& name, TBaseGameObject* parent) override;  // amounts 0, tick off
  void CopyTo(TBaseGameObject* target) override;                               // the nine values only
  void Delete() override;  // a pooled effect forgets its target first

  void onEnableFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onTickFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  // Takes the amounts off the target's statistics by kind.
  virtual void ApplyDamage(TGameObject* target);
  virtual DamageKind Kind() const { return DamageKind::kBase; }

  // The pool copies of this effect come from.
  TDynamicObjManager* Pool() const;

  void SetDamagingObject(TEngineObject* object) override;
  void SetDamage(float value) override;
  void SetSplash(float value) override;
  void SetTime(float value) override;
  void SetShieldDamage(float value) override;
  void SetArmorDamage(float value) override;
  void SetSpeedDamage(float value) override;
  void SetTemperatureEnemy(float value) override;
  void SetTemperatureSelf(float value) override;
  TEngineObject* GetDamagingObject() override;
  float GetDamage() override;
  float GetSplash() override;
  float GetTime() override;
  float GetShieldDamage() override;
  float GetArmorDamage() override;
  float GetSpeedDamage() override;
  float GetTemperatureEnemy() override;
  float GetTemperatureSelf() override;
  // Whose kill a ship this destroys without a shooter counts as (a support
  // wreck's blast: whoever shot the wreck down); never saved.
  TGameObjectFreeLink* KillCredit() const { return killCredit_; }

 protected:
  // Tells the damaged object and then the shooter.
  void tell(TGameObject* target);
  // The three scaled amounts, in order damage, shield, armour.
  void setAmounts(float damage, float shield, float armor);

 private:
  friend TDamageEffect* NewDamageEffect(DamageKind kind, const std::string& name, TBaseGameObject* parent);
  void makeChildren();
  void spreadSplash(TBaseGameObject* damaged);

  TDynamicObjManager* pool_ = nullptr;
  TGameObjectSubParam* splash_ = nullptr;
  TGameObjectSubParam* time_ = nullptr;
  TGameObjectSubParam* damage_ = nullptr;
  TGameObjectSubParam* shieldDamage_ = nullptr;
  TGameObjectSubParam* armorDamage_ = nullptr;
  TGameObjectSubParam* speedDamage_ = nullptr;
  TGameObjectSubParam* temperatureEnemy_ = nullptr;
  TGameObjectSubParam* temperatureSelf_ = nullptr;
  TGameObjectFreeLink* damagingObject_ = nullptr;
  TGameObjectFreeLink* killCredit_ = nullptr;
};

class TDamageEnergy : public TDamageEffect {
 public:
  void ApplyDamage(TGameObject* target) override;
  DamageKind Kind() const override { return DamageKind::kEnergy; }
};

class TDamageKinetic : public TDamageEffect {
 public:
  void ApplyDamage(TGameObject* target) override;
  DamageKind Kind() const override { return DamageKind::kKinetic; }
};

class TDamageRocket : public TDamageEffect {
 public:
  DamageKind Kind() const override { return DamageKind::kRocket; }
};

class TDamageNano : public TDamageEffect {
 public:
  void ApplyDamage(TGameObject* target) override;
  DamageKind Kind() const override { return DamageKind::kNano; }
};

class TDamageDark : public TDamageEffect {
 public:
  DamageKind Kind() const override { return DamageKind::kDark; }
};

class TDamageEMP : public TDamageEffect {
 public:
  void ApplyDamage(TGameObject* target) override;
  DamageKind Kind() const override { return DamageKind::kEMP; }
};

class TDamageGravity : public TDamageEffect {
 public:
  void ApplyDamage(TGameObject* target) override;
  DamageKind Kind() const override { return DamageKind::kGravity; }
};

// Damage per second of the kind in "dmgType" for "time" seconds.
class TTimingDamage : public TGameObjectEffect {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void onEnableFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onDisableFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onTickFunc(TEngineObject* eventObject, TEngineObject* eventData) override;

  TGameObjectIntParam* DmgType() const { return dmgType_; }
  TGameObjectSubParam* DmgPerSecond() const { return dmgPerSecond_; }
  TGameObjectSubParam* Time() const { return time_; }
  TGameObjectSubParam* TimeLeft() const { return timeLeft_; }

 private:
  void makeChildren();

  TGameObjectIntParam* dmgType_ = nullptr;
  TGameObjectSubParam* dmgPerSecond_ = nullptr;
  TGameObjectSubParam* time_ = nullptr;
  TGameObjectSubParam* timeLeft_ = nullptr;  // seconds elapsed, despite the name
};

// Takes "speedDmg" off the ship's engine power for "time" seconds.
class TTimingGravDamage : public TGameObjectEffect {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void onEnableFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onDisableFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onTickFunc(TEngineObject* eventObject, TEngineObject* eventData) override;

  TGameObjectSubParam* SpeedDmg() const { return speedDmg_; }
  TGameObjectSubParam* Time() const { return time_; }
  TGameObjectSubParam* TimeLeft() const { return timeLeft_; }

 private:
  void makeChildren();
  TGameObject* ship() const;

  TGameObjectSubParam* speedDmg_ = nullptr;
  TGameObjectSubParam* time_ = nullptr;
  TGameObjectSubParam* timeLeft_ = nullptr;
  TGameObject* slowedShip_ = nullptr;  // the ship whose engine power the enable lowered
};

void RegisterDamageClasses();
