/*
 * Drives a CameraClass by hand and compares its position, target, matrices and flags with values
 * worked out beforehand. Input goes in through the mode setters and MouseMove, CameraClass::Tick
 * turns it into movement, and the getters show the result. Tick cuts a frame into steps of at most
 * 30 ms for the orbit, cockpit, cut-scene and align motions, while a spline gets the whole frame.
 * The recording components write down the steps they get, so the order of the modes can be read
 * without real motion. Pause is a global state that TearDown clears.
 */
#include "camera/CE_Camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/ConfigBin.h"
#include "core/Core.h"
#include "core/VarList.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_D3D.h"
#include "tests/physics/PE_TestOwner.h"
#include "tests/support/D3DTestSupport.h"
#include "tests/support/Devices.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/MathsAsserts.h"
#include "tests/support/TestSupport.h"

using namespace vesk_test;

namespace {

// A followed object: a render unit of a given radius placed by its matrix.
class TestUnit : public TBaseRenderUnit {
 public:
  double GetRadius() override { return radius; }
  float GetRadiusSingle() override { return radius; }
  void PlaceAt(const D3DXVECTOR3& position) {
    D3DXMATRIX m = IdentityMatrix;
    MatrixSetTranslation(m, position);
    SetMatrix(m);
    SmartTransform(nullptr);
  }
  // With this radius the limits for a followed unit are 100 and 1000, which the wheel and zoom
  // tests count on.
  float radius = 100.0f;
};

// Keeps the seconds of each Step in a vector of the test. That vector is gone before TearDown
// destroys the camera and this component with it, so the destructor must not write to it.
struct RecordingCockpit : ICockpitComponent {
  explicit RecordingCockpit(std::vector<float>& steps) : steps(steps) {}
  void Start(IPhObjInfo*, TBaseRenderUnit*, TBaseRenderUnit*, float, float) override {}
  void Stop() override {}
  void Step(float seconds) override { steps.push_back(seconds); }
  void LookUp(float) override {}
  void LookDown(float) override {}
  void LookLeft(float) override {}
  void LookRight(float) override {}
  void LookReset() override {}
  std::vector<float>& steps;
};

// The four motion components writing what ran, with the seconds each step got.
struct MotionRecord {
  std::vector<std::string> steps;
  // Three decimals make the steps comparable as text: 30 ms gives "cockpit 0.030", whatever the
  // float's last digits. Text over 47 characters would be cut off by snprintf.
  void add(const char* component, float seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%s %.3f", component, seconds);
    steps.push_back(text);
  }
};
// The record lives for one turn of the test's loop, while the camera holds this component until
// the next turn replaces it; nothing may be added in between.
struct RecordingCutScene : ICutSceneComponent {
  explicit RecordingCutScene(MotionRecord& record) : record(record) {}
  void SetCutSceneParams(IEngineObject*, const std::vector<TBaseRenderUnit*>&, const TCutSceneRecord&) override {}
  void Step(float seconds) override { record.add("cut-scene", seconds); }
  MotionRecord& record;
};
struct RecordingSeat : ICockpitComponent {
  explicit RecordingSeat(MotionRecord& record) : record(record) {}
  void Start(IPhObjInfo*, TBaseRenderUnit*, TBaseRenderUnit*, float, float) override {}
  void Stop() override {}
  void Step(float seconds) override { record.add("cockpit", seconds); }
  void LookUp(float) override {}
  void LookDown(float) override {}
  void LookLeft(float) override {}
  void LookRight(float) override {}
  void LookReset() override {}
  MotionRecord& record;
};
struct RecordingSpline : ISplineMoveComponent {
  explicit RecordingSpline(MotionRecord& record) : record(record) {}
  void SetWayPoints(const std::vector<TWayPoint>&, IEngineObject*) override {}
  void Reset() override {}
  void Resume() override {}
  void Advance(float seconds) override { record.add("spline", seconds); }
  MotionRecord& record;
};
struct RecordingAlign : IAlignComponent {
  explicit RecordingAlign(MotionRecord& record) : record(record) {}
  void Start(IPhObjInfo*, TBaseRenderUnit*, float, float, float) override {}
  void Stop() override {}
  void Step(float seconds) override { record.add("align", seconds); }
  MotionRecord& record;
};

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultConfig(gConfig);  // 1024 × 768
    // The drag test's numbers hold for a sensitivity of 1, so the global value is replaced here
    // and TearDown puts the old one back.
    savedSensitivity = gIeVars->Get("sensitivity");
    gIeVars->Put("sensitivity", 1.0f);
    camera.reset(new CameraClass("generic"));
    unit.reset(TBaseRenderUnit::Create<TestUnit>(nullptr));
    unit->PlaceAt(D3DXVECTOR3(1000, 0, 0));
  }
  void TearDown() override {
    // The camera goes first, as it may still follow the unit; the members' own destruction would
    // run the other way, unit before camera.
    camera.reset();
    unit.reset();
    // The object view test and others end with the core paused, which would hold the next test's
    // modes still.
    CoreSetPaused(false);
    gIeVars->Put("sensitivity", savedSensitivity);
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
  D3DXVECTOR3 Target() {
    D3DXVECTOR3 v;
    camera->GetTarget(v);
    return v;
  }
  // Orbits the unit under a held right button.
  void StartOrbit() {
    camera->SetFollowedObject(unit.get());
    camera->SetMouseButtons(false, true);
  }

  vesk_test::RestoreGlobals<TConfigRecord> restoreConfig{gConfig};
  TVarValue savedSensitivity;
  EngineObjectPtr<CameraClass> camera;
  EngineObjectPtr<TestUnit> unit;
};

