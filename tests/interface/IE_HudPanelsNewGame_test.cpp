// The flight panels in the program's own start-up without a display, in a
// child process on a copy of the game folder: after New Game the weapons
// panel shows the demo fighter's weapons from hud_controls.lua's places and
// their names, the status engine its shield, armour and hull, the tactical
// map the arena's minimap with the player's mark, the lights a new
// objective, the lists the raiders; T makes the player's selection, which
// fills the target panel; each marker bar shows its own statistic, the mine
// laid has its marker, E uses the repair kit and V's function turns the
// cockpit view on and off. The child writes what the panels show; the
// parent reads it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/Core.h"
#include "core/LuaMachine.h"
#include "game/ge_Player.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_EngineServ.h"
#include "interface/IE_GunController.h"
#include "interface/IE_Hud.h"
#include "interface/IE_HudBars.h"
#include "interface/IE_HudIndicators.h"
#include "interface/IE_HudLists.h"
#include "interface/IE_HudMap.h"
#include "interface/IE_HudMarkers.h"
#include "interface/IE_StatusEngine.h"
#include "interface/IE_Tools.h"
#include "render/RE_BaseRenderUnit.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GameFolder.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/TestSupport.h"

namespace {

using vesk_test::LuaText;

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
  // The names on the weapons' places and the usable item's.
  for (int i = 0; i < guns->GunCount(); ++i)
    out << "gun_name" << i << " " << node("Gun_" + std::to_string(i))->GetText() << "\n";
  for (int i = 0; i < guns->RocketCount(); ++i)
    out << "rocket_name" << i << " " << node("Rocket_" + std::to_string(i))->GetText() << "\n";
  out << "item_name " << node("LItems_1")->GetText() << "\n";

  // The links the HUD's upload sets: the map the minimap goes to, the
  // lights the mission list turns on.
  TMap* map = IE_Hud()->Map();
  out << "map_bound " << (map && TMap::Bound() == map) << " " << (TIndicator::Array() == IE_Hud()->IndicatorArray())
      << "\n";
  out << "minimap " << (map && map->GetTacticMap() ? map->GetTacticMap()->GetImage() : std::string("none")) << "\n";
  out << "map_scale " << (map ? map->GetScale() * 25.0f : 0.0f) << "\n";
  auto* mark = dynamic_cast<TMapNode*>(node("MapMark_player"));
  TBaseRenderUnit* shipUnit = gPlayer->GetShip() ? gPlayer->GetShip()->GetBRU() : nullptr;
  if (mark && map && shipUnit) {
    D3DXVECTOR3 position;
    shipUnit->GetPosition(position);
    int32_t x = 0;
    int32_t y = 0;
    map->ToMap(position.x, position.y, x, y);
    out << "map_player " << (mark->GetBound() && mark->GetBound()->GetSelf() == gPlayer->GetShip()) << " "
        << (mark->GetLeft() == x && mark->GetTop() == -y) << " " << (mark->GetParent() == map) << "\n";
  }
  out << "map_marks " << (node("MapMark_raider1") != nullptr) << " " << (node("MapMark_arena_station") != nullptr)
      << "\n";
  out << "new_mission_light " << node("itNewMission")->GetVisible() << "\n";
  auto entries = [](const std::string& name) {
    uint8_t fault = 0;
    auto* list = dynamic_cast<TListNode*>(gDeskTop->ChildByName(fault, name, false));
    return list ? static_cast<int>(list->Entries().size()) : -1;
  };
  out << "lists " << entries("TargetList") << " " << entries("FriendList") << "\n";
  // Each stacked list's last entry ends above the list below it.
  auto gap = [](const std::string& upper, const std::string& lower) {
    uint8_t fault = 0;
    auto* above = dynamic_cast<TListNode*>(gDeskTop->ChildByName(fault, upper, false));
    auto* below = dynamic_cast<TListNode*>(gDeskTop->ChildByName(fault, lower, false));
    if (!above || !below || above->Entries().empty() || below->Entries().empty()) return -100;
    return below->Entries().front()->GetAbsoluteRect().top - above->Entries().back()->GetAbsoluteRect().bottom;
  };
  out << "list_gaps " << gap("FriendList", "TargetList") << " " << gap("TargetList", "MissionList") << "\n";

