// The backdrop's turret platform in the program's own start-up on the null
// device, in a child process on a copy of the game folder: with the fight
// stopped and a hostile fighter standing in the turret's reach, the turret's
// AI model chooses it, the turret turns onto it and its shots hit it. The
// child writes what it saw; the parent reads it with the game's logs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/MatrixClasses.h"
#include "core/ge_root.h"
#include "game/ge_GameObject.h"
#include "game/ge_Item.h"
#include "interface/IE_Tools.h"
#include "models/CM_Turret.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"

namespace {

const char* const kResultsFile = "platform_results.txt";

std::string positionText(const D3DXVECTOR3& at) {
  D3DXMATRIX matrix = IdentityMatrix;
  matrix._41 = at.x;
  matrix._42 = at.y;
  matrix._43 = at.z;
  MatrixClass saved(matrix);
  TStringStream stream;
  saved.SaveToString(stream);
  return stream.text;
}

void runPlatform(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240, vesk_test::ChildDisplay::kNone);
  std::ofstream out(kResultsFile);
  gLuaMachine->RunCommand("skirmish.Stop()");
  gTiTools->maxLag = 50;
  auto* platform = dynamic_cast<TGameObject*>(FindObjByPath("obj.platform"));
  // The station's tick equips it once placed; the slot gives the item its unit after.
  auto turretUnit = [] {
    auto* item = dynamic_cast<TGameItem*>(FindObjByPath("items.platform_turret01"));
    return dynamic_cast<TurretClass*>(item ? item->GetBRU() : nullptr);
  };
  for (float ran = 0.0f; ran < 5000.0f && !turretUnit(); ran += gCore->GetFrameTime()) gCore->Frame();
  out << "turrets_enabled " << script_GetString("engine_GetVar('ini.turretsEnabled')") << "\n";
  out << "placed " << (platform && platform->GetBRU() != nullptr) << "\n";
  TurretClass* turret = turretUnit();
  out << "turret " << (turret != nullptr) << "\n";
  if (!turret) {
    out.close();
    gCore->Shutdown();
  }

  // A hostile fighter 600 to the platform's side and above its deck, standing still.
  D3DXMATRIX world;
  platform->GetBRU()->GetWorldMatrix(world);
  const D3DXVECTOR3 at(world._41, world._42 + 600.0f, world._43 + 150.0f);
  gLuaMachine->RunCommand(
      "CreateObj({id = 'hostile', objdesc = 'enemyfighter1', position = " + LuaQuote(positionText(at)) + "})");
  auto* hostile = dynamic_cast<TGameObject*>(FindObjByPath("obj.hostile"));
  const float yawBefore = turret->GetCurrentYaw();
  bool chosen = false;
  bool aimed = false;
  float turned = 0.0f;
  // Kinetic shots pass the shield: any statistic below its maximum is a hit.
  auto hit = [hostile] {
    for (const char* name : {"shield", "armor", "durability"})
      if (hostile->Cur(name) < hostile->Param(name)->Max()->Value()) return true;
    return false;
  };
  for (float ran = 0.0f; ran < 15000.0f && !hit(); ran += gCore->GetFrameTime()) {
    gCore->Frame();
    chosen = chosen || script_GetString("engine_GetVar('items.platform_turret01.effects.gun.ai.bestEnemy')") ==
                           script_GetString("engine_GetHex('obj.hostile')");
    aimed = aimed || turret->IsAimed();
    turned = std::max(turned, std::fabs(turret->GetCurrentYaw() - yawBefore));
  }
  out << "chosen " << chosen << "\n";
  out << "fired " << (4000.0f - std::stof(script_GetString("engine_GetVar('items.platform_turret01.charge.cur')")))
      << "\n";
  out << "aimed " << aimed << "\n";
  out << "turned " << turned << "\n";
  out << "hit " << hit() << "\n";
  out.close();
  gCore->Shutdown();
}

TEST(Platform, TheBackdropsTurretPlatformChoosesAimsAtAndHitsAHostileFighterInReach) {
  const vesk_test::ChildGameFolder child(640, 480, "vesk platform");
  const std::string& folder = child.path;
  EXPECT_EXIT(runPlatform(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults results(folder + "/" + kResultsFile);
  EXPECT_EQ(results.Value("turrets_enabled"), 1.0f) << "the run is in " << folder;
  EXPECT_EQ(results.Value("placed"), 1.0f);
  EXPECT_EQ(results.Value("turret"), 1.0f);
  EXPECT_EQ(results.Value("chosen"), 1.0f);
  EXPECT_EQ(results.Value("aimed"), 1.0f);
  EXPECT_GT(results.Value("turned"), 0.5f);  // radians: the fighter stands to the side
  EXPECT_EQ(results.Value("hit"), 1.0f);
  std::ifstream errorLog(folder + "/logs/errlog.txt");
  for (std::string line; std::getline(errorLog, line);) {
    if (line.ends_with('\r')) line.pop_back();
    EXPECT_TRUE(line == "Sound is disable" || line.rfind("MSG ", 0) == 0) << line;
  }
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
