/*
 * Gives Lua scripts the functions that build, query and rearrange the game world: planet systems,
 * locations, helpers, planets and the placing of game objects. A typical handler reads its
 * arguments as text, fetches the current planet system from env, turns handle texts into render
 * units and pushes one number or text as its answer; on failure it reports and usually pushes
 * nothing. Handlers share no state of their own, but they depend on env, gEngine and gGameObjects.
 * engine_AddObj and engine_AddRocketAdv are called from C++ and join an object's physics unit,
 * render unit and handle. The registration function at the end connects the handlers to their
 * script names.
 */
#include "game/ge_WorldScript.h"

#include <cmath>
#include <exception>
#include <lua.hpp>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/MatrixClasses.h"
#include "core/SaveData.h"
#include "core/ScriptFunctions.h"
#include "core/ge_global.h"
#include "game/ge_Env.h"
#include "game/ge_GameLinks.h"
#include "game/ge_GameObject.h"
#include "game/ge_Mesh.h"
#include "models/CM_BoundingSphere.h"
#include "models/CM_CollDetect.h"
#include "models/CM_TreeManager.h"
#include "models/CM_Turret.h"
#include "physics/PE_AIUnit.h"
#include "physics/PE_Script.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"
#include "render/RE_TextureManager.h"
#include "world/WE_Environment.h"
#include "world/WE_Planet.h"
#include "world/WE_PlanetSystem.h"

// Optional sink for console lines: while it is empty, consoleAndLog writes to the log alone.
std::function<void(const std::string&)> gWorldConsoleLine;

