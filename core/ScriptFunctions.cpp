#include "core/ScriptFunctions.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <lua.hpp>
#include <map>

namespace {

// Holds one fault at a time; a later one replaces it. Lua errors carry Lua values, so the C++
// exception waits here until it is taken.
std::exception_ptr gKeptFault;

// The handlers the subsystems have registered, by the name they serve.
std::map<std::string, ScriptHandler>& registeredHandlers() {
  // Created on first use, so a registration made from another file's static initialiser finds the
  // map ready.
  static std::map<std::string, ScriptHandler> handlers;
  return handlers;
}

}  // namespace

void KeepScriptFault(std::exception_ptr fault) {
  gKeptFault = fault;
}

std::exception_ptr TakeKeptScriptFault() {
  std::exception_ptr fault = gKeptFault;
  // Emptied on taking, so the same fault is not handed out twice; a null result means that none
  // was kept.
  gKeptFault = nullptr;
  return fault;
}

bool ScriptGlobalIsHandler(lua_State* state, const char* name, ScriptHandler handler) {
  lua_getglobal(state, name);
  // A script can assign something else to the global. For a value that is not a C function
  // lua_tocfunction gives null, so nil or a Lua function does not match a real handler.
  const bool same = lua_tocfunction(state, -1) == handler;
  // Leaves the stack as it was found, which keeps a calling handler's argument indexes and count
  // right.
  lua_pop(state, 1);
  return same;
}

int RaiseKeptScriptFault(lua_State* state) {
  // The Lua error carries just this fixed text; the fault itself has to be stored with
  // KeepScriptFault beforehand.
  lua_pushstring(state, kNativeScriptFaultText);
  // lua_error does not return; the `return` merely suits the int signature. If Lua unwinds with
  // longjmp, C++ destructors in the frames it leaves are skipped, so callers should hold no
  // objects that need one.
  return lua_error(state);
}

void ReportScriptFunctionNotAvailable(const char* name) {
  ReportError(std::string(name) + ": not available yet", "");
}

int ScriptArgCount(lua_State* state) {
  // Counts everything on the handler's stack, so it equals the argument count only until the
  // handler pushes something.
  return lua_gettop(state);
}

std::string ScriptArgText(lua_State* state, int index) {
  size_t length = 0;
  // For a number lua_tolstring converts the stack entry itself to a string, so a later lua_type at
  // this index answers string. nil, Booleans and plain tables give null and so an empty text.
  const char* text = lua_tolstring(state, index, &length);
  // Copied by length, so embedded NUL bytes survive and the result stays valid after Lua drops its
  // own string.
  return text ? std::string(text, length) : std::string();
}

double ScriptArgNumber(lua_State* state, int index) {
  // Text that reads as a number is converted, "12.5" to 12.5; other values, a missing argument
  // among them, give 0 without a report.
  return lua_tonumber(state, index);
}

double ScriptArgCheckedNumber(lua_State* state, int index, const std::string& context) {
  const double value = lua_tonumber(state, index);
  // The limit is that of a float, although the value is a double: 1e38 passes, while 1e39,
  // infinities and NaN are reported and replaced by 0. A missing argument arrives as 0 and passes.
  if (std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max()) return value;
  ReportError("Exception zks2f: _str=" + ScriptArgText(state, index) + ": " + context, "mhl");
  return 0.0;
}

bool ScriptArgIsTextOrNumber(lua_State* state, int index) {
  // Looks at the stored type without converting anything. A missing argument has a type of its own
  // and is refused, like nil, Booleans and tables.
  int type = lua_type(state, index);
  return type == LUA_TSTRING || type == LUA_TNUMBER;
}

int ScriptPushText(lua_State* state, const std::string& text) {
  // The length is passed on, so NUL bytes inside the text reach the script. Lua makes its own
  // copy, and the text may go away afterwards.
  lua_pushlstring(state, text.data(), text.size());
  // The count of results, so a handler can end with `return ScriptPushText(...)`.
  return 1;
}

int ScriptPushNumber(lua_State* state, double value) {
  lua_pushnumber(state, value);
  return 1;
}

int ScriptPushTextList(lua_State* state, const std::vector<std::string>& texts) {
  // Sized in advance for the list's entries. An empty list gives the script an empty table, not
  // nil.
  lua_createtable(state, static_cast<int>(texts.size()), 0);
  for (size_t i = 0; i < texts.size(); ++i) {
    lua_pushlstring(state, texts[i].data(), texts[i].size());
    // Lua lists start at 1, so texts[0] is stored under 1. The table lies at -2 beneath the pushed
    // text, and lua_rawseti pops that text, leaving the table on top for the next round.
    lua_rawseti(state, -2, static_cast<int>(i + 1));
  }
  // One result, the table, however many texts it holds.
  return 1;
}

