/*
 * Follows a render unit, one of its helpers or another engine object, and answers where it is and
 * how it moves. The queries first check through tracked() that the followed use has not ended;
 * while it lasts, position, velocity and matrix are read fresh into caches, and afterwards the
 * caches answer. The end shows either as a message from the object or as a changed handle, and
 * subscribers then get EM_TARGET_IS_GONE. One kind of position is released with its owner and can
 * be copied; the other is held and freed by a binding to a target object.
 */
#include "models/CM_DynamicPosition.h"

#include <exception>
#include <memory>

#include "core/Logs.h"
#include "core/TypeCast.h"
#include "core/VectorLib.h"
#include "physics/PE_MovePoint.h"
#include "physics/PE_PhysicTypes.h"
#include "render/RE_BaseRenderUnit.h"

namespace {

// A position a maker gives up on is freed at once, also when the report of
// its fault does not return.
struct FreeNow {
  void operator()(TEngineObject* object) const { object->Free(); }
};

std::string debugText(TEngineObject* object) {
  if (auto* unit = dynamic_cast<TBaseRenderUnit*>(object)) return unit->GetDebugName();
  return "[" + object->ClassName() + "]";
}

}  // namespace

IPhObjInfo* UnitPhysicsInfo(TBaseRenderUnit* unit) {
  return PhysicOwnerOf(unit);
}

// --- TrackedPositionClass

bool TrackedPositionClass::isLive(TEngineObject* object) {
  return object && object->Handle() != 0 && TEngineObject::FromHandle(object->Handle()) == object;
}

TEngineObject* TrackedPositionClass::findHelper(TEngineObject* unit, const std::string& helperName) {
  auto* renderUnit = dynamic_cast<TBaseRenderUnit*>(unit);
  TBaseRenderUnit* helper = nullptr;
  if (!renderUnit || !renderUnit->GetHelper(helperName, helper)) return nullptr;
  return helper;
}

void TrackedPositionClass::setLink(IEngineObject* link) {
  link_ = link;
  LinkSubscriber(link_);
}

void TrackedPositionClass::track(TEngineObject* object) {
  // Object and handle are stored before the queries below, because those go through tracked(),
  // which takes a handle that differs from trackedHandle_ for an ended use.
  tracked_ = object;
  trackedHandle_ = object->Handle();
  LinkSubscriber(object);
  // The results are thrown away; the calls are made to fill the caches, so there are values to
  // answer with if the unit goes before anyone asks.
  D3DVECTOR ignored;
  D3DMATRIX ignoredMatrix;
  GetPosition(ignored);
  GetVelocity(ignored);
  GetMatrix(ignoredMatrix);
}

void TrackedPositionClass::copyCaches(const TrackedPositionClass& from) {
  position_ = from.position_;
  velocity_ = from.velocity_;
  matrix_ = from.matrix_;
}

void TrackedPositionClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
    if (tracked_ && sender->GetSelf() == tracked_) {
      NotifyAllSubscribers(EM_TARGET_IS_GONE, 0);
      tracked_ = nullptr;
    }
    // A separate test and not an else: one object can be both the followed one and the link.
    if (link_ && sender->GetSelf() == link_->GetSelf()) {
      link_ = nullptr;
      onLinkGone();
    }
  }
  TEngineObject::Message(sender, msg, param);
}

void TrackedPositionClass::unlink(IEngineObject*& held) {
  IEngineObject* other = held;
  held = nullptr;
  if (!other) return;
  // Either side may have dropped the other already while a free was told.
  if (IsSubscriber(other)) RemoveSubscriber(other);
  if (other->IsSubscriber(this)) other->RemoveSubscriber(this);
}

void TrackedPositionClass::Free() {
  IEngineObject* tracked = tracked_;
  tracked_ = nullptr;
  unlink(tracked);
  unlink(link_);
  TEngineObject::Free();
}

TEngineObject* TrackedPositionClass::tracked() {
  // A pooled unit waiting in its pool, or given out again, carries another
  // handle: the use this position followed has ended, as if it were freed.
  if (tracked_ && tracked_->Handle() != trackedHandle_) {
    IEngineObject* ended = tracked_;
    // Cleared before the message goes out: a subscriber that queries this position from its
    // handler then gets the cached values and does not start the same ending again.
    tracked_ = nullptr;
    unlink(ended);
    NotifyAllSubscribers(EM_TARGET_IS_GONE, 0);
  }
  return tracked_;
}

