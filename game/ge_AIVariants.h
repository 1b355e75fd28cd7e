// AI variants: support ships that repair their allies and blow themselves up
// when left alone, the core support ship that also strengthens its allies, a
// fighter that picks guided weapons against big ships, heavy ships with
// their own manoeuvres, and the model that aims and fires a turret.
#pragma once

#include <string>

#include "game/ge_AIModel.h"

class TGameItem;
class TGameObjectTurretEffect;
class TSmartList;

class TGameObjectRegenAIModel : public TGameObjectShipAIModel {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void onInitFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onShutdownFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onScanFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void searshBestAllyFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onDamagedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onRocketLockFunc(TEngineObject* eventObject, TEngineObject* eventData) override;

  // The ally near the anchor that most needs repair, weighted by its
  // "priority"; nil without anchor or range.
  TGameObject* getBestAlly();
  bool Suicide() const { return suicide_; }

 protected:
  // The player only when nobody attacks it yet and it is no farther than
  // the anchor.
  bool playerChosen(TGameObject* self, TGameObject* player) override;
  // Living allied ships: attitude 100 or the same faction; with a unit, not self.
  bool isAlly(TGameObject* other);
  // Repair or blast: a damage effect "dmgIzm_" under the ship, enabled at
  // once; the ships it destroys count as `credit`'s kills.
  static void damage(TGameObject* ship, float splash, float amount, float shield, float armor,
                     TEngineObject* credit = nullptr);
  void finalBlast();
  virtual bool mayGiveUp() const { return true; }
  virtual const char* supportMove() const { return "newSupportMove"; }

 private:
  bool suicide_ = false;
  float blastDamage_ = 55.0f;
  float blastArmorDamage_ = 150.0f;
  float blastShieldDamage_ = 1000.0f;
  float blastSplash_ = 2000.0f;
  // The shooter of the latest hit the living ship took: once it is a
  // wreck, its destroyer, whose kills the final blast's are.
  TGameObjectFreeLink* lastHitBy_ = nullptr;
};

class TGameObjectCoreAIModel : public TGameObjectRegenAIModel {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void onInitFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onShutdownFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  // Repairs every ally within 10000 and, once, strengthens its damage and
  // defence factors by 1.2.
  virtual void healingSession(TEngineObject* eventObject, TEngineObject* eventData);
  bool Strengthened() const { return strengthened_; }

 protected:
  bool mayGiveUp() const override { return false; }
  const char* supportMove() const override { return "newCoreSupportMove"; }

 private:
  bool strengthened_ = false;
  // The allies strengthened: only they are weakened again, whoever is near
  // when the model goes.
  TSmartList* strengthenedAllies_ = nullptr;
};

class TGameObjectAdvancedAiModel : public TGameObjectShipAIModel {
 public:
  void activateBestWeaponFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
};

class THeavyShipAiModel : public TGameObjectShipAIModel {
 public:
  void onNormalAttackDistanceFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onSmallAttackDistanceFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onLargeAttackDistanceFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onDamagedFunc(TEngineObject*, TEngineObject*) override {}
};

// The "ai" of a turret gun effect: picks the nearest hostile ship the
// turret can aim at within the effect's "maxRange" and fires one shot each
// time the turret is aimed.
class TGameObjectTurretAIModel : public TGameObjectBaseAIModel {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void Delete() override;  // the turret lets its aim go
  void onInitFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onShutdownFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  TGameObject* getSelfObj() override;
  float getRangeToObj(TBaseGameObject* object) override;
  virtual void onTickFunc(TEngineObject* eventObject, TEngineObject* eventData);

  TGameObjectFreeLink* BestEnemy() const { return bestEnemy_; }
  TGameObjectFreeLink* PrevBestEnemy() const { return prevBestEnemy_; }
  TonTick* OnTick() const { return onTick_; }
  TGameObjectTurretEffect* TurretEffect() const;
  TGameItem* TurretItem() const;

 private:
  void chooseTarget();
  void shot();

  TGameObjectFreeLink* prevBestEnemy_ = nullptr;
  TGameObjectFreeLink* bestEnemy_ = nullptr;
  TonTick* onTick_ = nullptr;
};

void RegisterAiVariantClasses();
