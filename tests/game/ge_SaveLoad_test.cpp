// A saved game comes back whole in a fresh process: the program's own
// start-up on a copy of the game folder (null device) makes a New Game and
// ends unsaved; the next process's Continue starts the chapter, then a New
// Game lets its opening shot hand over to the ship, damages the player's
// ship with a lasting damage, counts a kill, saves and dumps "player", the
// ship and "items"; a second process loads the profile and its save and
// dumps the same before its next frame, then the slots' order, the game
// clock, the raiders down and the HUD's markers once the game runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "camera/CE_CameraPlayer.h"
#include "camera/CE_GameCamera.h"
#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "game/ge_GameObject.h"
#include "game/ge_Item.h"
#include "game/ge_Player.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_HudMarkers.h"
#include "interface/IE_Tools.h"
#include "render/RE_BaseRenderUnit.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/TestSupport.h"

namespace {

// Every leaf of a Lua table as "path=value", sorted.
const char* const kDumpFunction = R"(
function saveLoadDump(value, path, lines)
  if type(value) ~= "table" then
    table.insert(lines, path .. "=" .. tostring(value))
    return
  end
  for key, child in pairs(value) do
    saveLoadDump(child, path .. "[" .. string.format("%q", tostring(key)) .. "]", lines)
  end
end
function saveLoadDumpText(names)
  local lines = {}
  for _, name in ipairs(names) do
    saveLoadDump(_G[name], name, lines)
  end
  table.sort(lines)
  return table.concat(lines, "\n")
end
)";

// "player", the player's ship and the items a save holds (the ship's and
// those of no ship) as sorted lines.
void writeDump(const std::string& file) {
  gLuaMachine->RunCommand(kDumpFunction);
  TGameObject* ship = gPlayer->GetShip();
  gPlayer->UpdateToScript("dump_player");
  if (ship) ship->UpdateToScript("dump_ship");
  gLuaMachine->RunCommand("dump_items = {}");
  for (TBaseGameObject* node : ItemsTable()->Children()) {
    auto* item = dynamic_cast<TGameItem*>(node);
    if (item && (!item->ParentShip() || item->ParentShip() == ship))
      item->UpdateToScript("dump_items[" + LuaQuote(item->Name()) + "]");
  }
  std::ofstream(file) << "ship " << (ship ? ship->Name() : std::string("none")) << "\n"
                      << script_GetString("saveLoadDumpText({'dump_player', 'dump_ship', 'dump_items'})") << "\n";
}

void frames(int count) {
  for (int frame = 0; frame < count; ++frame) gCore->Frame();
}

// Frames until the Lua condition holds, at most the given number.
void framesUntil(const std::string& condition, int most) {
  for (int frame = 0; frame < most && !script_GetBool(condition); ++frame) gCore->Frame();
}

// The commander's talk holds the game while it shows; the markers of a
// loaded game come with the game's ticks, so the game runs beside the talk.
void runGameTimeBesideTheTalk(int ms) {
  const std::string until = "gameTime >= " + std::to_string(std::stoi(script_GetString("gameTime")) + ms);
  for (int frame = 0; frame < 2000 && !script_GetBool(until); ++frame) {
    gDeskTop->SetPause(false);  // a talk the load brings back holds it again
    gCore->Frame();
  }
}

// What a load must bring back besides the trees: the slots in their order
// (the weapons panel's columns follow it), the game clock, and the HUD's
// frames of the chapter's station and raiders.
void writeGameState(const std::string& file) {
  const std::string ship = gPlayer->GetShip() ? gPlayer->GetShip()->Name() : std::string("none");
  std::ofstream out(file);
  out << "slots " << script_GetString("(string.gsub(engine_GetTable('obj." + ship + ".slots'), '%s', ''))") << "\n";
  out << "clock " << script_GetString("engine_Serv('MISSIONTIMER', 'GET')") << "\n";
  out << "talk " << script_GetString("iPages.open == 'commander' and engine_GetDialog(0) or 'closed'") << "\n";
  out << "wave2 " << script_GetString("engine_IsVar('obj.raider4') + engine_IsVar('obj.raider5')") << "\n";
  out << "raiders "
      << script_GetString(
             "(alive('raider1') and 1 or 0) + (alive('raider2') and 2 or 0) + "
             "(alive('raider3') and 4 or 0)")
      << "\n";
  for (const char* id : {"arena_station", "raider2"}) {
    uint8_t fault = 0;
    auto* marker = dynamic_cast<TAHSelector*>(gDeskTop->ChildByName(fault, id, false));
    out << "marker_" << id << " "
        << (marker && marker->TrackedObject() && marker->TrackedObject() == gGameObjects->FindChild(id)) << " "
        << script_GetString("tostring(iHud.tracked['" + std::string(id) + "'])") << "\n";
  }
}