namespace {

// --- shared steps of the handlers

// ", a, b": every argument as text, each after ", ".
std::string argumentsText(lua_State* state) {
  std::string text;
  for (int i = 1; i <= ScriptArgCount(state); ++i) text += ", " + ScriptArgText(state, i);
  return text;
}

// Does nothing when there is no log provider or no open log, so callers need no check of their
// own.
void engineLog(const std::string& line) {
  if (gLogProvider && gLogProvider->GetLog()) gLogProvider->GetLog()->Add(line);
}

void consoleAndLog(const std::string& line) {
  if (gWorldConsoleLine) gWorldConsoleLine(line);
  engineLog(line);
}

// Folds the bool and the out parameter into one pointer, so that callers have a single null test
// for "no planet system".
WEPlanetSystemClass* currentPlanetSystem() {
  WEPlanetSystemClass* planetSystem = nullptr;
  return env->GetPlanetSystem(planetSystem) ? planetSystem : nullptr;
}

// A direct child of the planet system (the system itself is not one).
bool findInChildsOnly(TBaseRenderUnit* planetSystem, TBaseRenderUnit* unit) {
  // A null system, a null child list and a null unit all answer false. The match is by pointer, so
  // a unit deeper in the tree is not found either.
  const std::vector<TBaseRenderUnit*>* children = planetSystem ? planetSystem->ChildsBRU() : nullptr;
  if (!unit || !children) return false;
  for (TBaseRenderUnit* child : *children)
    if (child == unit) return true;
  return false;
}

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

std::string positionText(TBaseRenderUnit* unit) {
  D3DVECTOR position;
  unit->GetPosition(position);
  return VectorToText(position, 2);
}

// "name#" per universal helper in index order, "fog_" helpers left out; each logged.
std::string uhelperList(TBaseRenderUnit* unit) {
  std::string list;
  TBaseRenderUnit* helper = nullptr;
  // The index runs until GetUHelperByIndex answers false. A null helper inside the range is
  // skipped and does not end the walk.
  for (int32_t i = 0; unit->GetUHelperByIndex(i, helper); ++i) {
    // rfind with position 0 tests the prefix only: "fog_1" is left out, "my_fog_1" stays in.
    if (!helper || helper->Name().rfind("fog_", 0) == 0) continue;
    // The separator follows each name, so helpers "a", "fog_1" and "b" give "a#b#", and a unit
    // without helpers gives an empty text.
    list += helper->Name() + "#";
    engineLog("uh: " + helper->Name() + "=" + positionText(helper) + ", hex: " + HandleText(helper));
  }
  return list;
}

bool isPlanet(TBaseRenderUnit* unit) {
  return unit && typeid(*unit) == typeid(PlanetClass);  // exactly a planet, not a layer of another class
}

// --- the script functions

int engine_ChangeObjMesh(lua_State* state) {
  const std::string objectName = ScriptArgText(state, 1);
  const std::string modelName = ScriptArgText(state, 2);
  try {
    auto* object = dynamic_cast<TBaseGameSceneObject*>(gGameObjects ? gGameObjects->FindChild(objectName) : nullptr);
    TBaseRenderUnit* unit = object ? object->GetBRU() : nullptr;
    // An unknown name, an object that is no scene object and one without a unit are all turned
    // into an exception, so they share one report with a LoadModel that throws.
    if (!unit) throw std::runtime_error("no unit");
    unit->LoadModel(modelName, objectName, nullptr);
  } catch (const std::exception&) {
    ReportError("engine_ChangeObjMesh fault...", "mhl");
  }
  return 0;
}

int engine_DelObj(lua_State*) {
  ReportError("engine_DelObj ne rabotaet", "mhl");
  return 0;
}

// A planet of the current environment for the game object of that name,
// ticked once and placed; nil after a report.
TBaseRenderUnit* addPlanet(const std::string& objectName);

int engine_AddEnvObj(lua_State* state) {
  const std::string name = ScriptArgText(state, 1);
  TBaseRenderUnit* planet = addPlanet(name);
  // addPlanet has already reported the reason; the script receives no value at all, not a zero.
  if (!planet) return 0;
  // obj[name].hex through the API: the name never becomes Lua code.
  lua_getglobal(state, "obj");
  // When "obj" is not a table, or has no table under this name, the write is skipped and the
  // script still gets the handle as the return value.
  if (lua_istable(state, -1)) {
    lua_pushlstring(state, name.data(), name.size());
    // The raw read passes over any __index metamethod, so only an entry really present in the
    // table counts. It replaces the key on the stack with the value found.
    lua_rawget(state, -2);
    if (lua_istable(state, -1)) {
      lua_pushstring(state, "hex");
      lua_pushnumber(state, planet->Handle());
      // With key and value pushed, the entry table lies at -3. The call takes both off again and
      // leaves the entry on top.
      lua_settable(state, -3);
    }
    // Removes the looked-up entry, table or not; the pop further down removes "obj". Both must run
    // on each path, so that the stack is level again before the result is pushed.
    lua_pop(state, 1);
  }
  lua_pop(state, 1);
  return ScriptPushNumber(state, planet->Handle());
}

int engine_CreatePlanetSystem(lua_State* state) {
  const std::string file = ScriptArgText(state, 1);
  return GuardedScriptWork("engine_CreatePlanetSystem: exeption", [&] {
    if (gGameObjects) {
      // The objects are gathered first and deleted afterwards, because deleting during the walk
      // could change the list under the cursor.
      std::vector<TBaseGameObject*> objects;
      int32_t cursor = 0;
      TBaseGameObject* object = nullptr;
      gGameObjects->IterStart(cursor);
      while (gGameObjects->IterNext(cursor, object))
        if (object) objects.push_back(object);
      for (TBaseGameObject* gone : objects) gone->Delete();
    }
    consoleAndLog("engine_CreatePlanetSystem: " + argumentsText(state));
    // Made only when no unit of that name is found, so building one planet system after another
    // does not pile up way points.
    if (gEngine && !gEngine->FindByName("WayPoint")) gEngine->AddHelper("WayPoint", D3DVECTOR{0.0f, 0.0f, 0.0f});
    // The old world is cleared before the new one is made. The lookup that follows is the test of
    // success, since CreatePlanetSystem's own outcome is not examined.
    env->Clear();
    env->CreatePlanetSystem(file);
    WEPlanetSystemClass* planetSystem = currentPlanetSystem();
    if (!planetSystem) {
      ReportError("engine_CreatePlanetSystem: not env.GetPlanetSystem(psys)", "mhl");
      return 0;
    }
    planetSystem->CreateEnvironment(file);
    return ScriptPushNumber(state, planetSystem->Handle());
  });
}

int engine_LoadLocation(lua_State* state) {
  const std::string file = ScriptArgText(state, 1);
  return GuardedScriptWork("engine_LoadLocation: exeption", [&] {
    consoleAndLog("engine_LoadLocation: " + argumentsText(state));
    WEPlanetSystemClass* planetSystem = currentPlanetSystem();
    if (!planetSystem) {
      ReportError("engine_LoadLocation: not Env.GetPlanetSystem(psys)", "mhl");
      return 0;
    }
    auto* location = TBaseRenderUnit::Create<WELocationClass>(planetSystem);
    location->Load(file);
    planetSystem->AddChild(location);
    // Transforms the whole system right away, so that the new location is placed before the script
    // gets its handle and starts asking for helpers inside it.
    planetSystem->SmartTransform(nullptr);
    return ScriptPushNumber(state, location->Handle());
  });
}

int engine_GetUniversalHelperHex(lua_State* state) {
  const std::string name = ScriptArgText(state, 1);
  const std::string locationText = ScriptArgText(state, 2);
  WEPlanetSystemClass* planetSystem = currentPlanetSystem();
  if (!planetSystem) {
    ReportError("engine_GetUniversalHelperHex: Env.GetPlanetSystem(psys)=false", "mhl");
    return 0;
  }
  TBaseRenderUnit* helper = nullptr;
  // The second argument picks the place to search: a handle means that location's helpers, an
  // empty text the planet system's own.
  if (!locationText.empty()) {
    TBaseRenderUnit* location = UnitOfHandle(locationText, "engine_GetUniversalHelperHex: loc:=WELocationClass(zks2i)");
    if (!location) return 0;
    // A valid unit outside the current planet system is answered with 0 and no report, whereas a
    // missing helper is reported and pushes nothing. Scripts can tell the two apart.
    if (!WELocationClass::FindInChilds(planetSystem, location)) return ScriptPushNumber(state, 0);
    if (!location->GetUHelper(name, helper)) {
      ReportError("engine_GetUniversalHelperHex: loc.GetUHelper({UniHelperName}" + name + ",uhelper)", "mhl");
      return 0;
    }
  } else if (!planetSystem->GetUHelper(name, helper)) {
    ReportError("engine_GetUniversalHelperHex: not psys.GetUHelper(" + quoted(name) + ",uhelper)", "mhl");
    return 0;
  }
  engineLog("engine_GetUniversalHelperHex: " + name + "=" + positionText(helper) + ", id: " + HandleText(helper));
  return ScriptPushNumber(state, helper->Handle());
}

int engine_AddEncounterHelper(lua_State* state) {
  // Lua counts arguments from 1, the report from 0: an empty second argument is reported as index
  // 1.
  for (int i = 1; i <= 3; ++i)
    if (ScriptArgText(state, i).empty()) {
      ReportError("engine_AddEncounterHelper: wrong parameter: \"\"; index: " + std::to_string(i - 1), "mhl");
      return 0;
    }
  const std::string name = ScriptArgText(state, 2);
  WEPlanetSystemClass* planetSystem = currentPlanetSystem();
  if (!planetSystem) {
    ReportError("engine_AddEncounterHelper: Env.GetPlanetSystem(psys)=false", "mhl");
    return 0;
  }
  TBaseRenderUnit* existing = nullptr;
  // Helpers are looked up by name, so a second one under the same name would make later lookups
  // ambiguous; the request is refused instead.
  if (planetSystem->GetUHelper(name, existing)) {
    ReportError("engine_AddEncounterHelper: psys.GetUWHelper(" + quoted(name) + "): Helper already exists", "mhl");
    return 0;
  }
  TBaseRenderUnit* ship = UnitOfHandle(ScriptArgText(state, 1), "engine_AddEncounterHelper: bru");
  // A live handle is not enough: the unit must also be one that the engine finds as a ship, or the
  // point ahead of it is not computed.
  if (!ship || !gEngine || !gEngine->FindShipBRU(ship)) {
    ReportError("engine_AddEncounterHelper: not TEngine.FindShipBRU(bru)", "mhl");
    return 0;
  }
  const float distance = zks2f(ScriptArgText(state, 3), "engine_AddEncounterHelper: distance");
  D3DVECTOR at;
  D3DVECTOR axis;
  ship->GetPosition(at);
  // Only the first axis of the world matrix is wanted, so the other two outputs are null. With the
  // ship at (10, 0, 0), that axis (0, 0, 1) and distance 50, the helper lands at (10, 0, 50); a
  // negative distance puts it on the opposite side.
  MatrixGetAxes(ship->WorldMatrix(), &axis, nullptr, nullptr);
  at.x += axis.x * distance;
  at.y += axis.y * distance;
  at.z += axis.z * distance;
  TBaseRenderUnit* helper = planetSystem->AddUHelper(name, at, distance);
  // A helper that could not be made is answered with 0, while the failed checks above push
  // nothing.
  return ScriptPushNumber(state, helper ? helper->Handle() : 0);
}

int engine_DelGlobalHelper(lua_State* state) {
  if (!currentPlanetSystem()) {
    ReportError("engine_DelGlobalHelper: Env.GetPlanetSystem(psys)=false", "mhl");
    return 0;
  }
  TBaseRenderUnit* helper = UnitOfHandle(ScriptArgText(state, 1), "engine_DelGlobalHelper: uh");
  if (!helper) return 0;
  return GuardedScriptWork("engine_DelGlobalHelper: bru.ReleaseSelf", [&] {
    engineLog("engine_DelGlobalHelper: " + helper->Name() + "=" + positionText(helper) + ", id: " + HandleText(helper));
    // The log line above needs the old name, so the renaming comes after it. "gate" becomes
    // "_deleted_gate", and a comparison with the old name no longer matches while the marked unit
    // still exists.
    helper->SetName("_deleted_" + helper->Name());
    helper->MarkDiscarded();
    return 0;
  });
}

int engine_GetHelperRange(lua_State* state) {
  const std::string first = ScriptArgText(state, 1);
  const std::string second = ScriptArgText(state, 2);
  WEPlanetSystemClass* planetSystem = currentPlanetSystem();
  if (!planetSystem) {
    ReportError("engine_GetHelperRange: Env.GetPlanetSystem(psys)=false", "mhl");
    return 0;
  }
  // Tested before the handles are resolved, so that an empty argument gets its own message showing
  // both texts.
  if (first.empty() || second.empty()) {
    ReportError("engine_GetHelperRange: (str[0]=\"\")or(str[1]=\"\"), " + first + ", " + second, "mhl");
    return 0;
  }
  TBaseRenderUnit* a = UnitOfHandle(first, "engine_GetHelperRange: str[0]");
  TBaseRenderUnit* b = UnitOfHandle(second, "engine_GetHelperRange: str[1]");
  if (!a || !b) return 0;
  return GuardedScriptWork("engine_GetHelperRange: AV: fault", [&] {
    // Early frames: the tick has not placed the units yet.
    if (gRenderFrameCounter && gRenderFrameCounter->GetFrame() < 5) {
      planetSystem->SmartTransform(nullptr);
      if (gEngine) gEngine->SmartTransform(nullptr);
    }
    D3DVECTOR pa;
    D3DVECTOR pb;
    a->GetPosition(pa);
    b->GetPosition(pb);
    D3DVECTOR difference;
    Vec3Subtract(pa, pb, difference);
    // The script gets a whole number, halves rounded up: units at (3, 4, 0) and the origin answer
    // 5, a distance of 12.5 answers 13.
    return ScriptPushNumber(state, std::round(Vec3Length(difference)));
  });
}

// The location handle of argument 1 as a direct child of the planet system;
// nil after the report `notChild`.
TBaseRenderUnit* childLocation(lua_State* state, WEPlanetSystemClass* planetSystem, const std::string& context,
                               const std::string& notChild) {
  TBaseRenderUnit* location = UnitOfHandle(ScriptArgText(state, 1), context);
  if (!location) return nullptr;
  // UnitOfHandle only shows that the handle names a unit. This check ties it to the current planet
  // system, so a unit hanging elsewhere in the tree cannot be moved or listed as a location.
  if (!findInChildsOnly(planetSystem, location)) {
    ReportError(notChild, "mhl");
    return nullptr;
  }
  return location;
}

int engine_AssignLocationToUHelper(lua_State* state) {
  if (ScriptArgCount(state) < 1) {
    ReportError("engine_AssignLocationToUHelper: NumElements<1", "mhl");
    return 0;
  }
  WEPlanetSystemClass* planetSystem = currentPlanetSystem();
  if (!planetSystem) {
    ReportError("engine_AssignLocationToUHelper: Env.GetPlanetSystem(psys)=false", "mhl");
    return 0;
  }
  const std::string name = ScriptArgText(state, 2);
  // The cast is needed for CreateFog. A direct child of another class becomes null here and ends
  // the call without a report.
  auto* location =
      dynamic_cast<WELocationClass*>(childLocation(state, planetSystem, "engine_AssignLocationToUHelper: loc",
                                                   "engine_AssignLocationToUHelper: not psys.FindInChildsOnly(loc)"));
  if (!location) return 0;
  TBaseRenderUnit* helper = nullptr;
  if (!planetSystem->GetUHelper(name, helper)) {
    ReportError("engine_AssignLocationToUHelper: not psys.GetUHelper(" + name + ",uhelper)", "mhl");
    return 0;
  }
  // A world matrix is stored as a local one. The location is a direct child of the planet system,
  // so it coincides with the helper as long as the system itself stands at identity.
  location->SetLocalMatrix(helper->WorldMatrix());
  location->CreateFog();
  // Runs after the new local matrix is set, so that the world matrices of the location and what
  // hangs under it follow the move.
  location->SmartTransform(nullptr);
  engineLog("engine_AssignLocationToUHelper: " + argumentsText(state) + ", loc: " + location->Name() + "={" +
            positionText(helper) + "}");
  return 0;
}

int engine_AssignLocationToBru(lua_State* state) {
  if (ScriptArgCount(state) < 1) {
    ReportError("engine_AssignLocationToUHelper: NumElements<1", "mhl");
    return 0;
  }
  WEPlanetSystemClass* planetSystem = currentPlanetSystem();
  if (!planetSystem) {
    ReportError("engine_AssignLocationToUHelper: Env.GetPlanetSystem(psys)=false", "mhl");
    return 0;
  }
  TBaseRenderUnit* location = childLocation(state, planetSystem, "engine_AssignLocationToBru: loc",
                                            "engine_AssignLocationToUHelper: not psys.FindInChildsOnly(loc)");
  if (!location) return 0;
  TBaseRenderUnit* unit = UnitOfHandle(ScriptArgText(state, 2), "engine_AssignLocationToBru: bru");
  if (!unit) return 0;
  // Copies the unit's placement once: the location does not follow the unit if that moves later.
  // Unlike the helper variant this accepts any direct child and creates no fog.
  location->SetLocalMatrix(unit->WorldMatrix());
  location->SmartTransform(nullptr);
  engineLog("engine_AssignLocationToBru: " + argumentsText(state) + ", loc: " + location->Name() + "={" +
            positionText(unit) + "}");
  return 0;
}

int engine_GetObjRadius(lua_State* state) {
  TBaseRenderUnit* unit = UnitOfHandle(ScriptArgText(state, 1), "engine_GetObjRadius: str[0]");
  if (!unit) return 0;
  return GuardedScriptWork("engine_GetObjRadius: AV fault", [&] { return ScriptPushNumber(state, unit->GetRadius()); });
}

int engine_GetLocationsBSphereList(lua_State* state) {
  WEPlanetSystemClass* planetSystem = currentPlanetSystem();
  if (!planetSystem) {
    ReportError("engine_GetLocationsBSPhereList: Env.GetPlanetSystem(psys)=false", "mhl");
    return 0;
  }
  return GuardedScriptWork("engine_GetLocationsBSPhereList: fault", [&] {
    std::string list;
    // The unit's spheres keep no names: the model's records are the same spheres, named.
    if (CMTreeClass* tree = planetSystem->GetTree())
      for (const BoundingSphereStruct& sphere : tree->spheres) {
        int32_t whole = 0;
        // The radius is rounded and must fit 32 bits: 12.6 becomes "13". One that does not fit
        // throws, and since the text is pushed only after the loop, the script never sees a
        // partial list.
        if (!TryFloatToInt32(std::round(sphere.localRadius), whole))
          throw std::range_error("radius of " + sphere.names.name + " is no whole number");
        const std::string radius = IntToText(whole);
        // Names and radii alternate, each closed by "#": two spheres give "a#13#b#40#". The reader
        // has to take the parts in pairs, so a sphere name must not contain "#" itself.
        list += sphere.names.name + "#" + radius + "#";
        engineLog("bs: " + sphere.names.name + ", radius: " + radius);
      }
    consoleAndLog("engine_GetLocationsBSPhereList: " + list);
    // A system without a model tree reaches this point too and answers with an empty text.
    return ScriptPushText(state, list);
  });
}

int engine_GetPlanetSystemHelpersList(lua_State* state) {
  WEPlanetSystemClass* planetSystem = currentPlanetSystem();
  if (!planetSystem) {
    ReportError("engine_GetPlanetSystemHelpersList: Env.GetPlanetSystem(psys)=false", "mhl");
    return 0;
  }
  return GuardedScriptWork("engine_GetPlanetSystemHelpersList: AV 0x0",
                           [&] { return ScriptPushText(state, uhelperList(planetSystem)); });
}

int engine_GetLocationHelpersList(lua_State* state) {
  if (ScriptArgCount(state) < 1) {
    ReportError("engine_GetLocationHelpersList: NumElements<1", "mhl");
    return 0;
  }
  WEPlanetSystemClass* planetSystem = currentPlanetSystem();
  if (!planetSystem) {
    ReportError("engine_GetLocationHelpersList: Env.GetPlanetSystem(psys)=false", "mhl");
    return 0;
  }
  TBaseRenderUnit* location = childLocation(state, planetSystem, "engine_GetLocationHelpersList: loc",
                                            "engine_GetLocationHelpersList: not psys.FindInChildsOnly(loc)");
  if (!location) return 0;
  return GuardedScriptWork("engine_GetLocationHelpersList: AV 0x0", [&] {
    // The helper positions that uhelperList logs are read from the units, so the system is
    // transformed first. The returned names do not depend on it.
    planetSystem->SmartTransform(nullptr);
    return ScriptPushText(state, uhelperList(location));
  });
}

int engine_DeleteEnvObj(lua_State* state) {
  argumentsText(state);
  return 0;
}

int engine_ReloadTexture(lua_State* state) {
  // The arguments are copied out under the guard, and reloading starts only when the reading is
  // over. The guard does not cover the reloads themselves.
  std::vector<std::string> names;
  GuardedScriptWork("engine_ReloadTexture: AV", [&] {
    for (int i = 1; i <= ScriptArgCount(state); ++i) names.push_back(ScriptArgText(state, i));
    return 0;
  });
  for (const std::string& name : names)
    if (gTextureManager) gTextureManager->RE_ReloadTexture(name);
  return 0;
}

int engine_ReloadEnvironment(lua_State*) {
  WEPlanetSystemClass* planetSystem = currentPlanetSystem();
  if (!planetSystem) {
    ReportError("engine_ReloadEnvironment: not env.GetPlanetSystem(psys)", "mhl");
    return 0;
  }
  return GuardedScriptWork("engine_ReloadEnvironment: AV", [&] {
    TEnvironmentClass* environment = nullptr;
    if (!planetSystem->GetEnvironment(environment) || !gEngine) throw std::runtime_error("no environment");
    // The planets wait under the render root while the environment is rebuilt.
    std::vector<TBaseRenderUnit*> planets;
    // The planets are collected before any is moved, because adopting one by the engine changes
    // the child list being walked.
    if (const std::vector<TBaseRenderUnit*>* children = environment->ChildsBRU())
      for (TBaseRenderUnit* child : *children)
        if (isPlanet(child)) planets.push_back(child);
    for (TBaseRenderUnit* planet : planets) gEngine->AdoptChild(planet, nullptr);
    const TEnvironmentSet* set = nullptr;
    // The name is copied into a string of its own, so it does not depend on the environment set
    // once the rebuild begins. It stays empty when the hook is not installed, fails or yields no
    // set.
    const std::string fileName = RE_GetEnvironmentSet && RE_GetEnvironmentSet(set) && set ? set->EnvFileName : "";
    // The old model tree is released before CreateEnvironment is called with the same name; in the
    // reverse order the release could hit the tree that the new environment has just taken up.
    if (gCMTreeManager && !fileName.empty()) gCMTreeManager->ReleaseCMTree(fileName);
    planetSystem->CreateEnvironment(fileName);
    // The pointer is fetched again because the rebuild may have replaced the environment; the
    // earlier value must not be used from here on.
    if (!planetSystem->GetEnvironment(environment)) throw std::runtime_error("no environment");
    // Planets are found again by class among the engine's children, not taken from the list above.
    // Any planet already waiting there, for instance from an earlier call that broke off, is
    // therefore brought back as well.
    if (const std::vector<TBaseRenderUnit*>* children = gEngine->ChildsBRU()) {
      std::vector<TBaseRenderUnit*> waiting;
      for (TBaseRenderUnit* child : *children)
        if (isPlanet(child)) waiting.push_back(child);
      for (TBaseRenderUnit* planet : waiting) planet->SetPendingParent(environment);
    }
    // SetPendingParent only notes the new parent; the moves are carried out here together, after
    // the walk over the engine's children is finished.
    gEngine->ApplyPendingParents();
    engineLog("engine_ReloadEnvironment: env: " + environment->Name());
    return 0;
  });
}

int engine_Dump(lua_State*) {
  WEPlanetSystemClass* planetSystem = currentPlanetSystem();
  if (!planetSystem) {
    ReportError("engine_Dump: not env.GetPlanetSystem(psys)", "mhl");
    return 0;
  }
  engineLog("PLANET SYSTEM{");
  planetSystem->DumpTree();
  engineLog("}PLANET SYSTEM");
  engineLog("ENGINE{");
  if (gEngine) gEngine->DumpTree();
  engineLog("}ENGINE");
  // Flushed at once, so that the whole dump is in the log even if the game stops right afterwards.
  if (gLogProvider && gLogProvider->GetLog()) gLogProvider->GetLog()->Flush();
  return 0;
}

int engine_IsHelper(lua_State* state) {
  const int count = ScriptArgCount(state);
  // A wrong number of arguments returns no value and makes no report.
  if (count < 1 || count > 2) return 0;
  const std::string name = ScriptArgText(state, 1);
  WEPlanetSystemClass* planetSystem = currentPlanetSystem();
  if (!planetSystem) {
    ReportError("engine_IsHelper: not env.GetPlanetSystem(psys), psys: " + HandleText(planetSystem), "mhl");
    return 0;
  }
  // The search runs on the planet system unless a second argument names a location inside it.
  TBaseRenderUnit* holder = planetSystem;
  if (count == 2) {
    const std::string locationText = ScriptArgText(state, 2);
    TBaseRenderUnit* location = UnitOfHandle(locationText, "engine_IsHelper: loc=" + locationText);
    if (!location) return 0;
    if (!WELocationClass::FindInChilds(planetSystem, location)) {
      ReportError("engine_IsHelper: not psys.FindInChildsOnly(loc), loc: " + locationText, "mhl");
      return 0;
    }
    holder = location;
  }
  return GuardedScriptWork("engine_IsHelper: AV", [&] {
    TBaseRenderUnit* helper = nullptr;
    // The answer is a number, not a boolean. Lua treats 0 as true, so scripts must compare with 1
    // and not test the result directly.
    return ScriptPushNumber(state, holder->GetUHelper(name, helper) ? 1 : 0);
  });
}

TBaseRenderUnit* addPlanet(const std::string& objectName) {
  WEPlanetSystemClass* planetSystem = currentPlanetSystem();
  if (!planetSystem) {
    ReportError("engine_AddEnvObj: not env.GetPlanetSystem(psys), psys: " + HandleText(planetSystem), "mhl");
    return nullptr;
  }
  TEnvironmentClass* environment = nullptr;
  if (!planetSystem->GetEnvironment(environment)) {
    ReportError("engine_AddEnvObj: not psys.GetEnvironment(envBRU)", "mhl");
    return nullptr;
  }
  // The tree itself is not used; fetching it only makes sure that the environment has a model
  // before a planet is added.
  CMTreeClass* tree = nullptr;
  if (!environment->GetCM(tree)) {
    ReportError("engine_AddEnvObj: not envBRU.GetCM(envCM)", "mhl");
    return nullptr;
  }
  PlanetClass* planet = nullptr;
  if (!environment->AddPlanet(objectName, planet) || !planet) {
    ReportError("engine_AddEnvObj: not envBRU.AddPlanet(str[0],planet)", "mhl");
    return nullptr;
  }
  planet->Tick(1.0f);
  // All outputs are null, so the call can matter only for what it works out inside the planet. It
  // follows the tick, which may still change the planet.
  planet->GetBounds(nullptr, nullptr, nullptr);
  engineLog(MatrixToText(planet->LocalMatrix()));
  return planet;
}

// --- placement of game objects

std::string childText(TBaseGameObject* object, const char* name) {
  // A missing child and a child with an empty value give the same empty text, which is how
  // placementMatrix recognises a parameter as not given.
  TBaseGameObject* child = object->FindChild(name);
  return child ? child->stringValue() : std::string();
}

// The world matrix of the helper the placement texts name; false after a report.
bool placementMatrix(TGameObject* object, TBaseRenderUnit* ownUnit, const std::string texts[5], D3DMATRIX& matrix) {
  // Which texts are filled decides the case. max_name alone means a helper of the planet system,
  // with location_hex a helper of that location; parent_ship_name alone means the ship's own
  // place, with helper_name a helper on that ship; position alone holds a whole matrix. Any other
  // mixture, such as max_name with position, falls through to the report at the end.
  const std::string& maxName = texts[0];
  const std::string& locationHex = texts[1];
  const std::string& parentShip = texts[2];
  const std::string& helperName = texts[3];
  const std::string& position = texts[4];
  if (!maxName.empty() && locationHex.empty() && parentShip.empty() && helperName.empty() && position.empty()) {
    WEPlanetSystemClass* planetSystem = currentPlanetSystem();
    TBaseRenderUnit* helper = nullptr;
    if (!planetSystem) {
      ReportError("engine_AddObj: not env.GetPlanetSystem(psys)", "mhl");
      return false;
    }
    if (!planetSystem->GetUHelper(maxName, helper)) {
      ReportError("engine_AddObj: not psys.GetUHelper(" + quoted(maxName) + ",uhelper)", "mhl");
      return false;
    }
    engineLog("корабль появляется в точке глобального пространства");
    matrix = helper->WorldMatrix();
    return true;
  }
  if (!maxName.empty() && !locationHex.empty() && parentShip.empty() && helperName.empty() && position.empty()) {
    WEPlanetSystemClass* planetSystem = currentPlanetSystem();
    if (!planetSystem) {
      ReportError("engine_AddObj: not env.GetPlanetSystem(psys), psys: " + HandleText(planetSystem), "mhl");
      return false;
    }
    TBaseRenderUnit* location = UnitOfHandle(locationHex, "location hex");
    if (!location) return false;
    if (!findInChildsOnly(planetSystem, location)) {
      ReportError("engine_AddObj: not psys.FindInChildsOnly(loc), loc: " + locationHex, "mhl");
      return false;
    }
    // The helper's world matrix is copied below, so the location is transformed first; a location
    // moved since its last transform would otherwise give an outdated place.
    location->SmartTransform(nullptr);
    TBaseRenderUnit* helper = nullptr;
    if (!location->GetUHelper(maxName, helper)) {
      ReportError("engine_AddObj: not psys.GetUHelper(" + quoted(maxName) + ",uhelper)", "mhl");
      return false;
    }
    engineLog("корабль проявляется в точке локального пространства");
    matrix = helper->WorldMatrix();
    return true;
  }
  // helper_name is left out of this condition on purpose of the branch inside, which chooses
  // between a helper on the ship and the ship itself.
  if (maxName.empty() && locationHex.empty() && !parentShip.empty() && position.empty()) {
    auto* ship = dynamic_cast<TBaseGameSceneObject*>(gGameObjects ? gGameObjects->FindChild(parentShip) : nullptr);
    TBaseRenderUnit* shipUnit = ship ? ship->GetBRU() : nullptr;
    if (!helperName.empty()) {
      if (!shipUnit) {
        ReportError("engine_AddObj: bru=nil (3)", "mhl");
        return false;
      }
      TBaseRenderUnit* helper = nullptr;
      if (!shipUnit->GetHelper(helperName, helper)) {
        ReportError("engine_AddObj: not bru[" + shipUnit->Name() + "].GetHelper(" + quoted(helperName) +
                        ",uhelper) for add " + quoted(ownUnit->Name()),
                    "mhl");
        return false;
      }
      engineLog("корабль проявляется в точке другого корабля");
      matrix = helper->WorldMatrix();
      return true;
    }
    if (!shipUnit) {
      ReportError("engine_AddObj: bru=nil (43)", "mhl");
      return false;
    }
    engineLog("корабль проявляется в центре другого корабля");
    // Unlike the helper cases this takes the local matrix, not the world one. Bringing the columns
    // to unit length keeps the ship's scale from passing to the new object.
    matrix = shipUnit->LocalMatrix();
    MatrixNormalizeColumns(matrix);
    return true;
  }
  if (maxName.empty() && locationHex.empty() && parentShip.empty() && helperName.empty() && !position.empty()) {
    // The text form of a matrix (its saved-data text: length 00000040 and
    // 128 hexadecimal digits) places the ship anywhere, not only on a helper.
    MatrixClass placed;
    // The length 00000040 is hexadecimal for 64 bytes, which is 16 floats of 4 bytes; at two
    // digits a byte that makes the 128 digits.
    TStringStream stream{position, 0};
    placed.LoadFromString(stream);
    placed.GetMatrix(matrix);
    engineLog("корабль проявляется в заданной позиции");
    return true;
  }
  ReportError("engine_AddObj: Wrong parameters template: " + texts[0] + ", " + texts[1] + ", " + texts[2] + ", " +
                  texts[3] + ", " + texts[4],
              "mhl");
  return false;
}

bool meshDontUseMesh(TGameObject* object) {
  TGameMesh* mesh = object->GetMeshObject();
  TBaseGameObject* flag = mesh ? mesh->FindChild("dont_use_mesh") : nullptr;
  // Only the exact text "1" counts. An object without a mesh, a mesh without this child and any
  // other value all answer false.
  return flag && flag->stringValue() == "1";
}

}  // namespace

