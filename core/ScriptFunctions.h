// The engine's script functions: the registration table and the handler
// convention every owner follows (arguments by position, guarded work,
// results pushed and counted).
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include "core/Logs.h"

struct lua_State;
using ScriptHandler = int (*)(lua_State*);

struct ScriptFunctionEntry {
  const char* name;
  const char* handlerName;     // the registration whose handler it calls
  ScriptHandler notAvailable;  // called until a subsystem registers the handler
};

// Every registration in order (150 entries, 149 names). The core owns the
// names; each subsystem registers the handlers it serves from its own unit at
// start-up, before the Lua state opens.
const std::vector<ScriptFunctionEntry>& ScriptFunctionTable();
// Installs `handler` (already wrapped by ProtectedHandler) for `name` and the
// further names the table gives it. A name missing from the table, or one
// registered twice, is a start-up fault.
void RegisterScriptHandler(const char* name, ScriptHandler handler);
// Publishes the table in the Lua state: registered handlers, and "not
// available yet" for the rest.
void RegisterScriptFunctions(lua_State* state);

// Whether the Lua global `name` is still `handler` (wrapped), not a value a
// script put in its place.
bool ScriptGlobalIsHandler(lua_State* state, const char* name, ScriptHandler handler);

// Handler arguments, 1-based: text by Lua's to-string conversion (nil and
// tables give ""), numbers by Lua's to-number conversion (0 when not one).
int ScriptArgCount(lua_State* state);
std::string ScriptArgText(lua_State* state, int index);
double ScriptArgNumber(lua_State* state, int index);
// ScriptArgNumber for an argument a handler reads as a number: NaN, an
// infinity or a value beyond a single's range is reported as the text
// conversions report a malformed number ("mhl", naming `context`) and reads
// as 0.
double ScriptArgCheckedNumber(lua_State* state, int index, const std::string& context);
bool ScriptArgIsTextOrNumber(lua_State* state, int index);
int ScriptPushText(lua_State* state, const std::string& text);  // returns 1
int ScriptPushNumber(lua_State* state, double value);           // returns 1
// A new table {1 = texts[0], 2 = texts[1], ...}; returns 1.
int ScriptPushTextList(lua_State* state, const std::vector<std::string>& texts);

// A handler's guard: a native fault in `work` is reported with `faultText`
// and flags "mhl"; returns what work returned, or 0 after a fault.
template <typename Work>
int GuardedScriptWork(const char* faultText, Work&& work) {
  try {
    return work();
  } catch (...) {
    ReportError(faultText, "mhl");
    return 0;
  }
}

// Lua unwinds with longjmp, so no C++ exception may cross it: the wrapper
// keeps a handler's escaping fault for the runner and raises a Lua error.
inline constexpr const char* kNativeScriptFaultText = "native fault in a script function";  // the Lua error raised
void KeepScriptFault(std::exception_ptr fault);
std::exception_ptr TakeKeptScriptFault();  // the kept fault, now cleared
int RaiseKeptScriptFault(lua_State* state);
template <ScriptHandler Handler>
int ProtectedHandler(lua_State* state) {
  try {
    return Handler(state);
  } catch (...) {
    KeepScriptFault(std::current_exception());
  }
  return RaiseKeptScriptFault(state);
}

// A subsystem's registration of one of its handlers, wrapped.
template <ScriptHandler Handler>
void RegisterScriptFunction(const char* name) {
  RegisterScriptHandler(name, ProtectedHandler<Handler>);
}

// The handler of a script function whose owner is not built yet: a clear
// report in "errlog.txt", no halt, no results.
template <size_t Size>
struct ScriptFunctionName {
  char text[Size];
  constexpr ScriptFunctionName(const char (&name)[Size]) { std::copy_n(name, Size, text); }
};
void ReportScriptFunctionNotAvailable(const char* name);
template <ScriptFunctionName Name>
int NotAvailableHandler(lua_State*) {
  ReportScriptFunctionNotAvailable(Name.text);
  return 0;
}
