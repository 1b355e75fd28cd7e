// Space object patterns: named descriptions in "spaceobj" (gSpaceObj) that
// take over a parent pattern's values and resolve their mesh description.
#pragma once

#include <string>

#include "core/ge_events.h"
#include "core/ge_param.h"

class TGameMeshLink;

class TGameSpaceObjectPattern : public TBaseGameObjectList, public IGameObjectPattern {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;  // "parent" starts as "default"
  void CreateCached() override;
  // The frame after creation: the parent's subtree copied over this one,
  // then "mesh" resolved from "spacemodel".
  virtual void onCreatedSOFunc(TEngineObject* eventObject, TEngineObject* eventData);
  // Makes no object: patterns describe, the spawning scripts make.
  void spawn(const std::string& name, TBaseGameObject* parent) override {}

  TGameObjectStringParam* ParentName() const { return parentName_; }
  TGameMeshLink* Mesh() const { return mesh_; }
  TGameObjectStringParam* Spacemodel() const { return spacemodel_; }
  TonCreated* OnCreatedSO() const { return onCreatedSO_; }

 private:
  void makeChildren();

  TGameObjectStringParam* parentName_ = nullptr;
  TGameMeshLink* mesh_ = nullptr;
  TGameObjectStringParam* spacemodel_ = nullptr;
  TonCreated* onCreatedSO_ = nullptr;
};

extern TBaseGameObjectList* gSpaceObj;

void RegisterPatternClasses();
