// The player's controls in the program's own start-up without a display, in
// a child process on a copy of the game folder, typed and moved through the
// input layer's scripted backend: after New Game the demo fighter flies with
// one raider left; W and S step the engine and the speed follows, mouse
// motion steers (inverted by the settings' switch), so do SDL's joystick's
// stick and first button, T and X match the raider's speed, Space fires, a
// number key selects the laser, and the menu takes the keys back; a rocket
// launched at the raider once locked homes on it. Quit and
// Esc's prompt end the program through its shutdown with status 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/ge_global.h"
#include "game/ge_GameObject.h"
#include "game/ge_Item.h"
#include "game/ge_Player.h"
#include "game/ge_Rocket.h"
#include "game/ge_Statistics.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_GunController.h"
#include "interface/IE_Hud.h"
#include "interface/IE_Input.h"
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
constexpr DWORD kEsc = 1, kOne = 2, kW = 17, kR = 19, kT = 20, kS = 31, kX = 45, kEnter = 28, kSpace = 57;

const char* const kResultsFile = "controls_results.txt";

BaseAIUnitClass* unitOf(TBaseGameObject* object) {
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(object);
  return scene && scene->Ph() ? dynamic_cast<BaseAIUnitClass*>(scene->Ph()->Target()) : nullptr;
}

// The scripts' game time, in ms.
int gameTimeNow() {
  return std::stoi(LuaText("gameTime"));
}
// Frames until the scripts' game time has gone on by that many ms.
void runGameTime(int ms) {
  const int until = gameTimeNow() + ms;
  for (int frame = 0; frame < 3000 && gameTimeNow() < until; ++frame) RunFrames(1);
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
D3DXVECTOR3 positionOf(TBaseGameObject* object) {
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(object);
  D3DXMATRIX world;
  if (!scene || !scene->GetBRU()) return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  scene->GetBRU()->GetWorldMatrix(world);
  return D3DXVECTOR3(world._41, world._42, world._43);
}

// An input held while `holding` says so (input(true) before each frame),
// let go (input(false)) and still until the steering's average is back at
// rest; how far the nose went toward the axes it had.
std::pair<float, float> turnBy(TGameObject* ship, const std::function<bool()>& holding,
                               const std::function<void(bool)>& input) {
  const Axes before = axesOf(ship);
  while (holding()) {
    input(true);
    RunFrames(1);
  }
  input(false);
  runGameTime(300);
  const Axes after = axesOf(ship);
  return {dot(after.forward, before.right), dot(after.forward, before.up)};
}

// Mouse motion of (dx, dy) a frame for that many frames.
std::pair<float, float> steer(TGameObject* ship, int dx, int dy, int frames) {
  return turnBy(
      ship, [&frames] { return frames-- > 0; },
      [dx, dy](bool held) {
        if (held) dinput::ScriptMouseMotion(dx, dy);
      });
}

void runFlight(const std::string& gameFolder) {
  // SDL's virtual joystick, there before the start-up looks for controllers.
  const bool stickAttached = vesk_test::AttachVirtualJoystick(2, 4);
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
  // The stick steers as the mouse does: pushed left for 0.4 s of game time,
  // against the turn the mouse made.
  out << "stick " << stickAttached << " " << gInputDeviceManager->Joystick().Found << "\n";
  const int stickUntil = gameTimeNow() + 400;
  const auto [stickLeft, stickLeftUp] = turnBy(
      ship, [stickUntil] { return gameTimeNow() < stickUntil; },
      [](bool held) { vesk_test::SetVirtualJoystickAxis(0, held ? -32768 : 0); });
  out << "stick_left " << stickLeft << " " << stickLeftUp << "\n";
  const auto [downSide, down] = steer(ship, 0, 12, 20);
  out << "steer_down " << downSide << " " << down << "\n";
  gLuaMachine->RunCommand("iSettings.ToggleInversion()");
  const auto [invertedSide, inverted] = steer(ship, 0, 12, 20);
  out << "steer_down_inverted " << invertedSide << " " << inverted << "\n";

  gLuaMachine->RunCommand("iHud.Track('raider1')");
  RunFrames(5);
  // Each key does one thing: a key bound twice runs both on a press.
  out << "twice_bound "
      << LuaText(
             "(function() local seen = {} for _, key in ipairs(iControls.Keys) do "
             "if seen[key[1]] then return key[1] end seen[key[1]] = true end return 'none' end)()")
      << "\n";
  // Nothing selected yet: one empty name.
  out << "unselected " << (LuaText("select('#', engine_Serv('TARGET', 'GETID'))") == "1") << " "
      << LuaText("engine_Serv('TARGET', 'GETID')").size() << "\n";
  TapKey(kT);
  out << "selected " << (LuaText("engine_Serv('TARGET', 'GETID')") == "raider1") << " "
      << (LuaText("player.selected") == "raider1") << "\n";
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
  // So does the stick's first button.
  const int32_t stickShots = gPlayer->Statistics()->Counter("shotCounter")->Value();
  vesk_test::SetVirtualJoystickButton(0, true);
  runGameTime(1000);
  vesk_test::SetVirtualJoystickButton(0, false);
  runGameTime(300);
  const int32_t afterRelease = gPlayer->Statistics()->Counter("shotCounter")->Value();
  runGameTime(1000);
  out << "stick_shots " << afterRelease - stickShots << " "
      << gPlayer->Statistics()->Counter("shotCounter")->Value() - afterRelease << "\n";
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
  const std::vector<std::string> lines = vesk_test::ReadLines(folder + "/" + kResultsFile);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "twice_bound none"), lines.end()) << "a key bound twice";
  EXPECT_EQ(value("unselected"), 1.0f);
  EXPECT_EQ(value("unselected", 1), 0.0f);
  EXPECT_EQ(value("selected"), 1.0f);
  EXPECT_EQ(results.Value("selected", 1), 1.0f) << "T names the target in player.selected";
  EXPECT_EQ(value("matching"), 1.0f);
  EXPECT_GT(value("matching", 1), 0.0f) << "the engine moves toward the raider's speed";
  EXPECT_GT(value("shots"), 0.0f);
  // SDL's joystick: found, its stick turns the nose left, its first button
  // fires while held and no longer once let go.
  EXPECT_EQ(value("stick"), 1.0f) << "SDL attached a virtual joystick";
  EXPECT_EQ(value("stick", 1), 1.0f) << "the input layer found it";
  EXPECT_LT(value("stick_left"), -0.05f);
  EXPECT_GT(value("stick_shots"), 0.0f);
  EXPECT_EQ(value("stick_shots", 1), 0.0f);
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

