#include "core/LuaMachine.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <lua.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/LuaQuote.h"
#include "core/Paths.h"
#include "core/ScriptFunctions.h"
#include "platform/PL_Window.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace {

// Gives each test a newly opened interpreter and points gLuaMachine at it, which the script_
// helpers need before their first call.
class LuaHost : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.Open();
    gLuaMachine = &machine_;
  }
  lua_State* L() { return machine_.State(); }
  bool IsGlobalFunction(const char* name) {
    lua_getglobal(L(), name);
    // True for native functions only; a function written in Lua under the same name would not
    // count.
    bool isFunction = lua_iscfunction(L(), -1);
    lua_pop(L(), 1);
    return isFunction;
  }

  // Declared before machine_, so it is destroyed after it and still catches reports made while the
  // machine closes.
  vesk_test::ErrorCapture capture_;
  TLuaMachine machine_;
};

// Throws an ordinary C++ exception, to show where a fault inside a native handler comes out once
// ProtectedHandler wraps it.
int throwingHandler(lua_State*) {
  throw std::runtime_error("native fault");
}

}  // namespace

TEST_F(LuaHost, StandardLibrariesAreOpen) {
  // If a library were missing, indexing its nil table would fail and the read would give "".
  for (const char* expression : {"string.upper('x')", "table.concat({1,2})", "math.floor(2.5)", "type(io.open)",
                                 "type(debug.traceback)", "tostring(1)"})
    EXPECT_NE(script_GetString(expression), "") << expression;
}

