#include "game/ge_Pattern.h"

#include "game/ge_Mesh.h"

TBaseGameObjectList* gSpaceObj = nullptr;

void TGameSpaceObjectPattern::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameSpaceObjectPattern::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
  onCreatedSO_->Deactivate();
}

void TGameSpaceObjectPattern::makeChildren() {
  parentName_ = CreateChild<TGameObjectStringParam>("parent", this);
  // A pattern nobody gave a parent has none, instead of naming the empty one.
  parentName_->setValue("default");
  mesh_ = CreateChild<TGameMeshLink>("mesh", this);
  spacemodel_ = CreateChild<TGameObjectStringParam>("spacemodel", this);
  onCreatedSO_ = CreateChild<TonCreated>("onCreatedSO", this);
  onCreatedSO_->SetEventFunc([this](TEngineObject* object, TEngineObject* data) { onCreatedSOFunc(object, data); });
}

void TGameSpaceObjectPattern::onCreatedSOFunc(TEngineObject*, TEngineObject*) {
  if (parentName_->Value() != "default" && gSpaceObj) {
    if (TBaseGameObject* parentPattern = gSpaceObj->GetObj(parentName_->Value())) {
      parentPattern->CopyTo(this);
      // The copy marks the creation event on; it fired and is in no list,
      // and a deletion would find it missing there.
      if (onCreatedSO_->ManagedIndex() == -1) onCreatedSO_->Active()->setValue(0);
    }
  }
  auto* described = dynamic_cast<TBaseGameObject*>(mesh_->getValue());
  if (described && described->Name() == spacemodel_->Value()) return;
  mesh_->stringUpdate(spacemodel_->Value());
}

void RegisterPatternClasses() {
  RegisterGameObjectClass<TGameSpaceObjectPattern>("TGameSpaceObjectPattern");
}
