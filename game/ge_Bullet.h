// The game side of one gun projectile: after its start delay it spawns its
// bullet effect, which flies and reports hits; on a hit it hands its damage
// to the object hit, places the hull defect or the shield flash and goes
// back to its pool. The effect unit carries it; it never moves by itself.
#pragma once

#include <string>

#include "game/ge_Gun.h"
#include "game/ge_SceneObject.h"

class IBRUCollisionInfo;

// The collision a projectile's unit answers after a hit: the unit itself, or
// a ship unit or bullet effect through the record of its last hit; nullptr
// without one.
IBRUCollisionInfo* ProjectileCollisionInfo(TBaseRenderUnit* unit);

class TGameObjectBullet : public TBaseGameSceneObject, public IGameShotObject {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void InitCached(const std::string& name, TBaseGameObject* parent) override;  // counts "gameBulletCounter" up
  void Delete() override;  // counts it down; a pooled bullet forgets everything
  // The bound effect unit going away ends the bullet (its lifetime ran out).
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

  void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onCollisionFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  virtual void onTickFunc(TEngineObject* eventObject, TEngineObject* eventData);
  void SpawnBullet();

  TEngineObject* GetTarget() override { return curTarget_->Target(); }
  void SetTarget(TEngineObject* target) override { curTarget_->setValue(target); }
  TBaseRenderUnit* GetGun() override;
  void SetGun(TBaseRenderUnit* gun) override;
  void SetStartFxLink(int32_t handle) override { startFxLink_->setValue(handle); }
  void SetDefectFxLink(int32_t handle) override { defectFxLink_->setValue(handle); }
  void SetShieldFxLink(int32_t handle) override { shieldFxLink_->setValue(handle); }
  void SetHelperId(const std::string& helper) override { helperId_->setValue(helper); }
  void SetLifetime(float seconds) override { lifetime_->setValue(seconds); }

  TGameObjectIntParam* MainFxLink() const { return mainFxLink_; }
  TGameObjectSubParam* SpawnDelay() const { return spawnDelay_; }
  TGameObjectSubParam* CurDelay() const { return curDelay_; }
  TonTick* OnTick() const { return onTick_; }

 private:
  void makeChildren();
  void clearChildren();
  void spawnMuzzle(TBaseRenderUnit* gun, TBaseRenderUnit* targetUnit);
  void spawnDefect(TBaseGameObject* hit, TBaseRenderUnit* hitUnit);
  void spawnShieldFlash(TBaseRenderUnit* hitUnit);

  TGameObjectStringParam* mainFx_ = nullptr;
  TGameObjectIntParam* startFxLink_ = nullptr;
  TGameObjectIntParam* mainFxLink_ = nullptr;
  TGameObjectIntParam* shieldFxLink_ = nullptr;
  TGameObjectIntParam* defectFxLink_ = nullptr;
  TGameObjectFreeLink* gunId_ = nullptr;
  TGameObjectFreeLink* curTarget_ = nullptr;
  TGameObjectStringParam* helperId_ = nullptr;
  TGameObjectSubParam* lifetime_ = nullptr;
  TonTick* onTick_ = nullptr;
  TGameObjectSubParam* spawnDelay_ = nullptr;
  TGameObjectSubParam* curDelay_ = nullptr;
  TBaseRenderUnit* flying_ = nullptr;  // the effect unit this bullet spawned, while it lives
  bool counted_ = false;               // "gameBulletCounter" holds this bullet
};

void RegisterBulletClasses();
