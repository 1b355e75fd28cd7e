#include "models/CM_DynamicPosition.h"

#include "core/VectorLib.h"
#include "models/CM_CollDetect.h"
#include "render/RE_BaseRenderUnit.h"

DynamicPositionClass::DynamicPositionClass(IEngineObject* link, TEngineObject* unit)
    : link_(link), tracked_(unit), matrix_(IdentityMatrix) {
  if (link_) LinkSubscriber(link_);
  if (!tracked_) return;
  trackedHandle_ = tracked_->Handle();
  LinkSubscriber(tracked_);
  D3DVECTOR ignored;
  D3DMATRIX ignoredMatrix;
  GetPosition(ignored);
  GetVelocity(ignored);
  GetMatrix(ignoredMatrix);
}

void DynamicPositionClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
    if (tracked_ && sender->GetSelf() == tracked_) {
      NotifyAllSubscribers(EM_TARGET_IS_GONE, 0);
      tracked_ = nullptr;
    }
    if (link_ && sender->GetSelf() == link_->GetSelf()) {
      link_ = nullptr;
      if (!IsReleased()) Release();
    }
  }
  TEngineObject::Message(sender, msg, param);
}

void DynamicPositionClass::Free() {
  if (tracked_) UnlinkSubscriber(tracked_);
  if (link_) UnlinkSubscriber(link_);
  tracked_ = nullptr;
  link_ = nullptr;
  TEngineObject::Free();
}

TEngineObject* DynamicPositionClass::tracked() {
  // A pooled unit waiting in its pool, or given out again, carries another
  // handle: the use this position followed has ended, as if it were freed.
  if (tracked_ && tracked_->Handle() != trackedHandle_) {
    TEngineObject* ended = tracked_;
    tracked_ = nullptr;
    UnlinkSubscriber(ended);
    NotifyAllSubscribers(EM_TARGET_IS_GONE, 0);
  }
  return tracked_;
}

TBaseRenderUnit* DynamicPositionClass::trackedUnit() {
  return dynamic_cast<TBaseRenderUnit*>(tracked());
}

TEngineObject* DynamicPositionClass::GetTracked() {
  return tracked();
}

bool DynamicPositionClass::GetPosition(D3DVECTOR& out) {
  if (TBaseRenderUnit* unit = trackedUnit()) unit->GetPosition(position_);
  out = position_;
  return tracked_ != nullptr;
}

bool DynamicPositionClass::GetTargetBRU(TBaseRenderUnit*& out) {
  out = trackedUnit();
  return out != nullptr;
}

bool DynamicPositionClass::GetVelocity(D3DVECTOR& out) {
  if (tracked()) {
    uint32_t kind = 0;
    TBaseRenderUnit* unit = trackedUnit();
    if (!unit || !gCollisionLinks.physics || !gCollisionLinks.physics(unit, velocity_, kind))
      velocity_ = D3DXVECTOR3(0, 0, 0);
  }
  out = velocity_;
  return tracked_ != nullptr;
}

bool DynamicPositionClass::GetMatrix(D3DMATRIX& out) {
  if (TBaseRenderUnit* unit = trackedUnit()) unit->GetWorldMatrix(matrix_);
  out = matrix_;
  return tracked_ != nullptr;
}

void DynamicPositionClass::CreateCopy(IEngineObject* newLink, IEngineObject*& copyObject) {
  auto* copy = new DynamicPositionClass(newLink, tracked());
  copy->position_ = position_;
  copy->velocity_ = velocity_;
  copy->matrix_ = matrix_;
  copyObject = copy;
}
