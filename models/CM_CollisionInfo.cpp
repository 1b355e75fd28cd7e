#include "models/CM_CollisionInfo.h"

#include "core/Logs.h"
#include "models/CM_DynamicPosition.h"

CollisionInformatorClass::CollisionInformatorClass(IEngineObject* carrier, TBaseRenderUnit* other)
    : ClamClass(carrier) {
  if (!other) {
    ReportError("CollisionInformatorClass.Init: bru2 = nil", "mhl");
    return;
  }
  other_ = new DynamicPositionClass(this, other);
}

void CollisionInformatorClass::dropOther() {
  if (!other_) return;
  TEngineObject* position = other_->GetSelf();
  other_ = nullptr;
  if (!position->IsReleased()) position->Release();
}

void CollisionInformatorClass::Free() {
  dropOther();
  ClamClass::Free();
}

void CollisionInformatorClass::OnCarrierReleased() {
  dropOther();
  ClamClass::OnCarrierReleased();
}

bool CollisionInformatorClass::GetOtherBRU(TBaseRenderUnit*& out) {
  out = nullptr;
  return other_ && other_->GetTargetBRU(out);
}