// The player's rocket in flight, none before it is launched.
TGameObjectRocket* playersRocket(TGameObject* ship) {
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  gGameObjects->IterStart(cursor);
  while (gGameObjects->IterNext(cursor, child)) {
    auto* rocket = dynamic_cast<TGameObjectRocket*>(child);
    if (rocket && typeid(*rocket) == typeid(TGameObjectRocket) && rocket->Spawner()->Target() == ship) return rocket;
  }
  return nullptr;
}

void runRocket(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 280, vesk_test::ChildDisplay::kNone);
  vesk_test::StopDemoFight();
  gTiTools->maxLag = 50;
  std::ofstream out(kResultsFile);
  out << std::unitbuf;
  gLuaMachine->RunCommand("scene.playIntro = false scene.NewGame()");  // flight at once
  for (int frame = 0; frame < 400 && LuaText("iControls.flying") != "true"; ++frame) RunFrames(1);
  // One raider, holding still 1500 ahead and 400 to the right of the nose: a
  // rocket flying straight on passes it 400 away.
  gLuaMachine->RunCommand("engine_DelVar('obj.raider2') engine_DelVar('obj.raider3') aiStart('raider1', 'dummy')");
  RunFrames(2);
  TGameObject* ship = gPlayer->GetShip();
  auto* raider = dynamic_cast<TGameObject*>(FindObjByPath("obj.raider1"));
  BaseAIUnitClass* enemy = unitOf(raider);
  BaseAIUnitClass* unit = unitOf(ship);
  if (!ship || !ship->GetBRU() || !enemy || !unit) std::_Exit(4);
  gLuaMachine->RunCommand("engine_PhCommand('raider1', 'stop', '', 0)");
  // The fighter slows to its least speed, so the raider stays ahead.
  for (int i = 0; i < 10; ++i) TapKey(kS);
  runGameTime(4000);
  // Both far to the side of the arena's station, which would stand in the way.
  const Axes axes = axesOf(ship);
  const D3DXVECTOR3 from = positionOf(ship) - axes.right * 4000.0f;
  unit->SetPosition(from);
  enemy->SetPosition(from + axes.forward * 1500.0f + axes.right * 400.0f);
  RunFrames(5);
  TapKey(kT);
  out << "selected " << (LuaText("engine_Serv('TARGET', 'GETID')") == "raider1") << "\n";
  int lockFrames = 0;
  while (lockFrames < 600 && gPlayer->getPShipTarget() != raider) {
    RunFrames(1);
    ++lockFrames;
  }
  out << "locked " << (gPlayer->getPShipTarget() == raider) << "\n";
  auto integrity = [raider] { return raider->Cur("shield") + raider->Cur("armor") + raider->Cur("durability"); };
  const float before = integrity();
  TapKey(kR);
  TGameObjectRocket* rocket = playersRocket(ship);
  out << "launched " << (rocket != nullptr) << "\n";
  if (!rocket) std::_Exit(5);
  const int32_t handle = rocket->Handle();
  const D3DXVECTOR3 start = positionOf(rocket);
  const D3DXVECTOR3 heading = axesOf(ship).forward;
  float nearest = 1e9f;
  float straightNearest = 1e9f;
  bool hit = false;
  for (int frame = 0; frame < 2000; ++frame) {
    RunFrames(1);
    auto* flying = HandleTo<TGameObjectRocket>(handle);
    if (!flying || flying->IsDeleted() || flying->IsDestroyedFlag()->Value() != 0) {
      // Gone before its lifetime ran out: it hit something.
      hit = flying && !flying->IsDeleted() && flying->Timeleft()->Value() < flying->Lifetime()->Value();
      break;
    }
    const D3DXVECTOR3 now = positionOf(flying);
    const D3DXVECTOR3 target = positionOf(raider);
    const D3DXVECTOR3 gap = target - now;
    nearest = std::min(nearest, std::sqrt(dot(gap, gap)));
    const D3DXVECTOR3 fromStart = target - start;
    const float along = std::max(0.0f, dot(fromStart, heading));
    const D3DXVECTOR3 aside = fromStart - heading * along;
    straightNearest = std::min(straightNearest, std::sqrt(dot(aside, aside)));
  }
  RunFrames(5);  // the damage acts on the next ticks
  out << "flight " << hit << " " << nearest << " " << straightNearest << " " << (integrity() < before) << "\n";
  out.close();
  gCore->Shutdown();
}

TEST(PlayerControls, ARocketLaunchedAtTheLockedEnemyHomesOnIt) {
  const vesk_test::ChildGameFolder child(640, 480, "vesk player rocket");
  const std::string& folder = child.path;
  EXPECT_EXIT(runRocket(folder), ::testing::ExitedWithCode(0), "");
  const vesk_test::ChildResults results(folder + "/" + kResultsFile);
  auto value = [&](const std::string& name, size_t index = 0) { return results.Value(name, index); };
  EXPECT_EQ(value("selected"), 1.0f) << "the run is in " << folder;
  EXPECT_EQ(value("locked"), 1.0f);
  EXPECT_EQ(value("launched"), 1.0f);
  EXPECT_EQ(value("flight"), 1.0f) << "the rocket hits something before its lifetime ends";
  EXPECT_LT(value("flight", 1), value("flight", 2) / 4.0f) << "it turns toward the raider";
  EXPECT_EQ(value("flight", 3), 1.0f) << "the raider takes the rocket's damage";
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
