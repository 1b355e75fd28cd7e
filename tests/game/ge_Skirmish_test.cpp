// The demo's skirmish in the program's own start-up without a display, in a
// child process on a copy of the game folder: the wingmen and raiders come,
// flown by their AI models, fire at each other, a raider's shield and hull take hits, a
// raider is destroyed, leaves its wreck and is replaced, and the camera
// watches the fight from close by; then the test support's clearing of the
// demo world ends the fight and nothing of it stays in the game tree or the
// pools. The child writes what it saw; the parent reads it with the game's
// logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "camera/CE_GameCamera.h"
#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/VectorLib.h"
#include "core/ge_objManager.h"
#include "game/ge_DestroyFx.h"
#include "game/ge_GameObject.h"
#include "interface/IE_Tools.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/TestSupport.h"

namespace {

const char* const kResultsFile = "fight_results.txt";
const char* const kPooled[] = {"TGameObjectBullet", "TDamageKinetic", "TDamageEnergy", "TGameObjectDestroyFx",
                               "TGameObjectFx"};

int32_t taken(const char* className) {
  TDynamicObjManager* pool = goman->IndexOfClass(className) >= 0 ? goman->GetManager(className) : nullptr;
  return pool ? pool->Pool()->GetCount() : 0;
}

// The fight's ships in "obj" by name.
std::map<std::string, TGameObject*> skirmishShips() {
  std::map<std::string, TGameObject*> ships;
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  gGameObjects->IterStart(cursor);
  while (gGameObjects->IterNext(cursor, child))
    if (auto* ship = dynamic_cast<TGameObject*>(child); ship && ship->Name().rfind("skirmish_", 0) == 0)
      ships[ship->Name()] = ship;
  return ships;
}

// Wrecks in "obj"; placed ones have their unit.
int32_t wrecks(bool placedOnly) {
  int32_t count = 0;
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  gGameObjects->IterStart(cursor);
  while (gGameObjects->IterNext(cursor, child))
    if (auto* wreck = dynamic_cast<TAbandonedDestroyFx*>(child); wreck && (!placedOnly || wreck->GetBRU())) ++count;
  return count;
}

bool isRaider(const std::string& name) {
  return name.find("_raider") != std::string::npos;
}

// Ships are numbered as they come: the first four are the first wave.
int arrival(const std::string& name) {
  return std::atoi(name.substr(name.rfind('_') + 1).c_str());
}

void framesFor(float gameMs) {
  for (float ran = 0.0f; ran < gameMs; ran += gCore->GetFrameTime()) gCore->Frame();
}

void runFight(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240, vesk_test::ChildDisplay::kNone);
  std::ofstream out(kResultsFile);
  std::map<std::string, int32_t> before;
  for (const char* pooled : kPooled) before[pooled] = taken(pooled);

  // Sooner and shorter than the demo's: the fight begins now, raiders fall to
  // a few hits and are replaced after a second.
  gLuaMachine->RunCommand(
      "skirmish.startAt = gameTime skirmish.RESPAWN_DELAY = 1000 "
      "local weak = {} for k, v in pairs(objdesc.skirmish_raider.param) do weak[k] = v end "
      "weak.durability = {12, 12, 0} objdesc.skirmish_raider.param = weak");
  // A loaded machine's long frames would be long game steps, and in steps of
  // 400 ms a raider weakened so fell to one burst of the guns, whose kinetic
  // damage passes the shield, before a laser bolt came. Steps of a playable
  // frame rate keep the fight as the game plays it.
  gTiTools->maxLag = 50;
  std::set<std::string> firstWave;
  std::set<std::string> destroyed;
  std::set<std::string> replacements;
  int32_t mostBullets = 0;
  int32_t mostWrecks = 0;
  bool shieldHit = false;
  bool hullHit = false;
  float nearestEye = 1e9f;  // the camera's nearest pass of a fighting ship
  float ran = 0.0f;
  // Until a raider was replaced and a wreck seen: on a loaded machine the
  // replacement once came before any wreck had its unit.
  while (ran < 60000.0f && (replacements.empty() || mostWrecks == 0)) {
    gCore->Frame();
    ran += gCore->GetFrameTime();
    mostBullets = std::max(mostBullets, taken("TGameObjectBullet") - before["TGameObjectBullet"]);
    mostWrecks = std::max(mostWrecks, wrecks(true));
    D3DXVECTOR3 eye(0, 0, 0);
    gGameCamera->GetPosition(eye);
    for (const auto& [name, ship] : skirmishShips()) {
      if (TBaseRenderUnit* unit = ship->GetBRU()) {
        D3DXMATRIX world;
        unit->GetWorldMatrix(world);
        nearestEye = std::min(nearestEye, Vec3Length(eye - D3DXVECTOR3(world._41, world._42, world._43)));
      }
      if (arrival(name) <= 4) firstWave.insert(name);
      if (!isRaider(name)) continue;
      shieldHit = shieldHit || ship->Cur("shield") < ship->Param("shield")->Max()->Value() - 1.0f;
      hullHit = hullHit || ship->Cur("durability") < 12.0f;
      if (ship->FindChild("isDestroyed")->stringValue() != "0") destroyed.insert(name);
      if (arrival(name) > 4 && ship->GetBRU()) replacements.insert(name);
    }
  }
  out << "first_wave " << firstWave.size() << "\n";
  out << "bullets_flying " << mostBullets << "\n";
  out << "shield_hit " << shieldHit << "\n";
  out << "hull_hit " << hullHit << "\n";
  out << "raiders_destroyed " << destroyed.size() << "\n";
  out << "wrecks " << mostWrecks << "\n";
  out << "replaced " << replacements.size() << "\n";
  out << "nearest_eye " << nearestEye << "\n";
  size_t goneBeforeItsReplacement = 0;
  for (const std::string& name : destroyed) goneBeforeItsReplacement += skirmishShips().count(name) == 0;
  out << "destroyed_gone " << goneBeforeItsReplacement << "\n";
  out.flush();  // a fault while the fight ends still leaves what was seen

