#include "core/ScriptFunctions.h"

#include <lua.hpp>

#include "core/BitmapList.h"
#include "core/LocalStrings.h"
#include "core/SystemScript.h"
#include "core/ge_script.h"
#include "game/ge_Dialog.h"
#include "render/RE_Capture.h"
#include "sound/SE_Script.h"

namespace {

std::exception_ptr gKeptFault;

}  // namespace

void KeepScriptFault(std::exception_ptr fault) {
  gKeptFault = fault;
}

std::exception_ptr TakeKeptScriptFault() {
  std::exception_ptr fault = gKeptFault;
  gKeptFault = nullptr;
  return fault;
}

int RaiseKeptScriptFault(lua_State* state) {
  lua_pushstring(state, "native fault in a script function");
  return lua_error(state);
}

void ReportScriptFunctionNotAvailable(const char* name) {
  ReportError(std::string(name) + ": not available yet", "");
}

int ScriptArgCount(lua_State* state) {
  return lua_gettop(state);
}

std::string ScriptArgText(lua_State* state, int index) {
  size_t length = 0;
  const char* text = lua_tolstring(state, index, &length);
  return text ? std::string(text, length) : std::string();
}

double ScriptArgNumber(lua_State* state, int index) {
  return lua_tonumber(state, index);
}

bool ScriptArgIsTextOrNumber(lua_State* state, int index) {
  int type = lua_type(state, index);
  return type == LUA_TSTRING || type == LUA_TNUMBER;
}

int ScriptPushText(lua_State* state, const std::string& text) {
  lua_pushlstring(state, text.data(), text.size());
  return 1;
}

int ScriptPushNumber(lua_State* state, double value) {
  lua_pushnumber(state, value);
  return 1;
}

// A script function whose owner comes later: replace the entry with the
// owner's handler when it is built.
// clang-format off
#define LATER(name, handlerOwner) {#name, ProtectedHandler<NotAvailableHandler<#handlerOwner>>}
// clang-format on

