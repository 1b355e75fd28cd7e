// The player's controls in the program's own start-up without a display, in
// a child process on a copy of the game folder, typed and moved through the
// input layer's scripted backend: after New Game the demo fighter flies with
// one raider left; W and S step the engine and the speed follows, mouse
// motion steers (inverted by the settings' switch), T and X match the
// raider's speed, Space fires, a number key selects the laser, and the menu
// takes the keys back. Quit and
// Esc's prompt end the program through its shutdown with status 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/ge_global.h"
#include "game/ge_GameObject.h"
#include "game/ge_Item.h"
#include "game/ge_Player.h"
#include "game/ge_Statistics.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_GunController.h"
#include "interface/IE_Hud.h"
#include "interface/IE_ShipController.h"
#include "interface/IE_Tools.h"
#include "physics/PE_AIUnit.h"
#include "platform/dinput/PL_DInput.h"
#include "render/RE_BaseRenderUnit.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/TestSupport.h"

namespace {

namespace dinput = platform::dinput;
using vesk_test::LuaText;
using vesk_test::PressKey;
using vesk_test::RunFrames;
using vesk_test::TapKey;

// Scan codes of the keys used.
constexpr DWORD kEsc = 1, kOne = 2, kW = 17, kT = 20, kS = 31, kX = 45, kEnter = 28, kSpace = 57;

const char* const kResultsFile = "controls_results.txt";

BaseAIUnitClass* unitOf(TBaseGameObject* object) {
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(object);
  return scene && scene->Ph() ? dynamic_cast<BaseAIUnitClass*>(scene->Ph()->Target()) : nullptr;
}

// Frames until the scripts' game time has gone on by that many ms.
void runGameTime(int ms) {
  const int until = std::stoi(LuaText("gameTime")) + ms;
  for (int frame = 0; frame < 3000 && std::stoi(LuaText("gameTime")) < until; ++frame) RunFrames(1);
}

// The ship's axes in the world: its x ahead, y to the right as the camera
// behind it shows it, z up.
struct Axes {
  D3DXVECTOR3 forward, right, up;
};
Axes axesOf(TGameObject* ship) {
  D3DXMATRIX world;
  ship->GetBRU()->GetWorldMatrix(world);
  return {D3DXVECTOR3(world._11, world._12, world._13), D3DXVECTOR3(world._21, world._22, world._23),
          D3DXVECTOR3(world._31, world._32, world._33)};
}
float dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Mouse motion of (dx, dy) a frame for that many frames, then still until
// the steering's average is back at rest; how far the nose went toward the
// axes it had.
std::pair<float, float> steer(TGameObject* ship, int dx, int dy, int frames) {
  const Axes before = axesOf(ship);
  for (int frame = 0; frame < frames; ++frame) {
    dinput::ScriptMouseMotion(dx, dy);
    RunFrames(1);
  }
  runGameTime(300);
  const Axes after = axesOf(ship);
  return {dot(after.forward, before.right), dot(after.forward, before.up)};
}

void runFlight(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 280, vesk_test::ChildDisplay::kNone);
  vesk_test::StopDemoFight();
  gTiTools->maxLag = 50;
  std::ofstream out(kResultsFile);
  out << std::unitbuf;  // what was seen stays when a fault ends the run
  out << "menu_mode " << gDeskTop->mode << "\n";
  gLuaMachine->RunCommand("scene.playIntro = false scene.NewGame()");  // flight at once
  for (int frame = 0; frame < 400 && LuaText("iControls.flying") != "true"; ++frame) RunFrames(1);
  // One raider is the enemy.
  gLuaMachine->RunCommand("engine_DelVar('obj.raider2') engine_DelVar('obj.raider3')");
  RunFrames(2);
  out << "flying " << (LuaText("iControls.flying") == "true") << " " << gDeskTop->mode << "\n";
  TGameObject* ship = gPlayer->GetShip();
  BaseAIUnitClass* unit = unitOf(ship);
  if (!ship || !ship->GetBRU() || !unit) std::_Exit(4);
  auto engine = [&] { return ship->Param("p_engine")->Cur()->Value(); };

