/*
 * Checks single steering steps of the physics unit: the force it adds, when it reports arrival and
 * how it keeps its distance to a followed object. A Ship joins a stub owner, a stub roll and a
 * SteeringUnit; a test places the ship, sets the move point and the state, calls Steer and then
 * reads the forces, the distance or the arrival count. Target and state must be set before Steer,
 * and each Steer starts from an empty force list, so the force results are those of the last step.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "physics/PE_MovePoint.h"
#include "physics/PE_PhysicUnit.h"
#include "render/RE_BaseRenderUnit.h"
#include "tests/physics/PE_TestOwner.h"
#include "tests/support/MathsAsserts.h"
#include "tests/support/TestSupport.h"

using namespace vesk_test;

namespace {

// The physics unit with its own steering step; its fields open to the tests.
class SteeringUnit : public BasePhysicUnitClass {
 public:
  SteeringUnit(TestOwner& owner, TestRoll& roll) : BasePhysicUnitClass(&owner, &owner.params, &roll) {}
  void OnMoveDone() override { ++movesDone; }
  // dt is in milliseconds, so Step(30) spans the same time as Steer(0.03f); the tick is skipped
  // when PrepareTick refuses it.
  void Step(float dt) {
    if (PrepareTick(dt)) Tick(dt);
  }
  // One steering step of s seconds without the rest of the tick.
  void Steer(float s) {
    c_TimeStep = s;
    // Without this the forces of an earlier Steer would stay in the list, and ForceNum and
    // TotalForce would count them again.
    ResetForces();
    MovementStep(s);
  }
  D3DXVECTOR3 TotalForce() {
    SumForces();
    return c_TotalForce;
  }

  int movesDone = 0;
  using BasePhysicUnitClass::c_FlucAngle;
  using BasePhysicUnitClass::c_FlucAzimuth;
  using BasePhysicUnitClass::c_SteerDir;
  using BasePhysicUnitClass::c_TargetDir;
  using BasePhysicUnitClass::c_TargetDistance;
  using BasePhysicUnitClass::ForceNum;
};

// The unit gets bare pointers to the owner, its params and the roll, so unit is declared last:
// members are destroyed in reverse order, and it goes before what it points to.
struct Ship {
  explicit Ship(int32_t kind) : owner(new PhysicalOwner), roll(new TestRoll) {
    owner->params = ShipParams(kind);
    // With this radius a small ship's arrival range of twice the radius is 20, which the cases at
    // 19 and 21 straddle.
    owner->sphere.radius = 10.0f;
    unit.reset(new SteeringUnit(*owner, *roll));
  }
  // Sets both positions alike, so the jump does not look like motion; SetPositionD would keep the
  // old place as the previous one.
  void Place(float x, float y, float z) { owner->position = owner->prevPosition = Vec3dMake(x, y, z); }
  void SetVelocity(const D3DXVECTOR3& v) { owner->velocity->SetValue(v); }

  EngineObjectPtr<PhysicalOwner> owner;
  EngineObjectPtr<TestRoll> roll;
  EngineObjectPtr<SteeringUnit> unit;
};

// A render unit carrying a physical unit, as a followed ship.
struct Leader {
  Leader() : ship(PH_KIND_SMALL), unit(TBaseRenderUnit::Create(nullptr)) { unit->SetBPU(ship.owner.get()); }
  // The render unit must let go of the owner first, because the owner belongs to ship and is
  // destroyed only after this body.
  ~Leader() {
    unit->SetBPU(nullptr);
    unit->DiscardBRU();
    unit->Free();
    gDestroyManager->Process();
  }
  Ship ship;
  TBaseRenderUnit* unit;
};

TEST(Steering, MovingToThePointItStandsOnAddsNoForce) {
  for (int32_t kind : {PH_KIND_SMALL, PH_KIND_BARGA, PH_KIND_PLAYER, PH_KIND_MISSILE}) {
    SCOPED_TRACE(kind);
    Ship ship(kind);
    ship.Place(5, 6, 7);
    ship.unit->GetMovePoint()->SetPosition(D3DXVECTOR3(5, 6, 7));
    ship.unit->SetState(DOMOVETOPOINT);
    ship.unit->Steer(0.03f);
    EXPECT_EQ(ship.unit->ForceNum, 0);
    // Distance 0 is inside the small ship's arrival range of 20, yet no arrival may be reported
    // either.
    EXPECT_EQ(ship.unit->movesDone, 0);
  }
}

TEST(Steering, ThrustPointsAtTheTargetAndASmallShipArrivesWithinTwiceItsRadius) {
  const struct {
    int32_t kind;
    float distance;
    bool arrives;
    D3DXVECTOR3 force;  // thrust 100 / 2 = 50
  } cases[] = {
      {PH_KIND_SMALL, 19.0f, true, {0, 50, 0}},
      {PH_KIND_SMALL, 21.0f, false, {0, 50, 0}},
      {PH_KIND_BARGA, 5.0f, false, {0, 50, 0}},
      // Within radius × PathFinderDist (10 × 10) the player aims at the point,
      // farther out it thrusts along its nose (+X).
      {PH_KIND_PLAYER, 99.0f, false, {0, 50, 0}},
      {PH_KIND_PLAYER, 101.0f, false, {50, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " at " << c.distance);
    Ship ship(c.kind);
    // Changed after the unit was built: the cases count on the unit reading the owner's record
    // through the pointer it was given.
    ship.owner->params.PathFinderDist = 10.0f;
    ship.unit->GetMovePoint()->SetPosition(D3DXVECTOR3(0, c.distance, 0));
    ship.unit->SetState(DOMOVETOPOINT);
    ship.unit->Steer(0.03f);
    EXPECT_EQ(ship.unit->movesDone, c.arrives ? 1 : 0);
    if (!c.arrives) ExpectVectorNear(ship.unit->TotalForce(), c.force, 1e-4f);
    EXPECT_NEAR(ship.unit->c_TargetDistance, c.distance, 1e-4f);
  }
}

TEST(Steering, ANaNTargetPointFallsBackToTheOwnPosition) {
  Ship ship(PH_KIND_BARGA);
  ship.Place(1, 2, 3);
  ship.unit->GetMovePoint()->SetPosition(D3DXVECTOR3(NAN, 0, 0));
  ship.unit->SetState(DOMOVETOPOINT);
  ship.unit->Steer(0.03f);
  EXPECT_EQ(ship.unit->c_TargetDistance, 0.0f);
  EXPECT_EQ(ship.unit->ForceNum, 0);
}

TEST(Steering, FluctuationWithEqualAnglesKeepsItsDeviationAndTurnsOnlyItsAzimuthEachPeriod) {
  Ship ship(PH_KIND_BARGA);
  float draws[] = {0.25f, 0.9f, 0.5f, 0.1f, 0.75f, 0.3f};
  size_t next = 0;
  ship.unit->SetRandomSource([&] { return draws[next++ % 6]; });
  ship.unit->GetMovePoint()->SetPosition(D3DXVECTOR3(1000, 0, 0));
  ship.unit->SetState(DOMOVETOPOINT);
  // Both angles are 20 degrees, so only the azimuth can vary; the period is 1 s and the least
  // distance 100, well below the 1000 to the point.
  ship.unit->StartFluctuationMove(1.0f, 20.0f, 20.0f, 100.0f);
  float lastAzimuth = ship.unit->c_FlucAzimuth;
  EXPECT_NEAR(lastAzimuth, 0.25f * 6.2831853f, 1e-5f);
  for (int period = 0; period < 3; ++period) {
    for (int i = 0; i < 3; ++i) ship.unit->Steer(0.4f);  // a new deviation after 1.2 s
    EXPECT_NEAR(Vec3AngleBetween(ship.unit->c_SteerDir, ship.unit->c_TargetDir), 20.0f / 57.3f, 1e-3f);
    EXPECT_NE(ship.unit->c_FlucAzimuth, lastAzimuth);
    lastAzimuth = ship.unit->c_FlucAzimuth;
  }
  // Nearer than the minimum distance the wandering stops.
  ship.unit->GetMovePoint()->SetPosition(D3DXVECTOR3(50, 0, 0));
  ship.unit->Steer(0.03f);
  EXPECT_FALSE(ship.unit->TestState(USEFLUCTUATIONMOVE));
  ExpectVectorNear(ship.unit->c_SteerDir, D3DXVECTOR3(1, 0, 0));
}

TEST(Steering, AFollowedObjectWithoutPhysicalUnitEndsTheFollowAtTheNextTick) {
  Ship ship(PH_KIND_SMALL);
  TBaseRenderUnit* plain = TBaseRenderUnit::Create(nullptr);
  ship.unit->GetMovePoint()->SetTarget(plain);
  ship.unit->SetState(DOFOLLOWTOOBJECT);
  ship.unit->Step(30.0f);
  EXPECT_EQ(ship.unit->movesDone, 1);
  EXPECT_EQ(ship.unit->States(), 0u);
  // ship outlives plain, so its move point must drop the pointer before plain is freed.
  ship.unit->GetMovePoint()->ClearTarget();
  plain->DiscardBRU();
  plain->Free();
  gDestroyManager->Process();
}

// The leader flies +X at 50 from the origin; D = 150, so the trailing point
// is at (−150, 0, 0).
TEST(Steering, AFollowerBrakesLevelWithTheTrailingPointAndMatchesSpeedBehindIt) {
  Leader leader;
  leader.ship.SetVelocity(D3DXVECTOR3(50, 0, 0));

  {  // Level with P (g = 0) and r = 160 − 150 ≤ 100: faster than 25, it brakes by a quarter of its speed.
    Ship ship(PH_KIND_SMALL);
    ship.Place(-150, 160, 0);
    ship.SetVelocity(D3DXVECTOR3(0, -80, 0));
    ship.unit->GetMovePoint()->SetTarget(leader.unit);
    ship.unit->SetState(DOFOLLOWTOOBJECT);
    ship.unit->Steer(0.03f);
    ASSERT_EQ(ship.unit->ForceNum, 1);
    ExpectVectorNear(ship.unit->TotalForce(), D3DXVECTOR3(0, 20, 0), 1e-3f);
    ship.unit->GetMovePoint()->ClearTarget();
  }
  {  // 75 beyond D and behind P by 75 (g = −75): halfway from its previous speed 100 to 50.
    Ship ship(PH_KIND_SMALL);
    ship.Place(-225, 0, 0);
    ship.SetVelocity(D3DXVECTOR3(100, 0, 0));
    ship.SetVelocity(D3DXVECTOR3(100, 0, 0));  // the previous speed is 100 too
    ship.unit->GetMovePoint()->SetTarget(leader.unit);
    ship.unit->SetState(DOFOLLOWTOOBJECT);
    ship.unit->Steer(0.03f);
    // Speed matching changes the velocity within the steering step itself, (100 + 50) / 2 = 75; no
    // tick has turned a force into speed.
    EXPECT_NEAR(ship.unit->Speed(), 75.0f, 1e-3f);
    // r = 75 > 50 and behind: full thrust toward the leader.
    ExpectVectorNear(ship.unit->TotalForce(), D3DXVECTOR3(50, 0, 0), 1e-3f);
    ship.unit->GetMovePoint()->ClearTarget();
  }
}

TEST(Steering, SpeedMatchingLightsTheAfterburnerFarBehindAndPutsItOutNearASlowTarget) {
  Leader leader;
  leader.ship.SetVelocity(D3DXVECTOR3(10, 0, 0));
  Ship ship(PH_KIND_SMALL);
  ship.unit->GetMovePoint()->SetTarget(leader.unit);
  ship.unit->SetState(DOFOLLOWTOOBJECT | FOLLOWUSERUNDOWN);
  ship.Place(-3000, 0, 0);
  ship.unit->Steer(0.03f);
  EXPECT_TRUE(ship.unit->IsForsage());
  EXPECT_FLOAT_EQ(ship.unit->GetForsageVelocity(), 200.0f);  // twice its own maximum
  // Only the place changes: the afterburner lit by the first step still burns, and 300 behind a
  // target of speed 10 the second step must begin to put it out.
  ship.Place(-300, 0, 0);
  ship.unit->Steer(0.03f);
  EXPECT_EQ(ship.unit->ForsagePhases() & FORSAGE_BRAKING, FORSAGE_BRAKING);
  ship.unit->GetMovePoint()->ClearTarget();
}

}  // namespace
