/*
 * Holds the goal that something steers toward, either a fixed point or a followed engine object.
 * SetTarget and SetPosition both go through ClearTarget, so the target and its two cast views
 * change together and the old subscription ends before a new one starts. While a target is set,
 * GetPosition refreshes the stored point from it, and the velocity, axes, matrix and follow-slot
 * queries reach its physical unit through targetPhysics. When the target announces its end,
 * Message empties the holder and runs the lost callback.
 */
#include "physics/PE_MovePoint.h"

#include <exception>

#include "core/Logs.h"
#include "physics/PE_PhysicTypes.h"
#include "physics/PE_PhysicUnit.h"
#include "render/RE_BaseRenderUnit.h"

IPhObjInfo* PhysicsOf(TBaseRenderUnit* unit) {
  return PhysicOwnerOf(unit);
}

IOwnerPhObj* PhysicOwnerOf(TBaseRenderUnit* unit) {
  IRenderUnitPhysics* bpu = nullptr;
  return unit && unit->GetBPU(bpu) ? bpu->GetPhysicOwner() : nullptr;
}

TPhMovePoint::TPhMovePoint(IEngineObject* ownerUnit, TargetLostCallback onTargetLost)
    : onTargetLost_(std::move(onTargetLost)),
      ownerUnit_(ownerUnit),
      ownerPhysics_(dynamic_cast<BasePhysicUnitClass*>(ownerUnit)) {}

void TPhMovePoint::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // The pointers are cleared before the callback runs, so the callback sees an empty holder and
  // may set a new target. point_ keeps the last position read.
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && target_ && sender == target_) {
    target_ = nullptr;  // it is going: no unsubscribing from it
    targetUnit_ = nullptr;
    targetTransform_ = nullptr;
    try {
      if (onTargetLost_) onTargetLost_();
    } catch (const std::exception&) {
      ReportError("TPhMovePoint.Message AV", "mhl");
    }
  }
  TEngineObject::Message(sender, msg, param);
}

void TPhMovePoint::Free() {
  ClearTarget();
  TEngineObject::Free();
}

void TPhMovePoint::SetTarget(IEngineObject* target) {
  // Setting the same target again keeps the subscription instead of dropping and adding it.
  if (target == target_) return;
  ClearTarget();
  if (!target) return;
  target_ = target;
  targetUnit_ = dynamic_cast<TBaseRenderUnit*>(target);
  targetTransform_ = dynamic_cast<IRenderUnitTransform*>(target);
  target_->AddSubscriber(this);  // told when it is freed
}

void TPhMovePoint::ClearTarget() {
  if (!target_) return;
  IEngineObject* previous = target_;
  target_ = nullptr;
  targetUnit_ = nullptr;
  targetTransform_ = nullptr;
  if (previous->IsSubscriber(this)) previous->RemoveSubscriber(this);
}

bool TPhMovePoint::GetTarget(IEngineObject*& out) const {
  out = target_;
  return target_ != nullptr;
}

void TPhMovePoint::SetPosition(const D3DVECTOR& point) {
  // With a target left in place, GetPosition would overwrite the new point with the target's
  // position.
  ClearTarget();
  point_ = point;
}

void TPhMovePoint::GetPosition(D3DVECTOR& out) {
  if (targetTransform_) targetTransform_->GetPosition(point_);
  out = point_;
}

void TPhMovePoint::SetDirection(const D3DVECTOR* direction) {
  if (direction) direction_ = *direction;
}

IOwnerPhObj* TPhMovePoint::targetPhysics() const {
  return PhysicOwnerOf(targetUnit_);
}

bool TPhMovePoint::GetTargetBPU(IPhObjInfo*& out) {
  out = targetPhysics();
  return out != nullptr;
}

// The three outputs stay untouched when this returns false.
bool TPhMovePoint::GetTargetVelocity(D3DVECTOR& velocity, D3DVECTOR& direction, float& speed) {
  IPhObjInfo* physics = nullptr;
  if (!GetTargetBPU(physics)) return false;
  IPhVector* vector = nullptr;
  physics->GetVelocityVector(vector);
  if (!vector) return false;
  vector->GetValue(velocity);
  vector->GetDirection(direction);
  speed = vector->GetLength();
  return true;
}

bool TPhMovePoint::GetTargetAxes(D3DVECTOR& x, D3DVECTOR& y, D3DVECTOR& z) {
  IPhObjInfo* physics = nullptr;
  if (!GetTargetBPU(physics)) {
    x = D3DXVECTOR3(1, 0, 0), y = D3DXVECTOR3(0, 1, 0), z = D3DXVECTOR3(0, 0, 1);
    return false;
  }
  physics->GetAxes(&x, &y, &z);
  return true;
}

bool TPhMovePoint::GetTargetMatrix(D3DMATRIX& out) {
  IPhObjInfo* physics = nullptr;
  if (!GetTargetBPU(physics)) {
    out = IdentityMatrix;
    return false;
  }
  physics->GetRollMatrix(out);
  return true;
}

bool TPhMovePoint::GetFollowPosition(D3DVECTOR& out) {
  if (!target_) return false;
  GetPosition(out);
  IOwnerPhObj* physics = targetPhysics();
  if (!physics) return false;
  // The formation slot is an offset added to the position passed in, so the leader's own position
  // must be in out first. Without a formation or an owner physics unit, that position is the
  // answer.
  physics->GetPosition(out);
  IPhFormation* leader = physics->GetFormation();
  BasePhysicUnitClass* follower = ownerPhysics_;
  if (leader && follower) leader->GetFormationPosition(follower, out);
  return true;
}
