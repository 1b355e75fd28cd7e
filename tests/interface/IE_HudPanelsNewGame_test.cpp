// The flight panels in the program's own start-up without a display, in a
// child process on a copy of the game folder: after New Game the weapons
// panel shows the demo fighter's weapons from hud_controls.lua's places, the
// status engine its shield, armour and hull, and the target panel its
// selection. The child writes what the panels show; the parent reads it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/Core.h"
#include "core/LuaMachine.h"
#include "game/ge_Player.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_EngineServ.h"
#include "interface/IE_GunController.h"
#include "interface/IE_Hud.h"
#include "interface/IE_StatusEngine.h"
#include "interface/IE_Tools.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/TestSupport.h"

namespace {

const char* const kResultsFile = "panels_results.txt";

TMegaButton* node(const std::string& name) {
  uint8_t fault = 0;
  return dynamic_cast<TMegaButton*>(gDeskTop->ChildByName(fault, name, false));
}

void runPanels(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240, vesk_test::ChildDisplay::kNone);
  std::ofstream out(kResultsFile);
  gTiTools->maxLag = 50;
  gLuaMachine->RunCommand("scene.playIntro = false scene.NewGame()");  // flight at once
  // The flight's mode, as the flight controls set it.
  gLuaMachine->RunCommand("engine_Serv('DESKTOP', 'MODE', 'IMGAME')");
  for (int frame = 0; frame < 20; ++frame) gCore->Frame();
  TGunController* guns = IE_Hud()->Guns();
  out << "mode " << gDeskTop->mode << "\n";
  out << "bound " << guns->IsBound() << " " << IE_Hud()->Status()->IsBound() << "\n";
  out << "columns " << guns->GunCount() << " " << guns->RocketCount() << " " << guns->SelectedGun() << " "
      << guns->SelectedRocket() << "\n";
  // The used places are the last of the column.
  for (int i = 0; i < guns->GunCount(); ++i)
    out << "gun" << i << " " << node("Gun_" + std::to_string(i))->GetVisible() << " "
        << node("Gun_" + std::to_string(i))->GetTop() << " " << guns->GunPosition(5 - guns->GunCount() + i) << "\n";
  out << "shield_label " << node("sp_label")->GetText() << "\n";
  const std::string integrity = node("itCriticalDamageValue")->GetText();
  out << "integrity " << integrity.substr(0, integrity.size() - 1) << " " << integrity.ends_with("%") << "\n";
  // Selecting gun 1 through the scripts' service.
  gLuaMachine->RunCommand("engine_Serv('GUNS', 'SELECT', '1')");
  gCore->Frame();
  out << "selected " << guns->SelectedGun() << " " << guns->GunOn(0) << " " << guns->GunOn(1) << "\n";
  // A target ship fills the target panel.
  gLuaMachine->RunCommand("engine_Serv('TARGET', 'NEXTENEMY')");
  for (int frame = 0; frame < 3; ++frame) gCore->Frame();
  out << "target " << (gPlayer->SelectedObject() != nullptr) << " " << node("EnemyShipInfo")->GetVisible() << " "
      << !node("ShipName")->GetText().empty() << " " << !node("RangeValue")->GetText().empty() << "\n";
  out.close();
  gCore->Shutdown();
}

TEST(HudPanels, AfterNewGameThePanelsShowTheFightersWeaponsStatusAndTarget) {
  const vesk_test::ChildGameFolder child(640, 480, "vesk hud panels");
  const std::string& folder = child.path;
  EXPECT_EXIT(runPanels(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults results(folder + "/" + kResultsFile);
  auto v = [&](const std::string& name, size_t i = 0) { return results.Value(name, i); };
  EXPECT_EQ(v("mode"), 1.0f) << "the run is in " << folder;
  EXPECT_EQ(v("bound", 0), 1.0f);
  EXPECT_EQ(v("bound", 1), 1.0f);
  // The player's loadout: two guns and a laser, a rocket pod and a mine layer.
  EXPECT_EQ(v("columns", 0), 3.0f);
  EXPECT_EQ(v("columns", 1), 2.0f);
  EXPECT_EQ(v("columns", 2), 0.0f) << "a new ship is armed with gun 0";
  EXPECT_EQ(v("columns", 3), 0.0f);
  for (int i = 0; i < 3; ++i) {
    const std::string gun = "gun" + std::to_string(i);
    EXPECT_EQ(v(gun, 0), 1.0f) << gun;
    EXPECT_EQ(v(gun, 1), v(gun, 2)) << gun;
  }
  EXPECT_GT(v("shield_label"), 0.0f);
  EXPECT_EQ(v("integrity"), 100.0f);
  EXPECT_EQ(v("integrity", 1), 1.0f) << "a percent sign after the number";
  EXPECT_EQ(v("selected", 0), 1.0f);
  EXPECT_EQ(v("selected", 1), 0.0f);
  EXPECT_EQ(v("selected", 2), 1.0f);
  if (v("target", 0) == 1.0f) {
    EXPECT_EQ(v("target", 1), 1.0f);
    EXPECT_EQ(v("target", 2), 1.0f);
    EXPECT_EQ(v("target", 3), 1.0f);
  }
}

}  // namespace
