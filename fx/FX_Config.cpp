/*
 * Answers an effect's set-up questions: which unit it goes under and which position it starts from
 * or flies at. Gameplay fills a configuration with SetData or one of its variants, the effect is
 * then named as owner, and only after that can positions be asked for, since they are bound to the
 * owner. For bursts that must stay at a fixed point, or ride a contact on a hit unit, the answer
 * also creates a helper and hands it to the burst. The units and collisions held here are borrowed
 * pointers.
 */
#include "fx/FX_Config.h"

#include "core/Logs.h"
#include "fx/FX_Burst.h"
#include "models/CM_CollisionInfo.h"
#include "models/CM_DynamicPosition.h"
#include "models/CM_Turret.h"
#include "render/RE_Engine.h"

// Holds no state: each request makes a new configuration, so two effects set up at once do not
// share data.
FXConfiguratorClass gFXConfigurator;

namespace {

// False for nil and for effects that are not bursts, so those take the attached path.
bool notAttached(TBaseRenderUnit* owner) {
  auto* burst = dynamic_cast<FXBurstClass*>(owner);
  return burst && burst->NotAttached();
}

// The helper a configuration made goes with the burst that rides it.
void handOver(TBaseRenderUnit* owner, TBaseRenderUnit* helper) {
  if (auto* burst = dynamic_cast<FXBurstClass*>(owner)) burst->SetOwnHelper(helper);
}

}  // namespace

void FXConfigBase::Free() {
  owner_ = nullptr;
  TEngineObject::Free();
}

// Returns nil after the report, which the burst configurations test before they go on.
TBaseRenderUnit* FXConfigBase::GetOwner() {
  if (!owner_) ReportError("FXConfigBase.GetOwner: Owner = nil: use set owner", "mhl");
  return owner_;
}

// --- bullet

IFXConfigBase* FXConfigBulletClass::SetData(TBaseRenderUnit* initiatorUnit, const std::string& helperName,
                                            TBaseRenderUnit* targetUnit) {
  // May be replaced by the barrel below, and the helper name is then looked for on the barrel. The
  // type test is exact, so a class derived from the turret keeps its own unit.
  initiator_ = initiatorUnit;
  helperName_ = helperName;
  target_ = targetUnit;
  // A turret fires from its barrel.
  if (initiator_ && typeid(*initiator_) == typeid(TurretClass))
    if (TBaseRenderUnit* barrel = initiator_->FindByName("burel"); barrel && barrel != initiator_) initiator_ = barrel;
  return this;
}

// The bullet goes under the engine and not under the shooter, so the shooter's later turns do not
// carry it along.
TBaseRenderUnit* FXConfigBulletClass::GetParent() {
  return gEngine;
}

// Makes a new position at each call, bound to the owner, which must therefore be set first.
IDynamicTargetPosition* FXConfigBulletClass::GetInitiatorPosition() {
  return DynamicPositionClass::Init(GetOwner(), initiator_, helperName_);
}

IDynamicTargetPosition* FXConfigBulletClass::GetTargetPosition() {
  return DynamicPositionClass::Init(GetOwner(), target_);
}

// --- burst at a collision

IFXConfigBase* FXConfigBurstClass::SetDataCollise(TBaseRenderUnit* unit, IBRUCollisionInfo* info) {
  root_ = unit ? unit->GetRoot() : nullptr;
  if (!root_) {
    ReportError("FXConfigBurstClass.SetData:  = nil: no root for " + (unit ? unit->GetDebugName() : std::string()),
                "mhl");
    // The collision is not stored in this case, and without a root GetInitiatorPosition answers
    // nil.
    return this;
  }
  info_ = info;
  return this;
}

IFXConfigBase* FXConfigBurstClass::SetDataDynamicPos(TBaseRenderUnit*, const std::string&) {
  ReportError("FXConfigBurstClass.SetDataDynamicPos: not supported", "mhl");
  return this;
}

