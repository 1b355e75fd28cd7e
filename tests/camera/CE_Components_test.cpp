/*
 * Moves a camera with the spline, cockpit and align-view components and checks the pose it ends up
 * in. Most tests build a component on the fixture's camera, set it up, feed it time in seconds and
 * then read position and direction back from the camera, because that is where a component leaves
 * its result. One test goes through the camera's own spline calls instead. Several spline tests
 * also count how often the done event fires. The global config is set to its defaults before each
 * test's camera is made.
 */
#include "camera/CE_Components.h"

#include <gtest/gtest.h>

#include <cmath>

#include "camera/CE_Camera.h"
#include "core/ConfigBin.h"
#include "core/Conversions.h"
#include "core/ge_events.h"
#include "render/RE_BaseRenderUnit.h"
#include "tests/physics/PE_TestOwner.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/MathsAsserts.h"

using namespace vesk_test;

namespace {

// A done event that counts its firings.
class CountingEvent : public TEngineObject, public IGameEvent {
 public:
  void Event() override { ++fired; }
  void SetEventData(TEngineObject*) override {}
  TEngineObject* GetEventObj() override { return nullptr; }
  int fired = 0;
};

class PlacedUnit : public TBaseRenderUnit {
 public:
  void PlaceAt(const D3DXVECTOR3& position) {
    D3DXMATRIX m = IdentityMatrix;
    MatrixSetTranslation(m, position);
    SetMatrix(m);
    SmartTransform(nullptr);
  }
};

// The time is how long the segment leaving this point lasts, so the last point's time adds nothing
// to the flight. Speed, spline and object keep the defaults of TWayPoint; a test that needs them
// sets them on the finished point.
TWayPoint Point(const D3DXVECTOR3& position, float time, const D3DXVECTOR3& direction = D3DXVECTOR3(1, 0, 0)) {
  TWayPoint point;
  point.position = position;
  point.direction = direction;
  point.up = D3DXVECTOR3(0, 0, 1);
  point.time = time;
  return point;
}

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultConfig(gConfig);
    camera.reset(new CameraClass("generic"));
    done.reset(new CountingEvent());
  }
  D3DXVECTOR3 Position() {
    D3DXVECTOR3 v;
    camera->GetPosition(v);
    return v;
  }
  D3DXVECTOR3 Direction() {
    D3DXVECTOR3 v;
    camera->GetDirection(v);
    return v;
  }
  // The elevation of the camera's direction above the X-Y plane, degrees.
  float ElevationDegrees() {
    // Dividing by the length lets the direction have any length but zero: (0.866, 0, 0.5) and
    // twice that vector both give asin(0.5) = 30 degrees.
    const D3DXVECTOR3 d = Direction();
    return std::asin(d.z / Vec3Length(d)) * 180.0f / D3DX_PI;
  }

  // Declared first, so it takes its copy before SetUp overwrites gConfig and is destroyed last,
  // after the camera and the event.
  vesk_test::RestoreGlobals<TConfigRecord> restoreConfig{gConfig};
  EngineObjectPtr<CameraClass> camera;
  EngineObjectPtr<CountingEvent> done;
};

TEST_F(ComponentTest, TwoPointsFlyStraightAndRaiseTheDoneEventOnce) {
  TSplineMoveComponent spline(camera.get());
  std::vector<TWayPoint> points = {Point(D3DXVECTOR3(0, 0, 0), 2.0f), Point(D3DXVECTOR3(100, 0, 0), 1.0f)};
  points[0].spline = 1;  // two points are too few for a curve
  spline.SetWayPoints(points, done.get());
  spline.Resume();
  // The whole flag set is compared, so a curve flag left over from the request above would fail
  // here.
  EXPECT_EQ(spline.Nodes()[0].flags, WN_STRAIGHT | WN_TURN);
  // The first point's 2 s cover 100 units, so 1 s reaches 0.5 × 100 = 50.
  spline.Advance(1.0f);
  ExpectVectorNear(Position(), D3DXVECTOR3(50, 0, 0));
  // The total is now 2.5 s, past the 2 s segment: the camera must stop on the last point and not
  // run on to 125.
  spline.Advance(1.5f);
  ExpectVectorNear(Position(), D3DXVECTOR3(100, 0, 0));
  // One more step after the end, so that a second firing would show in the count.
  spline.Advance(1.0f);
  EXPECT_EQ(done->fired, 1);
}