TEST(CameraSubSteps, CutTheFrameIntoThirtyMsStepsThatAddUp) {
  const struct {
    float ms;
    std::vector<float> steps;
  } cases[] = {{50, {30, 20}}, {60, {30, 30}}, {0, {0}}, {70, {30, 30, 10}}, {12.5f, {12.5f}}};
  // 60 ms gives two steps with no empty third, and 0 ms still gives one step of 0, so a frame
  // without time reaches the modes.
  for (const auto& c : cases) EXPECT_EQ(CameraSubSteps(c.ms), c.steps) << c.ms;
}

TEST_F(CameraTest, StartsLookingAlongXWithZUpZoomAndSway) {
  EXPECT_EQ(camera->Flags(), CAM_ZOOM | CAM_IDLESWAY);
  ExpectVectorNear(Direction(), D3DXVECTOR3(1, 0, 0));
  D3DXVECTOR3 up;
  camera->GetUpVector(up);
  ExpectVectorNear(up, D3DXVECTOR3(0, 0, 1));
  EXPECT_FLOAT_EQ(camera->GetFOV(), 75.0f);
  EXPECT_FLOAT_EQ(camera->GetLookAtDistance(), 650.0f);
  EXPECT_FLOAT_EQ(camera->GetMinDist(), 10.0f);
  EXPECT_FLOAT_EQ(camera->GetMaxDist(), 100.0f);
}

TEST_F(CameraTest, OpticalZoomRecordsSeventyOverTheFactorAndLeavesTheProjectionAlone) {
  // 70 / 2 = 35. A factor of 0 can't be divided by and is taken as no zoom, which gives 70.
  camera->SetOpticalZoom(2.0f);
  EXPECT_FLOAT_EQ(camera->OpticalZoomFOV(), 35.0f);
  camera->SetOpticalZoom(0.0f);  // the field of view is 75, not 70
  EXPECT_FLOAT_EQ(camera->OpticalZoomFOV(), 70.0f);
  EXPECT_FLOAT_EQ(camera->GetFOV(), 75.0f);
}

