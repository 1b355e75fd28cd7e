// A scripted player wins the demo by flying and shooting: the program's own
// start-up in a child on a copy of the game folder, sound on OpenAL Soft's
// null device, every key and mouse motion through the input layer's scripted
// backend. It decides from what the HUD shows a player: the selected
// enemy's marker (its place on the screen, or its edge pointer) and range,
// the lead mark, the station's marker. The game runs fixed steps as fast as
// the machine goes, from one seed per run; the same player left idle loses.
// A shorter game ends at the first raider it shoots down: the kill is
// counted, the wreck's model stops, T passes it by and "TARGET DESTROYED"
// goes once the kill has shown.
#include "tests/support/ScriptedPilot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
#include "game/ge_SceneObject.h"
#include "game/ge_Statistics.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_LabelNodes.h"
#include "interface/IE_Tools.h"
#include "physics/PE_PhysicUnit.h"
#include "platform/PL_Random.h"
#include "platform/PL_System.h"
#include "platform/PL_Window.h"
#include "render/RE_BaseRenderUnit.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/TestSupport.h"

namespace {

using vesk_test::ClickLeft;
using vesk_test::LeadMark;
using vesk_test::LuaText;
using vesk_test::Marker;
using vesk_test::MoveCursorTo;
using vesk_test::NearestMarker;
using vesk_test::PilotHands;
using vesk_test::SelectedMarker;
using vesk_test::TapKey;

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
constexpr float kStepMs = 33.0f;  // a fixed game step: the run plays as fast as the machine goes
constexpr int kMostGameMs = 10 * 60 * 1000;
constexpr DWORD kEsc = 1, kT = 20, kG = 34, kSpace = 57;
const int kCentreX = vesk_test::CrosshairX(), kCentreY = vesk_test::CrosshairY();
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

// What a game plays for: idle, the mission, or the first kill.
enum class Goal { kIdle, kWin, kFirstKill };

std::string labelText(const char* name) {
  uint8_t fault = 0;
  auto* label = dynamic_cast<TLabelNode*>(gDeskTop->GetChild(fault, name, false));
  return label ? label->GetText() : std::string();
}

// After the first kill: the kill counted and shown, the wreck's model gone
// to "dummy", and once the kill has shown, its selection, marker and
// "TARGET DESTROYED" gone while T picks only the living.
void checkTheWreck(std::ostream& out, int killMs, const std::string& selected) {
  const std::string wreck = LuaText(
      "(function() for _, id in ipairs(demo.WAVE1) do if engine_IsVar('obj.' .. id) == 1 and "
      "engine_GetVar('obj.' .. id .. '.isDestroyed') ~= '0' then return id end end return '' end)()");
  out << "kill_ms " << killMs << "\n";
  out << "first_hits " << counter("damageEnemyCounter") << "\n";
  out << "first_kills " << counter("destroyedEnemyCounter") << "\n";
  out << "wreck " << wreck << "\n";
  out << "selected_was_wreck " << (!wreck.empty() && selected == wreck) << "\n";
  out << "kill_message " << LuaText("get_visible('KillMessage')") << "\n";
  out << "kill_open " << LuaText("engine_IsVar('player.objectives.kill')") << "\n";
  if (wreck.empty()) return;
  out << "wreck_dummy " << waitFor("engine_GetVar('obj." + wreck + ".ai_model') == 'dummy'", 1000) << "\n";
  out << "wreck_unmarked " << waitFor("iHud.tracked['" + wreck + "'] == nil", 5000) << "\n";
  out << "kill_message_gone " << LuaText("get_visible('KillMessage')") << "\n";
  out << "selection_cleared " << (LuaText("engine_Serv('TARGET', 'GETID')") != wreck) << "\n";
  int pickedWreck = 0, pickedLiving = 0;
  for (int tap = 0; tap < 4; ++tap) {
    TapKey(kT);
    const std::string picked = LuaText("engine_Serv('TARGET', 'GETID')");
    pickedWreck += picked == wreck;
    pickedLiving += !picked.empty() && script_GetBool("engine_GetVar('obj." + picked + ".isDestroyed') == '0'");
  }
  out << "t_picks " << pickedWreck << " " << pickedLiving << "\n";
}

// One game from the menu's New Game with that seed, played for the goal.
// The child ends with the mission's end or the goal, or after ten minutes
// of game time.
void play(const std::string& folder, uint32_t seed, Goal goal) {
  const bool flying = goal != Goal::kIdle;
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

  PilotHands pilot(frame);
  pilot.SetThrottleKnown(
      std::stoi(LuaText("math.floor(tonumber(engine_GetVar('obj.' .. scene.playerShipId .. "
                        "'.param.p_engine.cur')) / 10 + 0.5)")));
  const int start = gameTime();
  if (flying) TapKey(kG);  // both guns
  int lastT = -10000, lastNote = -10000;
  std::string selectedAtKill;  // the target as the last frame before the kill ended
  int stuckSince = -1, breakUntil = -1;
  // The first kill came within 40 s of game time in six seeds out of six.
  const int mostMs = goal == Goal::kFirstKill ? 120000 : kMostGameMs;
  while (gameTime() - start < mostMs && !script_GetBool("demo.mission.over == true")) {
    const int now = gameTime();
    if (goal == Goal::kFirstKill && counter("destroyedEnemyCounter") > 0) {
      pilot.Release();
      checkTheWreck(out, now - start, selectedAtKill);
      break;
    }
    selectedAtKill = LuaText("engine_Serv('TARGET', 'GETID')");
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
    Marker target = SelectedMarker("EnemyAHLayer", &enemies);
    if (now - lastNote >= 5000) {  // how the fight goes, for the run's reader
      lastNote = now;
      out << "at " << now - start << " " << enemies << " " << target.range << " " << target.x << " " << target.y << " "
          << counter("shotCounter") << " " << counter("damageEnemyCounter") << " " << counter("destroyedEnemyCounter")
          << "\n";
      if (std::getenv("VESK_PILOT_TRACE"))
        out << "ships " << now - start << " " << LuaText("engine_Serv('TARGET', 'GETID')") << " "
            << LuaText(
                   "(function() local t = {} for _, id in ipairs({'raider1','raider2','raider3','raider4',"
                   "'raider5','raider6', scene.playerShipId}) do if engine_IsVar('obj.' .. id) == 1 then "
                   "local p = 'obj.' .. id .. '.param.' table.insert(t, id .. ':' .. "
                   "math.floor(engine_GetVar(p .. 'shield.cur')) .. '/' .. "
                   "math.floor(engine_GetVar(p .. 'armor.cur')) .. '/' .. "
                   "math.floor(engine_GetVar(p .. 'durability.cur'))) end end return table.concat(t, ' ') "
                   "end)()")
            << "\n";
    }
    if (!target.shown && enemies > 0 && now - lastT > 500) {
      lastT = now;
      pilot.Fire(false);
      TapKey(kT);
      continue;
    }
    if (now < breakUntil) {
      // Breaking off: the nose down and away at full speed, then straight
      // on, to come round at the target from farther out.
      pilot.Fire(false);
      pilot.Steer(kCentreX, now < breakUntil - 2500 ? kCentreY + 300 : kCentreY);
      pilot.Throttle(10);
    } else if (target.shown) {
      int aimX = target.x, aimY = target.y;
      const bool lead = target.inView && LeadMark(aimX, aimY);
      pilot.Steer(aimX, aimY);
      if (std::getenv("VESK_PILOT_TRACE"))
        out << "trace " << now - start << " " << aimX << " " << aimY << " " << lead << " " << target.inView << " "
            << target.range << "\n";
      // Fire while the crosshair lies on the ship: a near one covers more
      // of the screen.
      const int off = std::abs(aimX - kCentreX) + std::abs(aimY - kCentreY);
      const bool onTarget = off < std::max(10, 5000 / std::max(target.range, 1));
      pilot.Fire(target.inView && target.range < 800 && onTarget);
      // Near, hold still and turn on it rather than ram it.
      pilot.Throttle(target.range > 900 ? 10 : target.range > 400 ? 7 : target.range > 250 ? 3 : 0);
      // A near target the nose cannot be brought onto (steeply above or
      // below) for seconds: break off and come round for another run, as a
      // player would.
      if (target.range < 400 && !onTarget) {
        if (stuckSince < 0) stuckSince = now;
        if (now - stuckSince > 3000) {
          breakUntil = now + 4500;
          stuckSince = -1;
          if (std::getenv("VESK_PILOT_TRACE")) out << "break " << now - start << "\n";
        }
      } else {
        stuckSince = -1;
      }
    } else {
      // No enemy shown: to the station, whose dock the talk waits at.
      pilot.Fire(false);
      Marker dock = NearestMarker("WaypointAHLayer");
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
  out << "end_kills " << labelText("EndKills") << "\n";
  std::_Exit(0);
}

std::string endLine(const std::string& folder) {
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/log.txt"))
    if (line.starts_with("scene.EndMission: ")) return line.substr(18);
  return "";
}

// The log's lines that start with one of the events, the first of each,
// in the order they came.
std::vector<std::string> eventsSeen(const std::string& folder, const std::vector<std::string>& events) {
  std::vector<std::string> seen;
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/log.txt"))
    for (const std::string& event : events)
      if (line.starts_with(event) && std::find(seen.begin(), seen.end(), event) == seen.end()) seen.push_back(event);
  return seen;
}

using Check = std::function<void(const vesk_test::ChildResults&, const std::string& folder)>;

// One game in a child; what the log says of its end, and the figures. The
// check reads the child's results before its folder goes.
std::string runGame(uint32_t seed, Goal goal, const Check& check = nullptr) {
  const vesk_test::ChildGameFolder child(kWidth, kHeight, "vesk pilot", [](const std::string& folder) {
    TConfigRecord config;
    ReadConfigFile(folder + "/config.bin", config);
    config.soundOn = 1;
    WriteConfigFile(folder + "/config.bin", config);
  });
  EXPECT_EXIT(play(child.path, seed, goal), ::testing::ExitedWithCode(0), "");
  const vesk_test::ChildResults results(child.path + "/" + kResultsFile);
  const std::string end = endLine(child.path);
  const float shots = results.Value("shots"), hits = results.Value("hits"), kills = results.Value("kills");
  std::printf(
      "seed %u, %s: %.0f s of game time, \"%s\"; %.0f shots, %.0f hits (%.0f%%), %.0f kills, %.1f hits a kill\n", seed,
      goal == Goal::kIdle ? "idle" : "flying", results.Value("game_ms") / 1000.0f, end.c_str(), shots, hits,
      shots > 0 ? 100.0f * hits / shots : 0.0f, kills, kills > 0 ? hits / kills : 0.0f);
  EXPECT_GE(results.Value("flying"), 0.0f) << "the run is in " << child.path;
  if (check) check(results, child.path);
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
  const std::string end =
      runGame(GetParam(), Goal::kWin, [](const vesk_test::ChildResults& results, const std::string& folder) {
        if (results.Value("won") != 1.0f) return;
        // The mission's steps in their order, every raider the player's kill.
        const std::vector<std::string> events{"loadScene: demo",
                                              "objective done: kill",
                                              "arena: every raider is down",
                                              "arena: docked",
                                              "arena: the second wave comes",
                                              "arena: the second wave attacks",
                                              "scene.EndMission: Mission accomplished"};
        EXPECT_EQ(eventsSeen(folder, events), events);
        EXPECT_EQ(results.Value("kills"), 6.0f);
        EXPECT_EQ(vesk_test::ReadLines(folder + "/" + kResultsFile).back(), "end_kills Raiders shot down: 6");
      });
  EXPECT_TRUE(end.starts_with("Mission accomplished")) << end;
}

INSTANTIATE_TEST_SUITE_P(Seeds, ScriptedPilot, ::testing::ValuesIn(seeds()));

// A raider shot down by the guns: counted, "TARGET DESTROYED" shown, the
// wreck's model stops, and once the kill has shown its selection, marker
// and message go, and T picks only the living.
TEST(ScriptedPilotFirstKill, TheWreckFightsNoMoreAndTPassesItBy) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  runGame(113, Goal::kFirstKill, [](const vesk_test::ChildResults& results, const std::string& folder) {
    EXPECT_GE(results.Value("kill_ms"), 0.0f) << "no raider shot down; the run is in " << folder;
    EXPECT_GT(results.Value("first_hits"), 0.0f);
    EXPECT_EQ(results.Value("first_kills"), 1.0f);
    EXPECT_EQ(results.Value("selected_was_wreck"), 1.0f) << "the kill was the pilot's target";
    EXPECT_EQ(results.Value("kill_message"), 1.0f) << "TARGET DESTROYED shows";
    EXPECT_EQ(results.Value("kill_open"), 1.0f) << "two raiders are still up";
    EXPECT_GE(results.Value("wreck_dummy"), 0.0f) << "the wreck's model goes on";
    EXPECT_GE(results.Value("wreck_unmarked"), 0.0f) << "the wreck keeps its marker";
    EXPECT_EQ(results.Value("kill_message_gone"), 0.0f) << "TARGET DESTROYED stays";
    EXPECT_EQ(results.Value("selection_cleared"), 1.0f) << "the wreck stays selected";
    EXPECT_EQ(results.Value("t_picks", 0), 0.0f) << "T picks the wreck";
    EXPECT_GT(results.Value("t_picks", 1), 0.0f) << "T picks no living raider";
  });
}

TEST(ScriptedPilotIdle, LosesTheShip) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  EXPECT_EQ(runGame(11, Goal::kIdle), "Mission failed: your ship is lost.");
}

}  // namespace
