#include "physics/PE_MovePoint.h"

#include <exception>

#include "core/Logs.h"
#include "render/RE_BaseRenderUnit.h"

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