const std::vector<ScriptFunctionEntry>& ScriptFunctionTable() {
  static const std::vector<ScriptFunctionEntry> table = {
      // system (this folder)
      {"engine_Include", ProtectedHandler<engine_Include>},
      {"engine_Print", ProtectedHandler<engine_Print>},
      {"engine_DoString", ProtectedHandler<engine_DoString>},
      {"engine_PrintPhysis", ProtectedHandler<engine_PrintPhysis>},
      {"engine_PrintPredicates", ProtectedHandler<engine_PrintPredicates>},
      {"engine_GetTickCount", ProtectedHandler<engine_GetTickCount>},
      {"engine_PrintC", ProtectedHandler<engine_PrintC>},
      {"engine_PrintLog", ProtectedHandler<engine_PrintLog>},
      {"engine_PrintFastLog", ProtectedHandler<engine_PrintFastLog>},
      // game shell and interface functions
      LATER(engine_CreateScene, engine_CreateScene),
      LATER(engine_GetHelpersList, engine_GetHelpersList),
      LATER(engine_UpdatePlayerShip, engine_UpdatePlayerShip),
      LATER(engine_UpdateSelectedShip, engine_UpdateSelectedShip),
      LATER(engine_UpdateShipPositionOnMap, engine_UpdateShipPositionOnMap),
      LATER(engine_StopNavigation, engine_StopNavigation),
      LATER(engine_ChangeInterface, engine_ChangeInterface),
      LATER(engine_RecalcPosition, engine_RecalcPosition),
      LATER(engine_DeleteSaveDir, engine_DeleteSaveDir),
      LATER(engine_CopySaveDir, engine_CopySaveDir),
      LATER(engine_RegistryTexture, engine_RegistryTexture),
      LATER(engine_IncludeDir, engine_IncludeDir),
      LATER(engine_IncludeTree, engine_IncludeTree),
      LATER(engine_RegistryModel, engine_RegistryModel),
      LATER(engine_Error, engine_Error),
      LATER(engine_SetSelectable, engine_SetSelectable),
      LATER(engine_SetRelation, engine_SetRelation),
      LATER(engine_SetStatus, engine_SetStatus),
      LATER(engine_Add3DSrc, engine_Add3DSrc),
      LATER(engine_Play3DSrc, engine_Play3DSrc),
      LATER(engine_Stop3DSrc, engine_Stop3DSrc),
      LATER(engine_Del3DSrc, engine_Del3DSrc),
      LATER(engine_ReloadFx, engine_ReloadFx),
      LATER(engine_GetSPTS, engine_GetSPTS),
      LATER(engine_InitPlayerShip, engine_InitPlayerShip),
      LATER(engine_AttackActuality, engine_AttackActuality),
      LATER(engine_Desktop, engine_Desktop),
      LATER(set, engine_Desktop),
      LATER(get_hex, get_hex),
      LATER(setfast_visible, setfast_visible),
      LATER(setfast_text, setfast_text),
      LATER(getfast_text, getfast_text),
      LATER(getfast_visible, getfast_visible),
      LATER(get_visible, get_visible),
      LATER(engine_GetScope, engine_GetScope),
      LATER(run, engine_Desktop),
      {"engine_LoadDialog", ProtectedHandler<engine_LoadDialog>},
      {"engine_GetDialog", ProtectedHandler<engine_GetDialog>},
      LATER(engine_GetObjSpeed, engine_GetObjSpeed),
      LATER(engine_CameraOnObj, engine_CameraOnObj),
      LATER(engine_SetCursorObj, engine_SetCursorObj),
      {"engine_Zk1", ProtectedHandler<engine_Zk1>},
      {"engine_Zk2", ProtectedHandler<engine_Zk2>},
      LATER(FirstTimeInit, FirstTimeInit),
      LATER(engine_EnableRender, engine_EnableRender),
      // localised strings
      {"engine_ParseRefFile", ProtectedHandler<engine_ParseRefFile>},
      {"engine_ParseRefFiles", ProtectedHandler<engine_ParseRefFiles>},
      // bitmap list
      {"engine_BitMapList", ProtectedHandler<engine_BitMapList>},
      // game-object tree
      {"engine_SetVar", ProtectedHandler<engine_SetVar>},
      {"engine_GetVar", ProtectedHandler<engine_GetVar>},
      {"engine_AddVar", ProtectedHandler<engine_AddVar>},
      {"engine_AddCashedVar", ProtectedHandler<engine_AddCashedVar>},
      {"engine_SpawnVar", ProtectedHandler<engine_SpawnVar>},
      {"engine_UpdateToScript", ProtectedHandler<engine_UpdateToScript>},
      {"engine_UpdateToEngine", ProtectedHandler<engine_UpdateToEngine>},
      {"engine_SaveToFile", ProtectedHandler<engine_SaveToFile>},
      {"engine_LoadFromFile", ProtectedHandler<engine_LoadFromFile>},
      {"engine_DelVar", ProtectedHandler<engine_DelVar>},
      {"engine_IsVar", ProtectedHandler<engine_IsVar>},
      {"engine_Execute", ProtectedHandler<engine_Execute>},
      {"engine_SetParent", ProtectedHandler<engine_SetParent>},
      {"engine_GetHex", ProtectedHandler<engine_GetHex>},
      {"engine_GetPath", ProtectedHandler<engine_GetPath>},
      {"engine_GetId", ProtectedHandler<engine_GetId>},
      {"engine_GetTable", ProtectedHandler<engine_GetTable>},
      // render script functions
      LATER(engine_CreateVEffect, engine_CreateVEffect),
      LATER(engine_ModifyVEffect, engine_ModifyVEffect),
      LATER(engine_SetCameraParams, engine_SetCameraParams),
      LATER(engine_PreCacheCM, engine_PreCacheCM),
      LATER(engine_IsHelper, engine_IsHelper),
      LATER(engine_AddSlot, engine_AddSlot),
      LATER(engine_AddTurretToSlot, engine_AddTurretToSlot),
      LATER(engine_AddGunToSlot, engine_AddGunToSlot),
      LATER(engine_onObjForsage, engine_onObjForsage),
      LATER(engine_offObjForsage, engine_offObjForsage),
      LATER(engine_SetTurretParams, engine_SetTurretParams),
      LATER(engine_SetCameraCommand, engine_SetCameraCommand),
      LATER(engine_SetCameraLUAOperateMode, engine_SetCameraLUAOperateMode),
      LATER(engine_SetCameraAlign, engine_SetCameraAlign),
      LATER(engine_CameraSetFreeLookMode, engine_CameraSetFreeLookMode),
      LATER(engine_CameraResetFreeLookMode, engine_CameraResetFreeLookMode),
      LATER(engine_CameraSetFreeLookModeVelocity, engine_CameraSetFreeLookModeVelocity),
      LATER(engine_CameraSetFreeLookModeRotVelocity, engine_CameraSetFreeLookModeRotVelocity),
      LATER(engine_CameraSetPos, engine_CameraSetPos),
      LATER(engine_CameraGetPos, engine_CameraGetPos),
      LATER(engine_CameraSetOri, engine_CameraSetPos),
      LATER(engine_CameraGetOri, engine_CameraGetPos),
      LATER(engine_CameraSetFOV, engine_CameraSetFOV),
      LATER(engine_SetCameraZoom, engine_SetCameraZoom),
      LATER(engine_clearCache, engine_clearCache),
      LATER(engine_AddMeshToCache, engine_AddMeshToCache),
      // physics script functions
      LATER(engine_PhCommand, engine_PhCommand),
      LATER(engine_PhRange, engine_PhRange),
      LATER(engine_PhDotRange, engine_PhDotRange),
      LATER(engine_PhGunGetting, engine_PhGunGetting),
      LATER(engine_PhSetObjParam, engine_PhSetObjParam),
      LATER(engine_GetStringPhParams, engine_GetStringPhParams),
      LATER(engine_PhDotRangeHex, engine_PhDotRangeHex),
      // sound
      {"engine_LoadSound", ProtectedHandler<engine_LoadSound>},
      {"engine_UnloadSound", ProtectedHandler<engine_UnloadSound>},
      {"engine_UnloadAllSounds", ProtectedHandler<engine_UnloadAllSounds>},
      {"engine_PlaySound", ProtectedHandler<engine_PlaySound>},
      {"engine_StopSound", ProtectedHandler<engine_StopSound>},
      {"engine_SoundLength", ProtectedHandler<engine_SoundLength>},
      {"engine_SetSoundPan", ProtectedHandler<engine_SetSoundPan>},
      {"engine_Sound", ProtectedHandler<engine_Sound>},
      // world
      LATER(engine_DelObj, engine_DelObj),
      LATER(engine_ChangeObjMesh, engine_ChangeObjMesh),
      LATER(engine_AssignLocationToBru, engine_AssignLocationToBru),
      LATER(engine_CreatePlanetSystem, engine_CreatePlanetSystem),
      LATER(engine_GetLocationsBSphereList, engine_GetLocationsBSphereList),
      LATER(engine_GetPlanetSystemHelpersList, engine_GetPlanetSystemHelpersList),
      LATER(engine_GetPlanetSystemHelpersList, engine_GetPlanetSystemHelpersList),
      LATER(engine_AddEnvObj, engine_AddEnvObj),
      LATER(engine_DeleteEnvObj, engine_DeleteEnvObj),
      LATER(engine_LoadLocation, engine_LoadLocation),
      LATER(engine_GetLocationHelpersList, engine_GetLocationHelpersList),
      LATER(engine_AssignLocationToUHelper, engine_AssignLocationToUHelper),
      LATER(engine_GetUniversalHelperHex, engine_GetUniversalHelperHex),
      LATER(engine_GetHelperRange, engine_GetHelperRange),
      LATER(engine_AddEncounterHelper, engine_AddEncounterHelper),
      LATER(engine_DelGlobalHelper, engine_DelGlobalHelper),
      LATER(engine_GetObjRadius, engine_GetObjRadius),
      LATER(engine_ReloadTexture, engine_ReloadTexture),
      LATER(engine_ReloadEnvironment, engine_ReloadEnvironment),
      LATER(engine_Dump, engine_Dump),
      // interface services and tools
      LATER(engine_Serv, engine_Serv),
      LATER(engine_GetLineWidth, engine_GetLineWidth),
      LATER(engine_GetDirContent, engine_GetDirContent),
      LATER(engine_CreateDir, engine_CreateDir),
      LATER(engine_RemoveDir, engine_RemoveDir),
      LATER(engine_GetIniParam, engine_GetIniParam),
      LATER(engine_SetIniParam, engine_SetIniParam),
      LATER(engine_GetFov, engine_GetFov),
      LATER(engine_SetFov, engine_SetFov),
      LATER(engine_GetGeneralVolume, engine_GetGeneralVolume),
      LATER(engine_SetGeneralVolume, engine_SetGeneralVolume),
      LATER(engine_AnsiStr2HexString, engine_AnsiStr2HexString),
      LATER(engine_HexStr2AnsiString, engine_HexStr2AnsiString),
      LATER(engine_UpperCase, engine_UpperCase),
      LATER(engine_GetTime, engine_GetTime),
  };
  return table;
}

#undef LATER

void RegisterScriptFunctions(lua_State* state) {
  const std::vector<ScriptFunctionEntry>& table = ScriptFunctionTable();
  for (size_t i = 0; i < table.size(); ++i) {
    lua_pushstring(state, table[i].name);
    // Further names of a handler get the same function value.
    auto first = std::find_if(table.begin(), table.begin() + i,
                              [&](const ScriptFunctionEntry& e) { return e.handler == table[i].handler; });
    if (first != table.begin() + i)
      lua_getglobal(state, first->name);
    else
      lua_pushcfunction(state, table[i].handler);
    lua_settable(state, LUA_GLOBALSINDEX);
  }
}
