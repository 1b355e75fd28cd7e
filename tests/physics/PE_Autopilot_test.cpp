/*
 * Exercises the autopilot and physics of units in a small simulated world: formation flight, speed
 * limits, container drift, obstacle avoidance, nozzle feed and the switch between player and
 * autopilot. Each test adds units to a world, gives commands through a unit's autopilot or physics
 * component, advances time with Tick and then reads back states, lists, velocity or position. Tick
 * takes milliseconds while speeds are per second, so 30 at speed 50 is a step of 1.5 units.
 * Commands and follower messages change states and lists at once, whereas motion shows up only
 * after a tick.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "physics/PE_MovePoint.h"
#include "physics/PE_Obstacles.h"
#include "physics/PE_PlayerPhysics.h"
#include "physics/PE_Roll.h"
#include "render/RE_Nozzles.h"
#include "tests/physics/PE_TestWorld.h"
#include "tests/support/MathsAsserts.h"
#include "tests/support/TestSupport.h"

using namespace vesk_test;

namespace {

// Starts from the shared parameters of the kind and fixes the two values these tests depend on.
// With useInFindWay false other units do not take the unit as an obstacle, though it still sees
// them itself.
TShipPhysicParams Params(int32_t kind, bool useInFindWay = true) {
  TShipPhysicParams p = ShipParams(kind);
  p.CollDist = 1.0f;
  p.UseInFindWay = useInFindWay ? 1 : 0;
  return p;
}

// Common ground of the tests. Members are destroyed in reverse order, so the world goes first and
// the error capture still exists while its units are torn down; keep the capture declared above
// it.
class Autopilot : public ::testing::Test {
 protected:
  ErrorCapture capture_;
  TestWorld world_;
};

// Joins four followers by message and checks the place the leader computes for each. The leader's
// radius is 20 and each follower's 10, so the first pair sits 20 + 10 + 100 = 130 to either side,
// and the next rank is 50 further back and 100 further out. Slots are handed out in joining order,
// the negative side first.
TEST_F(Autopilot, FormationSlotsAlternateSidesAndStepBackAndOutPerRank) {
  TBaseRenderUnit* leader = world_.Add(Params(PH_KIND_SMALL), {0, 0, 0}, 20.0f);
  std::vector<TBaseRenderUnit*> wing;
  for (int i = 0; i < 3; ++i) wing.push_back(world_.Add(Params(PH_KIND_SMALL), {-500, 0, 0}, 10.0f));
  TBaseRenderUnit* trailing = world_.Add(Params(PH_KIND_SMALL), {-500, 0, 0}, 10.0f);
  TNPCPhysicComponent* lead = TestWorld::Autopilot(leader);
  // The message parameter decides the list: the formation kind enters a unit in both Formation and
  // Followers, while the 0 sent for the trailing unit makes it a follower without a slot. Hence
  // the counts of 3 and 4 below.
  for (TBaseRenderUnit* unit : wing) lead->Message(TestWorld::Autopilot(unit), EM_FOLLOWER_JOIN, FOLLOW_KIND_FORMATION);
  lead->Message(TestWorld::Autopilot(trailing), EM_FOLLOWER_JOIN, 0);
  ASSERT_EQ(lead->Formation().size(), 3u);
  ASSERT_EQ(lead->Followers().size(), 4u);
  const struct {
    TBaseRenderUnit* unit;
    D3DXVECTOR3 slot;  // forward +X, side +Y
  } cases[] = {
      {wing[0], {125, -130, 0}},  // rank −1: 125 ahead, radii + 100 to the negative side
      {wing[1], {125, 130, 0}},
      {wing[2], {75, -230, 0}},  // rank −2: 75 ahead, 200 + radii aside
      {trailing, {-30, 0, 0}},   // no slot: straight behind by both physics radii
  };
  for (const auto& c : cases) {
    D3DXVECTOR3 p(0, 0, 0);
    lead->GetFormationPosition(TestWorld::Autopilot(c.unit), p);
    ExpectVectorNear(p, c.slot, 1e-3f);
  }
}

// Looks a leader up by name, then checks that a different movement command undoes the membership
// on the leader's side as well as the follower's own state.
TEST_F(Autopilot, FollowingByNameJoinsTheFormationAndANewCommandLeavesIt) {
  TBaseRenderUnit* leader = world_.Add(Params(PH_KIND_SMALL), {0, 0, 0}, 20.0f, {}, "leader");
  TBaseRenderUnit* wingman = world_.Add(Params(PH_KIND_SMALL), {-400, 0, 0}, 10.0f, {}, "wingman");
  TNPCPhysicComponent* follower = TestWorld::Autopilot(wingman);
  // An unknown name must leave the unit without any state, not in a follow that has no target.
  follower->FollowToObject("nobody", 200.0f, true, FOLLOW_KIND_FORMATION);
  EXPECT_EQ(follower->States(), 0u);
  follower->FollowToObject("leader", 200.0f, true, FOLLOW_KIND_FORMATION);
  // The third argument of FollowToObject shows up as FOLLOWUSERUNDOWN, a state bit held alongside
  // the follow itself.
  EXPECT_TRUE(follower->TestState(DOFOLLOWTOOBJECT));
  EXPECT_TRUE(follower->TestState(FOLLOWUSERUNDOWN));
  EXPECT_FLOAT_EQ(follower->FollowDistance(), 200.0f);
  TNPCPhysicComponent* lead = TestWorld::Autopilot(leader);
  ASSERT_EQ(lead->Formation().size(), 1u);

  // Flying in its slot the wingman heads for the point D behind it.
  world_.Tick(30.0f);
  EXPECT_GT(TestWorld::Physics(wingman)->GetSpeed(), 0.0f);

  follower->StepToPoint(D3DXVECTOR3(0, 1000, 0), nullptr);
  EXPECT_TRUE(lead->Formation().empty());
  EXPECT_TRUE(lead->Followers().empty());
  EXPECT_TRUE(follower->TestState(DOMOVETOPOINT));
}

// Covers both directions of the link between leader and follower: losing a follower only shortens
// the leader's list, while losing the leader clears the follower's states.
TEST_F(Autopilot, AFreedLeaderEndsTheFollowButALostWingmanLeavesTheLeaderFlying) {
  TBaseRenderUnit* leader = world_.Add(Params(PH_KIND_SMALL), {0, 0, 0}, 20.0f, {}, "leader");
  TBaseRenderUnit* first = world_.Add(Params(PH_KIND_SMALL), {-400, 0, 0}, 10.0f, {}, "first");
  TBaseRenderUnit* second = world_.Add(Params(PH_KIND_SMALL), {-400, 100, 0}, 10.0f, {}, "second");
  TestWorld::Autopilot(first)->FollowToObject("leader", 200.0f, false, FOLLOW_KIND_FORMATION);
  TestWorld::Autopilot(second)->FollowToObject("leader", 200.0f, false, FOLLOW_KIND_FORMATION);
  TNPCPhysicComponent* lead = TestWorld::Autopilot(leader);
  // Gives the leader a command of its own; without it there would be no state whose survival could
  // be checked after the first wingman is removed.
  lead->StepToPoint(D3DXVECTOR3(5000, 0, 0), nullptr);

  world_.Remove(first);
  EXPECT_TRUE(lead->TestState(DOMOVETOPOINT)) << "the leader flies on";
  EXPECT_EQ(lead->Followers().size(), 1u);

  TNPCPhysicComponent* remaining = TestWorld::Autopilot(second);
  world_.Remove(leader);
  EXPECT_EQ(remaining->States(), 0u);
  world_.Tick(30.0f);  // no freed unit is touched
}

// Guards against a stale link: after a change of leader, the release of the former one must not be
// taken for the loss of the current one.
TEST_F(Autopilot, ALeaderLeftEarlierIsFreedWithoutEndingTheFollowOfTheNext) {
  TBaseRenderUnit* earlier = world_.Add(Params(PH_KIND_SMALL), {0, 0, 0}, 20.0f, {}, "earlier");
  TBaseRenderUnit* next = world_.Add(Params(PH_KIND_SMALL), {0, 500, 0}, 20.0f, {}, "next");
  TBaseRenderUnit* wingman = world_.Add(Params(PH_KIND_SMALL), {-400, 0, 0}, 10.0f, {}, "wingman");
  TNPCPhysicComponent* follower = TestWorld::Autopilot(wingman);
  follower->FollowToObject("earlier", 200.0f, false, FOLLOW_KIND_FORMATION);
  follower->FollowToObject("next", 200.0f, false, FOLLOW_KIND_FORMATION);
  // The second follow command has to sign the wingman off from the earlier leader at once, before
  // anything is freed.
  EXPECT_TRUE(TestWorld::Autopilot(earlier)->Followers().empty());

  world_.Remove(earlier);
  EXPECT_TRUE(follower->TestState(DOFOLLOWTOOBJECT)) << follower->GetStateNames();
  EXPECT_EQ(TestWorld::Autopilot(next)->Followers().size(), 1u);

  // The follower freed later leaves the lists of the leader it follows now.
  world_.Remove(wingman);
  EXPECT_TRUE(TestWorld::Autopilot(next)->Followers().empty());
  world_.Tick(30.0f);
}

// Raising the limit takes effect inside the call, but lowering it needs ticks. At 50 per second a
// tick of 200 ms takes off 10, so 80 becomes 70.
TEST_F(Autopilot, SetVelocityRaisesTheLimitAtOnceAndLowersItGradually) {
  TBaseRenderUnit* unit = world_.Add(Params(PH_KIND_SMALL), {0, 0, 0}, 10.0f);
  TNPCPhysicComponent* npc = TestWorld::Autopilot(unit);
  TShipPhysicParams& p = TestWorld::Physics(unit)->Params();
  p.CurMaxVelocity = 40.0f;
  npc->SetVelocity(80.0f);  // up: at once
  EXPECT_FLOAT_EQ(p.CurMaxVelocity, 80.0f);

  TestWorld::Physics(unit)->SetVelocity(D3DXVECTOR3(80, 0, 0));
  npc->SetVelocity(20.0f);  // down: the limit falls at 100 / 2 per second
  EXPECT_FLOAT_EQ(p.CurMaxVelocity, 80.0f);
  world_.Tick(200.0f);
  EXPECT_NEAR(p.CurMaxVelocity, 70.0f, 1e-3f);
  // Ten more ticks could take off 100 although only 50 is left to go, so this also proves that the
  // fall stops at the requested 20 and does not overshoot.
  for (int i = 0; i < 10; ++i) world_.Tick(200.0f);
  EXPECT_NEAR(p.CurMaxVelocity, 20.0f, 1e-3f);

  TestWorld::Physics(unit)->SetVelocity(D3DXVECTOR3(20, 0, 0));
  npc->SetVelocity(-5.0f);  // as 0
  // From 20 the limit needs 0.4 s to run down and the loop gives it a full second. The check
  // allows a tiny remainder because the limit ends at a small floor, not necessarily at exact
  // zero.
  for (int i = 0; i < 10; ++i) world_.Tick(100.0f);
  EXPECT_LT(p.CurMaxVelocity, 0.01f);
}

// Replaces the random source to make the drift repeatable, then follows it from the initial push
// to the stop.
TEST_F(Autopilot, AContainerDriftsInARandomDirectionAndSlowsToAStand) {
  TBaseRenderUnit* unit = world_.Add(Params(PH_KIND_CONTAINER), {0, 0, 0}, 5.0f);
  TNPCPhysicComponent* npc = TestWorld::Autopilot(unit);
  // Each draw is shifted by minus one half to give a component, so 1.0 becomes 0.5 along X and the
  // two 0.5 draws become 0. The start speed of 100 is therefore wholly on +X.
  float draws[] = {1.0f, 0.5f, 0.5f};  // direction (0.5, 0, 0)
  size_t next = 0;
  npc->SetRandomSource([&] { return draws[next++ % 3]; });
  npc->StartContainerDrift();
  EXPECT_TRUE(npc->TestState(CONTAINERMOVE));
  D3DXVECTOR3 velocity;
  TestWorld::Physics(unit)->GetVelocity(&velocity, nullptr, nullptr);
  ExpectVectorNear(velocity, D3DXVECTOR3(100, 0, 0), 1e-3f);
  // 400 ticks of 30 ms are 12 s, or six halvings by e, which would still leave about 0.25 of the
  // initial 100. The exact zero expected below thus needs the drift to be cut off at low speed,
  // which also clears CONTAINERMOVE.
  for (int i = 0; i < 400; ++i) world_.Tick(30.0f);  // the speed falls by e every 2 s
  EXPECT_FALSE(npc->TestState(CONTAINERMOVE));
  EXPECT_EQ(TestWorld::Physics(unit)->GetSpeed(), 0.0f);
  EXPECT_GT(TestWorld::Position(unit).x, 50.0f);

  // Already moving: only the state.
  TestWorld::Physics(unit)->SetVelocity(D3DXVECTOR3(0, 3, 0));
  npc->StartContainerDrift();
  TestWorld::Physics(unit)->GetVelocity(&velocity, nullptr, nullptr);
  ExpectVectorNear(velocity, D3DXVECTOR3(0, 3, 0));
  EXPECT_TRUE(npc->TestState(CONTAINERMOVE));
}

// Pins the boundary of the longest accepted step: 1001 ms is dropped whole, not shortened, while
// exactly 1000 ms still counts and carries the unit 50 units.
TEST_F(Autopilot, ATickOverOneSecondMovesNothing) {
  TBaseRenderUnit* unit = world_.Add(Params(PH_KIND_SMALL), {0, 0, 0}, 10.0f);
  TestWorld::Physics(unit)->SetVelocity(D3DXVECTOR3(50, 0, 0));
  world_.Tick(1001.0f);
  ExpectVectorNear(TestWorld::Position(unit), D3DXVECTOR3(0, 0, 0));
  world_.Tick(1000.0f);
  ExpectVectorNear(TestWorld::Position(unit), D3DXVECTOR3(50, 0, 0), 1e-3f);
}

// --- obstacles

TEST_F(Autopilot, StaticObstaclesAreGatheredAfterTravellingFarEnoughAndOnlyWhenUsedInFindWay) {
  // The station and the hidden unit differ in the find-way flag, and only the flagged one may be
  // gathered. The ship's obstacle list starts empty and is filled once the reported position has
  // moved more than 200 from the start, so 150 gives nothing and 201 triggers the search.
  TBaseRenderUnit* station = world_.Add(Params(PH_KIND_BIG), {300, 0, 0}, 100.0f);
  TBaseRenderUnit* hidden = world_.Add(Params(PH_KIND_BIG, false), {300, 300, 0}, 100.0f);
  TBaseRenderUnit* ship = world_.Add(Params(PH_KIND_SMALL), {0, 0, 0}, 10.0f);
  TPFObjectsManager* obstacles = TestWorld::Autopilot(ship)->GetObstacleManager();
  obstacles->UpdatePosition(D3DXVECTOR3(150, 0, 0));  // refresh distance 2 × 100 not yet travelled
  EXPECT_EQ(obstacles->StaticCount(), 0);
  obstacles->UpdatePosition(D3DXVECTOR3(201, 0, 0));
  ASSERT_EQ(obstacles->StaticCount(), 1);
  TBaseRenderUnit* found = nullptr;
  obstacles->GetStatic(0, found);
  EXPECT_EQ(found, station);
  (void)hidden;
  // Standing still it never refreshes again; a freed obstacle leaves the list.
  obstacles->UpdatePosition(D3DXVECTOR3(201, 0, 0));
  // The position has not changed since the last update, so no new search can explain the shorter
  // list: the removal itself has to drop the entry.
  world_.Remove(station);
  EXPECT_EQ(obstacles->StaticCount(), 0);
}

// The find-way flag works one way. The unit without it counts both others but is counted by
// neither, which gives 1 for a and 2 for shy, and each count drops by one when b is freed.
TEST_F(Autopilot, AutopilotsRegisterEachOtherAsDynamicObstaclesAndFreedOnesLeave) {
  TBaseRenderUnit* a = world_.Add(Params(PH_KIND_SMALL), {0, 0, 0}, 10.0f);
  TBaseRenderUnit* b = world_.Add(Params(PH_KIND_SMALL), {100, 0, 0}, 10.0f);
  TBaseRenderUnit* shy = world_.Add(Params(PH_KIND_SMALL, false), {200, 0, 0}, 10.0f);
  EXPECT_EQ(TestWorld::Autopilot(a)->GetObstacleManager()->DynamicCount(), 1);  // b; not the one out of find-way
  EXPECT_EQ(TestWorld::Autopilot(shy)->GetObstacleManager()->DynamicCount(), 2);
  world_.Remove(b);
  EXPECT_EQ(TestWorld::Autopilot(a)->GetObstacleManager()->DynamicCount(), 0);
  EXPECT_EQ(TestWorld::Autopilot(shy)->GetObstacleManager()->DynamicCount(), 1);
}

// The ship flies +X at 50 toward a point far ahead; an obstacle of radius 30 (an
// extra sphere of the same size) is placed around it.
struct AvoidanceCase {
  const char* name;
  int32_t obstacleKind;
  D3DXVECTOR3 obstacle;
  // When false, the velocity must keep no component across +X.
  bool expectForce;
  D3DXVECTOR3 direction;  // of the total force, when expected
};

// Runs each case in a world of its own, so that obstacles from one case cannot push the ship in
// the next. One tick is enough, since only the direction of the change matters and not its size.
TEST_F(Autopilot, AvoidancePushesAcrossTheVelocityAwayFromObstaclesAheadOnly) {
  const AvoidanceCase cases[] = {
      {"static ahead and aside", PH_KIND_BIG, {150, 50, 0}, true, {0, -1, 0}},
      {"static straight behind", PH_KIND_BIG, {-150, 0, 0}, false, {}},
      {"static on the line ahead", PH_KIND_BIG, {150, 0, 0}, true, {-1, 0, 0}},
      {"dynamic aside", PH_KIND_SMALL, {60, 60, 0}, true, {0, -1, 0}},
  };
  for (const AvoidanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld world;
    TestUnitShape shape;
    shape.extras.push_back(TPhSphere{{0, 0, 0}, 30.0f, 30.0f});
    TBaseRenderUnit* obstacle = world.Add(Params(c.obstacleKind), c.obstacle, 30.0f, shape);
    TBaseRenderUnit* ship = world.Add(Params(PH_KIND_SMALL), {0, 0, 0}, 10.0f);
    TNPCPhysicComponent* npc = TestWorld::Autopilot(ship);
    // The ship has not travelled the distance that triggers a search, so the static list is filled
    // by hand; otherwise the static cases would run with no obstacle known.
    npc->GetObstacleManager()->RefreshStatic();
    TestWorld::Physics(ship)->SetVelocity(D3DXVECTOR3(50, 0, 0));
    npc->StepToPoint(D3DXVECTOR3(100000, 0, 0), nullptr);
    // Without avoidance the velocity stays on +X.
    npc->SetState(STATE_ORIUSEVELOCITYDIR);
    world.Tick(30.0f);
    D3DXVECTOR3 velocity;
    TestWorld::Physics(ship)->GetVelocity(&velocity, nullptr, nullptr);
    D3DXVECTOR3 across(0, velocity.y, velocity.z);
    // An expected X of zero marks a sideways push. For the obstacle at (150, 50, 0) the away
    // vector is (-150, -50, 0); taking out the part along the velocity leaves (0, -50, 0), hence
    // the direction (0, -1, 0). Straight ahead nothing is left across, so that case is judged by
    // lost speed instead.
    if (c.expectForce && c.direction.x == 0.0f) {
      // Has to stop the test before the normalisation, as a vector of almost no length has no
      // meaningful direction.
      ASSERT_GT(Vec3Length(across), 1e-4f);
      Vec3Normalize(across);
      ExpectVectorNear(across, c.direction, 1e-3f);
    } else if (c.expectForce) {
      EXPECT_LT(velocity.x, 50.0f) << "pushed back along the away vector";
    } else {
      EXPECT_LT(Vec3Length(across), 1e-4f);
    }
    (void)obstacle;
  }
}

// Uses one pair of units at the same places twice, first as fellow followers and then as
// strangers, so that the relation alone accounts for the push.
TEST_F(Autopilot, AFollowerDoesNotAvoidItsLeadersOtherFollowers) {
  TBaseRenderUnit* leader = world_.Add(Params(PH_KIND_SMALL), {1000, 0, 0}, 10.0f, {}, "leader");
  TBaseRenderUnit* first = world_.Add(Params(PH_KIND_SMALL), {0, 0, 0}, 10.0f, {}, "first");
  TBaseRenderUnit* second = world_.Add(Params(PH_KIND_SMALL), {40, 40, 0}, 10.0f, {}, "second");
  TestWorld::Autopilot(second)->FollowToObject("leader", 100.0f, false, FOLLOW_KIND_FORMATION);
  TNPCPhysicComponent* npc = TestWorld::Autopilot(first);
  npc->FollowToObject("leader", 100.0f, false, FOLLOW_KIND_FORMATION);
  TestWorld::Physics(first)->SetVelocity(D3DXVECTOR3(50, 0, 0));
  // Ticks this unit's physics alone, which leaves the wingman and the leader where they were
  // placed.
  TestWorld::Physics(first)->Tick(30.0f);
  D3DXVECTOR3 velocity;
  TestWorld::Physics(first)->GetVelocity(&velocity, nullptr, nullptr);
  // The bound is one-sided because second joined earlier and holds the slot on the negative side;
  // the slot left for first lies toward +Y, and steering that way is no failure.
  EXPECT_GE(velocity.y, -1e-3f) << "no push away from the wingman at (40, 40)";

  // As a stranger the same wingman is avoided.
  TestWorld::Autopilot(second)->StepToPoint(D3DXVECTOR3(40, 40, 0), nullptr);
  // Restores the starting velocity, so the second measurement does not inherit what the first tick
  // did to it.
  TestWorld::Physics(first)->SetVelocity(D3DXVECTOR3(50, 0, 0));
  TestWorld::Physics(first)->Tick(30.0f);
  TestWorld::Physics(first)->GetVelocity(&velocity, nullptr, nullptr);
  EXPECT_LT(velocity.y, -1e-3f);
  (void)leader;
}

// --- the physical unit

class TestNozzles : public TEngineObject, public INozzlesDriver {
 public:
  void Update(float spawn, float life, float lamp) override { calls.push_back({spawn, life, lamp}); }
  void ShowJets(bool) override {}
  struct Call {
    float spawn, life, lamp;
  };
  // One entry per Update in call order, so the index tells which tick fed the values.
  std::vector<Call> calls;
};

// Hands every unit the same recording driver. The fixed kinds get both a velocity and a command,
// yet must neither move nor call the driver; the ship must call it once per tick.
TEST_F(Autopilot, BigAndFieldKindsStayPutAndDriveNoJetsWhileShipsFeedThrustToTheirNozzles) {
  FreePtr<TestNozzles> nozzles(new TestNozzles);
  gPhNozzlesDriverOf = [&](TBaseRenderUnit*) -> INozzlesDriver* { return nozzles.get(); };
  for (int32_t kind : {PH_KIND_BIG, PH_KIND_FIELD, PH_KIND_FIELD_NSC}) {
    TBaseRenderUnit* unit = world_.Add(Params(kind), {5, 5, 5}, 100.0f);
    TestWorld::Physics(unit)->SetVelocity(D3DXVECTOR3(50, 0, 0));
    TestWorld::Autopilot(unit)->StepToPoint(D3DXVECTOR3(1000, 0, 0), nullptr);
    world_.Tick(30.0f);
    ExpectVectorNear(TestWorld::Position(unit), D3DXVECTOR3(5, 5, 5));
    // Removed before the next round, so each kind is ticked alone and none remains to be ticked
    // beside the ship.
    world_.Remove(unit);
  }
  EXPECT_TRUE(nozzles->calls.empty());

  TBaseRenderUnit* ship = world_.Add(Params(PH_KIND_SMALL), {0, 0, 0}, 10.0f);
  BaseAIUnitClass* physics = TestWorld::Physics(ship);
  world_.Tick(30.0f);  // standing: the lamps dark
  physics->SetEnginesAlwaysGlow(true);
  world_.Tick(30.0f);  // standing, glowing: full lamps
  physics->SetVelocity(D3DXVECTOR3(50, 0, 0));
  world_.Tick(30.0f);  // flying at half the limit
  ASSERT_EQ(nozzles->calls.size(), 3u);
  EXPECT_FLOAT_EQ(nozzles->calls[0].lamp, 0.0f);
  // Even a standing ship feeds a small jet life of 0.1 while its lamps are dark. In the third call
  // speed 50 against a limit of 100 gives a lamp value of 0.5, with the life already at full.
  EXPECT_FLOAT_EQ(nozzles->calls[0].life, 0.1f);
  EXPECT_FLOAT_EQ(nozzles->calls[1].lamp, 1.0f);
  EXPECT_FLOAT_EQ(nozzles->calls[2].life, 1.0f);
  EXPECT_NEAR(nozzles->calls[2].lamp, 0.5f, 1e-4f);
}

// Switches control back and forth between player and autopilot. Self-control turns the autopilot
// and the automatic levelling of the roll off, and giving it up turns both on again.
TEST_F(Autopilot, SpeedPercentAndTheSelfControlRoundTrip) {
  TBaseRenderUnit* unit = world_.Add(Params(PH_KIND_PLAYER), {0, 0, 0}, 10.0f);
  BaseAIUnitClass* physics = TestWorld::Physics(unit);
  TShipPhysicParams& p = physics->Params();
  physics->EnableSelfControl();
  EXPECT_TRUE(TestWorld::Autopilot(unit)->Enabled() == false);
  // The full speed is 100 here, so percent and limit read alike: the sign is dropped, which makes
  // -50 a limit of 50, and anything above 100 percent is capped.
  const struct { float percent, limit; } cases[] = {{-50.0f, 50.0f}, {250.0f, 100.0f}, {30.0f, 30.0f}};
  for (const auto& c : cases) {
    physics->SetSpeedPercent(c.percent);
    EXPECT_FLOAT_EQ(p.CurMaxVelocity, c.limit) << c.percent;
  }
  physics->DisableSelfControl();
  EXPECT_TRUE(TestWorld::Autopilot(unit)->Enabled());
  EXPECT_TRUE(physics->Roll()->AutoLevel());
  // Changes the speed while the autopilot is in charge, so that the 30 found afterwards must come
  // from a value kept for the player and not from an untouched limit.
  physics->SetSpeed(90.0f);  // the autopilot's own speed
  physics->EnableSelfControl();
  EXPECT_FLOAT_EQ(p.CurMaxVelocity, 30.0f) << "the player's limit comes back";
  EXPECT_FALSE(physics->Roll()->AutoLevel());

  // The 180-degree turn only while the player steers.
  physics->DisableSelfControl();
  physics->TurnRight();
  EXPECT_FALSE(physics->PlayerPhysics()->Rotate180Active());
  physics->EnableSelfControl();
  physics->TurnRight();
  EXPECT_TRUE(physics->PlayerPhysics()->Rotate180Active());
}

// Puts a NaN into the physics position and applies it directly, without a tick. The render unit's
// translation must keep exactly the values it was placed with.
TEST_F(Autopilot, ANaNPositionNeverReachesTheRenderUnit) {
  TBaseRenderUnit* unit = world_.Add(Params(PH_KIND_SMALL), {7, 8, 9}, 10.0f);
  BaseAIUnitClass* physics = TestWorld::Physics(unit);
  physics->SetPositionD(Vec3dMake(NAN, 0, 0));
  physics->ApplyMatrix();
  D3DXMATRIX local;
  unit->GetLocalMatrix(local);
  EXPECT_EQ(D3DXVECTOR3(local._41, local._42, local._43), D3DXVECTOR3(7, 8, 9));
}

}  // namespace

namespace {

// A stop is a command, not bad data: the limit reaches its floor quietly.
TEST_F(Autopilot, AStopLeavesTheErrorLogEmpty) {
  TBaseRenderUnit* unit = world_.Add(Params(PH_KIND_SMALL), {0, 0, 0}, 10.0f);
  TestWorld::Physics(unit)->SetVelocity(D3DXVECTOR3(50, 0, 0));
  TestWorld::Autopilot(unit)->SetVelocity(0.0f);
  // 100 ticks of 30 ms make 3 s, while a limit of 100 falling at 50 per second needs 2 s. The last
  // second therefore runs at the floor, where repeated complaints would show up in the log.
  for (int i = 0; i < 100; ++i) world_.Tick(30.0f);
  EXPECT_LT(TestWorld::Physics(unit)->GetMaxSpeed(), 0.01f);
  EXPECT_EQ(capture_.ReadLog("errlog.txt"), "");
}

}  // namespace
