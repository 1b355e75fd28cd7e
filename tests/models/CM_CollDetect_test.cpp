#include "models/CM_CollDetect.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/models/CollisionFixtures.h"
#include "tests/support/MathsAsserts.h"
#include "tests/support/TestSupport.h"

namespace {

using vesk_test::ExpectVectorNear;
constexpr float kTolerance = 1e-3f;

using collide_test::MakeMesh;
using collide_test::MakeSphere;
using collide_test::SpherePtr;
using collide_test::TestSphere;

// A stand-in for another unit: only its identity matters to the detector.
struct Unit : TEngineObject {};

using UnitPtr = collide_test::FreePtr<Unit>;

// A wall of two triangles in the plane x = wallX, facing -X (towards a unit
// coming from the origin), 40 wide around the x axis.
MeshGeometryClass* MakeWall(float wallX) {
  return MakeMesh({{wallX, -20, -20}, {wallX, 20, -20}, {wallX, 20, 20}, {wallX, -20, 20}}, {0, 2, 1, 0, 3, 2});
}

// A container holding an empty mesh, so that it can be hit.
SpherePtr MakeContainer(const D3DVECTOR& centre, float radius) {
  SpherePtr sphere = MakeSphere(centre, radius);
  sphere->SetMeshGeometry(new MeshGeometryClass(nullptr, "container"));
  return sphere;
}

struct Scene {
  std::vector<UnitPtr> units;
  std::vector<SpherePtr> trees;
  std::vector<CollisionCandidate> candidates;

