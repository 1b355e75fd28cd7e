// Bars and readouts: the parts' widths and colour bands, the bar types'
// directions, fractions of a zero maximum, the complex bar's warning flash,
// and the labels' texts ("007", "25%", distances, aiming counts).
#include <gtest/gtest.h>

#include "game/ge_Player.h"
#include "game/ge_Statistics.h"
#include "tests/interface/IE_HudRadarFixture.h"

namespace hud_test {
namespace {

// Exercises the HUD bars and value readouts through the script interface the desktop uses. Nodes
// are inserted by Lua text, configured with string properties, ticked, and then read back as
// rectangles, colours, flash states or label texts. Values change in a property or game object
// first and reach the nodes at the next tick, so the tests tick the HUD before looking at a
// result. The fixture supplies the desktop, the player's ship and the captured messages that the
// fault checks search.
class HudBars : public HudTest {
 protected:
  // A bar of the class under the desktop with its two parts and the
  // colours 1_100 ... 2_25 as 0x11, 0x12, 0x13, 0x21, 0x22, 0x23.
  template <typename T>
  T* Bar(const std::string& name, const std::string& className, int32_t width, int32_t height,
         const std::string& parent = "desktop") {
    // The parent has to exist already. Bar_1 goes in before Bar_2, and Part() relies on that order
    // when it takes the parts by child index 0 and 1.
    Desk("engine_Desktop('insert', '" + name + "', '" + parent + "', '', '" + className +
         "') "
         "engine_Desktop('insert', 'Bar_1', '" +
         name + "', '', 'TImageNode') engine_Desktop('insert', 'Bar_2', '" + name + "', '', 'TImageNode')");
    T* bar = Hud<T>(name);
    bar->SetWidth(width);
    bar->SetHeight(height);
    for (const char* colour :
         {"DCOLOR1_100=11", "DCOLOR1_50=12", "DCOLOR1_25=13", "DCOLOR2_100=21", "DCOLOR2_50=22", "DCOLOR2_25=23"}) {
      const std::string text = colour;
      bar->SetProperty(text.substr(0, text.find('=')), text.substr(text.find('=') + 1));
    }
    return bar;
  }
  // Gives nullptr when the child is not a TImageNode, so callers need a bar built by Bar().
  TImageNode* Part(TSimpleNode* bar, int index) { return dynamic_cast<TImageNode*>(bar->GetChild(index)); }
};

// Part lengths are cut to whole pixels separately: at 101 wide, 0.5 gives 50.5 for both parts, so
// 50 and 50, and one pixel stays uncovered. RIGHTLEFT at 0.25 puts the 25 pixel part at 101 - 25 =
// 76. A value on a limit belongs to the lower band: 0.5 takes the 50 colours and 0.25 the 25
// colours, while 0.51 takes the 100 colours. 1.7 is held to a full bar.
TEST_F(HudBars, PartsSplitTheBarInItsDirectionInTheValuesColourBand) {
  struct Case {
    const char* type;
    const char* value;
    int32_t left1, top1, width1, height1, left2, top2, width2, height2;
    uint32_t color1, color2;
  };
  const Case cases[] = {
      {"LEFTRIGHT", "0.5", 0, 0, 50, 10, 50, 0, 50, 10, 0x12, 0x22},
      {"LEFTRIGHT", "0.51", 0, 0, 51, 10, 51, 0, 49, 10, 0x11, 0x21},
      {"LEFTRIGHT", "0.25", 0, 0, 25, 10, 25, 0, 75, 10, 0x13, 0x23},
      {"RIGHTLEFT", "0.25", 76, 0, 25, 10, 0, 0, 75, 10, 0x13, 0x23},
      {"UPDOWN", "0.3", 0, 0, 101, 3, 0, 3, 101, 7, 0x12, 0x22},
      {"DOWNUP", "0.3", 0, 7, 101, 3, 0, 0, 101, 7, 0x12, 0x22},
      {"LEFTRIGHT", "1.7", 0, 0, 101, 10, 101, 0, 0, 10, 0x11, 0x21},
  };
  auto* bar = Bar<TActiveHelperBar>("TestBar", "TActiveHelperBar", 101, 10);
  // One bar serves the whole table, so a case also shows that nothing is left from the direction
  // before it: LEFTRIGHT after DOWNUP has to bring top back to 0 and height to 10.
  for (const Case& c : cases) {
    bar->SetProperty("BARTYPE", c.type);
    bar->SetProperty("BARVALUE", c.value);
    TickHud(10);
    TImageNode* one = Part(bar, 0);
    TImageNode* two = Part(bar, 1);
    const std::string label = std::string(c.type) + " " + c.value;
    EXPECT_EQ((std::vector<int32_t>{one->GetLeft(), one->GetTop(), one->GetWidth(), one->GetHeight()}),
              (std::vector<int32_t>{c.left1, c.top1, c.width1, c.height1}))
        << label;
    EXPECT_EQ((std::vector<int32_t>{two->GetLeft(), two->GetTop(), two->GetWidth(), two->GetHeight()}),
              (std::vector<int32_t>{c.left2, c.top2, c.width2, c.height2}))
        << label;
    EXPECT_EQ(one->GetImageColor(), c.color1) << label;
    EXPECT_EQ(one->GetColor(), c.color1) << label;
    EXPECT_EQ(two->GetImageColor(), c.color2) << label;
  }
  // An unknown direction is reported as a message and does not end the program.
  bar->SetProperty("BARTYPE", "SIDEWAYS");
  EXPECT_TRUE(Told("TActiveHelperBar.SetProperty fault: property - BARTYPE, value - SIDEWAYS"));
}

TEST_F(HudBars, AMissingOrWrongPartIsReportedOnceAndTheBarSkipsItsLayout) {
  Desk(
      "engine_Desktop('insert', 'Lonely', 'desktop', '', 'TActiveHelperBar') "
      "engine_Desktop('insert', 'Bar_1', 'Lonely', '', 'TSensNode')");
  auto* bar = Hud<TActiveHelperBar>("Lonely");
  bar->SetProperty("BARVALUE", "0.5");
  // Counted after the property is set, so the difference below holds just the messages of the two
  // ticks.
  const size_t before = capture_.Messages().size();
  TickHud(10);
  // The second tick meets the same two problems and must add no message, otherwise a broken bar
  // would fill the log frame by frame.
  TickHud(10);
  EXPECT_EQ(capture_.Messages().size(), before + 2) << "Bar_1 of the wrong class, Bar_2 missing; once each";
  EXPECT_TRUE(Told("TActiveHelperBar fault: control Bar_1 is no TImageNode"));
}

TEST_F(HudBars, ParameterBarsReadTheShipAndAZeroMaximumIsEmpty) {
  TGameObject* ship = ShipAt("s", 0, 0, 100);
  auto* bar = Bar<TAHObjParamBar>("ParamBar", "TAHObjParamBar", 100, 10);
  bar->SetProperty("OBJPOINTER", HandleText(ship));
  bar->SetProperty("PARAMID", "shield");
  TGameObjectParam* shield = ship->Param("shield");
  // 50 of 200 is a quarter, which the bar picks up from the ship at the next tick.
  shield->Max()->setValue(200.0f);
  shield->Cur()->setValue(50.0f);
  TickHud(10);
  EXPECT_FLOAT_EQ(bar->GetBarValue(), 0.25f);
  // The current value is still 50 here, so a plain division would give infinity; the bar has to
  // show 0 and a first part of no width.
  shield->Max()->setValue(0.0f);
  TickHud(10);
  EXPECT_EQ(bar->GetBarValue(), 0.0f);
  EXPECT_EQ(Part(bar, 0)->GetWidth(), 0);
  // The object is handed over again after the unknown name, and the message expected below names
  // PARAMID, not OBJPOINTER.
  bar->SetProperty("PARAMID", "nothing");
  bar->SetProperty("OBJPOINTER", HandleText(ship));
  EXPECT_TRUE(Told("TAHObjParamBar.SetProperty fault: property - PARAMID, value - nothing"));
}

// The bar value is the sum of the three current values over the sum of their maxima: 400 / 400 at
// first, then 300 / 400 = 0.75 once the armor is gone. A drop starts the warning's flash, and the
// critical state decides whether that flash ends by itself.
TEST_F(HudBars, TheComplexBarSumsTheConditionAndFlashesOnADrop) {
  TGameObject* ship = ShipAt("s", 0, 0, 100);
  // Panel comes first because the bar is inserted under it, beside the Warning button it flashes.
  Desk("engine_Desktop('insert', 'Panel', 'desktop', '', 'TMegaButton')");
  auto* bar = Bar<TAHObjComplexParamBar>("Complex", "TAHObjComplexParamBar", 100, 10, "Panel");
  Desk(
      "engine_Desktop('insert', 'Second', 'Panel', '', 'TMegaButton') "
      "engine_Desktop('insert', 'Warning', 'Panel', '', 'TMegaButton') "
      "engine_Desktop('Warning::FLASHTIME', '400')");
  auto* warning = Hud<TMegaButton>("Warning");
  bar->SetProperty("OBJPOINTER", HandleText(ship));
  auto set = [&](const char* name, float cur, float max) {
    ship->Param(name)->Max()->setValue(max);
    ship->Param(name)->Cur()->setValue(cur);
  };
  set("shield", 100, 100);
  set("armor", 100, 100);
  set("durability", 200, 200);
  // This tick gives the bar its full value to compare with; the later drop is measured against it.
  TickHud(10);
  EXPECT_FLOAT_EQ(bar->GetBarValue(), 1.0f);
  EXPECT_FALSE(warning->GetFlash());
  set("armor", 0, 100);  // shield 100 of hull 200: not critical
  TickHud(10);
  EXPECT_FLOAT_EQ(bar->GetBarValue(), 0.75f);
  EXPECT_FALSE(bar->IsCritical());
  EXPECT_TRUE(warning->GetFlash());
  // Five ticks of 100 ms pass the 400 ms FLASHTIME.
  for (int i = 0; i < 5; ++i) TickHud(100);
  EXPECT_FALSE(warning->GetFlash()) << "a timed flash";
  set("shield", 50, 100);  // 50 / 200 <= 0.3
  TickHud(10);
  EXPECT_TRUE(bar->IsCritical());
  // 1000 ms is well past FLASHTIME, so a timed flash would have ended by now.
  for (int i = 0; i < 10; ++i) TickHud(100);
  EXPECT_TRUE(warning->GetFlash()) << "critical: flashes until switched off";
  // With the maxima at zero as well, both the sum and the critical test have nothing to divide by;
  // the result must be an empty bar that counts as critical.
  for (const char* name : {"shield", "armor", "durability"}) set(name, 0, 0);
  TickHud(10);
  EXPECT_EQ(bar->GetBarValue(), 0.0f);
  EXPECT_TRUE(bar->IsCritical());
}

TEST_F(HudBars, ReadoutsShowTheirValues) {
  TGameObject* ship = ShipAt("s", 0, 0, 1020);  // 1000 beyond both radii
  Desk(
      "for _, n in ipairs({'Distance', 'NoDistance'}) do engine_Desktop('insert', n, 'desktop', '', "
      "'TDistanceNode') end "
      "engine_Desktop('insert', 'Range', 'desktop', '', 'TAHRange') "
      "engine_Desktop('insert', 'Aimed', 'desktop', '', 'TTargetedCounterNode') "
      "engine_Desktop('insert', 'Percent', 'desktop', '', 'TGamePropertyNode') "
      "engine_Desktop('insert', 'Digits', 'desktop', '', 'TGamePropertyNode') "
      "engine_Desktop('insert', 'Unbound', 'desktop', '', 'TGamePropertyNode')");
  const std::string handle = HandleText(ship);
  // NoDistance gets no object and Unbound neither object nor parameter, which is why they show
  // their nil texts below.
  for (const char* name : {"Distance", "Range", "Aimed"}) Hud<TSimpleNode>(name)->SetProperty("OBJPOINTER", handle);
  Hud<TSimpleNode>("Aimed")->SetProperty("TICKED", "1");
  for (const char* name : {"Percent", "Digits"}) {
    // Here the parameter is named before the object is known, the reverse of the parameter bar's
    // test.
    Hud<TSimpleNode>(name)->SetProperty("PARAMID", "armor");
    Hud<TSimpleNode>(name)->SetProperty("OBJPOINTER", handle);
  }
  Hud<TSimpleNode>("Percent")->SetProperty("VISUALMODE", "percent");
  ship->Param("armor")->Max()->setValue(120.0f);
  ship->Param("armor")->Cur()->setValue(30.0f);
  auto* targeted = dynamic_cast<TSmartList*>(ship->FindChild("targeted"));
  // The aiming count is the length of the ship's "targeted" list, so one entry reads "1".
  targeted->AddObject(hero);
  TGameStatistics* statistics = gPlayer->Statistics();
  for (int i = 0; i < 7; ++i) statistics->incDestroyedEnemy();
  TickHud(10);
  EXPECT_EQ(Text("Distance"), "1000");
  EXPECT_EQ(Text("NoDistance"), "GameObj=nil");
  EXPECT_EQ(Text("Range"), "1000");
  EXPECT_EQ(Text("Aimed"), "1");
  EXPECT_EQ(Text("Percent"), "25%");
  EXPECT_EQ(Text("Digits"), "30");
  EXPECT_EQ(Text("Unbound"), "ParamObj=nil");
  EXPECT_EQ(Text("FragCounter"), "007");
  // A zero maximum reads as "0%" and a negative current value as "0", not "-5".
  ship->Param("armor")->Max()->setValue(0.0f);
  ship->Param("armor")->Cur()->setValue(-5.0f);
  // 7 + 116 = 123, which fills the three digits that "007" padded with zeros.
  for (int i = 0; i < 116; ++i) statistics->incDestroyedEnemy();
  TickHud(10);
  EXPECT_EQ(Text("Percent"), "0%");
  EXPECT_EQ(Text("Digits"), "0");
  EXPECT_EQ(Text("FragCounter"), "123");
  gPlayer->setShip(nullptr);
  TickHud(10);
  EXPECT_EQ(Text("Distance"), "999999999") << "no ship to measure from";
  // A handle that belongs to no object is fatal, unlike the reported faults above; FatalOf returns
  // the message, empty when nothing fatal happened.
  EXPECT_NE(scene_test::FatalOf([&] { Hud<TSimpleNode>("Range")->SetProperty("OBJPOINTER", "77777777"); }), "");
}

}  // namespace
}  // namespace hud_test