TEST_F(CameraTest, DeviceTransformsAreTheLeftHandedLookAtAndTheMirroredProjection) {
  NullDevice nullDevice(1024, 768, D3DFMT_UNKNOWN);
  ASSERT_EQ(nullDevice.Result(), S_OK);
  nullDevice.Install();  // until the test ends, also on a failed assertion
  IDirect3DDevice9* device = nullDevice.Device();

  camera->SetPosition(D3DXVECTOR3(5, 0, 0));
  camera->SetTarget(D3DXVECTOR3(15, 0, 0));
  camera->SetFOV(90.0f);  // sets the transforms with near 3 and far 150000
  // Looking along +X with +Z up: view x = +Y, view y = +Z, view z = +X.
  const D3DXMATRIX expectedView(0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -5, 1);
  D3DXMATRIX view, projection, inverse, orientation, onDevice;
  camera->GetViewMatrix(view);
  ExpectMatrixNear(view, expectedView);
  device->GetTransform(D3DTS_VIEW, &onDevice);
  ExpectMatrixNear(onDevice, expectedView);
  camera->GetInverseViewMatrix(inverse);
  D3DXMATRIX product;
  MatrixMultiply(view, inverse, product);
  ExpectMatrixNear(product, IdentityMatrix);
  camera->GetOrientationMatrix(orientation);
  // The rows are the view's axes in the world, x = +Y, y = +Z and z = +X, without the eye's place.
  ExpectMatrixNear(orientation, D3DXMATRIX(0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1));

  camera->GetProjectionMatrix(projection);
  const float q = 150000.0f / (150000.0f - 3.0f);
  // At 90 degrees the vertical scale is 1 / tan 45° = 1 and the horizontal one 1 / (1024 / 768) =
  // 0.75, negated for the mirroring. Depth runs from 0 at the near distance to 1 at the far one
  // through q.
  ExpectMatrixNear(projection, D3DXMATRIX(-0.75f, 0, 0, 0, 0, 1, 0, 0, 0, 0, q, 1, 0, 0, -3.0f * q, 0), 1e-4f);
  device->GetTransform(D3DTS_PROJECTION, &onDevice);
  ExpectMatrixNear(onDevice, projection);

  // A point on the world's +Y side lands on the left of the screen, +Z on top.
  D3DXMATRIX viewProjection;
  MatrixMultiply(view, projection, viewProjection);
  const D3DXVECTOR3 onLeft(15, 5, 0), onTop(15, 0, 5);
  D3DXVECTOR3 screen;
  D3DXVec3TransformCoord(&screen, &onLeft, &viewProjection);
  // The point lies 5 to the side and 10 ahead of the eye: −0.75 × 5 / 10 = −0.375. The point on
  // top gives 5 / 10 = 0.5.
  EXPECT_NEAR(screen.x, -0.375f, 1e-5f);
  D3DXVec3TransformCoord(&screen, &onTop, &viewProjection);
  EXPECT_NEAR(screen.y, 0.5f, 1e-5f);
}

TEST_F(CameraTest, ViewProjectionForACallerLeavesTheDeviceAloneAndNeedsAnEye) {
  ErrorCapture capture;
  D3DXMATRIX view, projection, orientation;
  const D3DXVECTOR3 eye(0, 0, 0);
  camera->SetViewportSize(800, 400);
  camera->CalcViewProjMatrices(view, projection, D3DXVECTOR3(0, 1, 0), &eye, orientation);
  const D3DXVECTOR3 alongY(0, 1, 0);
  D3DXVECTOR3 forward;
  D3DXVec3TransformNormal(&forward, &alongY, &view);
  ExpectVectorNear(forward, D3DXVECTOR3(0, 0, 1));
  EXPECT_NEAR(projection._11 / projection._22, -0.5f, 1e-5f) << "aspect −(800 / 400)";
  ExpectVectorNear(D3DXVECTOR3(orientation._31, orientation._32, orientation._33), D3DXVECTOR3(0, 1, 0));
  // The eye is passed by pointer, and a null one is reported instead of falling back on the
  // camera's own position.
  EXPECT_THROW(camera->CalcViewProjMatrices(view, projection, D3DXVECTOR3(0, 1, 0), nullptr, orientation),
               ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "CameraClass.CalcViewProjMatrices: ");
}

TEST_F(CameraTest, DraggedOrbitTurnsAroundTheFollowedObject) {
  StartOrbit();
  camera->MouseMove(100, 0, 16);  // pointer dx := −100 × 5e-4
  camera->Tick(30);
  // vx = −0.05 × 0.03 × 80; azimuth = π/2 + vx / 4 (the idle sway adds about 1e-6).
  const float azimuth = D3DX_PI / 2 - 0.03f;
  // vx = −0.12, so the angle changes by −0.03 and the eye goes to about (1019.5, 649.7, 0) at the
  // unchanged distance of 650.
  EXPECT_NEAR(camera->Azimuth(), azimuth, 1e-5f);
  ExpectVectorNear(Position(), D3DXVECTOR3(1000 + 650 * std::cos(azimuth), 650 * std::sin(azimuth), 0), 2e-2f);
  ExpectVectorNear(Target(), D3DXVECTOR3(1000, 0, 0), 1e-2f);

  camera->SetMouseButtons(false, false);  // released: no more orbit steps
  const D3DXVECTOR3 before = Position();
  camera->Tick(30);
  ExpectVectorNear(Position(), before);
}