TBaseRenderUnit* TrackedPositionClass::trackedUnit() {
  // Asked for the position and the velocity of every jet and shot every tick.
  return CastByType<TBaseRenderUnit>(tracked());
}

IPhObjInfo* TrackedPositionClass::trackedPhysics() {
  return UnitPhysicsInfo(trackedUnit());
}

TEngineObject* TrackedPositionClass::GetTracked() {
  return tracked();
}

bool TrackedPositionClass::GetPosition(D3DVECTOR& out) {
  if (TBaseRenderUnit* unit = trackedUnit()) unit->GetPosition(position_);
  out = position_;
  // trackedUnit() has just checked the handle, so the field can be tested directly. The answer is
  // also true for a followed object that is no render unit, although position_ was not refreshed.
  return tracked_ != nullptr;
}

bool TrackedPositionClass::GetTargetBRU(TBaseRenderUnit*& out) {
  out = trackedUnit();
  return out != nullptr;
}

bool TrackedPositionClass::GetVelocity(D3DVECTOR& out) {
  IPhObjInfo* physics = nullptr;
  // A live object without physics overwrites the cache with zero, while one that is gone leaves
  // it. A unit last read at (0, 0, 30) still gives that after its end, with false as the answer.
  if (tracked()) {
    physics = trackedPhysics();
    IPhVector* vector = nullptr;
    if (physics) physics->GetVelocityVector(vector);
    D3DVECTOR value{0.0f, 0.0f, 0.0f};
    if (vector) vector->GetValue(value);
    velocity_ = value;
  }
  out = velocity_;
  return physics != nullptr;
}

bool TrackedPositionClass::GetPhysicObject(IPhVector*& out) {
  out = nullptr;
  if (IPhObjInfo* physics = trackedPhysics()) physics->GetVelocityVector(out);
  return out != nullptr;
}

bool TrackedPositionClass::GetMatrix(D3DMATRIX& out) {
  if (TBaseRenderUnit* unit = trackedUnit()) unit->GetWorldMatrix(matrix_);
  out = matrix_;
  return tracked_ != nullptr;
}

bool TrackedPositionClass::GetDirection(D3DVECTOR& out) {
  IPhObjInfo* physics = trackedPhysics();
  // The default is set first and replaced when there is physics. Direction has no cache, so it
  // falls back to (0, 0, 1) when the unit ends, unlike the velocity.
  out = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
  if (physics) physics->GetAxes(nullptr, nullptr, &out);
  return physics != nullptr;
}

// --- DynamicPositionClass

DynamicPositionClass* DynamicPositionClass::Create(IEngineObject* link) {
  auto* position = new DynamicPositionClass();
  if (link) position->setLink(link);
  return position;
}

// Works in four stages: link, unit, helper, follow. A stage that fails frees the position, reports
// and returns nullptr, so a later stage runs with what the earlier ones accepted.
DynamicPositionClass* DynamicPositionClass::Init(IEngineObject* link, TEngineObject* unit,
                                                 const std::string& helperName) {
  std::unique_ptr<DynamicPositionClass, FreeNow> position(new DynamicPositionClass());
  // Each stage decides inside its handler and reports after it, so the
  // report of a stage is never taken for a fault of the stage.
  std::string fault;
  try {
    if (link && !isLive(link->GetSelf()))
      fault = "DynamicPositionClass.Init: LINK av";
    else if (link)
      position->setLink(link);
  } catch (const std::exception&) {
    fault = "DynamicPositionClass.Init: LINK av";
  }
  if (!fault.empty()) {
    position.reset();
    ReportError(fault, "mhl");
    return nullptr;
  }

  std::string unitText;
  try {
    if (unit && !isLive(unit))
      fault = "DynamicPositionClass.Init: _bru.GetObjStrInfo: (possible bru does not exit) av";
    else if (unit)
      unitText = debugText(unit);
  } catch (const std::exception&) {
    fault = "DynamicPositionClass.Init: _bru.GetObjStrInfo: (possible bru does not exit) av";
  }
  if (!fault.empty()) {
    position.reset();
    ReportError(fault, "mhl");
    return nullptr;
  }

  TEngineObject* chosen = unit;
  try {
    position->helperName_ = helperName;
    if (!helperName.empty()) {
      chosen = unit ? findHelper(unit, helperName) : nullptr;
      if (!unit)
        fault = "DynamicPositionClass.Init: bru=nil)";
      else if (!chosen)
        fault = "DynamicPositionClass.Init: not [" + unitText + "].GetHelper(\"" + helperName + "\",pHelper)";
    }
  } catch (const std::exception&) {
    fault = "DynamicPositionClass.Init: STAGE2 av";
  }
  if (!fault.empty()) {
    position.reset();
    ReportError(fault, "mhl");
    return nullptr;
  }

  try {
    // A helper is an object of its own, so it is checked here even though the unit already passed.
    if (chosen && !isLive(chosen))
      fault = "DynamicPositionClass.Init: STAGE3 av";
    else if (chosen)
      position->track(chosen);
  } catch (const std::exception&) {
    fault = "DynamicPositionClass.Init: STAGE3 av";
  }
  if (!fault.empty()) {
    position.reset();
    ReportError(fault, "mhl");
    return nullptr;
  }
  // Gives up ownership, or FreeNow would free the position on return.
  return position.release();
}

