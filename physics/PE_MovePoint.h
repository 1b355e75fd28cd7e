// Move point: a target holder that is either a fixed point or a followed
// engine object, with the direction wanted at the point. Physical units steer
// toward it; turrets and the camera's cut-scenes hold their targets in one.
#pragma once

#include <functional>

#include "core/EngineObject.h"
#include "core/VectorLib.h"

class IPhObjInfo;
class IOwnerPhObj;
class IRenderUnitTransform;
class BasePhysicUnitClass;
class TBaseRenderUnit;

// The physical unit of a render unit with one; nil otherwise.
IPhObjInfo* PhysicsOf(TBaseRenderUnit* unit);
// The same of a render unit, through the view its physical unit keeps (no cast).
IOwnerPhObj* PhysicOwnerOf(TBaseRenderUnit* unit);

class TPhMovePoint : public TEngineObject {
 public:
  using TargetLostCallback = std::function<void()>;

  // Point (0,0,0), direction (1,0,0), no target. The callback runs when the
  // followed object is freed; the owner unit is not owned (nil for other users).
  explicit TPhMovePoint(IEngineObject* ownerUnit = nullptr, TargetLostCallback onTargetLost = {});

  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void Free() override;  // drops the target's subscription first

  void SetTarget(IEngineObject* target);  // drops the previous one; nil clears
  void ClearTarget();
  bool HasTarget() const { return target_ != nullptr; }
  bool GetTarget(IEngineObject*& out) const;  // false without a target

  void SetPosition(const D3DVECTOR& point);  // a fixed point: drops the target
  // With a render-unit target, its world position is read into the point
  // first; the point is the last one read while the target is not placed.
  void GetPosition(D3DVECTOR& out);
  void GetCurrentPosition(D3DVECTOR& out) { GetPosition(out); }
  void SetDirection(const D3DVECTOR* direction);  // nil keeps the direction
  void GetDirection(D3DVECTOR& out) const { out = direction_; }

  // The target's physical unit: its velocity, unit direction and speed; false
  // without a target or physical unit.
  bool GetTargetVelocity(D3DVECTOR& velocity, D3DVECTOR& direction, float& speed);
  // The roll-adjusted axes (matrix) of the target's physical unit; the world
  // axes (identity) and false without one.
  bool GetTargetAxes(D3DVECTOR& x, D3DVECTOR& y, D3DVECTOR& z);
  bool GetTargetMatrix(D3DMATRIX& out);
  // With a physical unit, the slot its leader gives this point's owner unit
  // (true); without one, the target's world position (false); false without
  // a target.
  bool GetFollowPosition(D3DVECTOR& out);
  bool GetTargetBPU(IPhObjInfo*& out);

  IEngineObject* GetOwnerUnit() const { return ownerUnit_; }
  void SetOnTargetLost(TargetLostCallback callback) { onTargetLost_ = std::move(callback); }

 private:
  IOwnerPhObj* targetPhysics() const;

  IEngineObject* target_ = nullptr;  // c_Target
  // The target's views, resolved when it is set (the passes cast nothing).
  TBaseRenderUnit* targetUnit_ = nullptr;
  IRenderUnitTransform* targetTransform_ = nullptr;
  D3DXVECTOR3 point_{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 direction_{1.0f, 0.0f, 0.0f};
  TargetLostCallback onTargetLost_;
  IEngineObject* ownerUnit_ = nullptr;
  BasePhysicUnitClass* ownerPhysics_ = nullptr;  // the owner as a physics unit, nil for other users
};
