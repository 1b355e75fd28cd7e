// The HUD lists on the demo's patterns: stacking on the foot control,
// closing up on removal, object entries, the target cycle, mission entries
// with their lights, and an entry class that makes no entry.
#include <gtest/gtest.h>

#include "game/ge_Player.h"
#include "interface/IE_Hud.h"
#include "interface/IE_HudMarkers.h"
#include "interface/IE_ViewportNodes.h"
#include "tests/interface/IE_HudRadarFixture.h"

namespace hud_test {
namespace {

// Runs the HUD lists against the demo's entry patterns: adding an id clones an entry, places it
// below the previous one and moves the list so that it ends above its foot control. The same base
// behaviour is checked for enemies, targets and missions, together with what they add: bound
// ships, the selection cycle, and timed mission lights. Removed entries leave the layout at once
// but are freed later by the destroy manager, so tests that count children let it run first.
class HudLists : public HudTest {
 protected:
  // Fixes round numbers for the layout sums: foot at 600, entries 20 high, 5 distance and a 10
  // high foot image. The pattern's height is set before any entry is made from it.
  void SetUp() override {
    HudTest::SetUp();
    UploadHud();
    Desk("engine_Desktop('insert', 'TestFoot', 'desktop', '', 'TLabelNode') engine_Desktop('TestFoot::TOP', '600')");
    Desk("engine_Desktop('EnemyListItem::HEIGHT', '20')");
    Desk(
        "engine_Desktop('insert', 'TestList', 'desktop', '', 'TEnemyList') "
        "engine_Desktop('update', 'TestList', 'CHILDPATTERN', 'EnemyListItem', 'PREFIX', 't_', 'FOOTCONTROL', "
        "'TestFoot', 'FOOTDISTANCE', '5', 'FOOTIMAGEHEIGHT', '10', 'BODYIMAGE', 'body', 'FOOTIMAGE', 'foot')");
    list = Hud<TEnemyList>("TestList");
  }

  // Tops are relative to the list, so the first entry is at 0 wherever the list stands.
  std::vector<int32_t> Tops() {
    std::vector<int32_t> tops;
    for (TImageNode* entry : list->Entries()) tops.push_back(entry->GetTop());
    return tops;
  }

