// The world's script functions (planet systems, locations, universal
// helpers, planets) and the placement routines game objects call when they
// are created: a ship or station on a helper, a planet in the environment,
// a rocket at its launcher's barrel.
#pragma once

#include <functional>
#include <string>

#include "core/Logs.h"
#include "core/ge_global.h"
#include "render/RE_BaseRenderUnit.h"

class TBaseGameSceneObject;
class TGameObject;

// The live render unit of that class behind a handle text; "0" (no object),
// a handle of a gone object or of another class is reported like unreadable
// text: every caller needs a unit.
template <typename Unit = TBaseRenderUnit>
Unit* UnitOfHandle(const std::string& text, const std::string& context) {
  TEngineObject* object = EngineObjectFromHandleText(text, context);
  auto* unit = dynamic_cast<Unit*>(object);
  if (!unit || unit->_Is(BRU_DISCARDED)) {
    ReportError("Exception zks2i: _str=" + text + ": " + context, "mhl");
    return nullptr;
  }
  return unit;
}

// Builds the object's render and physical units (TEnv.AddObjectAdv) and
// places them by the object's placement texts: "max_name" (with
// "location_hex"), "parent_ship_name" (with "helper_name") or "position".
void engine_AddObj(TGameObject* object);
// A planet of the current environment for a planet object (SOClass 10),
// bound to the object.
void AddGameObjectToEnvironment(TGameObject* object);
// The rocket's units at the barrel its "gunId" link and "helperId" name,
// flying from the helper toward helperId + "_out" at the ship's velocity
// plus its own maximum speed.
void engine_AddRocketAdv(TBaseGameSceneObject* rocket);

// Where the world's console lines go; the start-up installs the console.
extern std::function<void(const std::string&)> gWorldConsoleLine;

// Registers the world's script functions, installs the placement routines
// in gGameLinks and the planet system's environment getter.
void ge_RegisterWorldScriptFunctions();
