/*
 * Steps one physics unit at a time and compares motion, orientation, states and afterburner with
 * values worked out by hand. The Ship helper joins a test owner, which holds parameters, position,
 * rotation and velocity, to a recording roll and the unit under test. Pushes, steering and states
 * are set on the unit, Step takes milliseconds, and results are read from the owner or from the
 * banks the roll recorded. The last test plays a long scene in a TestWorld twice, with the rest
 * shortcut off and on, and compares the units' states after each tick.
 */
#include "physics/PE_PhysicUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/Core.h"
#include "physics/PE_Roll.h"
#include "tests/physics/PE_TestOwner.h"
#include "tests/physics/PE_TestWorld.h"
#include "tests/support/MathsAsserts.h"
#include "tests/support/TestSupport.h"

using namespace vesk_test;

namespace {

// Given parameters replace those of the kind altogether, and kind is then not used.
struct Ship {
  explicit Ship(int32_t kind, const TShipPhysicParams* params = nullptr) : owner(new TestOwner), roll(new TestRoll) {
    // The parameters must be in place before the unit is constructed, because construction already
    // raises divisors that are zero or negative.
    owner->params = params ? *params : ShipParams(kind);
    unit.reset(new TestPhysicUnit(*owner, *roll));
  }
  void SetVelocity(const D3DXVECTOR3& v) { owner->velocity->SetValue(v); }
  D3DXVECTOR3 Position() const { return D3DXVECTOR3(owner->position.x, owner->position.y, owner->position.z); }

