// The system script functions: including script files, running command
// text, writing the logs and reading the performance counter.
#pragma once

#include "core/ge_global.h"

struct lua_State;

int engine_Include(lua_State* state);
int engine_DoString(lua_State* state);
int engine_Print(lua_State* state);  // these three print nothing
int engine_PrintC(lua_State* state);
int engine_PrintPhysis(lua_State* state);
int engine_PrintPredicates(lua_State* state);  // fatal: not supported
int engine_GetTickCount(lua_State* state);     // raw counter ticks
int engine_PrintLog(lua_State* state);
int engine_PrintFastLog(lua_State* state);
void RegisterSystemScriptFunctions();

// The space environment's dust switch that engine_Execute's "setDustMode"
// turns. The world installs it at start-up; until then the switch is logged
// and has no effect.
class IDustSwitch {
 public:
  virtual ~IDustSwitch() = default;
  virtual void SetDustVisible(bool visible) = 0;
};
extern IDustSwitch* gDustSwitch;

// The node "gameSystem" under "_G": answers the actions "setDustMode",
// "errLogAdd" and "getCurDateTime" through engine_Execute (path, action,
// value).
class TGameSystem : public TBaseGameObjectList {
 public:
  int Execute(lua_State* state) override;
};
void RegisterGameSystemClass();     // before the tree's roots are made
std::string CurrentDateTimeText();  // "dd.mm.yyyy hh:mm:ss", local time
