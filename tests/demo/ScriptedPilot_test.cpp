// A scripted player wins the demo by flying and shooting: the program's own
// start-up in a child on a copy of the game folder, sound on OpenAL Soft's
// null device, every key and mouse motion through the input layer's scripted
// backend. It decides from what the HUD shows a player: the selected
// enemy's marker (its place on the screen, or its edge pointer) and range,
// the lead mark, the station's marker. The game runs fixed steps as fast as
// the machine goes, from one seed per run; the same player left idle loses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/ConfigBin.h"
#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/ge_global.h"
#include "game/ge_GameObject.h"
#include "game/ge_Player.h"
#include "game/ge_SceneObject.h"
#include "game/ge_Statistics.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_HudMarkers.h"
#include "interface/IE_Tools.h"
#include "physics/PE_PhysicUnit.h"
#include "platform/PL_Random.h"
#include "platform/PL_System.h"
#include "platform/PL_Window.h"
#include "platform/dinput/PL_DInput.h"
#include "render/RE_BaseRenderUnit.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/TestSupport.h"

namespace {

using vesk_test::ClickLeft;
using vesk_test::LuaText;
using vesk_test::MoveCursorTo;
using vesk_test::TapKey;
namespace dinput = platform::dinput;

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
constexpr float kStepMs = 33.0f;  // a fixed game step: the run plays as fast as the machine goes
constexpr int kMostGameMs = 10 * 60 * 1000;
constexpr DWORD kEsc = 1, kW = 17, kS = 31, kT = 20, kG = 34, kSpace = 57;
constexpr int kCentreX = TAHSelector::kCentreX, kCentreY = TAHSelector::kCentreY;
const char* const kResultsFile = "pilot_results.txt";

int gameTime() {
  return std::stoi(LuaText("gameTime"));
}

void frame() {
  gCore->Frame();
  platform::ProcessMessages();
}

// Frames until the Lua condition holds, for at most that much game time;
// the game time it took, or -1.
int waitFor(const std::string& condition, int mostMs) {
  const int start = gameTime();
  for (int frames = 0; !script_GetBool(condition); ++frames) {
    if (gameTime() - start > mostMs || frames > mostMs / 10 + 100) return -1;
    frame();
  }
  return gameTime() - start;
}

void press(DWORD key, bool down) {
  dinput::ScriptKey(key, down);
}

TSimpleNode* desk(const std::string& name) {
  uint8_t fault = 0;
  return gDeskTop ? gDeskTop->GetChild(fault, name, false) : nullptr;
}

// What a marker shows: its place on the virtual screen (the edge pointer's
// while its object is out of view) and its range readout.
struct Marker {
  bool shown = false;
  bool inView = false;
  int x = 0, y = 0, range = 0;
};

Marker read(TAHSelector* marker) {
  Marker seen;
  if (!marker || marker->IsReleased() || !marker->GetVisible()) return seen;
  const uint8_t state = marker->GetState();
  if (state == AHS_HIDDEN) return seen;
  seen.shown = true;
  seen.inView = state == AHS_INVIEW || state == AHS_SELECTED;
  seen.x = marker->GetLeft();
  seen.y = marker->GetTop();
  seen.range = marker->GetDistance();
  return seen;
}

// The selected marker of a layer, and how many of its markers show.
Marker selectedIn(const char* layerName, int* shown = nullptr) {
  Marker selected;
  auto* layer = dynamic_cast<TSensNode*>(desk(layerName));
  if (shown) *shown = 0;
  for (int32_t i = 0; layer && i < layer->GetChildCount(); ++i) {
    auto* marker = dynamic_cast<TAHSelector*>(layer->GetChild(i));
    const Marker seen = read(marker);
    if (!seen.shown) continue;
    if (shown) ++*shown;
    if (marker->IsSelected()) selected = seen;
  }
  return selected;
}

// The nearest shown marker of a layer.
Marker nearestIn(const char* layerName) {
  Marker nearest;
  auto* layer = dynamic_cast<TSensNode*>(desk(layerName));
  for (int32_t i = 0; layer && i < layer->GetChildCount(); ++i) {
    const Marker seen = read(dynamic_cast<TAHSelector*>(layer->GetChild(i)));
    if (seen.shown && (!nearest.shown || seen.range < nearest.range)) nearest = seen;
  }
  return nearest;
}

// The lead mark: where to aim so the bullets meet the target.
bool leadMark(int& x, int& y) {
  auto* mark = dynamic_cast<TRectNode*>(desk("Deflection"));
  if (!mark || !mark->GetVisible()) return false;
  x = mark->GetLeft() + mark->GetWidth() / 2;
  y = mark->GetTop() + mark->GetHeight() / 2;
  return true;
}

// The station's docking collar as the player sees it, where no marker
// shows the dock: its place on the virtual screen (toward the nearer side
// while it is behind) and its range.
Marker dockInSight() {
  Marker seen;
  auto* dock = dynamic_cast<TBaseGameSceneObject*>(FindObjByPath("obj.dock"));
  TGameObject* ship = gPlayer ? gPlayer->GetShip() : nullptr;
  if (!dock || !dock->GetBRU() || !ship || !ship->GetBRU()) return seen;
  D3DXVECTOR4 clip{};
  D3DVECTOR screen{};
  dock->GetBRU()->ProjectToScreen(&clip, &screen, nullptr, nullptr, nullptr);
  seen.shown = true;
  seen.x = int(screen.x * 1024.0f / float(kWidth));
  seen.y = int(screen.y * 768.0f / float(kHeight));
  if (clip.w <= 0.0f) seen.x = seen.x < kCentreX ? kCentreX + 200 : kCentreX - 200;
  seen.inView = clip.w > 0.0f;
  D3DXVECTOR3 at, from;
  dock->GetBRU()->GetPosition(at);
  ship->GetBRU()->GetPosition(from);
  const D3DXVECTOR3 between = at - from;
  seen.range = int(D3DXVec3Length(&between));
  return seen;
}

int counter(const char* name) {
  TGameStatistics* statistics = gPlayer ? gPlayer->Statistics() : nullptr;
  return statistics && statistics->Counter(name) ? statistics->Counter(name)->Value() : 0;
}

// The player's hands: the mouse steers toward a place on the screen (a
// stick: mouse down pulls the nose up), Space fires, W and S set the engine.
class Pilot {
 public:
  void Steer(int x, int y) {
    const float ex = float(x - kCentreX), ey = float(y - kCentreY);
    // Proportional with a damping of the error's change and a fading sum
    // that takes up a moving target's lag, in mouse counts.
    sumX_ = 0.9f * sumX_ + ex;
    sumY_ = 0.9f * sumY_ + ey;
    const float dx = -(0.12f * ex + 0.3f * (ex - lastX_) + 0.02f * sumX_);
    const float dy = -(0.12f * ey + 0.3f * (ey - lastY_) + 0.02f * sumY_);
    lastX_ = ex;
    lastY_ = ey;
    dinput::ScriptMouseMotion(int(std::clamp(dx, -40.0f, 40.0f)), int(std::clamp(dy, -40.0f, 40.0f)));
  }
  void Fire(bool on) {
    if (on != firing_) press(kSpace, on);
    if (on && !firing_) ++bursts;
    firing_ = on;
  }
  // Engine setting in tenths, stepped a tap every few frames.
  void Throttle(int tenths) {
    if (++throttleWait_ < 3 || tenths == throttle_) return;
    throttleWait_ = 0;
    const DWORD key = tenths > throttle_ ? kW : kS;
    press(key, true);
    frame();
    press(key, false);
    throttle_ += tenths > throttle_ ? 1 : -1;
  }
  void Release() { Fire(false); }
  void SetThrottleKnown(int tenths) { throttle_ = tenths; }
  int bursts = 0;