  // A target ship fills the target panel, and the player's selection follows.
  gLuaMachine->RunCommand("engine_Serv('TARGET', 'NEXTENEMY')");
  for (int frame = 0; frame < 3; ++frame) gCore->Frame();
  TBaseGameObject* target = gPlayer->SelectedObject();
  out << "target " << (target != nullptr) << " " << node("EnemyShipInfo")->GetVisible() << " "
      << !node("ShipName")->GetText().empty() << " " << !node("RangeValue")->GetText().empty() << "\n";
  out << "selection " << (target && target == gPlayer->Selected()->getValue()) << " "
      << (target && LuaText("player.selected") == target->Name()) << " "
      << (target && gPlayer->getPShipTarget() == target) << "\n";
  // The target list's next entry becomes the selection.
  gLuaMachine->RunCommand("engine_Desktop('TargetList::SELECTNEXT')");
  gCore->Frame();
  out << "select_next " << (gPlayer->SelectedObject() && gPlayer->SelectedObject() != target) << " "
      << (gPlayer->SelectedObject() && LuaText("player.selected") == gPlayer->SelectedObject()->Name()) << "\n";

  // Each bar of a marker shows its own statistic: the shield gone, the hull whole.
  gLuaMachine->RunCommand(
      "engine_Serv('TARGET', 'SETID', 'raider1') engine_SetVar('obj.raider1.param.shield.speed', '0') "
      "engine_SetVar('obj.raider1.param.shield.cur', '0')");
  for (int frame = 0; frame < 3; ++frame) gCore->Frame();
  if (TSimpleNode* marker = node("raider1")) {
    uint8_t fault = 0;
    auto bar = [&](const char* name) {
      auto* found = dynamic_cast<TActiveHelperBar*>(marker->ChildByName(fault, name, true));
      return found ? found->GetBarValue() : -1.0f;
    };
    out << "bars " << bar("Shield") << " " << bar("Durability") << " " << bar("Armor") << "\n";
  }

  // Speed matching follows a selected ship only: a mine of the player's own,
  // selected and resting, leaves the engine setting alone.
  gLuaMachine->RunCommand("engine_Serv('ROCKETS', 'SELECT', '1') engine_Serv('ROCKETS', 'LAUNCH')");
  for (int frame = 0; frame < 5; ++frame) gCore->Frame();
  gLuaMachine->RunCommand(
      "for _, name in ipairs(loadstring('return ' .. engine_GetTable('obj'))()) do "
      "  if engine_GetVar('obj.' .. name .. '.SOClass') == '14' then setVar('player.selected', name) end "
      "end");
  gCore->Frame();
  out << "mine_selected " << LuaText("engine_GetVar('obj.' .. tostring(player.selected) .. '.SOClass')") << "\n";
  // The mine laid has its marker in the friends' layer, following it.
  TBaseGameObject* mine = gPlayer->SelectedObject();
  TMineHelper* mineMarker = nullptr;
  for (int frame = 0; frame < 30 && !mineMarker && mine; ++frame) {
    mineMarker = dynamic_cast<TMineHelper*>(node(mine->Name()));
    gCore->Frame();
  }
  out << "mine_marker " << (mineMarker != nullptr) << " " << (mineMarker && mineMarker->TrackedObject() == mine) << " "
      << (mineMarker && mineMarker->GetParent() == node("FriendAHLayer")) << "\n";
  gLuaMachine->RunCommand("engine_Serv('TARGET', 'MATCHSPEED')");
  const std::string engineBefore = LuaText("engine_GetVar('obj.' .. player.ship .. '.param.p_engine.cur')");
  for (int frame = 0; frame < 10; ++frame) gCore->Frame();
  out << "mine_matched " << (LuaText("engine_GetVar('obj.' .. player.ship .. '.param.p_engine.cur')") != engineBefore)
      << "\n";
  gLuaMachine->RunCommand("engine_Serv('TARGET', 'MATCHSPEED')");

