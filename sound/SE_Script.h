// The sound script functions: engine_Sound maps a service and a channel name
// onto the sound engine; engine_PlaySound plays interface sounds and
// engine_SoundLength answers a sound's length.
#pragma once

#include <string>

struct lua_State;

int engine_Sound(lua_State* state);
int engine_PlaySound(lua_State* state);
int engine_SoundLength(lua_State* state);
// Registered for the scripts; they read their arguments and do nothing.
int engine_LoadSound(lua_State* state);
int engine_UnloadSound(lua_State* state);
int engine_UnloadAllSounds(lua_State* state);
int engine_StopSound(lua_State* state);
int engine_SetSoundPan(lua_State* state);

// Where the interface starts and stops its looping alarm (the HUD's
// critical damage); the alarm sounds through the scripts' play_ex instead,
// so these do nothing.
void PlayInterfaceSound(const std::string& name);
void StopInterfaceSound(const std::string& name);

void SE_RegisterScriptFunctions();