TEST_F(ComponentTest, SpeedZeroJumpsAndAFrameCarriesOverIntoTheNextSegment) {
  TSplineMoveComponent spline(camera.get());
  std::vector<TWayPoint> points = {Point(D3DXVECTOR3(0, 0, 0), 1.0f), Point(D3DXVECTOR3(10, 0, 0), 1.0f),
                                   Point(D3DXVECTOR3(20, 0, 0), 1.0f), Point(D3DXVECTOR3(50, 0, 0), 1.0f)};
  points[2].useSpeed = 1;  // speed 0: no time, the camera jumps to the next point
  spline.SetWayPoints(points, done.get());
  spline.Resume();
  EXPECT_EQ(spline.Nodes()[2].flags & WN_JUMP, WN_JUMP);
  spline.Advance(1.5f);  // half a second into the second segment
  EXPECT_EQ(spline.SegmentIndex(), 1);
  // The first segment uses 1 s of the 1.5 and the rest is spent in the second: 10 + 0.5 × 10 = 15.
  ExpectVectorNear(Position(), D3DXVECTOR3(15, 0, 0));
  spline.Advance(0.6f);  // the second segment ends; the jump lands on the last point
  ExpectVectorNear(Position(), D3DXVECTOR3(50, 0, 0));
  EXPECT_EQ(done->fired, 1);
}

TEST_F(ComponentTest, HermiteSegmentsPassThroughTheirPointsAtTheirSpeed) {
  TSplineMoveComponent spline(camera.get());
  std::vector<TWayPoint> points = {Point(D3DXVECTOR3(0, 0, 0), 0.0f), Point(D3DXVECTOR3(100, 50, 0), 0.0f),
                                   Point(D3DXVECTOR3(200, 0, 0), 0.0f)};
  for (TWayPoint& point : points) point.spline = 1, point.useSpeed = 1, point.speed = 100.0f;
  spline.SetWayPoints(points, done.get());
  spline.Resume();
  const TWayNode& first = spline.Nodes()[0];
  EXPECT_EQ(first.flags & (WN_HERMITE | WN_FROMSPEED), WN_HERMITE | WN_FROMSPEED);
  EXPECT_GT(first.length, Vec3Length(D3DXVECTOR3(100, 50, 0)));  // a curve is longer than its chord
  // The points were given time 0; with useSpeed set the time comes from the curve's length
  // instead. The chord alone is about 111.8 units, so it is a little over 1.1 s.
  EXPECT_NEAR(first.time, first.length / 100.0f, 1e-4f);
  // Stops just short of the end to stay in the first segment. At 100 units per second that leaves
  // about 0.01 units, well within the tolerance of 0.5.
  spline.Advance(first.time - 0.0001f);
  ExpectVectorNear(Position(), D3DXVECTOR3(100, 50, 0), 0.5f);
}

TEST_F(ComponentTest, AnObjectToLookAtHoldsTheViewForTheWholeSegment) {
  EngineObjectPtr<PlacedUnit> object(TBaseRenderUnit::Create<PlacedUnit>(nullptr));
  object->PlaceAt(D3DXVECTOR3(50, 100, 0));
  TSplineMoveComponent spline(camera.get());
  std::vector<TWayPoint> points = {Point(D3DXVECTOR3(0, 0, 0), 1.0f), Point(D3DXVECTOR3(100, 0, 0), 1.0f)};
  points[0].object = object.get();
  spline.SetWayPoints(points, done.get());
  spline.Resume();
  // The camera passes x = 25, 50 and 75, so the object lies ahead, abreast and then behind. A view
  // turned only once at the start would fail.
  for (float step : {0.25f, 0.25f, 0.25f}) {
    spline.Advance(step);
    D3DXVECTOR3 towards = D3DXVECTOR3(50, 100, 0) - Position();
    ExpectVectorNear(Direction(), towards);
  }
}

