/*
 * Binds trigger objects to helper units of the render world: one kind asks the Lua scripts for the
 * handle of an existing helper, the other makes a new helper at its parent ship's position. Create
 * and CreateCached build the parameter child, InitCached resets it, and onCreatedFunc reads it, so
 * the parameter has to be filled before that event arrives.
 */
#include "game/ge_Trigger.h"

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/VectorLib.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"

void TGameTrigger::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameSceneObject::Create(name, parent);
  maxName_ = CreateChild<TGameObjectStringParam>("max_name", this);
}

void TGameTrigger::CreateCached() {
  TBaseGameSceneObject::CreateCached();
  maxName_ = CreateChild<TGameObjectStringParam>("max_name", this);
}

void TGameTrigger::InitCached(const std::string& name, TBaseGameObject* parent) {
  TBaseGameSceneObject::InitCached(name, parent);
  maxName_->setValue("");
}

void TGameTrigger::Delete() {
  if (!IsDeleted()) SetBRUHex(nullptr);
  TBaseGameSceneObject::Delete();
}

void TGameTrigger::onCreatedFunc(TEngineObject*, TEngineObject*) {
  // Both values are spliced into Lua source, so they go through LuaQuote; a bare quote mark in a
  // name would otherwise end the literal early.
  const std::string answer =
      script_GetString("getHelperHex(" + LuaQuote(maxName_->Value()) + "," + LuaQuote(Location()->Value()) + ")");
  int32_t handle = 0;
  // Text that is no number, zero, a negative number and a handle of some other engine type all end
  // as null here and share the report below.
  auto* helper = TryTextToInt(answer, handle) && handle > 0
                     ? dynamic_cast<TBaseRenderUnit*>(TEngineObject::FromHandle(static_cast<uint32_t>(handle)))
                     : nullptr;
  if (!helper) {
    ReportError("TGameTrigger.onCreatedFunc error: " + GetDebugPath(), "mhl");
    return;
  }
  SetBRUHex(helper);
}

void TGameDinamicTrigger::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameSceneObject::Create(name, parent);
  parentShip_ = CreateChild<TGameObjectFreeLink>("parentShip", this);
}

void TGameDinamicTrigger::CreateCached() {
  TBaseGameSceneObject::CreateCached();
  parentShip_ = CreateChild<TGameObjectFreeLink>("parentShip", this);
}

void TGameDinamicTrigger::InitCached(const std::string& name, TBaseGameObject* parent) {
  TBaseGameSceneObject::InitCached(name, parent);
  parentShip_->setValue(nullptr);
}

void TGameDinamicTrigger::onCreatedFunc(TEngineObject*, TEngineObject*) {
  TBaseRenderUnit* shipUnit = GetBRUOf(parentShip_->Target());
  if (!parentShip_->Target() || !gEngine) return;
  // The helper starts at the origin and stays there when the parent ship has no render unit.
  TBaseRenderUnit* helper = gEngine->AddHelper(Name(), D3DVECTOR{0.0f, 0.0f, 0.0f});
  SetBRUHex(helper);
  if (!helper) return;
  if (shipUnit) {
    D3DVECTOR position{};
    shipUnit->GetPosition(position);
    helper->SetPosition(position);
  }
  helper->SmartTransform(&IdentityMatrix);
}

void RegisterTriggerClasses() {
  RegisterGameObjectClass<TGameTrigger>("TGameTrigger");
  RegisterGameObjectClass<TGameDinamicTrigger>("TGameDinamicTrigger", false);
}
