/*
 * Lets scripts include files, run command text, write logs and read the performance counter, and
 * answers engine_Execute for the node "gameSystem". engine_Include and engine_DoString take their
 * arguments in order under one guard, so a native fault skips the arguments that follow.
 * TGameSystem::Execute chooses its work by the action text and reports an action it does not know.
 */
#include "core/SystemScript.h"

#include <ctime>

#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ScriptFunctions.h"
#include "platform/PL_System.h"

IDustSwitch* gDustSwitch = nullptr;

int engine_Include(lua_State* state) {
  return GuardedScriptWork("engine_Include fault", [state] {
    int count = ScriptArgCount(state);
    for (int i = 1; i <= count; ++i) {
      std::string path = ScriptArgText(state, i);
      // lastInclude is set for each argument, even one that is neither text nor number: nil sets
      // it to "" and runs no file.
      gLuaMachine->RunChunk("lastInclude=" + LuaQuote(path), "lastInclude");
      if (ScriptArgIsTextOrNumber(state, i)) gLuaMachine->RunFile(path);
    }
    return 0;
  });
}

int engine_DoString(lua_State* state) {
  return GuardedScriptWork("engine_DoString fault", [state] {
    int count = ScriptArgCount(state);
    for (int i = 1; i <= count; ++i)
      if (ScriptArgIsTextOrNumber(state, i)) {
        std::string text = ScriptArgText(state, i);
        gLuaMachine->RunChunk(text, text);
      }
    return 0;
  });
}

int engine_Print(lua_State*) {
  return 0;
}
int engine_PrintC(lua_State*) {
  return 0;
}
int engine_PrintPhysis(lua_State*) {
  return 0;
}

int engine_PrintPredicates(lua_State*) {
  ReportError("function engine_PrintPredicates not supported", "mhl");
  return 0;
}

int engine_GetTickCount(lua_State* state) {
  // Lua receives the count as a double, which is exact for whole numbers up to 2^53.
  return ScriptPushNumber(state, static_cast<double>(platform::QueryPerformanceCounter()));
}

int engine_PrintLog(lua_State* state) {
  WriteLog(ScriptArgText(state, 1));
  return 0;
}

int engine_PrintFastLog(lua_State* state) {
  // Without a log provider the line is dropped silently.
  if (gLogProvider) gLogProvider->GetLog()->Add(ScriptArgText(state, 1));
  return 0;
}

std::string CurrentDateTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The result takes 20 bytes with a four-digit year: 10 for the date, 1 space, 8 for the time and
  // the terminator.
  char text[32];
  std::strftime(text, sizeof(text), "%d.%m.%Y %H:%M:%S", &local);
  return text;
}

int TGameSystem::Execute(lua_State* state) {
  std::string action = ScriptArgText(state, 2);
  if (action == "setDustMode") {
    // Only the exact text "1" shows the dust; a missing value or other text hides it.
    const bool visible = ScriptArgText(state, 3) == "1";
    if (gDustSwitch)
      gDustSwitch->SetDustVisible(visible);
    else
      WriteLog("engine_Execute: setDustMode: no space environment to switch");
    return 0;
  }
  if (action == "errLogAdd") {
    WriteErrLog(ScriptArgText(state, 3));
    return 0;
  }
  if (action == "getCurDateTime") return ScriptPushText(state, CurrentDateTimeText());
  ReportError("TGameSystem.Execute error: action " + action + " не поддерживается ", "mhl");
  return 0;
}

void RegisterGameSystemClass() {
  static bool registered = false;
  // Repeated calls do nothing, so the class is registered once.
  if (registered) return;
  registered = true;
  RegisterGameObjectClass<TGameSystem>("TGameSystem");
}

void RegisterSystemScriptFunctions() {
  RegisterScriptFunction<engine_Include>("engine_Include");
  RegisterScriptFunction<engine_Print>("engine_Print");
  RegisterScriptFunction<engine_DoString>("engine_DoString");
  RegisterScriptFunction<engine_PrintPhysis>("engine_PrintPhysis");
  RegisterScriptFunction<engine_PrintPredicates>("engine_PrintPredicates");
  RegisterScriptFunction<engine_GetTickCount>("engine_GetTickCount");
  RegisterScriptFunction<engine_PrintC>("engine_PrintC");
  RegisterScriptFunction<engine_PrintLog>("engine_PrintLog");
  RegisterScriptFunction<engine_PrintFastLog>("engine_PrintFastLog");
}
