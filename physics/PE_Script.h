// The physics script functions (engine_PhCommand and the range, aiming and
// parameter functions), the physics side of the tracked ship statistics, and
// what the physics asks of higher floors to serve them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/PL_D3DTypes.h"

class BaseAIUnitClass;
class TBaseGameObject;
class TEngineObject;

// Installed by the start-up and the game; a missing link logs once and the
// step does its plain fallback.
struct PhysicsLinks {
  std::function<void(const std::string& line)> consoleLine;  // the console's AddLine
  std::function<bool()> planetSystemLoaded;
  // A named helper of the current planet system; false without system or helper.
  std::function<bool(const std::string& name, D3DVECTOR& position)> planetHelper;
  std::function<TBaseGameObject*()> playerShip;  // the player's ship; nil without one
};
extern PhysicsLinks gPhysicsLinks;

// The physical unit in the "ph" link of the object with that id in "obj";
// nil without one.
BaseAIUnitClass* PhysicsOfObjectId(const std::string& id);
// The physical unit in a game object's "ph" link; nil without one.
BaseAIUnitClass* PhysicsOfGameObject(TBaseGameObject* object);
// The physical unit a game object's "ph" link node points at, or nil.
BaseAIUnitClass* PhysicsOfLink(TBaseGameObject* link);
// The physical unit a link's target is, or nil.
BaseAIUnitClass* PhysicsOfTarget(TEngineObject* target);

// engine_PhCommand's work for these arguments (id, command, "", further
// texts as the function reads them), done without Lua while the script
// global of that name is still the physics' own function; false, and nothing
// done, once a script replaced it. A native fault goes to the caller.
bool PhCommandDirect(const std::vector<std::string>& arguments);

void PE_RegisterScriptFunctions();
// The statistics "p_engine" and "p_versatility" drive the ships' physical units.
void PE_InstallStatistics();