  for (int i = 0; i < 5; ++i) TapKey(kS);
  out << "engine_half " << engine() << "\n";
  runGameTime(4000);
  out << "speed_half " << unit->GetSpeed() << "\n";
  TapKey(kW);
  TapKey(kW);
  out << "engine_up " << engine() << "\n";
  runGameTime(4000);
  out << "speed_up " << unit->GetSpeed() << "\n";
  TapKey(kS);
  out << "engine_down " << engine() << "\n";
  runGameTime(4000);
  out << "speed_down " << unit->GetSpeed() << "\n";

  const auto [right, rightUp] = steer(ship, 12, 0, 20);
  out << "steer_right " << right << " " << rightUp << "\n";
  const auto [downSide, down] = steer(ship, 0, 12, 20);
  out << "steer_down " << downSide << " " << down << "\n";
  gLuaMachine->RunCommand("iSettings.ToggleInversion()");
  const auto [invertedSide, inverted] = steer(ship, 0, 12, 20);
  out << "steer_down_inverted " << invertedSide << " " << inverted << "\n";

  gLuaMachine->RunCommand("iHud.Track('raider1')");
  RunFrames(5);
  // Nothing selected yet: one empty name.
  out << "unselected " << (LuaText("select('#', engine_Serv('TARGET', 'GETID'))") == "1") << " "
      << LuaText("engine_Serv('TARGET', 'GETID')").size() << "\n";
  TapKey(kT);
  out << "selected " << (LuaText("engine_Serv('TARGET', 'GETID')") == "raider1") << "\n";
  TapKey(kX);
  BaseAIUnitClass* enemy = unitOf(FindObjByPath("obj.raider1"));
  const float engineBefore = engine();
  const float gap = enemy ? enemy->GetSpeed() - unit->GetSpeed() : 0.0f;
  runGameTime(2000);
  out << "matching " << gShipController->IsMatching() << " " << (engine() - engineBefore) * gap << "\n";

  // Space fires the selected gun while held; a number key selects a gun.
  const int32_t shots = gPlayer->Statistics()->Counter("shotCounter")->Value();
  PressKey(kSpace, true);
  runGameTime(1000);
  PressKey(kSpace, false);
  out << "shots " << gPlayer->Statistics()->Counter("shotCounter")->Value() - shots << "\n";
  TGunController* guns = IE_Hud()->Guns();
  int32_t laser = -1;
  for (int32_t place = 0; place < guns->GunCount(); ++place)
    if (guns->GunItem(place) && guns->GunItem(place)->Name() == ship->Name() + "_laser01") laser = place;
  if (laser >= 0) TapKey(kOne + static_cast<DWORD>(laser));
  out << "laser " << laser << " " << guns->SelectedGun() << " " << guns->GunOn(laser < 0 ? 0 : laser) << "\n";

  TapKey(kEsc);  // the menu
  RunFrames(5);
  const float engineInMenu = engine();
  TapKey(kW);
  out << "menu " << (LuaText("iControls.flying") == "true") << " " << gDeskTop->mode << " " << engine() - engineInMenu
      << "\n";
  out.close();
  gCore->Shutdown();
}

