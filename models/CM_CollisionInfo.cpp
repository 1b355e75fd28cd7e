/*
 * Keeps one collision result on its carrier and follows the other unit through a private position
 * copy, which dropOther gives up when the informator is freed or its carrier is released.
 */
#include "models/CM_CollisionInfo.h"

#include "core/Logs.h"
#include "models/CM_DynamicPosition.h"

CollisionInformatorClass::CollisionInformatorClass(IEngineObject* carrier, IDynamicTargetPosition* other)
    : ClamClass(carrier) {
  auto* source = dynamic_cast<ICopyInterface*>(other);
  if (!source) {
    ReportError("CollisionInformatorClass.Init: bru2 = nil", "mhl");
    return;
  }
  IEngineObject* copy = nullptr;
  source->CreateCopy(this, copy);
  other_ = dynamic_cast<IDynamicTargetPosition*>(copy);
}

void CollisionInformatorClass::dropOther() {
  if (!other_) return;
  TEngineObject* position = other_->GetSelf();
  // Cleared before the release, so a later call finds nothing to release a second time.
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
