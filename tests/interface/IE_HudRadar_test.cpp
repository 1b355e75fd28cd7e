// Radar blips on the demo's radar: placed by the object's direction from
// the player's ship, front and back looks, range, the selected image, and
// the faults of a missing object, a stale handle and a wrong class.
#include <gtest/gtest.h>

#include "game/ge_Player.h"
#include "tests/interface/IE_HudRadarFixture.h"

namespace hud_test {
namespace {

// The tests add markers to the radar that the fixture's script built. The first three read place,
// visibility and image only after TickHud has updated the whole tree; the last one checks what the
// radar refuses. Blip names a ship to the radar by its handle text and returns the new node for
// checking. The player is at the origin, so a ship's coordinates give both its direction and its
// distance.
TRadarNode* Blip(TRadar* radar, TGameObject* ship, const char* pattern = "RadarLabel_enemy") {
  return radar->AddMarker(pattern, HandleText(ship), "TRadarNode");
}

// The radar is 160 wide, so its middle is 80 and a unit direction is stretched by 80: straight
// right gives 80 + 80 = 160, whatever the distance. Objects at z = 0 still get the front look.
TEST_F(HudTest, RadarBlipsSitByTheObjectsDirectionInFrontOrBackLooks) {
  auto* radar = Hud<TRadar>("Radar");
  ASSERT_NE(radar, nullptr);
  ASSERT_EQ(radar->GetWidth(), 160);
  struct Case {
    const char* id;
    float x, y, z;
    int32_t left, top;
    bool front;
  };
  // 80 - 80 x sin 45 degrees = 23.4
  const Case cases[] = {
      {"ahead", 0, 0, 300, 80, 80, true},   {"right", 300, 0, 0, 160, 80, true},
      {"above", 0, 300, 300, 80, 23, true}, {"behindLeft", -300, 0, -300, 23, 80, false},
      {"below", 0, -300, 0, 80, 160, true},
  };
  std::vector<TRadarNode*> blips;
  for (const Case& c : cases) blips.push_back(Blip(radar, ShipAt(c.id, c.x, c.y, c.z)));
  TickHud(10);
  for (size_t i = 0; i < blips.size(); ++i) {
    const Case& c = cases[i];
    TRadarNode* blip = blips[i];
    ASSERT_NE(blip, nullptr) << c.id;
    EXPECT_EQ(blip->GetName(), std::string("RadarMarker_") + c.id);
    EXPECT_TRUE(blip->GetVisible()) << c.id;
    EXPECT_EQ(blip->GetLeft(), c.left) << c.id;
    EXPECT_EQ(blip->GetTop(), c.top) << c.id;
    EXPECT_EQ(blip->IsFront(), c.front) << c.id;
    EXPECT_EQ(blip->GetImageColor(), c.front ? 0xFFFF5040u : 0x80FF5040u) << c.id;
    EXPECT_EQ(blip->GetImageSize(), c.front ? 11 : 7) << c.id;
    // The offset is minus half the size, cut to a whole number (11 gives -5, 7 gives -3), which
    // centres the image on the blip's point.
    EXPECT_EQ(blip->GetImageOffset(), c.front ? -5 : -3) << c.id;
  }
}

// The limit itself is already out of range: 50020 leaves 50000 and hides the blip, 50019 leaves
// 49999 and shows it.
TEST_F(HudTest, RadarBlipsHideFromTheirRangeOnAndWithoutTheShip) {
  auto* radar = Hud<TRadar>("Radar");
  // Both radii are 10: hex range = z - 20.
  TRadarNode* atRange = Blip(radar, ShipAt("atRange", 0, 0, 50020));
  TRadarNode* within = Blip(radar, ShipAt("within", 0, 0, 50019));
  TickHud(10);
  EXPECT_FALSE(atRange->GetVisible());
  EXPECT_TRUE(within->GetVisible());
  // The blip's 49999 now lies beyond its own lowered limit.
  within->SetProperty("VISIBLERANGE", "40000");
  TickHud(10);
  EXPECT_FALSE(within->GetVisible());

  TRadarNode* near = Blip(radar, ShipAt("near", 0, 0, 100));
  TickHud(10);
  EXPECT_TRUE(near->GetVisible());
  gPlayer->setShip(nullptr);
  TickHud(10);
  EXPECT_FALSE(near->GetVisible()) << "no ship: nothing is in range";
  EXPECT_EQ(Errors().find("GetHexRange"), std::string::npos) << "hidden without asking each tick";
}

TEST_F(HudTest, TheSelectedObjectsBlipShowsTheSelectedImageButNotItsShipWaypoint) {
  auto* radar = Hud<TRadar>("Radar");
  TGameObject* enemy = ShipAt("enemy", 0, 0, 300);
  TRadarNode* blip = Blip(radar, enemy);
  TRadarNode* waypoint = radar->AddShipWaypointMarker("RadarLabel_ShipWaypoint", HandleText(enemy), "TRadarNode");
  ASSERT_NE(waypoint, nullptr);
  // The suffix keeps this marker's name apart from the blip's, as both follow the same enemy.
  EXPECT_EQ(waypoint->GetName(), "RadarMarker_enemy_cp");
  TickHud(10);
  EXPECT_EQ(blip->GetImage(), "interface/hud_radar_dot");
  gPlayer->setFlyTarget(enemy);
  TickHud(10);
  EXPECT_EQ(blip->GetImage(), "interface/hud_radar_selected");
  EXPECT_EQ(waypoint->GetImage(), "interface/hud_radar_waypoint");
}

TEST_F(HudTest, RadarRefusesNoObjectStaleHandlesAndClassesThatAreNoBlips) {
  auto* radar = Hud<TRadar>("Radar");
  const int32_t children = radar->GetChildCount();
  EXPECT_NE(scene_test::FatalOf([&] {
              radar->AddObjectMarker("RadarLabel_enemy", nullptr, "TRadarNode");
            }).find("TRadar.AddMarker fault: _object=nil"),
            std::string::npos);
  TGameObject* gone = ShipAt("gone", 0, 0, 100);
  // The text has to be taken while the ship still exists; after the deletion it refers to nothing.
  const std::string handle = HandleText(gone);
  gone->Delete();
  Tick(10.0f);
  gDestroyManager->Process();
  EXPECT_NE(scene_test::FatalOf([&] { radar->AddMarker("RadarLabel_enemy", handle, "TRadarNode"); }), "");
  TGameObject* enemy = ShipAt("enemy", 0, 0, 100);
  EXPECT_NE(scene_test::FatalOf([&] {
              radar->AddMarker("RadarLabel_enemy", HandleText(enemy), "TMegaButton");
            }).find("is no TRadarNode"),
            std::string::npos);
  // Nodes queued for destruction go first, so the count shows only what really stays on the radar.
  gDestroyManager->Process();
  EXPECT_EQ(radar->GetChildCount(), children) << "nothing half-made stays";
}

}  // namespace
}  // namespace hud_test
