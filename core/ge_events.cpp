/*
 * Runs game events: a native procedure is bound to an event, a manager list holds the event in a
 * slot, and firing calls the procedure and then the event's Lua text. Activate puts an event into
 * the list its kind names and remembers the slot; Deactivate, Rest and waking all work through
 * that remembered slot, so it has to follow each move within the list. The kinds at the end differ
 * in which list they join and in whether they leave it before or after firing. Children must exist
 * before anything else is called, since the methods use their pointers unchecked.
 */
#include "core/ge_events.h"

#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ScriptFunctions.h"
#include "core/TypeCast.h"
#include "core/ge_linker.h"
#include "core/ge_param.h"

// The event object defaults to the grandparent: an event made under an object's list node is about
// that object, not about the node. Without a parent the link is set to null.
void TGameEvent::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
  eventObj_->setValue(parent ? parent->Parent() : nullptr);
}

void TGameEvent::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

// No makeChildren here: the children come from CreateCached, which the base call runs again if a
// deletion took them. The links are therefore usable once it returns.
void TGameEvent::InitCached(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::InitCached(name, parent);
  resetState();  // also the kind: the per-frame lists may be younger than the pool
  eventObj_->setValue(parent ? parent->Parent() : nullptr);
}

void TGameEvent::resetState() {
  setKind();
  managedIndex_ = -1;
  fvalue_ = nullptr;
  fired_ = 0;
  restAllowed_ = 0;
  resting_ = 0;
}

void TGameEvent::makeChildren() {
  ChildSlots().reserve(4);
  resetState();
  eventObj_ = CreateChild<TGameObjectFreeLink>("eventObj", this);
  // The link mirrors its target into eventObjTarget_, so firing reads a plain pointer, and
  // linkChanged wakes a resting event whose object differs now.
  eventObj_->KeepTargetCopy(this, &eventObjTarget_, &linkChanged);
  eventData_ = CreateChild<TGameObjectFreeLink>("eventData", this);
  eventData_->KeepTargetCopy(this, &eventDataTarget_, &linkChanged);
  code_ = CreateChild<TGameObjectStringParam>("event", this);
  active_ = CreateChild<TGameObjectIntNonSavedParam>("active", this);
}

void TGameEvent::SetEventFunc(TGameEventFunc func, bool mayRest) {
  fvalue_ = std::move(func);
  restAllowed_ = mayRest ? 1 : 0;
  Wake();
}

void TGameEvent::Rest() {
  // The list hands itself as the data before each firing: resting under
  // other data would keep that.
  if (!restAllowed_ || managedIndex_ < 0 || !eventManager_ ||
      eventDataObject() != static_cast<TEngineObject*>(eventManager_))
    return;
  // The event counts as resting just when the list accepts; otherwise it goes on being fired.
  if (auto* list = CastByType<tTickedObjects>(eventManager_); list && list->RestAt(managedIndex_, this)) resting_ = 1;
}

void TGameEvent::wakeInList() {
  resting_ = 0;
  if (managedIndex_ < 0) return;
  if (auto* list = CastByType<tTickedObjects>(eventManager_)) list->WakeAt(managedIndex_, this);
}

void TGameEvent::linkChanged(TBaseGameObject* event) {
  static_cast<TGameEvent*>(event)->Wake();
}

bool TGameEvent::IsActive() const {
  return active_ && active_->Value() == 1;
}

void TGameEvent::Activate() {
  if (!activatable_) {
    ReportError("TGameEvent.Activate error: попытка активизации обьекта " + GetDebugPath() + " ", "mhl");
    return;
  }
  // Kinds without a manager stop here with the flag still 0. The flag check also keeps an event
  // from taking a second slot.
  if (!eventManager_ || IsActive()) return;
  active_->setValue(1);
  managedIndex_ = eventManager_->Add(this);
}

void TGameEvent::Deactivate() {
  if (!IsActive()) return;
  // Must come before managedIndex_ is reset, because waking finds the list's record by that index.
  Wake();
  active_->setValue(0);
  if (!eventManager_) return;
  if (managedIndex_ == -1) {
    ReportError("TGameEvent.Deactivate error: managedIndex=-1", "mhl");
    return;
  }
  if (eventManager_->ChildAt(managedIndex_) != this) {
    ReportError("TGameEvent.Deactivate error:eventManager.objects[managedIndex]<>self", "mhl");
    return;
  }
  // The slot becomes a hole and nothing shifts, so the indexes held by other listed events stay
  // right.
  eventManager_->ClearChildSlot(managedIndex_);
  managedIndex_ = -1;
}