void engine_AddObj(TGameObject* object) {
  // The order of these five texts is a contract with placementMatrix, which picks them out by
  // index.
  const std::string texts[5] = {childText(object, "max_name"), childText(object, "location_hex"),
                                childText(object, "parent_ship_name"), childText(object, "helper_name"),
                                childText(object, "position")};
  // Built before the try block, so that the handler at the end can still name the object that
  // failed.
  std::string header =
      "className: " + childText(object, "mainClass") + ", mesh: " + childText(object, "spacemodel") + ", ";
  for (int i = 0; i < 5; ++i) header += (i ? " " : "") + quoted(texts[i]);
  engineLog("engine_AddObj: " + header);
  try {
    env->AddObjectAdv(object);
    // Asked for only after AddObjectAdv, which is the step expected to give the object its physics
    // unit.
    BaseAIUnitClass* physics = PhysicsOfGameObject(object);
    if (!physics) {
      ReportError("engine_AddObj: bpu=nil (1)", "mhl");
      return;
    }
    D3DMATRIX matrix;
    // A failed placement has been reported by then but does not stop the work: the object is still
    // bound and ticked, with the matrix that AddObjectAdv left it.
    if (placementMatrix(object, physics->GetOwnerBRU(), texts, matrix)) physics->SetMatrix(matrix);
    physics = PhysicsOfGameObject(object);
    if (!physics) {
      ReportError("engine_AddObj: bpu=nil (6)", "mhl");
      return;
    }
    TBaseRenderUnit* unit = physics->GetOwnerBRU();
    if (!unit) {
      ReportError("engine_AddObj: bpu=nil (6)", "mhl");
      return;
    }
    // Has to follow SetMatrix, since it brings the physics unit's matrix to the render unit. The
    // log line after it shows the resulting placement.
    unit->ApplyBPUMatrix();
    engineLog(MatrixToText(unit->LocalMatrix()));
    if (meshDontUseMesh(object)) unit->SetROsNoLight();
    object->SetBRUHex(unit);
    physics->Tick(20.0f);
    // Comes after the tick, so that the world matrices include whatever the tick has changed.
    unit->SmartTransform(&IdentityMatrix);
  } catch (const std::exception&) {
    // The log is flushed before the report, so the lines leading up to the failure are kept even
    // if the report ends the run.
    if (gLogProvider && gLogProvider->GetLog()) gLogProvider->GetLog()->Flush();
    ReportError("engine_AddObj AV fault: " + header, "mhl");
  }
}

