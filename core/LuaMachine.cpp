#include "core/LuaMachine.h"

#include <lua.hpp>
#include <utility>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaQuote.h"
#include "core/Paths.h"
#include "core/ScriptFunctions.h"
#include "platform/PL_Files.h"
#include "platform/PL_Window.h"

TLuaMachine* gLuaMachine = nullptr;

namespace {

// Lua 5.1 opens its libraries as C functions; each runs in its own
// protected call, so a failure is logged instead of ending the process.
const lua_CFunction kStandardLibraries[] = {luaopen_base,  luaopen_io,    luaopen_string,
                                            luaopen_debug, luaopen_table, luaopen_math};

// The call-info text of the runner's fault report. No call or line hook
// is installed, so the names are empty and the line is 0, as the report
// always showed.
std::string hookInfoText() {
  return std::string(" name: ") + ", namewhat" + ", what: " + ", source: " + ", currentline: 0";
}

// Lua 5.1's error for a step through a table that is not there
// ("attempt to index field 'x' (a nil value)"): what a read of an optional
// key gives when the key's table is absent.
bool isIndexOfNil(const std::string& error) {
  return error.find("attempt to index ") != std::string::npos && error.ends_with("(a nil value)");
}

// Compiled chunks kept by their text before the table begins again.
constexpr size_t kKeptChunksLimit = 1024;

// Instructions between two looks for a termination request: about a
// millisecond of script.
constexpr int kTerminationCheckInstructions = 100'000;

// A script's long loop takes a termination request itself: it ends with an
// error, and from then on every instruction raises it again, so no pcall in
// the script keeps the call going. Once the request is taken (the shutdown
// runs) scripts run as before.
void endOnTermination(lua_State* state, lua_Debug*) {
  if (!platform::TerminationPending()) {
    if (lua_gethookcount(state) != kTerminationCheckInstructions)
      lua_sethook(state, endOnTermination, LUA_MASKCOUNT, kTerminationCheckInstructions);
    return;
  }
  lua_sethook(state, endOnTermination, LUA_MASKCOUNT, 1);
  luaL_error(state, "%s", kTerminationScriptError);
}

}  // namespace

std::string RunCommandFaultText(const std::string& text) {
  return "TLuaMachine.RunCommand - error while running script: " + text + ", HOOKCALL: " + hookInfoText() +
         ", HOOKLINE: " + hookInfoText();
}

TLuaMachine::~TLuaMachine() {
  if (state_) lua_close(state_);
  if (gLuaMachine == this) gLuaMachine = nullptr;
}

void TLuaMachine::Open() {
  state_ = luaL_newstate();
  if (!state_) {
    ReportError("TLuaMachine.Open: no memory for the Lua state", "mhl");
    return;
  }
  for (lua_CFunction library : kStandardLibraries) finishCall(lua_cpcall(state_, library, nullptr));
  RegisterScriptFunctions(state_);
  lua_sethook(state_, endOnTermination, LUA_MASKCOUNT, kTerminationCheckInstructions);
}

void TLuaMachine::finishCall(int status) {
  std::exception_ptr fault = TakeKeptScriptFault();
  if (status != 0) {
    // Lua 5.1 leaves the error message on the stack.
    noteError(ScriptArgText(state_, -1));
    lua_pop(state_, 1);
  }
  if (fault) std::rethrow_exception(fault);
}

void TLuaMachine::noteError(const std::string& error) {
  // An absent optional key is no error; other failures of a read are.
  if (!reading_ || !isIndexOfNil(error)) WriteLog(error);
  if (keepFirstError_ && !reading_ && firstError_.empty()) firstError_ = error;
}

void TLuaMachine::ReportCommandFault(const std::string& text) {
  noteError(kNativeScriptFaultText);
  ReportError(RunCommandFaultText(text), "mhl");
}

void TLuaMachine::KeepFirstError(bool keep) {
  keepFirstError_ = keep;
  if (!keep) firstError_.clear();
}

void TLuaMachine::RunRead(const std::string& text) {
  const bool outerRead = reading_;
  reading_ = true;
  try {
    RunCommand(text);
  } catch (...) {
    reading_ = outerRead;
    throw;
  }
  reading_ = outerRead;
}

std::string TLuaMachine::TakeFirstError() {
  keepFirstError_ = false;
  return std::exchange(firstError_, std::string());
}