void TGameEvent::ListPositionChanged(TBaseGameObject* list, int32_t position) {
  // An event sits in two lists, its parent's and its manager's, with an index for each. The base
  // updates the parent's; the code below updates the manager's.
  TBaseGameObjectList::ListPositionChanged(list, position);
  if (list == eventManager_ && managedIndex_ != -1) {
    Wake();  // the list's record of it stays at the old place
    managedIndex_ = position;
  }
}

// Switching off comes first, while the links still have their targets: tOnCollision needs its
// object to unregister. The call is virtual for that reason.
void TGameEvent::Delete() {
  Deactivate();
  TBaseGameObjectList::Delete();
}

// Does not go through Deactivate, which reads active_: when Destroy calls this, the child nodes
// have already been destroyed.
void TGameEvent::Free() {
  Wake();
  if (eventManager_ && managedIndex_ >= 0 && eventManager_->ChildAt(managedIndex_) == this)
    eventManager_->ClearChildSlot(managedIndex_);
  managedIndex_ = -1;
  TBaseGameObjectList::Free();
}

void TGameEvent::SetEventData(TEngineObject* object) {
  // The per-frame lists hand the same list every frame: no need to go to the link.
  if (object == eventDataObject()) return;
  eventData_->setValue(object);
}

TEngineObject* TGameEvent::GetEventObj() {
  return eventObject();
}

// A deleted event's links have left it and keep no copy.
TEngineObject* TGameEvent::eventObject() const {
  return IsDeleted() ? eventObj_->Target() : eventObjTarget_;
}

TEngineObject* TGameEvent::eventDataObject() const {
  return IsDeleted() ? eventData_->Target() : eventDataTarget_;
}

// Script arguments 2 and 3 are handles as text. An omitted one leaves its link as it was, while
// "0" sets it to null.
int TGameEvent::Execute(lua_State* state) {
  std::string context = "TGameEvent.Execute error " + GetDebugPath();
  if (ScriptArgCount(state) >= 2) eventObj_->setValue(EngineObjectFromHandleText(ScriptArgText(state, 2), context));
  if (ScriptArgCount(state) >= 3) eventData_->setValue(EngineObjectFromHandleText(ScriptArgText(state, 3), context));
  Event();
  return 0;
}

void TGameEvent::stringUpdate(const std::string& text) {
  code_->setValue(text);
}

std::string TGameEvent::stringValue() {
  return code_->Value();
}

void TGameEvent::CopyTo(TBaseGameObject* target) {
  int32_t wasActive = active_->Value();
  // Cleared for the duration of the copy so that the target's "active" child receives 0, then
  // restored.
  active_->setValue(0);
  TBaseGameObjectList::CopyTo(target);
  active_->setValue(wasActive);
  // A copy comes out switched off, but an event its manager still lists keeps
  // its flag: marked off while listed, a later switch-on would list it a second
  // time, and freeing it would clear only one of the two places.
  if (auto* event = CastByType<TGameEvent>(target); event && event->isListed()) event->active_->setValue(1);
}

bool TGameEvent::isListed() const {
  return eventManager_ && managedIndex_ >= 0 && eventManager_->ChildAt(managedIndex_) == this;
}

void TGameEvent::Event() {
  fire();
}

void TGameEvent::callNative() {
  try {
    fvalue_(eventObject(), eventDataObject());
  } catch (...) {
    WriteErrLog("TGameEvent.Event: AV: " + Name());
    // Keep the object the event was about for the post-mortem.
    if (Parent() && Parent()->Parent()) {
      try {
        Parent()->Parent()->SaveToFile(LogsFolder() + "/last_AV_object.lua");
      } catch (...) {
        WriteErrLog("TGameEvent.Event: the object could not be saved");
      }
    }
    ReportError("Exception in the event object " + GetDebugPath() + " ", "mhl");
  }
}