  TestSphere* Add(const D3DVECTOR& centre, float sphereRadius, float unitRadius) {
    units.emplace_back(new Unit());
    trees.push_back(MakeContainer(centre, sphereRadius));
    candidates.push_back({units.back().get(), trees.back().get(), unitRadius});
    return trees.back().get();
  }
  std::function<bool(TEngineObject*, CollisionCandidate&)> Describe() {
    return [this](TEngineObject* unit, CollisionCandidate& out) {
      for (const CollisionCandidate& candidate : candidates)
        if (candidate.unit == unit) {
          out = candidate;
          return true;
        }
      return false;
    };
  }
};

using DetectorPtr = collide_test::FreePtr<CollDetectorClass>;
using RecordPtr = collide_test::FreePtr<CollDataClass>;

TEST(CollDetectorTest, SweptSphereFirstContactOnSmallUnits) {
  // One small unit (radius below 100: spheres decide) at x = 100, radius 10.
  struct Case {
    const char* what;
    D3DXVECTOR3 start, motion;
    bool hit;
    D3DXVECTOR3 contact;
  };
  const Case cases[] = {
      {"head-on", {0, 0, 0}, {200, 0, 0}, true, {90, 0, 0}},
      {"grazing inside the radius", {0, 6, 0}, {200, 0, 0}, true, {92, 6, 0}},
      {"passing just outside", {0, 10.1f, 0}, {200, 0, 0}, false, {}},
      {"tunnelling through at high speed", {-5000, 0, 0}, {10000, 0, 0}, true, {90, 0, 0}},
      {"stopping short", {0, 0, 0}, {80, 0, 0}, false, {}},
      {"resting contact: starting inside", {91, 0, 0}, {5, 0, 0}, true, {91, 0, 0}},
      {"ending inside", {0, 0, 0}, {95, 0, 0}, true, {95, 0, 0}},
      {"not moving never collides", {91, 0, 0}, {0, 0, 0}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    scene.Add(D3DXVECTOR3(100, 0, 0), 10, 10);
    DetectorPtr detector(new CollDetectorClass());
    RecordPtr record(detector->CheckMotion(c.start, c.motion, scene.candidates, scene.Describe()));
    ASSERT_EQ(record != nullptr, c.hit);
    if (!c.hit) continue;
    ExpectVectorNear(record->contact, c.contact, kTolerance);
    TEngineObject* other = nullptr;
    ASSERT_TRUE(record->GetOther(other));
    EXPECT_EQ(other, scene.units[0].get());
    const D3DXVECTOR3 toContact = record->contact - c.start;
    EXPECT_NEAR(record->distance, D3DXVec3Length(&toContact), 1e-3f);
  }
}

TEST(CollDetectorTest, HeadOnNormalPointsBackAtTheMover) {
  Scene scene;
  scene.Add(D3DXVECTOR3(100, 0, 0), 10, 10);
  DetectorPtr detector(new CollDetectorClass());
  RecordPtr record(
      detector->CheckMotion(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(200, 0, 0), scene.candidates, scene.Describe()));
  ASSERT_TRUE(record);
  // The sphere's outward normal at the contact is -X; the record keeps it negated.
  ExpectVectorNear(record->normal, D3DXVECTOR3(1, 0, 0), kTolerance);
  ExpectVectorNear(record->motion, D3DXVECTOR3(-200, 0, 0), kTolerance);
  // The first unit along the list that is hit is the one reported.
  Scene two;
  two.Add(D3DXVECTOR3(150, 0, 0), 10, 10);
  two.Add(D3DXVECTOR3(100, 0, 0), 10, 10);
  RecordPtr first(detector->CheckMotion(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(200, 0, 0), two.candidates, two.Describe()));
  ASSERT_TRUE(first);
  ExpectVectorNear(first->contact, D3DXVECTOR3(140, 0, 0), kTolerance);
}

TEST(CollDetectorTest, DescendsToTheNearestChildSphere) {
  SpherePtr root = MakeContainer(D3DXVECTOR3(0, 0, 0), 100);
  TestSphere* far = root->AddChild(D3DXVECTOR3(40, 0, 0), 10);
  TestSphere* near = root->AddChild(D3DXVECTOR3(-40, 0, 0), 10);
  TestSphere* aside = root->AddChild(D3DXVECTOR3(0, 50, 0), 10);
  for (TestSphere* child : {far, near, aside}) child->SetMeshGeometry(new MeshGeometryClass(nullptr, "child"));
  TestSphere* nested = near->AddChild(D3DXVECTOR3(-40, 0, 5), 4);
  nested->SetMeshGeometry(new MeshGeometryClass(nullptr, "nested"));

  IBoundingSphere2* hit = nullptr;
  D3DVECTOR normal, contact;
  ASSERT_TRUE(CollDetectorClass::IsRayIntersectObject(root.get(), D3DXVECTOR3(-200, 0, 5), D3DXVECTOR3(200, 0, 5), hit,
                                                      normal, contact));
  EXPECT_EQ(hit, nested);
  ExpectVectorNear(contact, D3DXVECTOR3(-44, 0, 5), kTolerance);
  ExpectVectorNear(normal, D3DXVECTOR3(-1, 0, 0), kTolerance);

  // Missing every child leaves the container's own hit.
  ASSERT_TRUE(CollDetectorClass::IsRayIntersectObject(root.get(), D3DXVECTOR3(-200, -80, 0), D3DXVECTOR3(200, -80, 0),
                                                      hit, normal, contact));
  EXPECT_EQ(hit, root.get());
  ExpectVectorNear(contact, D3DXVECTOR3(-60, -80, 0), kTolerance);

  // A sphere without a collision mesh is never hit, even a container.
  SpherePtr bare = MakeSphere(D3DXVECTOR3(0, 0, 0), 100);
  EXPECT_FALSE(CollDetectorClass::IsRayIntersectObject(bare.get(), D3DXVECTOR3(-200, 0, 0), D3DXVECTOR3(200, 0, 0), hit,
                                                       normal, contact));
  // A child without mesh is still chosen, and its sphere hit stands.
  SpherePtr parent = MakeContainer(D3DXVECTOR3(0, 0, 0), 100);
  TestSphere* plain = parent->AddChild(D3DXVECTOR3(0, 0, 0), 10);
  ASSERT_TRUE(CollDetectorClass::IsRayIntersectObject(parent.get(), D3DXVECTOR3(-200, 0, 0), D3DXVECTOR3(200, 0, 0),
                                                      hit, normal, contact));
  EXPECT_EQ(hit, plain);
}

TEST(CollDetectorTest, LargeUnitsCollideOnTheirTriangles) {
  // A large unit (radius 100 or more) at x = 100: its container holds one
  // child sphere with a wall at x = 95.
  struct Case {
    const char* what;
    float unitRadius;
    D3DXVECTOR3 start, motion;
    bool hit;
    D3DXVECTOR3 contact, normal;
  };
  const Case cases[] = {
      {"radius 99.9 stops on the sphere", 99.9f, {0, 0, 0}, {200, 0, 0}, true, {70, 0, 0}, {1, 0, 0}},
      {"radius 100 stops on the wall", 100, {0, 0, 0}, {200, 0, 0}, true, {95, 0, 0}, {1, 0, 0}},
      {"wall hit at an angle", 100, {0, -30, 0}, {200, 60, 0}, true, {95, -1.5f, 0}, {1, 0, 0}},
      {"wall reached behind the start", 100, {96, 0, 0}, {4, 0, 0}, true, {95, 0, 0}, {1, 0, 0}},
      {"through the sphere beside the wall", 100, {0, 25, 0}, {200, 0, 0}, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    TestSphere* container = scene.Add(D3DXVECTOR3(100, 0, 0), 30, c.unitRadius);
    container->AddChild(D3DXVECTOR3(100, 0, 0), 30)->SetMeshGeometry(MakeWall(95));
    DetectorPtr detector(new CollDetectorClass());
    RecordPtr record(detector->CheckMotion(c.start, c.motion, scene.candidates, scene.Describe()));
    ASSERT_EQ(record != nullptr, c.hit);
    if (!c.hit) continue;
    ExpectVectorNear(record->contact, c.contact, kTolerance);
    ExpectVectorNear(record->normal, c.normal, kTolerance);
  }
}

TEST(CollDetectorTest, TriangleMissEndsTheTestUnlessStaticCheckIsOn) {
  // The path crosses the first unit's spheres above its wall; the second
  // unit further on would be hit on its sphere.
  Scene scene;
  TestSphere* large = scene.Add(D3DXVECTOR3(100, 0, 0), 40, 150);
  large->AddChild(D3DXVECTOR3(100, 0, 0), 40)->SetMeshGeometry(MakeWall(95));
  scene.Add(D3DXVECTOR3(300, 0, 30), 10, 10);
  const D3DXVECTOR3 start(0, 0, 30), motion(400, 0, 0);
  DetectorPtr detector(new CollDetectorClass());
  EXPECT_EQ(detector->CheckMotion(start, motion, scene.candidates, scene.Describe()), nullptr);
  detector->EnableStaticCheck();
  RecordPtr record(detector->CheckMotion(start, motion, scene.candidates, scene.Describe()));
  ASSERT_TRUE(record);
  ExpectVectorNear(record->contact, D3DXVECTOR3(290, 0, 30), kTolerance);
}

TEST(CollDetectorTest, PreviousHitsAreTestedFirstAndKeptUntilACollision) {
  // Two standing units recorded by a test of the whole path: a small one at
  // x = 300 and a large one with a wall at x = 95.
  Scene scene;
  scene.Add(D3DXVECTOR3(300, 0, 0), 10, 10);
  TestSphere* large = scene.Add(D3DXVECTOR3(100, 0, 0), 30, 150);
  large->AddChild(D3DXVECTOR3(100, 0, 0), 30)->SetMeshGeometry(MakeWall(95));
  DetectorPtr detector(new CollDetectorClass());
  detector->RecordHits(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1000, 0, 0), scene.candidates);
  ASSERT_EQ(detector->PreviousHits().size(), 2u);
  ExpectVectorNear(detector->PreviousHits()[0]->contact, D3DXVECTOR3(290, 0, 0), kTolerance);

  // No candidates: a step that reaches neither keeps both records.
  const std::vector<CollisionCandidate> none;
  EXPECT_EQ(detector->CheckMotion(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(50, 0, 0), none, scene.Describe()), nullptr);
  EXPECT_EQ(detector->PreviousHits().size(), 2u);

  // The step that reaches the wall updates that record in place and hands
  // it over; the other record is dropped.
  CollDataClass* kept = detector->PreviousHits()[1];
  RecordPtr record(detector->CheckMotion(D3DXVECTOR3(60, 0, 0), D3DXVECTOR3(50, 0, 0), none, scene.Describe()));
  ASSERT_EQ(record.get(), kept);
  ExpectVectorNear(record->contact, D3DXVECTOR3(95, 0, 0), kTolerance);
  ExpectVectorNear(record->normal, D3DXVECTOR3(-1, 0, 0), kTolerance);  // the triangle's own normal, not negated
  ExpectVectorNear(record->motion, D3DXVECTOR3(50, 0, 0), kTolerance);
  EXPECT_TRUE(detector->PreviousHits().empty());

  // A recorded unit that is gone is passed over.
  detector->RecordHits(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1000, 0, 0), scene.candidates);
  scene.units[0].reset();
  scene.candidates.erase(scene.candidates.begin());
  RecordPtr afterGone(detector->CheckMotion(D3DXVECTOR3(250, 0, 0), D3DXVECTOR3(100, 0, 0), none, scene.Describe()));
  EXPECT_FALSE(afterGone);
  EXPECT_EQ(detector->PreviousHits().size(), 2u);
}

TEST(CollDataClassTest, MissingContactIsFatalAndTheOtherUnitIsDroppedWhenGone) {
  vesk_test::ErrorCapture capture;
  EXPECT_THROW(new CollDataClass(nullptr, nullptr, D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0)),
               vesk_test::ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "CollDataClass.Init: _pvColl = nil");

