// The Lua host: one Lua state with the standard libraries and every engine
// script function, running script files and command text, and reading Lua
// values through the reserved global a.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

struct lua_State;

class TLuaMachine {
 public:
  TLuaMachine() = default;
  TLuaMachine(const TLuaMachine&) = delete;
  TLuaMachine& operator=(const TLuaMachine&) = delete;
  ~TLuaMachine();  // the game never frees it; tests do

  // Creates the state, opens base, io, string, debug, table and math each in
  // a protected call, then registers the script functions. A script that
  // runs when the game is asked to end (SIGTERM) stops with an error.
  void Open();
  lua_State* State() const { return state_; }

  // Runs the file gDataPath + name; a native fault ends the program.
  void RunScript(const std::string& name);
  // Runs the text as a chunk; a native fault ends the program.
  void RunCommand(const std::string& text);

  // Runs a chunk or a file (path as given) for a handler. Lua errors are
  // written to "log.txt"; a native fault of an unguarded handler inside is
  // thrown again here, so the calling handler's guard reports it. A chunk
  // named by its own text is compiled once and kept for its next run.
  void RunChunk(const std::string& text, const std::string& chunkName);
  void RunFile(const std::string& path);

  // For a caller that does a script function's work itself in place of
  // running `text`: its native fault is logged and reported as RunCommand's
  // run of the text would.
  void ReportCommandFault(const std::string& text);

  // Kept by the trampoline of every script function while Lua unwinds.
  void SetPendingFault(std::exception_ptr fault) { pendingFault_ = fault; }

  // While the start-up's scripts run, their first Lua error is kept, so the
  // fault it leads to is reported after it instead of in its place. Taken
  // once; nothing is kept after that. A read of a value (script_GetString)
  // fails for every missing key, which is no fault, so its errors are not kept,
  // and one that only stepped through an absent table is not logged either.
  void KeepFirstError(bool keep);
  std::string TakeFirstError();
  void RunRead(const std::string& text);  // RunCommand for a read of a value

 private:
  void finishCall(int status);
  void noteError(const std::string& error);  // logs a Lua error and keeps it when asked
  // Pushes the compiled chunk, or the load error; returns luaL_loadbuffer's status.
  int loadChunk(const std::string& text, const std::string& chunkName);

  lua_State* state_ = nullptr;
  int keptChunks_ = 0;  // registry reference of the table of compiled chunks by text
  size_t keptChunkCount_ = 0;
  std::exception_ptr pendingFault_;
  bool keepFirstError_ = false;
  bool reading_ = false;
  std::string firstError_;
};

extern TLuaMachine* gLuaMachine;

// The error a running script ends with when the game is asked to end.
inline constexpr char kTerminationScriptError[] = "the game was asked to end: the script stops here";

// "a=" + expression, then the global a as text ("" for nil, Booleans,
// tables and failed expressions; Lua's own text for numbers).
std::string script_GetString(const std::string& expression);
bool script_GetBool(const std::string& expression);
// The same read, false (and `value` left alone) for nil: a key the table
// lacks or an expression that failed.
bool script_GetValue(const std::string& expression, std::string& value);
// script_GetString split at "^": every item ends with "^", a tail without
// one is dropped.
std::vector<std::string> script_GetStringList(const std::string& expression);
std::vector<std::string> script_GetGameTable(const std::string& name);
void script_Init();                // runs "Scripts/main.lua"
void script_objTick(uint32_t ms);  // runs "obj_Tick(<ms>)"

// The texts of the runner's fault reports.
std::string RunCommandFaultText(const std::string& text);
