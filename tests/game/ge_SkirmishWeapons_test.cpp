// The demo's skirmish in the program's own start-up without a display, in a
// child process on a copy of the game folder, watched for its weapons and
// what they leave: the lasers' beams, scorches on the freighter's hull,
// rockets that fly and explode, mines laid, and wrecks that drift after
// their ship's death; then a wingman flies into the nebula and the view
// fogs. The child writes what it saw; the parent reads it with the game's
// logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <typeinfo>

#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/VectorLib.h"
#include "fx/FX_Defect.h"
#include "fx/FX_Laser.h"
#include "game/ge_DestroyFx.h"
#include "game/ge_GameObject.h"
#include "game/ge_Rocket.h"
#include "interface/IE_Tools.h"
#include "render/RE_Engine.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"

namespace {

const char* const kResultsFile = "weapons_results.txt";

template <typename Visit>
void forEachObject(const Visit& visit) {
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  gGameObjects->IterStart(cursor);
  while (gGameObjects->IterNext(cursor, child)) visit(child);
}

int32_t lasersUnderTheRoot() {
  int32_t count = 0;
  if (const std::vector<TBaseRenderUnit*>* children = gEngine->ChildsBRU())
    for (TBaseRenderUnit* child : *children)
      if (child && typeid(*child) == typeid(FXLaserClass) && !child->_Is(BRU_DISCARDED)) ++count;
  return count;
}

int32_t defectsUnder(TBaseRenderUnit* unit) {
  int32_t count = 0;
  if (const std::vector<TBaseRenderUnit*>* children = unit->ChildsBRU())
    for (TBaseRenderUnit* child : *children)
      if (child) count += (typeid(*child) == typeid(FXDefectClass)) + defectsUnder(child);
  return count;
}

D3DXVECTOR3 placeOf(TBaseRenderUnit* unit) {
  D3DXMATRIX world;
  unit->GetWorldMatrix(world);
  return D3DXVECTOR3(world._41, world._42, world._43);
}

void runFight(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240, vesk_test::ChildDisplay::kNone);
  std::ofstream out(kResultsFile);
  // The fight begins now; raiders fall to a few hits.
  gLuaMachine->RunCommand(
      "skirmish.startAt = gameTime skirmish.RESPAWN_DELAY = 1000 "
      "local weak = {} for k, v in pairs(objdesc.skirmish_raider.param) do weak[k] = v end "
      "weak.durability = {40, 40, 0} objdesc.skirmish_raider.param = weak");
  gTiTools->maxLag = 50;
  int32_t mostLasers = 0;
  int32_t rocketsFlying = 0;
  int32_t rocketsExploded = 0;
  int32_t minesLaid = 0;
  int32_t scorches = 0;
  float wreckDrift = 0.0f;
  std::map<std::string, D3DXVECTOR3> wreckStart;  // where each wreck was first placed
  float ran = 0.0f;
  // The fighters' models pick their fights, so the first wreck may take a while of game time.
  while (ran < 120000.0f &&
         (mostLasers == 0 || scorches == 0 || rocketsExploded == 0 || minesLaid == 0 || wreckDrift < 5.0f)) {
    gCore->Frame();
    ran += gCore->GetFrameTime();
    mostLasers = std::max(mostLasers, lasersUnderTheRoot());
    forEachObject([&](TBaseGameObject* object) {
      if (auto* ship = dynamic_cast<TGameObject*>(object); ship && ship->GetBRU())
        scorches = std::max(scorches, defectsUnder(ship->GetBRU()));
      if (typeid(*object) == typeid(TGameObjectMine)) {
        minesLaid = std::max(minesLaid, 1);
      } else if (auto* rocket = dynamic_cast<TGameObjectRocket*>(object);
                 rocket && typeid(*object) == typeid(TGameObjectRocket)) {
        if (rocket->GetBRU()) rocketsFlying = std::max(rocketsFlying, 1);
        if (rocket->FindChild("isDestroyed")->stringValue() == "1") rocketsExploded = 1;
      } else if (auto* wreck = dynamic_cast<TAbandonedDestroyFx*>(object); wreck && wreck->GetBRU()) {
        const D3DXVECTOR3 at = placeOf(wreck->GetBRU());
        auto [start, added] = wreckStart.emplace(wreck->Name(), at);
        wreckDrift = std::max(wreckDrift, Vec3Length(at - start->second));
      }
    });
  }
  out << "lasers " << mostLasers << "\n";
  out << "rockets_flying " << rocketsFlying << "\n";
  out << "rockets_exploded " << rocketsExploded << "\n";
  out << "mines_laid " << minesLaid << "\n";
  out << "wreck_drift " << wreckDrift << "\n";
  out << "scorches " << scorches << "\n";
  out.flush();

  // A wingman the camera watches flies into the nebula: the sky's fog goes on.
  // The fight's next camera shot would watch another ship: the camera holds this one.
  gLuaMachine->RunCommand(
      "camera.CutScene = function() end "
      "for _, ship in pairs(skirmish.ships) do if ship.place.objdesc == 'skirmish_wing' and not ship.down then "
      "nebulaShip = ship.id end end "
      "camera.subject = nebulaShip "
      "engine_PhCommand(nebulaShip, 'teleport', '', engine_GetUniversalHelperHex('loc_nebula'))");
  for (float waited = 0.0f; waited < 1000.0f; waited += gCore->GetFrameTime()) gCore->Frame();
  out << "in_nebula " << (script_GetString("tostring(world.inNebula)") == "true") << "\n";
  out.close();
  gCore->Shutdown();
}

TEST(SkirmishWeapons, LasersBeamRocketsExplodeMinesAreLaidAndWrecksDrift) {
  const vesk_test::ChildGameFolder child(640, 480, "vesk weapons");
  const std::string& folder = child.path;
  EXPECT_EXIT(runFight(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults results(folder + "/" + kResultsFile);
  EXPECT_GE(results.Value("lasers"), 1.0f) << "the run is in " << folder;
  EXPECT_EQ(results.Value("rockets_flying"), 1.0f);
  EXPECT_EQ(results.Value("rockets_exploded"), 1.0f);
  EXPECT_EQ(results.Value("mines_laid"), 1.0f);
  EXPECT_GE(results.Value("wreck_drift"), 5.0f);
  EXPECT_GE(results.Value("scorches"), 1.0f);
  EXPECT_EQ(results.Value("in_nebula"), 1.0f);
  // The script switched the fog on and the engine rebuilt the sky with it.
  auto logged = [&](const std::string& file, const std::string& part) {
    const std::vector<std::string> lines = vesk_test::ReadLines(folder + "/logs/" + file);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(logged("log.txt", " enters the nebula, its fog on"));
  EXPECT_TRUE(logged("engine_log.xls", "engine_ReloadEnvironment: env:"));
  std::ifstream errorLog(folder + "/logs/errlog.txt");
  for (std::string line; std::getline(errorLog, line);) {
    if (line.ends_with('\r')) line.pop_back();
    EXPECT_TRUE(line == "Sound is disable" || line.rfind("MSG ", 0) == 0) << line;
  }
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
