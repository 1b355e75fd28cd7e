// The cockpit view: a cockpit item carries its own model with the camera
// helpers "cam_pos" and "cam_dir"; using it hides the ship's model and puts
// the game camera inside. The player's "cockpit" node turns the view.
#pragma once

#include <string>

#include "game/ge_Item.h"

class TGameItemCockpit : public TGameItem {
 public:
  void onStartUseFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onEndUseFunc(TEngineObject* eventObject, TEngineObject* eventData) override;
  void onInSlotFunc(TEngineObject* eventObject, TEngineObject* eventData) override;  // hidden until used
};

// The look inside the cockpit: two values in -1..1 (right and up positive).
class TGameCockpitComponent : public TBaseGameObject {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;
  int Execute(lua_State* state) override;  // "up", "down", "left", "right" amount; "center"
  // Adds the deltas, keeps each value in -1..1 and turns the camera by them.
  void MouseLook(float horizontal, float vertical);
  float Horizontal() const { return horizontal_; }
  float Vertical() const { return vertical_; }

 private:
  float horizontal_ = 0.0f;
  float vertical_ = 0.0f;
};

void RegisterCockpitClasses();
