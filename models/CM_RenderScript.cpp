/*
 * Gives Lua scripts functions that change effects, turrets and ship physics and that fill or clear
 * the model caches. Each one reads its arguments by position, starting at 1, turns a handle text
 * into an engine object, checks that the object is of the expected kind, and only then acts. Bad
 * input is reported and the call returns without touching the object. The functions return 0,
 * which tells Lua that there are no results on the stack. CM_RegisterRenderScriptFunctions makes
 * them callable.
 */
#include "models/CM_RenderScript.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/ScriptFunctions.h"
#include "core/ge_global.h"
#include "models/CM_BRUCache.h"
#include "models/CM_TreeManager.h"
#include "models/CM_Turret.h"
#include "models/CM_VEffectRows.h"
#include "physics/PE_AIUnit.h"
#include "render/RE_Engine.h"

namespace {

// Retired: scripts that still call them end the game with the reason.
int engine_CreateVEffect(lua_State*) {
  ReportError("engine_CreateVEffect: no more supported", "mhl");
  return 0;
}

int engine_AddSlot(lua_State*) {
  ReportError("engine_AddSlot: NO MORE SUPPORTED", "mhl");
  return 0;
}

int engine_AddTurretToSlot(lua_State*) {
  ReportError("engine_AddTurretToSlot: NO MORE SUPPORTED", "mhl");
  return 0;
}

int engine_AddGunToSlot(lua_State*) {
  ReportError("engine_AddGunToSlot: NO MORE SUPPORTED", "mhl");
  return 0;
}

// The ship-unit cache; a log line before start-up made it.
BRUCacheManClass* shipCache(const char* who) {
  if (!gBRUCacheMan) WriteLog(std::string(who) + ": no ship-unit cache, step skipped");
  return gBRUCacheMan;
}

int engine_clearCache(lua_State*) {
  if (BRUCacheManClass* cache = shipCache("engine_clearCache")) cache->Clear();
  return 0;
}

int engine_AddMeshToCache(lua_State* state) {
  const std::string meshId = ScriptArgText(state, 1);
  if (ScriptArgCount(state) == 1) {
    ReportError("engine_AddMeshToCache(): " + meshId + ", object class is missing", "mhl");
    return 0;
  }
  const std::string className = ScriptArgText(state, 2);
  // The class name must match exactly, including case, and is checked before the cache is looked
  // up. A wrong name is therefore reported even when no cache exists.
  if (className != "ShipClass") {
    ReportError("engine_AddMeshToCache(): " + meshId + ", unknown class name: " + className, "mhl");
    return 0;
  }
  if (BRUCacheManClass* cache = shipCache("engine_AddMeshToCache")) cache->AddMesh(meshId);
  return 0;
}

int engine_PreCacheCM(lua_State* state) {
  if (!gCMTreeManager) {
    WriteLog("engine_PreCacheCM: no model cache, step skipped");
    return 0;
  }
  // The returned tree is not used here; the call is made for its effect on the manager.
  gCMTreeManager->GetCMTree(ScriptArgText(state, 1));
  return 0;
}

// The physical unit of a ship of the ships registry behind a handle's text;
// unknown, stale or other handles are reported as malformed handle text.
BaseAIUnitClass* shipPhysics(const std::string& text, const std::string& who) {
  auto* unit = dynamic_cast<TBaseRenderUnit*>(EngineObjectFromHandleText(text, who));
  if (!unit) {
    ReportError("Exception zks2i: _str=" + text + ": " + who, "mhl");
    return nullptr;
  }
  if (!gEngine || !gEngine->FindShipBRU(unit)) {
    ReportError(who + ": TEngine.FindShipBRU( bru)", "mhl");
    return nullptr;
  }
  IRenderUnitPhysics* bpu = nullptr;
  // GetBPU supplies a general physics interface, and the cast narrows it to the class that has the
  // forsage calls. A unit with another kind of physics ends in the report below.
  auto* physics = unit->GetBPU(bpu) ? dynamic_cast<BaseAIUnitClass*>(bpu) : nullptr;
  if (!physics) ReportError(who + ": bru.GetBPU( pointer(bpu)", "mhl");
  return physics;
}

int engine_onObjForsage(lua_State* state) {
  if (ScriptArgCount(state) != 2) {
    ReportError("engine_onObjForsage() : не верное число параметров", "mhl");
    return 0;
  }
  // The speed is converted before the handle is looked up, and as a whole number: "250" reaches
  // ForsageOn as 250.0.
  const int32_t speed = zks2i(ScriptArgText(state, 2), "engine_onObjForsage: speed");
  if (BaseAIUnitClass* physics = shipPhysics(ScriptArgText(state, 1), "engine_onObjForsage"))
    physics->ForsageOn(static_cast<float>(speed));
  return 0;
}

int engine_offObjForsage(lua_State* state) {
  if (ScriptArgCount(state) != 1) {
    ReportError("engine_offObjForsage() : не верное число параметров", "mhl");
    return 0;
  }
  if (BaseAIUnitClass* physics = shipPhysics(ScriptArgText(state, 1), "engine_offObjForsage"))
    physics->ForsageOff(0.0f);
  return 0;
}

bool sameTextAnyCase(const std::string& a, const char* b) {
  // The lengths are compared first, so std::equal can't read past the end of b. "killeffect"
  // matches "KillEffect", while "Kill" fails on length.
  return a.size() == std::strlen(b) &&
         std::equal(a.begin(), a.end(), b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Effects with actions of their own run their class's row; every other
// effect only takes "KillEffect".
int engine_ModifyVEffect(lua_State* state) {
  std::vector<std::string> args;
  // Script argument n lands in args[n - 1], so the effect's id is args[0] and the action args[1].
  for (int i = 1; i <= ScriptArgCount(state); ++i) args.push_back(ScriptArgText(state, i));
  // Guarantees that args[0] and args[1] exist, as empty texts if the script left them out. Longer
  // lists are not cut: 1 argument grows to 2, 5 stay 5.
  args.resize(std::max<size_t>(args.size(), 2));
  TBaseRenderUnit* effect = CM_VEffectFromId(args[0], "engine_ModifyVEffect: read first parameter: " + args[0]);
  if (!effect) return 0;
  // The row is looked up first, so for an effect that has one even "KillEffect" goes to the row's
  // Modify.
  if (IVEffectRow* row = CM_FindVEffectRow(effect)) {
    row->Modify(effect, args);
  } else if (sameTextAnyCase(args[1], "KillEffect")) {
    effect->MarkDiscarded();
  } else {
    ReportError("engine_ModifyVEffect: undefined bru.ClassType: " + effect->ClassName(), "mhl");
  }
  return 0;
}

// Whole degrees; an empty text keeps the turret's value.
float turretAngle(const std::string& text, float current) {
  // The current value is already in radians and is returned unconverted; only script text is
  // converted, so "90" gives about 1.571.
  return text.empty() ? current : DegToRad(static_cast<float>(zks2i(text, "engine_SetTurretParams")));
}

int engine_SetTurretParams(lua_State* state) {
  if (ScriptArgCount(state) != 7) {
    ReportError("engine_SetTurretParams: NumElements<>7", "mhl");
    return 0;
  }
  const std::string handle = ScriptArgText(state, 1);
  auto* turret = dynamic_cast<TurretClass*>(EngineObjectFromHandleText(handle, "engine_SetTurretParams"));
  if (!turret) {
    ReportError("Exception zks2i: _str=" + handle + ": engine_SetTurretParams", "mhl");
    return 0;
  }
  // Being a turret is not enough: the engine must also hold the unit before its settings are
  // changed.
  if (!gEngine || !gEngine->ContainsUnit(turret)) {
    ReportError("engine_SetTurretParams : not TEngine.FindShipBRU( TBaseRenderUnit(turret))", "mhl");
    return 0;
  }
  float yawSpeed = 0, pitchSpeed = 0, right = 0, left = 0, up = 0, down = 0;
  // The setters take all values of their kind together, so the present ones are read first to
  // stand in for arguments left empty. With "" for yaw speed and "45" for pitch speed, yaw speed
  // is written back unchanged and pitch speed becomes about 0.785.
  turret->GetSpeeds(yawSpeed, pitchSpeed);
  turret->GetLimits(right, left, up, down);
  yawSpeed = turretAngle(ScriptArgText(state, 2), yawSpeed);
  pitchSpeed = turretAngle(ScriptArgText(state, 3), pitchSpeed);
  right = turretAngle(ScriptArgText(state, 4), right);
  left = turretAngle(ScriptArgText(state, 5), left);
  up = turretAngle(ScriptArgText(state, 6), up);
  down = turretAngle(ScriptArgText(state, 7), down);
  turret->SetSpeeds(yawSpeed, pitchSpeed);
  turret->SetLimits(right, left, up, down);
  return 0;
}

}  // namespace

// The quoted names are what scripts call, so changing one breaks the scripts that use it, whatever
// the C++ function is called. The retired functions stay registered so that a script calling them
// gets their message.
void CM_RegisterRenderScriptFunctions() {
  RegisterScriptFunction<engine_ModifyVEffect>("engine_ModifyVEffect");
  RegisterScriptFunction<engine_SetTurretParams>("engine_SetTurretParams");
  RegisterScriptFunction<engine_PreCacheCM>("engine_PreCacheCM");
  RegisterScriptFunction<engine_onObjForsage>("engine_onObjForsage");
  RegisterScriptFunction<engine_offObjForsage>("engine_offObjForsage");
  RegisterScriptFunction<engine_CreateVEffect>("engine_CreateVEffect");
  RegisterScriptFunction<engine_AddSlot>("engine_AddSlot");
  RegisterScriptFunction<engine_AddTurretToSlot>("engine_AddTurretToSlot");
  RegisterScriptFunction<engine_AddGunToSlot>("engine_AddGunToSlot");
  RegisterScriptFunction<engine_clearCache>("engine_clearCache");
  RegisterScriptFunction<engine_AddMeshToCache>("engine_AddMeshToCache");
}