// Adds a helper to the scene at each call, so it is meant to be asked once for a burst. Nil means
// that the owner, the collision or the root is missing.
IDynamicTargetPosition* FXConfigBurstClass::GetInitiatorPosition() {
  TBaseRenderUnit* owner = GetOwner();
  if (!owner || !info_ || !root_) return nullptr;
  D3DXVECTOR3 point;
  info_->GetCollisionPoint(point);
  TBaseRenderUnit* helper = nullptr;
  TBaseRenderUnit* other = nullptr;
  // A burst that must stay put, or a collision without a second unit, gets its helper at the world
  // point under the root.
  if (notAttached(owner) || !info_->GetOtherBRU(other) || !other) {
    helper = root_->AddHelper("!attached", point);
  } else {
    // The contact in the hit unit's frame, so the burst rides the unit.
    D3DXMATRIX world = other->WorldMatrix();
    // Takes the scale out of the three axes, so the offset below stays in world lengths. With an
    // axis of (2, 0, 0) made (1, 0, 0), a contact 4 away along it gives 4 and not 2. An axis of
    // length zero is left alone, as it cannot be divided.
    for (int column = 0; column < 3; ++column) {
      D3DXVECTOR3 axis(world.m[column][0], world.m[column][1], world.m[column][2]);
      const float length = D3DXVec3Length(&axis);
      if (length > 0)
        for (int i = 0; i < 3; ++i) world.m[column][i] /= length;
    }
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &world);
    D3DXVECTOR3 local;
    D3DXVec3TransformCoord(&local, &point, &inverse);
    helper = other->AddHelper("attached", local);
  }
  handOver(owner, helper);
  return DynamicPositionClass::Init(owner, helper);
}

void FXConfigBurstClass::Free() {
  // Both are borrowed, so they are only forgotten and not released.
  info_ = nullptr;
  root_ = nullptr;
  FXConfigBase::Free();
}

// --- burst at a unit or helper

IFXConfigBase* FXConfigBurstDynamicPosClass::SetDataDynamicPos(TBaseRenderUnit* unit, const std::string& helperName) {
  unit_ = unit;
  helperName_ = helperName;
  root_ = unit ? unit->GetRoot() : nullptr;
  if (!root_)
    ReportError(
        "FXConfigBurstDynamicPosClass.SetData:  = nil: no root for " + (unit ? unit->GetDebugName() : std::string()),
        "mhl");
  return this;
}

IFXConfigBase* FXConfigBurstDynamicPosClass::SetDataCollise(TBaseRenderUnit*, IBRUCollisionInfo*) {
  ReportError("FXConfigBurstDynamicPosClass.SetDataCollise: not supported", "mhl");
  return this;
}

IDynamicTargetPosition* FXConfigBurstDynamicPosClass::GetInitiatorPosition() {
  TBaseRenderUnit* owner = GetOwner();
  if (!owner || !unit_) return nullptr;
  // An attached burst needs no helper of its own: the position follows the unit, or its named
  // helper, directly.
  if (!notAttached(owner)) return DynamicPositionClass::Init(owner, unit_, helperName_);
  // The fourth row is the unit's world position at this moment; the helper placed there does not
  // follow the unit afterwards.
  const D3DXMATRIX& world = unit_->WorldMatrix();
  TBaseRenderUnit* helper = root_->AddHelper("!attached", D3DXVECTOR3(world._41, world._42, world._43));
  handOver(owner, helper);
  return DynamicPositionClass::Init(owner, helper);
}

// --- defect

IFXConfigBase* FXConfigDefectClass::SetData(TBaseRenderUnit* parent, IBRUCollisionInfo* info, float size) {
  parent_ = parent;
  info_ = info;
  // A factor on the template's size, not a size in world units: FXDefectClass multiplies by it.
  size_ = size;
  return this;
}

void FXConfigDefectClass::Free() {
  info_ = nullptr;
  parent_ = nullptr;
  FXConfigBase::Free();
}
