#include "physics/PE_MovePoint.h"

#include <exception>

#include "core/Logs.h"
#include "physics/PE_PhysicTypes.h"
#include "physics/PE_PhysicUnit.h"
#include "render/RE_BaseRenderUnit.h"

IPhObjInfo* PhysicsOf(IEngineObject* object) {
  auto* unit = dynamic_cast<TBaseRenderUnit*>(object);
  IRenderUnitPhysics* bpu = nullptr;
  return unit && unit->GetBPU(bpu) ? dynamic_cast<IPhObjInfo*>(bpu) : nullptr;
}

TPhMovePoint::TPhMovePoint(IEngineObject* ownerUnit, TargetLostCallback onTargetLost)
    : onTargetLost_(std::move(onTargetLost)), ownerUnit_(ownerUnit) {}

void TPhMovePoint::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && target_ && sender == target_) {
    target_ = nullptr;  // it is going: no unsubscribing from it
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
  if (target == target_) return;
  ClearTarget();
  if (!target) return;
  target_ = target;
  target_->AddSubscriber(this);  // told when it is freed
}

void TPhMovePoint::ClearTarget() {
  if (!target_) return;
  IEngineObject* previous = target_;
  target_ = nullptr;
  if (previous->IsSubscriber(this)) previous->RemoveSubscriber(this);
}

bool TPhMovePoint::GetTarget(IEngineObject*& out) const {
  out = target_;
  return target_ != nullptr;
}

void TPhMovePoint::SetPosition(const D3DVECTOR& point) {
  ClearTarget();
  point_ = point;
}

void TPhMovePoint::GetPosition(D3DVECTOR& out) {
  if (auto* transform = dynamic_cast<IRenderUnitTransform*>(target_)) transform->GetPosition(point_);
  out = point_;
}

void TPhMovePoint::SetDirection(const D3DVECTOR* direction) {
  if (direction) direction_ = *direction;
}

bool TPhMovePoint::GetTargetBPU(IPhObjInfo*& out) {
  out = target_ ? PhysicsOf(target_) : nullptr;
  return out != nullptr;
}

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
  IPhObjInfo* physics = nullptr;
  if (!GetTargetBPU(physics)) return false;
  physics->GetPosition(out);
  auto* leader = dynamic_cast<IPhFormation*>(physics);
  auto* follower = dynamic_cast<BasePhysicUnitClass*>(ownerUnit_);
  if (leader && follower) leader->GetFormationPosition(follower, out);
  return true;
}
