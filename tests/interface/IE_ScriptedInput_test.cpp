// A player's session on the started menu, typed and clicked through the
// input layer's scripted backend: the program's own start-up without a
// display, in a child process on a copy of the game folder, frames reading
// the devices as the game does. The settings page opens by a click, the FPS
// overlay toggles, "~" opens the console, a typed line of Lua is echoed and
// runs, and Esc closes the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "interface/IE_Cursor.h"
#include "interface/IE_DeskTop.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/TestSupport.h"

namespace {

using vesk_test::ClickLeft;
using vesk_test::LuaText;
using vesk_test::MoveCursorTo;
using vesk_test::RunFrames;
using vesk_test::TapKey;

// The child's findings, one line each, for the parent to check.
std::ofstream* gReport = nullptr;

bool nodeVisible(const std::string& name) {
  uint8_t fault = 0;
  auto* node = dynamic_cast<TSensNode*>(gDeskTop->ChildByName(fault, name, false));
  return node && node->GetVisible();
}

void note(const std::string& what, const std::string& value) {
  *gReport << what << "=" << value << "\n";
  gReport->flush();
}

void runSession(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 120, vesk_test::ChildDisplay::kNone);
  vesk_test::StopDemoFight();  // the session alone, however slow the run
  std::ofstream report(gameFolder + "/session.txt");
  gReport = &report;
  RunFrames(60);  // the menu fades in

  note("cursor", std::to_string(gCursor->GetCursorIndex()) + " " + (nodeVisible("CursorArrow") ? "arrow" : "-"));
  MoveCursorTo(176, 468);  // the fifth plate, under the game's four: Settings
  const bool near =
      std::abs(std::stoi(LuaText("iCursor.x")) - 176) <= 2 && std::abs(std::stoi(LuaText("iCursor.y")) - 468) <= 2;
  note("at", near ? "the settings plate" : LuaText("iCursor.x") + "," + LuaText("iCursor.y"));
  ClickLeft();
  note("settings", LuaText("iPages.open") + " " + (nodeVisible("SettingsPage") ? "shown" : "hidden"));
  RunFrames(40);           // the page slides in
  MoveCursorTo(876, 330);  // its FPS switch
  ClickLeft();
  note("fps", LuaText("iSettings.fps") + " " + (gDeskTop->showFps ? "on" : "off"));

  TapKey(41, true);  // "~", the key under Esc with Shift
  note("console", LuaText("iPages.open") + " " + (nodeVisible("ConsolePage") ? "shown" : "hidden") +
                      (nodeVisible("MenuPanel") ? " over the menu" : ""));
  // log("a@b") on the US layout, then Enter: an "@" is shown as typed.
  struct Key {
    DWORD code;
    bool shift;
  } typed[] = {{38, false}, {24, false}, {34, false}, {10, true}, {40, true},
               {30, false}, {3, true},   {48, false}, {40, true}, {11, true}};
  for (const Key& key : typed) TapKey(key.code, key.shift);
  TapKey(28);
  note("lines", LuaText("table.concat(iConsole.lines, '|', math.max(1, table.getn(iConsole.lines) - 1))"));
  TapKey(1);  // Esc
  note("closed", LuaText("iPages.open") + " " + (nodeVisible("ConsolePage") ? "shown" : "hidden") +
                     (nodeVisible("MenuPanel") ? " menu" : ""));
  TapKey(41);  // without Shift
  note("again", LuaText("iPages.open"));
  TapKey(41);
  note("toggled", LuaText("iPages.open"));
  gReport = nullptr;
  report.close();
  gCore->Shutdown();
}

TEST(ScriptedInput, APlayerClicksThroughSettingsTypesIntoTheConsoleAndClosesItWithEsc) {
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(640, 480, "vesk scripted input");
  const std::string& folder = child.path;
  EXPECT_EXIT(runSession(folder), ::testing::ExitedWithCode(0), "");

  EXPECT_EQ(vesk_test::ReadLines(folder + "/session.txt"),
            (std::vector<std::string>{"cursor=0 arrow", "at=the settings plate", "settings=settings shown",
                                      "fps=true on", "console=console shown", "lines=> log(\"a@b\")|a@b",
                                      "closed=nil hidden menu", "again=console", "toggled=nil"}));
  const std::vector<std::string> log = vesk_test::ReadLines(folder + "/logs/log.txt");
  EXPECT_NE(std::find(log.begin(), log.end(), "a@b"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "> log(\"a@b\")"), log.end());
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    EXPECT_TRUE(line == "Sound is disable" || line.ends_with(": not available yet")) << line;
  fs::remove_all(folder);
}

}  // namespace
