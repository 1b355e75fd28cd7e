#include "models/CM_DynamicPosition.h"

#include "core/VectorLib.h"
#include "models/CM_CollDetect.h"
#include "render/RE_BaseRenderUnit.h"

DynamicPositionClass::DynamicPositionClass(IEngineObject* link, TBaseRenderUnit* unit)
    : link_(link), tracked_(unit), matrix_(IdentityMatrix) {
  if (link_) LinkSubscriber(link_);
  if (!tracked_) return;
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

bool DynamicPositionClass::GetPosition(D3DVECTOR& out) {
  if (tracked_) tracked_->GetPosition(position_);
  out = position_;
  return tracked_ != nullptr;
}

bool DynamicPositionClass::GetTargetBRU(TBaseRenderUnit*& out) {
  out = tracked_;
  return tracked_ != nullptr;
}

bool DynamicPositionClass::GetVelocity(D3DVECTOR& out) {
  if (tracked_) {
    uint32_t kind = 0;
    if (!gCollisionLinks.physics || !gCollisionLinks.physics(tracked_, velocity_, kind))
      velocity_ = D3DXVECTOR3(0, 0, 0);
  }
  out = velocity_;
  return tracked_ != nullptr;
}

bool DynamicPositionClass::GetMatrix(D3DMATRIX& out) {
  if (tracked_) tracked_->GetWorldMatrix(matrix_);
  out = matrix_;
  return tracked_ != nullptr;
}

void DynamicPositionClass::CreateCopy(IEngineObject* newLink, IEngineObject*& copyObject) {
  auto* copy = new DynamicPositionClass(newLink, tracked_);
  copy->position_ = position_;
  copy->velocity_ = velocity_;
  copy->matrix_ = matrix_;
  copyObject = copy;
}
