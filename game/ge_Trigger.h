// Dynamic triggers: scene objects without a model of their own, bound to a
// helper made on the spot at a ship's position (collision points, the AI's
// manoeuvre points, the weapons' aim helper).
#pragma once

#include <string>

#include "game/ge_SceneObject.h"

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
