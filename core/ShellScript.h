// The game shell's script functions of the core: folder-wide includes,
// copies and deletion of saved-game folders, script errors, and the rows
// kept only so old scripts find their names (inert or retired).
#pragma once

#include <string>

struct lua_State;

int engine_IncludeDir(lua_State* state);
int engine_IncludeTree(lua_State* state);
int engine_CopySaveDir(lua_State* state);
int engine_DeleteSaveDir(lua_State* state);
void RegisterShellScriptFunctions();