const char* const kAliveFunction =
    "function alive(id) return engine_IsVar('obj.' .. id) == 1 and engine_GetVar('obj.' .. id .. '.isDestroyed') "
    "== '0' end";

// New Game, and the program ends before a save.
void newGameOnly(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240, vesk_test::ChildDisplay::kNone);
  gTiTools->maxLag = 50;
  gLuaMachine->RunCommand("scene.NewGame()");
  framesUntil("scene.InGame()", 3000);
  gCore->Shutdown();
}

void playAndSave(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240, vesk_test::ChildDisplay::kNone);
  gTiTools->maxLag = 50;
  gLuaMachine->RunCommand(kAliveFunction);
  // Continue finds New Game's save, taken before its chapter loaded: the
  // chapter starts.
  gLuaMachine->RunCommand("scene.Continue()");
  framesUntil("scene.InGame() and iControls.flying", 3000);
  std::ofstream("continued.txt") << "raiders "
                                 << script_GetString(
                                        "(alive('raider1') and 1 or 0) + "
                                        "(alive('raider2') and 2 or 0) + (alive('raider3') and 4 or 0)")
                                 << "\nobjectives "
                                 << script_GetString(
                                        "engine_IsVar('player.objectives.kill') + "
                                        "engine_IsVar('player.objectives.dock')")
                                 << "\n";
  gLuaMachine->RunCommand("scene.NewGame()");
  framesUntil("scene.InIntro()", 3000);
  // The opening shot runs out by itself and hands over to the ship.
  framesUntil("scene.InGame() and not scene.InIntro() and iControls.flying", 3000);
  TGameObject* ship = gPlayer->GetShip();
  if (!ship) {
    gCore->Shutdown();
    return;
  }
  D3DXVECTOR3 eye(0, 0, 0);
  D3DXMATRIX world;
  gGameCamera->GetPosition(eye);
  ship->GetBRU()->GetWorldMatrix(world);
  const D3DXVECTOR3 toShip = D3DXVECTOR3(world._41, world._42, world._43) - eye;
  std::ofstream("intro.txt") << "intro " << gCameraPlayer->Playing() << " " << Vec3Length(toShip) << "\n";
  gLuaMachine->RunCommand("engine_Serv('MISSIONTIMER', 'SET', '300')");
  // A lasting damage runs on the ship while it is saved; the hull is down.
  gLuaMachine->RunCommand("AddDamage('obj." + ship->Name() + ".effects', 'nano')");
  ship->SetCur("durability", ship->Param("durability")->Max()->Value() * 0.6f);
  // The player's ship destroys a raider: a kill of an enemy is counted.
  if (auto* raider = dynamic_cast<TGameObject*>(gGameObjects->FindChild("raider1"))) {
    raider->OnDestroyed()->SetEventData(ship);
    raider->OnDestroyed()->Event();
  }
  frames(5);
  frames(10);  // the markers come
  // The ship reaches the dock: the commander's talk is open as the game is
  // saved.
  gLuaMachine->RunCommand("loc.arena_docked()");
  writeGameState("state_saved.txt");
  gLuaMachine->RunCommand("scene.Save()");
  writeDump("dump_saved.txt");
  gCore->Shutdown();
}