TEST_F(LuaHost, GetStringReadsValuesThroughTheGlobalA) {
  struct Case {
    const char* expression;
    const char* expected;
  };
  // Strings and numbers come back as text; nil, booleans and tables give "". A truth value
  // therefore has to be read with script_GetBool, which follows Lua's rule that only nil and false
  // are false.
  const Case cases[] = {
      {"'text'", "text"},    {"42", "42"}, {"1.5", "1.5"}, {"1/0", "inf"},   {"nil", ""},
      {"undefinedName", ""}, {"true", ""}, {"{}", ""},     {"'a' + {}", ""},  // a Lua error: a stays ""
  };
  machine_.RunCommand("a = 'left over'");
  for (const Case& c : cases) EXPECT_EQ(script_GetString(c.expression), c.expected) << c.expression;
  EXPECT_TRUE(script_GetBool("1 == 1"));
  EXPECT_FALSE(script_GetBool("nil"));
  EXPECT_FALSE(script_GetBool("false"));
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(LuaHost, LuaErrorsArePoppedAndWrittenToTheLog) {
  // A failed load or call leaves its error message on the Lua stack. Were it not popped, the stack
  // would grow by one with each bad command.
  int top = lua_gettop(L());
  machine_.RunCommand("this is not lua");
  machine_.RunCommand("error('scripted failure')");
  EXPECT_EQ(lua_gettop(L()), top);
  std::string log = capture_.ReadLog("log.txt");
  EXPECT_NE(log.find("scripted failure"), std::string::npos) << log;
  EXPECT_NE(log.find("near"), std::string::npos) << log;  // the syntax error
  EXPECT_TRUE(capture_.Messages().empty());
}

// A script's endless loop once held the game past SIGTERM; one that catches
// the error it is stopped with is stopped too. Once the request is taken
// (the shutdown's saves), scripts run whole again.
TEST_F(LuaHost, ATerminationRequestEndsARunningScriptUntilItIsTaken) {
  // Must come before the raise, since SIGTERM's default action would end the test program.
  platform::InstallTerminationSignals();
  // raise returns after the handler has run, so the request is already pending when the script
  // starts.
  std::raise(SIGTERM);
  // The pcall catches the stopping error and the outer loop starts the inner one again, so raising
  // the error a single time would not end this script.
  machine_.RunCommand("while true do pcall(function() while true do end end) end");
  EXPECT_NE(capture_.ReadLog("log.txt").find(kTerminationScriptError), std::string::npos);
  EXPECT_TRUE(platform::TakeTerminationRequest());
  // A million rounds give a stop that was still in force ample time to cut the loop short, which
  // would leave n below 1000000.
  machine_.RunCommand("n = 0 for i = 1, 1000000 do n = n + 1 end");
  EXPECT_EQ(script_GetString("n"), "1000000");
  platform::InstallTerminationSignals();  // no request left for the next test
  // Back to the default actions, so that an interrupt ends the test program again.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

TEST_F(LuaHost, ACommandRunAgainActsAsANewOneWhetherKeptOrNot) {
  const int top = lua_gettop(L());
  machine_.RunCommand("runs = 0");
  for (int run = 0; run < 3; ++run) {
    machine_.RunCommand("runs = runs + 1");
    machine_.RunCommand("this is not lua");  // a syntax error is found at every run
  }
  EXPECT_EQ(script_GetString("runs"), "3");
  std::string log = capture_.ReadLog("log.txt");
  size_t errors = 0;
  // Counts the syntax errors by the word "near", one for each of the three runs. The search
  // resumes one character further on, or it would find the same place for ever.
  for (size_t at = log.find("near"); at != std::string::npos; at = log.find("near", at + 1)) ++errors;
  EXPECT_EQ(errors, 3u) << log;
  // More texts than are kept: the first ones still run, compiled again.
  for (int text = 0; text < 2500; ++text) machine_.RunCommand("last = " + std::to_string(text));
  // This text last ran before the 2500 others, and must add one to the 3 counted so far.
  machine_.RunCommand("runs = runs + 1");
  EXPECT_EQ(script_GetString("last"), "2499");
  EXPECT_EQ(script_GetString("runs"), "4");
  // A chunk writes into the globals its thread has at the run, as a new load
  // of it would, not those it had when first compiled.
  const std::string count = "counted = 1 + (counted or 0)";
  // The first run sets counted to 1 in _G. The second runs with fresh as the thread's globals: it
  // reads 1 through __index and writes 2 into fresh, leaving _G at 1. A chunk bound to its first
  // globals would have put the 2 into _G.
  machine_.RunCommand(count);
  machine_.RunCommand("fresh = {} setfenv(0, setmetatable(fresh, {__index = _G}))");
  machine_.RunCommand(count);
  // The old globals come back before the reads, so that counted is looked up in _G and not in
  // fresh.
  machine_.RunCommand("setfenv(0, _G)");
  EXPECT_EQ(script_GetString("counted"), "1");
  EXPECT_EQ(script_GetString("fresh.counted"), "2");
  EXPECT_EQ(lua_gettop(L()), top);
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(LuaHost, TheFirstErrorKeptIsAScriptsNotAReadOfAMissingKey) {
  // From here the machine keeps the first error it counts as one. The absent key is passed over,
  // 'the script failed' is kept, and the later failure does not replace it.
  machine_.KeepFirstError(true);
  EXPECT_EQ(script_GetString("materials.metal.luminace_map.name"), "");  // no such table: an error, and no fault
  machine_.RunCommand("error('the script failed')");
  machine_.RunCommand("error('a later failure')");
  const std::string cause = machine_.TakeFirstError();
  EXPECT_NE(cause.find("the script failed"), std::string::npos) << cause;
  EXPECT_EQ(machine_.TakeFirstError(), "");  // taken once
}

// A read through an absent table is an optional key's answer and writes
// nothing; a read that fails otherwise is still a script error in the log.
TEST_F(LuaHost, AReadOfAnAbsentKeyLogsNothingWhileOtherFailedReadsAreLogged) {
  EXPECT_EQ(script_GetString("materials.metal.luminace_map.name"), "");
  EXPECT_EQ(script_GetString("fx['SUNLIGHT_01'].lens[4].RelativePos"), "");
  EXPECT_EQ(script_GetString("exec_table.doTask.onDone.event"), "");
  EXPECT_EQ(capture_.ReadLog("log.txt"), "");
  EXPECT_EQ(script_GetString("error('a failing reader')"), "");
  EXPECT_EQ(script_GetString("this is not lua"), "");
  EXPECT_EQ(script_GetString("nothing()"), "");   // a call of nil is no optional key
  machine_.RunCommand("local t = nil; t.x = 1");  // nor is a script's step through nil
  const std::string log = capture_.ReadLog("log.txt");
  // One text for each of the four failures above; "near" stands for the syntax error.
  for (const char* text :
       {"a failing reader", "near", "attempt to call global 'nothing'", "attempt to index local 't'"})
    EXPECT_NE(log.find(text), std::string::npos) << text << " in " << log;
}

TEST_F(LuaHost, StringListsSplitAtCarets) {
  struct Case {
    const char* value;
    std::vector<std::string> items;
  };
  // The caret ends an item and does not merely separate two. "x^y^z" therefore loses its
  // unfinished z, and "^^" holds two empty items.
  const Case cases[] = {{"x^y^z", {"x", "y"}}, {"x^y^", {"x", "y"}}, {"", {}}, {"^^", {"", ""}}};
  for (const Case& c : cases) EXPECT_EQ(script_GetStringList(LuaQuote(c.value)), c.items) << c.value;
  // The helper calls this global function with the name as its argument. Echoing the name back
  // shows that its quote and backslash survive the way into Lua.
  machine_.RunCommand("function GetGameTable(name) return name .. '^' .. 'b^' end");
  EXPECT_EQ(script_GetGameTable("we\"ird\\"), (std::vector<std::string>{"we\"ird\\", "b"}));
}

TEST_F(LuaHost, QuotedTextArrivesInLuaUnchanged) {
  // Each text holds something that a careless quoting would break. The string with a zero byte is
  // given its length, 5, because construction from the bare literal would stop at the zero. The
  // digit after \x01 matters in Lua, where \1 followed by 2 would read as \12, a line feed. An
  // unescaped quote in the os.exit text would close the literal and run the rest as code.
  const std::string texts[] = {"plain",
                               "say \"hi\"",
                               "back\\slash\\",
                               "two\nlines\r\n",
                               std::string("nul\0"
                                           "1",
                                           5),
                               "\x01"
                               "2 bell\x7f",
                               "\"); os.exit(1) --",
                               "юникод"};
  for (const std::string& text : texts) {
    machine_.RunCommand("quoted = " + LuaQuote(text));
    EXPECT_EQ(script_GetString("quoted"), text);
  }
}

TEST_F(LuaHost, EveryScriptFunctionIsRegistered) {
  const auto& table = ScriptFunctionTable();
  // The table has 152 rows but 151 different names, so one name stands on two rows. A change to
  // the table has to change both numbers.
  EXPECT_EQ(table.size(), 152u);
  std::vector<std::string> names;
  for (const ScriptFunctionEntry& entry : table) {
    EXPECT_TRUE(IsGlobalFunction(entry.name)) << entry.name;
    if (std::find(names.begin(), names.end(), entry.name) == names.end()) names.push_back(entry.name);
  }
  EXPECT_EQ(names.size(), 151u);
  // Several names may share one function: set and run are the same function as engine_Desktop.
  // rawequal compares the functions themselves.
  EXPECT_EQ(script_GetString("tostring(rawequal(set, engine_Desktop) and rawequal(run, engine_Desktop))"), "true");
  EXPECT_EQ(script_GetString("tostring(rawequal(engine_CameraSetOri, engine_CameraSetPos))"), "true");
}

TEST_F(LuaHost, SubsystemsRegisterTheirHandlersUnderTheTablesNames) {
  // What Lua holds under a name: the subsystem's handler, or the table's
  // "not available yet" stand-in.
  auto servedBySubsystem = [&](const char* name) {
    const auto& table = ScriptFunctionTable();
    auto entry = std::find_if(table.begin(), table.end(),
                              [&](const ScriptFunctionEntry& e) { return std::string(e.name) == name; });
    lua_getglobal(L(), name);
    // A name without a row counts as not served, and testing that first keeps entry from being
    // read at the end of the table.
    const bool served = entry != table.end() && lua_tocfunction(L(), -1) != entry->notAvailable;
    lua_pop(L(), 1);
    return served;
  };
  EXPECT_TRUE(servedBySubsystem("engine_LoadSound")) << "sound registers its own";
  EXPECT_TRUE(servedBySubsystem("engine_LoadDialog")) << "the dialogs register their own";
  EXPECT_TRUE(servedBySubsystem("engine_Zk1")) << "capture registers its own";
  EXPECT_TRUE(servedBySubsystem("engine_Desktop")) << "the interface registers its own";
  EXPECT_TRUE(servedBySubsystem("getfast_text")) << "the label nodes register their own";
  // A registered handler reaches Lua: engine_GetTickCount answers a number,
  // where the stand-in would answer nothing.
  EXPECT_NE(script_GetString("engine_GetTickCount()"), "");
}

TEST_F(LuaHost, RegisteringAnUnknownNameOrANameTwiceIsAStartUpFault) {
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"engine_NoSuchThing", "RegisterScriptHandler: no script function is named engine_NoSuchThing"},
      {"set", "RegisterScriptHandler: no script function is named set"},  // a further name, not a handler's own
      {"engine_LoadSound", "RegisterScriptHandler: engine_LoadSound is registered twice"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(RegisterScriptHandler(c.name, ProtectedHandler<throwingHandler>), vesk_test::ReportedFatal) << c.name;
    EXPECT_EQ(capture_.LastMessage(), c.message);
  }
  // Opened after the refused attempts, so it shows the registrations as they now stand; machine_
  // was opened before them.
  TLuaMachine fresh;
  fresh.Open();
  lua_getglobal(fresh.State(), "engine_LoadSound");
  EXPECT_NE(lua_tocfunction(fresh.State(), -1), ProtectedHandler<throwingHandler>) << "the first registration stays";
  lua_pop(fresh.State(), 1);
}

TEST_F(LuaHost, AHandlerNotBuiltYetReportsWithoutHalting) {
  // Every subsystem registers its handlers by now: the table's stand-in is
  // published under a name of its own.
  const auto& table = ScriptFunctionTable();
  auto entry = std::find_if(table.begin(), table.end(),
                            [](const ScriptFunctionEntry& e) { return std::string(e.name) == "engine_Serv"; });
  ASSERT_NE(entry, table.end());
  lua_register(L(), "standIn", entry->notAvailable);
  machine_.RunCommand("standIn('x') after = 1");
  EXPECT_NE(capture_.ReadLog("errlog.txt").find("engine_Serv: not available yet"), std::string::npos);
  EXPECT_EQ(script_GetString("after"), "1");
  EXPECT_TRUE(capture_.Messages().empty());  // no message box, no halt
}

TEST_F(LuaHost, UnguardedNativeFaultEndsWithTheRunnersReport) {
  lua_register(L(), "faulty", ProtectedHandler<throwingHandler>);
  // Nothing between the handler and the command runner deals with the exception, so the report is
  // the runner's and quotes the command's text.
  EXPECT_THROW(machine_.RunCommand("faulty()"), vesk_test::ReportedFatal);
  EXPECT_EQ(capture_.LastMessage(), RunCommandFaultText("faulty()"));
  EXPECT_NE(capture_.LastMessage().find(", HOOKCALL:  name: , namewhat, what: , source: , currentline: 0"),
            std::string::npos);
}

TEST_F(LuaHost, GuardedHandlerReportsItsOwnTextForAFaultInside) {
  lua_register(L(), "faulty", ProtectedHandler<throwingHandler>);
  // Two runners are nested here: engine_DoString runs its text from inside a native call, and the
  // fault starts in the inner one.
  EXPECT_THROW(machine_.RunCommand("engine_DoString('faulty()')"), vesk_test::ReportedFatal);
  ASSERT_FALSE(capture_.Messages().empty());
  // Looks at the first message because more may follow while the exception travels out through the
  // outer runner.
  EXPECT_EQ(capture_.Messages().front(), "engine_DoString fault");
}

TEST_F(LuaHost, ScriptTickAndMainScriptRunFromTheDataPath) {
  // The closing slash belongs to the data path, to which the script's bare file name is added.
  std::string folder = vesk_test::MakeTempFolder() + "/";
  // The stream is a temporary, so the file is closed and complete at the end of this statement,
  // before the script is run.
  std::ofstream(folder + "Scripts_main.lua") << "ran = 'main'\nfunction obj_Tick(ms) ticked = ms end\n";
  // Has to be set up before the assignment, as it puts back the value it finds now.
  vesk_test::RestoreGlobals restore(gDataPath);
  gDataPath = folder;
  machine_.RunScript("Scripts_main.lua");
  EXPECT_EQ(script_GetString("ran"), "main");
  // The number passed here arrives as the argument of the script's obj_Tick.
  script_objTick(102);
  EXPECT_EQ(script_GetString("ticked"), "102");
}