TEST_F(CameraTest, WheelZoomStopsExactlyAtTheLimitsAndClearsItsVelocity) {
  StartOrbit();
  camera->SetLookAtDistance(150);
  camera->ZoomStep(1000);  // toward the near limit
  EXPECT_TRUE(camera->TestFlags(CAM_WHEELZOOM));
  for (int i = 0; i < 200 && camera->ZoomVelocity() != 0.0f; ++i) camera->Tick(30);
  EXPECT_EQ(camera->GetLookAtDistance(), camera->GetMinDist());
  EXPECT_EQ(camera->ZoomVelocity(), 0.0f);
  // One more tick, with the velocity already zero, is allowed for CAM_WHEELZOOM to be dropped.
  camera->Tick(30);
  EXPECT_FALSE(camera->TestFlags(CAM_WHEELZOOM));

  camera->SetLookAtDistance(950);
  camera->ZoomStep(-1000);
  for (int i = 0; i < 200 && camera->ZoomVelocity() != 0.0f; ++i) camera->Tick(30);
  EXPECT_EQ(camera->GetLookAtDistance(), camera->GetMaxDist());
}

TEST_F(CameraTest, ZoomFactorsPeakMidRangeAndStayFiniteForAnEmptyRange) {
  camera->SetFollowedObject(unit.get());  // limits 100 ... 1000
  // 550 is the middle of 100 and 1000, where both factors peak; 5000 lies beyond the far limit and
  // gives the same zero as a limit does.
  EXPECT_FLOAT_EQ(camera->DragZoomFactor(550), 0.25f);
  EXPECT_NEAR(camera->DragZoomFactor(100), 0.0f, 1e-3f);
  EXPECT_NEAR(camera->DragZoomFactor(5000), 0.0f, 1e-3f);
  EXPECT_FLOAT_EQ(camera->ZoomEase(550), 1.0f);
  EXPECT_FLOAT_EQ(camera->ZoomEase(1000), 0.1f);
  // The range is now zero wide, so a place within it worked out by dividing by its width would not
  // be finite; the drag below must leave the distance alone as well.
  camera->SetDistanceLimits(550, 550);  // as object view leaves them
  EXPECT_TRUE(std::isfinite(camera->DragZoomFactor(5500)));
  EXPECT_TRUE(std::isfinite(camera->ZoomEase(5500)));
  camera->SetMouseButtons(false, true);
  camera->SetMouseButtons(true, true);  // both buttons: drag zoom
  camera->MouseMove(0, 300, 30);
  EXPECT_FLOAT_EQ(camera->GetLookAtDistance(), 550.0f);
}

TEST_F(CameraTest, ObjectViewHoldsSixtyFiveDegreesAndCreepsAroundEvenWhenPaused) {
  camera->SetObjectViewMode(unit.get(), 50, 200, 400);
  EXPECT_TRUE(camera->TestFlags(CAM_OBJECTVIEW));
  EXPECT_FLOAT_EQ(camera->GetFOV(), 50.0f);
  EXPECT_FLOAT_EQ(camera->GetLookAtDistance(), 250.0f);
  const float azimuth = camera->Azimuth();
  CoreSetPaused(true);
  // 90 ms make three 30 ms steps, each adding 2.5e-4 to the azimuth, 7.5e-4 together, though the
  // core is paused.
  camera->Tick(90);  // three orbit steps
  EXPECT_NEAR(camera->Polar(), 65.0f / 57.3f, 1e-4f) << "only the idle sway moves it";
  EXPECT_NEAR(camera->Azimuth() - azimuth, 3 * 2.5e-4f, 1e-5f);
  EXPECT_NEAR(Vec3Length(Position() - D3DXVECTOR3(1000, 0, 0)), 250.0f, 1e-2f);

  camera->ResetObjectViewMode();
  EXPECT_FALSE(camera->TestFlags(CAM_OBJECTVIEW));
  EXPECT_FLOAT_EQ(camera->GetFOV(), 75.0f);
  // Leaving object view brings back the field of view but leaves the two distance limits equal, an
  // empty range.
  EXPECT_FLOAT_EQ(camera->GetMinDist(), camera->GetMaxDist());
}

