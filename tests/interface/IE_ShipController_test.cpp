// The ship controller on the player's fighter with an engine maximum of 50:
// steps of a tenth, the lowest setting, a percentage, the MIN/MAX modes
// keeping the stepped setting for NORM, the mouse's averaging, and matching
// only with a selection.
#include "interface/IE_ShipController.h"

#include <gtest/gtest.h>

#include "tests/game/PlayerFixture.h"

namespace {

class ShipController : public player_test::PlayerTest {
 protected:
  void SetUp() override {
    player_test::PlayerTest::SetUp();
    ship_ = Hero();
    engine_ = ship_->Param("p_engine");
    engine_->Max()->setValue(50.0f);
  }
  float Setting() const { return engine_->Cur()->Value(); }

  TGameObject* ship_ = nullptr;
  TGameObjectParam* engine_ = nullptr;
  TShipController controller_;
};

TEST_F(ShipController, StepsATenthOfTheMaximumBetweenTheLowestSettingAndTheMaximum) {
  struct Case {
    float from;
    bool up;
    float to;
  };
  const Case cases[] = {
      {20.0f, true, 25.0f},
      {48.0f, true, 50.0f},
      {20.0f, false, 15.0f},
      {6.0f, false, 2.0f},  // the player's "playerShipMinSpeed"
  };
  EXPECT_EQ(controller_.GetSpeedStep(), 5.0f);
  for (const Case& c : cases) {
    engine_->Cur()->setValue(c.from);
    c.up ? controller_.SpeedUp() : controller_.SpeedDown();
    EXPECT_EQ(Setting(), c.to) << c.from << (c.up ? " up" : " down");
    EXPECT_EQ(controller_.StoredSetting(), c.to);
  }
}

TEST_F(ShipController, APercentageIsTruncatedAndOutOfRangeIsAFault) {
  controller_.SetSpeed(33);
  EXPECT_EQ(Setting(), 16.0f);  // 16.5 truncated
  EXPECT_EQ(controller_.StoredSetting(), 16.0f);
  EXPECT_THROW(controller_.SetSpeed(101), vesk_test::ReportedFatal);
  EXPECT_EQ(capture_.LastMessage(),
            "TShipController.SetSpeed fault: invalid speed value - 101. Valid range is [0..100]");
  EXPECT_EQ(Setting(), 16.0f);
}

TEST_F(ShipController, InMaxModeAStepChangesOnlyTheKeptSettingWhichNormApplies) {
  controller_.SetSpeed(40);  // 20
  controller_.SpeedMax();
  EXPECT_EQ(Setting(), 50.0f);
  EXPECT_EQ(controller_.Mode(), TShipController::kModeMax);
  controller_.SpeedUp();
  EXPECT_EQ(Setting(), 50.0f);
  EXPECT_EQ(controller_.GetSetSpeed(), 25.0f);
  controller_.SpeedNorm();
  EXPECT_EQ(Setting(), 25.0f);
  controller_.SpeedMin();
  EXPECT_EQ(Setting(), 5.0f);  // one step
}

TEST_F(ShipController, MouseMotionIsAveragedOverTheTimeThatPassed) {
  controller_.AddMouseDelta(10, -4);
  controller_.Tick(1.0f);  // not above the averaging time of 1 ms: no average yet
  EXPECT_EQ(controller_.GetMouseX(), 0.0f);
  controller_.Tick(15.0f);
  EXPECT_FLOAT_EQ(controller_.GetMouseX(), 10.0f * 1.5f / 16.0f);  // 0.9375
  EXPECT_FLOAT_EQ(controller_.GetMouseY(), 4.0f * 1.5f / 16.0f);   // upward motion is positive
  controller_.AddMouseDelta(100, 0);
  controller_.Tick(16.0f);
  EXPECT_EQ(controller_.GetMouseX(), 1.0f);  // clamped
  EXPECT_EQ(controller_.GetMouseY(), 0.0f);
}

TEST_F(ShipController, MatchingNeedsASelectionAndAStepEndsIt) {
  controller_.ToggleMatchSpeed();
  EXPECT_FALSE(controller_.IsMatching());
  TGameObject* other = Ship("other", "enemyfighter1");
  gPlayer->Selected()->setValue(other);
  controller_.ToggleMatchSpeed();
  EXPECT_TRUE(controller_.IsMatching());
  controller_.SpeedUp();
  EXPECT_FALSE(controller_.IsMatching());
}

}  // namespace