void continueSaved(const std::string& gameFolder) {
  vesk_test::StartChildProgram(gameFolder, 240, vesk_test::ChildDisplay::kNone);
  gTiTools->maxLag = 50;
  gLuaMachine->RunCommand(kAliveFunction);
  gLuaMachine->RunCommand("scene.Continue()");
  writeDump("dump_loaded.txt");
  // What the next frames link: the slots take their items, and the
  // location's load gives the steering back.
  for (int frame = 0; frame < 3; ++frame) gCore->Frame();
  writeDump("dump_linked.txt");
  // The items come back into their slots without charging the ship again.
  if (TGameObject* ship = gPlayer->GetShip()) {
    std::ofstream out("linked.txt");
    out << "capacity " << ship->Cur("capacity") << "\npower " << ship->Cur("power") << "\n";
    out.close();  // the shutdown ends the process
  }
  runGameTimeBesideTheTalk(600);
  writeGameState("state_loaded.txt");
  // Esc cuts the talk short; the second wave comes as an answer sends it.
  gLuaMachine->RunCommand("iPages.Escape()");
  std::ofstream("talk_closed.txt") << "wave2 "
                                   << script_GetString("engine_IsVar('obj.raider4') + engine_IsVar('obj.raider5')")
                                   << "\n";
  // Load over the running game: the old game's objects make way for the
  // save's.
  gLuaMachine->RunCommand("scene.LoadSave(engine_GetVar('playerSettings.curSave'))");
  runGameTimeBesideTheTalk(600);
  writeGameState("state_reloaded.txt");
  // The rest of the first wave down and the talk cut short: a game saved
  // with both objectives done and the second wave out loads with the first
  // wave gone, the objectives done and the second wave back.
  for (const char* id : {"raider2", "raider3"})
    if (auto* raider = dynamic_cast<TGameObject*>(gGameObjects->FindChild(id))) {
      raider->OnDestroyed()->SetEventData(gPlayer->GetShip());
      raider->OnDestroyed()->Event();
    }
  runGameTimeBesideTheTalk(300);
  gLuaMachine->RunCommand("iPages.Escape()");
  framesUntil("engine_IsVar('obj.raider4') + engine_IsVar('obj.raider5') == 2", 100);
  gLuaMachine->RunCommand("scene.Save()");
  gLuaMachine->RunCommand("scene.LoadSave(engine_GetVar('playerSettings.curSave'))");
  runGameTimeBesideTheTalk(600);
  writeGameState("state_wave2.txt");
  std::ofstream("objectives_wave2.txt")
      << "objectives "
      << script_GetString("engine_IsVar('player.objectives.kill') + engine_IsVar('player.objectives.dock')") << "\n";
  gCore->Shutdown();
}

std::vector<std::string> errorLines(const std::string& folder) {
  std::vector<std::string> unexpected;
  for (const std::string& line : vesk_test::ReadLines(folder + "/logs/errlog.txt"))
    if (line != "Sound is disable" && line.rfind("gGameLinks.", 0) != 0) unexpected.push_back(line);
  return unexpected;
}

// Handle values differ between processes and are left out. A load
// restores most lines by itself; what the next frames link (items to their
// slots and ship, the steering given back by the location's load) is
// compared after those frames.
std::vector<std::string> comparable(const std::vector<std::string>& lines, bool linkedLater) {
  static const char* const kLater[] = {"[\"parentShip\"]=", "[\"selfShipControl\"]="};
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    const size_t equals = line.find('=');
    const std::string path = line.substr(0, equals);
    const bool handle = path.ends_with("Link\"]") || path.ends_with("hex\"]") || path.ends_with("Hex\"]");
    const bool later = (line.starts_with("dump_ship[\"slots\"]") && path.ends_with("[\"item\"]")) ||
                       std::any_of(std::begin(kLater), std::end(kLater),
                                   [&](const char* key) { return line.find(key) != std::string::npos; });
    if (!handle && later == linkedLater) kept.push_back(line);
  }
  return kept;
}

