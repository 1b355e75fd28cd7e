// New Game in the program's own start-up without a display, in a child
// process on a copy of the game folder: the demo chapter loads its
// subsystem and the arena, the player's ship stands at the arena's start
// with the raiders of its "gen" helpers ahead, the opening shot flies its
// track until Space skips it, then the game camera follows the ship from
// behind and the keys steer it; the game clock counts from New Game; Esc's
// menu holds the game still and its close lets it go on. The child writes
// what it saw; the parent reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <lua.hpp>
#include <string>

#include "camera/CE_Camera.h"
#include "camera/CE_CameraPlayer.h"
#include "camera/CE_GameCamera.h"
#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/ScriptFunctions.h"
#include "core/VectorLib.h"
#include "game/ge_GameObject.h"
#include "game/ge_Player.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_LabelNodes.h"
#include "interface/IE_Tools.h"
#include "render/RE_BaseRenderUnit.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/TestSupport.h"

namespace {

const char* const kResultsFile = "newgame_results.txt";

D3DXVECTOR3 positionOf(TBaseRenderUnit* unit) {
  D3DXMATRIX world;
  unit->GetWorldMatrix(world);
  return D3DXVECTOR3(world._41, world._42, world._43);
}

using vesk_test::LuaText;
using vesk_test::RunFrames;
using vesk_test::TapKey;

constexpr DWORD kEsc = 1, kS = 31, kSpace = 57;

float distanceBetween(TBaseRenderUnit* unit, const D3DXVECTOR3& at) {
  const D3DXVECTOR3 offset = positionOf(unit) - at;
  return Vec3Length(offset);
}

// Frames until the scripts' game time has gone on by that many ms.
void runGameTime(int ms) {
  const int until = std::stoi(LuaText("gameTime")) + ms;
  for (int frame = 0; frame < 3000 && std::stoi(LuaText("gameTime")) < until; ++frame) RunFrames(1);
}

// Esc's menu over the flight: the ship, a raider, the scripts' time and the
// game clock stand while it shows and go on once Esc closes it.
void pauseUnderTheMenu(std::ofstream& out, TBaseRenderUnit* unit) {
  auto* raider = dynamic_cast<TBaseGameSceneObject*>(gGameObjects->FindChild("raider1"));
  TBaseRenderUnit* raiderUnit = raider ? raider->GetBRU() : nullptr;
  if (!raiderUnit) return;
  gLuaMachine->RunCommand("engine_Serv('SHIP', 'SPEED', 'MAX')");
  runGameTime(1500);
  TapKey(kEsc);
  const D3DXVECTOR3 ship = positionOf(unit);
  const D3DXVECTOR3 enemy = positionOf(raiderUnit);
  const std::string gameTime = LuaText("gameTime");
  const std::string clock = LuaText("engine_Serv('MISSIONTIMER', 'GET')");
  RunFrames(150);
  out << "paused " << (LuaText("iRootMenu.shown") == "true") << " " << distanceBetween(unit, ship) << " "
      << distanceBetween(raiderUnit, enemy) << " " << (LuaText("gameTime") == gameTime) << " "
      << (LuaText("engine_Serv('MISSIONTIMER', 'GET')") == clock) << "\n";
  TapKey(kEsc);
  runGameTime(1500);
  out << "resumed " << (LuaText("iRootMenu.shown") == "true") << " " << distanceBetween(unit, ship) << " "
      << distanceBetween(raiderUnit, enemy) << " "
      << std::stoi(LuaText("engine_Serv('MISSIONTIMER', 'GET')")) - std::stoi(clock) << "\n";
}

std::string quitLabel() {
  uint8_t fault = 0;
  auto* button = dynamic_cast<TLabelNode*>(gDeskTop->ChildByName(fault, "MenuButton5", false));
  return button ? button->GetText() : "(none)";
}

// Esc's menu over the flight offers Quit to menu: it ends the game and shows
// the start menu, whose last button quits the program again.
void quitToTheMenu(std::ofstream& out) {
  TapKey(kEsc);
  out << "in_game_quit " << (quitLabel() == "Quit to menu") << "\n";
  gLuaMachine->RunCommand("iRootMenu.Click('MenuButton5')");
  RunFrames(5);
  out << "left " << (LuaText("scene.InGame()") == "true") << " " << (LuaText("iRootMenu.shown") == "true") << " "
      << (gPlayer->GetShip() != nullptr) << " " << gDeskTop->IsPaused() << "\n";
  out << "menu_quit " << (quitLabel() == "Quit") << "\n";
}

void runNewGame(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240, vesk_test::ChildDisplay::kNone);
  std::ofstream out(kResultsFile);
  out << std::unitbuf;  // what was seen stays when a fault ends the run
  gTiTools->maxLag = 50;
  // The clock shows a long time in the menu; New Game starts it again.
  gLuaMachine->RunCommand("engine_Serv('MISSIONTIMER', 'SET', '500') scene.NewGame()");
  RunFrames(20);
  TGameObject* ship = gPlayer->GetShip();
  TBaseRenderUnit* unit = ship ? ship->GetBRU() : nullptr;
  if (unit) {
    D3DXVECTOR3 eye(0, 0, 0);
    gGameCamera->GetPosition(eye);
    out << "intro " << gCameraPlayer->Playing() << " " << (LuaText("iPages.open") == "intro") << " "
        << (LuaText("iControls.flying") == "true") << " " << distanceBetween(unit, eye) << "\n";
  }
  TapKey(kSpace);
  for (int frame = 0; frame < 200 && LuaText("iControls.flying") != "true"; ++frame) RunFrames(1);
  out << "skipped " << gCameraPlayer->Playing() << " " << (LuaText("iControls.flying") == "true") << "\n";
  out << "clock " << LuaText("engine_Serv('MISSIONTIMER', 'GET')") << "\n";
  out << "ship " << (unit != nullptr) << "\n";
  out << "arena_loaded " << script_GetString("engine_GetVar('scene.demo.locations.arena.loaded')") << "\n";
  out << "raiders "
      << script_GetString("(engine_IsVar('obj.raider1') + engine_IsVar('obj.raider2') + engine_IsVar('obj.raider3'))")
      << "\n";
  out << "triggers " << script_GetString("(engine_IsVar('obj.dock') + engine_IsVar('obj.patrol3'))") << "\n";
  out << "self_control " << gPlayer->SelfShipControl()->Value() << "\n";
  // Every script function the running game publishes is served: none still
  // holds the table's "not available yet" stand-in.
  int standIns = 0;
  for (const ScriptFunctionEntry& entry : ScriptFunctionTable()) {
    lua_getglobal(gLuaMachine->State(), entry.name);
    if (lua_tocfunction(gLuaMachine->State(), -1) == entry.notAvailable) {
      ++standIns;
      out << "stand_in_" << entry.name << " 1\n";
    }
    lua_pop(gLuaMachine->State(), 1);
  }
  out << "stand_ins " << standIns << "\n";
  if (unit) {
    const D3DXVECTOR3 at = positionOf(unit);
    out << "ship_x " << at.x << "\n";
    D3DXVECTOR3 eye(0, 0, 0);
    D3DXVECTOR3 direction(0, 0, 0);
    gGameCamera->GetPosition(eye);
    gGameCamera->GetDirection(direction);
    D3DXVECTOR3 toShip = at - eye;
    const float distance = Vec3Length(toShip);
    out << "eye_distance " << distance << "\n";
    out << "eye " << eye.x << " " << eye.y << " " << eye.z << "\n";
    out << "at " << at.x << " " << at.y << " " << at.z << "\n";
    out << "flags " << gGameCamera->Camera()->Flags() << "\n";
    out << "ahead " << (distance > 0.0f ? Vec3Dot(toShip, direction) / (distance * Vec3Length(direction)) : 0.0f)
        << "\n";
    // The keys reach the ship: S steps its engine down.
    const float engine = ship->Param("p_engine")->Cur()->Value();
    TapKey(kS);
    out << "engine_step " << engine - ship->Param("p_engine")->Cur()->Value() << "\n";
    pauseUnderTheMenu(out, unit);
    quitToTheMenu(out);
  }
  out.close();
  gCore->Shutdown();
}