TEST_F(CameraTest, QuakeShakesTheTargetForItsDurationWithOneFollowedObject) {
  ErrorCapture capture;
  camera->SetPositionAndTarget(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(100, 0, 0));
  camera->StartQuake(true, 0.1f, 2.0f, 6.0f);
  camera->Tick(30);
  EXPECT_EQ(camera->QuakeElapsed(), 0.0f) << "no followed object: the quake waits";

  camera->SetFollowedObject(unit.get());
  camera->Tick(50);
  EXPECT_NEAR(camera->QuakeElapsed(), 0.05f, 1e-6f);
  // 50 of 100 ms are gone, so the fading strength of 2 is down to 2 × 0.5 = 1, which also bounds
  // the shake along y and z.
  EXPECT_NEAR(camera->QuakeStrength(), 1.0f, 1e-5f) << "fading: half the strength at half time";
  ExpectVectorNear(Position(), D3DXVECTOR3(0, 0, 0));
  const D3DXVECTOR3 target = Target();
  EXPECT_NEAR(target.x, 100.0f, 1e-4f) << "the shake moves the target across the view only";
  EXPECT_LE(std::fabs(target.y), 1.0f + 1e-5f);
  EXPECT_LE(std::fabs(target.z), 1.0f + 1e-5f);

  // A paused frame doesn't count, so the next unpaused 50 ms bring the elapsed time to the 0.1 s
  // at which the quake ends.
  CoreSetPaused(true);
  camera->Tick(50);
  EXPECT_NEAR(camera->QuakeElapsed(), 0.05f, 1e-6f);
  CoreSetPaused(false);
  camera->Tick(50);
  EXPECT_FALSE(camera->TestFlags(CAM_QUAKE));

  EXPECT_THROW(camera->StartQuake(false, 0.0f, 1.0f, 1.0f), ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "CameraClass.StartQuake: _fTime = 0");
}

TEST_F(CameraTest, QuakeShakesACameraLookingStraightDown) {
  camera->SetFollowedObject(unit.get());
  camera->SetPositionAndTarget(D3DXVECTOR3(0, 0, 100), D3DXVECTOR3(0, 0, 0));
  // Not fading, so the strength stays 2 on each of the two axes across the view, at most 2 × √2
  // together. The direction is parallel to the world's up axis here, so their cross product is
  // zero and can't supply the side axis.
  camera->StartQuake(false, 1.0f, 2.0f, 6.0f);
  camera->Tick(50);
  const D3DXVECTOR3 target = Target();
  EXPECT_NEAR(target.z, 0.0f, 1e-4f) << "the shake moves the target across the view only";
  EXPECT_GT(std::hypot(target.x, target.y), 1e-3f) << "a view along the world's up axis still has a frame to shake in";
  EXPECT_LE(std::hypot(target.x, target.y), 2.0f * std::sqrt(2.0f) + 1e-4f);
}

TEST_F(CameraTest, FreeLookFliesAlongTheViewAxesWithZUpEvenWhenPaused) {
  camera->SetFreeLookMode();
  camera->SetDirection(D3DXVECTOR3(0, 1, 0));
  EXPECT_NEAR(camera->Azimuth(), D3DX_PI / 2, 1e-5f);
  EXPECT_NEAR(camera->Polar(), D3DX_PI / 2, 1e-5f);
  camera->SetUpVector(D3DXVECTOR3(1, 0, 0));
  // The first component is the speed ahead: with the view along +Y, 10 units a second for 1 s end
  // at (0, 10, 0).
  camera->SetFreeLookModeVelocity(D3DXVECTOR3(10, 0, 0));
  CoreSetPaused(true);
  camera->Tick(1000);
  ExpectVectorNear(Position(), D3DXVECTOR3(0, 10, 0), 1e-3f);
  D3DXVECTOR3 up;
  camera->GetUpVector(up);
  ExpectVectorNear(up, D3DXVECTOR3(0, 0, 1));
  // The direction isn't kept at unit length, so callers that need a unit vector have to normalise
  // it.
  EXPECT_NEAR(Vec3Length(Direction()), 10.0f, 1e-4f);
}

