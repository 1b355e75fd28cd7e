// The avoidance pass's broad phase: its grid finds every obstacle whose
// sphere reaches the asked one, and a fleet flown with it moves exactly as
// with the full scan of every obstacle list.
#include "physics/PE_BroadPhase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "models/CM_TriangleTests.h"
#include "physics/PE_Obstacles.h"
#include "tests/physics/PE_TestWorld.h"

namespace {

using vesk_test::TestUnitShape;
using vesk_test::TestWorld;

TShipPhysicParams FleetParams(int32_t kind) {
  TShipPhysicParams p = vesk_test::ShipParams(kind);
  p.CollDist = 1.2f;
  p.UseInFindWay = 1;
  p.PathFinderDist = 10.0f;
  return p;
}

TEST(PhBroadPhase, AQueryHoldsEveryMemberWhoseSphereReachesItOnceAcrossCellsWideMembersAndFarOut) {
  TestWorld world;
  TPhBroadPhase grid;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> place(-1500.0f, 1500.0f);
  std::uniform_real_distribution<float> size(1.0f, 120.0f);
  std::vector<TBaseRenderUnit*> members;
  for (int i = 0; i < 300; ++i) {
    // Big ones span many cells, some sit on cell borders, a few far out.
    const float radius = i % 50 == 0 ? 2500.0f : size(random);
    D3DXVECTOR3 at(place(random), place(random), place(random));
    if (i % 7 == 0) at.x = TPhBroadPhase::kCellSize * static_cast<float>(i % 5 - 2);
    if (i % 31 == 0) at *= 5000.0f;
    members.push_back(world.Add(FleetParams(PH_KIND_BIG), at, radius));
    grid.AddRef(members.back());
  }
  TPhSphere sphere;
  ASSERT_TRUE(PhMainSphere(members[1], sphere));
  std::vector<TBaseRenderUnit*> found;
  std::vector<const TPhSphere*> spheres;
  for (int q = 0; q < 200; ++q) {
    const D3DXVECTOR3 centre(place(random), place(random), place(random));
    const float radius = q % 10 == 0 ? 3000.0f : size(random) + 150.0f;
    grid.Query(centre, radius, found, &spheres);
    const std::set<TBaseRenderUnit*> unique(found.begin(), found.end());
    ASSERT_EQ(unique.size(), found.size()) << "a member twice in query " << q;
    // Each found member comes with the very sphere the unit answers.
    ASSERT_EQ(spheres.size(), found.size());
    for (size_t i = 0; i < found.size(); ++i) {
      ASSERT_TRUE(spheres[i]) << "query " << q;
      ASSERT_TRUE(PhMainSphere(found[i], sphere));
      ASSERT_EQ(std::memcmp(spheres[i], &sphere, sizeof sphere), 0) << "query " << q << ", member " << i;
    }
    for (TBaseRenderUnit* unit : members) {
      ASSERT_TRUE(PhMainSphere(unit, sphere));
      const bool reaches = Vec3Length(sphere.centre - centre) < radius + sphere.radius;
      EXPECT_TRUE(!reaches || unique.count(unit)) << "query " << q << " left out a member it reaches";
    }
  }
  // A member let go by its last list is no candidate any more.
  grid.AddRef(members[0]);
  grid.Release(members[0]);
  EXPECT_EQ(grid.MemberCount(), 300);
  grid.Release(members[0]);
  EXPECT_EQ(grid.MemberCount(), 299);
  ASSERT_TRUE(PhMainSphere(members[0], sphere));
  grid.Query(sphere.centre, 1.0f, found);
  EXPECT_EQ(std::count(found.begin(), found.end(), members[0]), 0);
  for (size_t i = 1; i < members.size(); ++i) grid.Release(members[i]);
  EXPECT_EQ(grid.MemberCount(), 0);
}

// The segment query, short (a frame's motion) and long (a shot's whole
// flight, past the cells the grid holds): every sphere within its radius of
// a point of the segment once, by number, and the far ones left out.
TEST(PhSphereGrid, ASegmentQueryHoldsEverySphereTheSegmentMeetsInOrderShortOrLong) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> place(-3000.0f, 3000.0f);
  std::uniform_real_distribution<float> size(1.0f, 150.0f);
  TPhSphereGrid grid;
  grid.Reset(400);
  std::vector<D3DXVECTOR3> centres;
  std::vector<float> radii;
  for (int32_t i = 0; i < 400; ++i) {
    centres.emplace_back(place(random), place(random), place(random));
    radii.push_back(i % 60 == 0 ? 2000.0f : size(random));
    if (i % 9 == 0) centres.back().y = TPhSphereGrid::kCellSize * static_cast<float>(i % 4);  // on cell borders
    if (i % 97 == 0) continue;                                                                // never placed
    grid.Place(i, centres.back(), radii.back());
  }
  grid.Index();
  std::vector<int32_t> found;
  int32_t met = 0, leftOut = 0;
  for (int q = 0; q < 300; ++q) {
    const D3DXVECTOR3 a(place(random), place(random), place(random));
    const D3DXVECTOR3 toward(place(random), place(random), place(random));
    const D3DXVECTOR3 b = a + (toward - a) * (q % 3 == 0 ? 1.0f : 0.02f);
    grid.QuerySegment(a, b, found);
    ASSERT_TRUE(std::is_sorted(found.begin(), found.end()));
    ASSERT_EQ(std::adjacent_find(found.begin(), found.end()), found.end()) << "a member twice in query " << q;
    for (int32_t i = 0; i < 400; ++i) {
      const bool listed = std::binary_search(found.begin(), found.end(), i);
      if (i % 97 == 0) {
        EXPECT_FALSE(listed) << "query " << q << " listed a sphere never placed";
        continue;
      }
      D3DXVECTOR3 hit;
      const bool meets = SegmentSphereEntry(a, b, centres[i], radii[i], true, hit);
      EXPECT_TRUE(!meets || listed) << "query " << q << " left out sphere " << i << " it meets";
      met += meets;
      leftOut += !listed;
    }
  }
  EXPECT_GT(met, 300);
  EXPECT_GT(leftOut, 300 * 300);  // most spheres are far from a segment
}