  TEnemyList* list = nullptr;
};

TEST_F(HudLists, EntriesStackAboveTheFootAndCloseUpWhenOneGoes) {
  ASSERT_NE(list, nullptr);
  for (const char* id : {"e1", "e2", "e3"}) {
    ShipAt(id, 0, 0, 100);
    list->SetProperty("ADD", id);
  }
  // The last entry counts with the foot image's 10, not its own 20: two bodies of 20, the foot's
  // 10 and the distance of 5 make 55, so the list starts at 545.
  EXPECT_EQ(list->GetTop(), 600 - 5 - 10 - 40);
  EXPECT_TRUE(list->GetVisible());
  EXPECT_EQ(Tops(), (std::vector<int32_t>{0, 20, 40}));
  const std::vector<TImageNode*> entries = list->Entries();
  EXPECT_EQ(entries[0]->GetImage(), "body");
  // The last entry wears the foot image and the ones before it the body image, so the images must
  // be dealt out again whenever the last entry changes.
  EXPECT_EQ(entries[2]->GetImage(), "foot");
  EXPECT_EQ(entries[2]->GetName(), "t_e3");

  // The gap closes before the entry is freed: e3 moves from 40 to 20 and the list drops by one
  // body height.
  list->SetProperty("REMOVE", "e2");
  EXPECT_EQ(Tops(), (std::vector<int32_t>{0, 20}));
  EXPECT_EQ(list->GetTop(), 600 - 5 - 10 - 20);
  gDestroyManager->Process();  // freed at the frame's end: the same places
  EXPECT_EQ(Tops(), (std::vector<int32_t>{0, 20}));
  EXPECT_EQ(list->Entries()[0]->GetImage(), "body");
  EXPECT_EQ(list->Entries()[1]->GetImage(), "foot");
}

// Lists can stand on one another. When the list used as foot is hidden, its own foot control takes
// its place, so 700 counts and its TOP of 123 does not.
TEST_F(HudLists, AHiddenFootListLendsItsFootAndAHiddenPlainFootItsOwnTop) {
  ShipAt("e1", 0, 0, 100);
  Desk("engine_Desktop('insert', 'LowFoot', 'desktop', '', 'TLabelNode') engine_Desktop('LowFoot::TOP', '700')");
  Desk(
      "engine_Desktop('insert', 'LowList', 'desktop', '', 'TFriendList') "
      "engine_Desktop('update', 'LowList', 'FOOTCONTROL', 'LowFoot', 'VISIBLE', '0', 'TOP', '123', "
      "'HEADCONTROL', 'TestList')");
  list->SetProperty("FOOTCONTROL", "LowList");
  list->SetProperty("ADD", "e1");
  // A single entry is the foot entry, so no body height is subtracted: 700 - 5 - 10 = 685.
  EXPECT_EQ(list->GetTop(), 700 - 5 - 10);
  Desk("engine_Desktop('update', 'LowFoot', 'VISIBLE', '0')");
  list->SetProperty("FOOTCONTROL", "LowFoot");
  // Lays the list out again, now with the hidden label as its direct foot.
  list->ExeMethod("REFRESH");
  EXPECT_EQ(list->GetTop(), 700 - 5 - 10) << "a hidden label still marks the place";
}

TEST_F(HudLists, ObjectEntriesShowTheShipAndItsBar) {
  TGameObject* ship = ShipAt("e1", 0, 0, 100);
  // The name is set before ADD, so that the new entry's label can take it.
  Run("engine_SetVar('obj.e1.name', 'Raider One')");
  list->SetProperty("ADD", "e1");
  TImageNode* entry = list->Entries().at(0);
  EXPECT_EQ(entry->GetBound()->GetSelf(), ship);
  uint8_t fault = 0;
  auto* label = dynamic_cast<TLabelNode*>(entry->ChildByName(fault, "EnemyTextPanel", false));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetText(), "Raider One");
  auto* bar = dynamic_cast<TAHObjParamBar*>(entry->ChildByName(fault, "EnemyDurabilityBar", false));
  ASSERT_NE(bar, nullptr);
  // A quarter of whatever maximum the ship has, so the expected 0.25 does not depend on the demo's
  // data.
  ship->SetCur("durability", ship->Param("durability")->Max()->singleValue() / 4.0f);
  TickHud(10);
  EXPECT_FLOAT_EQ(bar->GetBarValue(), 0.25f);
  EXPECT_EQ(list->FindItem("e1"), nullptr) << "object lists select nothing";
}

TEST_F(HudLists, SelectNextCyclesFromTheFirstTargetAndDoesNothingWhenEmpty) {
  auto* targets = Hud<TTargetList>("TargetList");
  ASSERT_NE(targets, nullptr);
  // The marker layer the desktop binds, which selects for the list.
  Desk(
      "engine_Desktop('insert', 'spaceAH', 'desktop', '', 'TAHLayer') "
      "for _, n in ipairs({'WaypointAHLayer', 'FriendAHLayer', 'EnemyAHLayer'}) do "
      "engine_Desktop('insert', n, 'spaceAH', '', 'TMegaButton') end "
      "function play_ex(sound) end i_sound = {}");
  // The flight panels the desktop binds with the layer.
  IE_RegisterViewportNodeClasses();
  machine_.RunFile(vesk_test::SourceDir() + "/data/Scripts/hud_controls.lua");
  Run("iHudControls.Build('desktop')");
  // Binds the nodes by now on the desktop, so the layer and the panels have to be inserted before
  // it.
  IE_Hud()->InitEngines(*desk_);
  targets->ExeMethod("SELECTNEXT");
  // -1 means that nothing has been picked; the empty list must leave it so.
  EXPECT_EQ(targets->GetCycleIndex(), -1);
  ShipAt("a", 0, 0, 100);
  ShipAt("b", 0, 0, 200);
  Desk("engine_DelVar('obj.b.list_icon')");
  targets->SetProperty("ADD", "a");
  targets->SetProperty("ADD", "b");
  std::vector<std::string> picked;
  // Three steps over two entries show the wrap from the last back to the first.
  for (int i = 0; i < 3; ++i) {
    targets->ExeMethod("SELECTNEXT");
    auto* selected = dynamic_cast<TBaseGameObject*>(HudSelectedObject());
    picked.push_back(selected ? selected->Name() : "none");
  }
  EXPECT_EQ(picked, (std::vector<std::string>{"a", "b", "a"}));
  // The icon is the object's "list_icon", "???" for one without.
  const char* images[] = {"interface/hud_radar_dot", "???"};
  for (int i = 0; i < 2; ++i) {
    uint8_t fault = 0;
    auto* icon = dynamic_cast<TImageNode*>(targets->Entries()[i]->ChildByName(fault, "TargetIcon", false));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->GetImage(), images[i]);
    EXPECT_EQ(icon->GetImageColor(), 0xFFFFE080u);
  }
}

