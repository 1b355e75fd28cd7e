// The script functions of the game-object tree: scripts create, find, set,
// link, run, copy, save and load nodes by dotted path below "_G".
#pragma once

struct lua_State;

int engine_AddVar(lua_State* state);
int engine_AddCashedVar(lua_State* state);
int engine_DelVar(lua_State* state);
int engine_IsVar(lua_State* state);
int engine_SetVar(lua_State* state);
int engine_GetVar(lua_State* state);
int engine_GetHex(lua_State* state);
int engine_GetPath(lua_State* state);
int engine_GetId(lua_State* state);
int engine_Execute(lua_State* state);
int engine_SetParent(lua_State* state);
int engine_GetTable(lua_State* state);
int engine_SpawnVar(lua_State* state);
int engine_SaveToFile(lua_State* state);
int engine_LoadFromFile(lua_State* state);
int engine_UpdateToScript(lua_State* state);
int engine_UpdateToEngine(lua_State* state);
void RegisterGameTreeScriptFunctions();
