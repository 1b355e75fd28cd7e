// New Game in the program's own start-up without a display, in a child
// process on a copy of the game folder: the demo chapter loads its
// subsystem and the arena, the player's ship stands at the arena's start
// with the raiders of its "gen" helpers ahead, and the game camera follows
// the ship from behind. The child writes what it saw; the parent reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <lua.hpp>
#include <string>

#include "camera/CE_Camera.h"
#include "camera/CE_GameCamera.h"
#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/ScriptFunctions.h"
#include "core/VectorLib.h"
#include "game/ge_GameObject.h"
#include "game/ge_Player.h"
#include "interface/IE_Tools.h"
#include "render/RE_BaseRenderUnit.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/TestSupport.h"

namespace {

const char* const kResultsFile = "newgame_results.txt";

D3DXVECTOR3 positionOf(TBaseRenderUnit* unit) {
  D3DXMATRIX world;
  unit->GetWorldMatrix(world);
  return D3DXVECTOR3(world._41, world._42, world._43);
}

void runNewGame(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240, vesk_test::ChildDisplay::kNone);
  std::ofstream out(kResultsFile);
  gTiTools->maxLag = 50;
  gLuaMachine->RunCommand("scene.NewGame()");
  for (int frame = 0; frame < 20; ++frame) gCore->Frame();
  TGameObject* ship = gPlayer->GetShip();
  TBaseRenderUnit* unit = ship ? ship->GetBRU() : nullptr;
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
