#include "models/CM_RenderScript.h"

#include <string>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/ScriptFunctions.h"
#include "core/ge_global.h"
#include "models/CM_BRUCache.h"
#include "models/CM_TreeManager.h"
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
  auto* physics = unit->GetBPU(bpu) ? dynamic_cast<BaseAIUnitClass*>(bpu) : nullptr;
  if (!physics) ReportError(who + ": bru.GetBPU( pointer(bpu)", "mhl");
  return physics;
}

int engine_onObjForsage(lua_State* state) {
  if (ScriptArgCount(state) != 2) {
    ReportError("engine_onObjForsage() : не верное число параметров", "mhl");
    return 0;
  }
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

}  // namespace

void CM_RegisterRenderScriptFunctions() {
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
