#include "models/CM_Turret.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Conversions.h"
#include "physics/PE_MovePoint.h"
#include "tests/models/GameOpsFixtures.h"

namespace {

using collide_test::MakeUnit;
using collide_test::PlaceUnit;
using collide_test::Translation;
using collide_test::UnitPtr;

constexpr float kPi = 3.14159265f;

// A turret on a ship at the origin, its barrel "burel" a plain child, and
// targets placed anywhere; the spherical coordinates need no model.
class TurretTest : public gameops_test::GameOpsTest {
 protected:
  TurretTest() : ship_(MakeUnit()) {
    ship_->_Set(BRU_PHYSICAL);
    turret_ = TBaseRenderUnit::Create<TurretClass>(ship_.get());
    ship_->AddChild(turret_);
    TBaseRenderUnit* barrel = TBaseRenderUnit::Create(turret_);
    barrel->SetName("burel");
    turret_->AddChild(barrel);
    ship_->SmartTransform(nullptr);
  }

  TBaseRenderUnit* Target(float x, float y, float z) {
    targets_.push_back(MakeUnit(Translation(x, y, z)));
    return targets_.back().get();
  }
  // Ticks of 20 ms until the angles stop changing or the count runs out.
  void Run(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      turret_->Tick(20.0f);
      ship_->SmartTransform(nullptr);
    }
  }

  UnitPtr ship_;
  TurretClass* turret_ = nullptr;
  std::vector<UnitPtr> targets_;
};

TEST_F(TurretTest, SetUpAsARotatingShipPartWithItsDefaults) {
  EXPECT_EQ(turret_->Flags() & kTurretFlags, 0x2000080002u);
  EXPECT_EQ(turret_->Flags2() & kGunFlags2, 0x1000010u);
  IGameInterface* game = nullptr;
  turret_->GetGameInterface(game);
  EXPECT_NE(dynamic_cast<GameOpsClass*>(game), nullptr);
  EXPECT_TRUE(turret_->IsReturning());
  EXPECT_FALSE(turret_->IsAimed());
  ASSERT_NE(turret_->GetTargetPoint(), nullptr);

  UnitPtr cannon(TBaseRenderUnit::Create<CannonClass>(nullptr));
  EXPECT_EQ(cannon->Flags() & kCannonFlags, 0x20000C0000u);
  EXPECT_EQ(cannon->Flags2() & kGunFlags2, 0x1000010u);
  UnitPtr slot(TBaseRenderUnit::Create<TurretSlotClass>(nullptr));
  EXPECT_EQ(slot->Flags() & kTurretSlotFlags, 0x2000020000u);
  EXPECT_TRUE(slot->_Is2(BRU2_SPHERESFOLLOW));
}

// Yaw about Z from +X toward +Y, pitch the elevation above the XY plane.
TEST_F(TurretTest, SphericalCoordinatesOfPointsAroundTheTurret) {
  const struct {
    D3DXVECTOR3 point;
    float yaw, pitch;
  } cases[] = {
      {{100, 0, 0}, 0, 0},
      {{0, 100, 0}, kPi / 2, 0},
      {{0, -100, 0}, -kPi / 2, 0},
      {{-100, 1, 0}, kPi - 0.01f, 0},
      {{-100, -1, 0}, -(kPi - 0.01f), 0},
      {{-100, 0, 0}, kPi, 0},  // right behind: half a turn, not none
      {{100, 0, 100}, 0, kPi / 4},
      {{0, 0, 100}, 0, kPi / 2},   // straight up: no direction to turn to
      {{0, 0, -100}, 0, -kPi / 2}  // straight down
  };
  for (const auto& c : cases) {
    float distance, yaw, pitch;
    turret_->GetObjSphericalCoord(c.point, distance, yaw, pitch);
    EXPECT_NEAR(yaw, c.yaw, 1e-3f) << c.point.x << " " << c.point.y << " " << c.point.z;
    EXPECT_NEAR(pitch, c.pitch, 1e-3f) << c.point.x << " " << c.point.y << " " << c.point.z;
    EXPECT_NEAR(distance, D3DXVec3Length(&c.point), 1e-2f);
  }
}

