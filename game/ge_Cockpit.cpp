/*
 * Switches the view into a cockpit item and back, and turns the camera while inside. Starting use
 * hides the ship's units, shows the cockpit and hands its two camera helpers to the game camera;
 * ending use reverses this. The component turns script actions and mouse movement into rotations
 * of the same camera. Without a game camera, visibility and the stored mouse position still
 * change, but nothing is rotated.
 */
#include "game/ge_Cockpit.h"

#include <algorithm>

#include "camera/CE_GameCamera.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/ScriptFunctions.h"
#include "render/RE_BaseRenderUnit.h"

namespace {

// The game camera while one shows the game; nil in tools and tests without one.
TGameCamera* gameCamera() {
  return gGameCamera && gGameCamera->Camera() ? gGameCamera : nullptr;
}

// Accepts a null unit, so callers can pass on a missing ship or unit unchecked.
void setVisibleTree(TBaseRenderUnit* unit, bool on) {
  if (unit) unit->SetVisibleTree(on);
}

}  // namespace

void TGameItemCockpit::onStartUseFunc(TEngineObject* eventObject, TEngineObject* eventData) {
  if (Used()->Value() == 1) return;
  TBaseRenderUnit* unit = GetBRU();
  TBaseRenderUnit* position = nullptr;
  TBaseRenderUnit* direction = nullptr;
  // Both helpers are looked up before anything changes. If one is missing, the ship stays visible
  // and the base class's start is not run.
  for (const char* helper : {"cam_pos", "cam_dir"}) {
    TBaseRenderUnit*& found = std::string(helper) == "cam_pos" ? position : direction;
    if (!unit || !unit->GetHelper(helper, found) || !found) {
      ReportError("TGameItemCockpit.onStartUseFunc error: в кокпите " + GetDebugPath() +
                      " не приписан один из хелперов камеры (" + helper + ")",
                  "mhl");
      return;
    }
  }
  TGameObject* ship = ParentShip();
  // The ship's tree is hidden first: were the cockpit part of that tree, the opposite order would
  // hide it again. onEndUseFunc keeps the same order, ship and then cockpit.
  setVisibleTree(ship ? ship->GetBRU() : nullptr, false);
  setVisibleTree(unit, true);
  if (TGameCamera* camera = gameCamera())
    camera->SetCockpitMode(unit, position, direction, 0.5f, 2.0f);
  else
    WriteLog("TGameItemCockpit: no game camera for the cockpit view");
  TGameItem::onStartUseFunc(eventObject, eventData);
}

void TGameItemCockpit::onEndUseFunc(TEngineObject* eventObject, TEngineObject* eventData) {
  if (Used()->Value() == 0) return;
  TGameObject* ship = ParentShip();
  setVisibleTree(ship ? ship->GetBRU() : nullptr, true);
  setVisibleTree(GetBRU(), false);
  if (TGameCamera* camera = gameCamera()) camera->ResetCockpitMode();
  TGameItem::onEndUseFunc(eventObject, eventData);
}

// A cockpit placed in a slot stays hidden until it is used.
void TGameItemCockpit::onInSlotFunc(TEngineObject* eventObject, TEngineObject* eventData) {
  TGameItem::onInSlotFunc(eventObject, eventData);
  setVisibleTree(GetBRU(), false);
}

void TGameCockpitComponent::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObject::Create(name, parent);
  horizontal_ = 0.0f;
  vertical_ = 0.0f;
}

int TGameCockpitComponent::Execute(lua_State* state) {
  const std::string action = ScriptArgCount(state) >= 2 ? ScriptArgText(state, 2) : std::string();
  // Read only when a rotation is really made, so "center" needs no third argument. A missing
  // amount counts as 0.
  auto amount = [&] {
    return ScriptArgCount(state) >= 3 ? zks2f(ScriptArgText(state, 3), "TGameCockpitComponent.Execute " + action)
                                      : 0.0f;
  };
  TGameCamera* camera = gameCamera();
  if (action == "up") {
    if (camera) camera->CockpitRotateUp(amount());
  } else if (action == "down") {
    if (camera) camera->CockpitRotateDown(amount());
  } else if (action == "left") {
    if (camera) camera->CockpitRotateLeft(amount());
  } else if (action == "right") {
    if (camera) camera->CockpitRotateRight(amount());
  } else if (action == "center") {
    // The stored mouse position is reset along with the camera; otherwise the next mouse movement
    // would jump back to the old angle. The four direction actions leave it alone.
    horizontal_ = 0.0f;
    vertical_ = 0.0f;
    if (camera) camera->CockpitRotateReset();
  } else {
    ReportError("TGameCockpitComponent.Execute error: action- \"" + action + "\" не используется", "mhl");
  }
  return 0;
}

void TGameCockpitComponent::MouseLook(float horizontal, float vertical) {
  // Movement adds up to a position between -1 and 1, and that position, not the step, goes to the
  // camera. From 0.8 a step of 0.5 stops at 1.0, and a step of -0.3 then gives 0.7 at once, with
  // no overshoot to undo.
  horizontal_ = std::clamp(horizontal_ + horizontal, -1.0f, 1.0f);
  vertical_ = std::clamp(vertical_ + vertical, -1.0f, 1.0f);
  TGameCamera* camera = gameCamera();
  if (!camera) return;
  // The sign picks the direction and the amount passed is positive. An axis at exactly 0 makes no
  // call.
  if (horizontal_ > 0.0f) camera->CockpitRotateRight(horizontal_);
  if (horizontal_ < 0.0f) camera->CockpitRotateLeft(-horizontal_);
  if (vertical_ < 0.0f) camera->CockpitRotateDown(-vertical_);
  if (vertical_ > 0.0f) camera->CockpitRotateUp(vertical_);
}

void RegisterCockpitClasses() {
  RegisterGameObjectClass<TGameItemCockpit>("TGameItemCockpit");
  RegisterGameObjectClass<TGameCockpitComponent>("TGameCockpitComponent", false);
}
