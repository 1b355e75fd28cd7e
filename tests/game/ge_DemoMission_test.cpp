// The demo chapter's mission played by script in the program's own start-up
// without a display, in a child process on a copy of the game folder: the
// raiders are destroyed, the player's ship reaches the dock, the commander's
// dialog opens and its first answer sends the second wave, whose end is the
// mission's success; the ship lost or a friend destroyed is its failure.
// Each ends with its message and the menu; the battle theme plays while a
// wave is on. The second wave (an advanced fighter, a heavy ship and a
// support ship that mends the others) waits for a countdown. The HUD marks
// the dock with a waypoint and a rocket fired at the player's ship. The
// child writes what it saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/EngineObject.h"
#include "core/LuaMachine.h"
#include "game/ge_GameObject.h"
#include "game/ge_Item.h"
#include "game/ge_Player.h"
#include "game/ge_Rocket.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_Hud.h"
#include "interface/IE_HudMarkers.h"
#include "interface/IE_HudMoving.h"
#include "interface/IE_LabelNodes.h"
#include "interface/IE_Tools.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/TestSupport.h"

namespace {

const char* const kResultsFile = "mission_results.txt";

// Frames until the Lua condition holds or the frames run out; the frames
// it took, or -1.
int framesUntil(const std::string& condition, int most = 3000) {
  for (int frame = 0; frame < most; ++frame) {
    if (script_GetBool(condition)) return frame;
    gCore->Frame();
  }
  return script_GetBool(condition) ? most : -1;
}

TGameObject* ship(const std::string& id) {
  return dynamic_cast<TGameObject*>(gGameObjects->FindChild(id));
}

// The ship is destroyed as a hit of the destroyer destroys it.
void destroy(const std::string& id, TGameObject* destroyer) {
  TGameObject* target = ship(id);
  if (!target) return;
  target->OnDestroyed()->SetEventData(destroyer);
  target->OnDestroyed()->Event();
}

// The marker of that class in the HUD's layer whose object meets the test;
// nullptr while there is none.
template <typename Marker>
Marker* markerIn(const char* layerName, const std::function<bool(TBaseGameSceneObject*)>& wanted) {
  uint8_t fault = 0;
  TSimpleNode* layer = gDeskTop->ChildByName(fault, layerName, false);
  for (int32_t i = 0; layer && i < layer->GetChildCount(); ++i) {
    auto* marker = dynamic_cast<Marker*>(layer->GetChild(i));
    if (marker && marker->TrackedObject() && wanted(marker->TrackedObject())) return marker;
  }
  return nullptr;
}

// Frames until the marker is there or the frames run out: 1 when it came.
template <typename Marker>
int markerComes(const char* layerName, const std::function<bool(TBaseGameSceneObject*)>& wanted, int most) {
  for (int frame = 0; frame < most; ++frame) {
    if (markerIn<Marker>(layerName, wanted)) return 1;
    gCore->Frame();
  }
  return markerIn<Marker>(layerName, wanted) ? 1 : 0;
}

// The ship's launcher of rockets, nullptr without one.
TGameItem* rocketPodOf(TGameObject* ship) {
  auto* slots = ship ? dynamic_cast<IShipSlots*>(ship->FindChild("slots")) : nullptr;
  TGameItem* pod = nullptr;
  if (slots)
    slots->ForEachItem([&](TBaseGameObject* node) {
      auto* item = dynamic_cast<TGameItem*>(node);
      if (item && item->Group()->Value() == "rocket") pod = item;
    });
  return pod;
}

void fire(TGameEvent* event, TEngineObject* data) {
  if (!event) return;
  event->SetEventData(data);
  event->Event();
}

int exists(const std::string& id) {
  return script_GetBool("engine_IsVar('obj." + id + "') == 1") ? 1 : 0;
}

void startMission(std::ofstream& out) {
  gTiTools->maxLag = 50;
  // The end's message shows half a second, not four.
  gLuaMachine->RunCommand("scene.END_DELAY = 500 demo.WAVE2_COUNTDOWN = 1 scene.playIntro = false scene.NewGame()");
  out << "started " << framesUntil("scene.InGame() and scene.missionTick ~= nil", 200) << "\n";
  out << "objectives_open "
      << script_GetString("engine_IsVar('player.objectives.kill') + engine_IsVar('player.objectives.dock')") << "\n";
  out << "objective_texts "
      << script_GetBool(
             "objectives.text.kill == 'destroy the three raiders' and objectives.text.dock == 'dock at the "
             "station'")
      << "\n";
}

// The end screen stands alone: the HUD (its texts drawn over every panel)
// goes with it, and a page opened and closed meanwhile does not bring it back.
void endScreenAlone(std::ofstream& out) {
  out << "end_without_hud " << script_GetBool("get_visible('HUD') == 0");
  gLuaMachine->RunCommand("iPages.open = 'commander' iControls.WatchPages() iPages.open = nil iControls.WatchPages()");
  out << " " << script_GetBool("get_visible('HUD') == 0") << "\n";
}

// Back at the menu: the game is over and the menu shows.
void writeEnd(std::ofstream& out) {
  out << "at_menu " << framesUntil("not scene.InGame() and iRootMenu.shown == true") << "\n";
  out << "ship_gone " << (1 - exists("pship")) << "\n";
}

void playToSuccess(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 280, vesk_test::ChildDisplay::kNone);
  std::ofstream out(kResultsFile);
  out << std::unitbuf;  // a fault ends the process: what was seen stays
  startMission(out);
  out << "wave1_music " << framesUntil("music.battle == true", 200) << "\n";
  TGameObject* player = gPlayer->GetShip();
  for (const char* id : {"raider1", "raider2", "raider3"}) destroy(id, player);
  out << "kill_done " << framesUntil("engine_IsVar('player.objectives.kill') == 0", 200) << "\n";
  // A wreck fights no more, and its marker goes once the kill has shown.
  out << "wrecks_idle "
      << framesUntil(
             "engine_GetVar('obj.raider1.ai_model') == 'dummy' and "
             "engine_GetVar('obj.raider3.ai_model') == 'dummy'",
             20)
      << "\n";
  // The dock's waypoint shows the way there.
  TBaseGameObject* dock = gGameObjects->FindChild("dock");
  const auto isDock = [dock](TBaseGameSceneObject* object) { return dock && object == dock; };
  out << "dock_waypoint " << markerComes<TAHWaypoint>("WaypointAHLayer", isDock, 20) << "\n";
  gCore->SetFixedFrameTime(33.0f);  // the kill shows three seconds of game time
  out << "wrecks_unmarked " << framesUntil("iHud.tracked.raider1 == nil and iHud.tracked.raider3 == nil", 200) << "\n";
  gCore->SetFixedFrameTime(0.0f);
  out << "dialog_before_dock " << script_GetBool("iPages.open == 'commander'") << "\n";
  gLuaMachine->RunCommand(
      "engine_PhCommand('pship', 'teleport', '', tostring(engine_GetUniversalHelperHex('trigger:dock', "
      "locationHex('arena'))))");
  out << "dialog_open " << framesUntil("iPages.open == 'commander'", 200) << "\n";
  out << "dock_done " << (script_GetBool("engine_IsVar('player.objectives.dock') == 0") ? 1 : 0) << "\n";
  gDestroyManager->Process();
  out << "dock_waypoint_gone " << (markerIn<TAHWaypoint>("WaypointAHLayer", isDock) == nullptr) << "\n";
  out << "commander_speaks "
      << script_GetBool(
             "string.find(engine_GetDialog(0), 'NPCName=Commander Ilse Varga^', 1, true) ~= nil and "
             "string.find(engine_GetDialog(0), 'NPCCue=Good flying', 1, true) ~= nil")
      << "\n";
  out << "wave2_before_answer " << exists("raider4") + exists("raider5") + exists("raider6") << "\n";
  gLuaMachine->RunCommand("iCommander.Answer(1)");
  out << "wave2 " << exists("raider4") + exists("raider5") + exists("raider6") << "\n";
  // The game stands still while she talks; the player's last word ends it.
  out << "talk_pauses " << gDeskTop->IsPaused() << " "
      << script_GetBool("string.find(engine_GetDialog(0), '^Answer_1=Understood. On my way.^', 1, true) ~= nil")
      << "\n";
  gLuaMachine->RunCommand("iCommander.Answer(1)");
  out << "talk_ends " << script_GetBool("iPages.open == nil") << " " << gDeskTop->IsPaused() << "\n";
  out << "wave2_objective " << script_GetBool("engine_IsVar('player.objectives.wave2') == 1") << "\n";
  // They wait at their helpers while the countdown runs.
  gCore->Frame();
  TGameTimer* countdown = IE_Hud()->CountdownTimer();
  out << "countdown " << (countdown && countdown->GetVisible()) << " "
      << script_GetBool("engine_GetVar('obj.raider4.ai_model') == ''") << "\n";
  // Then each flies under its own model.
  out << "wave2_launched "
      << framesUntil(
             "engine_GetVar('obj.raider4.ai_model') == 'advanced' and "
             "engine_GetVar('obj.raider5.ai_model') == 'heavy' and "
             "engine_GetVar('obj.raider6.ai_model') == 'core'",
             400)
      << "\n";
  out << "wave2_music " << framesUntil("music.battle == true", 200) << "\n";
  // The support ship's sessions reach its allies: each strengthens them
  // (once) and mends them (the player's ship holds out meanwhile).
  gLuaMachine->RunCommand(
      "engine_SetVar('obj.pship.param.durability.max', '1000000') "
      "engine_SetVar('obj.pship.param.durability.cur', '1000000')");
  out << "repaired " << framesUntil("tonumber(engine_GetVar('obj.raider4.param.defencefactor.cur')) > 100", 1500)
      << "\n";
  // A rocket the gunship fires at the player's ship is marked in the
  // enemies' layer: its rocket pod fires as its model fires it in range.
  const auto atPlayer = [player](TBaseGameSceneObject* object) {
    auto* rocket = dynamic_cast<TGameObjectRocket*>(object);
    return rocket && rocket->GetTarget() == player;
  };
  TGameItem* pod = rocketPodOf(ship("raider5"));
  if (pod) {
    if (auto* link = dynamic_cast<TGameObjectFreeLink*>(ship("raider5")->FindChild("rocketTarget")))
      link->setValue(player);
    fire(pod->Event("onEnable"), nullptr);
    fire(pod->Event("onStartUse"), player);
  }
  gCore->SetFixedFrameTime(33.0f);
  out << "rocket_marked " << (pod != nullptr) << " " << markerComes<TRocketHelper>("EnemyAHLayer", atPlayer, 200)
      << "\n";
  gCore->SetFixedFrameTime(0.0f);
  if (pod) fire(pod->Event("onEndUse"), player);
  out << "over_before_wave2_down " << script_GetBool("scene.endAt ~= nil") << "\n";
  // The support ship shot down on its way to the next session (8 s of
  // rest after one, then up to 3 s of flight): its wreck keeps no queued
  // step of the session, which its empty model could not take. (Its
  // wreck's blast would take the others' shields and armour: they hold.)
  gLuaMachine->RunCommand(
      "for _, id in ipairs({'raider4', 'raider5'}) do for _, end_ in ipairs({'max', 'cur'}) do "
      "engine_SetVar('obj.' .. id .. '.param.durability.' .. end_, '1000000') end end");
  gCore->SetFixedFrameTime(50.0f);  // the longest step the game takes
  for (int frame = 0; frame < 190; ++frame) gCore->Frame();
  destroy("raider6", player);
  for (int frame = 0; frame < 70; ++frame) gCore->Frame();
  gCore->SetFixedFrameTime(0.0f);
  out << "support_wreck_quiet " << script_GetBool("engine_GetVar('obj.raider6.ai_model') == 'dummy'") << "\n";
  for (const char* id : {"raider4", "raider5"}) destroy(id, player);
  out << "end_screen " << framesUntil("scene.endAt ~= nil and get_visible('EndScreen') == 1", 200) << "\n";
  const auto text = [](const char* name) {
    uint8_t fault = 0;
    auto* label = dynamic_cast<TLabelNode*>(gDeskTop->GetChild(fault, name, false));
    return label ? label->GetText() : std::string();
  };
  out << "end_texts "
      << (text("EndResult") == "Mission accomplished" && text("EndKills") == "Raiders shot down: 6" &&
          text("EndTime").starts_with("Flight time: ") &&
          script_GetBool("engine_IsVar('player.objectives.wave2') == 0"))
      << "\n";
  endScreenAlone(out);
  writeEnd(out);
  // The menu without a game: the backdrop fight again, no Save nor Commander.
  out << "backdrop " << framesUntil("skirmish.running == true and engine_IsVar('obj.station') == 1", 20) << "\n";
  out << "menu_without_game " << script_GetBool("get_visible('MenuSave') == 0 and get_visible('MenuButton4') == 0")
      << "\n";
  out.close();  // the shutdown ends the process
  gCore->Shutdown();
}

