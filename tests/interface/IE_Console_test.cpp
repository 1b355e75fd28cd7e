/*
 * Feeds lines to a console and reads the outcome from its history, from the engine's variable list
 * or from Lua globals. The fixture opens a Lua machine whose panel, debug and log functions merely
 * record their arguments, so a test sees what reached the scripts. No desktop exists at the start;
 * tests of the panel or the scroll timer install one with its scripts marked ready, and clear the
 * global pointer before that desktop goes away.
 */
#include "interface/IE_Console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "core/Core.h"
#include "core/EngineObject.h"
#include "core/LuaMachine.h"
#include "core/VarList.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_TextLayer.h"
#include "platform/PL_Files.h"
#include "tests/interface/IE_FixedWidthText.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace {

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.Open();
    gLuaMachine = &machine_;
    machine_.RunCommand(
        "shown = {} function iConsole_AddLine(t) table.insert(shown, t) end "
        "iConsole = {AddLine = iConsole_AddLine, Clear = function() cleared = 1 end} "
        "iDebug = {SetVisible = function(v) debugVisible = tostring(v) end} "
        "function log(v) logged = tostring(v) end");
    gDeskTop = nullptr;
  }
  // The machine is a member and dies after this, so the global must stop pointing at it first.
  void TearDown() override { gLuaMachine = nullptr; }

  vesk_test::ErrorCapture capture_;
  TLuaMachine machine_;
  TConsole console_;
  // Initialised before SetUp clears the pointer, so it is handed the value from outside the test.
  vesk_test::RestoreGlobals<TDeskTop*> restore_{gDeskTop};
};

}  // namespace

TEST_F(Console, VariableLinesSetTheListsAndEchoIntoTheHistory) {
  int32_t savedFps = gIeVars->GetInt("fps");
  // The outer spaces are dropped: the history holds "fps = 1". The unknown name below adds its
  // error line alone, without an echo.
  console_.Execute("  fps = 1  ");
  EXPECT_EQ(gIeVars->GetInt("fps"), 1);
  console_.Execute("foo = 3");
  ASSERT_EQ(console_.Lines().size(), 2u);
  EXPECT_EQ(console_.Lines()[0], "fps = 1");
  EXPECT_EQ(console_.Lines()[1], "unknown variable name: foo");
  // The list outlives the fixture, so the old value goes back for later tests.
  gIeVars->Put("fps", savedFps);
}

