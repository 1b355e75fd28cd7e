// The demo's indicator array: auto-off times, holding all on, the test
// sweep, binding on first use, and names that are no light.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/interface/IE_HudRadarFixture.h"

namespace hud_test {
namespace {

// Checks the indicator array's timing and name lookup by switching lights by name or method,
// advancing the array's own clock, and reading the visibility of the slot's node. Names become
// slot numbers through StrToIndicatorType, and a slot holds the button bound to it. The array is
// ticked directly, so the times below are exact milliseconds.
bool Lit(TIndicator* lights, const char* name) {
  return lights->GetSlotNode(lights->StrToIndicatorType(name))->GetVisible();
}

// Splits the time into frames of at most 100 ms: 250 becomes 100, 100 and 50. Zero does nothing.
void TickLights(TIndicator* lights, int32_t ms) {
  for (; ms > 0; ms -= 100) lights->Tick(std::min(ms, 100));
}

TEST_F(HudTest, IndicatorsGoOutAfterTheirAutoOffTimeOrStayLit) {
  auto* lights = Hud<TIndicator>("IndicatorArray");
  ASSERT_NE(lights, nullptr);
  // ACTIVEINDICATOR picks the light that the following AUTOOFFTIME and TURNON apply to, so it has
  // to be set first.
  lights->SetProperty("ACTIVEINDICATOR", "itImpact");
  lights->SetProperty("AUTOOFFTIME", "3000");
  lights->ExeMethod("TURNON");
  lights->TurnOnByName("itAutopilot");  // no auto-off time
  TickLights(lights, 2000);
  lights->TurnOnByName("itImpact");  // starts again
  // 4900 ms after the first switch-on but 2900 after the second, so the light is still on; the
  // next 100 ms reach 3000 and put it out.
  TickLights(lights, 2900);
  EXPECT_TRUE(Lit(lights, "itImpact"));
  TickLights(lights, 100);
  EXPECT_FALSE(Lit(lights, "itImpact"));
  TickLights(lights, 60000);
  EXPECT_TRUE(Lit(lights, "itAutopilot"));
  lights->TurnOffByName("itAutopilot");
  EXPECT_FALSE(Lit(lights, "itAutopilot"));
}

TEST_F(HudTest, AllOnHoldsUntilSwitchedOffAndTheTestSweepsEveryHalfSecond) {
  auto* lights = Hud<TIndicator>("IndicatorArray");
  lights->ExeMethod("TURNONALL");
  TickLights(lights, 10000);
  EXPECT_TRUE(Lit(lights, "itImpact")) << "held past its 1000 ms";
  lights->ResetAll();
  EXPECT_FALSE(Lit(lights, "itImpact"));
  lights->TurnOnByName("itCheckFormation");
  lights->ExeMethod("TESTON");
  // One exact tick, because the sweep moves on after more than 500 ms: 500 is not enough, 501 is.
  lights->Tick(500);
  EXPECT_FALSE(Lit(lights, "itApproach")) << "after more than 500 ms";
  lights->Tick(1);
  EXPECT_TRUE(Lit(lights, "itApproach"));
  // The sweep puts out the light it leaves, even this one, lit by hand before the test began.
  EXPECT_FALSE(Lit(lights, "itCheckFormation"));
  lights->Tick(501);
  EXPECT_TRUE(Lit(lights, "itShieldOff"));
  EXPECT_FALSE(Lit(lights, "itApproach"));
}

TEST_F(HudTest, AnIndicatorArrayBindsOnFirstUseAndRefusesStrangeNames) {
  Desk(
      "engine_Desktop('insert', 'Lights', 'desktop', '', 'TIndicator') "
      "engine_Desktop('insert', 'itFire', 'Lights', '', 'TMegaButton') "
      "engine_Desktop('insert', 'itImpact', 'Lights', '', 'TSensNode')");
  auto* lights = Hud<TIndicator>("Lights");
  lights->TurnOnByName("itFire");  // no INIT ran
  EXPECT_NE(lights->GetSlotNode(lights->StrToIndicatorType("itFire")), nullptr);
  // A child with the right name but the wrong class leaves its slot empty, so users of GetSlotNode
  // have to expect nullptr.
  EXPECT_EQ(lights->GetSlotNode(lights->StrToIndicatorType("itImpact")), nullptr) << "no TMegaButton: missing";
  EXPECT_TRUE(Told("TIndicator.Init fault: control itImpact is no TMegaButton"));
  EXPECT_NE(scene_test::FatalOf([&] {
              lights->TurnOnByName("itNothing");
            }).find("TIndicator.StrToIndicatorType fault: control - Lights, value - itNothing"),
            std::string::npos);
  std::string value = "x";
  // An unknown property still succeeds and clears the caller's string, so the old "x" must be
  // gone.
  EXPECT_TRUE(lights->GetProperty("---", value));
  EXPECT_EQ(value, "");
}

}  // namespace
}  // namespace hud_test