TEST(PlayerControls, KeysAndMouseFlyTheFighterStepItsSpeedMatchTheEnemyAndFire) {
  const vesk_test::ChildGameFolder child(640, 480, "vesk player controls");
  const std::string& folder = child.path;
  EXPECT_EXIT(runFlight(folder), ::testing::ExitedWithCode(0), "");

  const vesk_test::ChildResults results(folder + "/" + kResultsFile);
  auto value = [&](const std::string& name, size_t index = 0) { return results.Value(name, index); };
  EXPECT_EQ(value("menu_mode"), 0.0f) << "the run is in " << folder;
  EXPECT_EQ(value("flying"), 1.0f);
  EXPECT_EQ(value("flying", 1), static_cast<float>(IMGAME));
  // The fighter's "p_engine" max is 100: a step of 10.
  EXPECT_EQ(value("engine_half"), 50.0f);
  EXPECT_EQ(value("engine_up"), 70.0f);
  EXPECT_EQ(value("engine_down"), 60.0f);
  EXPECT_GT(value("speed_up"), value("speed_half") + 1.0f);
  EXPECT_LT(value("speed_down"), value("speed_up") - 1.0f);
  // The nose follows the mouse: right, down, and up once inverted.
  EXPECT_GT(value("steer_right"), 0.05f);
  EXPECT_GT(value("steer_down", 1), 0.05f);
  EXPECT_LT(value("steer_down_inverted", 1), -0.05f);
  EXPECT_EQ(value("unselected"), 1.0f);
  EXPECT_EQ(value("unselected", 1), 0.0f);
  EXPECT_EQ(value("selected"), 1.0f);
  EXPECT_EQ(value("matching"), 1.0f);
  EXPECT_GT(value("matching", 1), 0.0f) << "the engine moves toward the raider's speed";
  EXPECT_GT(value("shots"), 0.0f);
  EXPECT_GE(value("laser"), 0.0f) << "the fighter's laser has a place in the panel";
  EXPECT_EQ(value("laser", 1), value("laser"));
  EXPECT_EQ(value("laser", 2), 1.0f);
  // Over the menu the keys are the menu's and the mouse is the cursor's.
  EXPECT_EQ(value("menu"), 0.0f);
  EXPECT_EQ(value("menu", 1), static_cast<float>(IMSHELL));
  EXPECT_EQ(value("menu", 2), 0.0f);
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt")) EXPECT_EQ(line, "Sound is disable");
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(folder);  // kept to look into
}

// How a player leaves from the start menu.
enum class QuitWay { kMenuButton, kEscPrompt };

void runQuit(const std::string& gameFolder, QuitWay way) {
  vesk_test::StartChildProgram(gameFolder, 200, vesk_test::ChildDisplay::kNone);
  vesk_test::StopDemoFight();
  gTiTools->maxLag = 50;
  // The shutdown saves the profiles first: that save leaves a mark.
  gLuaMachine->RunCommand("function iProfiles.Save() io.open('shutdown.txt', 'w'):close() end");
  RunFrames(60);  // the menu fades in
  if (way == QuitWay::kMenuButton) {
    vesk_test::MoveCursorTo(176, 692);  // the last plate: Quit
    vesk_test::ClickLeft();
  } else {
    TapKey(kEsc);
    std::ofstream("prompt.txt") << LuaText("iPages.open") << "\n";
    TapKey(kEnter);
  }
  RunFrames(5);
  std::_Exit(7);  // still running
}

class Quit : public ::testing::TestWithParam<QuitWay> {};

TEST_P(Quit, EndsTheProgramThroughItsShutdownWithStatusZero) {
  const vesk_test::ChildGameFolder child(640, 480, "vesk quit");
  const std::string& folder = child.path;
  EXPECT_EXIT(runQuit(folder, GetParam()), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(std::filesystem::exists(folder + "/shutdown.txt")) << "the run is in " << folder;
  if (GetParam() == QuitWay::kEscPrompt) {
    EXPECT_EQ(vesk_test::ReadLines(folder + "/prompt.txt"), std::vector<std::string>{"quit"});
  }
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt")) EXPECT_EQ(line, "Sound is disable");
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(folder);  // kept to look into
}

INSTANTIATE_TEST_SUITE_P(PlayerControls, Quit, ::testing::Values(QuitWay::kMenuButton, QuitWay::kEscPrompt),
                         [](const ::testing::TestParamInfo<QuitWay>& info) {
                           return info.param == QuitWay::kMenuButton ? "ByTheMenuButton" : "ByEscsPrompt";
                         });

}  // namespace