TEST(NewGame, PutsThePlayerInTheArenaInHisShipWithTheCameraBehindIt) {
  const vesk_test::ChildGameFolder child(640, 480, "vesk new game");
  const std::string& folder = child.path;
  EXPECT_EXIT(runNewGame(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults results(folder + "/" + kResultsFile);
  auto value = [&](const std::string& name) { return results.Value(name); };
  EXPECT_EQ(value("ship"), 1.0f) << "the run is in " << folder;
  // The opening shot flies its track away from the ship, the controls off.
  EXPECT_EQ(value("intro"), 1.0f);
  EXPECT_EQ(results.Value("intro", 1), 1.0f);
  EXPECT_EQ(results.Value("intro", 2), 0.0f);
  EXPECT_GT(results.Value("intro", 3), 300.0f);
  EXPECT_EQ(value("skipped"), 0.0f) << "Space ends the track";
  EXPECT_EQ(results.Value("skipped", 1), 1.0f);
  EXPECT_LT(value("clock"), 60.0f) << "the game clock starts at New Game";
  EXPECT_GT(value("engine_step"), 0.0f);
  EXPECT_EQ(value("paused"), 1.0f);
  EXPECT_EQ(results.Value("paused", 1), 0.0f) << "the ship stands under the menu";
  EXPECT_EQ(results.Value("paused", 2), 0.0f) << "the raider stands under the menu";
  EXPECT_EQ(results.Value("paused", 3), 1.0f) << "no script tick under the menu";
  EXPECT_EQ(results.Value("paused", 4), 1.0f) << "the game clock stands under the menu";
  EXPECT_EQ(value("resumed"), 0.0f);
  EXPECT_GT(results.Value("resumed", 1), 1.0f) << "the ship flies on";
  EXPECT_GT(results.Value("resumed", 2), 1.0f) << "the raider flies on";
  EXPECT_GE(results.Value("resumed", 3), 1.0f) << "the game clock goes on";
  EXPECT_EQ(value("in_game_quit"), 1.0f) << "over a game the menu's last button reads Quit to menu";
  EXPECT_EQ(value("left"), 0.0f) << "Quit to menu ends the game";
  EXPECT_EQ(results.Value("left", 1), 1.0f) << "the start menu shows";
  EXPECT_EQ(results.Value("left", 2), 0.0f) << "the player's ship is gone";
  EXPECT_EQ(results.Value("left", 3), 0.0f) << "the menu without a game does not pause";
  EXPECT_EQ(value("menu_quit"), 1.0f) << "without a game the last button quits again";
  EXPECT_EQ(value("arena_loaded"), 1.0f);
  EXPECT_EQ(value("raiders"), 3.0f);
  EXPECT_EQ(value("triggers"), 2.0f);
  EXPECT_EQ(value("self_control"), 1.0f);
  EXPECT_EQ(value("stand_ins"), 0.0f) << "script functions still not available yet: see stand_in_ lines in " << folder;
  EXPECT_NEAR(value("ship_x"), -1200.0f, 50.0f) << "teleported to the arena's mission:start";
  EXPECT_LT(value("eye_distance"), 200.0f);
  EXPECT_GT(value("ahead"), 0.9f) << "the ship stands ahead of the camera; eye " << value("eye") << " "
                                  << results.Value("eye", 1) << " " << results.Value("eye", 2) << ", ship "
                                  << value("at") << " " << results.Value("at", 1) << " " << results.Value("at", 2)
                                  << ", flags " << value("flags");
  std::ifstream errorLog(folder + "/logs/errlog.txt");
  for (std::string line; std::getline(errorLog, line);) {
    if (line.ends_with('\r')) line.pop_back();
    EXPECT_TRUE(line == "Sound is disable" || line.rfind("gGameLinks.", 0) == 0) << line;
  }
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
