// The demo played as a player plays it, in the program's own start-up on
// the OpenGL device with OpenAL Soft's null device, in a child process on a
// copy of the game folder, every key, click and mouse motion going through
// the input layer's scripted backend, in two runs: the menu's New Game,
// flight toward a raider picked with T, the commander's page and her first
// answer; and Save and Load (from its list) from the menu Esc brings, Quit
// to menu and Quit. The fight goes as it comes (the kill is
// ScriptedPilot's). The child captures the screen at each step and notes
// what the game holds; the parent reads the pictures at the places the
// scene puts things, and the logs for the game's events.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/ConfigBin.h"
#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/ge_global.h"
#include "game/ge_GameObject.h"
#include "game/ge_Player.h"
#include "interface/IE_Tools.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScreenshotSupport.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/ScriptedPilot.h"
#include "tests/support/TestSupport.h"

namespace {

using vesk_test::Bmp;
using vesk_test::ClickLeft;
using vesk_test::Describe;
using vesk_test::LuaText;
using vesk_test::MoveCursorTo;
using vesk_test::Rgb;
using vesk_test::RunFrames;
using vesk_test::TapKey;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr DWORD kEsc = 1, kT = 20, kSpace = 57;
const char* const kResultsFile = "playthrough_results.txt";

// The menu's plates in the virtual screen: 256 wide from 48, one row of 56
// each from 220; the commander's page at 736, 120 with its first answer at
// 16, 426 (248 x 36).
constexpr int kPlateX = 176;
int plateY(int row) {
  return 220 + row * 56 + 24;
}
constexpr int kNewGame = 0, kSave = 2, kLoad = 3, kCommander = 7, kQuit = 8;
constexpr int kAnswerX = 736 + 16 + 124, kAnswerY = 120 + 426 + 18;
// Load's list at 352, 180: its first save's plate at 20, 62 (420 x 40).
constexpr int kSaveRowX = 352 + 20 + 210, kSaveRowY = 180 + 62 + 20;

int gameTime() {
  return std::stoi(LuaText("gameTime"));
}

// Seconds of the child's wall time so far, noted at each stage for the
// run's reader: where a slow machine's time goes.
void noteWall(std::ostream& out, const char* stage) {
  static const auto start = std::chrono::steady_clock::now();
  out << "wall_" << stage << " " << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
      << "\n";
}

// Every frame is a fixed step of game and desktop time (the menu's fades,
// the typing, the double click's window), however long the machine takes
// for it: the longest step the game takes, and in the fight the one the
// pilot's hands are tuned for.
constexpr float kStepMs = 50.0f, kFlightStepMs = 50.0f;
float stepMs = kStepMs;

// Frames until the Lua condition holds, for at most that much time in
// steps (the game's clock stands while a menu or page holds it); the time
// it took, or -1.
int waitFor(const std::string& condition, int mostMs) {
  int frame = 0;
  for (; !script_GetBool(condition); ++frame) {
    if (float(frame) * stepMs > float(mostMs)) return -1;
    RunFrames(1);
  }
  return int(float(frame) * stepMs);
}

void clickPlate(int row) {
  MoveCursorTo(kPlateX, plateY(row));
  ClickLeft();
}

// Esc in flight brings the menu, whose plate is then clicked.
void menuCommand(int row) {
  TapKey(kEsc);
  waitFor("iRootMenu.shown == true", 2000);
  clickPlate(row);
}

TGameObject* gameObject(const std::string& id) {
  return dynamic_cast<TGameObject*>(FindObjByPath("obj." + id));
}

// "name x y w" of where the unit projects on the screen; w > 0 ahead of
// the eye. "name -1 -1 -1" without a unit.
void writePlace(std::ostream& out, const std::string& name, TBaseRenderUnit* unit) {
  D3DXVECTOR4 clip{-1.0f, -1.0f, -1.0f, -1.0f};
  D3DVECTOR screen{-1.0f, -1.0f, 0.0f};
  if (unit) unit->ProjectToScreen(&clip, &screen, nullptr, nullptr, nullptr);
  out << name << " " << screen.x << " " << screen.y << " " << clip.w << "\n";
}

// A capture of the next frame into the folder, with the places of the
// player's ship, the raider and the planets on it.
void capture(std::ostream& out, const std::string& folder, const std::string& raiderId = "raider1") {
  TGameObject* ship = gPlayer->GetShip();
  writePlace(out, folder + ".ship", ship ? ship->GetBRU() : nullptr);
  TGameObject* raider = gameObject(raiderId);
  writePlace(out, folder + ".raider", raider ? raider->GetBRU() : nullptr);
  for (const char* planet : {"planet_giant", "planet_moon"}) {
    TGameObject* object = gameObject(planet);
    writePlace(out, folder + "." + planet, object ? object->GetBRU() : nullptr);
  }
  vesk_test::CaptureInto(folder);
}

D3DXVECTOR3 position(TGameObject* ship) {
  D3DXMATRIX world;
  ship->GetBRU()->GetWorldMatrix(world);
  return {world._41, world._42, world._43};
}

// In flight: a raider picked and flown onto, captured; the commander's
// page from the menu.
void flyAndTalk(std::ostream& out) {
  // T picks a raider (again while none is picked: their markers come with
  // the first frames of flight); the mouse turns the ship onto it by its
  // marker (or its edge pointer) until it stands in view within 900.
  vesk_test::PilotHands hands([] { RunFrames(1); });
  hands.SetThrottleKnown(
      std::stoi(LuaText("math.floor(tonumber(engine_GetVar('obj.' .. scene.playerShipId .. "
                        "'.param.p_engine.cur')) / 10 + 0.5)")));
  stepMs = kFlightStepMs;
  gCore->SetFixedFrameTime(stepMs);
  const int flightStart = gameTime();
  int ahead = -1, lastT = -1000;
  while (ahead < 0 && gameTime() - flightStart < 30000) {
    const vesk_test::Marker target = vesk_test::SelectedMarker("EnemyAHLayer");
    const int off = std::abs(target.x - vesk_test::CrosshairX()) + std::abs(target.y - vesk_test::CrosshairY());
    if (target.shown && target.inView && target.range < 900 && off < 300) {
      ahead = gameTime() - flightStart;
      break;
    }
    if (target.shown) {
      hands.Steer(target.x, target.y);
      hands.Throttle(target.range > 1500 ? 10 : 5);
    } else if (gameTime() - lastT >= 500) {
      lastT = gameTime();
      TapKey(kT);
      continue;
    }
    RunFrames(1);
  }
  stepMs = kStepMs;
  gCore->SetFixedFrameTime(stepMs);
  const std::string picked = LuaText("engine_Serv('TARGET', 'GETID')");
  out << "selected " << (picked == "raider1" || picked == "raider2" || picked == "raider3") << "\n";
  out << "ahead " << ahead << "\n";
  noteWall(out, "ahead");
  capture(out, "flight_shot", picked);

  // The commander's page from the menu: her face, name and line; her first
  // answer leads on, Esc closes it.
  menuCommand(kCommander);
  out << "dialog " << waitFor("iPages.open == 'commander'", 5000) << "\n";
  waitFor("false", 1500);  // her line is typed out
  capture(out, "dialog_shot");
  MoveCursorTo(kAnswerX, kAnswerY);
  ClickLeft();
  out << "answered " << (LuaText("iPages.open") == "commander") << "\n";
  TapKey(kEsc);  // her page closes, the talk cut short
  out << "page_closed " << waitFor("iPages.open == nil and iRootMenu.shown == true", 2000) << "\n";
  TapKey(kEsc);  // and the menu
  out << "back_in_flight " << waitFor("iControls.flying == true", 2000) << "\n";
  out << "no_wave2 " << LuaText("engine_IsVar('obj.raider4') + engine_IsVar('obj.raider5')") << "\n";

  noteWall(out, "talked");
}

// The play-through in two runs, each its own entry within the limit: the
// flight and the commander's page, and the saves.
enum class Part { kFlight, kSaves };

void play(const std::string& gameFolder, Part part) {
  setenv("ALSOFT_DRIVERS", "null", 1);
  vesk_test::StartChildProgram(gameFolder, 280);
  gCore->SetFixedFrameTime(kStepMs);
  std::ofstream out(kResultsFile);
  out << std::unitbuf;  // what was seen stays when a fault ends the run

  noteWall(out, "start");
  out << "menu " << waitFor("iRootMenu.shown == true", 5000) << "\n";
  waitFor("false", 900);  // the panel fades in
  capture(out, "menu_shot");

  clickPlate(kNewGame);
  out << "intro " << waitFor("scene.InIntro()", 5000) << "\n";
  TapKey(kSpace);  // skips it
  out << "flying " << waitFor("iControls.flying == true", 20000) << "\n";
  TGameObject* ship = gPlayer->GetShip();
  if (!ship || !ship->GetBRU()) std::_Exit(4);
  noteWall(out, "flying");
  if (part == Part::kFlight) {
    flyAndTalk(out);
    out.close();
    std::_Exit(0);
  }
  menuCommand(kSave);
  out << "saved " << waitFor("scene.lastSave ~= nil and iControls.flying == true", 5000) << "\n";
  const D3DXVECTOR3 savedAt = position(gPlayer->GetShip());
  const float savedDurability = gPlayer->GetShip()->Cur("durability");
  const std::string wave1 = "engine_IsVar('obj.raider1') + engine_IsVar('obj.raider2') + engine_IsVar('obj.raider3')";
  out << "saved_wave1 " << LuaText(wave1) << "\n";
  waitFor("false", 500);  // the game goes on before the load
  menuCommand(kLoad);     // the list of saves, the newest first
  out << "save_list " << waitFor("iPages.open == 'saves'", 2000) << "\n";
  out << "listed " << LuaText("(iSaves.shown[1] == scene.lastSave and iSaves.shown[2] ~= nil) and 1 or 0") << "\n";
  waitFor("false", 300);
  MoveCursorTo(kSaveRowX, kSaveRowY);
  ClickLeft();
  out << "loaded " << waitFor("iControls.flying == true", 20000) << "\n";
  TGameObject* loaded = gPlayer->GetShip();
  if (!loaded || !loaded->GetBRU()) std::_Exit(5);
  const D3DXVECTOR3 gap = position(loaded) - savedAt;
  out << "loaded_gap " << std::sqrt(gap.x * gap.x + gap.y * gap.y + gap.z * gap.z) << "\n";
  out << "loaded_durability " << loaded->Cur("durability") - savedDurability << "\n";
  out << "loaded_objectives "
      << LuaText("engine_IsVar('player.objectives.kill') + engine_IsVar('player.objectives.dock')") << "\n";
  out << "loaded_wave1 " << LuaText(wave1) << "\n";
  waitFor("false", 300);
  capture(out, "loaded_shot");

  noteWall(out, "loaded");
  menuCommand(kQuit);  // Quit to menu
  out << "left_game " << waitFor("scene.InGame() == false and iRootMenu.shown == true", 2000) << "\n";
  waitFor("false", 400);  // a second click within 250 ms would be a double click
  clickPlate(kQuit);      // Quit
  RunFrames(5);
  std::_Exit(7);  // still running
}

// A rectangle of the picture, in the virtual screen's coordinates.
struct Area {
  int x0, y0, x1, y1;
};

int countPixels(const Bmp& bmp, const Area& area, const std::function<bool(const Rgb&)>& test) {
  int count = 0;
  for (int y = area.y0 * int(kHeight) / 768; y <= area.y1 * int(kHeight) / 768; ++y)
    for (int x = area.x0 * int(kWidth) / 1024; x <= area.x1 * int(kWidth) / 1024; ++x)
      count += test(bmp.Pixel(uint32_t(x), uint32_t(y)));
  return count;
}

// Lit pixels in the square of the picture's pixels round the place.
int litAround(const Bmp& bmp, float x, float y, int half) {
  int lit = 0;
  for (int dy = -half; dy <= half; ++dy)
    for (int dx = -half; dx <= half; ++dx) {
      const Rgb c = bmp.Pixel(uint32_t(x + float(dx)), uint32_t(y + float(dy)));
      lit += c.r + c.g + c.b > 150;
    }
  return lit;
}

bool bright(const Rgb& c) {
  return c.r > 150 && c.g > 150 && c.b > 150;
}

std::vector<std::string> logLines(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/log.txt"))
    if (line.starts_with(prefix)) found.push_back(line);
  return found;
}

// One part's run in a child and what it saw.
void playAndCheck(Part part) {
  // Sound on: OpenAL Soft's null device plays it.
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk play-through", [](const std::string& folder) {
    TConfigRecord config;
    ReadConfigFile(folder + "/config.bin", config);
    config.soundOn = 1;
    WriteConfigFile(folder + "/config.bin", config);
  });
  const std::string& folder = child.path;
  EXPECT_EXIT(play(folder, part), ::testing::ExitedWithCode(0), "");
  const vesk_test::ChildResults results(folder + "/" + kResultsFile);
  auto value = [&](const std::string& name, size_t index = 0) { return results.Value(name, index); };
  std::printf(
      "wall time: flying at %.0f s, then the raider in view at %.0f s and the talk done at %.0f s, or loaded at %.0f "
      "s\n",
      value("wall_flying"), value("wall_ahead"), value("wall_talked"), value("wall_loaded"));
  auto shot = [&](const std::string& name) {
    const std::vector<Bmp> shots = vesk_test::ReadCaptures(folder + "/" + name);
    EXPECT_EQ(shots.size(), 1u) << name << "; the run is in " << folder;
    return shots.empty() ? Bmp("") : shots[0];
  };

  // The menu: its New Game plate, the blue-grey fill lit by its texture.
  EXPECT_GE(value("menu"), 0.0f) << "the run is in " << folder;
  const Bmp menu = shot("menu_shot");
  const Rgb plate = menu.Pixel(70 * kWidth / 1024, uint32_t(plateY(kNewGame)) * kHeight / 768);
  EXPECT_GT(plate.b, 100) << Describe(plate);
  EXPECT_GE(plate.b, plate.r) << Describe(plate);

  int planetsSeen = 0;
  for (const char* name : {"menu_shot", part == Part::kFlight ? "flight_shot" : "loaded_shot"})
    for (const char* planet : {"planet_giant", "planet_moon"}) {
      const std::string key = std::string(name) + "." + planet;
      const float x = value(key), y = value(key, 1);
      if (!(value(key, 2) > 0.0f && x > 20 && x < kWidth - 20 && y > 20 && y < kHeight - 20)) continue;
      planetsSeen += litAround(shot(name), x, y, 4) >= 60;
    }
  EXPECT_GT(planetsSeen, 0) << "no planet drawn where one projects";
  EXPECT_GE(value("intro"), 0.0f);
  EXPECT_GE(value("flying"), 0.0f);
  if (part == Part::kFlight) {
    // Flight: the player's ship lit below the middle, the raider ahead, the
    // sky drawn dark above them (the station's ring may stand there, with or
    // without stars), the planet where it projects, the HUD's gun column with
    // the fighter's three guns.
    EXPECT_EQ(value("selected"), 1.0f) << "T picks a raider";
    EXPECT_GE(value("ahead"), 0.0f) << "the mouse never turned the ship onto the raider";
    const Bmp flight = shot("flight_shot");
    const auto [shipX, shipY] = results.Place("flight_shot.ship");
    EXPECT_GE(litAround(flight, shipX, shipY, 10), 12) << "no ship at " << shipX << ", " << shipY;
    const auto [raiderX, raiderY] = results.Place("flight_shot.raider");
    EXPECT_GE(litAround(flight, raiderX, raiderY, 6), 4) << "no raider at " << raiderX << ", " << raiderY;
    const Area sky{40, 40, 240, 200};
    const int skyPixels = countPixels(flight, sky, [](const Rgb&) { return true; });
    EXPECT_GT(countPixels(flight, sky, [](const Rgb& c) { return c.r + c.g + c.b < 150; }), skyPixels * 9 / 10);
    EXPECT_EQ(countPixels(flight, sky, vesk_test::IsClearColour), 0) << "the sky is not drawn";
    int gunPixels = 0;
    for (int place = 2; place < 5; ++place) {
      const int top = 420 + place * 24;
      gunPixels += countPixels(flight, {840, top, 860, top + 20}, bright);
    }
    EXPECT_GT(gunPixels, 24) << "the gun column's icons";

    // The commander's page: her face in its viewport, her name and line.
    EXPECT_GE(value("dialog"), 0.0f);
    const Bmp dialog = shot("dialog_shot");
    const Rgb face = dialog.Pixel(876 * kWidth / 1024, 236 * kHeight / 768);
    EXPECT_GT(face.r + face.g + face.b, 150) << Describe(face);
    const auto light = [](const Rgb& c) { return c.r > 170 && c.g > 170; };
    EXPECT_GT(countPixels(dialog, {760, 386, 990, 424}, light), 0) << "her name";
    EXPECT_GT(countPixels(dialog, {760, 434, 990, 470}, light), 0) << "her line";
    EXPECT_EQ(value("answered"), 1.0f) << "the talk goes on after the first answer";
    EXPECT_GE(value("page_closed"), 0.0f) << "Esc closes her page, back to the menu";
    EXPECT_GE(value("back_in_flight"), 0.0f);
    EXPECT_EQ(value("no_wave2"), 0.0f) << "the menu's talk sends no wave";
  } else {
    // Save and Load in the fight: the ship where it was saved, as whole, the
    // objectives open and the first wave back.
    EXPECT_GE(value("saved"), 0.0f);
    EXPECT_GE(value("save_list"), 0.0f);
    EXPECT_EQ(value("listed"), 1.0f) << "the save on top, New Game's below";
    EXPECT_GE(value("loaded"), 0.0f);
    EXPECT_LT(value("loaded_gap"), 30.0f);
    EXPECT_EQ(value("loaded_durability"), 0.0f);
    EXPECT_EQ(value("loaded_objectives"), 2.0f);
    EXPECT_EQ(value("saved_wave1"), 3.0f);
    EXPECT_EQ(value("loaded_wave1"), 3.0f) << "the first wave, up when saved, is not back";
    const Bmp loaded = shot("loaded_shot");
    const auto [loadedX, loadedY] = results.Place("loaded_shot.ship");
    EXPECT_GE(litAround(loaded, loadedX, loadedY, 10), 12) << "no ship at " << loadedX << ", " << loadedY;
    EXPECT_GE(value("left_game"), 0.0f) << "Quit to menu leaves the game for the start menu";
  }

  // The log tells the game's events in their order; the backdrop's station,
  // with its dock's range sphere, goes as the game starts.
  const std::vector<std::string> events =
      part == Part::kFlight
          ? std::vector<std::string>{"loadScene: demo", "station: stopped"}
          : std::vector<std::string>{"loadScene: demo", "station: stopped", "scene.Save: ", "loadSavedScene: demo"};
  std::vector<std::string> seen;
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/log.txt"))
    for (const std::string& event : events)
      if (line.starts_with(event) && std::find(seen.begin(), seen.end(), event) == seen.end()) seen.push_back(event);
  EXPECT_EQ(seen, events);
  EXPECT_EQ(logLines(folder, "scene.EndMission: "), std::vector<std::string>{});
  // The error log holds the sound engine's notes of the device alone.
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    EXPECT_TRUE(line.starts_with("MSG ")) << line;
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(folder);
}

TEST(PlayThrough, MenuNewGameFlightOntoARaiderAndTheCommandersPage) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  playAndCheck(Part::kFlight);
}

TEST(PlayThrough, SaveAndLoadFromItsListInTheFightAndQuit) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  playAndCheck(Part::kSaves);
}

}  // namespace