void AddGameObjectToEnvironment(TGameObject* object) {
  // On failure addPlanet has already reported, and the object's binding is left as it was.
  if (TBaseRenderUnit* planet = addPlanet(object->Name())) object->SetBRUHex(planet);
}

void engine_AddRocketAdv(TBaseGameSceneObject* rocket) {
  try {
    auto* gunLink = dynamic_cast<TGameObjectFreeLink*>(rocket->FindChild("gunId"));
    // The launcher is whatever unit the rocket's "gunId" link points to; a missing link or a
    // target that is no render unit gives null, which is dealt with below.
    auto* launcher = dynamic_cast<TBaseRenderUnit*>(gunLink ? gunLink->Target() : nullptr);
    env->AddObjectAdv(rocket);
    BaseAIUnitClass* physics = PhysicsOfGameObject(rocket);
    if (!physics) {
      ReportError("engine_AddRocketAdv: bpu=nil (1)", "mhl");
      return;
    }
    IGameInterface* launcherGame = nullptr;
    if (launcher) launcher->GetGameInterface(launcherGame);
    TBaseRenderUnit* shipUnit = nullptr;
    // A null launcher leaves launcherGame null and returns here as well, so the typeid tests below
    // can dereference the launcher.
    if (!launcherGame || !launcherGame->GetParentShip(shipUnit) || !shipUnit) {
      ReportError("engine_AddRocketAdv: not fgo.GetParentShip(TObject(shipBRU))", "mhl");
      return;
    }
    TBaseRenderUnit* withHelpers = nullptr;
    // typeid compares the exact class, so a class derived from the turret or the cannon ends in
    // the "unknown obj type" report. A turret keeps its muzzle helpers on the child named "burel",
    // the last one if there are several; a cannon carries them itself.
    if (typeid(*launcher) == typeid(TurretClass)) {
      if (const std::vector<TBaseRenderUnit*>* children = launcher->ChildsBRU())
        for (TBaseRenderUnit* child : *children)
          if (child && child->Name() == "burel") withHelpers = child;
      if (!withHelpers) {
        ReportError("engine_AddRocketAdv: bruWithHelper", "mhl");
        return;
      }
    } else if (typeid(*launcher) == typeid(CannonClass)) {
      withHelpers = launcher;
    } else {
      ReportError("engine_AddRocketAdv: unknown obj type", "mhl");
      return;
    }
    IRenderUnitPhysics* shipPhysicsLink = nullptr;
    auto* shipPhysics = shipUnit->GetBPU(shipPhysicsLink) ? dynamic_cast<BaseAIUnitClass*>(shipPhysicsLink) : nullptr;
    if (!shipPhysics) {
      ReportError("engine_AddRocketAdv: not bru.GetBPU(shipBPU)", "mhl");
      return;
    }
    const std::string helperId = childText(rocket, "helperId");
    D3DVECTOR from{};
    D3DVECTOR to{};
    // Two world points give the line of fire: for helperId "gun1" they are "gun1" and "gun1_out".
    // From (0, 0, 0) to (0, 0, 2) the normalised direction is (0, 0, 1).
    withHelpers->GetWHelper(helperId, from);
    withHelpers->GetWHelper(helperId + "_out", to);
    D3DVECTOR direction;
    Vec3Subtract(to, from, direction);
    Vec3Normalize(direction);
    D3DVECTOR shipVelocity{};
    shipPhysics->GetVelocity(&shipVelocity, nullptr, nullptr);
    const float speed = physics->GetMaxSpeed();
    // The rocket leaves at its maximum speed relative to the ship, so its speed in the world can
    // be higher. Ship velocity (10, 0, 0), direction (0, 0, 1) and maximum 100 give (10, 0, 100).
    physics->SetVelocity(D3DVECTOR{shipVelocity.x + direction.x * speed, shipVelocity.y + direction.y * speed,
                                   shipVelocity.z + direction.z * speed});
    D3DXMATRIX start = IdentityMatrix;
    // The start matrix is a pure translation to the "_out" point. The firing direction enters
    // through the velocity only, not through a rotation.
    MatrixSetTranslation(start, to);
    physics = PhysicsOfGameObject(rocket);
    TBaseRenderUnit* unit = physics ? physics->GetOwnerBRU() : nullptr;
    if (!unit) {
      ReportError("engine_AddRocketAdv: bpu=nil (6)", "mhl");
      return;
    }
    physics->SetMatrix(start);
    unit->_Set(0x100);
    rocket->SetBRUHex(unit);
    D3DVECTOR position;
    // The position is read back from the physics unit and written as both local and world
    // position, so the render unit stands at the muzzle before any transform has run.
    physics->GetPosition(position);
    unit->SetPosition(position);
    unit->SetWorldPosition(position);
    IGameInterface* rocketGame = nullptr;
    unit->GetGameInterface(rocketGame);
    IColliseDetect* detector = nullptr;
    if (rocketGame) rocketGame->GetCollDetector(detector);
    // Without a detector the rocket is still launched, only without the settings below.
    if (detector) {
      // A rocket hits standing targets too, never itself or the ship that fired it.
      detector->EnableStaticCheck();
      detector->AddIgnoredUnits(unit);
      TBaseRenderUnit* ship = nullptr;
      if (launcherGame->GetParentShip(ship) && ship) detector->AddIgnoredUnits(ship);
    }
  } catch (const std::exception&) {
    ReportError("engine_AddRocketAdv AV...", "mhl");
  }
}

