/*
 * Follows a unit through a binding made by an installed function, and answers position and motion
 * queries from the view that came with it. Setting a target or freeing the object drops the old
 * binding first, so at most one is held.
 */
#include "physics/PE_DynamicTarget.h"

#include "core/Logs.h"

PhTargetBinder gPhTargetBinder;

void TPhDynamicTargetObj::dropBinding() {
  c_ITarget = TPhTargetView();
  c_HasTarget = false;
  if (TEngineObject* binding = c_Binding) {
    // Cleared before the binding is unsubscribed and freed, so a call that comes back here
    // meanwhile finds nothing to free twice.
    c_Binding = nullptr;
    if (IsSubscriber(binding)) RemoveSubscriber(binding);
    binding->Free();  // it leaves the subscribers it linked with
  }
}

void TPhDynamicTargetObj::SetTarget(TBaseRenderUnit* unit) {
  dropBinding();
  TEngineObject* binding = nullptr;
  TPhTargetView view;
  if (!gPhTargetBinder || !gPhTargetBinder(this, unit, binding, view)) {
    // The binder may fail after making a binding, which is then ours to free. The previous target
    // is already gone, so a failure leaves none.
    if (binding) binding->Free();
    ReportError("TPhDynamicTargetObj.SetTarget : not dtc.GetIDynamicTargetPositionInterface", "mhl");
    return;
  }
  c_Binding = binding;
  c_ITarget = std::move(view);
  c_HasTarget = true;
}

bool TPhDynamicTargetObj::GetPos(D3DVECTOR& out) {
  if (!c_HasTarget) {
    ReportError("TPhDynamicTargetObj.GetPos: c_ITarget = nil", "mhl");
    return false;
  }
  return c_ITarget.position(out);
}

bool TPhDynamicTargetObj::GetPhVelocity(IPhVector*& out) {
  if (!c_HasTarget) {
    ReportError("TPhDynamicTargetObj.GetVelocity: c_ITarget = nil", "mhl");
    return false;
  }
  return c_ITarget.physicObject(out);
}

bool TPhDynamicTargetObj::GetVelocity(D3DVECTOR& out) {
  if (!c_HasTarget) {
    ReportError("TPhDynamicTargetObj.GetVelocity: c_ITarget = nil", "mhl");
    return false;
  }
  return c_ITarget.velocity(out);
}

void TPhDynamicTargetObj::Free() {
  dropBinding();
  TEngineObject::Free();
}
