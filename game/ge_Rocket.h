// Self-steering projectiles with a model of their own: rockets, which the
// physics steers to their target and which explode on contact or at the
// end of their lifetime, spreading their damage around them; mines, which
// wait at their post until a hostile ship comes near and chase it; and
// containers, which stop at once and serve as cargo drops.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/ge_Gun.h"
#include "game/ge_Interfaces.h"
#include "game/ge_SceneObject.h"

class BaseAIUnitClass;
class TFractionLink;
class TGameMeshLink;
class TGameObject;

class TGameObjectRocket : public TBaseGameSceneObject, public IGameShotObject, public IGameMeshedObject {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void InitCached(const std::string& name, TBaseGameObject* parent) override;
  void Delete() override;  // counts "gameRocketCounter" down; a pooled rocket forgets everything

  void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onCollisionFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onDestroyedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;  // explodes once
  virtual void onTickFunc(TEngineObject* eventObject, TEngineObject* eventData);
  virtual void onDeletedFunc(TEngineObject* eventObject, TEngineObject* eventData);

  TEngineObject* GetTarget() override { return curTarget_->Target(); }
  void SetTarget(TEngineObject* target) override { curTarget_->setValue(target); }
  TBaseRenderUnit* GetGun() override;
  void SetGun(TBaseRenderUnit* gun) override;
  void SetStartFxLink(int32_t handle) override { startFxLink_->setValue(handle); }
  void SetDefectFxLink(int32_t handle) override { defectFxLink_->setValue(handle); }
  void SetShieldFxLink(int32_t handle) override { shieldFxLink_->setValue(handle); }
  void SetHelperId(const std::string& helper) override { helperId_->setValue(helper); }
  void SetLifetime(float seconds) override { lifetime_->setValue(seconds); }
  TGameMesh* GetMeshObject() override;

  TGameObjectIntParam* IsDestroyedFlag() const { return isDestroyed_; }
  TGameObjectSubParam* Lifetime() const { return lifetime_; }
  TGameObjectSubParam* Timeleft() const { return timeleft_; }
  TGameObjectFreeLink* CurTarget() const { return curTarget_; }
  TGameObjectStringParam* Spacemodel() const { return spacemodel_; }
  TGameObjectStringParam* Spacemodel2Player() const { return spacemodel2player_; }
  TGameMeshLink* MeshLink() const { return mesh_; }
  TonTick* OnTick() const { return onTick_; }

 protected:
  // The rocket's creation; false for a deleted rocket.
  bool createRocket();
  // Registers with (or leaves) a targeted ship.
  void registerWith(TEngineObject* target, bool add);
  // An argument of a physics command: a text, or a number the script call
  // writes bare.
  struct PhArgument {
    std::string text;
    bool number = false;
  };
  // The physics command for this object: engine_PhCommand(name, command, "", arguments...).
  void phCommand(const std::string& command, const std::vector<PhArgument>& arguments);
  void approach(TEngineObject* target);
  // The end of the lifetime: a rocket or mine explodes where it is and
  // spreads its damage; a container only goes.
  virtual void onLifetimeOver();
  // Every effect of "effects" acts around this object (damage as splash).
  void spreadEffects();

 private:
  void makeChildren();
  void clearChildren();
  void explodeAt(TBaseGameObject* hit, TBaseRenderUnit* hitUnit);

  TGameObjectIntParam* isDestroyed_ = nullptr;
  TGameEvent* onDeleted_ = nullptr;
  TonTick* onTick_ = nullptr;
  TGameObjectIntParam* startFxLink_ = nullptr;
  TGameObjectStringParam* mainFx_ = nullptr;
  TGameObjectStringParam* endFx_ = nullptr;
  TGameObjectStringParam* shieldFx_ = nullptr;
  TGameObjectIntParam* mainFxLink_ = nullptr;
  TGameObjectIntParam* endFxLink_ = nullptr;
  TGameObjectIntParam* shieldFxLink_ = nullptr;
  TGameObjectIntParam* defectFxLink_ = nullptr;
  TGameObjectFreeLink* gunId_ = nullptr;
  TGameObjectFreeLink* curTarget_ = nullptr;
  TGameObjectStringParam* helperId_ = nullptr;
  TGameObjectSubParam* lifetime_ = nullptr;
  TGameObjectSubParam* timeleft_ = nullptr;
  TGameObjectStringParam* spacemodel_ = nullptr;
  TGameObjectStringParam* spacemodel2player_ = nullptr;
  TGameMeshLink* mesh_ = nullptr;
  bool counted_ = false;  // "gameRocketCounter" holds this rocket
};

