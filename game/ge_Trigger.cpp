#include "game/ge_Trigger.h"

#include "core/VectorLib.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"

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
  RegisterGameObjectClass<TGameDinamicTrigger>("TGameDinamicTrigger", false);
}