  UnitPtr unit(new Unit());
  const D3DXVECTOR3 contact(3, 4, 0);
  RecordPtr record(
      new CollDataClass(unit.get(), &contact, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0)));
  ExpectVectorNear(record->normal, D3DXVECTOR3(0, 0, 1), kTolerance);  // a zero normal becomes +Z
  EXPECT_FLOAT_EQ(record->distance, 5.0f);
  TEngineObject* other = nullptr;
  ASSERT_TRUE(record->GetOther(other));
  EXPECT_EQ(other, unit.get());
  unit.reset();
  EXPECT_FALSE(record->GetOther(other));
  ExpectVectorNear(record->contact, contact, kTolerance);
}

TEST(CollDataClassTest, AUnitItsPoolGivesOutAgainIsNoLongerTheOther) {
  struct Case {
    const char* what;
    bool renewed;  // given out again, or still idle
  };
  for (const Case& c : {Case{"idle in its pool", false}, Case{"given out again", true}}) {
    SCOPED_TRACE(c.what);
    UnitPtr unit(new Unit());
    const D3DXVECTOR3 contact(0, 0, 0);
    RecordPtr record(
        new CollDataClass(unit.get(), &contact, D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0)));
    TEngineObject* other = nullptr;
    ASSERT_TRUE(record->GetOther(other));
    unit->DropHandle();
    if (c.renewed) unit->RenewHandle();
    EXPECT_FALSE(record->GetOther(other));
    EXPECT_EQ(other, nullptr);
    // The record let go of it: the unit's end later reaches nothing freed.
    unit.reset();
    EXPECT_FALSE(record->GetOther(other));
  }
}

}  // namespace
