/*
 * Loads the demo sky and drives its dust by hand: a camera placement transforms the tree, then a
 * tick of a given length lets the dust react. Streaks, cell slots and brightness are read back
 * from the unit, so nothing depends on a drawn picture. The settings test works without an
 * environment and feeds Lua tables straight to a fresh unit.
 */
#include "world/WE_Dust.h"

#include <gtest/gtest.h>

#include "tests/world/SkyWorld.h"

namespace sky_test {
namespace {

class SpaceDust : public SkyTest {
 protected:
  DustClass* Dust() {
    // Dust hangs under the root, not under the environment. Any count but one gives null, which
    // the tests assert on before going on.
    LoadEnvironment();
    std::vector<DustClass*> dust = RootChildren<DustClass>();
    return dust.size() == 1 ? dust[0] : nullptr;
  }
  void Place(const D3DVECTOR& eye) { Look(eye, {eye.x, eye.y + 100.0f, eye.z}); }
};

TEST_F(SpaceDust, StreaksFollowTheCameraMotion) {
  DustClass* dust = Dust();
  ASSERT_NE(dust, nullptr);
  Place({10, 10, 10});
  dust->Tick(20.0f);
  dust->Tick(20.0f);
  EXPECT_EQ(dust->StreakFactor(), 0.0f);  // at rest
  EXPECT_GT(dust->DrawnVertexCount(), 0);
  Place({10, 30, 10});
  dust->Tick(20.0f);
  EXPECT_FLOAT_EQ(dust->StreakFactor(), 20.0f / 20.0f * 15.0f);  // |move| / dt x dust length
  // The same 20 units as before, so the zero comes from the frame's length and not from a camera
  // at rest.
  Place({10, 50, 10});
  dust->Tick(150.0f);  // a long frame: the camera is tracked twice, no streak
  EXPECT_EQ(dust->StreakFactor(), 0.0f);
}

TEST_F(SpaceDust, BrightnessIsATentOverTheShell) {
  DustClass* dust = Dust();
  ASSERT_NE(dust, nullptr);
  // BaseColor "80FF0000": red dust at about half brightness.
  EXPECT_EQ(dust->BaseColor(), 0x80FF0000u);
  const float inner = dust->InnerRadius(), band = dust->FadeBand();
  EXPECT_NEAR(dust->Brightness(inner + band, 0), 128.0f / 255.0f, 1e-5f);
  EXPECT_NEAR(dust->Brightness(inner, 0), 0.0f, 1e-5f);
  EXPECT_NEAR(dust->Brightness(dust->OuterRadius(), 0), 0.0f, 1e-5f);
  EXPECT_NEAR(dust->Brightness(inner + band, 750.0f), 0.25f * 128.0f / 255.0f, 1e-5f);  // (1 - 750/1500)^2
  // Past 1500 the falloff is cut to zero; the bare square (1 - 3000/1500)^2 would climb back to 1.
  EXPECT_EQ(dust->Brightness(inner + band, 3000.0f), 0.0f);
}

TEST_F(SpaceDust, CrossingACellMovesOnlyTheTrailingSlots) {
  DustClass* dust = Dust();
  ASSERT_NE(dust, nullptr);
  const float cell = dust->CellSize();
  Place({0.4f * cell, 0.4f * cell, 0.4f * cell});
  dust->Tick(20.0f);
  const std::array<DustClass::CellSlot, 8> before = dust->Slots();
  // Only x crosses a border, so the four of eight slots at x = -1 jump to 1 and the others stay.
  Place({1.4f * cell, 0.4f * cell, 0.4f * cell});
  dust->Tick(20.0f);
  int moved = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    const DustClass::CellSlot& now = dust->Slots()[i];
    if (now.x == before[i].x && now.y == before[i].y && now.z == before[i].z) continue;
    ++moved;
    EXPECT_EQ(before[i].x, -1);  // the trailing side
    EXPECT_EQ(now.x, 1);
  }
  EXPECT_EQ(moved, 4);
}

TEST_F(SpaceDust, SettingsComeFromTheSkyEntry) {
  struct Case {
    const char* table;
    const char* fatal;
    float lengthDecay;
  };
  const Case cases[] = {
      {"{DustLen = '30', LenghDecayConstant = '900', DecayConstant = '10'}", "", 900.0f},
      {"{LenghDecayConstant = '0'}", "", 1500.0f},  // nothing or less keeps the default
      {"{DustLen = 'long'}", "DustLen", 1500.0f},
      {"{}", "DustParticles must be declared", 1500.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    Lua().RunCommand(std::string("mesh['test_sky'].DustParticles = ") + c.table);
    auto* dust = TBaseRenderUnit::Create<DustClass>(gEngine);
    const std::string fatal = FatalText([&] { dust->DustLoadFromLua("test_sky"); });
    // An empty text is found in any string, so cases without a fatal need the stricter check
    // below.
    EXPECT_NE(fatal.find(c.fatal), std::string::npos) << fatal;
    if (!*c.fatal) {
      EXPECT_EQ(fatal, "");
    }
    EXPECT_EQ(dust->LengthDecayConstant(), c.lengthDecay);
    dust->MarkDiscarded();
    dust->Free();
  }
}

}  // namespace
}  // namespace sky_test
