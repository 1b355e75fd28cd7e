/*
 * Runs the demo's effect scripts in the fixture's Lua state, points their meshes at the source
 * tree and builds the templates. Each listed id must then give a unit of that name. The shield,
 * the portal and the fighter's links are checked more closely, and the error log must stay empty.
 */
#include <gtest/gtest.h>

#include "core/LuaQuote.h"
#include "fx/FX_Laser.h"
#include "fx/FX_Lua.h"
#include "fx/FX_Portal.h"
#include "fx/FX_Shield.h"
#include "tests/fx/FXWorld.h"

namespace {

using fx_test::FXTest;

// The demo's beam and hit effects over the committed models and textures.
class FXBeamsTest : public FXTest {
 protected:
  // Order matters: the scripts define the mesh entries, the loop redirects their paths, and only
  // then are the templates built from them.
  void LoadDemoBeams() {
    Lua().RunFile(vesk_test::SourceDir() + "/data/fx/effects.lua");
    Lua().RunFile(vesk_test::SourceDir() + "/data/fx/beams.lua");
    for (const char* key : {"shield_hit", "fx_sphere", "portal", "beacon", "hit_ring"})
      Lua().RunCommand("mesh[" + LuaQuote(key) + "].path = " + LuaQuote(vesk_test::SourceDir() + "/data/models/fx"));
    FXLoadTemplates();
  }
  // The quad is shared by the class rather than owned by one laser, so it is released here, before
  // the base fixture tears down.
  void TearDown() override {
    FXLaserClass::FreeSharedQuad();
    FXTest::TearDown();
  }
};

TEST_F(FXBeamsTest, EveryDemoBeamEffectLoadsWithItsHex) {
  LoadDemoBeams();
  for (const char* id : {"fx_laser_red", "fx_laser_green", "fx_shield_hit", "fx_glow_shield", "fx_defect_hull",
                         "fx_range_sphere", "fx_beacon", "fx_beacon_aim", "fx_portal"}) {
    SCOPED_TRACE(id);
    TBaseRenderUnit* unit = Hex(id);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->Name(), id);
  }
  auto* shield = dynamic_cast<FXShieldClass*>(Hex("fx_shield_hit"));
  ASSERT_NE(shield, nullptr);
  EXPECT_EQ(shield->ChildCount() >= 2, true);  // "fx1" and "fx2"
  auto* portal = dynamic_cast<FXPortalClass*>(Hex("fx_portal"));
  ASSERT_NE(portal, nullptr);
  EXPECT_FLOAT_EQ(portal->TotalTime(), 10.0f);
  EXPECT_FLOAT_EQ(portal->T1(), 3.0f);
  EXPECT_FLOAT_EQ(portal->T2(), 7.0f);
  // The demo fighter flashes and scorches with them.
  EXPECT_EQ(FXLuaText("mesh", "fighter", "shield"), "fx_shield_hit");
  EXPECT_EQ(FXLuaText("mesh", "fighter", "defect"), "fx_defect_hull");
  EXPECT_TRUE(errors_.Messages().empty());
}

}  // namespace
