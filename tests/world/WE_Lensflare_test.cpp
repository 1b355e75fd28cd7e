#include "world/WE_Lensflare.h"

#include <gtest/gtest.h>

#include "tests/world/SkyWorld.h"
#include "world/WE_Suns.h"

namespace sky_test {
namespace {

class LensFlares : public SkyTest {
 protected:
  LensflareClass* Flare() {
    LoadEnvironment();
    std::vector<LensflareClass*> flares = RootChildren<LensflareClass>();
    return flares.size() == 1 ? flares[0] : nullptr;
  }
};

TEST_F(LensFlares, ElementsComeFromTheLensListUpToAHundred) {
  Lua().RunCommand(
      "fx.SUNLIGHT_01.lens = {} for n = 1, 120 do fx.SUNLIGHT_01.lens[n] = "
      "{RelativePos = tostring(n / 200), RelativeSize = '0.1', texture = 'lens_ring.bmp'} end");
  LensflareClass* flare = Flare();
  ASSERT_NE(flare, nullptr);
  EXPECT_EQ(flare->ChildCount(), kMaxLensElements);
  auto* last = dynamic_cast<LensClass*>(flare->ChildsBRU()->back());
  ASSERT_NE(last, nullptr);
  EXPECT_FLOAT_EQ(last->relativePos, 0.5f);
  EXPECT_FLOAT_EQ(last->size, 60.0f);                // 600 x 0.1
  EXPECT_NEAR(last->baseColor.g, 0.9f, 1.0f / 255);  // the light's colour
  EXPECT_TRUE(last->_Is(BRU_LENSFLARE));
  EXPECT_NE(last->Name().find(".lensfx_"), std::string::npos);
}

TEST_F(LensFlares, ListFaultsAndAnEmptyList) {
  struct Case {
    const char* lens;
    const char* fatal;
  };
  const Case cases[] = {
      {"{{RelativePos = '0', texture = 'lens.bmp'}}", "RelativeSize"},
      {"{{RelativePos = '0', RelativeSize = '1'}}", "texture"},
      {"{{RelativePos = 'near', RelativeSize = '1', texture = 'lens.bmp'}}", "1112"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lens);
    Lua().RunCommand(std::string("fx.SUNLIGHT_01.lens = ") + c.lens);
    EXPECT_NE(FatalText([&] { LoadEnvironment(); }).find(c.fatal), std::string::npos);
    DropEnvironment();
  }
  // No first position: no child list at all, and drawing is no fault.
  Lua().RunCommand("fx.SUNLIGHT_01.lens = {}");
  LensflareClass* flare = Flare();
  ASSERT_NE(flare, nullptr);
  EXPECT_EQ(flare->ChildsBRU(), nullptr);
  Look({0, 0, 0}, kSunPosition);
  EXPECT_EQ(FatalText([&] { flare->RenderSelf(); }), "");
}

TEST_F(LensFlares, FollowTheSunOnTheScreen) {
  LensflareClass* flare = Flare();
  ASSERT_NE(flare, nullptr);
  std::vector<LensClass*> lenses = Children<LensClass>(flare);
  ASSERT_EQ(lenses.size(), 7u);  // the demo sun's disc, glow, ghosts, hexagons and ring
  // Looking at the sun from beside the planet: the sun sits at the centre
  // of the 640 x 480 viewport, the flare shows and spreads 1.5.
  const D3DVECTOR eye{4.0f * kPlanetRadius, 0, 0};
  const D3DVECTOR sun{kSunPosition.x, kSunPosition.y, kSunPosition.z};
  Look(eye, sun);
  flare->RenderSelf();
  EXPECT_TRUE(flare->SeenThisFrame());
  EXPECT_NEAR(flare->ScreenPoint().x, 320.0f, 0.5f);
  EXPECT_NEAR(flare->ScreenPoint().y, 240.0f, 0.5f);
  for (LensClass* lens : lenses) {
    EXPECT_EQ(lens->fadeDirection, -1.0f);
    EXPECT_NEAR(lens->relativeDelta, 1.5f, 1e-4f);
  }
  // Fading in takes 0.3 s; the alpha drawn is 0.3.
  for (int frame = 0; frame < 4; ++frame) lenses[0]->Tick(100.0f);
  EXPECT_FLOAT_EQ(lenses[0]->color.r, 1.0f);
  EXPECT_FLOAT_EQ(lenses[0]->color.a, 0.3f);

  // An element at 0.5 with spread 1 sits at the viewport centre from anywhere.
  lenses[1]->relativePos = 0.5f;
  lenses[1]->relativeDelta = 1.0f;
  lenses[1]->SetPosition({17.0f, 401.0f, 0.0f});
  D3DVECTOR placed;
  lenses[1]->GetPosition(placed);
  EXPECT_FLOAT_EQ(placed.x, 320.0f);
  EXPECT_FLOAT_EQ(placed.y, 240.0f);

  // The sun behind the camera: the elements fade out, the spread stays.
  Look(eye, {eye.x - sun.x, eye.y - sun.y, eye.z - sun.z});
  flare->RenderSelf();
  EXPECT_FALSE(flare->SeenThisFrame());
  for (LensClass* lens : lenses) EXPECT_EQ(lens->fadeDirection, 1.0f);
  EXPECT_NEAR(lenses[0]->relativeDelta, 1.5f, 1e-4f);
  for (int frame = 0; frame < 5; ++frame) lenses[0]->Tick(100.0f);
  EXPECT_FLOAT_EQ(lenses[0]->fadeTimer, 0.0f);
}

TEST_F(LensFlares, AFreedSunTakesItsFlare) {
  LensflareClass* flare = Flare();
  ASSERT_NE(flare, nullptr);
  flare->GetSun()->MarkDiscarded();
  CleanUp();
  EXPECT_TRUE(flare->_Is(BRU_DISCARDED));
}

}  // namespace
}  // namespace sky_test