  // The tests' clearing ends the fight; bolts fired fly out their lifetime.
  vesk_test::ClearDemoWorld();
  framesFor(2500.0f);
  out << "ships_left " << skirmishShips().size() << "\n";
  out << "items_left "
      << script_GetString(
             "(function() local n = 0 for _, name in ipairs(loadstring('return ' .. engine_GetTable('items'))()) do "
             "if string.find(name, 'skirmish_', 1, true) == 1 then n = n + 1 end end return n end)()")
      << "\n";
  out << "wrecks_left " << wrecks(false) << "\n";
  for (const char* pooled : kPooled) out << "left_" << pooled << " " << taken(pooled) - before[pooled] << "\n";
  framesFor(3000.0f);
  out << "ships_later " << skirmishShips().size() << "\n";
  out.close();
  gCore->Shutdown();
}

TEST(Skirmish, TheDemoFightShootsHitsDestroysAndReplacesARaiderAndEndsWithTheDemoWorld) {
  const vesk_test::ChildGameFolder child(640, 480, "vesk skirmish");
  const std::string& folder = child.path;
  EXPECT_EXIT(runFight(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults results(folder + "/" + kResultsFile);
  auto value = [&](const std::string& name) { return results.Value(name); };
  EXPECT_EQ(value("first_wave"), 4.0f) << "the run is in " << folder;
  EXPECT_GT(value("bullets_flying"), 0.0f);
  EXPECT_EQ(value("shield_hit"), 1.0f);
  EXPECT_EQ(value("hull_hit"), 1.0f);
  EXPECT_GE(value("raiders_destroyed"), 1.0f);
  EXPECT_GE(value("wrecks"), 1.0f);
  EXPECT_GE(value("replaced"), 1.0f);
  EXPECT_GE(value("destroyed_gone"), 1.0f);
  // The camera watches the fight from close by (the intro ends far out).
  EXPECT_LT(value("nearest_eye"), 50.0f);
  EXPECT_EQ(value("ships_left"), 0.0f);
  EXPECT_EQ(value("items_left"), 0.0f);
  EXPECT_EQ(value("wrecks_left"), 0.0f);
  for (const char* pooled : kPooled) EXPECT_EQ(value(std::string("left_") + pooled), 0.0f) << pooled;
  EXPECT_EQ(value("ships_later"), 0.0f) << "the fight went on after it ended";

  // The fight's lines in the log: how many start so and hold that part.
  std::vector<std::string> said;
  std::ifstream log(folder + "/logs/log.txt");
  for (std::string line; std::getline(log, line);)
    if (line.rfind("skirmish: ", 0) == 0) said.push_back(line);
  auto saidLike = [&](const std::string& start, const std::string& part) {
    int count = 0;
    for (const std::string& line : said)
      count += line.rfind(start, 0) == 0 && line.find(part, start.size()) != std::string::npos;
    return count;
  };
  EXPECT_TRUE(saidLike("skirmish: starts in 8000 ms", ""));
  EXPECT_TRUE(saidLike("skirmish: skirmish_wing1_1 joins at patrol_03", ""));
  EXPECT_TRUE(saidLike("skirmish: skirmish_wing", " opens fire on skirmish_raider"));
  // The raiders' enemies are the wingmen and the freighter, whichever is nearer.
  EXPECT_TRUE(saidLike("skirmish: skirmish_raider", " opens fire on skirmish_wing") ||
              saidLike("skirmish: skirmish_raider", " opens fire on skirmish_freighter"));
  EXPECT_TRUE(saidLike("skirmish: skirmish_raider", " destroyed"));
  EXPECT_EQ(saidLike("skirmish: skirmish_raider", " joins at patrol_0"), 2);
  EXPECT_GE(saidLike("skirmish: skirmish_raider", " joins at gate"), 1) << "no raider replaced";
  EXPECT_TRUE(saidLike("skirmish: stopped", ""));
  // Without a display there is no sound device either.
  std::ifstream errorLog(folder + "/logs/errlog.txt");
  for (std::string line; std::getline(errorLog, line);) {
    if (line.ends_with('\r')) line.pop_back();
    EXPECT_TRUE(line == "Sound is disable" || line.rfind("MSG ", 0) == 0) << line;
  }
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