// A registration: its name and the name whose handler it calls (the same
// name but for the further names of a handler), with that handler's
// "not available yet" stand-in.
// clang-format off
#define ENTRY(name, handlerName) {#name, #handlerName, ProtectedHandler<NotAvailableHandler<#handlerName>>}
// clang-format on

const std::vector<ScriptFunctionEntry>& ScriptFunctionTable() {
  // Built once, on the first call. The first name of an entry is the Lua global, the second the
  // name a subsystem registers its handler under. They differ where names share a handler: set and
  // run both use engine_Desktop, and engine_CameraSetOri uses engine_CameraSetPos. A new script
  // function needs an entry here, or RegisterScriptHandler refuses its handler.
  static const std::vector<ScriptFunctionEntry> table = {
      // system (this folder)
      ENTRY(engine_Include, engine_Include),
      ENTRY(engine_Print, engine_Print),
      ENTRY(engine_DoString, engine_DoString),
      ENTRY(engine_PrintPhysis, engine_PrintPhysis),
      ENTRY(engine_PrintPredicates, engine_PrintPredicates),
      ENTRY(engine_GetTickCount, engine_GetTickCount),
      ENTRY(engine_PrintC, engine_PrintC),
      ENTRY(engine_PrintLog, engine_PrintLog),
      ENTRY(engine_PrintFastLog, engine_PrintFastLog),
      // game shell and interface functions
      ENTRY(engine_CreateScene, engine_CreateScene),
      ENTRY(engine_GetHelpersList, engine_GetHelpersList),
      ENTRY(engine_UpdatePlayerShip, engine_UpdatePlayerShip),
      ENTRY(engine_UpdateSelectedShip, engine_UpdateSelectedShip),
      ENTRY(engine_UpdateShipPositionOnMap, engine_UpdateShipPositionOnMap),
      ENTRY(engine_StopNavigation, engine_StopNavigation),
      ENTRY(engine_ChangeInterface, engine_ChangeInterface),
      ENTRY(engine_RecalcPosition, engine_RecalcPosition),
      ENTRY(engine_DeleteSaveDir, engine_DeleteSaveDir),
      ENTRY(engine_CopySaveDir, engine_CopySaveDir),
      ENTRY(engine_RegistryTexture, engine_RegistryTexture),
      ENTRY(engine_IncludeDir, engine_IncludeDir),
      ENTRY(engine_IncludeTree, engine_IncludeTree),
      ENTRY(engine_RegistryModel, engine_RegistryModel),
      ENTRY(engine_Error, engine_Error),
      ENTRY(engine_SetSelectable, engine_SetSelectable),
      ENTRY(engine_SetRelation, engine_SetRelation),
      ENTRY(engine_SetStatus, engine_SetStatus),
      ENTRY(engine_Add3DSrc, engine_Add3DSrc),
      ENTRY(engine_Play3DSrc, engine_Play3DSrc),
      ENTRY(engine_Stop3DSrc, engine_Stop3DSrc),
      ENTRY(engine_Del3DSrc, engine_Del3DSrc),
      ENTRY(engine_ReloadFx, engine_ReloadFx),
      ENTRY(engine_FXSpawn, engine_FXSpawn),
      ENTRY(engine_GetSPTS, engine_GetSPTS),
      ENTRY(engine_InitPlayerShip, engine_InitPlayerShip),
      ENTRY(engine_AttackActuality, engine_AttackActuality),
      ENTRY(engine_Desktop, engine_Desktop),
      ENTRY(set, engine_Desktop),
      ENTRY(get_hex, get_hex),
      ENTRY(setfast_visible, setfast_visible),
      ENTRY(setfast_text, setfast_text),
      ENTRY(getfast_text, getfast_text),
      ENTRY(getfast_visible, getfast_visible),
      ENTRY(get_visible, get_visible),
      ENTRY(engine_GetScope, engine_GetScope),
      ENTRY(run, engine_Desktop),
      ENTRY(engine_LoadDialog, engine_LoadDialog),
      ENTRY(engine_GetDialog, engine_GetDialog),
      ENTRY(engine_GetObjSpeed, engine_GetObjSpeed),
      ENTRY(engine_CameraOnObj, engine_CameraOnObj),
      ENTRY(engine_SetCursorObj, engine_SetCursorObj),
      ENTRY(engine_Zk1, engine_Zk1),
      ENTRY(engine_Zk2, engine_Zk2),
      ENTRY(FirstTimeInit, FirstTimeInit),
      ENTRY(engine_EnableRender, engine_EnableRender),
      // localised strings
      ENTRY(engine_ParseRefFile, engine_ParseRefFile),
      ENTRY(engine_ParseRefFiles, engine_ParseRefFiles),
      // bitmap list
      ENTRY(engine_BitMapList, engine_BitMapList),
      // game-object tree
      ENTRY(engine_SetVar, engine_SetVar),
      ENTRY(engine_GetVar, engine_GetVar),
      ENTRY(engine_AddVar, engine_AddVar),
      ENTRY(engine_AddCashedVar, engine_AddCashedVar),
      ENTRY(engine_SpawnVar, engine_SpawnVar),
      ENTRY(engine_UpdateToScript, engine_UpdateToScript),
      ENTRY(engine_UpdateToEngine, engine_UpdateToEngine),
      ENTRY(engine_SaveToFile, engine_SaveToFile),
      ENTRY(engine_LoadFromFile, engine_LoadFromFile),
      ENTRY(engine_ReadDataFile, engine_ReadDataFile),
      ENTRY(engine_DelVar, engine_DelVar),
      ENTRY(engine_IsVar, engine_IsVar),
      ENTRY(engine_Execute, engine_Execute),
      ENTRY(engine_SetParent, engine_SetParent),
      ENTRY(engine_GetHex, engine_GetHex),
      ENTRY(engine_GetPath, engine_GetPath),
      ENTRY(engine_GetId, engine_GetId),
      ENTRY(engine_GetTable, engine_GetTable),
      // render script functions
      ENTRY(engine_CreateVEffect, engine_CreateVEffect),
      ENTRY(engine_ModifyVEffect, engine_ModifyVEffect),
      ENTRY(engine_SetCameraParams, engine_SetCameraParams),
      ENTRY(engine_PreCacheCM, engine_PreCacheCM),
      ENTRY(engine_IsHelper, engine_IsHelper),
      ENTRY(engine_AddSlot, engine_AddSlot),
      ENTRY(engine_AddTurretToSlot, engine_AddTurretToSlot),
      ENTRY(engine_AddGunToSlot, engine_AddGunToSlot),
      ENTRY(engine_onObjForsage, engine_onObjForsage),
      ENTRY(engine_offObjForsage, engine_offObjForsage),
      ENTRY(engine_SetTurretParams, engine_SetTurretParams),
      ENTRY(engine_SetCameraCommand, engine_SetCameraCommand),
      ENTRY(engine_SetCameraLUAOperateMode, engine_SetCameraLUAOperateMode),
      ENTRY(engine_SetCameraAlign, engine_SetCameraAlign),
      ENTRY(engine_CameraSetFreeLookMode, engine_CameraSetFreeLookMode),
      ENTRY(engine_CameraResetFreeLookMode, engine_CameraResetFreeLookMode),
      ENTRY(engine_CameraSetFreeLookModeVelocity, engine_CameraSetFreeLookModeVelocity),
      ENTRY(engine_CameraSetFreeLookModeRotVelocity, engine_CameraSetFreeLookModeRotVelocity),
      ENTRY(engine_CameraSetPos, engine_CameraSetPos),
      ENTRY(engine_CameraGetPos, engine_CameraGetPos),
      ENTRY(engine_CameraSetOri, engine_CameraSetPos),
      ENTRY(engine_CameraGetOri, engine_CameraGetPos),
      ENTRY(engine_CameraSetFOV, engine_CameraSetFOV),
      ENTRY(engine_SetCameraZoom, engine_SetCameraZoom),
      ENTRY(engine_clearCache, engine_clearCache),
      ENTRY(engine_AddMeshToCache, engine_AddMeshToCache),
      // physics script functions
      ENTRY(engine_PhCommand, engine_PhCommand),
      ENTRY(engine_PhRange, engine_PhRange),
      ENTRY(engine_PhDotRange, engine_PhDotRange),
      ENTRY(engine_PhGunGetting, engine_PhGunGetting),
      ENTRY(engine_PhSetObjParam, engine_PhSetObjParam),
      ENTRY(engine_GetStringPhParams, engine_GetStringPhParams),
      ENTRY(engine_PhDotRangeHex, engine_PhDotRangeHex),
      // sound
      ENTRY(engine_LoadSound, engine_LoadSound),
      ENTRY(engine_UnloadSound, engine_UnloadSound),
      ENTRY(engine_UnloadAllSounds, engine_UnloadAllSounds),
      ENTRY(engine_PlaySound, engine_PlaySound),
      ENTRY(engine_StopSound, engine_StopSound),
      ENTRY(engine_SoundLength, engine_SoundLength),
      ENTRY(engine_SetSoundPan, engine_SetSoundPan),
      ENTRY(engine_Sound, engine_Sound),
      // world
      ENTRY(engine_DelObj, engine_DelObj),
      ENTRY(engine_ChangeObjMesh, engine_ChangeObjMesh),
      ENTRY(engine_AssignLocationToBru, engine_AssignLocationToBru),
      ENTRY(engine_CreatePlanetSystem, engine_CreatePlanetSystem),
      ENTRY(engine_GetLocationsBSphereList, engine_GetLocationsBSphereList),
      ENTRY(engine_GetPlanetSystemHelpersList, engine_GetPlanetSystemHelpersList),
      ENTRY(engine_GetPlanetSystemHelpersList, engine_GetPlanetSystemHelpersList),
      ENTRY(engine_AddEnvObj, engine_AddEnvObj),
      ENTRY(engine_DeleteEnvObj, engine_DeleteEnvObj),
      ENTRY(engine_LoadLocation, engine_LoadLocation),
      ENTRY(engine_GetLocationHelpersList, engine_GetLocationHelpersList),
      ENTRY(engine_AssignLocationToUHelper, engine_AssignLocationToUHelper),
      ENTRY(engine_GetUniversalHelperHex, engine_GetUniversalHelperHex),
      ENTRY(engine_GetHelperRange, engine_GetHelperRange),
      ENTRY(engine_AddEncounterHelper, engine_AddEncounterHelper),
      ENTRY(engine_DelGlobalHelper, engine_DelGlobalHelper),
      ENTRY(engine_GetObjRadius, engine_GetObjRadius),
      ENTRY(engine_ReloadTexture, engine_ReloadTexture),
      ENTRY(engine_ReloadEnvironment, engine_ReloadEnvironment),
      ENTRY(engine_Dump, engine_Dump),
      // interface services and tools
      ENTRY(engine_Serv, engine_Serv),
      ENTRY(engine_GetLineWidth, engine_GetLineWidth),
      ENTRY(engine_GetDirContent, engine_GetDirContent),
      ENTRY(engine_CreateDir, engine_CreateDir),
      ENTRY(engine_RemoveDir, engine_RemoveDir),
      ENTRY(engine_GetIniParam, engine_GetIniParam),
      ENTRY(engine_SetIniParam, engine_SetIniParam),
      ENTRY(engine_GetFov, engine_GetFov),
      ENTRY(engine_SetFov, engine_SetFov),
      ENTRY(engine_GetGeneralVolume, engine_GetGeneralVolume),
      ENTRY(engine_SetGeneralVolume, engine_SetGeneralVolume),
      ENTRY(engine_AnsiStr2HexString, engine_AnsiStr2HexString),
      ENTRY(engine_HexStr2AnsiString, engine_HexStr2AnsiString),
      ENTRY(engine_UpperCase, engine_UpperCase),
      ENTRY(engine_GetTime, engine_GetTime),
  };
  // The table is static and const, so references and the entry pointers taken from it stay valid
  // while the program runs.
  return table;
}

