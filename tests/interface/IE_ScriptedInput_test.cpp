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
#include "platform/dinput/PL_DInput.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/TestSupport.h"

namespace {

namespace dinput = platform::dinput;

constexpr DWORD kLeftShift = 42;

// The child's findings, one line each, for the parent to check.
std::ofstream* gReport = nullptr;

void frames(int count) {
  for (int i = 0; i < count; ++i) {
    gCore->Frame();
    platform::Sleep(10);
  }
}

std::string luaText(const std::string& expression) {
  return script_GetString("tostring(" + expression + ")");
}

bool nodeVisible(const std::string& name) {
  uint8_t fault = 0;
  auto* node = dynamic_cast<TSensNode*>(gDeskTop->ChildByName(fault, name, false));
  return node && node->GetVisible();
}

// Walks the cursor to a place on the virtual screen by mouse motion alone,
// whatever the desktop's speed-up; the scripts hear where it is.
void moveCursorTo(int x, int y) {
  for (int step = 0; step < 200; ++step) {
    const int dx = x - gCursor->GetX();
    const int dy = y - gCursor->GetY();
    if (std::abs(dx) <= 2 && std::abs(dy) <= 2) return;
    auto part = [](int d) { return d == 0 ? 0 : d / 4 != 0 ? d / 4 : (d > 0 ? 1 : -1); };
    dinput::ScriptMouseMotion(part(dx), part(dy));
    frames(1);
  }
}

void click() {
  dinput::ScriptMouseButton(0, true);
  frames(1);
  dinput::ScriptMouseButton(0, false);
  frames(1);
}

void tap(DWORD scanCode, bool shift = false) {
  if (shift) dinput::ScriptKey(kLeftShift, true);
  dinput::ScriptKey(scanCode, true);
  dinput::ScriptKey(scanCode, false);
  if (shift) dinput::ScriptKey(kLeftShift, false);
  frames(1);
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
  frames(60);  // the menu fades in

  note("cursor", std::to_string(gCursor->GetCursorIndex()) + " " + (nodeVisible("CursorArrow") ? "arrow" : "-"));
  moveCursorTo(176, 468);  // the fifth plate, under the game's four: Settings
  const bool near =
      std::abs(std::stoi(luaText("iCursor.x")) - 176) <= 2 && std::abs(std::stoi(luaText("iCursor.y")) - 468) <= 2;
  note("at", near ? "the settings plate" : luaText("iCursor.x") + "," + luaText("iCursor.y"));
  click();
  note("settings", luaText("iPages.open") + " " + (nodeVisible("SettingsPage") ? "shown" : "hidden"));
  frames(40);              // the page slides in
  moveCursorTo(876, 330);  // its FPS switch
  click();
  note("fps", luaText("iSettings.fps") + " " + (gDeskTop->showFps ? "on" : "off"));

  tap(41);  // "~"
  note("console", luaText("iPages.open") + " " + (nodeVisible("ConsolePage") ? "shown" : "hidden"));
  // log("a@b") on the US layout, then Enter: an "@" is shown as typed.
  struct Key {
    DWORD code;
    bool shift;
  } typed[] = {{38, false}, {24, false}, {34, false}, {10, true}, {40, true},
               {30, false}, {3, true},   {48, false}, {40, true}, {11, true}};
  for (const Key& key : typed) tap(key.code, key.shift);
  tap(28);
  note("lines", luaText("table.concat(iConsole.lines, '|', math.max(1, table.getn(iConsole.lines) - 1))"));
  tap(1);  // Esc
  note("closed", luaText("iPages.open") + " " + (nodeVisible("ConsolePage") ? "shown" : "hidden"));
  gReport = nullptr;
  report.close();
  gCore->Shutdown();
}

TEST(ScriptedInput, APlayerClicksThroughSettingsTypesIntoTheConsoleAndClosesItWithEsc) {
  namespace fs = std::filesystem;
  const vesk_test::ChildGameFolder child(640, 480, "vesk scripted input");
  const std::string& folder = child.path;
  EXPECT_EXIT(runSession(folder), ::testing::ExitedWithCode(0), "");

  EXPECT_EQ(
      vesk_test::ReadLines(folder + "/session.txt"),
      (std::vector<std::string>{"cursor=0 arrow", "at=the settings plate", "settings=settings shown", "fps=true on",
                                "console=console shown", "lines=> log(\"a@b\")|a@b", "closed=nil hidden"}));
  const std::vector<std::string> log = vesk_test::ReadLines(folder + "/logs/log.txt");
  EXPECT_NE(std::find(log.begin(), log.end(), "a@b"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "> log(\"a@b\")"), log.end());
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    EXPECT_TRUE(line == "Sound is disable" || line.ends_with(": not available yet")) << line;
  fs::remove_all(folder);
}

}  // namespace