  // The unit refers to the owner and the roll, so it is declared last and destroyed first.
  EngineObjectPtr<TestOwner> owner;
  EngineObjectPtr<TestRoll> roll;
  EngineObjectPtr<TestPhysicUnit> unit;
};

TEST(PhysicUnitIntegration, ConstantForceIntegratesVelocityFirstThenPosition) {
  Ship ship(PH_KIND_MISSILE);
  ship.unit->push = D3DXVECTOR3(10, 0, 0);  // mass 1: 10 units/s²
  for (int i = 0; i < 10; ++i) ship.unit->Step(30.0f);
  // v = 10 × 0.3; x = Σ 10 × 0.03 × i × 0.03 for i = 1 ... 10.
  ExpectVectorNear(ship.owner->Velocity(), D3DXVECTOR3(3, 0, 0), 1e-4f);
  // The sum of 1 to 10 is 55, and 55 × 0.009 = 0.495. Moving before the velocity is updated would
  // give 45 × 0.009 = 0.405 instead.
  ExpectVectorNear(ship.Position(), D3DXVECTOR3(0.495f, 0, 0), 1e-4f);
  ExpectVectorNear(ship.owner->Axis(0), D3DXVECTOR3(1, 0, 0));
  EXPECT_EQ(ship.unit->ForceNum, 1) << "forces are emptied at the start of every tick";
}

TEST(PhysicUnitIntegration, SubStepsOfAFrameFollowTheMotionBetterThanOneLongStep) {
  Ship stepped(PH_KIND_SMALL), single(PH_KIND_SMALL);
  stepped.unit->push = single.unit->push = D3DXVECTOR3(0, 20, 0);
  // Ten steps of 30 ms give 20 × 0.03² × 55 = 0.99, while the single step moves at its final speed
  // for the whole time: 6 × 0.3 = 1.8.
  for (float step : PhysicsSubSteps(300.0f)) stepped.unit->Step(step);
  single.unit->Step(300.0f);
  // Both reach the same speed; the exact distance is 20 × 0.3² / 2 = 0.9.
  ExpectVectorNear(stepped.owner->Velocity(), D3DXVECTOR3(0, 6, 0), 1e-4f);
  ExpectVectorNear(single.owner->Velocity(), D3DXVECTOR3(0, 6, 0), 1e-4f);
  EXPECT_NEAR(stepped.Position().y, 0.99f, 1e-4f);
  EXPECT_NEAR(single.Position().y, 1.8f, 1e-4f);
}

TEST(PhysicUnitIntegration, SpeedIsCappedAtTheCurrentMaximumAndTheCapAtTheMaximum) {
  Ship ship(PH_KIND_SMALL);
  // The request of 500 is cut to the ship's maximum of 100; the lower 40 below is taken as it is.
  ship.unit->SetCurrentMaxVelocity(500.0f);
  EXPECT_FLOAT_EQ(ship.owner->params.CurMaxVelocity, 100.0f);
  ship.unit->SetCurrentMaxVelocity(40.0f);
  ship.unit->push = D3DXVECTOR3(0, 0, 1e5f);
  ship.unit->Step(30.0f);
  ExpectVectorNear(ship.owner->Velocity(), D3DXVECTOR3(0, 0, 40), 1e-3f);
  // The move uses the capped speed, not the one the force alone would have given.
  EXPECT_NEAR(ship.Position().z, 40 * 0.03f, 1e-4f);
}

TEST(PhysicUnitIntegration, TickOverOneSecondChangesNothing) {
  Ship ship(PH_KIND_SMALL);
  ship.SetVelocity(D3DXVECTOR3(5, 0, 0));
  ship.unit->push = D3DXVECTOR3(10, 0, 0);
  // A step this long is dropped as a whole: neither the push nor the existing velocity has an
  // effect.
  ship.unit->Step(1001.0f);
  ExpectVectorNear(ship.owner->Velocity(), D3DXVECTOR3(5, 0, 0));
  ExpectVectorNear(ship.Position(), D3DXVECTOR3(0, 0, 0));
}

// The velocity these kinds were given stays stored, but neither it nor the push moves them. A big
// ship still turns its nose by it, as a later test shows.
TEST(PhysicUnitIntegration, StaticKindsNeverMove) {
  for (int32_t kind : {PH_KIND_NONE, PH_KIND_BIG, PH_KIND_FIELD, PH_KIND_FIELD_NSC}) {
    Ship ship(kind);
    ship.SetVelocity(D3DXVECTOR3(5, 0, 0));
    ship.unit->push = D3DXVECTOR3(0, 1000, 0);
    ship.unit->Step(30.0f);
    ExpectVectorNear(ship.Position(), D3DXVECTOR3(0, 0, 0));
    ExpectVectorNear(ship.owner->Velocity(), D3DXVECTOR3(5, 0, 0));
  }
}

TEST(PhysicUnitForces, ListHoldsAThousandAndOneForcesAndDropsNonNumbers) {
  ErrorCapture capture;
  Ship ship(PH_KIND_SMALL);
  const float nan = std::nanf("");
  // A force that is not finite is left out without a report, and the count does not rise.
  ship.unit->ForceAdd(D3DXVECTOR3(nan, 0, 0));
  ship.unit->ForceAdd(D3DXVECTOR3(0, INFINITY, 0));
  EXPECT_EQ(ship.unit->ForceNum, 0);
  // The loop includes the limit itself, so it adds 1001 forces. The next one is refused with a
  // fatal report.
  for (int i = 0; i <= MAX_FORCES_NUM; ++i) ship.unit->ForceAdd(D3DXVECTOR3(1, 0, 0));
  EXPECT_EQ(ship.unit->ForceNum, 1001);
  EXPECT_THROW(ship.unit->ForceAdd(D3DXVECTOR3(1, 0, 0)), ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "BasePhysicUnitClass.ForceAdd: ForceNum>MAX_FORCES_NUM");
}

TEST(PhysicUnitForces, NanVelocityRestartsFromRest) {
  Ship ship(PH_KIND_SMALL);
  // A velocity that is no number counts as zero, so the tick yields just the push: 10 × 0.03 =
  // 0.3.
  ship.SetVelocity(D3DXVECTOR3(std::nanf(""), 0, 0));
  ship.unit->push = D3DXVECTOR3(10, 0, 0);
  ship.unit->Step(30.0f);
  ExpectVectorNear(ship.owner->Velocity(), D3DXVECTOR3(0.3f, 0, 0), 1e-5f);
}

TEST(PhysicUnitStop, StopBrakesAtTheThrustRateAndEndsTheMoveAtWalkingSpeed) {
  Ship ship(PH_KIND_SMALL);
  ship.SetVelocity(D3DXVECTOR3(10, 0, 0));  // along its nose: a ship flies where it points
  ship.unit->SetState(D0STOP | STOPINPOINT);
  ship.unit->Step(30.0f);  // brake force 100 / 2 = 50: 1.5 per 30 ms
  EXPECT_NEAR(ship.unit->Speed(), 8.5f, 1e-4f);
  // One tick is already done. At 1.5 a tick the remaining 8.5 takes about six more, so the limit
  // of 100 is there only to end a failing run.
  int ticks = 1;
  while (ship.unit->movesDone == 0 && ticks < 100) ship.unit->Step(30.0f), ++ticks;
  EXPECT_EQ(ship.unit->movesDone, 1);
  EXPECT_EQ(ship.unit->Speed(), 0.0f);
  EXPECT_EQ(ship.unit->States(), 0u);

  // At a speed of 0.5 the first tick ends the move, before any distance is covered, and the speed
  // becomes zero even without STOPINPOINT.
  Ship slow(PH_KIND_SMALL);
  slow.SetVelocity(D3DXVECTOR3(0.5f, 0, 0));
  slow.unit->SetState(D0STOP);
  slow.unit->Step(30.0f);
  EXPECT_EQ(slow.unit->movesDone, 1);
  EXPECT_EQ(slow.unit->Speed(), 0.0f);
  ExpectVectorNear(slow.Position(), D3DXVECTOR3(0, 0, 0));
}

TEST(PhysicUnitStop, CruiseBrakingLowersTheCapToItsFloor) {
  Ship ship(PH_KIND_SMALL);
  ship.unit->c_CruiseBraking = true;
  ship.unit->c_CruiseFloor = 97.0f;
  ship.unit->Step(30.0f);  // 100 / 2 per second
  EXPECT_NEAR(ship.owner->params.CurMaxVelocity, 98.5f, 1e-4f);
  // The second step lands on 97, and the third must not go below it. Reaching the floor also
  // clears the braking flag.
  ship.unit->Step(30.0f);
  ship.unit->Step(30.0f);
  EXPECT_FLOAT_EQ(ship.owner->params.CurMaxVelocity, 97.0f);
  EXPECT_FALSE(ship.unit->c_CruiseBraking);
}

TEST(PhysicUnitOrientation, MissileFacesItsVelocityAndTurnsItTowardTheSteeringDirection) {
  Ship ship(PH_KIND_MISSILE);
  ship.SetVelocity(D3DXVECTOR3(0, 50, 0));
  ship.unit->Step(30.0f);
  ExpectVectorNear(ship.owner->Axis(0), D3DXVECTOR3(0, 1, 0));
  ExpectVectorNear(ship.owner->Axis(2), D3DXVECTOR3(0, 0, 1));

  // So far the missile has faced its velocity. With a steering direction the velocity itself is
  // turned, and the speed of 50 stays the same.
  ship.unit->c_SteerDir = D3DXVECTOR3(1, 0, 0);
  ship.unit->c_TargetDistance = 1000.0f;
  ship.unit->Step(30.0f);  // blend 0.03 / StaticRotate90Time toward the steering direction
  // The blend is 0.03 of (1, 0, 0) and 0.97 of (0, 1, 0), brought back to unit length.
  D3DXVECTOR3 expected(0.03f, 0.97f, 0);
  Vec3Normalize(expected);
  ExpectVectorNear(ship.owner->Axis(0), expected);
  EXPECT_NEAR(ship.unit->Speed(), 50.0f, 1e-3f);

  ship.unit->c_TargetDistance = 25.0f;  // within one second of flight: blend 1 − 25 / 100
  ship.unit->Step(30.0f);
  // With a share of 0.75 the nose is about (0.76, 0.25) before it is normalised, which makes x
  // roughly 0.95.
  EXPECT_GT(ship.owner->Axis(0).x, 0.75f);
}

TEST(PhysicUnitOrientation, ShipWithoutStatesKeepsItsVelocityAndFacesIt) {
  Ship ship(PH_KIND_SMALL);
  ship.SetVelocity(D3DXVECTOR3(0, -20, 0));
  for (int i = 0; i < 5; ++i) ship.unit->Step(30.0f);
  ExpectVectorNear(ship.owner->Velocity(), D3DXVECTOR3(0, -20, 0), 1e-4f);
  ExpectVectorNear(ship.owner->Axis(0), D3DXVECTOR3(0, -1, 0));
  // The roll is banked once in each tick, even for a ship with no orders.
  EXPECT_EQ(ship.roll->banks.size(), 5u);
}

TEST(PhysicUnitOrientation, SteeredShipTurnsTowardItsAimAndFliesWhereItPoints) {
  Ship ship(PH_KIND_SMALL);
  ship.SetVelocity(D3DXVECTOR3(10, 0, 0));
  ship.unit->SetState(DOMOVETOPOINT);
  ship.unit->c_SteerDir = D3DXVECTOR3(0, 1, 0);
  float previousY = 0.0f;
  for (int i = 0; i < 20; ++i) {
    ship.unit->Step(30.0f);
    const D3DXVECTOR3 forward = ship.owner->Axis(0);
    // The turn must go on in each tick without stalling or swinging back.
    EXPECT_GT(forward.y, previousY) << "tick " << i;
    previousY = forward.y;
    // The velocity is turned along with the nose, so a steered ship never slides sideways.
    D3DXVECTOR3 heading = ship.owner->Velocity();
    Vec3Normalize(heading);
    ExpectVectorNear(heading, forward, 1e-4f);
  }
  EXPECT_LE(ship.unit->c_AngularVelocity->GetLength(), ship.owner->params.MaxRotateVelocity);
  EXPECT_NEAR(ship.owner->Axis(0).z, 0.0f, 1e-5f) << "a level turn stays level";
  ASSERT_FALSE(ship.roll->banks.empty());
  EXPECT_NE(ship.unit->TurnRate(), 0.0f);
  EXPECT_NEAR(ship.unit->TurnRate(), ship.roll->banks.back().turnRate * 57.3f, 1e-2f)
      << "degrees to the log, radians to the roll";
  EXPECT_FLOAT_EQ(ship.roll->banks.back().dt, 0.03f);
}

// A banking ship's orientation to the bit, flown twice: its roll banking the
// owner's matrix under the owner's record (the bank alone builds the basis)
// and under a copy of it (the turn builds one first). A step of no time turns
// and does not bank: it levels the ship as the turn does.
TEST(PhysicUnitOrientation, TheBankBuildsTheBasisTheTurnLeftItAsTheTurnWouldHave) {
  TShipPhysicParams params = ShipParams(PH_KIND_SMALL);
  params.MaxRollAngle = 0.6f;
  params.RollForceMultiply = 20.0f;
  params.RollFading = 4.0f;
  struct Flight {
    EngineObjectPtr<TestOwner> owner{new TestOwner};
    // A copy with the same numbers at another address. Only the first flight's roll points at the
    // owner's own record, and that is the difference between the two.
    TShipPhysicParams rollParams;
    EngineObjectPtr<TRollComponent> roll;
    EngineObjectPtr<TestPhysicUnit> unit;
  };
  Flight flights[2];
  for (int i = 0; i < 2; ++i) {
    Flight& flight = flights[i];
    flight.owner->params = flight.rollParams = params;
    flight.roll.reset(new TRollComponent(&flight.owner->rotation, i == 0 ? &flight.owner->params : &flight.rollParams));
    flight.unit.reset(new TestPhysicUnit(*flight.owner, *flight.roll));
    flight.owner->velocity->SetValue(D3DXVECTOR3(10, 0, 0));
    flight.unit->SetState(DOMOVETOPOINT);
    flight.unit->c_SteerDir = D3DXVECTOR3(0.3f, 0.9f, 0.3f);
  }
  // The step of zero comes after four banked ones, so there is a bank for it to level, and the
  // step after it shows that both flights recover alike.
  for (const float dt : {30.0f, 30.0f, 30.0f, 30.0f, 0.0f, 30.0f}) {
    for (Flight& flight : flights) flight.unit->Step(dt);
    D3DXMATRIX banked, turned;
    flights[0].owner->rotation.GetMatrix(banked);
    flights[1].owner->rotation.GetMatrix(turned);
    EXPECT_EQ(std::memcmp(&banked, &turned, sizeof banked), 0) << "step of " << dt;
  }
  // Guards the comparison: two ships that never banked would agree as well.
  EXPECT_NE(flights[0].roll->GetRollAngle(), 0.0f);
}

TEST(PhysicUnitOrientation, AimFlagsChooseWhatTheShipTurnsTo) {
  // Each case turns its ship in one tick exactly as a ship plainly steering
  // at the reference aim (with the reference share of the turning force).
  struct Case {
    const char* name;
    uint64_t statesBefore;  // set by a command before the tick
    uint64_t statesInStep;  // set by the steering step
    D3DXVECTOR3 referenceAim;
    // Scales the reference ship's turning force, so that a case with weaker turning can still be
    // compared exactly.
    float forceShare;
  };
  const D3DXVECTOR3 steer(1, 1, 1), velocity(0, 10, 0), end(0, -1, 0);
  // The velocity flag counts only when the steering step sets it during the tick, where it wins
  // over the final direction. Set beforehand, it is cleared and the ship steers as usual.
  // Horizontal alignment drops the aim's z and turns with a third of the force.
  const Case cases[] = {
      {"steering", DOMOVETOPOINT, 0, steer, 1.0f},
      {"final direction", DOMOVETOPOINT | ORIUSEENDDIR, 0, end, 1.0f},
      {"velocity over final direction", ORIUSEENDDIR, STATE_ORIUSEVELOCITYDIR, velocity, 1.0f},
      {"velocity flag from before the tick is cleared", DOMOVETOPOINT | STATE_ORIUSEVELOCITYDIR, 0, steer, 1.0f},
      {"horizontal, a third of the force", DOMOVETOPOINT | HORIZONTALALIGN, 0, D3DXVECTOR3(1, 1, 0), 1.0f / 3.0f},
  };
  for (const Case& c : cases) {
    Ship ship(PH_KIND_SMALL);
    ship.SetVelocity(velocity);
    ship.unit->c_SteerDir = steer;
    Vec3Normalize(ship.unit->c_SteerDir);
    ship.unit->c_FinalDirection = end;
    ship.unit->SetState(c.statesBefore);
    // These are set from within the step, after the tick has cleared what is left from before,
    // which a flag given through SetState would not survive.
    ship.unit->statesInStep = c.statesInStep;
    ship.unit->Step(30.0f);

    Ship reference(PH_KIND_SMALL);
    reference.owner->params.RotateForceMultiply *= c.forceShare;
    reference.SetVelocity(velocity);
    reference.unit->c_SteerDir = c.referenceAim;
    Vec3Normalize(reference.unit->c_SteerDir);
    reference.unit->SetState(DOMOVETOPOINT);
    reference.unit->Step(30.0f);

    ExpectVectorNear(ship.owner->Axis(0), reference.owner->Axis(0), 1e-6f);
    // The match with the reference would also hold if neither ship turned, so the turn is checked
    // by itself.
    EXPECT_GT(Vec3Length(ship.owner->Axis(0) - D3DXVECTOR3(1, 0, 0)), 1e-4f) << c.name << ": the ship turned";
    // Tells the aims apart by side: the final direction lies toward −Y, the others toward +Y.
    EXPECT_EQ(ship.owner->Axis(0).y > 0.0f, c.referenceAim.y > 0.0f) << c.name;
  }
}

TEST(PhysicUnitOrientation, TurnRateIsSignedAndMeasuredInTheRollPlane) {
  // A turn toward +Y is a turn to the right (+Z up, +X ahead, left-handed):
  // the roll component gets a negative rate for it.
  const float angle = 10.0f / 57.3f;
  const float rate = angle / 0.03f;
  const D3DXVECTOR3 level(0, 0, 1), onItsSide(0, -1, 0);
  struct Case {
    const char* name;
    D3DXVECTOR3 rollUp;
    D3DXVECTOR3 forward;
    float turnRate;  // radians per second
  };
  // The up of the roll decides what counts as a turn. For a level ship a climb gives no rate. With
  // up along −Y the climb lies in the plane of the turn and gives the full rate, while the move
  // toward +Y gives none.
  const Case cases[] = {
      {"turn toward +Y", level, D3DXVECTOR3(std::cos(angle), std::sin(angle), 0), -rate},
      {"turn toward -Y", level, D3DXVECTOR3(std::cos(angle), -std::sin(angle), 0), rate},
      {"climb", level, D3DXVECTOR3(std::cos(angle), 0, std::sin(angle)), 0.0f},
      {"climb of a ship on its side", onItsSide, D3DXVECTOR3(std::cos(angle), 0, std::sin(angle)), -rate},
      {"turn toward +Y of a ship on its side", onItsSide, D3DXVECTOR3(std::cos(angle), std::sin(angle), 0), 0.0f},
  };
  for (const Case& c : cases) {
    Ship ship(PH_KIND_SMALL);  // no states: only the bank reads the nose
    MatrixClass roll;
    // The roll's basis points along +X with the up of the case, while the owner's nose is placed
    // ten degrees off it.
    roll.SetBasisForDirection(D3DXVECTOR3(1, 0, 0), c.rollUp);
    roll.GetMatrix(ship.roll->matrix);
    ship.owner->rotation.SetBasisForDirection(c.forward, D3DXVECTOR3(0, 0, 1));
    ship.unit->Step(30.0f);
    ASSERT_EQ(ship.roll->banks.size(), 1u) << c.name;
    EXPECT_NEAR(ship.roll->banks[0].turnRate, c.turnRate, 1e-3f) << c.name;
    EXPECT_FLOAT_EQ(ship.roll->banks[0].dt, 0.03f) << c.name;
  }
}

TEST(PhysicUnitOrientation, ClimbStopsAtTheMaximumPitch) {
  Ship ship(PH_KIND_PLAYER);
  ship.SetVelocity(D3DXVECTOR3(10, 0, 0));
  ship.unit->SetState(DOMOVETOPOINT);
  // The aim is about 84 degrees up, far steeper than the ship may pitch, so it climbs until the
  // limit holds it. The 0.02 allows for the last step going slightly over.
  ship.unit->c_SteerDir = D3DXVECTOR3(0.1f, 0, 1);
  for (int i = 0; i < 200; ++i) ship.unit->Step(30.0f);
  EXPECT_GT(ship.unit->PitchAngle(), 0.3f);
  EXPECT_LE(ship.unit->PitchAngle(), ship.owner->params.MaxPitchAngle + 0.02f);
  EXPECT_GT(ship.owner->Axis(0).z, 0.0f);
}

TEST(PhysicUnitOrientation, ContainerTumblesAboutItsAngularVelocity) {
  Ship ship(PH_KIND_CONTAINER);
  ship.owner->angularVelocity->SetValue(D3DXVECTOR3(0, 0, 1));
  ship.unit->c_SpinRate = 1.0f;
  ship.unit->Step(500.0f);
  const D3DXVECTOR3 forward = ship.owner->Axis(0);
  // One radian a second for half a second gives 0.5. The sign is left open, so the test does not
  // fix the sense of the turn.
  EXPECT_NEAR(std::fabs(std::atan2(forward.y, forward.x)), 0.5f, 1e-4f);
  EXPECT_NEAR(forward.z, 0.0f, 1e-5f);
}

TEST(PhysicUnitOrientation, ContainerDriftSlowsDownAndStops) {
  Ship ship(PH_KIND_CONTAINER);
  ship.SetVelocity(D3DXVECTOR3(50, 0, 0));
  ship.owner->angularVelocity->SetValue(D3DXVECTOR3(0, 1, 0));
  ship.unit->SetState(CONTAINERMOVE);
  ship.unit->Step(30.0f);
  // Speed 50 of a cap of 100 is one half, and half of the maximum turn rate of 1.5 is 0.75. The
  // tumbling therefore dies down with the drift.
  EXPECT_FLOAT_EQ(ship.unit->c_SpinRate, 0.5f * 1.5f);  // half the cap: half the turn rate
  EXPECT_NEAR(ship.unit->Speed(), 50.0f - 25.0f * 0.03f, 1e-3f);
  // The unit clears CONTAINERMOVE itself once the drift has ended, and the speed is then exactly
  // zero.
  for (int i = 0; i < 1000 && ship.unit->TestState(CONTAINERMOVE); ++i) ship.unit->Step(30.0f);
  EXPECT_FALSE(ship.unit->TestState(CONTAINERMOVE));
  EXPECT_EQ(ship.unit->Speed(), 0.0f);
}

TEST(PhysicUnitOrientation, BigShipEasesItsNoseTowardItsVelocity) {
  Ship ship(PH_KIND_BIG);
  ship.SetVelocity(D3DXVECTOR3(0, 1, 0));
  ship.unit->Step(500.0f);  // min(1, 0.5 / 2) of the way
  // A quarter of the way from (1, 0, 0) to (0, 1, 0), to be normalised. The position stays, since
  // a big ship turns without moving.
  D3DXVECTOR3 expected(0.75f, 0.25f, 0);
  Vec3Normalize(expected);
  ExpectVectorNear(ship.owner->Axis(0), expected);
  ExpectVectorNear(ship.Position(), D3DXVECTOR3(0, 0, 0));
}

TEST(PhysicUnitStates, NamesAreRegisteredInOrderAndListedWhenSet) {
  ErrorCapture capture;
  Ship ship(PH_KIND_SMALL);
  EXPECT_EQ(ship.unit->GetStateNames(), "");
  ship.unit->SetState(D0STOP | HARDSETPOS | VELOCITYACCELERATE);
  // Names come in the order of registration, and each is followed by the separator, the last one
  // too.
  EXPECT_EQ(ship.unit->GetStateNames(), "D0STOP #R HARDSETPOS #R VELOCITYACCELERATE #R ");
  // A mask passes when one of its bits is set: DOMOVETOPOINT is not.
  EXPECT_TRUE(ship.unit->TestState(HARDSETPOS | DOMOVETOPOINT));
  ship.unit->ClearState(HARDSETPOS);
  EXPECT_FALSE(ship.unit->TestState(HARDSETPOS));
  // Flag 3 is taken already, and a second registration is fatal even under a new name.
  EXPECT_THROW(ship.unit->RegisterState("AGAIN", 3), ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "BasePhysicUnitClass.RegisterState: такой флаг уже зарегистрирован: 3");
}

TEST(PhysicUnitStates, MoveDoneStopsInPointClearsStatesAndTellsTheComponent) {
  Ship ship(PH_KIND_SMALL);
  ship.SetVelocity(D3DXVECTOR3(3, 4, 0));
  ship.unit->SetState(DOMOVETOPOINT);
  // The component is told of both endings, so movesDone is 2 at the end although only the second
  // one stops the ship.
  ship.unit->MoveDone();
  EXPECT_FLOAT_EQ(ship.unit->Speed(), 5.0f) << "without STOPINPOINT the speed stays";
  ship.unit->SetState(DOMOVETOPOINT | STOPINPOINT);
  ship.unit->MoveDone();
  EXPECT_EQ(ship.unit->Speed(), 0.0f);
  EXPECT_EQ(ship.unit->States(), 0u);
  EXPECT_EQ(ship.unit->movesDone, 2);
}

TEST(PhysicUnitStates, SetMatrixResetsRotationAndPlacesTheOwner) {
  Ship ship(PH_KIND_SMALL);
  ship.SetVelocity(D3DXVECTOR3(7, 0, 0));
  ship.owner->angularVelocity->SetValue(D3DXVECTOR3(0, 0, 2));
  D3DXMATRIX m;
  D3DXMatrixRotationZ(&m, D3DX_PI / 2);
  MatrixSetTranslation(m, D3DXVECTOR3(1, 2, 3));
  ship.unit->SetMatrix(m);
  EXPECT_EQ(ship.roll->resets, 1);
  EXPECT_EQ(ship.unit->c_AngularVelocity->GetLength(), 0.0f);
  ExpectVectorNear(ship.Position(), D3DXVECTOR3(1, 2, 3));
  ExpectVectorNear(ship.owner->Axis(0), D3DXVECTOR3(m._11, m._12, m._13));
  // The speed of 7 is kept but turned along the new nose. After a quarter turn about Z the nose is
  // (0, 1, 0), so the velocity becomes (0, 7, 0).
  ExpectVectorNear(ship.owner->Velocity(), D3DXVECTOR3(m._11, m._12, m._13) * 7.0f, 1e-4f);
}

TEST(PhysicUnitAfterburner, BoostsThenBrakesBackToTheMaximumVelocity) {
  Ship ship(PH_KIND_SMALL);
  ship.unit->ForsageOn(80.0f);  // not above the cap: only the accelerate time is saved
  EXPECT_FALSE(ship.unit->IsForsage());
  EXPECT_FLOAT_EQ(ship.owner->params.CurMaxVelocity, 100.0f);
  ship.unit->ForsageOff(0.0f);
  EXPECT_EQ(ship.unit->ForsagePhases(), 0u);

  // Above the maximum the afterburner lifts the cap to 200 and lengthens the accelerate time from
  // 2 to 3; both have to be put back at the end.
  ship.unit->ForsageOn(200.0f);
  EXPECT_EQ(ship.unit->ForsagePhases(), FORSAGE_ACTIVE | FORSAGE_BOOSTED);
  EXPECT_FLOAT_EQ(ship.owner->params.AccelerateTime, 3.0f);
  EXPECT_FLOAT_EQ(ship.owner->params.CurMaxVelocity, 200.0f);
  ship.SetVelocity(D3DXVECTOR3(150, 0, 0));
  // Braking starts from the present speed, so the cap drops from 200 to 150 at once and falls by 2
  // a tick from there.
  ship.unit->ForsageOff(0.0f);
  EXPECT_EQ(ship.unit->ForsagePhases(), FORSAGE_ACTIVE | FORSAGE_BRAKING);
  EXPECT_FLOAT_EQ(ship.owner->params.CurMaxVelocity, 150.0f);
  ship.unit->Step(30.0f);  // 200 × 0.03 / 3 per tick
  EXPECT_NEAR(ship.owner->params.CurMaxVelocity, 148.0f, 1e-3f);
  EXPECT_NEAR(ship.unit->Speed(), 148.0f, 1e-3f);
  // Once the cap is down at 100 the phases clear and the saved accelerate time returns.
  for (int i = 0; i < 100 && ship.unit->IsForsage(); ++i) ship.unit->Step(30.0f);
  EXPECT_EQ(ship.unit->ForsagePhases(), 0u);
  EXPECT_FLOAT_EQ(ship.owner->params.CurMaxVelocity, 100.0f);
  EXPECT_FLOAT_EQ(ship.owner->params.AccelerateTime, 2.0f);
}

TEST(PhysicUnitAfterburner, BrakingToATargetAboveTheMaximumKeepsTheAfterburnerOn) {
  Ship ship(PH_KIND_SMALL);
  ship.unit->ForsageOn(300.0f);
  ship.SetVelocity(D3DXVECTOR3(300, 0, 0));
  // The target of 250 is still over the ordinary maximum of 100, so braking ends there and the
  // boosted phase comes back instead of the afterburner going out.
  ship.unit->ForsageOff(250.0f);
  for (int i = 0; i < 100 && (ship.unit->ForsagePhases() & FORSAGE_BRAKING); ++i) ship.unit->Step(30.0f);
  EXPECT_EQ(ship.unit->ForsagePhases(), FORSAGE_ACTIVE | FORSAGE_BOOSTED);
  EXPECT_FLOAT_EQ(ship.owner->params.CurMaxVelocity, 250.0f);
  EXPECT_FLOAT_EQ(ship.unit->GetForsageVelocity(), 250.0f);
}

TEST(PhysicUnitDivisors, ZeroDivisorsFromDataAreRaisedAndReportedOnce) {
  ErrorCapture capture;
  TShipPhysicParams params = ShipParams(PH_KIND_CONTAINER);
  params.AccelerateTime = 0.0f;
  params.StaticRotate90Time = -1.0f;
  Ship ship(PH_KIND_CONTAINER, &params);
  EXPECT_FLOAT_EQ(ship.owner->params.AccelerateTime, kMinPhysicDivisor);
  EXPECT_FLOAT_EQ(ship.owner->params.StaticRotate90Time, kMinPhysicDivisor);

  ship.unit->SetCurrentMaxVelocity(0.0f);  // a stop command must not leave a zero divisor
  EXPECT_FLOAT_EQ(ship.owner->params.CurMaxVelocity, kMinPhysicDivisor);
  // A moving, spinning container uses the raised divisors, so a zero that slipped through would
  // show up as a value that is not finite.
  ship.SetVelocity(D3DXVECTOR3(50, 0, 0));
  ship.owner->angularVelocity->SetValue(D3DXVECTOR3(0, 0, 1));
  ship.unit->SetState(CONTAINERMOVE);
  ship.unit->Step(30.0f);
  EXPECT_TRUE(std::isfinite(ship.unit->c_SpinRate));
  EXPECT_TRUE(std::isfinite(ship.Position().x));
  EXPECT_TRUE(std::isfinite(ship.owner->Axis(0).x));

  // Once per field and process: a name of its own for each run of the test.
  static int runs = 0;
  const std::string field = "TestOnlyDivisor" + std::to_string(++runs);
  float value = 0.0f;
  // The return value tells that the number was raised, and it is true for each call; only the line
  // in the log is limited to one.
  EXPECT_TRUE(ClampPhysicDivisor(value, field.c_str()));
  value = -3.0f;
  EXPECT_TRUE(ClampPhysicDivisor(value, field.c_str()));
  EXPECT_FLOAT_EQ(value, kMinPhysicDivisor);
  const std::string log = capture.ReadLog("errlog.txt");
  const size_t first = log.find(field + " <= 0");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find(field + " <= 0", first + 1), std::string::npos);
  EXPECT_TRUE(capture.Messages().empty()) << "a clamp is no message box";
}