class TGameObjectContainer : public TGameObjectRocket {
 public:
  void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;

 protected:
  void onLifetimeOver() override;  // its effects acted when it was dropped
};

// What a mine on its post last learned of the ships around it: no ship's
// sphere lay within `gap` beyond its reach when the scan grid's ships had
// moved `travel` (the sum over its builds of the farthest any ship moved).
// While the mine, its reach and the ships together move less than that, no
// ship can come into reach and the mine need not look.
struct TMineClearance {
  uint64_t generation = 0;  // the grid's run of builds it holds in; 0 for none
  double travel = 0.0;
  D3DVECTOR centre{};
  double reach = 0.0;
  double gap = 0.0;
};

class TGameObjectMine : public TGameObjectRocket {
 public:
  TGameObjectMine();
  ~TGameObjectMine() override;
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onTickFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  virtual void onReadyFunc(TEngineObject* eventObject, TEngineObject* eventData);

  TGameObjectSubParam* ActivateRadius() const { return activateRadius_; }
  TGameObjectSubParam* ActivateTime() const { return activateTime_; }
  TGameObjectIntParam* EnemyFound() const { return enemyFound_; }
  TGameObjectFreeLink* StandingHelper() const { return standingHelper_; }
  TFractionLink* FractionLink() const { return fraction_; }

  // The physics step asks before the mine's flight step: true when the step
  // before left the mine's flight unit as it found it and nothing changed it
  // since, so this one would too, and the step (and the matrix it hands to
  // the render unit) is passed over.
  bool PassesFlightStep(BaseAIUnitClass& physics, float dt);
  void NoteFlightStep(BaseAIUnitClass& physics, float dt);  // after a step taken

 private:
  void makeChildren();
  void returnToPost();
  // What the tick reads, fetched by the ticked list ahead of it: the mine,
  // then the parameters and the unit's link, then the unit.
  static void fetchTicked(const TBaseGameObject* owner, int stage);

  TMineClearance clearance_;
  struct TStandStates;
  std::unique_ptr<TStandStates> stand_;  // before and after the last step taken
  bool standCandidate_ = false;          // the unit's state before this step was read
  bool standing_ = false;                // the last step taken left it as it found it
  static constexpr int kStepsUnreadAfterTurn = 7;
  int stepsUnread_ = 0;  // steps to take before the state is read again
  TGameObjectSubParam* activateRadius_ = nullptr;
  TGameObjectSubParam* activateTime_ = nullptr;
  TGameEvent* onReady_ = nullptr;
  TGameObjectIntParam* enemyFound_ = nullptr;
  TGameObjectSubParam* timeLeft_ = nullptr;
  TGameObjectFreeLink* standingHelper_ = nullptr;
  TFractionLink* fraction_ = nullptr;
};

// Builds a rocket's units at its launcher's barrel; the world installs it.
// Until then a rocket has no units (logged once).
extern void (*gRocketPlacement)(TBaseGameSceneObject* rocket);

// Off: every mine takes its flight step every frame (the reference the
// rest is checked against).
extern bool gMineRest;
// The flight steps of mines passed over at rest.
extern uint64_t gMineRestSteps;

// Off: a mine on its post looks at every child of "obj" each tick for a
// hostile ship, where it asks an index of the ships' places (the reference
// the index is checked against).
extern bool gMineScanIndexed;
// The looks mines on their posts left out, their clearance holding.
extern uint64_t gMineScanSkips;

void RegisterRocketClasses();
