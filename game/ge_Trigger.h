// Triggers: scene objects without a model of their own that mark places.
// A fixed trigger is bound to a named helper of its location; a dynamic
// trigger to a helper made on the spot at a ship's position (collision
// points, the AI's manoeuvre points, the weapons' aim helper).
#pragma once

#include <string>

#include "game/ge_SceneObject.h"

class TGameTrigger : public TBaseGameSceneObject {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void InitCached(const std::string& name, TBaseGameObject* parent) override;  // no helper name
  void Delete() override;                                                      // unbinds the helper first
  // Binds the helper that the scripts' getHelperHex answers for "max_name"
  // in the trigger's location; an answer that is no live helper is fatal.
  void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  TGameObjectStringParam* MaxName() const { return maxName_; }

 private:
  TGameObjectStringParam* maxName_ = nullptr;
};

class TGameDinamicTrigger : public TBaseGameSceneObject {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  void InitCached(const std::string& name, TBaseGameObject* parent) override;  // no parent ship
  // With a parent ship: a helper named after the trigger on the render
  // root, at the ship's position, becomes the trigger's unit.
  void onCreatedFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  TGameObjectFreeLink* ParentShip() const { return parentShip_; }

 private:
  TGameObjectFreeLink* parentShip_ = nullptr;
};

void RegisterTriggerClasses();