TEST_F(TurretTest, ATargetThirtyDegreesUpEndsWithTheBarrelTiltedByMinusThirty) {
  const float elevation = DegToRad(30.0f);
  TBaseRenderUnit* target = Target(100 * std::cos(elevation), 0, 100 * std::sin(elevation));
  int aimed = 0;
  turret_->SetTarget(target, [&aimed] { ++aimed; });
  EXPECT_NEAR(turret_->GetTargetPitch(), elevation, 1e-4f);
  Run(100);
  EXPECT_NEAR(turret_->GetCurrentPitch(), -elevation, 1e-4f);
  EXPECT_EQ(aimed, 1);
  // The barrel turns about its own Y axis, so its X axis points at the target.
  D3DXVECTOR3 forward;
  MatrixGetAxes(turret_->GetBarrel()->WorldMatrix(), &forward, nullptr, nullptr);
  EXPECT_NEAR(forward.x, std::cos(elevation), 1e-3f);
  EXPECT_NEAR(forward.z, std::sin(elevation), 1e-3f);
}

TEST_F(TurretTest, TheOnAimedCallbackFiresOncePerTarget) {
  TBaseRenderUnit* target = Target(0, 100, 10);
  int aimed = 0;
  turret_->SetTarget(target, [&aimed] { ++aimed; });
  Run(2);
  EXPECT_EQ(aimed, 0) << "50 degrees a second take more than two ticks to turn 90";
  Run(100);
  EXPECT_EQ(aimed, 1);
  EXPECT_TRUE(turret_->IsAimed());
  // The target moving within the tolerance, or anywhere within the limits, calls nothing more.
  PlaceUnit(target, Translation(0.5f, 100, 10));
  Run(5);
  PlaceUnit(target, Translation(50, 100, 10));
  Run(100);
  EXPECT_EQ(aimed, 1);
  EXPECT_NEAR(turret_->GetCurrentYaw(), std::atan2(100.0f, 50.0f), 1e-3f);

  // A new target is a new aim.
  turret_->SetTarget(Target(100, -10, 0), [&aimed] { ++aimed; });
  Run(100);
  EXPECT_EQ(aimed, 2);
}

TEST_F(TurretTest, ATargetBehindIsInReachAndTheTurretTurnsTheShortWayRound) {
  turret_->SetTarget(Target(-100, 20, 0), nullptr);  // yaw about 169 degrees
  Run(300);
  const float start = turret_->GetCurrentYaw();
  EXPECT_NEAR(start, std::atan2(20.0f, -100.0f), 1e-3f);

  // To -169 degrees is 22 degrees on through pi, not 338 back through zero.
  TBaseRenderUnit* behind = Target(-100, -20, 0);
  turret_->SetTarget(behind, nullptr);
  Run(1);
  EXPECT_GT(turret_->GetCurrentYaw(), start);
  Run(30);
  EXPECT_NEAR(turret_->GetCurrentYaw(), std::atan2(-20.0f, -100.0f), 1e-3f);

  // Right behind is half a turn away, and within reach of a turret that turns all the way round.
  TBaseRenderUnit* rightBehind = Target(-100, 0, 0);
  EXPECT_TRUE(IsTurretTurget(turret_, rightBehind));
  bool aimed = false;
  turret_->SetTarget(rightBehind, [&aimed] { aimed = true; });
  Run(30);
  EXPECT_TRUE(aimed);
  EXPECT_NEAR(std::fabs(turret_->GetCurrentYaw()), kPi, 1e-3f);
}

