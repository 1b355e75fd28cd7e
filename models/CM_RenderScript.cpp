#include "models/CM_RenderScript.h"

#include <string>

#include "core/Logs.h"
#include "core/ScriptFunctions.h"
#include "models/CM_BRUCache.h"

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
  if (className != "ShipClass") {
    ReportError("engine_AddMeshToCache(): " + meshId + ", unknown class name: " + className, "mhl");
    return 0;
  }
  if (BRUCacheManClass* cache = shipCache("engine_AddMeshToCache")) cache->AddMesh(meshId);
  return 0;
}

}  // namespace

void CM_RegisterRenderScriptFunctions() {
  RegisterScriptFunction<engine_CreateVEffect>("engine_CreateVEffect");
  RegisterScriptFunction<engine_AddSlot>("engine_AddSlot");
  RegisterScriptFunction<engine_AddTurretToSlot>("engine_AddTurretToSlot");
  RegisterScriptFunction<engine_AddGunToSlot>("engine_AddGunToSlot");
  RegisterScriptFunction<engine_clearCache>("engine_clearCache");
  RegisterScriptFunction<engine_AddMeshToCache>("engine_AddMeshToCache");
}
