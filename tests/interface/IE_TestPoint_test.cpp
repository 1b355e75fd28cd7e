// The debugging marker follows the render root's object named "bullet_":
// centred where the camera sees it, its angles as its text, and off screen
// while there is no such object.
#include <gtest/gtest.h>

#include "interface/IE_LabelNodes.h"
#include "models/CM_Multirole.h"
#include "tests/interface/IE_NodeFixture.h"
#include "tests/support/FontTestSupport.h"

namespace {

class TestPoint : public vesk_test::NodeTest {
 protected:
  vesk_test::RenderRoot root_;
};

TEST_F(TestPoint, FollowsTheBulletSeenFromTheCameraAndWaitsOffScreenWithoutIt) {
  auto* marker = add<TTestPoint>(desk_, "marker");
  desk_->TickTree(16);
  RECT rect = marker->GetAbsoluteRect();
  EXPECT_EQ(rect.left + 5, -500);
  EXPECT_EQ(marker->GetText(), "0   0");

  auto* bullet = TBaseRenderUnit::Create<MultiroleBRUClass>(gEngine);
  gEngine->AddChild(bullet);
  bullet->SetName("bullet_");
  bullet->SetWorldPosition(D3DVECTOR{30.0f, -20.0f, 100.0f});  // no camera: the view is the identity
  desk_->TickTree(16);
  rect = marker->GetAbsoluteRect();
  EXPECT_EQ(rect.left + 5, 512 - 90);
  EXPECT_EQ(rect.top + 5, 384 + 60);
  EXPECT_EQ(marker->GetText(), "17   -11");  // atan 0.3 and atan -0.2 in degrees

  bullet->SetName("gone");
  desk_->TickTree(16);
  EXPECT_EQ(marker->GetAbsoluteRect().left + 5, -500);
}

}  // namespace