TEST_F(TurretTest, ATargetAboveTheUpLimitIsRefused) {
  turret_->SetLimits(DegToRad(180), DegToRad(-180), DegToRad(45), DegToRad(0));
  TBaseRenderUnit* high = Target(100, 0, 150);  // 56 degrees up
  EXPECT_FALSE(IsTurretTurget(turret_, high));
  bool called = false;
  turret_->SetTarget(high, [&called] { called = true; });
  EXPECT_FALSE(turret_->GetTargetPoint()->HasTarget());
  Run(100);
  EXPECT_FALSE(called);
  EXPECT_FLOAT_EQ(turret_->GetTargetPitch(), 0);
  EXPECT_FLOAT_EQ(turret_->GetCurrentPitch(), 0);

  // A followed target that climbs out of the limits sends the turret back to rest.
  TBaseRenderUnit* low = Target(100, 0, 50);
  EXPECT_TRUE(IsTurretTurget(turret_, low));
  turret_->SetTarget(low, [&called] { called = true; });
  Run(100);
  EXPECT_TRUE(called);
  PlaceUnit(low, Translation(100, 0, 150));
  Run(1);
  EXPECT_FALSE(turret_->GetTargetPoint()->HasTarget());
  EXPECT_TRUE(turret_->IsReturning());
  Run(100);
  EXPECT_FALSE(turret_->IsReturning());
  EXPECT_NEAR(turret_->GetCurrentPitch(), 0, 1e-3f);

  EXPECT_EQ(GameOpsTest::FatalOf([] { IsTurretTurget(nullptr, nullptr); }), "IsTurretTurget : _turret = nil");
}

TEST_F(TurretTest, StraightUpAimsWithoutTurning) {
  TBaseRenderUnit* above = Target(0, 0, 100);
  // 90 degrees read as 90 / 57.3 stops just short of straight up.
  EXPECT_FALSE(IsTurretTurget(turret_, above));
  turret_->SetLimits(DegToRad(180), DegToRad(-180), DegToRad(100), DegToRad(-10));
  int aimed = 0;
  turret_->SetTarget(above, [&aimed] { ++aimed; });
  Run(200);
  EXPECT_EQ(aimed, 1);
  EXPECT_FALSE(std::isnan(turret_->GetCurrentYaw()));
  EXPECT_FLOAT_EQ(turret_->GetCurrentYaw(), 0);
  EXPECT_NEAR(turret_->GetCurrentPitch(), -kPi / 2, 1e-3f);
}

TEST_F(TurretTest, ATargetThatGoesAwayResetsTheTurret) {
  TBaseRenderUnit* target = Target(0, 100, 0);
  bool called = false;
  turret_->SetTarget(target, [&called] { called = true; });
  Run(3);
  targets_.clear();  // freed
  EXPECT_FALSE(turret_->GetTargetPoint()->HasTarget());
  EXPECT_TRUE(turret_->IsReturning());
  EXPECT_FLOAT_EQ(turret_->GetTargetYaw(), 0);
  Run(200);
  EXPECT_FALSE(called);
  EXPECT_NEAR(turret_->GetCurrentYaw(), 0, 1e-3f);
  EXPECT_FALSE(turret_->IsReturning());
}

TEST_F(TurretTest, TheBarrelsWeaponHelpersTakeTheParentsScaleUntilTheFirstMissingName) {
  TBaseRenderUnit* barrel = turret_->GetBarrel();
  ASSERT_NE(barrel, nullptr);
  const char* names[] = {"weapon", "weapon_out", "weapon1", "weapon2", "weapon_out2"};  // no "weapon_out1"
  for (const char* name : names) barrel->AddHelper(name, D3DXVECTOR3(1, 1, 1));
  D3DXMATRIX scaled;
  D3DXMatrixScaling(&scaled, 2, 3, 4);
  UnitPtr wing(MakeUnit(scaled));
  turret_->OnAttach(wing.get());
  const struct {
    const char* name;
    D3DXVECTOR3 position;
  } cases[] = {{"weapon", {2, 3, 4}},
               {"weapon_out", {2, 3, 4}},
               {"weapon1", {2, 3, 4}},
               {"weapon2", {1, 1, 1}},
               {"weapon_out2", {1, 1, 1}}};
  for (const auto& c : cases) {
    TBaseRenderUnit* helper = nullptr;
    ASSERT_TRUE(barrel->GetHelper(c.name, helper)) << c.name;
    D3DXVECTOR3 position;
    MatrixGetTranslation(helper->LocalMatrix(), position);
    EXPECT_EQ(position, c.position) << c.name;
  }

  auto* bare = TBaseRenderUnit::Create<TurretClass>(ship_.get());
  ship_->AddChild(bare);
  EXPECT_EQ(GameOpsTest::FatalOf([&] { bare->OnAttach(ship_.get()); }),
            "TurretClass.OnAttach: not FindChildBRU(burel)");
}

}  // namespace
