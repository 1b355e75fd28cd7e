// Game operations of a render unit: the game's questions about it (the ship
// it belongs to, its model file), its collision detector and its target
// operations, made on demand. Target operations keep an aiming helper on a
// target, placed where a shot must be aimed to hit it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/PL_System.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Clam.h"

class CMTreeClass;
class CollDetectorClass;
class TargetOpsClass;
class ShipsOpsClass;
class EllipsoidShieldClass;
class RayOpsClass;

// Shots fly this many units per second; lead points aim ahead by it.
inline constexpr float kProjectileSpeed = 3000.0f;
// IntervalElapsed answers true at most this often.
inline constexpr int64_t kHitIntervalTicks = platform::kPerformanceFrequency / 4;  // 0.25 s

// The aim point of a target for a shooter, as a helper of the target.
class ITargetOps : public virtual IEngineObject {
 public:
  // The helper placed at the lead point (until its next transform).
  virtual void GetAimPoint(TBaseRenderUnit* shooter, IRenderUnitTransform*& out) = 0;
  // The same for the screen: the player's ship ("playership1") aims from its
  // camera's eye, so the point moves by the eye's offset from the ship.
  virtual void GetAimPointOnScreen(TBaseRenderUnit* shooter, IScreenProjection*& out) = 0;
};

class GameOpsClass : public ClamClass, public IGameInterface {
 public:
  explicit GameOpsClass(TBaseRenderUnit* unit);
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  // Frees the registry, the detector and the target operations, lets the model go.
  void Free() override;

  // IGameInterface
  bool GetParentShip(TBaseRenderUnit*& ship) override;
  bool AttachSlot(const std::string& cmPath, const std::string& slotName, TBaseRenderUnit*& slot) override;
  bool AttachSlot2(CMTreeClass* tree, const std::string& slotName, TBaseRenderUnit*& slot) override;
  bool IntervalElapsed() override;
  void GetFileName(std::string& out) override;
  void GetCollDetector(IColliseDetect*& out) override;
  bool HasCollDetector() override { return detector_ != nullptr; }
  void GetTargetOps(ITargetOps*& out) override;
  void GetShipsOps(IShipsOps*& out) override;
  void GetShield(IEllipsoidShield*& out) override;
  void GetRaysInit(IGameRaysInit*& out) override;  // makes the ray operations, owned by this component
  bool GetRaysController(IGameRaysController*& out) override;
  ICreateCopy* CreateCopy(TBaseRenderUnit* newCarrier) override;  // with the same model and a copy of the shield

  // IntervalElapsed against a performance-counter value.
  bool IntervalElapsedAt(int64_t counter);

  // The model the unit was built from, held while it is kept here.
  void SetModel(CMTreeClass* tree);
  CMTreeClass* GetModel() const { return model_; }
  // The unit the ship builder links to this one; false while none is set.
  void SetLinkedUnit(TBaseRenderUnit* unit);
  bool GetLinkedUnit(TBaseRenderUnit*& out) const;

  TBaseRenderUnit* GetUnit() const { return unit_; }

 protected:
  void OnCarrierReleased() override { unit_ = nullptr; }

 private:
  bool attachSlot(CMTreeClass* tree, const std::string& slotName, TBaseRenderUnit*& slot,
                  const std::string& missingText);

  TBaseRenderUnit* unit_;
  bool answered_ = false;  // IntervalElapsed answered true once
  int64_t lastAnswer_ = 0;
  CollDetectorClass* detector_ = nullptr;
  TargetOpsClass* targetOps_ = nullptr;
  ShipsOpsClass* shipsOps_ = nullptr;
  EllipsoidShieldClass* shield_ = nullptr;  // the unit's component: it ends with the unit
  RayOpsClass* rayOps_ = nullptr;           // this component's component: it ends with this one
  TBaseRenderUnit* linkedUnit_ = nullptr;
  CMTreeClass* model_ = nullptr;
};

class TargetOpsClass : public TEngineObject, public ITargetOps {
 public:
  // Adds the aiming helper "targetH_" + the target's id at its origin.
  explicit TargetOpsClass(TBaseRenderUnit* target);
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void Free() override;  // the helper stays with its unit

  void GetAimPoint(TBaseRenderUnit* shooter, IRenderUnitTransform*& out) override;
  void GetAimPointOnScreen(TBaseRenderUnit* shooter, IScreenProjection*& out) override;

  // Where a shot from the shooter meets the target: its position, ahead by
  // its velocity over the shot's flight time when it moves at 1 unit per
  // second or more.
  D3DXVECTOR3 LeadPoint(TBaseRenderUnit* shooter);
  TBaseRenderUnit* GetHelper() const { return helper_; }

 private:
  TBaseRenderUnit* target_;
  TBaseRenderUnit* helper_ = nullptr;
};

// Lets every render unit make its game operations, and the collision
// detector ask for a unit's parent ship.
void CM_InstallGameOps();