// An entry takes the MISSIONTEXT that is set when it is added, so the later text leaves m1 alone.
// "#R" parts the rows: three rows of 14 give 42, and the one-row m2 starts at 42.
TEST_F(HudLists, MissionEntriesTakeTheirRowsAndLightTheirIndicators) {
  auto* missions = Hud<TMissionList>("MissionList");
  auto* lights = Hud<TIndicator>("IndicatorArray");
  Desk("engine_Desktop('update', 'MissionList', 'MISSIONTEXT', 'one#Rtwo#Rthree', 'COMPLETETIME', '1000')");
  missions->SetProperty("ADD", "m1");
  Desk("engine_Desktop('MissionList::MISSIONTEXT', 'Reach the gate')");
  missions->SetProperty("ADD", "m2");
  const std::vector<TImageNode*> entries = missions->Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]->GetName(), "mission_m1");
  EXPECT_EQ(entries[0]->GetHeight(), 42) << "3 rows at FONTSIZE 12";
  EXPECT_EQ(entries[1]->GetTop(), 42);
  EXPECT_EQ(entries[1]->GetHeight(), 14);
  const int32_t newMission = lights->StrToIndicatorType("itNewMission");
  EXPECT_TRUE(lights->GetSlotNode(newMission)->GetVisible());
  // 31 ticks are 3100 ms, just past the flash.
  for (int i = 0; i < 31; ++i) TickHud(100);  // the add flash (3000 ms) ends
  EXPECT_FALSE(lights->GetSlotNode(newMission)->GetVisible());

  missions->SetProperty("MISSIONCOMPLETE", "m1");
  const int32_t complete = lights->StrToIndicatorType("itMissionComplete");
  EXPECT_TRUE(lights->GetSlotNode(complete)->GetVisible());
  // 1100 ms pass the COMPLETETIME of 1000; then the light is out, the entry is gone and m2 has
  // moved up to 0.
  for (int i = 0; i < 11; ++i) TickHud(100);
  EXPECT_FALSE(lights->GetSlotNode(complete)->GetVisible());
  ASSERT_EQ(missions->Entries().size(), 1u);
  EXPECT_EQ(missions->Entries()[0]->GetName(), "mission_m2");
  EXPECT_EQ(missions->Entries()[0]->GetTop(), 0);
}

TEST_F(HudLists, TheMissionListFollowsThePlayersObjectives) {
  auto* missions = Hud<TMissionList>("MissionList");
  Run("AddObjectiveReal('gate', 'Reach the gate') AddObjectiveReal('gate', 'Reach the gate at once') "
      "AddObjectiveReal('escort', 'Guard the freighter')");
  ASSERT_EQ(missions->Entries().size(), 2u) << "a changed text adds no second entry";
  EXPECT_EQ(missions->Entries()[0]->GetName(), "mission_gate");
  EXPECT_EQ(dynamic_cast<TLabelNode*>(missions->Entries()[1])->GetText(), "Guard the freighter");
  // Finishing an objective that was not added must change nothing.
  Run("DoneObjectiveReal('gate') DoneObjectiveReal('unknown')");
  // 6000 ms give the finished entry time to leave; clearing, by contrast, empties the list without
  // a tick.
  for (int i = 0; i < 60; ++i) TickHud(100);
  ASSERT_EQ(missions->Entries().size(), 1u);
  EXPECT_EQ(missions->Entries()[0]->GetName(), "mission_escort");
  Run("ClearObjectivesReal()");
  EXPECT_TRUE(missions->Entries().empty());
}

// The failed ADD must not leave its half-made child behind, so the child count is compared after
// the destroy manager has run.
TEST_F(HudLists, AnEntryClassThatIsNoImageNodeIsTheListsFault) {
  list->SetProperty("CHILDCLASS", "TSensNode");
  const int32_t children = list->GetChildCount();
  EXPECT_NE(scene_test::FatalOf([&] {
              list->SetProperty("ADD", "e1");
            }).find("TListNode.SetProperty fault: control - TestList, property - ADD"),
            std::string::npos);
  gDestroyManager->Process();
  EXPECT_EQ(list->GetChildCount(), children);
}

}  // namespace
}  // namespace hud_test