TEST_F(CameraTest, CockpitStepsInSubStepsAndHoldsStillWhilePaused) {
  std::vector<float> steps;
  camera->SetMotionComponents(nullptr, std::make_unique<RecordingCockpit>(steps), nullptr, nullptr);
  camera->SetFlags(CAM_COCKPIT);
  camera->Tick(50);
  camera->Tick(0);
  // The frame of 0 ms adds the last 0: a cockpit gets a step for it too. The paused 60 ms below
  // add none.
  EXPECT_EQ(steps, (std::vector<float>{0.03f, 0.02f, 0.0f}));
  CoreSetPaused(true);
  camera->Tick(60);
  EXPECT_EQ(steps.size(), 3u);
}

TEST_F(CameraTest, OneModeMovesTheCameraInPriorityOrderAndPausedModesHoldStill) {
  struct Case {
    const char* name;
    uint64_t flags;
    bool paused;
    bool drag;  // the right button held, with pointer movement
    std::vector<std::string> steps;
    bool moved;  // by free look or the orbit
  };
  const uint64_t components = CAM_SPLINE | CAM_COCKPIT | CAM_CUTSCENE | CAM_ALIGN;
  const uint64_t belowSpline = CAM_COCKPIT | CAM_CUTSCENE | CAM_ALIGN;
  const Case cases[] = {
      {"free look before every component", CAM_FREELOOK | components, false, false, {}, true},
      {"free look runs paused", CAM_FREELOOK | components, true, false, {}, true},
      {"spline before cockpit, the whole frame at once", components, false, false, {"spline 0.050"}, false},
      {"cockpit before cut-scene", belowSpline, false, false, {"cockpit 0.030", "cockpit 0.020"}, false},
      {"cut-scene before align", CAM_CUTSCENE | CAM_ALIGN, false, false, {"cut-scene 0.030", "cut-scene 0.020"}, false},
      {"align", CAM_ALIGN, false, false, {"align 0.030", "align 0.020"}, false},
      {"a held drag orbits instead of aligning", CAM_ALIGN, false, true, {}, true},
      {"paused components hold still", components, true, false, {}, false},
      {"a paused spline leaves the frame to the drag orbit", CAM_SPLINE, true, true, {}, true},
  };
  for (const Case& c : cases) {
    MotionRecord record;
    // A new camera for each case, so that held buttons, pointer movement and flags don't carry
    // over.
    camera.reset(new CameraClass("generic"));
    camera->SetMotionComponents(std::make_unique<RecordingCutScene>(record), std::make_unique<RecordingSeat>(record),
                                std::make_unique<RecordingSpline>(record), std::make_unique<RecordingAlign>(record));
    camera->SetFollowedObject(unit.get());
    camera->SetFreeLookModeVelocity(D3DXVECTOR3(10, 0, 0));
    if (c.drag) {
      camera->SetMouseButtons(false, true);
      camera->MouseMove(100, 0, 16);
    }
    camera->SetFlags(c.flags);
    CoreSetPaused(c.paused);
    const D3DXVECTOR3 before = Position();
    camera->Tick(50);
    CoreSetPaused(false);
    EXPECT_EQ(record.steps, c.steps) << c.name;
    // Free look covers 10 × 0.05 = 0.5 unit in this frame, well over the 0.1 that separates a move
    // from a camera at rest.
    EXPECT_EQ(Vec3Length(Position() - before) > 0.1f, c.moved) << c.name;
  }
}

TEST_F(CameraTest, CockpitWithoutAPhysicalUnitIsReported) {
  ErrorCapture capture;
  // The unit is given and the physical object is null, so it is the missing object that brings the
  // report.
  EXPECT_THROW(camera->SetCockpitMode(unit.get(), nullptr, nullptr, 0.5f, 2.0f), ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "CameraClass.SetCockpitMode : not _obj.GetBPU( bpu)");
}

}  // namespace