void ge_RegisterWorldScriptFunctions() {
  // The quoted names are what scripts call; changing one breaks the scripts that use it, while the
  // C++ name can change freely.
  RegisterScriptFunction<engine_DelObj>("engine_DelObj");
  RegisterScriptFunction<engine_ChangeObjMesh>("engine_ChangeObjMesh");
  RegisterScriptFunction<engine_AssignLocationToBru>("engine_AssignLocationToBru");
  RegisterScriptFunction<engine_CreatePlanetSystem>("engine_CreatePlanetSystem");
  RegisterScriptFunction<engine_GetLocationsBSphereList>("engine_GetLocationsBSphereList");
  RegisterScriptFunction<engine_GetPlanetSystemHelpersList>("engine_GetPlanetSystemHelpersList");
  RegisterScriptFunction<engine_AddEnvObj>("engine_AddEnvObj");
  RegisterScriptFunction<engine_DeleteEnvObj>("engine_DeleteEnvObj");
  RegisterScriptFunction<engine_LoadLocation>("engine_LoadLocation");
  RegisterScriptFunction<engine_GetLocationHelpersList>("engine_GetLocationHelpersList");
  RegisterScriptFunction<engine_AssignLocationToUHelper>("engine_AssignLocationToUHelper");
  RegisterScriptFunction<engine_GetUniversalHelperHex>("engine_GetUniversalHelperHex");
  RegisterScriptFunction<engine_GetHelperRange>("engine_GetHelperRange");
  RegisterScriptFunction<engine_AddEncounterHelper>("engine_AddEncounterHelper");
  RegisterScriptFunction<engine_DelGlobalHelper>("engine_DelGlobalHelper");
  RegisterScriptFunction<engine_GetObjRadius>("engine_GetObjRadius");
  RegisterScriptFunction<engine_ReloadTexture>("engine_ReloadTexture");
  RegisterScriptFunction<engine_ReloadEnvironment>("engine_ReloadEnvironment");
  RegisterScriptFunction<engine_Dump>("engine_Dump");
  RegisterScriptFunction<engine_IsHelper>("engine_IsHelper");
  // These links let other C++ code reach the two functions through gGameLinks, so the links have
  // to be set before that code adds an object.
  gGameLinks.engine_AddObj = engine_AddObj;
  gGameLinks.AddGameObjectToEnvironment = AddGameObjectToEnvironment;
  // The hook captures nothing and reads env anew at each call, so it follows a planet system that
  // is created or replaced later.
  WE_InstallPlanetSystem([](WEPlanetSystemClass*& planetSystem) { return env->GetPlanetSystem(planetSystem); });
}
