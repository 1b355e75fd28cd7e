// The tactical map: markers placed by the minimap transform (the single
// 1/700 scale included), static markers, icons, and the scene's minimap
// reaching the bound map through the game link.
#include <gtest/gtest.h>

#include <cmath>

#include "game/ge_GameLinks.h"
#include "tests/interface/IE_HudRadarFixture.h"

namespace hud_test {
namespace {

// Places markers on the tactical map and feeds it a minimap through the game link. A marker with
// an object id takes its place from the object's world position, scaled and cut to whole pixels,
// with north as negative top; one without an id keeps the place it was given. The link needs a
// bound map, so the order of UploadHud and SetMinimap matters.
TEST_F(HudTest, MapMarkersFollowTheirObjectsUnlessStatic) {
  auto* map = Hud<TMap>("Map");
  ASSERT_NE(map, nullptr);
  TGameObject* near = ShipAt("near", 610, 700, 50);
  ShipAt("far", 6910, 7000, 50);
  Desk("engine_DelVar('obj.near.list_icon')");
  // 700 x the stored 1/700 stays below one pixel.
  auto* moving = dynamic_cast<TMapNode*>(map->AddMarker("m_near", "MapLabel", "near", 0, 0));
  // 6910 / 700 is 9.87, cut to 9; 7000 with the stored scale falls just short of 10, so the top is
  // -9.
  auto* far = dynamic_cast<TMapNode*>(map->AddMarker("m_far", "MapLabel", "far", 0, 0));
  // Set on the pattern after the first two markers were made, so it reaches m_fixed and leaves
  // those two moving.
  Desk("engine_Desktop('MapLabel::STATIC', '1')");
  auto* fixed = dynamic_cast<TMapNode*>(map->AddMarker("m_fixed", "MapLabel", "near", 0, 0));
  auto* plain = map->AddMarker("m_plain", "MapLabel", "", 30, 40);
  ASSERT_TRUE(moving && far && fixed && plain);
  EXPECT_EQ(map->GetChild(0), fixed) << "object markers come first";
  EXPECT_EQ(plain->ClassName(), "TMegaButton");
  TickHud(10);
  EXPECT_EQ(moving->GetLeft(), 0);
  EXPECT_EQ(moving->GetTop(), 0);
  EXPECT_EQ(far->GetLeft(), 9);
  EXPECT_EQ(far->GetTop(), -9);
  EXPECT_EQ(dynamic_cast<TRectNode*>(plain)->GetLeft(), 30);
  EXPECT_EQ(dynamic_cast<TRectNode*>(plain)->GetTop(), 40);
  EXPECT_EQ(moving->GetImage(), "???") << "a ship without list_icon";
  EXPECT_EQ(far->GetImage(), "interface/hud_radar_dot") << "its list_icon";

  near->GetBRU()->SetWorldPosition(D3DVECTOR{6910, 7000, 50});
  TickHud(10);
  EXPECT_EQ(moving->GetLeft(), 9);
  EXPECT_EQ(fixed->GetLeft(), 0) << "static: placed once";
  // An empty id asks for a plain marker, but an id that finds no object is fatal.
  EXPECT_NE(scene_test::FatalOf([&] {
              map->AddMarker("m_none", "MapLabel", "nobody", 0, 0);
            }).find("TMap.AddMarker fault: _object=nil"),
            std::string::npos);
}

TEST_F(HudTest, TheScenesMinimapReachesTheBoundMapAndKeepsAUsableScale) {
  auto* map = Hud<TMap>("Map");
  IE_InstallMapGameLinks();
  // Without a bound map the call is logged and dropped, and the map keeps its default scale.
  gGameLinks.SetMinimap("interface/other", 0, 0, 90.0f, 0.1f);
  EXPECT_EQ(map->GetScale(), TMap::kDefaultScale) << "no map bound yet";
  EXPECT_NE(capture_.ReadLog("log.txt").find("SetMinimap: no tactical map bound"), std::string::npos);

  UploadHud();
  gGameLinks.SetMinimap("interface/other", 0, 0, 90.0f, 0.1f);
  EXPECT_EQ(Hud<TImageNode>("TacticMap")->GetImage(), "interface/other");
  int32_t x = 0;
  int32_t y = 0;
  // 100 units at scale 0.1 are 10 pixels, and the 90 degree turn moves them wholly from x to y.
  map->ToMap(100.0f, 0.0f, x, y);  // a quarter turn: east goes down the map
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, -10);
  // A zero or non-finite scale is refused and the last good one, 0.1, stays.
  for (float scale : {0.0f, NAN, INFINITY}) {
    map->SetMinimap("interface/other", 0, 0, 0.0f, scale);
    EXPECT_EQ(map->GetScale(), 0.1f) << scale;
  }
}

}  // namespace
}  // namespace hud_test