void TGameEvent::fire() {
  if (IsDeleted()) return;
  fired_ = 1;
  // Without a native procedure the Lua code is not run either.
  if (!fvalue_) {
    ReportError(" TGameEvent.Event error:" + GetDebugPath() + " fvalue not assigned", "mhl");
    return;
  }
  callNative();
  const std::string& code = code_->Value();
  if (code.empty()) return;
  // A fresh table each firing, so a null object or data leaves nil rather than the handle of an
  // earlier event.
  gLuaMachine->RunCommand("tmp={}");
  if (TEngineObject* object = eventObject()) gLuaMachine->RunCommand("tmp[1]=\"" + HandleText(object) + "\"");
  if (TEngineObject* data = eventDataObject()) gLuaMachine->RunCommand("tmp[2]=\"" + HandleText(data) + "\"");
  // The code appears twice: quoted as an argument to setHook, then as statements to run. With code
  // x=1 the chunk is setHook(path, [[x=1]]); x=1; emptyHook(); where a line break follows the
  // opening brackets.
  std::string statement =
      " setHook(" + LuaQuote(GetDebugPath()) + "," + LuaLongString(code) + "); " + code + "; emptyHook(); ";
  try {
    // Lua errors are logged by the runner; only native faults arrive here.
    gLuaMachine->RunChunk(statement, statement);
  } catch (...) {
    ReportError("Exception in object " + GetDebugPath() + " in string " + code, "mhl");
  }
}

void TonTick::setKind() {
  activatable_ = 1;
  eventManager_ = gTickedObjects;
}

// Skips the deleted check, the Lua code and the exception handler: whatever the procedure throws
// reaches the caller. An unbound procedure is silently ignored.
void TGameObjectParamTick::Event() {
  fired_ = 1;
  if (fvalue_) fvalue_(eventObject(), eventDataObject());
}

void TonCreated::setKind() {
  activatable_ = 1;
  eventManager_ = gCreatedObjects;
}

void TonCreated::Create(const std::string& name, TBaseGameObject* parent) {
  TGameEvent::Create(name, parent);
  Activate();
}

void TonCreated::InitCached(const std::string& name, TBaseGameObject* parent) {
  TGameEvent::InitCached(name, parent);
  Activate();
}

void TonCreated::Event() {
  // Leaving the list first lets the procedure call Activate again and get a new slot; while still
  // active, that call would do nothing.
  Deactivate();
  fire();
}

void TonCreated::CopyTo(TBaseGameObject* target) {
  TGameEvent::CopyTo(target);
  if (auto* copy = dynamic_cast<TGameEvent*>(target)) copy->Active()->setValue(1);
}

void TonLoad::setKind() {
  activatable_ = 1;
  eventManager_ = gCreatedObjects2;
}

void TonLoad::Event() {
  // Still active while firing, so an Activate from the procedure has no effect and the event
  // leaves the list afterwards.
  fire();
  Deactivate();
}

CollisionEventBinder gCollisionEventBinder;

void tOnCollision::Activate() {
  // This kind has no manager, so the base call adds it to no list; the binder below does the
  // registering.
  TGameEvent::Activate();
  TEngineObject* object = eventObject();
  if (!object) return;
  if (!gCollisionEventBinder) {
    WriteLog("tOnCollision.Activate: " + GetDebugPath() + ": scene objects not available yet");
    return;
  }
  gCollisionEventBinder(object, this, true);
}

void tOnCollision::Deactivate() {
  if (TEngineObject* object = eventObject(); object && gCollisionEventBinder)
    gCollisionEventBinder(object, this, false);
  TGameEvent::Deactivate();
}

void RegisterEventClasses() {
  RegisterGameObjectClass<TGameEventList>("TGameEventList");
  RegisterGameObjectClass<TGameEvent>("TGameEvent");
  RegisterGameObjectClass<TGameEventManager>("TGameEventManager");
  // Passing false keeps a class out of gClassManager, yet CreateGameObject still finds it by name,
  // which CopyTo relies on to make missing counterparts.
  RegisterGameObjectClass<TonTick>("TonTick", false);
  RegisterGameObjectClass<TGameObjectParamTick>("TGameObjectParamTick", false);
  RegisterGameObjectClass<TonCreated>("TonCreated", false);
  RegisterGameObjectClass<TonLoad>("TonLoad", false);
  RegisterGameObjectClass<tOnCollision>("tOnCollision", false);
  RegisterGameObjectClass<TonDestroyed>("TonDestroyed", false);
}