  // E uses the repair kit on a damaged hull: the ship counts a repairing
  // device, and the hull mends.
  gLuaMachine->RunCommand("engine_SetVar('obj.' .. player.ship .. '.param.durability.cur', '100')");
  gLuaMachine->RunCommand("engine_Serv('USESLOT', 'USE')");
  for (int frame = 0; frame < 3; ++frame) gCore->Frame();
  out << "item_used " << LuaText("engine_GetVar('obj.' .. player.ship .. '.repairedCount')") << " "
      << (std::stof(LuaText("engine_GetVar('obj.' .. player.ship .. '.param.durability.cur')")) > 100.0f) << "\n";
  // The cockpit view's key, on and off: the ship's model hides while it is on.
  TBaseRenderUnit* hull = gPlayer->GetShip() ? gPlayer->GetShip()->GetBRU() : nullptr;
  gLuaMachine->RunCommand("iControls.Cockpit()");
  gCore->Frame();
  out << "cockpit_on " << LuaText("engine_GetVar('player.isCockpitMode')") << " " << (hull && !hull->_Is(BRU_VISIBLE))
      << "\n";
  gLuaMachine->RunCommand("iControls.Cockpit()");
  gCore->Frame();
  out << "cockpit_off " << LuaText("engine_GetVar('player.isCockpitMode')") << " " << (hull && hull->_Is(BRU_VISIBLE))
      << "\n";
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
  EXPECT_EQ(v("target", 0), 1.0f) << "T selects the player's target";
  EXPECT_EQ(v("target", 1), 1.0f);
  EXPECT_EQ(v("target", 2), 1.0f);
  EXPECT_EQ(v("target", 3), 1.0f);
  EXPECT_EQ(v("selection", 0), 1.0f) << "the player's reference is the HUD's link";
  EXPECT_EQ(v("selection", 1), 1.0f) << "player.selected names it";
  EXPECT_EQ(v("selection", 2), 1.0f) << "onChangeSelect made it the rockets' target";
  EXPECT_EQ(v("select_next", 0), 1.0f);
  EXPECT_EQ(v("select_next", 1), 1.0f);

  // Every weapon and the item by name.
  const std::vector<std::string> panel = vesk_test::ReadLines(folder + "/" + kResultsFile);
  auto text = [&](const std::string& name) {
    for (const std::string& line : panel)
      if (line.starts_with(name + " ")) return line.substr(name.size() + 1);
    return std::string("(missing)");
  };
  for (int i = 0; i < 3; ++i) {
    const std::string name = text("gun_name" + std::to_string(i));
    EXPECT_TRUE(name.ends_with("Gun") || name.ends_with("Laser")) << name;
  }
  EXPECT_TRUE(text("rocket_name0").ends_with("Rockets")) << text("rocket_name0");
  EXPECT_TRUE(text("rocket_name1").ends_with("Mines")) << text("rocket_name1");
  EXPECT_EQ(text("item_name"), "Repair kit");

  EXPECT_EQ(v("map_bound", 0), 1.0f) << "the upload binds the tactical map";
  EXPECT_EQ(v("map_bound", 1), 1.0f) << "and the indicator array";
  EXPECT_EQ(text("minimap"), "interface/minimap_demo");
  EXPECT_FLOAT_EQ(v("map_scale"), 1.0f) << "25 world units a map pixel";
  EXPECT_EQ(v("map_player", 0), 1.0f) << "the player's mark follows the ship";
  EXPECT_EQ(v("map_player", 1), 1.0f);
  EXPECT_EQ(v("map_player", 2), 1.0f);
  EXPECT_EQ(v("map_marks", 0), 1.0f) << "a raider's mark";
  EXPECT_EQ(v("map_marks", 1), 1.0f) << "the station's mark";
  EXPECT_EQ(v("new_mission_light"), 1.0f) << "a new objective lights itNewMission";
  EXPECT_EQ(v("lists", 0), 3.0f) << "the three raiders are the mission's targets";
  EXPECT_EQ(v("lists", 1), 1.0f) << "the station is a friend";
  EXPECT_GE(v("list_gaps", 0), 0.0f) << "the friends' list overlaps the targets'";
  EXPECT_GE(v("list_gaps", 1), 0.0f) << "the targets' list overlaps the objectives'";

  EXPECT_EQ(v("bars", 0), 0.0f) << "the shield bar shows the shield";
  EXPECT_EQ(v("bars", 1), 1.0f) << "the hull bar the hull";
  EXPECT_EQ(v("bars", 2), 1.0f);
  EXPECT_EQ(v("mine_selected"), 14.0f);
  EXPECT_EQ(v("mine_matched"), 0.0f) << "a mine is no ship to match";
  EXPECT_EQ(v("mine_marker", 0), 1.0f) << "the player's mine is marked";
  EXPECT_EQ(v("mine_marker", 1), 1.0f);
  EXPECT_EQ(v("mine_marker", 2), 1.0f);
  EXPECT_EQ(v("item_used", 0), 1.0f) << "E uses the repair kit";
  EXPECT_EQ(v("item_used", 1), 1.0f) << "which mends the hull";
  EXPECT_EQ(v("cockpit_on"), 1.0f);
  EXPECT_EQ(v("cockpit_off"), 0.0f);
  EXPECT_EQ(v("cockpit_on", 1), 1.0f) << "the cockpit view hides the ship";
  EXPECT_EQ(v("cockpit_off", 1), 1.0f) << "and shows it again when it ends";
}

}  // namespace