// Every obstacle a list finds near a sphere is the one its position holds, in
// list order, and no listed unit reaching the sphere is left out, while the
// list grows past its index's size, loses units at its start, middle and end
// and takes new ones after.
TEST(PhBroadPhase, AnObstacleListFindsItsNearUnitsAtTheirPositionsAsItGrowsAndLosesThem) {
  TestWorld world;
  std::vector<TBaseRenderUnit*> ships;
  const auto add = [&](int i) {
    // Rows 60 apart, so that most spheres of radius 40 reach a neighbour's.
    const D3DXVECTOR3 at(60.0f * static_cast<float>(i % 9), 60.0f * static_cast<float>(i / 9), 0.0f);
    ships.push_back(world.Add(FleetParams(PH_KIND_SMALL), at, 40.0f, {}, "ship" + std::to_string(i)));
  };
  const auto check = [&](const char* when) {
    TPFObjectsManager* manager = TestWorld::Autopilot(ships.front())->GetObstacleManager();
    ASSERT_EQ(manager->DynamicCount(), static_cast<int32_t>(ships.size()) - 1) << when;
    std::vector<TPFObjectsManager::NearObstacle> near;
    int32_t reached = 0;
    for (TBaseRenderUnit* asked : ships) {
      TPhSphere sphere;
      ASSERT_TRUE(PhMainSphere(asked, sphere));
      PhBroadPhase().BeginStep();
      manager->DynamicNear(sphere.centre, sphere.radius, near);
      for (size_t i = 0; i < near.size(); ++i) {
        TBaseRenderUnit* listed = nullptr;
        ASSERT_TRUE(manager->GetDynamic(near[i].position, listed)) << when;
        EXPECT_EQ(near[i].unit, listed) << when << ": position " << near[i].position;
        if (i > 0) {
          EXPECT_LT(near[i - 1].position, near[i].position) << when;
        }
      }
      for (int32_t position = 0; position < manager->DynamicCount(); ++position) {
        TBaseRenderUnit* listed = nullptr;
        manager->GetDynamic(position, listed);
        TPhSphere other;
        ASSERT_TRUE(PhMainSphere(listed, other));
        if (Vec3Length(other.centre - sphere.centre) >= sphere.radius + other.radius) continue;
        ++reached;
        const bool found = std::any_of(near.begin(), near.end(), [&](const auto& o) { return o.unit == listed; });
        EXPECT_TRUE(found) << when << ": left out position " << position;
      }
    }
    EXPECT_GT(reached, static_cast<int32_t>(ships.size())) << when;
  };
  for (int i = 0; i < 30; ++i) add(i);
  check("grown");
  for (const size_t gone : {ships.size() - 1, size_t{14}, size_t{1}}) {  // from the end: the places stay
    world.Remove(ships[gone]);
    ships.erase(ships.begin() + static_cast<std::ptrdiff_t>(gone));
  }
  check("after losses");
  for (int i = 30; i < 45; ++i) add(i);
  check("grown again");
}