TEST_F(Console, CommandsRunInsteadOfVariableLines) {
  console_.Execute("debug on");
  EXPECT_EQ(script_GetString("debugVisible"), "true");
  console_.Execute("debug off");
  EXPECT_EQ(script_GetString("debugVisible"), "false");
  console_.Execute("lua 1 + 2");
  EXPECT_EQ(script_GetString("logged"), "3");
  console_.Execute("clearlog");
  EXPECT_EQ(console_.Lines().back(), "Logfile cleared...");
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(Console, LinesReachTheScriptsPanelOnceTheDesktopIsReady) {
  TDeskTop deskTop;
  deskTop.scriptsReady = true;
  gDeskTop = &deskTop;
  console_.AddLine("quote \" and \\ stay");
  // An empty line is not passed to the panel, hence the count of 1 below.
  console_.AddLine("");
  EXPECT_EQ(script_GetString("shown[1]"), "quote \" and \\ stay");
  EXPECT_EQ(script_GetString("table.getn(shown)"), "1");
  gDeskTop = nullptr;
}

TEST_F(Console, HistoryRestartsAfterTenThousandLines) {
  for (int i = 0; i < TConsole::kMaxLines; ++i) console_.AddLine("line");
  // With the history full, one more line empties it and becomes its only entry.
  console_.AddLine("next");
  ASSERT_EQ(console_.Lines().size(), 1u);
  EXPECT_EQ(console_.Lines()[0], "next");
}

TEST_F(Console, ExecFileSkipsCommentsAndReportsAMissingFile) {
  std::string name = "console_test_" + std::to_string(::getpid()) + ".ini";
  std::string path = platform::ProgramFolder() + name;
  // The carriage return after 250 must not spoil the value. The last line starts with a space, so
  // its semicolon marks no comment and is read as a variable name.
  std::ofstream(path) << "; comment\n\nmaxlag = 250\r\n ; not a comment\n";
  int32_t savedMaxLag = gIeVars->GetInt("maxlag");
  console_.ExecFile(name);
  // Besides tidying up, this makes the second ExecFile below meet a missing file.
  std::remove(path.c_str());
  EXPECT_EQ(gIeVars->GetInt("maxlag"), 250);
  EXPECT_EQ(console_.Lines().back(), "unknown variable name: ;");
  gIeVars->Put("maxlag", savedMaxLag);

  console_.ExecFile(name);
  EXPECT_EQ(console_.Lines().back(), "ERROR: Console file not exists: " + path);
}

// Long texts are split by the text layer at 983 units of the console's size;
// the history restarts at its 10001st line.
TEST_F(Console, LongLinesSplitAndTheHistoryRestartsWhenFull) {
  vesk_test::FakeFontLib& library = *new vesk_test::FakeFontLib;
  auto* output = new vesk_test::SpyTextOut;
  output->library = &library;
  vesk_test::RestoreGlobals<TTextLayer*, float, float> restoreLayer{gTextLayer, gScaleX, gScaleY};
  gScaleX = gScaleY = 1.0f;
  {
    TTextLayer layer(output);
    gTextLayer = &layer;
    TDeskTop* desk = new TDeskTop();
    gDeskTop = desk;
    desk->scriptsReady = true;
    // Glyphs of 11 units: 89 of them make 979, the 90th reaches 990.
    console_.AddLine(std::string(100, 'a'));
    // The glyph that crosses the limit stays on its line, so 100 letters split into 90 and 10.
    ASSERT_EQ(console_.Lines().size(), 2u);
    EXPECT_EQ(console_.Lines()[0].size(), 90u);
    EXPECT_EQ(console_.Lines()[1].size(), 10u);
    EXPECT_EQ(script_GetString("#shown"), "2");
    // Starts at 2 because the split already left two lines; 9998 more fill the history.
    for (int i = 2; i < TConsole::kMaxLines; ++i) console_.AddLine("x");
    EXPECT_EQ(console_.Lines().size(), 10000u);
    console_.AddLine("\"quoted\\\"");
    ASSERT_EQ(console_.Lines().size(), 1u);
    EXPECT_EQ(script_GetString("cleared"), "1");
    // The recording Clear leaves the table alone, so the newest entry is read from its end.
    EXPECT_EQ(script_GetString("shown[#shown]"), "\"quoted\\\"");
    gDeskTop = nullptr;
    desk->Free();
    gTextLayer = nullptr;
  }
  gDestroyManager->Process();
  library.Free();
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(Console, TicksCallTheScrollFunctionsEveryOneAndAHalfSeconds) {
  machine_.RunCommand(
      "calls = '' for _, f in ipairs({'Down', 'Up', 'End', 'Home'}) do "
      "iConsole['Move' .. f .. 'Text'] = function() calls = calls .. f .. ' ' end end");
  TDeskTop* desk = new TDeskTop();
  gDeskTop = desk;
  desk->scriptsReady = true;
  // The program's console keeps its timer across tests: run it to a call first.
  for (int i = 0; i < 15 && script_GetString("calls").empty(); ++i) gConsole->Tick(100);
  // The loop above stopped right after a call, so the timer now starts a full period: 14 ticks
  // make 1400 ms, the 15th makes 1500.
  machine_.RunCommand("calls = ''");
  for (int i = 0; i < 14; ++i) desk->Update(100);  // the desktop's update ticks the console
  EXPECT_EQ(script_GetString("calls"), "");
  desk->Update(100);
  EXPECT_EQ(script_GetString("calls"), "Down Up End Home ");
  // This console has a timer of its own: 14 x 100 + 99 = 1499 ms, one short of a call.
  for (int i = 0; i < 14; ++i) console_.Tick(100);
  console_.Tick(99);
  EXPECT_EQ(script_GetString("calls"), "Down Up End Home ");
  gDeskTop = nullptr;
  desk->Free();
}