void DynamicPositionClass::onLinkGone() {
  if (!IsReleased()) Release();
}

void DynamicPositionClass::CreateCopy(IEngineObject* newLink, IEngineObject*& copyObject) {
  DynamicPositionClass* copy = Create(newLink);
  copy->helperName_ = helperName_;
  // The caches go over before track: if the unit is gone they are what the copy answers with, and
  // if it lives track reads them anew.
  copy->copyCaches(*this);
  if (TEngineObject* object = GetTracked()) copy->track(object);
  copyObject = copy;
}

// --- DynamicTargetPositionClass

bool DynamicTargetPositionClass::Init(IEngineObject* targetObject, TEngineObject* unit, const std::string& helperName) {
  std::string fault;
  try {
    TEngineObject* chosen = unit;
    // Unlike the other Init, a missing target object or unit is a fault here.
    if (!targetObject || !isLive(targetObject->GetSelf())) {
      fault = "DynamicTargetPositionClass.Init: av";
    } else if (!unit) {
      fault = "DynamicTargetPositionClass.Init: bru=nil)";
    } else if (!helperName.empty() && !(chosen = findHelper(unit, helperName))) {
      fault = "DynamicTargetPositionClass.Init: not bru.GetHelper(\"" + helperName + "\",pHelper)";
    } else if (!isLive(chosen)) {
      fault = "DynamicTargetPositionClass.Init: av";
    } else {
      // Links are made after the checks, so a rejected object or unit leaves no subscription
      // behind. On false the caller still has to free this position.
      setLink(targetObject);
      track(chosen);
    }
  } catch (const std::exception&) {
    fault = "DynamicTargetPositionClass.Init: av";
  }
  if (fault.empty()) return true;
  ReportError(fault, "mhl");
  return false;
}

// --- DynamicTargetBRUClass

DynamicTargetBRUClass::DynamicTargetBRUClass(IEngineObject* targetObject) : targetObject_(targetObject) {
  if (targetObject_) LinkSubscriber(targetObject_);
}

bool DynamicTargetBRUClass::GetTargetPosition(IDynamicTargetPosition*& out, IEngineObject* targetObject,
                                              TEngineObject* unit, const std::string& helperName) {
  if (!position_) {
    std::unique_ptr<DynamicTargetPositionClass, FreeNow> made(new DynamicTargetPositionClass());
    // On failure made frees the position and position_ stays null, so the next call tries again.
    if (made->Init(targetObject, unit, helperName)) position_ = made.release();
  }
  out = position_;
  return out != nullptr;
}

void DynamicTargetBRUClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && targetObject_ && sender) {
    if (sender->GetSelf() == targetObject_->GetSelf()) {
      targetObject_ = nullptr;
      DynamicTargetPositionClass* position = position_;
      position_ = nullptr;
      // onLinkGone does nothing for this kind of position, so the binding frees it when the target
      // object ends.
      if (position) position->Free();
    }
    if (!IsReleased()) Release();
  }
  TEngineObject::Message(sender, msg, param);
}

void DynamicTargetBRUClass::Free() {
  // A target object that binds a new target frees its binding at once: the
  // position goes with it instead of following the old unit for ever.
  DynamicTargetPositionClass* position = position_;
  // Taken out of the field first, so a call that comes back here during the free finds nothing to
  // free twice.
  position_ = nullptr;
  if (position) position->Free();
  if (targetObject_) {
    if (IsSubscriber(targetObject_)) RemoveSubscriber(targetObject_);
    if (targetObject_->IsSubscriber(this)) targetObject_->RemoveSubscriber(this);
    targetObject_ = nullptr;
  }
  TEngineObject::Free();
}