// A mission lost: the case's blow, then the way back to the menu.
void playToFailure(const std::string& gameFolder, const std::function<void()>& blow) {
  vesk_test::StartChildProgram(gameFolder, 280, vesk_test::ChildDisplay::kNone);
  std::ofstream out(kResultsFile);
  out << std::unitbuf;  // a fault ends the process: what was seen stays
  startMission(out);
  blow();
  // A game saved while its end shows would end again as soon as it is loaded.
  out << "ending " << framesUntil("scene.endAt ~= nil", 100) << "\n";
  gLuaMachine->RunCommand("scene.Save()");
  endScreenAlone(out);
  writeEnd(out);
  out.close();
  gCore->Shutdown();
}

std::vector<std::string> logLines(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/log.txt"))
    if (line.starts_with(prefix)) found.push_back(line);
  return found;
}

void expectEndScreenAlone(const vesk_test::ChildResults& results) {
  EXPECT_EQ(results.Value("end_without_hud", 0), 1.0f) << "the HUD shows through the end screen";
  EXPECT_EQ(results.Value("end_without_hud", 1), 1.0f) << "a page closed brings the HUD back over it";
}

void expectCleanErrorLog(const std::string& folder) {
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    EXPECT_TRUE(line == "Sound is disable" || line.starts_with("gGameLinks.")) << line;
}