// A mine that comes to rest at its post while another passes by, then is
// knocked, ticks at another step and back, is turned and placed from outside, and
// chases a ship that comes by and goes back; every unit's state after every
// tick, and whether the mine's own tick only moved it.
struct MinePlay {
  // One block of bytes per tick, with the units in the order they were added, so two plays can be
  // compared tick by tick.
  std::vector<std::vector<unsigned char>> states;
  // Runs parallel to states: true where the mine's own tick raised the count of rest ticks.
  std::vector<bool> rested;
  std::vector<size_t> disturbed;        // the first tick after each knock, step change and turn
  // A half-open range of ticks: passedFrom is the first tick of the pass, passedTo the first one
  // after it.
  size_t passedFrom = 0, passedTo = 0;  // the neighbour's pass
};

MinePlay PlayMine(bool shortcut) {
  // The shortcut is a global switch. It is put back at the end, after the inner block has
  // destroyed the world.
  const bool saved = gPhysicRestShortcut;
  gPhysicRestShortcut = shortcut;
  MinePlay play;
  {
    TestWorld world;
    // The mine's record (no bank, a fast turn); the ships bank.
    const TShipPhysicParams mineParams = MineParams();
    TShipPhysicParams shipParams = ShipParams(PH_KIND_SMALL);
    shipParams.CollDist = 1.0f;
    shipParams.RollForceMultiply = 20.0f;
    shipParams.RollFading = 4.0f;
    shipParams.MaxRollAngle = 40.0f / 57.3f;
    TBaseRenderUnit* mine = world.Add(mineParams, {0, 0, 0}, 5.0f, {}, "mine");
    TBaseRenderUnit* neighbour = world.Add(shipParams, {-250, 200, 40}, 5.0f, {}, "neighbour");
    TBaseRenderUnit* ship = world.Add(shipParams, {3000, 0, 500}, 10.0f, {}, "ship");
    for (TBaseRenderUnit* unit : world.units)
      for (TBaseRenderUnit* other : world.units)
        if (other != unit) TestWorld::Autopilot(unit)->AddObstacle(other);
    TNPCPhysicComponent* npc = TestWorld::Autopilot(mine);
    BaseAIUnitClass* physics = TestWorld::Physics(mine);
    // The lambda below captures this by reference, so assigning a new value changes the step of
    // the runs that follow.
    float dt = 1000.0f / 60.0f;
    auto run = [&](int ticks) {
      for (int i = 0; i < ticks; ++i) {
        // TestWorld::Tick, noting what the mine's own tick did.
        PhBroadPhase().BeginStep();
        for (TBaseRenderUnit* unit : world.units) {
          // The counter is shared by the units, so it is read just before and after the mine's own
          // tick.
          const uint64_t before = gPhysicRestTicks;
          TestWorld::Physics(unit)->Tick(dt);
          if (unit == mine) play.rested.push_back(gPhysicRestTicks != before);
        }
        // Matrices are applied after the last unit has ticked, and the state is recorded once they
        // are in place.
        for (TBaseRenderUnit* unit : world.units) {
          unit->ApplyBPUMatrix();
          unit->SmartTransform(nullptr);
        }
        play.states.emplace_back();
        for (TBaseRenderUnit* unit : world.units) TestWorld::AppendFlightState(unit, play.states.back());
      }
    };
    // At 60 ticks a second 700 ticks are nearly twelve seconds, about double what the levelling
    // takes.
    constexpr int kSettle = 700;  // the mine's up vector levels within about six seconds
    // Laid: it flies off, turning, and is told to stop.
    npc->StepToPoint(D3DXVECTOR3(-200, 150, 40), nullptr);
    run(40);
    // The speed is taken away before the task is cancelled; the mine then needs the settling run
    // to come to rest.
    npc->SetVelocity(nullptr, 0.0f);
    npc->CancelTask();
    run(kSettle);
    // The neighbour flies by close, its avoidance steering it round the mine.
    play.passedFrom = play.rested.size();
    TestWorld::Autopilot(neighbour)->StepToPoint(D3DXVECTOR3(250, -200, -40), nullptr);
    run(400);
    play.passedTo = play.rested.size();
    // The size before a run is the index of its first tick, so this marks the tick that has to
    // notice the knock.
    play.disturbed.push_back(play.rested.size());
    // The knock is tiny, less than a thousandth of a unit a second, so even that much must end the
    // rest.
    physics->SetVelocity(D3DXVECTOR3(0.0005f, -0.0007f, 0.0002f));  // knocked
    run(kSettle);
    play.disturbed.push_back(play.rested.size());
    dt = 1000.0f / 30.0f;
    run(kSettle);
    play.disturbed.push_back(play.rested.size());
    dt = 1000.0f / 60.0f;
    run(kSettle);
    play.disturbed.push_back(play.rested.size());
    D3DXMATRIX turned;
    MatrixRotationZ(turned, 0.7f);
    D3DXVECTOR3 post;
    // The post is read once, after the mine has settled, and used again for both turns and for the
    // way back from the chase.
    physics->GetPosition(post);
    MatrixSetTranslation(turned, post);
    npc->Teleport(turned);
    run(kSettle);
    play.disturbed.push_back(play.rested.size());
    MatrixRotationZ(turned, -0.4f);
    MatrixSetTranslation(turned, post);
    physics->SetMatrix(turned);  // placed by its render unit: the velocity and roll stay
    run(kSettle);
    // A ship comes within reach: the mine makes for it, loses it and goes back.
    TestWorld::Autopilot(ship)->StepToPoint(D3DXVECTOR3(-3000, 0, 0), nullptr);
    // No disturbance is noted yet: the mine has no order while the ship approaches and is expected
    // to be still resting at the end of this run.
    run(500);
    play.disturbed.push_back(play.rested.size());
    npc->StepToObject(ship, nullptr);
    run(200);
    npc->SetVelocity(nullptr, 0.0f);
    npc->StepToPoint(post, nullptr);
    run(400);
    npc->CancelTask();
    run(kSettle);
  }
  gPhysicRestShortcut = saved;
  return play;
}