TEST(SaveLoad, AFreshProcessContinuesTheSavedGameWithEqualTrees) {
  const vesk_test::ChildGameFolder child(640, 480, "vesk save load");
  const std::string& folder = child.path;
  EXPECT_EXIT(newGameOnly(folder), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(playAndSave(folder), ::testing::ExitedWithCode(0), "");
  const vesk_test::ChildResults continued(folder + "/continued.txt");
  EXPECT_EQ(continued.Value("raiders"), 7.0f) << "Continue without a save starts the chapter";
  EXPECT_EQ(continued.Value("objectives"), 2.0f);
  EXPECT_EQ(errorLines(folder), std::vector<std::string>{}) << "the first run is in " << folder;
  // The second child runs the test's lines up to its own statement again,
  // where the first run's log is already moved: no throw there.
  std::error_code moved;
  std::filesystem::rename(folder + "/logs/errlog.txt", folder + "/errlog_saved.txt", moved);
  EXPECT_EXIT(continueSaved(folder), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(errorLines(folder), std::vector<std::string>{});

  const std::vector<std::string> savedLines = vesk_test::ReadLines(folder + "/dump_saved.txt");
  const std::vector<std::string> saved = comparable(savedLines, false);
  const std::vector<std::string> loaded = comparable(vesk_test::ReadLines(folder + "/dump_loaded.txt"), false);
  ASSERT_GT(saved.size(), 100u) << "the run is in " << folder;
  EXPECT_EQ(saved.front(), "ship pship");
  auto has = [&](const std::string& text) {
    return std::any_of(saved.begin(), saved.end(),
                       [&](const std::string& line) { return line.find(text) != line.npos; });
  };
  EXPECT_TRUE(has("[\"effects\"][\"nano\"]")) << "the lasting damage runs on the saved ship";
  EXPECT_TRUE(has("[\"destroyedEnemyCounter\"]=1") || has("[\"destroyedEnemyes\"]")) << "a kill is counted";
  // Line by line, so a difference names its path.
  for (size_t i = 0; i < std::max(saved.size(), loaded.size()); ++i) {
    const std::string before = i < saved.size() ? saved[i] : "(none)";
    const std::string after = i < loaded.size() ? loaded[i] : "(none)";
    ASSERT_EQ(before, after) << "line " << i << " of " << folder << "/dump_*.txt";
  }
  const std::vector<std::string> savedLinks = comparable(savedLines, true);
  EXPECT_GE(savedLinks.size(), 12u) << "slots and their items' ship, the steering";
  EXPECT_EQ(savedLinks, comparable(vesk_test::ReadLines(folder + "/dump_linked.txt"), true));
  const vesk_test::ChildResults linked(folder + "/linked.txt");
  auto savedValue = [&](const std::string& path) {
    for (const std::string& line : saved)
      if (line.starts_with(path + "=")) return std::stof(line.substr(path.size() + 1));
    ADD_FAILURE() << path << " is not in the saved dump";
    return 0.0f;
  };
  const float capacity = savedValue("dump_ship[\"param\"][\"capacity\"][\"cur\"]");
  EXPECT_GT(capacity, 0.0f) << "the items' mass";
  EXPECT_FLOAT_EQ(linked.Value("capacity"), capacity);
  // Power only regenerates over the three frames.
  EXPECT_GE(linked.Value("power"), savedValue("dump_ship[\"param\"][\"power\"][\"cur\"]"));
  const vesk_test::ChildResults intro(folder + "/intro.txt");
  EXPECT_EQ(intro.Value("intro"), 0.0f) << "the opening shot ends by itself";
  EXPECT_LT(intro.Value("intro", 1), 200.0f) << "the game camera hangs behind the ship";
  const std::vector<std::string> stateSaved = vesk_test::ReadLines(folder + "/state_saved.txt");
  const std::vector<std::string> stateLoaded = vesk_test::ReadLines(folder + "/state_loaded.txt");
  ASSERT_EQ(stateSaved.size(), 7u) << "the run is in " << folder;
  ASSERT_EQ(stateLoaded.size(), 7u);
  EXPECT_EQ(stateSaved[4], "raiders 6") << "raider1 is down";
  EXPECT_EQ(stateLoaded[4], stateSaved[4]) << "it stays down";
  EXPECT_EQ(stateLoaded[0], stateSaved[0]) << "the slots in their order";
  EXPECT_TRUE(stateSaved[2].starts_with("talk NPCName=Commander Ilse Varga^")) << stateSaved[2];
  EXPECT_EQ(stateLoaded[2], stateSaved[2]) << "the talk stands at the same line";
  EXPECT_EQ(stateSaved[3], "wave2 0");
  EXPECT_EQ(stateLoaded[3], "wave2 0") << "the second wave waits for the talk";
  EXPECT_EQ(vesk_test::ReadLines(folder + "/talk_closed.txt"), std::vector<std::string>{"wave2 2"});
  EXPECT_EQ(stateSaved[5], "marker_arena_station 1 FRIEND");
  EXPECT_EQ(stateSaved[6], "marker_raider2 1 ENEMY");
  EXPECT_EQ(stateLoaded[5], stateSaved[5]);
  EXPECT_EQ(stateLoaded[6], stateSaved[6]);
  const std::vector<std::string> stateReloaded = vesk_test::ReadLines(folder + "/state_reloaded.txt");
  ASSERT_EQ(stateReloaded.size(), 7u);
  for (size_t line : {0, 2, 3, 4, 5, 6})
    EXPECT_EQ(stateReloaded[line], stateLoaded[line]) << "a load over a running game";
  const std::vector<std::string> stateWave2 = vesk_test::ReadLines(folder + "/state_wave2.txt");
  ASSERT_EQ(stateWave2.size(), 7u);
  EXPECT_EQ(stateWave2[2], "talk closed");
  EXPECT_EQ(stateWave2[3], "wave2 2") << "the second wave, out when saved, is back";
  EXPECT_EQ(stateWave2[4], "raiders 0") << "the first wave, down when saved, stays down";
  EXPECT_EQ(vesk_test::ReadLines(folder + "/objectives_wave2.txt"), std::vector<std::string>{"objectives 0"})
      << "both objectives stay done";
  const vesk_test::ChildResults clockSaved(folder + "/state_saved.txt");
  const vesk_test::ChildResults clockLoaded(folder + "/state_loaded.txt");
  EXPECT_GE(clockSaved.Value("clock"), 300.0f);
  EXPECT_NEAR(clockLoaded.Value("clock"), clockSaved.Value("clock"), 2.0f) << "the game clock goes on from the save";
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