#undef ENTRY

void RegisterScriptHandler(const char* name, ScriptHandler handler) {
  const std::vector<ScriptFunctionEntry>& table = ScriptFunctionTable();
  // Compares with the handler names, not the globals: "engine_Desktop" is accepted, but "set" is
  // not, since no entry has it as its handler name.
  const bool known = std::any_of(table.begin(), table.end(),
                                 [&](const ScriptFunctionEntry& e) { return std::strcmp(e.handlerName, name) == 0; });
  if (!known) {
    ReportError(std::string("RegisterScriptHandler: no script function is named ") + name, "mhl");
    return;
  }
  // emplace leaves an existing entry alone, so after a second registration the first handler stays
  // in force. Handlers have to be registered before RegisterScriptFunctions runs; a state that
  // already has its globals does not pick up later ones.
  if (!registeredHandlers().emplace(name, handler).second)
    ReportError(std::string("RegisterScriptHandler: ") + name + " is registered twice", "mhl");
}

void RegisterScriptFunctions(lua_State* state) {
  const std::vector<ScriptFunctionEntry>& table = ScriptFunctionTable();
  for (size_t i = 0; i < table.size(); ++i) {
    const ScriptFunctionEntry& entry = table[i];
    // The key goes on the stack first and the value above it, the order lua_settable expects.
    lua_pushstring(state, entry.name);
    // Further names of a handler get the same function value.
    auto first = std::find_if(table.begin(), table.begin() + i, [&](const ScriptFunctionEntry& e) {
      // The search stops just before the current entry, so it finds only names whose globals this
      // loop has already set. An end result means that this is the handler's first name.
      return std::strcmp(e.handlerName, entry.handlerName) == 0;
    });
    if (first != table.begin() + i) {
      // For "set" this fetches the value stored under engine_Desktop. Pushing the C function again
      // would make a second function value, and the two names would not compare equal in a script.
      lua_getglobal(state, first->name);
    } else {
      auto registered = registeredHandlers().find(entry.handlerName);
      lua_pushcfunction(state, registered != registeredHandlers().end() ? registered->second : entry.notAvailable);
    }
    // Pops both key and value, so each round leaves the stack at the height it started with,
    // however long the table grows.
    lua_settable(state, LUA_GLOBALSINDEX);
  }
}