 private:
  float lastX_ = 0.0f, lastY_ = 0.0f, sumX_ = 0.0f, sumY_ = 0.0f;
  bool firing_ = false;
  int throttle_ = 0;
  int throttleWait_ = 0;
};

// One game from the menu's New Game with that seed; flying or idle. The
// child ends with the mission's end, or after ten minutes of game time.
void play(const std::string& folder, uint32_t seed, bool flying) {
  setenv("ALSOFT_DRIVERS", "null", 1);
  vesk_test::StartChildProgram(folder, 900, vesk_test::ChildDisplay::kNone);
  SetRandomSeed(seed);
  SetPhysicUnitSeed(seed);
  gTiTools->maxLag = 50;
  std::ofstream out(kResultsFile);
  out << std::unitbuf;
  out << "menu " << waitFor("iRootMenu.shown == true", 5000) << "\n";
  waitFor("false", 900);  // the panel fades in
  MoveCursorTo(176, 220 + 24);
  ClickLeft();  // New Game
  out << "intro " << waitFor("scene.InIntro()", 5000) << "\n";
  TapKey(kSpace);
  out << "flying " << waitFor("iControls.flying == true", 20000) << "\n";
  gCore->SetFixedFrameTime(kStepMs);

  Pilot pilot;
  pilot.SetThrottleKnown(
      std::stoi(LuaText("math.floor(tonumber(engine_GetVar('obj.' .. scene.playerShipId .. "
                        "'.param.p_engine.cur')) / 10 + 0.5)")));
  const int start = gameTime();
  if (flying) TapKey(kG);  // both guns
  int lastT = -10000, lastNote = -10000;
  while (gameTime() - start < kMostGameMs && !script_GetBool("demo.mission.over == true")) {
    const int now = gameTime();
    if (!flying) {
      frame();
      continue;
    }
    if (LuaText("iPages.open") == "commander") {
      pilot.Release();
      TapKey(kEsc);  // the talk cut short: the second wave comes
      continue;
    }
    if (!script_GetBool("iControls.flying == true")) {
      frame();
      continue;
    }
    int enemies = 0;
    Marker target = selectedIn("EnemyAHLayer", &enemies);
    if (now - lastNote >= 5000) {  // how the fight goes, for the run's reader
      lastNote = now;
      out << "at " << now - start << " " << enemies << " " << target.range << " " << target.x << " " << target.y << " "
          << counter("shotCounter") << " " << counter("damageEnemyCounter") << " " << counter("destroyedEnemyCounter")
          << "\n";
    }
    if (!target.shown && enemies > 0 && now - lastT > 500) {
      lastT = now;
      pilot.Fire(false);
      TapKey(kT);
      continue;
    }
    if (target.shown) {
      int aimX = target.x, aimY = target.y;
      const bool lead = target.inView && leadMark(aimX, aimY);
      pilot.Steer(aimX, aimY);
      if (std::getenv("VESK_PILOT_TRACE"))
        out << "trace " << now - start << " " << aimX << " " << aimY << " " << lead << " " << target.inView << " "
            << target.range << "\n";
      const int off = std::abs(aimX - kCentreX) + std::abs(aimY - kCentreY);
      pilot.Fire(target.inView && target.range < 800 && off < 10);
      pilot.Throttle(target.range > 900 ? 10 : target.range > 350 ? 7 : 4);
    } else {
      // No enemy shown: to the station, whose dock the talk waits at.
      pilot.Fire(false);
      Marker dock = nearestIn("WaypointAHLayer");
      if (!dock.shown) dock = dockInSight();
      if (dock.shown) pilot.Steer(dock.x, dock.y);
      if (std::getenv("VESK_PILOT_TRACE"))
        out << "dock " << now - start << " " << dock.x << " " << dock.y << " " << dock.inView << " " << dock.range
            << "\n";
      pilot.Throttle(dock.shown && dock.range < 400 ? 3 : 10);
    }
    frame();
  }
  pilot.Release();
  gCore->SetFixedFrameTime(0.0f);
  out << "game_ms " << gameTime() - start << "\n";
  out << "won " << script_GetBool("demo.mission.over == true and scene.InGame() ~= nil") << "\n";
  out << "shots " << counter("shotCounter") << "\n";
  out << "hits " << counter("damageEnemyCounter") << "\n";
  out << "kills " << counter("destroyedEnemyCounter") << "\n";
  std::_Exit(0);
}

std::string endLine(const std::string& folder) {
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/log.txt"))
    if (line.starts_with("scene.EndMission: ")) return line.substr(18);
  return "";
}

// One game in a child; what the log says of its end, and the figures.
std::string runGame(uint32_t seed, bool flying) {
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk pilot", [](const std::string& folder) {
    TConfigRecord config;
    ReadConfigFile(folder + "/config.bin", config);
    config.soundOn = 1;
    WriteConfigFile(folder + "/config.bin", config);
  });
  EXPECT_EXIT(play(child.path, seed, flying), ::testing::ExitedWithCode(0), "");
  const vesk_test::ChildResults results(child.path + "/" + kResultsFile);
  const std::string end = endLine(child.path);
  const float shots = results.Value("shots"), hits = results.Value("hits"), kills = results.Value("kills");
  std::printf(
      "seed %u, %s: %.0f s of game time, \"%s\"; %.0f shots, %.0f hits (%.0f%%), %.0f kills, %.1f hits a kill\n", seed,
      flying ? "flying" : "idle", results.Value("game_ms") / 1000.0f, end.c_str(), shots, hits,
      shots > 0 ? 100.0f * hits / shots : 0.0f, kills, kills > 0 ? hits / kills : 0.0f);
  EXPECT_GE(results.Value("flying"), 0.0f) << "the run is in " << child.path;
  if (!::testing::Test::HasFailure() && !std::getenv("VESK_PILOT_TRACE")) std::filesystem::remove_all(child.path);
  return end;
}

// The seeds played: VESK_PILOT_SEEDS of them, one by default; the README's
// balance figures are those of five.
std::vector<uint32_t> seeds() {
  const char* given = std::getenv("VESK_PILOT_SEEDS");
  const int count = given ? std::max(1, std::atoi(given)) : 1;
  std::vector<uint32_t> list;
  for (int i = 0; i < count; ++i) list.push_back(uint32_t(11 + 17 * i));
  return list;
}

class ScriptedPilot : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ScriptedPilot, WinsTheDemoByFlyingAndShooting) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  // A whole mission in the sanitizer build outlasts a test entry's five
  // minutes: it is played when asked, as for the README's figures.
  if (!std::getenv("VESK_PILOT_SEEDS")) GTEST_SKIP() << "VESK_PILOT_SEEDS=n plays n seeds";
  const std::string end = runGame(GetParam(), true);
  EXPECT_TRUE(end.starts_with("Mission accomplished")) << end;
}

INSTANTIATE_TEST_SUITE_P(Seeds, ScriptedPilot, ::testing::ValuesIn(seeds()));

TEST(ScriptedPilotIdle, LosesTheShip) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  EXPECT_EQ(runGame(11, false), "Mission failed: your ship is lost.");
}

}  // namespace
