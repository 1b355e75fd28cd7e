// The demo's station in the program's own start-up on the null device, in a
// child process on a copy of the game folder: the player's ship flown at the
// station's hub slides off its hull and takes the collision's damage, as
// against another ship's hull. The child writes what it saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/Core.h"
#include "core/LuaMachine.h"
#include "game/ge_GameObject.h"
#include "game/ge_Player.h"
#include "physics/PE_AIUnit.h"
#include "physics/PE_Script.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/TestSupport.h"

namespace {

const char* const kResultsFile = "hull_results.txt";

int framesUntil(const std::string& condition, int most) {
  for (int frame = 0; frame < most; ++frame) {
    if (script_GetBool(condition)) return frame;
    gCore->Frame();
  }
  return script_GetBool(condition) ? most : -1;
}

void flyAtTheStation(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240, vesk_test::ChildDisplay::kNone);
  std::ofstream out(kResultsFile);
  out << std::unitbuf;  // a fault ends the process: what was seen stays
  gLuaMachine->RunCommand("scene.playIntro = false scene.NewGame()");
  out << "started "
      << framesUntil(
             "scene.InGame() and engine_IsVar('obj.arena_station') == 1 and engine_GetVar('obj.arena_station.hex') ~= "
             "'0'",
             200)
      << "\n";
  TGameObject* player = gPlayer->GetShip();
  BaseAIUnitClass* ship = PhysicsOfGameObject(player);
  BaseAIUnitClass* station = PhysicsOfGameObject(FindObjByPath("obj.arena_station"));
  if (!ship || !station) {
    out.close();
    gCore->Shutdown();
  }
  // Level with the hub, 600 out, flying at its centre.
  D3DVECTOR hub{};
  station->GetPosition(hub);
  D3DXMATRIX start = IdentityMatrix;
  MatrixSetTranslation(start, D3DXVECTOR3(hub) - D3DXVECTOR3(600, 0, 0));
  ship->SetMatrix(start);
  ship->ApplyMatrix();
  ship->SetSpeed(150.0f);
  ship->SetVelocity(D3DXVECTOR3(150, 0, 0));
  gCore->SetFixedFrameTime(30.0f);
  const float fullShield = player->Param("shield")->Max()->Value();
  float nearest = 1e9f;
  float slowest = 1e9f;
  int32_t hitFrame = -1;
  int32_t damagedFrame = -1;
  for (int32_t frame = 0; frame < 200; ++frame) {
    gCore->Frame();
    D3DVECTOR at{};
    ship->GetPosition(at);
    nearest = std::min(nearest, Vec3Length(D3DXVECTOR3(at) - D3DXVECTOR3(hub)));
    slowest = std::min(slowest, ship->GetSpeed());
    if (hitFrame < 0 && ship->GetSpeed() < 140.0f) hitFrame = frame;
    if (damagedFrame < 0 && player->Cur("shield") < fullShield) damagedFrame = frame;
  }
  out << "nearest " << nearest << "\n";
  out << "slowest " << slowest << "\n";
  out << "hit " << hitFrame << "\n";
  out << "damaged " << damagedFrame << "\n";
  out.close();
  gCore->Shutdown();
}

TEST(StationHull, TheShipFlownAtTheHubSlidesOffItAndIsDamagedAsByAShip) {
  const vesk_test::ChildGameFolder child(640, 480, "vesk station hull");
  const std::string& folder = child.path;
  EXPECT_EXIT(flyAtTheStation(folder), ::testing::ExitedWithCode(0), "");
  const vesk_test::ChildResults results(folder + "/" + kResultsFile);
  EXPECT_GE(results.Value("started"), 0.0f) << "the run is in " << folder;
  // The hub's sphere is 170 across the middle; the hull stands within it.
  EXPECT_GT(results.Value("nearest"), 120.0f) << "the ship flew into the hull";
  EXPECT_LT(results.Value("slowest"), 100.0f) << "the hull did not slow the ship";
  EXPECT_GE(results.Value("hit"), 0.0f);
  // The damage effect takes hold a frame after the contact.
  EXPECT_GE(results.Value("damaged"), results.Value("hit"));
  EXPECT_LE(results.Value("damaged"), results.Value("hit") + 2.0f) << "no damage came with the contact";
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
