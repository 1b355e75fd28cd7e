// The game shell's script functions of gameplay: the player's ship,
// selection and cursor target, the camera's target, an object's speed and
// the AI's attack score.
#pragma once

#include <string>

struct lua_State;

int engine_UpdatePlayerShip(lua_State* state);
int engine_UpdateSelectedShip(lua_State* state);
int engine_SetCursorObj(lua_State* state);
int engine_CameraOnObj(lua_State* state);
int engine_GetObjSpeed(lua_State* state);
int engine_AttackActuality(lua_State* state);
void ge_RegisterShellScriptFunctions();