// The physical state of every ship after each step, as raw bits.
struct FleetTrace {
  std::vector<TVector3d> positions;
  std::vector<D3DXVECTOR3> velocities;
};

// Formations of five crossing each other's paths between two stations, a
// barge among them, a chase of a raider and a ship lost half-way: every kind
// of dynamic entry, static entries and lists that change during the flight.
FleetTrace FlyFleet(bool broadPhase) {
  PhBroadPhase().SetEnabled(broadPhase);
  TestWorld world;
  TestUnitShape station;
  for (int i = 0; i < 4; ++i)
    station.extras.push_back(TPhSphere{{i % 2 ? 300.0f : -300.0f, i < 2 ? 300.0f : -300.0f, 0.0f}, 150.0f, 180.0f});
  world.Add(FleetParams(PH_KIND_BIG), {1200, 0, 0}, 400.0f, station, "station0");
  world.Add(FleetParams(PH_KIND_BIG), {-1200, 300, 0}, 400.0f, station, "station1");
  TestUnitShape barge;
  barge.extras.push_back(TPhSphere{{40, 0, 0}, 30.0f, 36.0f});
  barge.extras.push_back(TPhSphere{{-40, 0, 0}, 30.0f, 36.0f});
  TBaseRenderUnit* bargeUnit = world.Add(FleetParams(PH_KIND_BARGA), {0, 150, 0}, 80.0f, barge, "barge");
  TestWorld::Autopilot(bargeUnit)->StepToPoint(D3DXVECTOR3(0, -2000, 0), nullptr);
  TestUnitShape fighter;
  fighter.extras.push_back(TPhSphere{{0, 0, 0}, 5.0f, 6.0f});
  std::vector<TBaseRenderUnit*> ships;
  for (int i = 0; i < 40; ++i) {
    const int group = i / 5;
    const float side = group % 2 ? 1.0f : -1.0f;  // groups fly toward each other
    const D3DXVECTOR3 at(side * (-1500.0f + 45.0f * static_cast<float>(i % 5)), 120.0f * static_cast<float>(group),
                         40.0f * static_cast<float>(group % 3));
    ships.push_back(world.Add(FleetParams(PH_KIND_SMALL), at, 8.0f, fighter, "ship" + std::to_string(i)));
    TNPCPhysicComponent* npc = TestWorld::Autopilot(ships.back());
    if (i % 5 == 0)
      npc->StepToPoint(D3DXVECTOR3(side * 1500.0f, 420.0f - at.y, at.z), nullptr);
    else
      npc->FollowToObject("ship" + std::to_string(i - i % 5), 120.0f, true, FOLLOW_KIND_FORMATION);
  }
  TestWorld::Autopilot(ships[1])->FollowToObject("ship12", 40.0f, false, 0);  // a chase into another formation
  FleetTrace trace;
  for (int step = 0; step < 150; ++step) {
    if (step == 60) world.Remove(ships[7]);
    world.Tick(30.0f);
    for (TBaseRenderUnit* unit : world.units) {
      BaseAIUnitClass* physics = TestWorld::Physics(unit);
      TVector3d position;
      physics->GetPositionD(position);
      D3DXVECTOR3 velocity;
      physics->GetVelocity(&velocity, nullptr, nullptr);
      trace.positions.push_back(position);
      trace.velocities.push_back(velocity);
    }
  }
  PhBroadPhase().SetEnabled(true);
  return trace;
}

TEST(PhBroadPhase, AFleetFliesBitForBitAsWithTheFullScanOfItsObstacleLists) {
  const FleetTrace full = FlyFleet(false);
  const FleetTrace near = FlyFleet(true);
  ASSERT_EQ(full.positions.size(), near.positions.size());
  for (size_t i = 0; i < full.positions.size(); ++i) {
    ASSERT_EQ(std::memcmp(&full.positions[i], &near.positions[i], sizeof(TVector3d)), 0) << "entry " << i;
    ASSERT_EQ(std::memcmp(&full.velocities[i], &near.velocities[i], sizeof(D3DXVECTOR3)), 0) << "entry " << i;
  }
  EXPECT_EQ(PhBroadPhase().MemberCount(), 0) << "the lists let every unit go";
}

}  // namespace