TEST(DemoMission, RaidersDockDialogAndSecondWaveEndInSuccessAtTheMenu) {
  const vesk_test::ChildGameFolder child(640, 480, "vesk demo mission");
  const std::string& folder = child.path;
  EXPECT_EXIT(playToSuccess(folder), ::testing::ExitedWithCode(0), "");
  const vesk_test::ChildResults results(folder + "/" + kResultsFile);
  auto value = [&](const std::string& name) { return results.Value(name); };
  EXPECT_GE(value("started"), 0.0f) << "the run is in " << folder;
  EXPECT_EQ(value("objectives_open"), 2.0f);
  EXPECT_EQ(value("objective_texts"), 1.0f);
  EXPECT_GE(value("wave1_music"), 0.0f) << "the battle theme plays while the first wave is on";
  EXPECT_GE(value("kill_done"), 0.0f) << "the three raiders down complete their objective";
  EXPECT_GE(value("wrecks_idle"), 0.0f) << "a shot-down raider's AI goes on";
  EXPECT_GE(value("wrecks_unmarked"), 0.0f) << "a shot-down raider keeps its marker";
  EXPECT_EQ(value("dock_waypoint"), 1.0f) << "the dock has a waypoint once the raiders are down";
  EXPECT_EQ(value("dock_waypoint_gone"), 1.0f) << "and it goes once the ship docked";
  EXPECT_EQ(value("dialog_before_dock"), 0.0f);
  EXPECT_GE(value("dialog_open"), 0.0f) << "the dock trigger opens the commander's dialog";
  EXPECT_EQ(value("dock_done"), 1.0f);
  EXPECT_EQ(value("commander_speaks"), 1.0f);
  EXPECT_EQ(value("wave2_before_answer"), 0.0f);
  EXPECT_EQ(value("wave2"), 3.0f) << "the first answer sends the second wave";
  EXPECT_EQ(value("talk_pauses"), 1.0f) << "the game stands still while the page shows";
  EXPECT_EQ(results.Value("talk_pauses", 1), 1.0f) << "the talk ends on the player's English word";
  EXPECT_EQ(value("talk_ends"), 1.0f);
  EXPECT_EQ(results.Value("talk_ends", 1), 0.0f) << "and the game goes on after it";
  EXPECT_EQ(value("wave2_objective"), 1.0f) << "the second wave has its objective";
  EXPECT_EQ(results.Value("countdown", 0), 1.0f) << "its arrival counts down";
  EXPECT_EQ(results.Value("countdown", 1), 1.0f) << "and it waits for the countdown";
  EXPECT_GE(value("wave2_launched"), 0.0f) << "an advanced fighter, a heavy ship and a support ship";
  EXPECT_GE(value("repaired"), 0.0f) << "the support ship mends its allies";
  EXPECT_EQ(results.Value("rocket_marked", 0), 1.0f) << "the gunship carries rockets";
  EXPECT_EQ(results.Value("rocket_marked", 1), 1.0f) << "a rocket at the player's ship has its marker";
  EXPECT_GE(value("wave2_music"), 0.0f) << "the battle theme plays while the second wave is on";
  EXPECT_EQ(value("over_before_wave2_down"), 0.0f) << "both objectives done, the mission waits for the second wave";
  EXPECT_EQ(value("support_wreck_quiet"), 1.0f) << "the support ship's wreck stops the game";
  EXPECT_GE(value("end_screen"), 0.0f);
  EXPECT_EQ(value("end_texts"), 1.0f);
  expectEndScreenAlone(results);
  EXPECT_GE(value("at_menu"), 0.0f);
  EXPECT_EQ(value("ship_gone"), 1.0f);
  EXPECT_GE(value("backdrop"), 0.0f) << "the backdrop fight comes back behind the menu";
  EXPECT_EQ(value("menu_without_game"), 1.0f) << "Save and Commander stand on the menu without a game";
  EXPECT_EQ(logLines(folder, "scene.EndMission: "),
            std::vector<std::string>{"scene.EndMission: Mission accomplished: the station is safe."});
  // The battle theme plays while a wave is on, the menu's theme between and after.
  EXPECT_EQ(logLines(folder, "music: "), (std::vector<std::string>{"music: battle theme", "music: menu theme",
                                                                   "music: battle theme", "music: menu theme"}));
  expectCleanErrorLog(folder);
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

struct FailureCase {
  const char* name;
  std::function<void()> blow;
  const char* message;
};

class DemoMissionFailure : public ::testing::TestWithParam<FailureCase> {};

// Each case in a test of its own: a child runs its test's lines again up to
// its own statement.
TEST_P(DemoMissionFailure, EndsWithItsMessageAtTheMenu) {
  const FailureCase& each = GetParam();
  const vesk_test::ChildGameFolder child(640, 480, std::string("vesk demo failure ") + each.name);
  const std::string& folder = child.path;
  EXPECT_EXIT(playToFailure(folder, each.blow), ::testing::ExitedWithCode(0), "");
  const vesk_test::ChildResults results(folder + "/" + kResultsFile);
  EXPECT_GE(results.Value("started"), 0.0f) << "the run is in " << folder;
  EXPECT_EQ(results.Value("objectives_open"), 2.0f);
  EXPECT_GE(results.Value("at_menu"), 0.0f);
  EXPECT_EQ(results.Value("ship_gone"), 1.0f);
  EXPECT_EQ(logLines(folder, "scene.EndMission: "),
            std::vector<std::string>{std::string("scene.EndMission: ") + each.message});
  EXPECT_GE(results.Value("ending"), 0.0f);
  expectEndScreenAlone(results);
  if (std::string(each.name) == "ShipLost") {
    EXPECT_EQ(logLines(folder, "cockpit view "), std::vector<std::string>{"cockpit view 1"});
  }
  EXPECT_EQ(logLines(folder, "scene.Save: "),
            std::vector<std::string>{"scene.Save: the mission is over, nothing to save"});
  expectCleanErrorLog(folder);
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Blows, DemoMissionFailure,
    ::testing::Values(FailureCase{"ShipLost",
                                  [] {
                                    // Lost in the cockpit view, which ends with the game.
                                    gLuaMachine->RunCommand(
                                        "iControls.Cockpit() log('cockpit view ' .. "
                                        "engine_GetVar('player.isCockpitMode'))");
                                    destroy("pship", ship("raider1"));
                                  },
                                  "Mission failed: your ship is lost."},
                      FailureCase{"FriendDestroyed",
                                  [] {
                                    gLuaMachine->RunCommand(
                                        "CreateObj({id = 'friend', objdesc = 'skirmish_wing', max_name = "
                                        "'mission:start', location = 'arena'})");
                                    framesUntil("engine_GetVar('obj.friend.hex') ~= '0'", 50);  // its unit stands
                                    destroy("friend", gPlayer->GetShip());
                                  },
                                  "Mission failed: you destroyed a friendly ship."}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
