// Weapons: effects in an item's "effects" list. A gun fires whenever its
// item is in use, has charge and has reloaded, one projectile per shot
// description, each carrying a copy of the shot's damage scaled by the
// shooter; a turret is a gun aimed by its own AI; a launcher launches one
// projectile per use from its launch descriptions.
#pragma once

#include <string>

#include "game/ge_Effects.h"

class TBaseGameSceneObject;
class TBaseRenderUnit;
class TGameDinamicTrigger;
class TGameItem;
class TGameObject;

// What a gun sets on the projectile it fires (bullets and rockets).
class IGameShotObject : public virtual IEngineObject {
 public:
  virtual TEngineObject* GetTarget() = 0;
  virtual void SetTarget(TEngineObject* target) = 0;
  virtual TBaseRenderUnit* GetGun() = 0;
  virtual void SetGun(TBaseRenderUnit* gun) = 0;
  virtual void SetStartFxLink(int32_t handle) = 0;
  virtual void SetDefectFxLink(int32_t handle) = 0;
  virtual void SetShieldFxLink(int32_t handle) = 0;
  virtual void SetHelperId(const std::string& helper) = 0;
  virtual void SetLifetime(float seconds) = 0;
};

// The live effect template behind a handle of fx.<name>.hex; nil (after a
// report naming `context`) for a handle that is no live template.
TBaseRenderUnit* FXTemplateFromHandle(int32_t handle, const std::string& context);
// The handle fx.<name>.hex as an integer; an empty value is the fatal
// conversion report carrying `context`.
int32_t FXHandleOf(const std::string& name, const std::string& context);

class TGameObjectShotEffect : public TGameObjectEffect {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  // A projectile of the class of "bulletType" from its pool, with the
  // shot's templates, helper and lifetime; nil after a report.
  TBaseGameSceneObject* createBullet();
  bool FiresBullets() const;  // the projectile class is TGameObjectBullet

  TGameObjectStringParam* Spacemodel() const { return spacemodel_; }
  TGameObjectStringParam* Spacemodel2Player() const { return spacemodel2player_; }
  TGameObjectIntParam* MainFxLink() const { return mainFxLink_; }
  TGameObjectSubParam* ShotMinDelay() const { return shotMinDelay_; }
  TGameObjectSubParam* ShotMaxDelay() const { return shotMaxDelay_; }
  TGameDinamicTrigger* TargetHelper() const { return targetHelper_; }
  TBaseGameObjectList* ShotEffects() const { return effects_; }
  TGameObjectStringParam* BulletType() const { return bulletType_; }

 private:
  void makeChildren();

  TGameObjectStringParam* spacemodel2player_ = nullptr;
  TGameObjectStringParam* spacemodel_ = nullptr;
  TGameObjectStringParam* mainFx_ = nullptr;
  TGameObjectStringParam* endFx_ = nullptr;
  TGameObjectStringParam* shieldFx_ = nullptr;
  TGameObjectStringParam* startFx_ = nullptr;
  TGameObjectStringParam* defectFx_ = nullptr;
  TGameObjectIntParam* mainFxLink_ = nullptr;
  TGameObjectIntParam* endFxLink_ = nullptr;
  TGameObjectIntParam* startFxLink_ = nullptr;
  TGameObjectIntParam* shieldFxLink_ = nullptr;
  TGameObjectIntParam* defectFxLink_ = nullptr;
  TGameObjectSubParam* lifetime_ = nullptr;
  TBaseGameObjectList* effects_ = nullptr;
  TGameObjectStringParam* helperId_ = nullptr;
  TGameDinamicTrigger* targetHelper_ = nullptr;
  TGameObjectSubParam* shotMinDelay_ = nullptr;
  TGameObjectSubParam* shotMaxDelay_ = nullptr;
  TGameObjectStringParam* bulletType_ = nullptr;
};

class TGameObjectGunEffect : public TGameObjectEffect {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void onEnableFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onDisableFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onTickFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  virtual void onShotFunc(TEngineObject* eventObject, TEngineObject* eventData);

  TGameObjectFreeLink* CurTarget() const { return curTarget_; }
  TGameObjectFreeLink* CurHex() const { return curHex_; }
  TBaseGameObjectList* Shots() const { return shots_; }
  TGameObjectSubParam* OneBarrelDelay() const { return oneBarrelDelay_; }
  TGameObjectSubParam* TwoBarrelDelay() const { return twoBarrelDelay_; }

 private:
  void makeChildren();
  // The damage copies of a shot description into the projectile.
  void loadDamage(TGameObjectShotEffect* shot, TBaseGameSceneObject* projectile, TGameObject* ship, TGameItem* item);

  TGameEvent* onShot_ = nullptr;
  TBaseGameObjectList* shots_ = nullptr;
  TGameObjectFreeLink* curTarget_ = nullptr;
  TGameObjectFreeLink* curHex_ = nullptr;
  TGameObjectSubParam* twoBarrelDelay_ = nullptr;
  TGameObjectSubParam* oneBarrelDelay_ = nullptr;
  float barrelDelay_ = 0.0f;
};

// A gun aimed by its AI model ("ai"), which sets the target.
class TGameObjectTurretEffect : public TGameObjectGunEffect {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onEnableFunc(TEngineObject* eventObject, TEngineObject* eventData) override { active_ = true; }
  void onDisableFunc(TEngineObject* eventObject, TEngineObject* eventData) override { active_ = false; }

 private:
  void makeChildren();

  TBaseGameObject* ai_ = nullptr;
  TGameObjectSubParam* maxRange_ = nullptr;
};

class TGameObjectLaunchEffect : public TGameObjectEffect {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;

 private:
  void makeChildren();

  TGameObjectStringParam* endFx_ = nullptr;
  TGameObjectStringParam* startFx_ = nullptr;
  TGameObjectIntParam* endFxLink_ = nullptr;
  TGameObjectIntParam* startFxLink_ = nullptr;
};

class TGameObjectLauncherEffect : public TGameObjectEffect {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void onEnableFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onTickFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  virtual void onLaunchFunc(TEngineObject* eventObject, TEngineObject* eventData);

  TBaseGameObjectList* Shots() const { return shots_; }

 private:
  void makeChildren();

  TGameEvent* onLaunch_ = nullptr;
  TBaseGameObjectList* shots_ = nullptr;
  TGameObjectFreeLink* curHex_ = nullptr;
};

// The whole number nearest to the value, halves to even (charges).
int32_t RoundCharge(float value);

void RegisterGunClasses();