int TLuaMachine::loadChunk(const std::string& text, const std::string& chunkName) {
  // The same commands come again and again (the script tick, event handlers,
  // reads of a value): their texts are parsed once. Compiling depends on the
  // text alone, and a chunk takes the thread's globals as a load would give
  // them, so a kept chunk runs as a new one does. Texts that never repeat
  // (names in them) would grow the table without end: past the limit it is
  // dropped and begun again.
  if (chunkName != text) return luaL_loadbuffer(state_, text.data(), text.size(), chunkName.c_str());
  if (keptChunks_ == 0 || keptChunkCount_ >= kKeptChunksLimit) {
    if (keptChunks_ != 0) luaL_unref(state_, LUA_REGISTRYINDEX, keptChunks_);
    lua_newtable(state_);
    keptChunks_ = luaL_ref(state_, LUA_REGISTRYINDEX);
    keptChunkCount_ = 0;
  }
  lua_rawgeti(state_, LUA_REGISTRYINDEX, keptChunks_);
  lua_pushlstring(state_, text.data(), text.size());
  lua_rawget(state_, -2);
  if (lua_isfunction(state_, -1)) {
    lua_pushvalue(state_, LUA_GLOBALSINDEX);
    lua_setfenv(state_, -2);
    lua_remove(state_, -2);
    return 0;
  }
  lua_pop(state_, 1);
  const int status = luaL_loadbuffer(state_, text.data(), text.size(), chunkName.c_str());
  if (status == 0) {
    lua_pushlstring(state_, text.data(), text.size());
    lua_pushvalue(state_, -2);
    lua_rawset(state_, -4);
    ++keptChunkCount_;
  }
  lua_remove(state_, -2);  // the table; the chunk or the error stays
  return status;
}

void TLuaMachine::RunChunk(const std::string& text, const std::string& chunkName) {
  int status = loadChunk(text, chunkName);
  if (status == 0) status = lua_pcall(state_, 0, 0, 0);
  finishCall(status);
}

void TLuaMachine::RunFile(const std::string& path) {
  int status = luaL_loadfile(state_, platform::ResolvePath(path).c_str());
  if (status == 0) status = lua_pcall(state_, 0, 0, 0);
  finishCall(status);
}

void TLuaMachine::RunScript(const std::string& name) {
  std::string path = gDataPath + name;
  try {
    RunFile(path);
  } catch (...) {
    ReportError("TLuaMachine.RunScript fault - script: " + path, "mhl");
  }
}

void TLuaMachine::RunCommand(const std::string& text) {
  try {
    RunChunk(text, text);
  } catch (...) {
    ReportError(RunCommandFaultText(text), "mhl");
  }
}

std::string script_GetString(const std::string& expression) {
  std::string value;
  script_GetValue(expression, value);
  return value;
}

bool script_GetValue(const std::string& expression, std::string& value) {
  // A failed expression (a field of a missing table) leaves a as nil.
  gLuaMachine->RunCommand("a=nil");
  gLuaMachine->RunRead("a=" + expression);
  lua_State* state = gLuaMachine->State();
  lua_getglobal(state, "a");
  const bool present = lua_type(state, -1) != LUA_TNIL;
  if (present)
    value = lua_type(state, -1) == LUA_TSTRING || lua_type(state, -1) == LUA_TNUMBER ? ScriptArgText(state, -1) : "";
  lua_pop(state, 1);
  return present;
}

bool script_GetBool(const std::string& expression) {
  gLuaMachine->RunCommand("a=\"\"");
  gLuaMachine->RunRead("a=" + expression);
  lua_State* state = gLuaMachine->State();
  lua_getglobal(state, "a");
  bool value = lua_toboolean(state, -1) != 0;
  lua_pop(state, 1);
  return value;
}

std::vector<std::string> script_GetStringList(const std::string& expression) {
  std::vector<std::string> items;
  std::string text = script_GetString(expression);
  size_t start = 0;
  for (size_t end = text.find('^'); end != std::string::npos; end = text.find('^', start)) {
    items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

std::vector<std::string> script_GetGameTable(const std::string& name) {
  return script_GetStringList("GetGameTable(" + LuaQuote(name) + ")");
}

void script_Init() {
  gLuaMachine->RunScript("Scripts/main.lua");
}

void script_objTick(uint32_t ms) {
  gLuaMachine->RunCommand("obj_Tick(" + IntToText(ms) + ")");
}
