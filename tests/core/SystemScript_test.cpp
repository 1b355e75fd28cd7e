/*
 * Runs the engine functions that scripts can call through a real Lua machine and checks what they
 * leave behind: Lua globals, log files and fatal errors. The first fixture opens a machine,
 * publishes it in gLuaMachine and makes a temp folder for script files; its tests send commands
 * with RunCommand and mostly read results back through script_GetString. The second builds on the
 * tree fixture and drives the gameSystem node through engine_Execute.
 */
#include "core/SystemScript.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <lua.hpp>
#include <regex>
#include <vector>

#include "core/LuaMachine.h"
#include "platform/PL_System.h"
#include "tests/core/ge_TreeFixture.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace {

class SystemScript : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.Open();
    gLuaMachine = &machine_;
    folder_ = vesk_test::MakeTempFolder() + "/";
  }
  std::string WriteScript(const std::string& name, const std::string& text) {
    // The unnamed stream is destroyed at the end of this statement, which closes the file, so the
    // script is complete on disk before its path is returned.
    std::ofstream(folder_ + name) << text;
    return folder_ + name;
  }

  // Declared before the machine, so it is built first and destroyed last, and outlives the
  // machine.
  vesk_test::ErrorCapture capture_;
  TLuaMachine machine_;
  std::string folder_;
};

}  // namespace

TEST_F(SystemScript, IncludeRunsEachFileInOrderAndKeepsTheLastName) {
  // seenFirst copies lastInclude while the first script is running, which proves the name is set
  // before the file runs and not after.
  std::string first = WriteScript("first.lua", "order = (order or '') .. '1' seenFirst = lastInclude");
  std::string second = WriteScript("second.lua", "order = (order or '') .. '2'");
  machine_.RunCommand("engine_Include(" + std::string("'") + first + "', '" + second + "')");
  EXPECT_EQ(script_GetString("order"), "12");
  EXPECT_EQ(script_GetString("seenFirst"), first);
  EXPECT_EQ(script_GetString("lastInclude"), second);
}

TEST_F(SystemScript, IncludeOfAMissingFileOrATableOnlySetsLastInclude) {
  machine_.RunCommand("engine_Include('" + folder_ + "missing.lua')");
  EXPECT_EQ(script_GetString("lastInclude"), folder_ + "missing.lua");
  machine_.RunCommand("engine_Include({})");
  // tostring would turn nil into "nil", so an unset variable could not pass for the empty text
  // expected here.
  EXPECT_EQ(script_GetString("tostring(lastInclude)"), "");
  EXPECT_TRUE(capture_.Messages().empty());
  EXPECT_EQ(capture_.ReadLog("errlog.txt"), "");
}

TEST_F(SystemScript, IncludeNameCannotBreakOutOfTheLastIncludeCommand) {
  // Pasted unescaped between double quotes, this name would end the string, run hacked = 1 and
  // comment out the rest.
  std::string odd = folder_ + "x\"; hacked = 1; --.lua";
  machine_.RunCommand("engine_Include('" + folder_ + "x\\\"; hacked = 1; --.lua')");
  EXPECT_EQ(script_GetString("lastInclude"), odd);
  EXPECT_EQ(script_GetString("hacked"), "");
}

TEST_F(SystemScript, DoStringRunsTextAndNumberArguments) {
  // The table in the middle is skipped without stopping the string after it: 1 + 2 gives 3.
  machine_.RunCommand("engine_DoString('x = 1', {}, 'y = 2')");
  EXPECT_EQ(script_GetString("x + y"), "3");
}

TEST_F(SystemScript, LogFunctionsWriteTheirLogs) {
  gLogProvider = new LogProviderClass();
  machine_.RunCommand("engine_PrintLog('to the log') engine_PrintFastLog('fast line') engine_Print('nothing')");
  gLogProvider->GetLog()->Flush();
  // Exact equality also shows that the texts of engine_PrintFastLog and engine_Print stay out of
  // this log.
  EXPECT_EQ(capture_.ReadLog("log.txt"), "to the log\r\n");
  EXPECT_NE(capture_.ReadLog("engine_log.xls").find("fast line"), std::string::npos);
  delete gLogProvider;
  gLogProvider = nullptr;
}

TEST_F(SystemScript, TickCountIsTheRawCounter) {
  machine_.RunCommand("t1 = engine_GetTickCount()");
  ::usleep(20000);
  machine_.RunCommand("t2 = engine_GetTickCount()");
  double elapsed = std::stod(script_GetString("t2 - t1"));
  // The sleep lasts at least 20 ms, hence the lower bound in counter ticks; two seconds' worth
  // above it leaves room for a busy machine.
  EXPECT_GE(elapsed, 0.02 * platform::kPerformanceFrequency);
  EXPECT_LT(elapsed, 2.0 * platform::kPerformanceFrequency);
}

TEST_F(SystemScript, PrintPredicatesIsFatal) {
  EXPECT_THROW(machine_.RunCommand("engine_PrintPredicates()"), vesk_test::ReportedFatal);
  EXPECT_EQ(capture_.Messages().front(), "function engine_PrintPredicates not supported");
}

namespace {

class GameSystemNode : public GameTree {
 protected:
  void SetUp() override {
    RegisterGameSystemClass();
    GameTree::SetUp();
  }
};

}  // namespace

TEST_F(GameSystemNode, AnswersItsThreeActions) {
  struct DustSwitch : IDustSwitch {
    void SetDustVisible(bool visible) override { calls.push_back(visible); }
    std::vector<bool> calls;
  } dustSwitch;
  // Declared after dustSwitch, so it is destroyed first and the global is put back before the
  // object it points to goes away.
  vesk_test::RestoreGlobals<IDustSwitch*> restoreSwitch(gDustSwitch);
  gDustSwitch = &dustSwitch;
  ASSERT_NE(Node<TGameSystem>("gameSystem"), nullptr);
  Run("engine_Execute('gameSystem', 'setDustMode', '0')");
  Run("engine_Execute('gameSystem', 'setDustMode', '1')");
  EXPECT_EQ(dustSwitch.calls, (std::vector<bool>{false, true}));
  Run("engine_Execute('gameSystem', 'errLogAdd', 'from the scripts')");
  EXPECT_EQ(capture_.ReadLog("errlog.txt"), "from the scripts\r\n");
  Run("now = engine_Execute('gameSystem', 'getCurDateTime')");
  EXPECT_TRUE(std::regex_match(Get("now"), std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)"))) << Get("now");
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(GameSystemNode, ActionNamesAreCaseSensitive) {
  EXPECT_THROW(Run("engine_Execute('gameSystem', 'setdustmode', '1')"), vesk_test::ReportedFatal);
  EXPECT_EQ(capture_.Messages().front(), "TGameSystem.Execute error: action setdustmode не поддерживается ");
}