TEST_F(ComponentTest, CockpitLooksUpThirtyDegreesAtMostAndDownTen) {
  TestOwner ship;
  ship.params = ShipParams(PH_KIND_PLAYER);
  EngineObjectPtr<PlacedUnit> seat(TBaseRenderUnit::Create<PlacedUnit>(nullptr));
  seat->PlaceAt(D3DXVECTOR3(0, 0, 5));
  TCockpitComponent cockpit(camera.get());
  cockpit.Start(&ship, seat.get(), nullptr, 0.5f, 2.0f);
  // The amount is a share of the limit, 30 degrees up or 10 down, and is capped at 1: 2.0 gives
  // 30, not 60. The last case follows a look down and still gives 15, so a new amount replaces the
  // old one and does not add to it.
  const struct {
    bool up;
    float amount;
    float degrees;
  } cases[] = {{true, 2.0f, 30.0f}, {false, 1.0f, -10.0f}, {true, 0.5f, 15.0f}};
  for (const auto& c : cases) {
    if (c.up)
      cockpit.LookUp(c.amount);
    else
      cockpit.LookDown(c.amount);
    // 200 steps of 0.03 make 6 s, so the settled angle is tested and not the way to it.
    for (int i = 0; i < 200; ++i) cockpit.Step(0.03f);
    EXPECT_NEAR(ElevationDegrees(), c.degrees, 0.05f) << c.amount;
  }
  // A ship standing still is 100 below its top speed: ratio -1, times the speed factor 2 back.
  ExpectVectorNear(Position(), D3DXVECTOR3(-2, 0, 5), 0.01f);
  cockpit.LookReset();
  for (int i = 0; i < 200; ++i) cockpit.Step(0.03f);
  EXPECT_NEAR(ElevationDegrees(), 0.0f, 0.05f);
}

TEST_F(ComponentTest, AlignViewShiftsAgainstATurnAndSettlesBackAtTwoPerSecond) {
  TestOwner ship;
  ship.position = Vec3dMake(1000, 0, 0);
  TFlyComponent2 align(camera.get());
  // The three numbers come back in the positions below as the sideways shift, the distance behind
  // and the height.
  align.Start(&ship, nullptr, 25.0f, 150.0f, 40.0f);
  align.Step(0.03f);
  ExpectVectorNear(Position(), D3DXVECTOR3(1000 - 150 + 1, 0, 40));  // behind, above, one unit forward
  ship.angularVelocity->SetValue(D3DXVECTOR3(0, 0, 1));              // turning left about +Z
  // Nine seconds are ample: at 2 per second each step keeps 0.94 of the remaining gap, which is
  // next to nothing after 300 steps.
  for (int i = 0; i < 300; ++i) align.Step(0.03f);
  // Against the turn: a = up · (-spin) = -1, so the camera hangs 25 units to -Y.
  ExpectVectorNear(Position(), D3DXVECTOR3(851, -25, 40), 0.05f);
  ship.angularVelocity->SetValue(D3DXVECTOR3(0, 0, 0));
  align.Step(0.1f);  // the lag loses 2 × 0.1 of itself
  EXPECT_NEAR(Position().y, -25.0f * 0.8f, 0.01f);
  for (int i = 0; i < 300; ++i) align.Step(0.03f);
  EXPECT_NEAR(Position().y, 0.0f, 0.01f);
  // A small ship's view hangs nearer.
  align.Start(&ship, nullptr, 3.0f, 20.0f, 5.0f);
  align.Step(0.03f);
  ExpectVectorNear(Position(), D3DXVECTOR3(1000 - 20 + 1, 0, 5), 0.05f);
}

TEST_F(ComponentTest, CameraCreatesItsOwnComponents) {
  // The camera's spline mode runs the component it made.
  camera->StartSpline();
  camera->SetSplinePoints({Point(D3DXVECTOR3(0, 0, 0), 1.0f), Point(D3DXVECTOR3(0, 40, 0), 1.0f)}, done.get());
  camera->ResumeSpline();
  // Tick takes milliseconds while the component's Advance takes seconds: 500 is half of the 1 s
  // segment, so y is 20 of 40.
  camera->Tick(500.0f);
  ExpectVectorNear(Position(), D3DXVECTOR3(0, 20, 0));
  camera->Tick(600.0f);
  EXPECT_EQ(done->fired, 1);
}

TEST_F(ComponentTest, ADoneEventFreedBeforeTheEndIsDropped) {
  TSplineMoveComponent spline(camera.get());
  spline.SetWayPoints({Point(D3DXVECTOR3(0, 0, 0), 1.0f), Point(D3DXVECTOR3(10, 0, 0), 1.0f)}, done.get());
  spline.Resume();
  // The spline got only a raw pointer and does not keep the event alive, so it has to learn of the
  // freeing by itself. The flight must still finish.
  done.reset();
  spline.Advance(2.0f);  // would raise a freed event
  ExpectVectorNear(Position(), D3DXVECTOR3(10, 0, 0));
}

}  // namespace
