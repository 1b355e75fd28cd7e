/*
 * Checks the player's flight physics from its parts up to whole units in a TestWorld. The
 * configuration, jet rotator, roll and oriented box are tested alone, with fixed steps and
 * expected values worked out by hand. The Flight fixture then creates the global objects, switches
 * collision on and flies a player unit against walls and other large units. A test there sets a
 * velocity, speed or steering, ticks the world and reads back speed, nose, position or contact.
 * Angles are in radians, converted from degrees by the rounded factor 57.3, so expected values use
 * the same factor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/VectorLib.h"
#include "core/ge_global.h"
#include "core/ge_param.h"
#include "core/ge_root.h"
#include "physics/PE_Collision.h"
#include "physics/PE_JetRotators.h"
#include "physics/PE_PlayerPhysics.h"
#include "physics/PE_Roll.h"
#include "tests/physics/PE_TestWorld.h"
#include "tests/support/MathsAsserts.h"
#include "tests/support/TestSupport.h"

using namespace vesk_test;

namespace {

// --- configuration

class MeshEntry {
 public:
  // Builds the tree a configuration is read from: an entry with a physic_params child that holds
  // the values. Node() hands out the entry, not the child.
  MeshEntry() : entry_(CreateChild<TBaseGameObjectList>("entry", nullptr)) {
    params_ = CreateChild<TBaseGameObjectList>("physic_params", entry_);
  }
  // Only the entry is deleted, since params_ was created as its child.
  ~MeshEntry() { delete entry_; }
  void Number(const char* name, float value) { CreateChild<TGameObjectSubParam>(name, params_)->setValue(value); }
  void Text(const char* name, const char* value) {
    CreateChild<TGameObjectStringParam>(name, params_)->setValue(value);
  }
  TBaseGameObject* Node() const { return entry_; }

 private:
  TBaseGameObject* entry_;
  TBaseGameObject* params_;
};

TEST(PhysicsConfig, KindFromTheTypeWordOrElseFromTheRadius) {
  const struct {
    const char* type;
    float radius;
    int32_t kind;
  } cases[] = {{"Container", 50, PH_KIND_CONTAINER},
               {"FIELD_NSC", 50, PH_KIND_FIELD_NSC},
               {"boat", 50, 0},
               {"", 9.99f, PH_KIND_MISSILE},
               {"", 100, PH_KIND_BARGA},
               {"", 700, PH_KIND_BIG},
               {"", 0, PH_KIND_NONE},
               {"", 10, PH_KIND_SMALL}};
  for (const auto& c : cases) {
    MeshEntry entry;
    entry.Number("ph_MaxVelocity", 100);
    entry.Text("ph_Type", c.type);
    FreePtr<PhConfigObjClass> config(new PhConfigObjClass(entry.Node(), c.radius));
    EXPECT_EQ(config->GetKind(), c.kind) << c.type << " " << c.radius;
  }
}

TEST(PhysicsConfig, ValuesConvertDegreesAndTheDefaultsFollowTheRadius) {
  MeshEntry entry;
  entry.Number("ph_MaxVelocity", 200);
  entry.Number("ph_MaxRotateVelocity", 90);
  entry.Number("ph_StartMoveAngle", 60);
  entry.Text("ph_UseInFindWay", "TRUE");
  ErrorCapture capture;
  {
    FreePtr<PhConfigObjClass> config(new PhConfigObjClass(entry.Node(), 50.0f));
    EXPECT_FLOAT_EQ(config->GetCollDist(), 2.7f);  // 75 / 50 + 1.2
    EXPECT_FLOAT_EQ(config->GetPathFinderDist(), 10.0f);
    EXPECT_FLOAT_EQ(config->GetMaxRotateVelocity(), 90.0f / 57.3f);
    // 60 / 57.3 is 1.047 radians, so the stored cosine is about 0.5. The angle itself is not what
    // the config keeps for this value.
    EXPECT_NEAR(config->GetStartMoveCos(), std::cos(60.0f / 57.3f), 1e-6f);
    // The entry names no current maximum; it starts out equal to ph_MaxVelocity.
    EXPECT_FLOAT_EQ(config->GetCurMaxVelocity(), 200.0f);
    TShipPhysicParams copy;
    config->GetData(&copy, sizeof copy);
    EXPECT_EQ(copy.UseInFindWay, 1);
    // The size must match the structure exactly. With 12 the call reports a fatal error, which
    // arrives here as an exception.
    EXPECT_THROW(config->GetData(&copy, 12), ReportedFatal);
    EXPECT_EQ(capture.LastMessage(), "PhConfigObjClass.GetData: _size <> sizeof(TShipPhysicParams)");
  }
  {  // Radius 0: no division by it.
    FreePtr<PhConfigObjClass> config(new PhConfigObjClass(entry.Node(), 0.0f));
    EXPECT_FLOAT_EQ(config->GetCollDist(), 1.2f);
  }
  // A value given in the entry takes the place of the derived 2.7, and a number written as text is
  // read as well.
  entry.Text("ph_collDist", "3.5");
  FreePtr<PhConfigObjClass> config(new PhConfigObjClass(entry.Node(), 50.0f));
  EXPECT_FLOAT_EQ(config->GetCollDist(), 3.5f);
}

// --- jet rotators

TEST(JetRotator, AngularVelocityRelaxesTowardTheSteeringWithTheRotateMassAsTimeConstant) {
  // The rotator is stepped by itself with a rotate mass of 0.25, which acts as a time constant in
  // seconds.
  FreePtr<TestRoll> roll(new TestRoll);
  TRotateByJetComponent jet(roll.get(), 0.25f, 1.0f);
  jet.SetSteering(1.0f, 0.0f);
  // 250 steps of 1 ms are 0.25 s, one time constant, so the rate has covered 1 − 1/e = 0.632 of
  // the way to 1.
  for (int i = 0; i < 250; ++i) jet.Step(0.001f);
  D3DXVECTOR3 omega;
  jet.GetAngularVector()->GetValue(omega);
  ExpectVectorNear(omega, D3DXVECTOR3(0, 0, 0.632f), 3e-3f);  // about the up axis

  jet.SetSteering(1.0f, 1.0f);  // a diagonal axis at intensity 1, not √2
  // Five seconds are twenty time constants, so what is left of the earlier rate is far below the
  // tolerance.
  for (int i = 0; i < 5000; ++i) jet.Step(0.001f);
  jet.GetAngularVector()->GetValue(omega);
  EXPECT_NEAR(Vec3Length(omega), 1.0f, 1e-3f);
  ExpectVectorNear(omega, D3DXVECTOR3(0, 0.7071f, 0.7071f), 1e-3f);

  jet.SetSteering(0.0f, 0.0f);  // decays with the same time constant
  // After one time constant 1/e = 0.368 of the rate remains, measured from the length of 1 reached
  // above.
  for (int i = 0; i < 250; ++i) jet.Step(0.001f);
  jet.GetAngularVector()->GetValue(omega);
  EXPECT_NEAR(Vec3Length(omega), 0.368f, 3e-3f);
}

// --- roll

struct RollRig {
  // The roll component gets the addresses of the orientation and the parameters, so values set
  // here and later in a test still reach it.
  RollRig() : roll(new TRollComponent(&orientation, &params)) {
    params.MaxRollAngle = 0.6f;
    params.MaxRotateVelocity = 1.0f;
    params.RollForceMultiply = 20.0f;
    params.RollFading = 4.0f;
  }
  // A level up (0, 0, 1) gives 0, and (0, −0.5, 0.866) gives 0.52, or 30 degrees. The formula
  // holds for a nose along +X. The result wraps at ±π, so differences between two readings need
  // care.
  float RollOfUp() {  // the roll matrix's up about the forward axis, from level
    D3DXVECTOR3 up;
    roll->GetAxes(nullptr, nullptr, &up);
    return std::atan2(-up.y, up.z);
  }
  // Orientation and parameters are declared before the roll that points at them, so they are
  // destroyed after it.
  MatrixClass orientation;
  TShipPhysicParams params;
  FreePtr<TRollComponent> roll;
};

TEST(Roll, ThePlayersRollApproachesNinetyDegreesASecondAndStopsWhereItIs) {
  RollRig rig;
  rig.roll->SetAutoLevel(false);
  rig.roll->SetNPCMode(false);
  rig.roll->RollLeft();
  // Five seconds of rolling let the rate settle before it is measured over a single step.
  for (int i = 0; i < 500; ++i) rig.roll->Bank(0.0f, 0.01f);
  const float before = rig.RollOfUp();
  rig.roll->Bank(0.0f, 0.01f);
  // The remainder removes the jump at ±π: from 3.14 to −3.13 the raw difference is −6.27, which
  // becomes 0.013.
  const float rate = std::remainder(rig.RollOfUp() - before, 6.2831853f) / 0.01f;
  EXPECT_NEAR(std::fabs(rate), 90.0f / 57.3f, 0.02f);
  rig.roll->StopRoll();
  // The roll runs out for 20 s after the stop. With levelling off, the angle it ends at has to
  // stay, whatever it is.
  for (int i = 0; i < 2000; ++i) rig.roll->Bank(0.0f, 0.01f);
  const float rested = rig.RollOfUp();
  rig.roll->Bank(0.0f, 0.01f);
  EXPECT_NEAR(rig.RollOfUp(), rested, 1e-4f);
}

TEST(Roll, TheAutopilotLevelsWithSixtyThreePercentGoneAfterOneSecond) {
  RollRig rig;
  rig.roll->SetAutoLevel(false);
  rig.roll->RollLeft();
  for (int i = 0; i < 60; ++i) rig.roll->Bank(0.0f, 0.01f);
  const float start = rig.RollOfUp();
  // The check below divides by this angle, so the ship must really have rolled first.
  ASSERT_GT(std::fabs(start), 0.1f);
  rig.roll->SetAutoLevel(true);
  for (int i = 0; i < 100; ++i) rig.roll->Bank(0.0f, 0.01f);
  // A hundredth of the angle goes with each step of 0.01 s, and 0.99 to the power 100 is 0.366,
  // slightly under 1/e because the steps are not infinitely small.
  EXPECT_NEAR(rig.RollOfUp() / start, 0.366f, 0.01f);
}

// The commanded turn is ten times the maximum, yet the bank settles at the limit: the full 0.6 in
// autopilot mode and a third of it, 0.2, in the player's mode. On the way it may overshoot by less
// than 30 percent, to 0.78 or 0.26.
TEST(Roll, BankFollowsTheTurnRateWithinItsLimitAndOscillatesWithoutFading) {
  const struct {
    bool npc;
    float limit;
  } cases[] = {{true, 0.6f}, {false, 0.2f}};
  for (const auto& c : cases) {
    RollRig rig;
    rig.roll->SetNPCMode(c.npc);
    float largest = 0.0f;
    for (int i = 0; i < 1000; ++i) {
      rig.roll->Bank(10.0f, 0.01f);  // ten times the maximum turn rate
      largest = std::max(largest, std::fabs(rig.roll->GetRollAngle()));
    }
    EXPECT_NEAR(std::fabs(rig.roll->GetRollAngle()), c.limit, 1e-3f);
    EXPECT_LT(largest, c.limit * 1.3f);
  }
  RollRig rig;
  // Without fading nothing damps the swing about the 0.6 target. Sign changes of the error are
  // counted, and the first step is left out because it has no earlier error to compare with.
  rig.params.RollFading = 0.0f;
  int crossings = 0;
  float previous = 0.0f;
  for (int i = 0; i < 1000; ++i) {
    rig.roll->Bank(1.0f, 0.01f);
    const float error = rig.roll->GetRollAngle() - 0.6f;
    if (i > 0 && (error > 0) != (previous > 0)) ++crossings;
    previous = error;
  }
  EXPECT_GT(crossings, 4);
}

// The owner's orientation after each bank, to the bit, against the basis of
// its forward and the roll's levelled up turned by the bank angle: for a ship that
// never banks (a mine's record) and for one that does, through forwards with
// components of either zero.
TEST(Roll, TheOwnerTakesTheBasisOfItsForwardAndTheUpTurnedByTheBank) {
  const D3DXVECTOR3 forwards[] = {{1, 0, 0},        {0.6f, -0.8f, 0}, {0, -1, 0},          {-0.3f, 0.2f, 0.9f},
                                  {0, 0.6f, -0.8f}, {-1, -0.0f, 0},   {0.7f, 0.1f, -0.7f}, {0.2f, 0.9f, 0.3f}};
  for (const float limit : {0.0f, 0.6f}) {
    // One rig serves the whole row of forwards, so the roll's last up and bank angle carry over
    // from one to the next. Only the orientation is set anew.
    RollRig rig;
    rig.params.MaxRollAngle = limit;
    rig.params.RollForceMultiply = limit > 0.0f ? 20.0f : 0.0f;
    int step = 0;
    for (const D3DXVECTOR3& aim : forwards) {
      rig.orientation.SetBasisForDirection(aim, D3DXVECTOR3(0, 0, 1));
      D3DXMATRIX expected;
      // The matrix is filled before its basis is replaced below, so memcmp compares no
      // uninitialised elements.
      rig.orientation.GetMatrix(expected);
      D3DXVECTOR3 forward;
      // The forward has to be read before Bank, which writes the orientation.
      rig.orientation.GetAxes(&forward, nullptr, nullptr);
      Vec3Normalize(forward);
      // Alternating rates swing the bank to both sides.
      rig.roll->Bank(step % 2 ? 0.7f : -0.4f, 0.02f);
      TRollState roll;
      rig.roll->GetState(roll);
      D3DXVECTOR3 turned;
      // The expected up is built from the state after the bank, and the angle enters with a minus
      // sign.
      Vec3RotateAroundAxis(roll.lastUp, forward, turned, -rig.roll->GetRollAngle());
      ZkMatrixGetBasisForDirVect(forward, turned, expected);
      D3DXMATRIX banked;
      rig.orientation.GetMatrix(banked);
      EXPECT_EQ(std::memcmp(&banked, &expected, sizeof banked), 0) << "limit " << limit << ", step " << step;
      ++step;
    }
    if (limit == 0.0f) {
      EXPECT_EQ(rig.roll->GetRollAngle(), 0.0f);
    }
  }
}

// --- the flight model

class Flight : public ::testing::Test {
 protected:
  // The members are built before this body runs, so world_ is constructed before the global
  // objects exist. The ini node is looked up only after they have been created.
  Flight() {
    CreateGlobalObjects();
    FindObjByPath("ini.useCollision")->stringUpdate("1");
  }
  // The body of the destructor runs before the members go, so the global objects are freed while
  // world_ still exists.
  ~Flight() override { FreeGlobalObjects(); }

  // A player of radius 5 that gains 200 / 4 = 50 units a second each second. Its commanded speed
  // of 100 is half the maximum, so a test can tell stopping at the command from stopping at the
  // cap.
  TBaseRenderUnit* Player(const D3DXVECTOR3& at = {0, 0, 0}) {
    TShipPhysicParams p = ShipParams(PH_KIND_PLAYER);
    p.MaxVelocity = 200.0f;
    p.AccelerateTime = 4.0f;
    p.MaxRotateVelocity = 1.0f;
    p.RollForceMultiply = 20.0f;
    p.RollFading = 4.0f;
    p.MaxRollAngle = 0.6f;
    TBaseRenderUnit* unit = world_.Add(p, at, 5.0f);
    TestWorld::Physics(unit)->EnableSelfControl();
    TestWorld::Physics(unit)->SetSpeed(100.0f);
    return unit;
  }
  // A wall: a square in the plane x = wallX facing −X, with an extra sphere so
  // it is a collision candidate.
  TBaseRenderUnit* Wall(float wallX, IGameCollisionEvent* event = nullptr) {
    // Two triangles make a square of 200 by 200 in the unit's own space. The sphere of 150 covers
    // it, the corners being 141 from the centre.
    TestUnitShape shape;
    shape.meshLocal = {{0, -100, -100}, {0, -100, 100}, {0, 100, 100}, {0, 100, -100}};
    shape.indices = {0, 1, 2, 0, 2, 3};
    shape.extras.push_back(TPhSphere{{0, 0, 0}, 150.0f, 150.0f});
    shape.event = event;
    return world_.Add(Params(PH_KIND_BIG), {wallX, 0, 0}, 150.0f, shape);
  }
  static TShipPhysicParams Params(int32_t kind) {
    TShipPhysicParams p = ShipParams(kind);
    p.CollDist = 1.0f;
    return p;
  }
  // Sets the velocity and makes one tick of 30 ms, so what a test sees afterwards is the result of
  // a single step.
  void Fly(TBaseRenderUnit* unit, const D3DXVECTOR3& velocity) {
    TestWorld::Physics(unit)->SetVelocity(velocity);
    world_.Tick(30.0f);
  }

  ErrorCapture capture_;
  TestWorld world_;
};

TEST_F(Flight, SpeedReachesTheCommandedValueAtTheFixedRateAndStaysThere) {
  TBaseRenderUnit* ship = Player();
  // A tiny velocity gives the ship a direction while its speed is as good as zero.
  TestWorld::Physics(ship)->SetVelocity(D3DXVECTOR3(0.001f, 0, 0));  // at rest, nose +X
  // 1.98 s × 50 = 99, just short of the command. The 40 ticks after it could add 60 more, so the
  // 100 read there shows that the gain ends at the command.
  for (int i = 0; i < 66; ++i) world_.Tick(30.0f);                   // 1.98 s at 50 per second
  EXPECT_NEAR(TestWorld::Physics(ship)->GetSpeed(), 99.0f, 0.1f);
  for (int i = 0; i < 40; ++i) world_.Tick(30.0f);
  EXPECT_NEAR(TestWorld::Physics(ship)->GetSpeed(), 100.0f, 1e-3f);
  EXPECT_GT(TestWorld::Position(ship).x, 100.0f);
}

TEST_F(Flight, SteeringTurnsTheNoseAndTheFlightPathTogether) {
  TBaseRenderUnit* ship = Player();
  BaseAIUnitClass* physics = TestWorld::Physics(ship);
  physics->SetVelocity(D3DXVECTOR3(100, 0, 0));
  physics->PlayerPhysics()->SetSteering(1.0f, 0.0f);  // yaw toward +Y
  for (int i = 0; i < 50; ++i) world_.Tick(30.0f);
  D3DXVECTOR3 forward, direction;
  physics->GetMatrix()->GetAxes(&forward, nullptr, nullptr);
  physics->GetVelocity(nullptr, &direction, nullptr);
  EXPECT_GT(forward.y, 0.3f);
  // The flight path must stay within 0.05 radians of the nose, so the ship does not skid while it
  // turns.
  EXPECT_LT(Vec3AngleBetween(forward, direction), 0.05f);
  EXPECT_GT(TestWorld::Position(ship).y, 1.0f);
}

TEST_F(Flight, StrafeAtLowSpeedBanksAsAtFortyPercent) {
  FreePtr<TestRoll> roll(new TestRoll);
  TShipPhysicParams p = ShipParams(PH_KIND_PLAYER);
  p.MaxVelocity = 200.0f;
  p.CurMaxVelocity = 10.0f;
  p.MaxRotateVelocity = 1.5f;
  MatrixClass orientation;
  TVector3d position{0, 0, 0};
  // The component is given pointers to the parameters, orientation and position, so these locals
  // must outlive it; being declared earlier, they do.
  FreePtr<TPlayerPhysicComponent> flight(new TPlayerPhysicComponent(roll.get(), &p, &orientation, &position));
  flight->SetVelocityDirection(D3DXVECTOR3(1, 0, 0));
  for (int i = 0; i < 100; ++i) flight->Tick(0.1f);  // speed 10
  flight->SetStrafe(1.0f);
  // Clears the records of the run-up so that the two banks counted below belong to one tick.
  roll->banks.clear();
  flight->Tick(0.1f);
  ASSERT_EQ(roll->banks.size(), 2u);  // the rotator's, then the strafe's
  // Speed 10 of 200 is 5 percent, but the bank is figured as if it were 40: 0.4 × 0.5 × 1.5 = 0.3.
  EXPECT_NEAR(roll->banks[1].turnRate, 0.4f * flight->StrafeSmooth() * 1.5f, 1e-5f);
  EXPECT_NEAR(flight->StrafeSmooth(), 0.5f, 1e-5f);
}

// The ship of radius 5 starts at the origin with the wall at x = 4, so it touches from the first
// tick. Head-on the whole velocity is lost. At one degree the parts are 100 × sin 1° = 1.745 into
// the wall and 99.985 along it, and the part along it is largely kept.
TEST_F(Flight, HittingAHullHeadOnStopsAndAGrazingTouchSlidesAlongIt) {
  const struct {
    const char* name;
    D3DXVECTOR3 velocity;
    float speedAfter;
    bool slides;
  } cases[] = {
      {"head-on", {100, 0, 0}, 0.0f, false},
      {"grazing", {1.745f, 99.985f, 0}, 98.9f, true},  // one degree into the wall
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBaseRenderUnit* wall = Wall(4.0f);
    TBaseRenderUnit* ship = Player();
    // The flight component's own direction is set to match, as the unit's velocity alone is set in
    // Fly.
    TestWorld::Physics(ship)->PlayerPhysics()->SetVelocityDirection(c.velocity);
    Fly(ship, c.velocity);
    D3DXVECTOR3 velocity;
    TestWorld::Physics(ship)->GetVelocity(&velocity, nullptr, nullptr);
    // The speed step after the hit adds at most 50 × 0.03.
    EXPECT_NEAR(Vec3Length(velocity), c.speedAfter, 1.6f);
    if (c.slides) {
      EXPECT_NEAR(velocity.x, 0.0f, 1e-2f);
    }
    EXPECT_TRUE(TestWorld::Physics(ship)->PlayerPhysics()->Collision()->HasContact());
    // Both units leave before the next case, which puts its own at the same places.
    world_.Remove(ship);
    world_.Remove(wall);
  }
}

TEST_F(Flight, WithoutUseCollisionTheShipFliesThroughHulls) {
  // The fixture has switched collision on, so it is switched off again before the units are made.
  // The ship still overlaps the wall, and keeping its speed shows that the wall is ignored.
  FindObjByPath("ini.useCollision")->stringUpdate("0");
  Wall(4.0f);
  TBaseRenderUnit* ship = Player();
  Fly(ship, D3DXVECTOR3(100, 0, 0));
  EXPECT_GT(TestWorld::Physics(ship)->GetSpeed(), 99.0f);
}

TEST_F(Flight, TheHalfTurnSteersWithUnitIntensitiesUntilTurnedAndRefusesNoDirection) {
  TBaseRenderUnit* ship = Player();
  TPlayerCollisionPhysicComponent* flight = TestWorld::Physics(ship)->PlayerPhysics();
  TestWorld::Physics(ship)->SetVelocity(D3DXVECTOR3(100, 0, 0));
  flight->Rotate180(2.0f, 0.0f);
  EXPECT_TRUE(flight->Rotate180Active());
  // An intensity of 2 is cut to 1; the control keeps the direction of the turn and not its size.
  EXPECT_FLOAT_EQ(flight->Rotate180Control().HIntensity(), 1.0f);
  flight->Rotate180(0.0f, -1.0f);  // ignored while turning
  EXPECT_FLOAT_EQ(flight->Rotate180Control().VIntensity(), 0.0f);
  int ticks = 0;
  while (flight->Rotate180Active() && ticks < 1000) {
    world_.Tick(30.0f);
    ++ticks;
  }
  EXPECT_LT(ticks, 1000);
  D3DXVECTOR3 forward;
  TestWorld::Physics(ship)->GetMatrix()->GetAxes(&forward, nullptr, nullptr);
  // The nose began at forward.x = 1. A value of 0.35 is about 70 degrees off, so the control may
  // let go before the nose has come right round.
  EXPECT_LE(forward.x, 0.35f);
  // The values start at 1 so that a zero can only come from the call.
  float h = 1, v = 1;
  flight->GetSteering(h, v);
  EXPECT_EQ(h, 0.0f);

  EXPECT_THROW(flight->Rotate180(0.0f, 0.0f), ReportedFatal);
  EXPECT_EQ(capture_.LastMessage(),
            "TPlayerRotate180Control.CheckIntensity() : (c_HIntensity = 0) and (c_VIntensity = 0)");
}

// --- oriented box and contacts

TEST_F(Flight, CandidatesAreCappedAtTenAndTheContactNamesTheCandidateWhoseTriangleTouched) {
  TBaseRenderUnit* ship = Player();
  TestUnitShape far;  // spheres touch the box, the mesh lies away from it
  far.meshLocal = {{50, -1, -1}, {50, -1, 1}, {50, 1, 1}};
  far.indices = {0, 1, 2};
  far.extras.push_back(TPhSphere{{0, 0, 0}, 60.0f, 60.0f});
  world_.Add(Params(PH_KIND_BIG), {0, 0, 0}, 60.0f, far);
  TBaseRenderUnit* touching = Wall(4.0f);
  for (int i = 0; i < 10; ++i) world_.Add(Params(PH_KIND_BIG), {0, 0, 0}, 60.0f, far);
  TCollisionComponet* collision = TestWorld::Physics(ship)->PlayerPhysics()->Collision();
  // The component is stepped directly. Contact and collider are read between Step and EndStep.
  collision->Step();
  EXPECT_EQ(collision->Candidates().size(), 10u);
  ICollisionBRU* collider = nullptr;
  ASSERT_TRUE(collision->GetCollider(collider));
  ICollisionBRU* expected = nullptr;
  touching->GetPhysicOps()->GetCollisionBRU(expected);
  EXPECT_EQ(collider, expected) << "the second candidate's triangle gave the contact";
  D3DXVECTOR3 point;
  ASSERT_TRUE(collision->GetContactPoint(point));
  EXPECT_NEAR(point.x, 4.0f, 1e-3f);
  EXPECT_LE(std::fabs(point.y), 5.0f);
  collision->EndStep();
}

TEST_F(Flight, ABadMeshIndexIsReportedInsteadOfRead) {
  TBaseRenderUnit* ship = Player();
  TestUnitShape broken;
  broken.meshLocal = {{4, -100, -100}, {4, -100, 100}, {4, 100, 100}};
  // Index 7 points past the three vertices. The report gives the number of indices, 3, and the
  // place of the bad one, 2; the text between is not compared.
  broken.indices = {0, 1, 7};
  broken.extras.push_back(TPhSphere{{0, 0, 0}, 150.0f, 150.0f});
  world_.Add(Params(PH_KIND_BIG), {0, 0, 0}, 150.0f, broken);
  TCollisionComponet* collision = TestWorld::Physics(ship)->PlayerPhysics()->Collision();
  EXPECT_THROW(collision->Step(), ReportedFatal);
  EXPECT_NE(capture_.LastMessage().find("TCollisionComponet.CalcIntersection: AV while read create triangle: pv: "),
            std::string::npos);
  EXPECT_NE(capture_.LastMessage().find(", ic: 3, cur: 2"), std::string::npos);
}

// The size is the full extent, so the half sizes are 10, 5 and 2. A sphere at x = 12 is 2 away
// from the face and touches with radius 2.5. At (12, 7) the nearest edge is 2.83 away and it
// misses. The triangles have their corners outside the box, so the one at x = 9 is found by its
// face crossing it.
TEST(OrientedBox, SpheresInsideOrTouchingPassAndTrianglesAreSeparatedByAxes) {
  class Box : public TEngineObject, public IOwnerBBInfo {
   public:
    bool GetMatrixAndBox(D3DMATRIX& m, D3DVECTOR& size) override {
      m = IdentityMatrix;
      size = D3DXVECTOR3(20, 10, 4);
      return true;
    }
  };
  FreePtr<Box> info(new Box);
  TOBBClass box(info.get());
  // The box takes its matrix and size from the owner here, before the first test.
  box.Update();
  EXPECT_TRUE(box.SphereTest(D3DXVECTOR3(9, 4, 1), 0.1f)) << "centre inside";
  EXPECT_TRUE(box.SphereTest(D3DXVECTOR3(12, 0, 0), 2.5f));
  EXPECT_FALSE(box.SphereTest(D3DXVECTOR3(12, 7, 0), 2.5f)) << "near the bounding sphere, off the corner";
  EXPECT_TRUE(box.TriangleTest(D3DXVECTOR3(9, -50, -50), D3DXVECTOR3(9, 50, -50), D3DXVECTOR3(9, 0, 50)));
  EXPECT_FALSE(box.TriangleTest(D3DXVECTOR3(11, -50, -50), D3DXVECTOR3(11, 50, -50), D3DXVECTOR3(11, 0, 50)));
}

}  // namespace