TEST(PhysicUnitRest, AMineAtRestTicksToTheBitAsInFullThroughAPassKnocksStepsTurnsAndAChase) {
  ErrorCapture capture;
  const MinePlay full = PlayMine(false);
  const MinePlay shortcut = PlayMine(true);
  // The loop below indexes both plays by the same tick, so their lengths must agree first.
  ASSERT_EQ(full.states.size(), shortcut.states.size());
  for (size_t tick = 0; tick < full.states.size(); ++tick)
    ASSERT_TRUE(full.states[tick] == shortcut.states[tick]) << "first difference after tick " << tick;
  // With the shortcut off not a single tick may count as rest, or the full play would be no
  // reference.
  EXPECT_EQ(std::count(full.rested.begin(), full.rested.end(), true), 0);
  // Resting while the neighbour passes (a mine without a task steers round nothing).
  for (size_t tick = shortcut.passedFrom; tick < shortcut.passedTo; ++tick)
    ASSERT_TRUE(shortcut.rested[tick]) << "tick " << tick;
  // Each disturbance ticks in full, and the mine is at rest again before the next.
  for (size_t i = 0; i < shortcut.disturbed.size(); ++i) {
    const size_t at = shortcut.disturbed[i];
    // The stretch of a disturbance ends where the next begins, and the last one ends with the
    // play.
    const size_t next = i + 1 < shortcut.disturbed.size() ? shortcut.disturbed[i + 1] : shortcut.rested.size();
    EXPECT_FALSE(shortcut.rested[at]) << "disturbance " << i;
    EXPECT_TRUE(shortcut.rested[next - 1]) << "disturbance " << i;
  }
}

}  // namespace
